// Load and save of job files of 1,024 and 32,767 jobs: the time must grow in
// proportion to the file (32 times the jobs, at most about 32 times the time).
#include "jobs/JobFile.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

JobTable TableOf(int count)
{
    JobTable table;
    for (int i = 0; i < count; ++i)
        table.SlotForNewJob() = Job{QStringLiteral("http://host%1.example.test/path?query=%1&x=y").arg(i), i % 2 == 0,
                                    qint16(i % 60), qint16(i % 60 + 30), qint16(i % 90), true};
    return table;
}

const IntervalDraw kDraw = [](qint16 lower, qint16) { return lower; };

void BM_LoadJobs(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tvJobs.dat");
    SaveJobs(path, TableOf(int(state.range(0))), true);
    for (auto _ : state) {
        JobTable table;
        benchmark::DoNotOptimize(LoadJobs(path, table, kDraw));
    }
    state.SetComplexityN(state.range(0));
}

void BM_SaveJobs(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tvJobs.dat");
    const JobTable table = TableOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveJobs(path, table, true));
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_LoadJobs)->Arg(1024)->Arg(32767)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_SaveJobs)->Arg(1024)->Arg(32767)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_MAIN();
