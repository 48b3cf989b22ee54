// The process CPU time spent while one visit waits its full 30 seconds for a
// server on 127.0.0.1 that reads the request and never answers. The wait runs
// the event loop, so the windows stay responsive; it should leave the
// processor idle. Prints the wall and CPU seconds.

#include "app/frmMain.h"
#include "desktop/frmLog.h"
#include "support/LoopbackHttpServer.h"
#include "support/Measure.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    LoopbackHttpServer server;
    server.NeverAnswer("/silent");

    SystemClock clock;
    MersenneRandom random;
    frmMain window(TestContext(folder.filePath(QStringLiteral("tolvar")), clock, random));
    window.Jobs.SlotForNewJob() = Job{server.Url("/silent"), true, 5, 5, 1, true};

    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    QSignalSpy ended(&window, &frmMain::VisitsEnded);
    window.Timer1_Timer(); // one due job: one visit that times out
    ended.wait(60000);
    const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
    std::printf("visit wait on a silent server: %.1f s wall, %.3f s CPU (goal: under 0.3 s)\n",
                static_cast<double>(wall.elapsed()) / 1000, cpu);
    return 0;
}
