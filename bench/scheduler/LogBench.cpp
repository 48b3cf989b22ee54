#include "desktop/frmLog.h"
#include "platform/Services.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// 100,000 entries through the log window's AppendLog (model, text box and
// standard output, sent to /dev/null here): the last 10,000 should cost no
// more than the first 10,000.
void BM_LogAppend100000(benchmark::State& state)
{
    constexpr int kEntries = 100000;
    constexpr int kSlice = 10000;
    SystemClock clock;
    double first = 0, last = 0;
    for (auto _ : state) {
        frmLog log(nullptr, clock);
        log.StartLog(QStringLiteral(": Tolvar Loaded"));
        std::fflush(stdout);
        const int savedStdout = dup(STDOUT_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        const QString url = QStringLiteral(" ==> http://127.0.0.1:8080/some/path/of/a/typical/length?query=1");
        auto sliceStart = std::chrono::steady_clock::now();
        for (int i = 1; i <= kEntries; ++i) {
            log.AppendLog(url);
            if (i % kSlice == 0) {
                const auto now = std::chrono::steady_clock::now();
                const double seconds = std::chrono::duration<double>(now - sliceStart).count();
                if (i == kSlice)
                    first = seconds;
                if (i == kEntries)
                    last = seconds;
                sliceStart = now;
            }
        }
        std::fflush(stdout);
        dup2(savedStdout, STDOUT_FILENO);
        close(devNull);
        close(savedStdout);
    }
    state.counters["first_10k_ms"] = first * 1000;
    state.counters["last_10k_ms"] = last * 1000;
    state.counters["last_over_first"] = last / first;
}
BENCHMARK(BM_LogAppend100000)->Iterations(1)->Unit(benchmark::kMillisecond);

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
