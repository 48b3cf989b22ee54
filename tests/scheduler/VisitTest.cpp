#include "app/frmMain.h"
#include "desktop/frmLog.h"
#include "platform/Inet.h"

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
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kTimestamp = QStringLiteral("12/16/26 14:30:05");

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

    // The log's entries without their timestamps, once pending notifications are in.
    QStringList LogLines()
    {
        QTest::qWait(30);
        QStringList lines;
        for (const QString& entry : window->Log()->Text().Entries()) {
            EXPECT_TRUE(entry.startsWith(kTimestamp)) << entry.toStdString();
            lines << entry.mid(kTimestamp.size());
        }
        return lines;
    }

    TempHome home;
    FixedClock clock;
    ScriptedRandom random;
    LoopbackHttpServer server;
    std::unique_ptr<frmMain> window;
};

TEST_F(VisitTest, EachVisitIsLoggedAfterItsErrorIfAny)
{
    server.Answer("/ok", 200, "OK", "hello");
    server.Answer("/gone", 404, "Not Found");
    server.Answer("/bad", 500, "Internal Server Error");
    server.Answer("/bare", 503, "");
    server.NeverAnswer("/silent");
    server.StreamForever("/endless");
    const QString closed = LoopbackHttpServer::ClosedPortUrl();
    const struct {
        const char* name;
        QStringList urls;
        QStringList lines;
    } cases[] = {
        {"immediate answer", {server.Url("/ok")}, {" ==> " + server.Url("/ok")}},
        {"404", {server.Url("/gone")}, {" ===> ERROR:404,Not Found", " ==> " + server.Url("/gone")}},
        {"500", {server.Url("/bad")}, {" ===> ERROR:500,Internal Server Error", " ==> " + server.Url("/bad")}},
        {"empty reason phrase", {server.Url("/bare")}, {" ===> ERROR:503,", " ==> " + server.Url("/bare")}},
        {"closed port", {closed}, {" ===> ERROR:3,Connection refused", " ==> " + closed}},
        {"no answer: the time-out ends the wait and the next is visited at once",
         {server.Url("/silent"), server.Url("/ok")},
         {" ==> " + server.Url("/silent"), " ==> " + server.Url("/ok")}},
        {"endless body: the time-out ends the wait", {server.Url("/endless")}, {" ==> " + server.Url("/endless")}},
        {"an empty url after another", {server.Url("/ok"), ""},
         {" ==> " + server.Url("/ok"), " ==> ", " ===> ERROR:1,Unsupported URL"}},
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
    EXPECT_EQ(LogLines(), QStringList{" ==> " + server.Url("/silent")});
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
    EXPECT_EQ(LogLines(), QStringList({" ==> " + server.Url("/first"), " ==> " + server.Url("/second")}));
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
    EXPECT_EQ(LogLines(), QStringList({" ==> " + server.Url("/silent"), " ==> " + server.Url("/ok"),
                                       " ==> " + server.Url("/silent")}));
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
    EXPECT_EQ(LogLines(), QStringList{" ==> " + server.Url("/ok")});
    EXPECT_EQ(window->Jobs.Slot(1).random, 7);

    // During a tick's wait: queued behind it, once however often it is asked for.
    QObject context;
    QTimer::singleShot(50, &context, [&] {
        visitNow->trigger();
        visitNow->trigger();
    });
    window->Timer1_Timer();
    EXPECT_EQ(LogLines(), QStringList({" ==> " + server.Url("/ok"), " ==> " + server.Url("/silent"),
                                       " ==> " + server.Url("/ok")}));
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
    EXPECT_EQ(lines.mid(1), QStringList({" ==> " + server.Url("/a"), " ==> " + server.Url("/b"),
                                         " ==> " + server.Url("/b")}));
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
