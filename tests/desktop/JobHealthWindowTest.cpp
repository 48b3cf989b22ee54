/*
 * Drives the real main window against a server on the loopback address and follows each visit's
 * outcome to the places where it shows. A tick of the timer starts the visits and VisitsEnded
 * tells that they are over; then the tests look at the list row, the tray, the notifications, the
 * history file or the statistics database. Statistics are written separately, so those tests also
 * wait for the writer before they read. The clock is a fixed one, which makes times comparable
 * exactly. The message sink and the tray override outlive a window, so each test puts back what it
 * replaced.
 */
#include "app/frmMain.h"
#include "desktop/JobHealthMonitor.h"
#include "desktop/ProgramIcon.h"
#include "desktop/frmLog.h"
#include "history/StatsWriter.h"
#include "platform/MessageBox.h"
#include "platform/Notifier.h"
#include "platform/TrayHost.h"

#include "support/Fakes.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"
#include "support/TestContext.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using State = JobHealth::State;

// Stands in for the desktop's notifications: records what would be shown.
class RecordingNotifier final : public platform::Notifier {
public:
    using Notifier::Notifier;
    // Returning true tells the caller that the notification was taken, so the next notifier in the
    // list is not asked. The tag is kept for the tests to send back with Clicked or NotShown, as
    // the desktop would.
    bool Show(const QString& summary, const QString& body, quint64 tag) override
    {
        shown.append({summary, body});
        lastTag = tag;
        return true;
    }
    QList<std::pair<QString, QString>> shown;
    quint64 lastTag = 0;
};

// Draws an icon at a fixed size and scale so that two icons can be compared by their pixels; icons
// built separately have different cache keys even when they look the same.
QImage Image(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16), 1.0).toImage();
}

// The options window with two jobs due at every tick, on an XEmbed tray that
// the test pretends is there, visiting a real server on 127.0.0.1.
class JobHealthWindow : public ::testing::Test {
protected:
    // The order matters: the program icon, the tray override and the message sink are in place
    // before the window is built, and the job file is written before Form_Load reads it. The
    // recorder takes over last, so that notices go to the test and not to the desktop.
    void SetUp() override
    {
        QApplication::setWindowIcon(ProgramIcon());
        platform::SetTrayHostOverride(platform::TrayKind::XEmbed);
        previousSink = platform::SetMessageSink([](const QString&) {});
        server.Answer("/steady", 200, "OK");
        QByteArray jobs = "[Options]\r\njobs=2\r\n";
        for (int i : {0, 1}) {
            // Job 0 visits /site, whose answer the tests vary, and job 1 visits /steady.
            jobs += QStringLiteral("[Job%1]\r\nurl=%2\r\nactivated=True\r\nenabled=True\r\nlower=1\r\nupper=1\r\nrandom=1\r\n")
                        .arg(i)
                        .arg(server.Url(i == 0 ? "/site" : "/steady"))
                        .toUtf8();
        }
        home.WriteFile(home.JobFile(), jobs);
        window = std::make_unique<frmMain>(TestContext(home.ProgramPath(), clock, random));
        ASSERT_TRUE(window->Form_Load());
        notifier = new RecordingNotifier(window.get());
        window->Health()->UseNotifiers({notifier});
    }

    // Copes with a test that has already shut the window down or destroyed it. The sink and the
    // tray override are restored only after the window is gone, as it may use them until then.
    void TearDown() override
    {
        if (window && !window->IsUnloaded())
            window->ShutDown();
        window.reset();
        platform::SetMessageSink(previousSink);
        platform::SetTrayHostOverride(std::nullopt);
    }

    QSystemTrayIcon* TrayIcon() const { return window->findChild<QSystemTrayIcon*>(); }

    // Runs one round of visits. The answers have to be set before the timer method starts the
    // visits; wait then runs the event loop until they have ended, for ten seconds at most.
    void Tick(int siteStatus, int steadyStatus = 200)
    {
        server.Answer("/site", siteStatus, siteStatus == 200 ? "OK" : "Service Unavailable");
        server.Answer("/steady", steadyStatus, steadyStatus == 200 ? "OK" : "Service Unavailable");
        QSignalSpy ended(window.get(), &frmMain::VisitsEnded);
        window->Timer1_Timer();
        ASSERT_TRUE(ended.wait(10000));
    }

    TempHome home;
    FixedClock clock;
    ScriptedRandom random;
    LoopbackHttpServer server;
    platform::MessageSink previousSink;
    // Declared after the home, clock, random source and server it works with, so it would be
    // destroyed before them in any case.
    std::unique_ptr<frmMain> window;
    // Belongs to the window made in SetUp. Tests that build a second window do not use it
    // afterwards.
    RecordingNotifier* notifier = nullptr;
};

TEST_F(JobHealthWindow, TheRowTheTrayAndOneNotificationEachWayFollowAJobThatFailsAndRecovers)
{
    const QString site = server.Url("/site");
    const QString failing = "Tolvar\n1 of 2 jobs failing";
    // The steps run in this order on one window, and each builds on the one before. The count of
    // failures goes 1, 2, back to none with the answer, then 1 again. The time after "since" is
    // the same throughout because the clock stands still.
    const struct {
        const char* name;
        int site;
        int steady;
        State siteState;
        QString tipLine; // the tooltip's line under the last visit
        QString trayTip;
        QList<std::pair<QString, QString>> notices; // all so far
    } steps[] = {
        {"answers", 200, 200, State::Answered, "", "Tolvar", {}},
        {"fails", 503, 200, State::Failed, "1 visit failed, since 12/16/26 14:30:05", failing,
         {{site + " is failing: 503 Service Unavailable", ""}}},
        {"keeps failing, quietly", 503, 200, State::Failed, "2 visits in a row failed, since 12/16/26 14:30:05", failing,
         {{site + " is failing: 503 Service Unavailable", ""}}},
        {"recovers", 200, 200, State::Answered, "", "Tolvar",
         {{site + " is failing: 503 Service Unavailable", ""}, {site + " answers again: 200 OK", ""}}},
        {"both fail in one tick: one notification", 503, 503, State::Failed,
         "1 visit failed, since 12/16/26 14:30:05", "Tolvar\n2 of 2 jobs failing",
         {{site + " is failing: 503 Service Unavailable", ""},
          {site + " answers again: 200 OK", ""},
          {"2 jobs started failing", site + " is failing: 503 Service Unavailable\n" + server.Url("/steady")
                                         + " is failing: 503 Service Unavailable"}}},
    };
    ASSERT_EQ(Image(window->List1->item(0)->icon()), Image(JobStateIcon(State::None))) << "not visited yet";
    EXPECT_FALSE(window->List1->item(0)->icon().pixmap(16, 16).isNull()) << "a blank as large as the others";
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        Tick(step.site, step.steady);
        QListWidgetItem* row = window->List1->item(0);
        EXPECT_EQ(Image(row->icon()), Image(JobStateIcon(step.siteState)));
        const QStringList tip = row->toolTip().split('\n');
        EXPECT_TRUE(tip.first().startsWith("Last visit: 12/16/26 14:30:05  [")) << row->toolTip().toStdString();
        // value(1) gives an empty string when the tooltip has just one line, which is what an
        // answered visit expects.
        EXPECT_EQ(tip.value(1), step.tipLine);
        EXPECT_EQ(TrayIcon()->toolTip(), step.trayTip);
        // Compares identity, not looks: the tray carries the window's own icon exactly when
        // nothing fails.
        EXPECT_EQ(TrayIcon()->icon().cacheKey() == window->windowIcon().cacheKey(), step.trayTip == "Tolvar");
        // The list holds all notices so far, so a step that repeats the list of the step before
        // proves that nothing new was shown.
        EXPECT_EQ(notifier->shown, step.notices);
    }
    EXPECT_EQ(Image(TrayIcon()->icon()), Image(TroubleIcon()));
    // Without this difference the comparison above would prove nothing, since the normal icon
    // would match as well.
    EXPECT_NE(Image(TroubleIcon()), Image(window->windowIcon()));

    // A click on the notification shows the window with the job it names first.
    window->List1->setCurrentRow(1);
    // Row 1 was selected just before, so ending on row 0 shows that the click moved the selection.
    // The tag belongs to the last notice, which covers both jobs and names /site first.
    emit notifier->Clicked(notifier->lastTag);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->List1->currentRow(), 0);

    // A disabled job counts for nothing.
    window->Check1->setChecked(false);
    // The click left row 0 selected, so this saves job 0 as disabled. It leaves both numbers: 2 of
    // 2 becomes 1 of 1, even though its last visit failed.
    window->cmdSave->click();
    EXPECT_EQ(TrayIcon()->toolTip(), "Tolvar\n1 of 1 job failing");
}

TEST_F(JobHealthWindow, NotifyWhenJobsFailIsKeptInTheJobFileAndSilencesNotifications)
{
    ASSERT_TRUE(window->mnuNotify->isChecked());
    window->mnuNotify->trigger();
    // The choice is in the file at once, without a click on the save button.
    EXPECT_TRUE(home.ReadFile(home.JobFile()).contains("[Options]\r\njobs=2\r\nnotify=False\r\n"));
    Tick(503);
    EXPECT_TRUE(notifier->shown.isEmpty());
    EXPECT_EQ(TrayIcon()->toolTip(), "Tolvar\n1 of 2 jobs failing") << "the tray tells all the same";

    // The new window is built before the assignment destroys the old one, so the old one has to be
    // shut down first.
    window->ShutDown();
    window = std::make_unique<frmMain>(TestContext(home.ProgramPath(), clock, random));
    ASSERT_TRUE(window->Form_Load());
    EXPECT_FALSE(window->mnuNotify->isChecked()) << "read back at start-up";
}

TEST_F(JobHealthWindow, EveryLogEntryGoesToTheHistoryBesideTheJobFile)
{
    Tick(200);
    Tick(503);
    // Copied now, because the log goes away with the window while the file is complete only after
    // that.
    const QStringList entries = window->Log()->Text().Entries();
    window->ShutDown();
    window.reset(); // the history is written out
    EXPECT_EQ(home.ReadFile(home.ProgramFolder() + "/tolvar.log"), (entries.join('\n') + '\n').toUtf8());
    EXPECT_EQ(entries.size(), 6) << "loaded, three visits, an error line";
}

TEST_F(JobHealthWindow, EveryVisitIsHandedOnWithItsUrlAsTypedAndItsStartInUtc)
{
    QSignalSpy recorded(window->Health(), &JobHealthMonitor::VisitRecorded);
    Tick(503);
    // A disabled job visited now counts as well.
    window->List1->setCurrentRow(1);
    window->Check1->setChecked(false);
    window->cmdSave->click();
    QSignalSpy ended(window.get(), &frmMain::VisitsEnded);
    // Visits the selected job, which is job 1, outside the timer and although it is disabled.
    window->VisitNow();
    ASSERT_TRUE(ended.wait(10000));

    // The clock does not move, so all three visits have this same start.
    const QDateTime startedUtc = clock.Now().toUTC();
    const struct {
        QString url;
        int code;
    } visits[] = {{server.Url("/site"), 503}, {server.Url("/steady"), 200}, {server.Url("/steady"), 200}};
    // Stops here on a wrong count, as the swap and the loop index into the list.
    ASSERT_EQ(recorded.size(), 3);
    // The two visits of the tick end in either order.
    if (recorded[0][0].toString() != visits[0].url)
        std::swap(recorded[0], recorded[1]);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorded[i][0].toString(), visits[i].url);
        EXPECT_EQ(recorded[i][1].toDateTime(), startedUtc);
        // Needs a check of its own: two QDateTime values are equal when they mean the same
        // instant, whatever their time zones.
        EXPECT_EQ(recorded[i][1].toDateTime().timeSpec(), Qt::UTC);
        EXPECT_EQ(recorded[i][2].value<VisitOutcome>().code, visits[i].code);
    }
}

TEST_F(JobHealthWindow, NotifyWhenJobsFailIsKeptWithNoJobs)
{
    // Deletes from the end, row 1 and then row 0, so the selected row exists each time.
    for (int left : {2, 1}) {
        window->List1->setCurrentRow(left - 1);
        window->cmdDelete->click();
    }
    ASSERT_EQ(window->List1->count(), 0);
    window->mnuNotify->trigger();
    // The whole file is compared: the job groups are gone, and the setting does not depend on
    // there being any.
    EXPECT_EQ(home.ReadFile(home.JobFile()), "[Options]\r\njobs=0\r\nnotify=False\r\n");

    window->ShutDown();
    window = std::make_unique<frmMain>(TestContext(home.ProgramPath(), clock, random));
    ASSERT_TRUE(window->Form_Load());
    EXPECT_FALSE(window->mnuNotify->isChecked()) << "read back at start-up";
}

TEST_F(JobHealthWindow, ANotificationThatCannotBeShownAfterAllGoesTheNextWay)
{
    auto* balloon = new RecordingNotifier(window.get());
    // The order of the list is the order of trying: the balloon gets a notice only when the first
    // notifier fails.
    window->Health()->UseNotifiers({notifier, balloon});
    Tick(503);
    ASSERT_EQ(notifier->shown.size(), 1);
    EXPECT_TRUE(balloon->shown.isEmpty());
    // The service answers the notification with an error.
    emit notifier->NotShown(notifier->shown[0].first, notifier->shown[0].second, notifier->lastTag);
    // The same summary and body are passed on, so the user loses nothing but time.
    EXPECT_EQ(balloon->shown, notifier->shown);
    emit balloon->Clicked(balloon->lastTag);
    EXPECT_TRUE(window->isVisible()) << "its click still finds the job";
}

} // namespace

namespace {

// Runs the event loop until the statistics' writer has recorded something of
// every URL in `urls`.
bool WaitUntilRecorded(StatsWriter* writer, QStringList urls)
{
    // Sees only what is reported after this point, so the function has to be called right after
    // the action whose records it waits for.
    QSignalSpy recorded(writer, &StatsWriter::Recorded);
    while (!urls.isEmpty()) {
        // Uses up the reports already caught before it waits. The ten seconds apply to each wait,
        // not to the whole call.
        if (recorded.isEmpty() && !recorded.wait(10000))
            return false;
        // One report can name several URLs. Those not asked for are ignored, and a URL is struck
        // off at its first mention.
        for (const QString& url : recorded.takeFirst().at(0).toStringList())
            urls.removeAll(url);
    }
    return true;
}

TEST(JobStatistics, RealVisitsGiveTimesOfAnsweredVisitsOnlyAndOutagesEndWhenTheirJobGoes)
{
    TempHome home;
    FixedClock clock;
    ScriptedRandom random;
    LoopbackHttpServer server;
    const platform::MessageSink previousSink = platform::SetMessageSink([](const QString&) {});
    server.NeverAnswer("/hang");
    server.Answer("/broken", 500, "Internal Server Error");
    // Slow on purpose: the server's thread takes its time, the test waits for the visit.
    server.AnswerWith("/slow", [](const LoopbackHttpServer::Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return LoopbackHttpServer::Response(200, "OK");
    });
    // The position in this list is also the job's number, its row in the window and its index in
    // the expected table below.
    const QStringList urls = {server.Url("/hang"), LoopbackHttpServer::ClosedPortUrl(), server.Url("/slow"),
                              server.Url("/broken")};
    QByteArray jobs = "[Options]\r\njobs=4\r\n";
    for (int i = 0; i < urls.size(); ++i) {
        jobs += QStringLiteral("[Job%1]\r\nurl=%2\r\nactivated=True\r\nenabled=True\r\nlower=1\r\nupper=1\r\nrandom=1\r\n")
                    .arg(i)
                    .arg(urls[i])
                    .toUtf8();
    }
    home.WriteFile(home.JobFile(), jobs);
    AppContext context = TestContext(home.ProgramPath(), clock, random);
    constexpr int kWaitMs = 3000;
    // Set before the window is built from this context. It also bounds the elapsed times expected
    // below.
    context.visitTimeoutMs = kWaitMs;
    auto window = std::make_unique<frmMain>(context);
    ASSERT_TRUE(window->Form_Load());
    StatsWriter* writer = window->Health()->Stats();
    window->Timer1_Timer();
    ASSERT_TRUE(WaitUntilRecorded(writer, urls));

    // A second, read-only connection beside the writer's own. It is opened after the wait above,
    // when all four visits are recorded.
    StatsDatabase database(context.StatsFilePath(), StatsDatabase::Mode::ReadOnly);
    ASSERT_TRUE(database.Open());
    // The kind tells what came back and failed tells how it is judged: the 500 is a reply and
    // still a failure. The visit without an answer has equal bounds, as it must be recorded with
    // exactly the 3000 ms limit. The slow one takes at least the 150 ms its handler sleeps.
    const struct {
        const char* name;
        bool failed;
        VisitOutcome::Kind kind;
        qint64 leastMs;
        qint64 mostMs;
    } expected[] = {
        {"never answers: the whole wait", true, VisitOutcome::Kind::NoReply, kWaitMs, kWaitMs},
        {"refused", true, VisitOutcome::Kind::Failure, 0, kWaitMs},
        {"slow", false, VisitOutcome::Kind::Reply, 150, kWaitMs},
        {"500", true, VisitOutcome::Kind::Reply, 0, kWaitMs},
    };
    for (int i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        // The range from 0 to the largest 64-bit value takes in all times.
        const std::vector<VisitRecord> visits = database.Visits(urls[i], 0, INT64_MAX);
        ASSERT_EQ(visits.size(), 1u);
        EXPECT_EQ(visits[0].failed, expected[i].failed);
        EXPECT_EQ(visits[0].kind, expected[i].kind);
        EXPECT_GE(visits[0].elapsedMs, expected[i].leastMs);
        EXPECT_LE(visits[0].elapsedMs, expected[i].mostMs);
        // Hours are numbered by milliseconds divided by 3,600,000, so the upper end is divided in
        // the same way.
        const std::optional<HourRecord> hour = database.SumOfHours(urls[i], 0, INT64_MAX / 3600000);
        ASSERT_TRUE(hour);
        // Only the slow visit counts here. The one that waited 3000 ms in vain must not add to the
        // sum, or it would distort the average response time.
        EXPECT_EQ(hour->Answered(), expected[i].failed ? 0 : 1);
        EXPECT_EQ(hour->sumMs, expected[i].failed ? 0 : visits[0].elapsedMs) << "a failure is no response time";
    }

    // The job that answers 500 is deleted, the one that never answers disabled:
    // their outages end at their last failure.
    window->List1->setCurrentRow(3);
    // Row 3 is the last, so deleting it leaves the numbers of the other rows as they were.
    window->cmdDelete->click();
    window->List1->setCurrentRow(0);
    window->Check1->setChecked(false);
    window->cmdSave->click();
    ASSERT_TRUE(WaitUntilRecorded(writer, {urls[3], urls[0]}));
    for (const int i : {0, 3}) {
        SCOPED_TRACE(expected[i].name);
        const std::vector<OutageRecord> outages = database.Outages(urls[i], 0, INT64_MAX);
        ASSERT_EQ(outages.size(), 1u);
        // With a clock that stands still, the last failure and the present have the same time, so
        // the end can be compared exactly.
        EXPECT_EQ(outages[0].endMs, clock.Now().toMSecsSinceEpoch()) << "no longer failing now";
        EXPECT_EQ(outages[0].ended, OutageRecord::Ended::JobChanged);
    }
    // An end without a value marks an outage that is still open; this job was neither deleted nor
    // changed.
    EXPECT_EQ(database.Outages(urls[1], 0, INT64_MAX).at(0).endMs, std::nullopt) << "the refused one still fails";

    // Done by hand because this test has no fixture: the window goes first, then the sink is
    // restored.
    window->ShutDown();
    window.reset();
    platform::SetMessageSink(previousSink);
}

// The failure arrives here only after the job was changed. It must still be recorded, but must not
// leave an outage open that no later visit could close.
TEST(JobStatistics, AFailedVisitThatEndsAfterItsJobWentEndsItsOutage)
{
    const struct {
        const char* name;
        // What happens to the job while its visit is under way. Either way the old address is no
        // longer being visited.
        std::function<void(frmMain&)> change;
    } cases[] = {
        {"disabled",
         [](frmMain& window) {
             window.Check1->setChecked(false);
             window.cmdSave->click();
         }},
        {"given another address",
         [](frmMain& window) {
             window.EditAddress();
             // The editor is found by its object name among the list's children. Emitting
             // returnPressed stands for the Enter key that accepts the new address.
             auto* editor = window.List1->findChild<QLineEdit*>("AddressEditor");
             ASSERT_TRUE(editor);
             editor->setText(editor->text() + "?other");
             emit editor->returnPressed();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything is built anew for each case, so each one starts with an empty database.
        TempHome home;
        FixedClock clock;
        ScriptedRandom random;
        LoopbackHttpServer server;
        const platform::MessageSink previousSink = platform::SetMessageSink([](const QString&) {});
        server.NeverAnswer("/hang");
        const QString url = server.Url("/hang");
        home.WriteFile(home.JobFile(), QStringLiteral("[Options]\r\njobs=1\r\n[Job0]\r\nurl=%1\r\nactivated=True\r\n"
                                                      "enabled=True\r\nlower=1\r\nupper=1\r\nrandom=1\r\n")
                                           .arg(url)
                                           .toUtf8());
        AppContext context = TestContext(home.ProgramPath(), clock, random);
        // The server never answers, so the visit ends in a failure at this limit, after the change
        // below has been made.
        context.visitTimeoutMs = 500;
        auto window = std::make_unique<frmMain>(context);
        ASSERT_TRUE(window->Form_Load());
        window->show();
        StatsWriter* writer = window->Health()->Stats();
        QSignalSpy ended(window.get(), &frmMain::VisitsEnded);
        window->Timer1_Timer();
        // While the visit waits for its answer, the job goes.
        window->List1->setCurrentRow(0);
        c.change(*window);
        ASSERT_TRUE(ended.wait(10000));
        // The end of the visit does not mean that its record is on disk; the writer has to finish
        // before the database is read.
        ASSERT_TRUE(writer->WaitUntilWritten(10000));

        StatsDatabase database(context.StatsFilePath(), StatsDatabase::Mode::ReadOnly);
        ASSERT_TRUE(database.Open());
        // Looked up under the address the visit was sent to, also where the job has a new one by
        // now.
        ASSERT_EQ(database.Visits(url, 0, INT64_MAX).size(), 1u) << "the visit counts";
        const std::vector<OutageRecord> outages = database.Outages(url, 0, INT64_MAX);
        // Exactly one outage, opened and closed by the same failure.
        ASSERT_EQ(outages.size(), 1u);
        EXPECT_EQ(outages[0].endMs, clock.Now().toMSecsSinceEpoch()) << "ended at its failure";
        EXPECT_EQ(outages[0].ended, OutageRecord::Ended::JobChanged);

        window->ShutDown();
        window.reset();
        platform::SetMessageSink(previousSink);
    }
}

} // namespace
