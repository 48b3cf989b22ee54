/*
 * Times MinuteTick on a full job table; table, generator and tick counter are set up once, outside
 * the timed loop, and shared by its iterations.
 */
#include "jobs/JobTable.h"
#include "platform/Services.h"
#include "scheduler/MinuteTick.h"

#include <benchmark/benchmark.h>

namespace {

// One minute tick over the largest table the job list can hold, every job enabled.
void BM_TickOver32767EnabledJobs(benchmark::State& state)
{
    JobTable jobs;
    MersenneRandom random;
    // A fixed seed gives each run the same random sequence.
    random.Seed(1);
    for (int k = 0; k < JobTable::kMaxJobs; ++k) {
        // Spreads the jobs over 1 to 60: k = 0 gives 1, k = 59 gives 60, k = 60 gives 1 again.
        const auto minutes = static_cast<qint16>(1 + k % 60);
        jobs.SlotForNewJob() = Job{QStringLiteral("http://127.0.0.1/job%1").arg(k), true, 1, 60, minutes, true};
    }
    qint16 iAdTicks = 0;
    qint64 visits = 0;
    for (auto _ : state) {
        const QList<int> due = MinuteTick(jobs, iAdTicks, random, [] {});
        visits += due.size();
        benchmark::DoNotOptimize(due);
    }
    // kAvgIterations divides the sum by the iteration count.
    state.counters["due_per_tick"] = benchmark::Counter(static_cast<double>(visits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TickOver32767EnabledJobs)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
