// The process CPU time spent while one visit waits its full 30 seconds for a
// server on 127.0.0.1 that reads the request and never answers. The wait runs
// the event loop, so the windows stay responsive; it should leave the
// processor idle. Prints the wall and CPU seconds.

#include "app/frmMain.h"
#include "desktop/frmLog.h"
#include "support/LoopbackHttpServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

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
    AppContext context;
    context.programPath = folder.filePath(QStringLiteral("tolvar"));
    context.clock = &clock;
    context.random = &random;
    frmMain window(context);
    window.Jobs.SlotForNewJob() = Job{server.Url("/silent"), true, 5, 5, 1, true};

    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = ProcessCpuSeconds();
    window.Timer1_Timer(); // one due job: one visit that times out
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    std::printf("visit wait on a silent server: %.1f s wall, %.3f s CPU (goal: under 0.3 s)\n",
                static_cast<double>(wall.elapsed()) / 1000, cpu);
    return 0;
}
