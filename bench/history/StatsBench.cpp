#include "history/StatsWriter.h"

#include "support/Measure.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kDay = 24 * 60 * kMinute;

VisitOutcome Outcome(std::mt19937& engine)
{
    std::lognormal_distribution<> times(5, 0.8);
    const bool failed = engine() % 200 == 0;
    return failed ? VisitOutcome{VisitOutcome::Kind::Failure, 3, QStringLiteral("Connection refused"), 2}
                  : VisitOutcome{VisitOutcome::Kind::Reply, 200, QStringLiteral("OK"), static_cast<qint64>(times(engine))};
}

// One visit recorded as the program records it: the monitor's call on the GUI
// thread, and the writer's share on its own thread (the batch's transaction,
// the hour's summary, the outages). Goal: under 20 us in all.
void BM_RecordedVisitCpu(benchmark::State& state)
{
    QTemporaryDir folder;
    std::mt19937 engine(1);
    const QString urls[] = {QStringLiteral("http://a.test/"), QStringLiteral("http://b.test/x"), QStringLiteral("http://c.test/")};
    qint64 at = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    qint64 visits = 0;
    const double processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double guiThread = 0;
    {
        StatsWriter writer(folder.path() + "/tolvar.db");
        for (auto _ : state) {
            const VisitOutcome outcome = Outcome(engine);
            const QDateTime start = QDateTime::fromMSecsSinceEpoch(at += 20 * 1000, Qt::UTC);
            const double before = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            writer.Record(urls[visits++ % 3], start, outcome, 30000);
            guiThread += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
        }
    } // the writer writes what is queued before it goes
    const double all = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    state.counters["gui_thread_us"] = guiThread / static_cast<double>(visits) * 1e6;
    state.counters["all_us"] = all / static_cast<double>(visits) * 1e6;
}
BENCHMARK(BM_RecordedVisitCpu)->Iterations(200000)->Unit(benchmark::kMillisecond);

// A year of 20 jobs, each visited every 5 to 30 minutes at random, recorded in
// batches of a second as the writer does. Goal: the file under 20 MB.
void BM_YearOfTwentyJobs(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString path = folder.path() + "/tolvar.db";
        StatsDatabase database(path, StatsDatabase::Mode::ReadWrite);
        database.Open();
        std::mt19937 engine(2);
        std::uniform_int_distribution<> interval(5, 30);
        const qint64 start = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        std::vector<qint64> due(20, start);
        qint64 visits = 0;
        for (qint64 minute = start; minute < start + 365 * kDay; minute += kMinute) {
            std::vector<VisitRecord> batch;
            for (size_t job = 0; job < due.size(); ++job) {
                if (due[job] > minute)
                    continue;
                const VisitOutcome outcome = Outcome(engine);
                batch.push_back({QStringLiteral("https://site%1.example/status").arg(job), minute, outcome.elapsedMs,
                                 VisitFailed(outcome), outcome.kind, outcome.code, outcome.text});
                due[job] = minute + interval(engine) * kMinute;
            }
            visits += static_cast<qint64>(batch.size());
            database.Record(batch);
        }
        database.Close();
        state.counters["visits"] = static_cast<double>(visits);
        state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
    }
}
BENCHMARK(BM_YearOfTwentyJobs)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
