#include "app/frmMain.h"
#include "desktop/JobHealthMonitor.h"
#include "desktop/LogText.h"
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

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sqlite3.h>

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

// Without a pointer: the chart's points are stepped through by keyboard and
// read out, its description says the period's figures and outages, and
// Escape closes the window.
TEST_F(StatsWindow, TheChartReadsOutByKeyboardAndEscapeCloses)
{
    auto* window = new frmStats(kUrl, Path(), clock, nullptr, 30000);
    QPointer<frmStats> alive(window);
    window->cboPeriod->setCurrentIndex(1);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(window->chart);
    ASSERT_NE(chart, nullptr);
    const QString described = chart->text(QAccessible::Description);
    EXPECT_TRUE(described.startsWith(window->lblSummary->text() + ".")) << described.toStdString();
    EXPECT_TRUE(described.contains(" Outage from " + window->lstOutages->topLevelItem(0)->text(0) + " to "))
        << described.toStdString();
    EXPECT_EQ(chart->text(QAccessible::Name), "Response times");

    window->chart->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->chart->hasFocus(); }));
    QTest::keyClick(window->chart, Qt::Key_Home);
    const QString first = window->chart->CurrentText();
    EXPECT_TRUE(first.contains("Average") && first.contains("2 visits")) << "the first hour from the period's start: " << first.toStdString();
    EXPECT_EQ(chart->text(QAccessible::Name), "Response times: " + QString(first).replace('\n', ". "));
    QTest::keyClick(window->chart, Qt::Key_Right);
    EXPECT_NE(window->chart->CurrentText(), first) << "the next point";
    QTest::keyClick(window->chart, Qt::Key_Left);
    EXPECT_EQ(window->chart->CurrentText(), first) << "back again";
    QTest::keyClick(window->chart, Qt::Key_Left);
    EXPECT_EQ(window->chart->CurrentText(), first) << "the first stays";
    QTest::keyClick(window->chart, Qt::Key_End);
    EXPECT_NE(window->chart->CurrentText(), first);

    QTest::keyClick(window->chart, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); })) << "closed and deleted";
}

// Another program holds the database: the window says so at once in place of
// its figures, and reads them once the database is free.
TEST_F(StatsWindow, ALockedDatabaseShowsBusyInPlaceOfTheFigures)
{
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(Path().toUtf8().constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(holder);
    frmStats window(kUrl, Path(), clock, nullptr, 30000);
    EXPECT_EQ(window.lblSummary->text(), "The statistics are busy, try again");
    EXPECT_EQ(window.lblUptime[0]->text(), "The statistics are busy, try again");
    EXPECT_EQ(window.lstOutages->topLevelItemCount(), 0);

    ASSERT_EQ(sqlite3_exec(holder, "COMMIT; PRAGMA locking_mode = NORMAL; SELECT 1 FROM jobs", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    window.Refresh();
    EXPECT_EQ(window.lblUptime[0]->text(), "100.00 % of 144 visits");
}

// An outage that ended without an answer says how, at its last failure.
TEST_F(StatsWindow, AnOutageOfAJobThatWentEndsAtItsLastFailure)
{
    const QString gone = QStringLiteral("http://gone.test/");
    {
        StatsDatabase database(Path(), StatsDatabase::Mode::ReadWrite);
        ASSERT_TRUE(database.Open());
        ASSERT_TRUE(database.Record({Failed(gone, kNowMs - 30 * kMinute), Failed(gone, kNowMs - 20 * kMinute)}));
        VisitRecord left{gone, kNowMs - 10 * kMinute};
        left.jobLeft = true;
        ASSERT_TRUE(database.Record({left}));
    }
    frmStats window(gone, Path(), clock, nullptr, 30000);
    ASSERT_EQ(window.lstOutages->topLevelItemCount(), 1);
    const QTreeWidgetItem* outage = window.lstOutages->topLevelItem(0);
    EXPECT_EQ(outage->text(1), LogTimestamp(QDateTime::fromMSecsSinceEpoch(kNowMs - 20 * kMinute)) + " (job deleted or changed)");
    EXPECT_EQ(outage->text(2), "10 min");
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

// The options window with jobs on a real server on 127.0.0.1, due every minute.
class StatsInOptionsWindow : public ::testing::Test {
protected:
    void SetUp() override { previousSink = platform::SetMessageSink([](const QString&) {}); }
    void Start(const QStringList& urls, int waitMs = 30000)
    {
        QString file = QStringLiteral("[Options]\r\njobs=%1\r\n").arg(urls.size());
        for (qsizetype i = 0; i < urls.size(); ++i)
            file += QStringLiteral("[Job%1]\r\nurl=%2\r\nactivated=True\r\nenabled=True\r\nlower=1\r\nupper=1\r\nrandom=1\r\n")
                        .arg(i)
                        .arg(urls[i]);
        home.WriteFile(home.JobFile(), file.toUtf8());
        AppContext context = TestContext(home.ProgramPath(), clock, random);
        context.visitTimeoutMs = waitMs;
        window = std::make_unique<frmMain>(context);
        ASSERT_TRUE(window->Form_Load());
        jobs = urls;
    }
    void TearDown() override
    {
        if (window && !window->IsUnloaded())
            window->ShutDown();
        window.reset();
        platform::SetMessageSink(previousSink);
    }
    // One tick a minute after the last, whose visits the writer has recorded when it returns.
    void Tick()
    {
        clock.Set(clock.Now().addSecs(60));
        QSignalSpy recorded(window->Health()->Stats(), &StatsWriter::Recorded);
        window->Timer1_Timer();
        QSet<QString> written;
        while (written.size() < jobs.size()) {
            ASSERT_TRUE(recorded.wait(10000)) << written.size() << " of " << jobs.size() << " jobs' visits recorded";
            for (const QList<QVariant>& batch : std::as_const(recorded))
                for (const QString& url : batch.at(0).toStringList())
                    written.insert(url);
        }
    }
    void Tick(int status)
    {
        server.Answer("/site", status, status == 200 ? "OK" : "Service Unavailable");
        Tick();
    }

    TempHome home;
    FixedClock clock;
    ScriptedRandom random;
    LoopbackHttpServer server;
    platform::MessageSink previousSink;
    std::unique_ptr<frmMain> window;
    QStringList jobs;
};

TEST_F(StatsInOptionsWindow, TheMenuAndADoubleClickOpenOneWindowThatFollowsTheVisits)
{
    Start({server.Url("/site")});
    const QList<QAction*> actions = window->JobMenu->actions();
    ASSERT_EQ(actions.size(), 6);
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
    EXPECT_EQ(window->Statistics()->UptimeTip(0), "Uptime, last 24 hours: 50.00 % of 2 visits");
    // The tooltips' connection closes a while after the last tooltip, and the next one opens it again.
    EXPECT_TRUE(window->Statistics()->TipConnectionOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Statistics()->TipConnectionOpen(); }, 20000));
    EXPECT_EQ(window->Statistics()->UptimeTip(0), "Uptime, last 24 hours: 50.00 % of 2 visits");

    // A double-click on the row brings the same window to the front.
    const QRect row = window->List1->visualItemRect(window->List1->item(0));
    QTest::mouseDClick(window->List1->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(window->findChildren<frmStats*>().size(), 1);
    EXPECT_TRUE(QFile::exists(home.ProgramFolder() + "/tolvar.db")) << "beside the job file for a copy run from its folder";
}

// Three jobs as the program really visits them: a server that answers, one
// that never answers within the wait, and a port that refuses. Only the
// answered visits have a time, in the window, its CSV and the report alike.
TEST_F(StatsInOptionsWindow, FailedVisitsHaveNoTimeInTheWindowTheCsvOrTheReport)
{
    server.Answer("/slow", 200, "OK");
    server.NeverAnswer("/hang");
    const QString refused = LoopbackHttpServer::ClosedPortUrl();
    const int waitMs = 300;
    // The report reads the real time: the visits are made a little before it.
    clock.Set(QDateTime::currentDateTime().addSecs(-600));
    Start({server.Url("/slow"), server.Url("/hang"), refused}, waitMs);
    Tick();
    Tick();

    struct Case {
        int row;
        const char* summary;
        const char* outcome;
    };
    const Case cases[] = {
        {0, "Average ", "answered"},
        {1, "No visit answered, 1 outage", "failed"},
        {2, "No visit answered, 1 outage", "failed"},
    };
    for (const Case& c : cases) {
        frmStats* stats = window->Statistics()->Open(c.row);
        ASSERT_NE(stats, nullptr);
        EXPECT_TRUE(stats->lblSummary->text().startsWith(c.summary)) << c.row << ": " << stats->lblSummary->text().toStdString();
        EXPECT_EQ(stats->lblUptime[0]->text(), c.row == 0 ? "100.00 % of 2 visits" : "0.00 % of 2 visits");
        const QString csvPath = home.Path() + QStringLiteral("/job%1.csv").arg(c.row);
        ASSERT_TRUE(stats->ExportCsv(csvPath));
        const QStringList lines = QString::fromUtf8(home.ReadFile(csvPath)).split("\r\n", Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3) << c.row;
        for (const QString& line : lines.mid(1)) {
            const QStringList fields = line.split(',');
            EXPECT_EQ(fields[2], c.outcome) << line.toStdString();
            // A visit without a reply keeps the time it waited, never 0.
            if (c.row == 1)
                EXPECT_GE(fields[4].toInt(), waitMs) << line.toStdString();
        }
        // The row's tooltip gives a failing job the same start as the window's outage.
        if (c.row > 0) {
            ASSERT_EQ(stats->lstOutages->topLevelItemCount(), 1);
            const QString tip = window->List1->item(c.row)->data(Qt::ToolTipRole).toString();
            EXPECT_TRUE(tip.endsWith("failed, since " + stats->lstOutages->topLevelItem(0)->text(0)))
                << tip.toStdString() << " / " << stats->lstOutages->topLevelItem(0)->text(0).toStdString();
        }
        stats->close();
    }

    // The report of the same folder, by the real program beside a running copy.
    ASSERT_TRUE(QFile::copy(TOLVAR_BINARY, home.ProgramPath()));
    QProcess report;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    report.setProcessEnvironment(environment);
    report.start(home.ProgramPath(), {"--report"});
    ASSERT_TRUE(report.waitForFinished(30000));
    ASSERT_EQ(report.exitCode(), 0) << report.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(report.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    const QStringList expected[] = {
        {"URL", "Uptime", "Visits", "Average", "95th", "pct.", "Outages", "Now"},
        {server.Url("/slow"), "100.00", "%", "2"},
        {server.Url("/hang"), "0.00", "%", "2", "-", "-", "1", "failing"},
        {refused, "0.00", "%", "2", "-", "-", "1", "failing"},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const QStringList words = lines[static_cast<qsizetype>(i) + 1].split(' ', Qt::SkipEmptyParts);
        EXPECT_EQ(i == 1 ? words.mid(0, 4) : words, expected[i]) << "in the job list's order: " << lines.join('\n').toStdString();
    }
}

} // namespace
