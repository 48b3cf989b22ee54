#include "history/Csv.h"
#include "history/StatsWriter.h"

#include "StatsTestData.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <cmath>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace statstest;

namespace {

const QString kSecret = QStringLiteral("http://user:secret@a.test/");
const QString kPlain = QStringLiteral("http://b.test/page");

// The real program, copied into the temporary program folder, whose statistics
// database is then tolvar.db beside it.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QFile::copy(TOLVAR_BINARY, home.ProgramPath())); }

    struct Run {
        int status = -1;
        QString out;
        QString err;
        QByteArray raw; // standard output as written
    };
    Run Report(const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No display at all: the report needs none.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(environment);
        process.start(home.ProgramPath(), arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        const QByteArray out = process.readAllStandardOutput();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(out),
                QString::fromUtf8(process.readAllStandardError()), out};
    }
    QString Path() const { return home.ProgramFolder() + "/tolvar.db"; }

    TempHome home;
};

TEST_F(ReportTest, WithoutADatabaseItSaysSoAndFails)
{
    const Run run = Report({"--report"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("no statistics yet") && run.err.contains(QDir::toNativeSeparators(Path()))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_FALSE(QFile::exists(Path())) << "reading makes no database";
}

TEST_F(ReportTest, EveryJobsFiguresAsATableAndAsCsvBesideARunningWriter)
{
    {
        StatsDatabase database(Path(), StatsDatabase::Mode::ReadWrite);
        ASSERT_TRUE(database.Open());
        FillYear(database, kSecret);
        database.Record({Answered(kPlain, kNowMs - 400 * kDay)});
    }
    // The report reads the real time: it sees the year that ended at kNowMs from its own now.
    const qint64 sinceFill = QDateTime::currentMSecsSinceEpoch() - kNowMs;
    ASSERT_LT(sinceFill, 300 * kDay) << "the fixture's year must lie within the report's";

    // A running copy holds the database open for writing.
    StatsWriter running(Path());
    running.Record(kPlain, QDateTime::currentDateTimeUtc(), {VisitOutcome::Kind::Reply, 200, "OK", 40}, 30000);
    QSignalSpy recorded(&running, &StatsWriter::Recorded);
    ASSERT_TRUE(recorded.wait(10000));

    const Run table = Report({"--report", "--period", "365d"});
    ASSERT_EQ(table.status, 0) << table.err.toStdString();
    EXPECT_TRUE(table.out.contains("last 365 days")) << table.out.toStdString();
    EXPECT_FALSE(table.out.contains("secret")) << "passwords never show";
    EXPECT_TRUE(table.out.contains("http://user:***@a.test/")) << table.out.toStdString();
    EXPECT_TRUE(table.out.contains("100.00 %")) << "the plain job's one visit in the period";

    const Run csv = Report({"--report", "--period=365d", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err.toStdString();
    const QStringList lines = csv.out.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << csv.out.toStdString();
    EXPECT_EQ(lines[0], "url,uptime_percent,visits,failures,average_ms,p95_ms,outages,failing_now");
    const QStringList secret = lines[2].split(',');
    ASSERT_EQ(secret.size(), 8) << lines[2].toStdString();
    EXPECT_TRUE(secret[0].startsWith("http://user:***@a.test/")) << "known without its password";
    const qint64 visits = secret[2].toLongLong();
    const qint64 failures = secret[3].toLongLong();
    EXPECT_GT(visits, 50000);
    EXPECT_GT(failures, 0);
    EXPECT_EQ(secret[1], QString::number(std::floor(10000.0 * (visits - failures) / visits) / 100, 'f', 2));
    EXPECT_EQ(secret[6].toInt(), failures / 2) << "two failed visits an outage";
    EXPECT_EQ(lines[1], "http://b.test/page,100.00,1,0,40,40,0,0") << "in URL order without a job file";

    const Run day = Report({"--report"});
    EXPECT_EQ(day.status, 0);
    EXPECT_TRUE(day.out.contains("last 24 hours")) << day.out.toStdString();
}

TEST_F(ReportTest, AClosedDatabaseIsReadAsWell)
{
    {
        StatsWriter writer(Path());
        writer.Record(kPlain, QDateTime::currentDateTimeUtc(), {VisitOutcome::Kind::Failure, 3, "Connection refused", 2}, 30000);
    }
    ASSERT_FALSE(QFile::exists(Path() + "-wal")) << "the last connection folds the journal in";
    const Run run = Report({"--report", "--csv", "--period", "7d"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("http://b.test/page,0.00,1,1,,,1,1")) << "no time for a refused visit: " << run.out.toStdString();
}

// The jobs come in the job list's order, whatever their URLs; a job that is no
// longer in the list comes after them. A job failing now says so.
TEST_F(ReportTest, JobsInTheJobListsOrderWithThoseFailingNow)
{
    const QString listed[] = {"http://c.test/", "http://u:pw@a.test/", "http://b.test/"};
    QString jobs = QStringLiteral("[Options]\r\njobs=3\r\n");
    for (int i = 0; i < 3; ++i)
        jobs += QStringLiteral("[Job%1]\r\nurl=%2\r\nactivated=True\r\nenabled=True\r\n").arg(i).arg(listed[i]);
    home.WriteFile(home.JobFile(), jobs.toUtf8());
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        StatsDatabase database(Path(), StatsDatabase::Mode::ReadWrite);
        ASSERT_TRUE(database.Open());
        ASSERT_TRUE(database.Record({Answered("http://0.test/gone", now - 5 * kMinute), Answered(listed[0], now - 4 * kMinute),
                                     Answered(listed[1], now - 3 * kMinute), Failed(listed[2], now - 2 * kMinute)}));
    }
    const Run run = Report({"--report", "--csv"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << run.out.toStdString();
    EXPECT_EQ(lines[1], "http://c.test/,100.00,1,0,100,100,0,0");
    EXPECT_TRUE(lines[2].startsWith("http://u:***@a.test/ (") && lines[2].endsWith(",100.00,1,0,100,100,0,0"))
        << "a job with a password in its place: " << lines[2].toStdString();
    EXPECT_EQ(lines[3], "http://b.test/,0.00,1,1,,,1,1") << "failing now, without a time";
    EXPECT_EQ(lines[4], "http://0.test/gone,100.00,1,0,100,100,0,0") << "no longer listed: last";
    EXPECT_TRUE(run.raw.startsWith("url,")) << "no byte order mark for scripts";
}

// A read that fails is not hidden by the reads that follow it: the report
// names the first failure and exits with status 1 instead of printing figures
// that lack it.
TEST_F(ReportTest, AFailedReadIsReportedNotHiddenByLaterOnes)
{
    {
        StatsDatabase database(Path(), StatsDatabase::Mode::ReadWrite);
        ASSERT_TRUE(database.Open());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        ASSERT_TRUE(database.Record({Answered(kPlain, now - 10 * kDay), Answered(kPlain, now - kMinute)}));
    }
    // The hours' summaries are lost, as in a damaged file; the single visits read well after them.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Path().toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE hours", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    const Run run = Report({"--report", "--period", "30d"});
    EXPECT_EQ(run.status, 1) << run.out.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("could not be read") && run.err.contains("no such table: hours")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(kPlain)) << "names the job: " << run.err.toStdString();
}

TEST_F(ReportTest, HelpListsTheReportAndMistakesAreUsageErrors)
{
    const Run help = Report({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("--report") && help.out.contains("24h|7d|30d|365d")) << help.out.toStdString();

    struct Case {
        QStringList arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"--report", "--period", "1y"}, "none of 24h, 7d, 30d and 365d"},
        {{"--report", "--period"}, "none of"},
        {{"--report", "--bogus"}, "unknown option"},
    };
    for (const Case& c : cases) {
        const Run run = Report(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    }
}

TEST(CsvTest, FieldsAreQuotedAndFormulasDisarmed)
{
    EXPECT_EQ(CsvLine({"a", "b,c", "say \"hi\"", "=1+2", "@x", "", "line\nbreak"}),
              "a,\"b,c\",\"say \"\"hi\"\"\",'=1+2,'@x,,\"line\nbreak\"\r\n");
}

} // namespace
