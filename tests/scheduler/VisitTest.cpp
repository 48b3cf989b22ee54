#include "app/frmMain.h"
#include "desktop/frmLog.h"
#include "net/Inet.h"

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
#include <QRegularExpression>
#include <QTest>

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

// An options window whose program folder lies in a temporary home, ticked by
// hand, visiting a real server on 127.0.0.1.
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
        window->Jobs.SlotForNewJob() = Job{url, true, every, every, 1, true};
        window->List1->addItem(url);
    }

    // The log's entries without their timestamps, once pending notifications
    // are in; the milliseconds of each outcome read "#".
    QStringList LogLines()
    {
        QTest::qWait(30);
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
        {"no answer: the wait ends and the next is visited at once", {server.Url("/silent"), ok},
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
        window->Timer1_Timer();
        EXPECT_FALSE(window->Timer2.isActive());
        EXPECT_EQ(LogLines(), QStringList{": Tolvar Loaded"} + c.lines);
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
    window->Timer1_Timer();
    late.reset(); // the connection closes: the transfer fails after its visit was logged
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Log()->Text().Entries().size() == 3; }, 5000));
    EXPECT_EQ(LogLines(), QStringList({" ==> " + lateUrl + "  [no reply within 300 ms]",
                                       Answered(server.Url("/ok")),
                                       " ===> ERROR:4,Connection closed  [" + lateUrl + "]"}));
}

TEST_F(VisitTest, TheTimeRunsFromTheStartOfTheFetchToTheEndOfTheTransfer)
{
    auto closing = std::make_unique<LoopbackHttpServer>();
    closing->NeverAnswer("/slow");
    const QString url = closing->Url("/slow");
    MakeWindow(5000);
    AddDueJob(url);
    QObject context;
    QTimer::singleShot(200, &context, [&] { closing.reset(); });
    QElapsedTimer phase;
    phase.start();
    window->Timer1_Timer();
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
    window->Timer1_Timer();
    QStringList tips;
    for (int row = 0; row < window->List1->count(); ++row)
        tips << WithoutMilliseconds(window->List1->item(row)->toolTip());
    EXPECT_EQ(tips, QStringList({"Last visit: " + kTimestamp + "  [200 OK, # ms]",
                                 "Last visit: " + kTimestamp + "  [error 3: Connection refused, # ms]\n"
                                 "1 visit failed, since " + kTimestamp,
                                 "Not visited since start-up"}));
}

TEST_F(VisitTest, TimeOutIsInjectedAndTimer2IsASingleShot)
{
    MakeWindow(300);
    EXPECT_TRUE(window->Timer1.isActive());
    EXPECT_EQ(window->Timer1.interval(), 60000);
    EXPECT_FALSE(window->Timer1.isSingleShot());
    EXPECT_FALSE(window->Timer2.isActive());
    EXPECT_EQ(window->Timer2.interval(), 300);
    EXPECT_TRUE(window->Timer2.isSingleShot());
    EXPECT_EQ(window->findChild<Inet*>("Inet1"), window->Inet1);
}

TEST_F(VisitTest, DeletingTheVisitedJobDuringTheWaitKeepsTheCollectedUrl)
{
    server.NeverAnswer("/silent");
    MakeWindow(300);
    AddDueJob(server.Url("/silent"));
    QObject context;
    QTimer::singleShot(100, &context, [&] { window->Jobs.RemoveRow(0); });
    window->Timer1_Timer();
    EXPECT_FALSE(window->Jobs.HasJobs());
    EXPECT_EQ(LogLines(), QStringList{Unanswered(server.Url("/silent"), 300)});
}

TEST_F(VisitTest, TickDuringAWaitAddsItsUrlsToTheRunningPhase)
{
    server.NeverAnswer("/first");
    server.Answer("/second", 200, "OK");
    MakeWindow(400);
    AddDueJob(server.Url("/first"));
    window->Jobs.SlotForNewJob() = Job{server.Url("/second"), true, 5, 5, 2, true};
    // The real minute timer, much faster: it fires again while the first visit waits.
    // The phase runs nested in whatever waits here, so a sampler looks from inside.
    bool tickedDuringFirstWait = false;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (window->iAdTicks >= 2 && window->Log()->Text().Entries().isEmpty())
            tickedDuringFirstWait = true;
        if (window->iAdTicks >= 2)
            window->Timer1.stop();
    });
    sampler.start(10);
    window->Timer1.setInterval(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Log()->Text().Entries().size() == 2; }, 5000));
    EXPECT_TRUE(tickedDuringFirstWait);
    EXPECT_EQ(window->iAdTicks, 2);
    EXPECT_EQ(LogLines(), QStringList({Unanswered(server.Url("/first"), 400), Answered(server.Url("/second"))}));
    ASSERT_EQ(server.Requests().size(), 2);
    EXPECT_FALSE(window->Timer2.isActive());
}

TEST_F(VisitTest, AJobWaitingInTheQueueIsNotQueuedAgain)
{
    server.NeverAnswer("/silent");
    server.Answer("/ok", 200, "OK");
    MakeWindow(300);
    AddDueJob(server.Url("/silent"), 1);
    AddDueJob(server.Url("/ok"), 1);
    // Both jobs fall due at every tick; three more ticks come while the first visit waits.
    QObject context;
    for (int delay : {50, 100, 150})
        QTimer::singleShot(delay, &context, [&] { window->Timer1_Timer(); });
    window->Timer1_Timer();
    EXPECT_EQ(window->iAdTicks, 4);
    // The job being visited is queued again, the job still waiting is not.
    EXPECT_EQ(LogLines(), QStringList({Unanswered(server.Url("/silent"), 300), Answered(server.Url("/ok")),
                                       Unanswered(server.Url("/silent"), 300)}));
    EXPECT_EQ(server.Requests().size(), 3);
}

TEST_F(VisitTest, VisitNowVisitsTheSelectedJobThroughTheVisitPhase)
{
    server.NeverAnswer("/silent");
    server.Answer("/ok", 200, "OK");
    MakeWindow(300);
    AddDueJob(server.Url("/silent"));
    AddDueJob(server.Url("/ok"));
    window->Jobs.Slot(1).random = 7;
    QAction* visitNow = window->findChild<QAction*>("mnuVisitNow");
    ASSERT_TRUE(visitNow);

    // Idle: the visit runs at once, and the countdown stays as it is.
    window->List1->setCurrentRow(1);
    visitNow->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.Requests().size() == 1; }, 2000));
    EXPECT_EQ(LogLines(), QStringList{Answered(server.Url("/ok"))});
    EXPECT_EQ(window->Jobs.Slot(1).random, 7);

    // During a tick's wait: queued behind it, once however often it is asked for.
    QObject context;
    QTimer::singleShot(50, &context, [&] {
        visitNow->trigger();
        visitNow->trigger();
    });
    window->Timer1_Timer();
    EXPECT_EQ(LogLines(), QStringList({Answered(server.Url("/ok")), Unanswered(server.Url("/silent"), 300),
                                       Answered(server.Url("/ok"))}));
    EXPECT_EQ(server.Requests().size(), 3);
    EXPECT_EQ(window->Jobs.Slot(1).random, 6);
    EXPECT_FALSE(window->Timer2.isActive());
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
        window->Timer1_Timer();
        readouts << window->Label4->text();
    }
    EXPECT_EQ(readouts, QStringList({"<no intervals set>", "-1 Min", "-2 Min"}));

    // Without a selected row the readout stays as it is, and the due job is still visited.
    window->List1->setCurrentRow(-1);
    const QString readout = window->Label4->text();
    window->Timer1_Timer(); // job 1 falls due again
    EXPECT_EQ(window->Label4->text(), readout);
    const QStringList lines = LogLines();
    EXPECT_EQ(lines.mid(1), QStringList({Answered(server.Url("/a")), Answered(server.Url("/b")),
                                         Answered(server.Url("/b"))}));
    window->ShutDown();
}

TEST_F(VisitTest, ShutdownDuringAWaitEndsThePhaseAtOnce)
{
    server.NeverAnswer("/silent");
    server.Answer("/ok", 200, "OK");
    MakeWindow(60000);
    AddDueJob(server.Url("/silent"));
    AddDueJob(server.Url("/ok"));
    window->Log()->StartLog(": Tolvar Loaded");
    QPointer<frmLog> log = window->Log();
    QObject context;
    QTimer::singleShot(200, &context, [&] { window->ShutDown(); });
    QElapsedTimer elapsed;
    elapsed.start();
    window->Timer1_Timer();
    EXPECT_LT(elapsed.elapsed(), 30000);
    EXPECT_TRUE(window->IsUnloaded());
    EXPECT_FALSE(window->Timer1.isActive());
    EXPECT_FALSE(window->Timer2.isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.isNull(); }, 1000));
    QTest::qWait(50);
    EXPECT_EQ(server.Requests().size(), 1);
    window.reset();
}

} // namespace
