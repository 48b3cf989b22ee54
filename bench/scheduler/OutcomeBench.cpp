// What telling a visit's outcome costs, beside the visit itself: measuring the
// time from the start of the fetch, turning the transfer's outcome into the
// log line and the job's tooltip (with its timestamp); and, for scale, a whole
// visit of a server on 127.0.0.1 that answers "200 OK" at once.

#include "desktop/LogText.h"
#include "net/Inet.h"
#include "platform/Services.h"
#include "scheduler/VisitOutcome.h"
#include "support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

namespace {

void BM_MeasureAndTellOutcome(benchmark::State& state)
{
    SystemClock clock;
    const QString url = QStringLiteral("http://127.0.0.1:8080/some/path/of/a/typical/length?query=1");
    const TransferOutcome transfer{200, QStringLiteral("OK"), std::nullopt};
    for (auto _ : state) {
        QElapsedTimer sinceStart;
        sinceStart.start();
        const VisitOutcome outcome = VisitOutcomeOf(transfer, sinceStart.elapsed());
        const QString entry = VisitEntry(url, outcome, 30000);
        const QString tip = LastVisitTip(LogTimestamp(clock.Now()), outcome, 30000);
        benchmark::DoNotOptimize(entry);
        benchmark::DoNotOptimize(tip);
    }
}
BENCHMARK(BM_MeasureAndTellOutcome);

void BM_LoopbackVisit(benchmark::State& state)
{
    LoopbackHttpServer server;
    server.Answer("/ok", 200, "OK", "hello");
    Inet inet;
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&inet, &Inet::FetchEnded, &loop, &QEventLoop::quit);
        inet.Fetch(server.Url("/ok"));
        loop.exec();
    }
}
BENCHMARK(BM_LoopbackVisit)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
