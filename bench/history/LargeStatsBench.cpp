#include "app/CommandLine.h"
#include "history/StatsDatabase.h"
#include "history/frmStats.h"
#include "platform/Services.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

namespace {

constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kDay = 24 * 60 * kMinute;
constexpr int kJobs = 1000;

QString JobUrl(int job)
{
    return QStringLiteral("https://host%1.example/health").arg(job);
}

struct LargeDatabase {
    QString path;
    qint64 nowMs = 0;
};

// 1,000 jobs due every minute, recorded minute by minute as the writer would,
// for TOLVAR_BENCH_DAYS days (365 by default). The file is kept in
// TOLVAR_BENCH_DIR (a temporary folder by default) and made once.
const LargeDatabase& Large()
{
    static const LargeDatabase large = [] {
        const QString folder = qEnvironmentVariable("TOLVAR_BENCH_DIR", QDir::tempPath() + "/tolvar-bench");
        QDir().mkpath(folder);
        const qint64 days = qEnvironmentVariableIsSet("TOLVAR_BENCH_DAYS") ? qEnvironmentVariableIntValue("TOLVAR_BENCH_DAYS") : 365;
        LargeDatabase made{folder + QStringLiteral("/large-%1d.db").arg(days),
                           QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() + days * kDay};
        if (QFile::exists(made.path))
            return made;
        StatsDatabase database(made.path + ".part", StatsDatabase::Mode::ReadWrite);
        database.Open();
        std::mt19937 engine(3);
        std::lognormal_distribution<> times(5, 0.8);
        qint64 largest = 0;
        QElapsedTimer clock;
        clock.start();
        for (qint64 minute = made.nowMs - days * kDay; minute < made.nowMs; minute += kMinute) {
            std::vector<VisitRecord> batch;
            batch.reserve(kJobs);
            for (int job = 0; job < kJobs; ++job) {
                const bool failed = engine() % 500 == 0;
                batch.push_back({JobUrl(job), minute + job * 50, failed ? 3 : static_cast<qint64>(times(engine)), failed,
                                 failed ? VisitOutcome::Kind::Failure : VisitOutcome::Kind::Reply, failed ? 3 : 200,
                                 failed ? QStringLiteral("Connection refused") : QStringLiteral("OK")});
            }
            database.Record(batch);
            if ((minute / kMinute) % 60 == 0)
                largest = std::max(largest, QFileInfo(made.path + ".part").size());
            if ((minute / kMinute) % (24 * 60) == 0)
                std::fprintf(stderr, "day %lld: %.1f MB, %.0f s\n", static_cast<long long>((minute - made.nowMs + days * kDay) / kDay),
                             static_cast<double>(QFileInfo(made.path + ".part").size()) / 1e6, clock.elapsed() / 1000.0);
        }
        database.Close();
        std::fprintf(stderr, "made %s: %lld days, %.1f MB, largest seen %.1f MB, cap %.1f MB, %.0f s\n", qPrintable(made.path),
                     static_cast<long long>(days), static_cast<double>(QFileInfo(made.path + ".part").size()) / 1e6,
                     static_cast<double>(largest) / 1e6, static_cast<double>(StatsLimits{}.capBytes) / 1e6, clock.elapsed() / 1000.0);
        QFile::rename(made.path + ".part", made.path);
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
