// The CPU time of one minute tick in which every job falls due, with the
// options window shown, against a server on 127.0.0.1 that answers "200 OK" at
// once. The server runs in a child process, so the process CPU time is the
// program's own: the tick, its visits, their log lines and the job list's
// updates. Goals: under 0.3 ms of CPU per visit at 1,000 and at 10,000 jobs,
// and the 10,000-job figure within 1.5 times the 1,000-job one. Each size runs
// three times and tells its best round.
//
//     bench_editor_shown_list_tick [JOBS...]     (default: 1000 10000)

#include "app/frmMain.h"
#include "jobs/JobFile.h"
#include "support/JobFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/Measure.h"
#include "support/TempHome.h"
#include "support/TestContext.h"

#include <QApplication>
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

// The CPU milliseconds per visit of one tick in which all `count` jobs fall due.
double CpuMsPerVisit(int count, quint16 port)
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
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::abort();
    QCoreApplication::processEvents();

    const double before = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    window.Timer1_Timer();
    QCoreApplication::processEvents(); // what the visits left for the event loop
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

    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QByteArray(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {1000, 10000};

    // The first tick of a process pays for what Qt sets up once; the busiest
    // round of a size tells of other processes more than of this one.
    CpuMsPerVisit(100, port);
    constexpr int kRounds = 3;
    double first = 0;
    for (int count : sizes) {
        double best = 0;
        for (int round = 0; round < kRounds; ++round) {
            const double perVisit = CpuMsPerVisit(count, port);
            best = round == 0 ? perVisit : std::min(best, perVisit);
        }
        if (first == 0)
            first = best;
        std::printf("one tick of %d due jobs, options window shown: %.3f ms CPU per visit, best of %d"
                    " (goal: under 0.3 ms), %.2fx the first size (goal: under 1.5x)\n",
                    count, best, kRounds, best / first);
        std::fflush(stdout);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return 0;
}
