#include "app/frmMain.h"
#include "desktop/JobHealthMonitor.h"
#include "desktop/ResponseChart.h"
#include "desktop/StatsCommands.h"
#include "history/StatsWriter.h"
#include "desktop/frmStats.h"
#include "platform/MessageBox.h"

#include "history/StatsTestData.h"
#include "support/Fakes.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"
#include "support/TestContext.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace statstest;

namespace {

const QString kUrl = QStringLiteral("http://user:secret@a.test/");

// The window of a job with a year of visits, shown, at the fixture's now.
class StatsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        StatsDatabase database(Path(), StatsDatabase::Mode::ReadWrite);
        ASSERT_TRUE(database.Open());
        FillYear(database, kUrl);
        clock.Set(QDateTime::fromMSecsSinceEpoch(kNowMs));
    }
    QString Path() const { return home.ProgramFolder() + "/tolvar.db"; }

    TempHome home;
    FixedClock clock;
};

TEST_F(StatsWindow, AYearOfVisitsShowsAsUptimesAChartAndOutages)
{
    StatsWriter writer(Path());
    frmStats window(kUrl, Path(), clock, &writer, 30000);
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(window.windowTitle(), "Statistics - http://user:***@a.test/");
    EXPECT_EQ(window.lblUptime[0]->text(), "100.00 % of 144 visits") << "a day without outages";
    EXPECT_TRUE(window.lblUptime[3]->text().startsWith("99.")) << window.lblUptime[3]->text().toStdString();
    // The year's first hour counts whole, from its summary.
    EXPECT_TRUE(window.lblUptime[3]->text().endsWith("of 52561 visits")) << window.lblUptime[3]->text().toStdString();

    window.cboPeriod->setCurrentIndex(3);
    EXPECT_EQ(window.lstOutages->topLevelItemCount(), 52) << "one outage a week";
    const QTreeWidgetItem* newest = window.lstOutages->topLevelItem(0);
    EXPECT_EQ(newest->text(2), "20 min");
    EXPECT_EQ(newest->text(3), "2");
    EXPECT_EQ(newest->text(4), "error 3: Connection refused");
    // Month names along the bottom, none twice.
    const QStringList labels = window.chart->TimeLabels();
    EXPECT_GE(labels.size(), 4);
    EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size()) << labels.join(' ').toStdString();

    window.cboPeriod->setCurrentIndex(0);
    EXPECT_TRUE(window.chart->TimeLabels().first().contains(':')) << "hours for a day";
    const QString hovered = window.chart->TextAt(window.chart->width() / 2);
    EXPECT_TRUE(hovered.contains("Average") && hovered.contains("ms")) << hovered.toStdString();

    // Export: every visit of the period that the database still holds singly.
    window.cboPeriod->setCurrentIndex(1);
    const QString csvPath = home.Path() + "/visits.csv";
    ASSERT_TRUE(window.ExportCsv(csvPath));
    const QByteArray csv = home.ReadFile(csvPath);
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF")) << "marked as UTF-8 for spreadsheets";
    const QStringList lines = QString::fromUtf8(csv).split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 1 + 7 * 144);
    EXPECT_EQ(lines[0], "start,url,outcome,status_or_error,ms");
    EXPECT_TRUE(lines.last().startsWith(QDateTime::fromMSecsSinceEpoch(kNowMs, Qt::UTC).toString(Qt::ISODateWithMs)
                                        + ",http://user:***@a.test/,answered,200,"))
        << lines.last().toStdString();

    // A new failure comes in: the window reads again by itself.
    writer.Record(kUrl, QDateTime::fromMSecsSinceEpoch(kNowMs + 1000, Qt::UTC), {VisitOutcome::Kind::NoReply, 0, {}, 30000}, 30000);
    clock.Set(QDateTime::fromMSecsSinceEpoch(kNowMs + 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.lblUptime[0]->text() == "99.31 % of 145 visits"; }, 10000))
        << window.lblUptime[0]->text().toStdString();
    window.cboPeriod->setCurrentIndex(0);
    ASSERT_EQ(window.lstOutages->topLevelItemCount(), 1);
    EXPECT_EQ(window.lstOutages->topLevelItem(0)->text(1), "failing now");
    EXPECT_EQ(window.lstOutages->topLevelItem(0)->text(4), "no reply within 30 s");
}

// At its default size the outages' table shows a whole row: its last column,
// the first failure, is as wide as its text, and no column lies out of view.
TEST_F(StatsWindow, TheDefaultSizeShowsAnOutageWhole)
{
    frmStats window(kUrl, Path(), clock, nullptr, 30000);
    window.cboPeriod->setCurrentIndex(3);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.lstOutages->topLevelItem(0)->text(4), "error 3: Connection refused");
    const QHeaderView* header = window.lstOutages->header();
    const int needed = static_cast<const QAbstractItemView*>(window.lstOutages)->sizeHintForColumn(4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return header->sectionSize(4) >= needed; }))
        << "the first failure's column is " << header->sectionSize(4) << " wide, its text " << needed;
    EXPECT_LE(header->length(), window.lstOutages->viewport()->width());
}

TEST_F(StatsWindow, WithoutADatabaseEveryFigureSaysNoVisits)
{
    frmStats window("http://b.test/", home.Path() + "/none/tolvar.db", clock, nullptr, 30000);
    window.show();
    for (QLabel* label : window.lblUptime)
        EXPECT_EQ(label->text(), "no visits");
    EXPECT_EQ(window.lstOutages->topLevelItemCount(), 0);
    EXPECT_FALSE(QFile::exists(home.Path() + "/none/tolvar.db"));
}

// The options window with one job on a real server on 127.0.0.1.
class StatsInOptionsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousSink = platform::SetMessageSink([](const QString&) {});
        home.WriteFile(home.JobFile(), QStringLiteral("[Options]\r\njobs=1\r\n[Job0]\r\nurl=%1\r\nactivated=True\r\n"
                                                      "enabled=True\r\nlower=1\r\nupper=1\r\nrandom=1\r\n")
                                           .arg(server.Url("/site"))
                                           .toUtf8());
        window = std::make_unique<frmMain>(TestContext(home.ProgramPath(), clock, random));
        ASSERT_TRUE(window->Form_Load());
    }
    void TearDown() override
    {
        if (window && !window->IsUnloaded())
            window->ShutDown();
        window.reset();
        platform::SetMessageSink(previousSink);
    }
    // One tick a minute after the last, whose visit the writer has recorded when it returns.
    void Tick(int status)
    {
        clock.Set(clock.Now().addSecs(60));
        QSignalSpy recorded(window->Health()->Stats(), &StatsWriter::Recorded);
        server.Answer("/site", status, status == 200 ? "OK" : "Service Unavailable");
        window->Timer1_Timer();
        ASSERT_TRUE(recorded.wait(10000));
    }

    TempHome home;
    FixedClock clock;
    ScriptedRandom random;
    LoopbackHttpServer server;
    platform::MessageSink previousSink;
    std::unique_ptr<frmMain> window;
};

TEST_F(StatsInOptionsWindow, TheMenuAndADoubleClickOpenOneWindowThatFollowsTheVisits)
{
    const QList<QAction*> actions = window->JobMenu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[1]->objectName(), "mnuStatistics");
    EXPECT_EQ(actions[1]->text(), "&Statistics...");
    EXPECT_EQ(actions[2], window->mnuDelete);

    Tick(503);
    window->List1->setCurrentRow(0);
    actions[1]->trigger();
    frmStats* stats = window->findChild<frmStats*>();
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->Url(), server.Url("/site"));
    EXPECT_EQ(stats->lblUptime[0]->text(), "0.00 % of 1 visit");

    Tick(200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stats->lblUptime[0]->text() == "50.00 % of 2 visits"; }, 10000))
        << stats->lblUptime[0]->text().toStdString();
    EXPECT_EQ(UptimeTip(*window, 0), "Uptime, last 24 hours: 50.00 % of 2 visits");

    // A double-click on the row brings the same window to the front.
    const QRect row = window->List1->visualItemRect(window->List1->item(0));
    QTest::mouseDClick(window->List1->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(window->findChildren<frmStats*>().size(), 1);
    EXPECT_TRUE(QFile::exists(home.ProgramFolder() + "/tolvar.db")) << "beside the job file for a copy run from its folder";
}

} // namespace
