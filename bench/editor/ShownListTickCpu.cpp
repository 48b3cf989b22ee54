// The CPU time of one minute tick in which every job falls due, with the
// options window shown, against a server on 127.0.0.1 that answers "200 OK" at
// once. The server runs in a child process, so the process CPU time is the
// program's own: the tick, its visits, their log lines and the job list's
// updates. Goals: under 0.3 ms of CPU per visit at 1,000 and at 10,000 jobs,
// and the 10,000-job figure within 1.5 times the 1,000-job one. Each size runs
// three times and tells its best round.
//
// With --log it shows the log window instead, and measures each size with the
// windows hidden too. Goal: the tick with the log window shown costs at most
// 1.5 times the tick with the windows hidden. Its figures mean most on a real
// X server (bench/editor/log_window_tick.sh runs it under Xvfb on xcb).
//
//     bench_editor_shown_list_tick [--log] [JOBS...]     (default: 1000 10000)

#include "app/frmMain.h"
#include "desktop/frmLog.h"
#include "jobs/JobFile.h"
#include "support/JobFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/Measure.h"
#include "support/TempHome.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts the server in a child process; returns its pid and port.
std::pair<pid_t, quint16> StartServerProcess(int argc, char** argv)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); // ends with the benchmark, however that ends
        close(pipeEnds[0]);
        QCoreApplication app(argc, argv);
        LoopbackHttpServer server;
        server.Answer("/ok", 200, "OK", "hello");
        const quint16 port = server.Port();
        if (write(pipeEnds[1], &port, sizeof port) != sizeof port)
            _exit(1);
        close(pipeEnds[1]);
        pause(); // until the benchmark ends it
        _exit(0);
    }
    close(pipeEnds[1]);
    quint16 port = 0;
    if (read(pipeEnds[0], &port, sizeof port) != sizeof port)
        std::abort();
    close(pipeEnds[0]);
    return {pid, port};
}

// Standard output takes every log entry; while a tick runs it goes nowhere.
class QuietStandardOutput final {
public:
    QuietStandardOutput()
        : saved(dup(STDOUT_FILENO))
    {
        std::fflush(stdout);
        if (FILE* null = std::fopen("/dev/null", "w")) {
            dup2(fileno(null), STDOUT_FILENO);
            std::fclose(null);
        }
    }
    ~QuietStandardOutput()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }

private:
    const int saved;
};

enum class Shown { Nothing, OptionsWindow, LogWindow };

// The CPU milliseconds per visit of one tick in which all `count` jobs fall due.
double CpuMsPerVisit(int count, quint16 port, Shown shown)
{
    TempHome home;
    QList<Job> jobs;
    for (int i = 0; i < count; ++i)
        jobs.append(MakeJob(QStringLiteral("http://127.0.0.1:%1/ok?job=%2&from=a-list-of-jobs").arg(port).arg(i), true, 5, 5, 1));
    if (SaveJobs(home.JobFile(), TableOf(jobs), true))
        std::abort();

    SystemClock clock;
    MersenneRandom random;
    frmMain window(TestContext(home.ProgramPath(), clock, random));
    QuietStandardOutput quiet;
    if (!window.Form_Load())
        std::abort();
    if (shown == Shown::OptionsWindow) {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window, 30000))
            std::abort();
    } else if (shown == Shown::LogWindow) {
        window.ShowLogWindow();
        if (!QTest::qWaitForWindowExposed(window.Log(), 30000))
            std::abort();
    }
    QCoreApplication::processEvents();

    const double before = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    QSignalSpy ended(&window, &frmMain::VisitsEnded);
    window.Timer1_Timer();
    ended.wait(600000);
    QTest::qWait(500); // what the visits left for the event loop, the log's last entries shown too
    const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - before;
    window.ShutDown();
    return cpu * 1000 / count;
}

} // namespace

int main(int argc, char** argv)
{
    const auto [server, port] = StartServerProcess(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    bool logWindow = false;
    QList<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--log")
            logWindow = true;
        else
            sizes.append(QByteArray(argv[i]).toInt());
    }
    if (sizes.isEmpty())
        sizes = {1000, 10000};

    // The first tick of a process pays for what Qt sets up once; the busiest
    // round of a size tells of other processes more than of this one.
    constexpr int kRounds = 3;
    const auto best = [port](int count, Shown shown) {
        double least = 0;
        for (int round = 0; round < kRounds; ++round) {
            const double perVisit = CpuMsPerVisit(count, port, shown);
            least = round == 0 ? perVisit : std::min(least, perVisit);
        }
        return least;
    };
    CpuMsPerVisit(100, port, logWindow ? Shown::LogWindow : Shown::OptionsWindow);
    double first = 0;
    for (int count : sizes) {
        if (logWindow) {
            const double hidden = best(count, Shown::Nothing);
            const double log = best(count, Shown::LogWindow);
            std::printf("one tick of %d due jobs: windows hidden %.3f s CPU, log window shown %.3f s CPU, best of %d;"
                        " %.2fx (goal: at most 1.5x)\n",
                        count, hidden * count / 1000, log * count / 1000, kRounds, log / hidden);
        } else {
            const double perVisit = best(count, Shown::OptionsWindow);
            if (first == 0)
                first = perVisit;
            std::printf("one tick of %d due jobs, options window shown: %.3f ms CPU per visit, best of %d"
                        " (goal: under 0.3 ms), %.2fx the first size (goal: under 1.5x)\n",
                        count, perVisit, kRounds, perVisit / first);
        }
        std::fflush(stdout);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return 0;
}
