#include "desktop/frmLog.h"
#include "platform/Services.h"
#include "support/Measure.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A day at 1,000 visits a minute: 1.5 million entries through the log window's
// AppendLog (the log, the hidden window's view, and standard output, sent to
// /dev/null here). Goals: under 300 bytes of memory per kept entry, the
// process under 100 MB at the end, and the last 10,000 appends no slower than
// the first 10,000.
void BM_LogAppendADayOfVisits(benchmark::State& state)
{
    constexpr int kEntries = 1500000;
    constexpr int kSlice = 10000;
    SystemClock clock;
    double first = 0, last = 0, perKept = 0, residentEnd = 0;
    for (auto _ : state) {
        std::fflush(stdout);
        const int savedStdout = dup(STDOUT_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        {
            frmLog log(nullptr, clock);
            log.StartLog(QStringLiteral(": Tolvar Loaded"));
            const QString url = QStringLiteral(" ==> http://127.0.0.1:8080/some/path/of/a/typical/length?query=1");
            const double residentStart = ResidentMiB();
            auto sliceStart = std::chrono::steady_clock::now();
            for (int i = 1; i <= kEntries; ++i) {
                log.AppendLog(url);
                if (i == LogText::kMaxEntries)
                    perKept = (ResidentMiB() - residentStart) * 1024 * 1024 / LogText::kMaxEntries;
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
            // What the window's view costs once it has laid the log out.
            QCoreApplication::processEvents();
            residentEnd = ResidentMiB();
        }
        std::fflush(stdout);
        dup2(savedStdout, STDOUT_FILENO);
        close(devNull);
        close(savedStdout);
    }
    state.counters["bytes_per_kept_entry"] = perKept;
    state.counters["rss_end_MB"] = residentEnd * 1.048576;
    state.counters["first_10k_ms"] = first * 1000;
    state.counters["last_10k_ms"] = last * 1000;
    state.counters["last_over_first"] = last / first;
}
BENCHMARK(BM_LogAppendADayOfVisits)->Iterations(1)->Unit(benchmark::kMillisecond);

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
