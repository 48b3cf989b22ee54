#include "app/CommandLine.h"
#include "history/StatsDatabase.h"
#include "desktop/frmStats.h"
#include "platform/Services.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

namespace {

constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;
constexpr int kJobs = 1000;

const QString& JobUrl(int job)
{
    static const std::vector<QString> urls = [] {
        std::vector<QString> made;
        for (int i = 0; i < kJobs; ++i)
            made.push_back(QStringLiteral("https://host%1.example/health").arg(i));
        return made;
    }();
    return urls[static_cast<size_t>(job)];
}

struct LargeDatabase {
    QString path;
    qint64 nowMs = 0;
};

// A visit of a job of the large database, drawn in turn from one random source:
// one visit in 500 fails.
VisitRecord DrawVisit(std::mt19937& engine, int job, qint64 minute)
{
    static std::lognormal_distribution<> times(5, 0.8);
    const bool failed = engine() % 500 == 0;
    return {JobUrl(job), minute + job * 50, failed ? 3 : static_cast<qint64>(times(engine)), failed,
            failed ? VisitOutcome::Kind::Failure : VisitOutcome::Kind::Reply, failed ? 3 : 200,
            failed ? QStringLiteral("Connection refused") : QStringLiteral("OK")};
}

// Writes what StatsDatabase::Record writes for visits, the hours' summaries and
// the outages, without the single visits, through a connection of its own to the
// same file: the early part of the simulated year, whose single visits the cap
// would not keep. From the first visit after TakeBack to HandOver it holds the
// jobs, in one transaction.
class SummaryWriter final {
public:
    explicit SummaryWriter(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 10000);
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO hours(job, hour, visits, failures, sum_ms, min_ms, max_ms, spread) "
                               "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)", -1, &writeHour, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO days(job, day, visits, failures, sum_ms, min_ms, max_ms, spread) "
                               "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)", -1, &writeDay, nullptr);
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO outages(job, started, ended, failures, kind, code, text, "
                               "last_failed, ended_by) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0)", -1, &writeOutage, nullptr);
        sqlite3_prepare_v2(db, "SELECT job, started, failures, kind, code, text, last_failed FROM outages WHERE ended IS NULL", -1,
                           &openOutages, nullptr);
        Begin();
        for (int job = 0; job < kJobs; ++job) {
            const QByteArray insert = "INSERT INTO jobs(id, url) VALUES(" + QByteArray::number(job + 1) + ", '"
                                      + JobUrl(job).toUtf8() + "')";
            sqlite3_exec(db, insert.constData(), nullptr, nullptr, nullptr);
        }
        Commit();
    }
    ~SummaryWriter()
    {
        for (sqlite3_stmt* statement : {writeHour, writeDay, writeOutage, openOutages})
            sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    void Add(int job, const VisitRecord& visit)
    {
        Begin();
        HourRecord& hour = hours[static_cast<size_t>(job)];
        if (hour.visits > 0 && hour.hour != visit.startMs / kHour)
            WriteHours();
        hour.hour = visit.startMs / kHour;
        hour.Add(visit);
        OutageRecord& outage = outages[static_cast<size_t>(job)];
        if (visit.failed && outage.failures > 0) {
            outage.failures += 1;
            outage.lastFailureMs = visit.startMs;
        } else if (visit.failed) {
            outage = {};
            outage.startMs = outage.lastFailureMs = visit.startMs;
            outage.failures = 1;
            outage.first = {visit.kind, visit.code, visit.text, visit.elapsedMs};
        } else if (outage.failures > 0) {
            outage.endMs = visit.startMs;
            WriteOutage(job, outage);
            outage = {};
        }
    }

    // Writes what is pending, the day's summaries, the outages still open as
    // open ones, and hands the jobs over to StatsDatabase::Record, which goes on
    // from there (it adds the day's last minute to the day's summaries).
    void HandOver()
    {
        WriteHours();
        for (int job = 0; job < kJobs; ++job) {
            HourRecord& day = days[static_cast<size_t>(job)];
            if (day.visits > 0)
                Write(writeDay, job, day);
            day = {};
        }
        for (int job = 0; job < kJobs; ++job) {
            if (outages[static_cast<size_t>(job)].failures > 0)
                WriteOutage(job, outages[static_cast<size_t>(job)]);
        }
        Commit();
    }

    // Takes the jobs back, with the outages that Record left open.
    void TakeBack()
    {
        outages.assign(kJobs, {});
        while (sqlite3_step(openOutages) == SQLITE_ROW) {
            OutageRecord& outage = outages[static_cast<size_t>(sqlite3_column_int64(openOutages, 0) - 1)];
            outage.startMs = sqlite3_column_int64(openOutages, 1);
            outage.failures = sqlite3_column_int64(openOutages, 2);
            outage.first = {static_cast<VisitOutcome::Kind>(sqlite3_column_int(openOutages, 3)),
                            sqlite3_column_int(openOutages, 4),
                            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(openOutages, 5))), 0};
            outage.lastFailureMs = sqlite3_column_int64(openOutages, 6);
        }
        sqlite3_reset(openOutages);
    }

private:
    void Begin()
    {
        if (!writing)
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        writing = true;
    }
    void Commit()
    {
        if (writing)
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        writing = false;
    }

    void WriteHours()
    {
        for (int job = 0; job < kJobs; ++job) {
            HourRecord& hour = hours[static_cast<size_t>(job)];
            if (hour.visits == 0)
                continue;
            Write(writeHour, job, hour);
            HourRecord& day = days[static_cast<size_t>(job)];
            day.hour = hour.hour / 24; // the day, in the days' table
            day.Merge(hour);
            hour = {};
        }
    }

    // One summary row of a job: its hour is the hour or the day.
    void Write(sqlite3_stmt* statement, int job, const HourRecord& summary)
    {
        const qint64 values[] = {job + 1, summary.hour, summary.visits, summary.failures, summary.sumMs, summary.minMs, summary.maxMs};
        for (int i = 0; i < 7; ++i)
            sqlite3_bind_int64(statement, i + 1, values[i]);
        const QByteArray spread = summary.spread.ToBytes();
        sqlite3_bind_blob(statement, 8, spread.constData(), static_cast<int>(spread.size()), SQLITE_TRANSIENT);
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }

    void WriteOutage(int job, const OutageRecord& outage)
    {
        sqlite3_bind_int64(writeOutage, 1, job + 1);
        sqlite3_bind_int64(writeOutage, 2, outage.startMs);
        if (outage.endMs)
            sqlite3_bind_int64(writeOutage, 3, *outage.endMs);
        else
            sqlite3_bind_null(writeOutage, 3);
        sqlite3_bind_int64(writeOutage, 4, outage.failures);
        sqlite3_bind_int64(writeOutage, 5, static_cast<qint64>(outage.first.kind));
        sqlite3_bind_int64(writeOutage, 6, outage.first.code);
        const QByteArray text = outage.first.text.toUtf8();
        sqlite3_bind_text(writeOutage, 7, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(writeOutage, 8, outage.lastFailureMs);
        sqlite3_step(writeOutage);
        sqlite3_reset(writeOutage);
    }

    sqlite3* db = nullptr;
    bool writing = false;
    sqlite3_stmt* writeHour = nullptr;
    sqlite3_stmt* writeDay = nullptr;
    sqlite3_stmt* writeOutage = nullptr;
    sqlite3_stmt* openOutages = nullptr;
    std::vector<HourRecord> hours = std::vector<HourRecord>(kJobs);
    std::vector<HourRecord> days = std::vector<HourRecord>(kJobs);
    std::vector<OutageRecord> outages = std::vector<OutageRecord>(kJobs);
};

// 1,000 jobs due every minute for TOLVAR_BENCH_DAYS days (365 by default),
// made once and kept in TOLVAR_BENCH_DIR (a temporary folder by default).
//
// A real year is 525 million visits, more than a day's work for this machine
// one by one. The year is simulated so that the file ends with the rows a real
// one leaves, and the store's own rules (summaries, outages, ageing, the cap)
// decide what stays:
//  - every visit of every job is drawn, minute by minute, from one random source;
//  - the last TOLVAR_BENCH_FULL_DAYS days (1 by default) are recorded visit by
//    visit through StatsDatabase::Record, in batches of an hour (the writer's
//    are a second's: the same rows, but between two trims the file may pass
//    the trimming target by an hour of visits);
//  - before them, each day's visits become the hours' summaries and the outages
//    that Record would write for them (SummaryWriter), but for the day's last
//    minute, which Record takes with its visits: it completes that hour's
//    summaries, and ages out and trims to the cap as it does every hour.
// The single visits of those earlier days are not kept: at this size the cap
// leaves only the last few hours of single visits, as older ones give way
// first. The program says so if it keeps any from before the full-rate days.
const LargeDatabase& Large()
{
    static const LargeDatabase large = [] {
        const QString folder = qEnvironmentVariable("TOLVAR_BENCH_DIR", QDir::tempPath() + "/tolvar-bench");
        QDir().mkpath(folder);
        const qint64 days = qEnvironmentVariableIsSet("TOLVAR_BENCH_DAYS") ? qEnvironmentVariableIntValue("TOLVAR_BENCH_DAYS") : 365;
        const qint64 fullDays = std::min<qint64>(days, qEnvironmentVariableIsSet("TOLVAR_BENCH_FULL_DAYS")
                                                           ? qEnvironmentVariableIntValue("TOLVAR_BENCH_FULL_DAYS") : 1);
        LargeDatabase made{folder + QStringLiteral("/large-%1d-format%2.db").arg(days).arg(StatsDatabase::kFormat),
                           QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() + days * kDay};
        if (QFile::exists(made.path))
            return made;
        const QString part = made.path + ".part";
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(part + suffix);
        StatsDatabase database(part, StatsDatabase::Mode::ReadWrite);
        database.Open();
        auto summaries = std::make_unique<SummaryWriter>(part);
        std::mt19937 engine(3);
        qint64 largest = 0;
        QElapsedTimer clock;
        clock.start();
        const qint64 start = made.nowMs - days * kDay;
        const qint64 fullFrom = made.nowMs - fullDays * kDay;
        std::vector<VisitRecord> batch;
        for (qint64 minute = start; minute < made.nowMs; minute += kMinute) {
            const bool full = minute >= fullFrom;
            const bool lastOfDay = (minute - start) % kDay == kDay - kMinute;
            const bool lastOfHour = (minute - start) % kHour == kHour - kMinute;
            for (int job = 0; job < kJobs; ++job) {
                VisitRecord visit = DrawVisit(engine, job, minute);
                if (full || lastOfDay)
                    batch.push_back(std::move(visit));
                else
                    summaries->Add(job, visit);
            }
            if (full ? !lastOfHour : !lastOfDay)
                continue;
            if (!full)
                summaries->HandOver();
            database.Record(batch);
            batch.clear();
            if (!full)
                summaries->TakeBack();
            largest = std::max(largest, QFileInfo(part).size());
            if (lastOfDay)
                std::fprintf(stderr, "day %lld: %.1f MB, %.0f s\n", static_cast<long long>((minute - start) / kDay + 1),
                             static_cast<double>(QFileInfo(part).size()) / 1e6, clock.elapsed() / 1000.0);
        }
        const std::optional<qint64> oldest = database.OldestVisitMs(JobUrl(0));
        // The store's connection closes last, and so writes the journal into the file.
        summaries.reset();
        database.Close();
        std::fprintf(stderr, "made %s: %lld days, %lld of them visit by visit, %.1f MB, largest seen %.1f MB, cap %.1f MB, "
                             "single visits kept from %.1f days before the end, %.0f s\n",
                     qPrintable(made.path), static_cast<long long>(days), static_cast<long long>(fullDays),
                     static_cast<double>(QFileInfo(part).size()) / 1e6, static_cast<double>(largest) / 1e6,
                     static_cast<double>(StatsLimits{}.capBytes) / 1e6,
                     oldest ? static_cast<double>(made.nowMs - *oldest) / kDay : 0.0, clock.elapsed() / 1000.0);
        if (oldest && *oldest < fullFrom)
            std::fprintf(stderr, "NOTE: single visits from before the %lld full-rate days are kept, which a real year "
                                 "would keep more of: make TOLVAR_BENCH_FULL_DAYS larger\n", static_cast<long long>(fullDays));
        QFile::rename(part, made.path);
        return made;
    }();
    return large;
}

class FixedClock final : public Clock {
public:
    explicit FixedClock(qint64 ms) : now(QDateTime::fromMSecsSinceEpoch(ms)) {}
    QDateTime Now() const override { return now; }

private:
    QDateTime now;
};

// tolvar --report --period 365d over the large database. Goal: under 1 s.
void BM_Report365dOverLargeDatabase(benchmark::State& state)
{
    const LargeDatabase& large = Large();
    for (auto _ : state) {
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        benchmark::DoNotOptimize(RunCommand({"--report", "--period", "365d"}, large.path, large.nowMs, outStream, errStream));
    }
    state.counters["file_MB"] = static_cast<double>(QFileInfo(large.path).size()) / 1e6;
}
BENCHMARK(BM_Report365dOverLargeDatabase)->Unit(benchmark::kMillisecond)->Iterations(3);

// The statistics window opened for a job of the large database, shown and
// drawn with its chart of the year. Goal: under 150 ms.
void BM_OpenStatisticsWindow(benchmark::State& state)
{
    const LargeDatabase& large = Large();
    const FixedClock clock(large.nowMs);
    for (auto _ : state) {
        frmStats window(JobUrl(7), large.path, clock, nullptr, 30000);
        window.resize(900, 700);
        window.show();
        window.grab(); // paints every child, the chart included
        QApplication::processEvents();
    }
}
BENCHMARK(BM_OpenStatisticsWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
