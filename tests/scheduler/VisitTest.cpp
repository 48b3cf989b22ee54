#include "app/frmMain.h"
#include "desktop/frmLog.h"
#include "jobs/JobFile.h"
#include "net/Inet.h"
#include "scheduler/VisitLimits.h"

#include "support/Fakes.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"
#include "support/TestContext.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QAction>
#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

const QString kTimestamp = QStringLiteral("12/16/26 14:30:05");

// The time a transfer took varies from run to run: "200 OK, 143 ms]" reads "200 OK, # ms]".
QString WithoutMilliseconds(QString text)
{
    static const QRegularExpression milliseconds(QStringLiteral(", \\d+ ms\\]"));
    return text.replace(milliseconds, QStringLiteral(", # ms]"));
}

// The log lines of a visit answered "200 OK" and of one whose wait of waitMs ended first.
QString Answered(const QString& url)
{
    return " ==> " + url + "  [200 OK, # ms]";
}
QString Unanswered(const QString& url, int waitMs)
{
    return QStringLiteral(" ==> %1  [no reply within %2 ms]").arg(url).arg(waitMs);
}

// The entries of visits that end side by side come in any order; an error entry
// comes just before its visit's. Each visit's entries, in a fixed order.
QList<QStringList> Visits(const QStringList& lines)
{
    QList<QStringList> visits;
    bool afterError = false;
    for (const QString& line : lines) {
        if (afterError)
            visits.back() << line;
        else
            visits.append({line});
        afterError = line.startsWith(" ===> ERROR:");
    }
    std::sort(visits.begin(), visits.end());
    return visits;
}

// An options window whose program folder lies in a temporary home, ticked by
// hand, visiting real servers on 127.0.0.1.
class VisitTest : public ::testing::Test {
protected:
    void MakeWindow(int visitTimeoutMs)
    {
        AppContext context = TestContext(home.ProgramPath(), clock, random);
        context.visitTimeoutMs = visitTimeoutMs;
        window = std::make_unique<frmMain>(context);
    }

    // A job, with its row in the list, due at the next tick and then every `every` ticks.
    void AddDueJob(const QString& url, qint16 every = 5)
    {
        window->Jobs.SlotForNewJob() = Job{url, true, every, every, 1, true, {}};
        window->List1->addItem(url);
    }

    // A minute tick, and the end of the visits it started, if any; none runs before.
    void Tick()
    {
        QSignalSpy ended(window.get(), &frmMain::VisitsEnded);
        window->Timer1_Timer();
        if (window->VisitsUnderWay() > 0) {
            ASSERT_TRUE(ended.wait(10000));
        }
    }

    // Waits until the log holds `count` entries.
    bool WaitForEntries(qsizetype count)
    {
        return QTest::qWaitFor([&] { return window->Log()->Text().Entries().size() >= count; }, 10000);
    }

    // The log's entries without their timestamps; the milliseconds of each outcome read "#".
    QStringList LogLines()
    {
        QStringList lines;
        for (const QString& entry : window->Log()->Text().Entries()) {
            EXPECT_TRUE(entry.startsWith(kTimestamp)) << entry.toStdString();
            lines << WithoutMilliseconds(entry.mid(kTimestamp.size()));
        }
        return lines;
    }

    TempHome home;
    FixedClock clock;
    ScriptedRandom random;
    LoopbackHttpServer server;
    std::unique_ptr<frmMain> window;
};

TEST_F(VisitTest, EachVisitLineTellsItsOutcomeAfterItsErrorIfAny)
{
    server.Answer("/ok", 200, "OK", "hello");
    server.Answer("/moved", 301, "Moved Permanently", {}, {{"Location", server.Url("/ok").toUtf8()}});
    server.Answer("/gone", 404, "Not Found");
    server.Answer("/bad", 500, "Internal Server Error");
    server.Answer("/bare", 503, "");
    server.NeverAnswer("/silent");
    server.StreamForever("/endless");
    server.AnswerWith("/private", [](const LoopbackHttpServer::Request& request) {
        return request.headers.value("authorization") == "Basic " + QByteArray("user:secret").toBase64()
            ? LoopbackHttpServer::Response(200, "OK")
            : LoopbackHttpServer::Response(401, "Unauthorized");
    });
    const QString ok = server.Url("/ok");
    const QString closed = LoopbackHttpServer::ClosedPortUrl();
    const QString withPassword = server.Url("/private").replace("://", "://user:secret@");
    const struct {
        const char* name;
        QStringList urls;
        QStringList lines;
    } cases[] = {
        {"200", {ok}, {" ==> " + ok + "  [200 OK, # ms]"}},
        {"301 followed", {server.Url("/moved")}, {" ==> " + server.Url("/moved") + "  [200 OK, # ms]"}},
        {"404", {server.Url("/gone")},
         {" ===> ERROR:404,Not Found", " ==> " + server.Url("/gone") + "  [404 Not Found, # ms]"}},
        {"500", {server.Url("/bad")},
         {" ===> ERROR:500,Internal Server Error", " ==> " + server.Url("/bad") + "  [500 Internal Server Error, # ms]"}},
        {"empty reason phrase", {server.Url("/bare")}, {" ===> ERROR:503,", " ==> " + server.Url("/bare") + "  [503, # ms]"}},
        {"connection refused", {closed},
         {" ===> ERROR:3,Connection refused", " ==> " + closed + "  [error 3: Connection refused, # ms]"}},
        {"no answer: the wait ends", {server.Url("/silent"), ok},
         {" ==> " + server.Url("/silent") + "  [no reply within 300 ms]", " ==> " + ok + "  [200 OK, # ms]"}},
        {"endless body: the wait ends", {server.Url("/endless")},
         {" ==> " + server.Url("/endless") + "  [no reply within 300 ms]"}},
        {"an empty url between two others", {ok, "", ok},
         {" ==> " + ok + "  [200 OK, # ms]", " ===> ERROR:1,Unsupported URL", " ==>   [error 1: Unsupported URL, # ms]",
          " ==> " + ok + "  [200 OK, # ms]"}},
        {"a password in the URL", {withPassword},
         {" ==> " + QString(withPassword).replace(":secret@", ":***@") + "  [200 OK, # ms]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeWindow(300);
        window->Log()->StartLog(": Tolvar Loaded");
        for (const QString& url : c.urls)
            AddDueJob(url);
        Tick();
        EXPECT_EQ(window->VisitsUnderWay(), 0);
        const QStringList lines = LogLines();
        EXPECT_EQ(lines.value(0), ": Tolvar Loaded");
        EXPECT_EQ(Visits(lines.mid(1)), Visits(c.lines));
        window.reset();
    }
}

TEST_F(VisitTest, ATransferThatOutlivesItsWaitNamesItsUrlInItsErrorLine)
{
    auto late = std::make_unique<LoopbackHttpServer>();
    late->NeverAnswer("/late");
    const QString lateUrl = late->Url("/late");
    server.Answer("/ok", 200, "OK");
    MakeWindow(300);
    AddDueJob(lateUrl);
    AddDueJob(server.Url("/ok"));
    Tick();
    late.reset(); // the connection closes: the transfer fails after its visit was logged
    ASSERT_TRUE(WaitForEntries(3));
    const QStringList lines = LogLines();
    EXPECT_EQ(Visits(lines.mid(0, 2)), Visits({Unanswered(lateUrl, 300), Answered(server.Url("/ok"))}));
    EXPECT_EQ(lines.mid(2), QStringList{" ===> ERROR:4,Connection closed  [" + lateUrl + "]"});
}

TEST_F(VisitTest, TheTimeRunsFromTheStartOfTheFetchToTheEndOfTheTransfer)
{
    auto closing = std::make_unique<LoopbackHttpServer>();
    closing->NeverAnswer("/slow");
    const QString url = closing->Url("/slow");
    MakeWindow(5000);
    AddDueJob(url);
    QSignalSpy ended(window.get(), &frmMain::VisitsEnded);
    QElapsedTimer phase;
    phase.start();
    window->Timer1_Timer();
    // The server closes the connection 200 ms after the request came, so the
    // transfer lasted at least that long however late it started.
    ASSERT_TRUE(closing->WaitForRequests(1));
    const qint64 requested = phase.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return phase.elapsed() >= requested + 200; }));
    closing.reset();
    ASSERT_TRUE(ended.wait(10000));
    const qint64 phaseMs = phase.elapsed();
    const QStringList entries = window->Log()->Text().Entries();
    ASSERT_EQ(entries.size(), 2);
    static const QRegularExpression line(" ==> " + QRegularExpression::escape(url)
                                         + "  \\[error 4: Connection closed, (\\d+) ms\\]$");
    const QRegularExpressionMatch match = line.match(entries[1]);
    ASSERT_TRUE(match.hasMatch()) << entries[1].toStdString();
    EXPECT_GE(match.captured(1).toLongLong(), 200);
    EXPECT_LE(match.captured(1).toLongLong(), phaseMs);
}

TEST_F(VisitTest, EachRowTellsItsJobsLastVisit)
{
    server.Answer("/ok", 200, "OK");
    const QString closed = LoopbackHttpServer::ClosedPortUrl();
    MakeWindow(300);
    AddDueJob(server.Url("/ok"));
    AddDueJob(closed);
    AddDueJob(server.Url("/ok"));
    window->Jobs.Slot(2).random = 2;
    Tick();
    QStringList tips;
    for (int row = 0; row < window->List1->count(); ++row)
        tips << WithoutMilliseconds(window->List1->item(row)->toolTip());
    EXPECT_EQ(tips, QStringList({"Last visit: " + kTimestamp + "  [200 OK, # ms]",
                                 "Last visit: " + kTimestamp + "  [error 3: Connection refused, # ms]\n"
                                 "1 visit failed, since " + kTimestamp,
                                 "Not visited since start-up"}));
}

TEST_F(VisitTest, MinuteTimerRepeatsAndTheTransferComponentIsAChild)
{
    MakeWindow(300);
    EXPECT_TRUE(window->Timer1.isActive());
    EXPECT_EQ(window->Timer1.interval(), 60000);
    EXPECT_FALSE(window->Timer1.isSingleShot());
    EXPECT_EQ(window->findChild<Inet*>("Inet1"), window->Inet1);
}

TEST_F(VisitTest, DeletingTheVisitedJobDuringTheWaitKeepsTheCollectedUrl)
{
    server.NeverAnswer("/silent");
    MakeWindow(300);
    AddDueJob(server.Url("/silent"));
    QSignalSpy ended(window.get(), &frmMain::VisitsEnded);
    window->Timer1_Timer();
    ASSERT_TRUE(server.WaitForRequests(1));
    window->Jobs.RemoveRow(0);
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_FALSE(window->Jobs.HasJobs());
    EXPECT_EQ(LogLines(), QStringList{Unanswered(server.Url("/silent"), 300)});
}

// Two visits under way at once, each on a server that holds its request: both
// requests are in before either visit has ended.
TEST_F(VisitTest, TwoVisitsOverlapInTime)
{
    LoopbackHttpServer other;
    server.NeverAnswer("/silent");
    other.NeverAnswer("/silent");
    MakeWindow(60000);
    AddDueJob(server.Url("/silent"));
    AddDueJob(other.Url("/silent"));
    window->Timer1_Timer();
    EXPECT_EQ(window->VisitsUnderWay(), 2);
    ASSERT_TRUE(server.WaitForRequests(1));
    ASSERT_TRUE(other.WaitForRequests(1));
    EXPECT_TRUE(window->Log()->Text().Entries().isEmpty());
    EXPECT_EQ(window->VisitsUnderWay(), 2);
}

// One job's site never answers: another job's entry comes as soon as its own
// visit ends, also when its tick comes during the hanging visit.
TEST_F(VisitTest, AHangingVisitDelaysNoOtherJobsEntry)
{
    LoopbackHttpServer hanging;
    hanging.NeverAnswer("/silent");
    server.Answer("/ok", 200, "OK");
    MakeWindow(60000);
    AddDueJob(hanging.Url("/silent"));
    AddDueJob(server.Url("/ok"));
    window->Jobs.Slot(1).random = 2;

    window->Timer1_Timer(); // the hanging job falls due
    ASSERT_TRUE(hanging.WaitForRequests(1));
    window->Timer1_Timer(); // the other job falls due during the hanging visit
    ASSERT_TRUE(WaitForEntries(1));
    EXPECT_EQ(LogLines(), QStringList{Answered(server.Url("/ok"))});
    EXPECT_EQ(window->VisitsUnderWay(), 1);
    EXPECT_EQ(window->iAdTicks, 2);
}

// A banner fetch blocks this thread without processing events; the visits'
// transfers go on meanwhile, and their times are those of the transfers.
TEST_F(VisitTest, ABannerFetchHoldsUpNoVisit)
{
    LoopbackHttpServer banner;
    banner.NeverAnswer("/tolvar/ads/Ads.php");
    server.Answer("/ok", 200, "OK");
    MakeWindow(60000);
    AddDueJob(server.Url("/ok"));
    QSignalSpy ended(window.get(), &frmMain::VisitsEnded);
    window->Timer1_Timer();
    QElapsedTimer blocked;
    blocked.start();
    EXPECT_EQ(window->Inet1->FetchText(banner.Url("/tolvar/ads/Ads.php"), 1000, 1024), std::nullopt);
    const qint64 blockedMs = blocked.elapsed();
    ASSERT_TRUE(ended.wait(10000));
    static const QRegularExpression line(" ==> " + QRegularExpression::escape(server.Url("/ok"))
                                         + "  \\[200 OK, (\\d+) ms\\]$");
    const QRegularExpressionMatch match = line.match(window->Log()->Text().Entries().value(0));
    ASSERT_TRUE(match.hasMatch()) << window->Log()->Text().Entries().value(0).toStdString();
    EXPECT_LT(match.captured(1).toLongLong(), blockedMs);
}

// Each visit's wait starts with its own transfer: a visit that waited for its
// turn behind the per-host limit still waits the whole interval once started.
TEST_F(VisitTest, TheWaitCountsFromEachVisitsStart)
{
    constexpr int kWaitMs = 400;
    server.NeverAnswer("/silent");
    MakeWindow(kWaitMs);
    for (int i = 0; i <= VisitLimits::kPerHost; ++i)
        AddDueJob(server.Url("/silent"));
    QElapsedTimer sinceTick;
    QList<qint64> entryTimes;
    QObject::connect(window->Log(), &frmLog::EntryWritten, [&] { entryTimes << sinceTick.elapsed(); });
    sinceTick.start();
    Tick();
    ASSERT_EQ(entryTimes.size(), VisitLimits::kPerHost + 1);
    // The last one started when the first ended, after the first entry.
    EXPECT_GE(entryTimes.back() - entryTimes.front(), kWaitMs);
    EXPECT_EQ(LogLines().back(), Unanswered(server.Url("/silent"), kWaitMs));
}

// Visits of one host wait beyond the per-host limit, in list order, while a
// visit of another host starts at once; each ended visit lets one more start.
TEST_F(VisitTest, ThePerHostLimitHolds)
{
    LoopbackHttpServer other;
    server.NeverAnswer("/silent");
    other.Answer("/ok", 200, "OK");
    MakeWindow(1000);
    for (int i = 0; i < VisitLimits::kPerHost + 2; ++i)
        AddDueJob(server.Url("/silent") + "?job=" + QString::number(i));
    AddDueJob(other.Url("/ok"));
    qsizetype requestsAtFirstEnd = -1;
    QObject::connect(window->Log(), &frmLog::EntryWritten, [&](const QString& entry) {
        if (requestsAtFirstEnd < 0 && entry.contains("/silent"))
            requestsAtFirstEnd = server.Requests().size();
    });
    window->Timer1_Timer();
    EXPECT_EQ(window->VisitsUnderWay(), VisitLimits::kPerHost + 1);
    EXPECT_EQ(window->VisitsWaiting(), 2);
    ASSERT_TRUE(server.WaitForRequests(VisitLimits::kPerHost));
    ASSERT_TRUE(WaitForEntries(VisitLimits::kPerHost + 3));
    EXPECT_TRUE(LogLines().contains(Answered(other.Url("/ok"))));
    // No request of the two that waited went out before a visit of the host ended.
    EXPECT_EQ(requestsAtFirstEnd, VisitLimits::kPerHost);
    EXPECT_EQ(server.Requests().size(), VisitLimits::kPerHost + 2);
}

TEST_F(VisitTest, AJobIsVisitedAtMostOnceAtATime)
{
    server.NeverAnswer("/silent");
    server.Answer("/ok", 200, "OK");
    MakeWindow(60000);
    AddDueJob(server.Url("/silent"), 1);
    AddDueJob(server.Url("/ok"), 1);
    // Both jobs fall due at every tick. A tick while both visits run starts none.
    window->Timer1_Timer();
    window->Timer1_Timer();
    EXPECT_EQ(window->VisitsUnderWay(), 2);
    EXPECT_EQ(window->VisitsWaiting(), 0);
    // Once its visit has ended, a job is visited again; the hanging one is not.
    ASSERT_TRUE(WaitForEntries(1));
    window->Timer1_Timer();
    ASSERT_TRUE(WaitForEntries(2));
    EXPECT_EQ(window->iAdTicks, 3);
    EXPECT_EQ(LogLines(), QStringList({Answered(server.Url("/ok")), Answered(server.Url("/ok"))}));
    EXPECT_EQ(window->VisitsUnderWay(), 1);
    EXPECT_EQ(server.Requests().size(), 3);
}

TEST_F(VisitTest, VisitNowStartsAtOnceBesideTheVisitsUnderWay)
{
    server.NeverAnswer("/silent");
    server.Answer("/ok", 200, "OK");
    MakeWindow(60000);
    AddDueJob(server.Url("/silent"));
    AddDueJob(server.Url("/ok"));
    window->Jobs.Slot(1).random = 7;
    QAction* visitNow = window->findChild<QAction*>("mnuVisitNow");
    ASSERT_TRUE(visitNow);

    // Idle: the visit runs at once, and the countdown stays as it is.
    window->List1->setCurrentRow(1);
    visitNow->trigger();
    ASSERT_TRUE(WaitForEntries(1));
    EXPECT_EQ(LogLines(), QStringList{Answered(server.Url("/ok"))});
    EXPECT_EQ(window->Jobs.Slot(1).random, 7);

    // During a tick's hanging visit: at once, and once however often it is asked for.
    window->Timer1_Timer();
    ASSERT_TRUE(server.WaitForRequests(2));
    QSignalSpy ended(window.get(), &frmMain::VisitsEnded);
    visitNow->trigger();
    visitNow->trigger();
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(LogLines(), QStringList({Answered(server.Url("/ok")), Answered(server.Url("/ok"))}));
    EXPECT_EQ(window->VisitsUnderWay(), 1);
    EXPECT_EQ(server.Requests().size(), 3);
    EXPECT_EQ(window->Jobs.Slot(1).random, 6);
}

TEST_F(VisitTest, ReadoutShowsTheSelectedJobAfterEachTick)
{
    server.Answer("/a", 200, "OK");
    server.Answer("/b", 200, "OK");
    home.WriteFile(home.JobFile(),
                   "[Options]\r\njobs=2\r\n"
                   "[Job0]\r\nurl=" + server.Url("/a").toUtf8() + "\r\nactivated=True\r\nenabled=True\r\n"
                   "lower=0\r\nupper=0\r\nrandom=1\r\n"
                   "[Job1]\r\nurl=" + server.Url("/b").toUtf8() + "\r\nactivated=True\r\nenabled=True\r\n"
                   "lower=2\r\nupper=2\r\nrandom=2\r\n");
    MakeWindow(5000);
    ASSERT_TRUE(window->Form_Load());
    ASSERT_EQ(window->List1->currentRow(), 0);
    QStringList readouts;
    for (int tick = 0; tick < 3; ++tick) {
        Tick();
        readouts << window->Label4->text();
    }
    EXPECT_EQ(readouts, QStringList({"<no intervals set>", "-1 Min", "-2 Min"}));

    // Without a selected row the readout stays as it is, and the due job is still visited.
    window->List1->setCurrentRow(-1);
    const QString readout = window->Label4->text();
    Tick(); // job 1 falls due again
    EXPECT_EQ(window->Label4->text(), readout);
    const QStringList lines = LogLines();
    EXPECT_EQ(lines.mid(1), QStringList({Answered(server.Url("/a")), Answered(server.Url("/b")),
                                         Answered(server.Url("/b"))}));
    window->ShutDown();
}

TEST_F(VisitTest, ShutdownEndsTheVisitsUnderWayAtOnce)
{
    server.NeverAnswer("/silent");
    server.Answer("/ok", 200, "OK");
    MakeWindow(60000);
    AddDueJob(server.Url("/silent"));
    AddDueJob(server.Url("/ok"));
    window->Log()->StartLog(": Tolvar Loaded");
    QPointer<frmLog> log = window->Log();
    window->Timer1_Timer();
    ASSERT_TRUE(WaitForEntries(2));
    ASSERT_EQ(server.OpenConnections(), 1);
    window->ShutDown();
    EXPECT_TRUE(window->IsUnloaded());
    EXPECT_FALSE(window->Timer1.isActive());
    EXPECT_EQ(window->VisitsUnderWay(), 0);
    // The hanging visit's connection is closed, and it is never logged.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.OpenConnections() == 0; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.isNull(); }, 5000));
    window->Timer1_Timer(); // a tick that was on its way finds the window gone
    EXPECT_EQ(server.Requests().size(), 2);
    window.reset();
}

// 32 jobs on sites that never answer, all visited at once: a shutdown then
// saves every job's new countdown and closes every connection.
TEST_F(VisitTest, ShutdownDuring32VisitsSavesEveryCountdown)
{
    constexpr int kSites = 8;
    constexpr int kJobsPerSite = 4;
    std::vector<std::unique_ptr<LoopbackHttpServer>> sites;
    MakeWindow(60000);
    for (int s = 0; s < kSites; ++s) {
        sites.push_back(std::make_unique<LoopbackHttpServer>());
        sites.back()->NeverAnswer("/silent");
        for (int j = 0; j < kJobsPerSite; ++j) {
            const auto every = static_cast<qint16>(10 + s * kJobsPerSite + j);
            AddDueJob(sites.back()->Url("/silent"), every);
        }
    }
    window->Timer1_Timer();
    ASSERT_EQ(window->VisitsUnderWay(), kSites * kJobsPerSite);
    for (const auto& site : sites)
        ASSERT_TRUE(site->WaitForRequests(kJobsPerSite));

    window->ShutDown();
    JobTable saved;
    LoadJobs(home.JobFile(), saved, [](qint16, qint16) -> qint16 { return 0; });
    ASSERT_EQ(saved.Count(), kSites * kJobsPerSite);
    for (int slot = 0; slot < saved.Count(); ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(saved.Slot(slot).random, 10 + slot);
    }
    for (const auto& site : sites)
        EXPECT_TRUE(QTest::qWaitFor([&] { return site->OpenConnections() == 0; }, 5000));
    EXPECT_TRUE(window->Log() == nullptr);
    window.reset();
}

} // namespace
