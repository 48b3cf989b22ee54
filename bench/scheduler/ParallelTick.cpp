// Ticks of many due jobs against slow loopback servers, through the real
// options window. Each group of jobs sits on addresses of its own (127.0.0.1,
// 127.0.0.2, ... then 127.0.1.1, ...; Linux answers on all of 127/8), a few
// jobs per address, and each address answers "200 OK" after a delay, or never.
// The servers run in a thread of their own; the CPU figure is that of the
// thread that visits (the program's one thread), per visit.
//
//     bench_scheduler_parallel_tick [--minutes N] GROUP...
//     GROUP is JOBS:JOBS_PER_ADDRESS:DELAY_MS (a delay of -1: never answers)
//
// With --minutes 0 (the default) one tick is made at once and the program ends
// when every visit of it is logged. With --minutes N every job falls due at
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
#include <future>
#include <thread>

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

// Every address of every group, served from one thread with its own event loop.
class SlowServers {
public:
    explicit SlowServers(std::vector<Group>& groups)
    {
        std::promise<void> listening;
        thread = std::thread([this, &groups, &listening] {
            QEventLoop events;
            QObject holder; // the servers, which live in this thread
            loop = &events;
            for (size_t g = 0; g < groups.size(); ++g) {
                Group& group = groups[g];
                const int addresses = (group.jobs + group.jobsPerAddress - 1) / group.jobsPerAddress;
                for (int a = 0; a < addresses; ++a) {
                    auto* server = new QTcpServer(&holder);
                    const QHostAddress address = LoopbackAddress(group.firstAddress + a);
                    if (!server->listen(address, 0))
                        qFatal("cannot listen on %s", qPrintable(address.toString()));
                    const int delayMs = group.delayMs;
                    QObject::connect(server, &QTcpServer::newConnection, server,
                                     [server, delayMs] { Accept(*server, delayMs); });
                    group.urls.push_back(QStringLiteral("http://%1:%2/g%3")
                                             .arg(address.toString())
                                             .arg(server->serverPort())
                                             .arg(g));
                }
            }
            listening.set_value();
            events.exec();
        });
        listening.get_future().wait();
    }
    ~SlowServers()
    {
        QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
        thread.join();
    }

private:
    static void Accept(QTcpServer& server, int delayMs)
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

    std::thread thread;
    QEventLoop* loop = nullptr;
};

double Seconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int minutes = 0;
    std::vector<Group> groups;
    int addresses = 0;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--minutes") && i + 1 < arguments.size()) {
            minutes = arguments[++i].toInt();
            continue;
        }
        const QStringList parts = arguments[i].split(u':');
        if (parts.size() != 3)
            qFatal("usage: bench_scheduler_parallel_tick [--minutes N] JOBS:JOBS_PER_ADDRESS:DELAY_MS...");
        Group group{parts[0].toInt(), std::max(1, parts[1].toInt()), parts[2].toInt(), addresses, {}};
        addresses += (group.jobs + group.jobsPerAddress - 1) / group.jobsPerAddress;
        groups.push_back(group);
    }
    if (groups.empty())
        groups.push_back({1000, 5, 300, 0, {}});

    // Every log entry goes to standard output too; the figures go where it went.
    std::FILE* report = fdopen(dup(fileno(stdout)), "w");
    if (!report || !std::freopen("/dev/null", "w", stdout))
        qFatal("cannot put standard output aside");

    SlowServers servers(groups);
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
        const double cpuBefore = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        sinceTick.start();
        window.Timer1_Timer();
        if (loggedInAll < total)
            tickDone.exec();
        const double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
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
    double cpuBefore = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    QObject::connect(&window.Timer1, &QTimer::timeout, [&] {
        if (tick > 0) {
            const double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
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
        cpuBefore = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        std::fill(logged.begin(), logged.end(), 0);
        std::fill(groupDoneAt.begin(), groupDoneAt.end(), 0.0);
        sinceTick.start();
    });
    std::fprintf(report, "resident at the start: %.1f MiB\n", ResidentMiB());
    return app.exec();
}
