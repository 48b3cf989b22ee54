// Ticks of many due jobs against slow loopback servers, through the real
// options window. Each group of jobs sits on addresses of its own (127.0.0.1,
// 127.0.0.2, ... then 127.0.1.1, ...; Linux answers on all of 127/8), a few
// jobs per address, and each address answers "200 OK" after a delay, or never.
// The servers run in a process of their own; the CPU figure is this
// process's (the window's thread and the network thread), per visit.
//
//     bench_scheduler_parallel_tick [--minutes N] GROUP...
//     GROUP is JOBS:JOBS_PER_ADDRESS:DELAY_MS (a delay of -1: never answers)
//
// Without groups: a tick of 1,000 jobs, 5 an address, that answer in 300 ms
// (goal: all logged within 15 s; parallel_tick_dead_sites.sh adds sites that
// never answer). With --minutes 0 (the default) one tick is made at once and
// the program ends when every visit of it is logged. With --minutes N every job falls due at
// each minute tick of the real minute timer for N minutes, and one line per
// minute tells how many visits were logged, how late the last one came, and
// the resident size.

#include "app/frmMain.h"
#include "desktop/frmLog.h"
#include "support/Measure.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QListWidget>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

struct Group {
    int jobs = 0;
    int jobsPerAddress = 1;
    int delayMs = 0; // -1: never answers
    int firstAddress = 0;
    std::vector<QString> urls; // one per address
};

QHostAddress LoopbackAddress(int index)
{
    return QHostAddress(QStringLiteral("127.0.%1.%2").arg(index / 250).arg(index % 250 + 1));
}

int Addresses(const Group& group)
{
    return (group.jobs + group.jobsPerAddress - 1) / group.jobsPerAddress;
}

// Answers each request after delayMs, or never.
void Serve(QTcpServer& server, int delayMs)
{
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, delayMs] {
            const QByteArray request = socket->readAll();
            if (delayMs < 0 || !request.contains("\r\n\r\n"))
                return;
            QTimer::singleShot(delayMs, socket, [socket] {
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                socket->disconnectFromHost();
            });
        });
    }
}

// Every address of every group, served by a process of its own (so that the
// CPU time measured here is the visits' alone), which ends with this one.
// Fills each group's urls.
void StartServers(std::vector<Group>& groups, int argc, char** argv)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        qFatal("no pipe");
    if (fork() == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(pipeFds[0]);
        QCoreApplication app(argc, argv);
        QByteArray urls;
        for (size_t g = 0; g < groups.size(); ++g) {
            for (int a = 0; a < Addresses(groups[g]); ++a) {
                auto* server = new QTcpServer(&app);
                const QHostAddress address = LoopbackAddress(groups[g].firstAddress + a);
                if (!server->listen(address, 0))
                    qFatal("cannot listen on %s", qPrintable(address.toString()));
                const int delayMs = groups[g].delayMs;
                QObject::connect(server, &QTcpServer::newConnection, server, [server, delayMs] { Serve(*server, delayMs); });
                urls += QStringLiteral("http://%1:%2/g%3\n").arg(address.toString()).arg(server->serverPort()).arg(g).toUtf8();
            }
        }
        if (write(pipeFds[1], urls.constData(), static_cast<size_t>(urls.size())) != urls.size())
            qFatal("cannot hand the addresses on");
        close(pipeFds[1]);
        _exit(app.exec());
    }
    close(pipeFds[1]);
    QByteArray urls;
    char buffer[65536];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        urls.append(buffer, n);
    close(pipeFds[0]);
    QList<QByteArray> lines = urls.split('\n');
    qsizetype next = 0;
    for (Group& group : groups)
        for (int a = 0; a < Addresses(group); ++a)
            group.urls.push_back(QString::fromUtf8(lines.value(next++)));
}

double Seconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    int minutes = 0;
    std::vector<Group> groups;
    int addresses = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--minutes" && i + 1 < argc) {
            minutes = QByteArray(argv[++i]).toInt();
            continue;
        }
        const QList<QByteArray> parts = argument.split(':');
        if (parts.size() != 3)
            qFatal("usage: bench_scheduler_parallel_tick [--minutes N] JOBS:JOBS_PER_ADDRESS:DELAY_MS...");
        Group group{parts[0].toInt(), std::max(1, parts[1].toInt()), parts[2].toInt(), addresses, {}};
        addresses += Addresses(group);
        groups.push_back(group);
    }
    if (groups.empty())
        groups.push_back({1000, 5, 300, 0, {}});
    StartServers(groups, argc, argv);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Every log entry goes to standard output too; the figures go where it went.
    std::FILE* report = fdopen(dup(fileno(stdout)), "w");
    if (!report || !std::freopen("/dev/null", "w", stdout))
        qFatal("cannot put standard output aside");

    QTemporaryDir folder;
    SystemClock clock;
    MersenneRandom random;
    frmMain window(TestContext(folder.filePath(QStringLiteral("tolvar")), clock, random));
    // Due at the next tick, then at every tick.
    std::vector<int> groupJobs(groups.size());
    int total = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        for (int j = 0; j < groups[g].jobs; ++j) {
            const QString url = groups[g].urls[static_cast<size_t>(j / groups[g].jobsPerAddress)];
            Job& job = window.Jobs.SlotForNewJob();
            job = {.url = url, .enabled = true, .lower = 1, .upper = 1, .random = 1, .activated = true, .health = {}};
            window.List1->addItem(url);
        }
        groupJobs[g] = groups[g].jobs;
        total += groups[g].jobs;
    }

    // Each visit's entry, counted by its group as it is written.
    static const QRegularExpression visitLine(QStringLiteral(" ==> http://[^ ]*/g(\\d+)  \\["));
    std::vector<int> logged(groups.size());
    std::vector<double> groupDoneAt(groups.size());
    int loggedInAll = 0;
    QElapsedTimer sinceTick;
    QEventLoop tickDone;
    QObject::connect(window.Log(), &frmLog::EntryWritten, [&](const QString& entry) {
        const QRegularExpressionMatch match = visitLine.match(entry);
        if (!match.hasMatch())
            return;
        const auto g = static_cast<size_t>(match.captured(1).toInt());
        if (++logged[g] == groupJobs[g])
            groupDoneAt[g] = Seconds(sinceTick);
        if (++loggedInAll == total)
            tickDone.quit();
    });

    if (minutes <= 0) {
        const double cpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        sinceTick.start();
        window.Timer1_Timer();
        if (loggedInAll < total)
            tickDone.exec();
        const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
        for (size_t g = 0; g < groups.size(); ++g)
            std::fprintf(report, "%d jobs on %zu addresses answering %s: all logged after %.1f s\n", groups[g].jobs,
                        groups[g].urls.size(),
                        groups[g].delayMs < 0 ? "never" : qPrintable(QStringLiteral("in %1 ms").arg(groups[g].delayMs)),
                        groupDoneAt[g]);
        std::fprintf(report, "tick of %d due jobs ended after %.1f s; %.2f ms CPU per visit; resident %.0f MiB\n", total,
                    Seconds(sinceTick), cpu * 1000 / total, ResidentMiB());
        return 0;
    }

    // The real minute timer ticks; each tick's visits are counted from its start.
    int tick = 0;
    int loggedBefore = 0;
    double cpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    QObject::connect(&window.Timer1, &QTimer::timeout, [&] {
        if (tick > 0) {
            const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
            const int visits = loggedInAll - loggedBefore;
            std::fprintf(report, "minute %3d: %4d visits logged, the last after %5.1f s; %.2f ms CPU per visit; resident %.1f MiB\n",
                        tick, visits, *std::max_element(groupDoneAt.begin(), groupDoneAt.end()),
                        visits > 0 ? cpu * 1000 / visits : 0.0, ResidentMiB());
            std::fflush(report);
        }
        if (tick++ == minutes) {
            app.quit();
            return;
        }
        loggedBefore = loggedInAll;
        cpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        std::fill(logged.begin(), logged.end(), 0);
        std::fill(groupDoneAt.begin(), groupDoneAt.end(), 0.0);
        sinceTick.start();
    });
    std::fprintf(report, "resident at the start: %.1f MiB\n", ResidentMiB());
    return app.exec();
}
