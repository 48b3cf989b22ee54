// The cost of visiting a server that answers "HTTP/1.1 200 OK" and then sends
// header lines without end, beside a healthy server: two jobs due at every
// minute tick, with a tick every second here (sixty times as often as the
// shortest interval allows). Prints the main thread's share of a core (where
// the visits run; the loopback servers have threads of their own), the CPU
// time per tick and the growth of the process's resident size.
// Goals: under 5% of a core and within 10 MB of the idle size.

#include "app/frmMain.h"
#include "desktop/frmLog.h"
#include "support/LoopbackHttpServer.h"
#include "support/Measure.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    LoopbackHttpServer flooding;
    flooding.FloodHeaders("/flood");
    LoopbackHttpServer healthy;
    healthy.Answer("/ok", 200, "OK", "hello");

    SystemClock clock;
    MersenneRandom random;
    frmMain window(TestContext(folder.filePath(QStringLiteral("tolvar")), clock, random));
    window.Jobs.SlotForNewJob() = Job{flooding.Url("/flood"), true, 1, 1, 1, true};
    window.Jobs.SlotForNewJob() = Job{healthy.Url("/ok"), true, 1, 1, 1, true};

    constexpr int kTicks = 30;
    // One tick first, so what every program has once (the log window, the first connections) is in.
    window.Timer1_Timer();
    QTest::qWait(1000);
    const double residentBefore = ResidentMiB();
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int tick = 0; tick < kTicks; ++tick) {
        window.Timer1_Timer();
        QTest::qWait(1000);
    }
    const double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
    const double seconds = static_cast<double>(wall.elapsed()) / 1000;
    std::printf("header flood beside a healthy server, a tick every second for %.0f s: %.2f%% of a core, "
                "%.2f ms CPU per tick (%.3f%% of a core at one tick a minute), resident size %+.1f MB "
                "(goals: under 5%%, within 10 MB); healthy server answered %lld of %d visits\n",
                seconds, 100 * cpu / seconds, 1000 * cpu / kTicks, 100 * cpu / kTicks / 60,
                ResidentMiB() - residentBefore, static_cast<long long>(healthy.Requests().size()), kTicks + 1);
    return 0;
}
