#include "history/HistoryFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kEntry = QStringLiteral("12/16/26 19:17:45 ==> http://127.0.0.1:8080/some/path/of/a/typical/length  [200 OK, 31 ms]");

// One line appended and handed to the system, on the writer's thread: the file
// turns over at 1 MiB on the way. Goal: well under the millisecond.
void BM_HistoryAppend(benchmark::State& state)
{
    QTemporaryDir folder;
    HistoryFile history(folder.path() + "/tolvar.log");
    for (auto _ : state)
        benchmark::DoNotOptimize(history.Append(kEntry));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HistoryAppend);

// What the log hands the history for a visit while the history's disk does not
// answer at all: the file is a pipe that nobody reads, so the writer's thread
// hangs in the system. Goal: every append (as a visit's log line makes one)
// returns within microseconds, the slowest included.
void BM_VisitLineWhileTheHistoryIsStuck(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.path() + "/tolvar.log";
    mkfifo(QFile::encodeName(path).constData(), 0600);
    double slowestUs = 0;
    {
        HistoryWriter writer(path);
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            writer.Append(kEntry);
            slowestUs = std::max(slowestUs, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        // The disk comes back: a reader empties the pipe, and the writer its queue.
        std::thread([path] {
            const int pipe = open(QFile::encodeName(path).constData(), O_RDONLY);
            char buffer[65536];
            while (read(pipe, buffer, sizeof buffer) > 0) {
            }
            close(pipe);
        }).detach();
    }
    state.counters["slowest_us"] = slowestUs;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VisitLineWhileTheHistoryIsStuck)->Iterations(100000);

} // namespace

BENCHMARK_MAIN();
