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
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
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
    EXPECT_EQ(lines[0], "url,uptime_percent,visits,failures,average_ms,p95_ms,outages");
    const QStringList secret = lines[2].split(',');
    ASSERT_EQ(secret.size(), 7) << lines[2].toStdString();
    EXPECT_TRUE(secret[0].startsWith("http://user:***@a.test/")) << "known without its password";
    const qint64 visits = secret[2].toLongLong();
    const qint64 failures = secret[3].toLongLong();
    EXPECT_GT(visits, 50000);
    EXPECT_GT(failures, 0);
    EXPECT_EQ(secret[1], QString::number(std::floor(10000.0 * (visits - failures) / visits) / 100, 'f', 2));
    EXPECT_EQ(secret[6].toInt(), failures / 2) << "two failed visits an outage";
    EXPECT_EQ(lines[1], "http://b.test/page,100.00,1,0,40,40,0") << "in URL order";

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
    EXPECT_TRUE(run.out.contains("http://b.test/page,0.00,1,1,,,1")) << run.out.toStdString();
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
