#include "editor/JobImport.h"

#include "jobs/UrlText.h"
#include "support/JobFixtures.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

} // namespace

void PrintTo(const ImportedJob& job, std::ostream* os)
{
    const auto shown = [](const auto& value) { return value ? std::to_string(int(*value)) : std::string("-"); };
    *os << '"' << job.url.toStdString() << "\" " << shown(job.enabled) << ' ' << shown(job.lower) << ' ' << shown(job.upper);
}

namespace {

ImportedJob Url(const QString& url) { return {url, {}, {}, {}}; }
ImportedJob Full(const QString& url, bool enabled, qint16 lower, qint16 upper) { return {url, enabled, lower, upper}; }

struct FormatCase {
    const char* name;
    QByteArray text;
    QList<ImportedJob> jobs;
    QStringList known;
    QList<int> rejectedLines; // 0 for a job file's sections
    const char* problem;      // part of the problem; nullptr for none
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class ImportFormats : public ::testing::TestWithParam<FormatCase> {};

// Each form a user brings: the jobs found, those the list holds already
// ("http://listed/"), and the lines that are no web addresses.
TEST_P(ImportFormats, SortsEveryAddressIntoItsGroup)
{
    const FormatCase& c = GetParam();
    const ImportFound found = ParseImport(c.text, {QStringLiteral("http://listed/")});
    EXPECT_EQ(found.jobs, c.jobs);
    EXPECT_EQ(found.known, c.known);
    QList<int> lines;
    for (const RejectedLine& rejected : found.rejected)
        lines << rejected.line;
    EXPECT_EQ(lines, c.rejectedLines);
    if (c.problem)
        EXPECT_TRUE(found.problem.contains(QLatin1String(c.problem))) << found.problem.toStdString();
    else
        EXPECT_EQ(found.problem, "");
}

const QByteArray kBom = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(Cases, ImportFormats, ::testing::Values(
    FormatCase{"LinesSkipBlanksAndComments", "# mine\nhttp://a/\n\n  http://b/x?q=1,2  \r\nhttp://listed/\n",
               {Url("http://a/"), Url("http://b/x?q=1,2")}, {"http://listed/"}, {}, nullptr},
    FormatCase{"LinesRejectWhatIsNoWebAddress", "http://a/\nftp://b/\nnot an address\nhttp://a/\nwww.c.example\n",
               {Url("http://a/"), Url("www.c.example")}, {"http://a/"}, {2, 3}, nullptr},
    FormatCase{"CsvWithEveryColumn", "url,enabled,lower,upper\r\nhttp://a/,True,5,30\r\nhttp://b/,false,-5,'-2\r\n",
               {Full("http://a/", true, 5, 30), Full("http://b/", false, -5, -2)}, {}, {}, nullptr},
    FormatCase{"CsvSemicolonBomAnyCaseAnyOrder", kBom + "Upper;URL\r\n10;http://a/\r\n;\"http://b/?x=\"\"1\"\";y\"\r\n",
               {{"http://a/", {}, {}, 10}, Url("http://b/?x=\"1\";y")}, {}, {}, nullptr},
    FormatCase{"CsvUrlOnlyAndBlankRows", "url\nhttp://a/\n\n,\nhttp://listed/\n", {Url("http://a/")}, {"http://listed/"}, {},
               nullptr},
    FormatCase{"CsvBadValuesNameTheirLine",
               "url,enabled,lower,upper\nhttp://a/,maybe,1,2\nhttp://b/,True,x,2\nhttp://c/,True,9,2\n\"http://d/\nx\",,,\n"
               "http://e/,1,2.5,70000\nhttp://f/,0,,\n",
               {{"http://f/", false, {}, {}}}, {}, {2, 3, 4, 5, 7}, nullptr},
    FormatCase{"CsvWithoutUrlColumn", "address,enabled\nhttp://a/,True\n", {}, {}, {}, "names no url column"},
    FormatCase{"JobFile",
               "[Options]\r\njobs=4\r\n[Job0]\r\nurl=http://a/\r\nactivated=True\r\nenabled=True\r\nlower=5\r\nupper=9\r\n"
               "[Job1]\r\nurl=http://listed/\r\n[Job2]\r\nurl=http://c/\r\nlower=9\r\nupper=1\r\n[Job3]\r\nurl=http://d/\r\n",
               {Full("http://a/", true, 5, 9), Url("http://d/")}, {"http://listed/"}, {0}, nullptr},
    FormatCase{"Utf16WithBom", QByteArray("\xFF\xFE", 2) + QByteArray("h\0t\0t\0p\0:\0/\0/\0a\0/\0\n\0", 20),
               {Url("http://a/")}, {}, {}, nullptr},
    FormatCase{"Latin1Text", "http://caf\xE9.example/\n", {Url(QString::fromLatin1("http://caf\xE9.example/"))}, {}, {},
               nullptr},
    FormatCase{"BinaryBytes", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), {}, {}, {}, "binary bytes"},
    FormatCase{"ControlCharacterInALine", "http://a/\x01x\nhttp://b/\n", {Url("http://b/")}, {}, {1}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// What the export writes reads back as the same jobs, whatever their addresses hold.
TEST(JobsCsv, ReadsBackUnchanged)
{
    const QList<Job> jobs = {MakeJob("http://a/", true, 5, 30, 7), MakeJob("http://b/?x=1,2&q=\"3\";4", false, -5, -2, 0),
                             MakeJob("=cmd|' /C calc'!A0", false, 0, 0, 0), MakeJob("http://me:secret@c/", true, 1, 1, 1)};
    const QByteArray csv = JobsCsv(TableOf(jobs));
    EXPECT_TRUE(csv.startsWith("url,enabled,lower,upper\r\n"));
    EXPECT_TRUE(csv.contains("http://me:secret@c/")) << "the user's own copy holds the password";

    const ImportFound found = ParseImport(csv, {});
    QList<ImportedJob> expected;
    for (const Job& job : jobs) {
        if (WebUrl(job.url))
            expected << Full(job.url, job.enabled, job.lower, job.upper);
    }
    EXPECT_EQ(found.jobs, expected);
    ASSERT_EQ(found.rejected.size(), 1); // the formula is no web address; it stays out, but it stays whole
    EXPECT_TRUE(found.rejected[0].text.contains("=cmd|' /C calc'!A0"));
}

// Files that cannot be imported say which file and why.
TEST(ReadImportFile, NamesTheFileAndTheReason)
{
    TempHome home;
    const QString big = home.Path() + "/big.txt";
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(100 * 1024 * 1024)); // sparse: no 100 MB written
    }
    // A path through a file: no one can open it, whatever their rights.
    const QString list = home.Path() + "/list.txt";
    home.WriteFile(list, "http://a/\n");
    const QString binary = home.Path() + "/image.png";
    home.WriteFile(binary, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    const QString noUrl = home.Path() + "/sheet.csv";
    home.WriteFile(noUrl, "name;enabled\r\nx;1\r\n");

    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {big, "larger than 16 MB"},
#ifdef Q_OS_WIN
        {home.Path() + "/missing.txt", "File not found."},
        {list + "/inner.txt", "Path not found."},
#else
        {home.Path() + "/missing.txt", "No such file"},
        {list + "/inner.txt", "Not a directory"},
#endif
        {home.Path(), "it is a folder"},
        {binary, "binary bytes"},
        {noUrl, "names no url column"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const ImportFound found = ReadImportFile(c.path, {});
        EXPECT_TRUE(found.problem.startsWith("The file " + QDir::toNativeSeparators(c.path) + " could not be imported: "))
            << found.problem.toStdString();
        EXPECT_TRUE(found.problem.endsWith(".") && !found.problem.endsWith("..")) << found.problem.toStdString();
        EXPECT_TRUE(found.problem.contains(QLatin1String(c.reason))) << found.problem.toStdString();
        EXPECT_TRUE(found.jobs.isEmpty());
    }
}

// Imported jobs go at the end in one step, with the file's settings where it
// gives them and the dialog's otherwise; too many, or bounds the wrong way
// round, change nothing.
TEST(AddImportedJobs, AppendsAllOrNothing)
{
    const auto draw = [](qint16 lower, qint16 upper) { return static_cast<qint16>(lower + upper); };
    const ImportDefaults defaults{true, 2, 4};
    struct Case {
        const char* name;
        QList<Job> before;
        int rowCount;
        QList<ImportedJob> found;
        std::optional<QString> refusal;
        std::vector<Job> after;
    };
    const Job a = MakeJob("http://a/", false, 1, 1, 1);
    const QList<Case> cases = {
        {"into an empty list", {}, 0, {Url("http://b/"), {"http://c/", false, 1, {}}}, std::nullopt,
         {MakeJob("http://b/", true, 2, 4, 6), MakeJob("http://c/", false, 1, 4, 5)}},
        {"after a job", {a}, 1, {Full("http://b/", false, -3, 3)}, std::nullopt, {a, MakeJob("http://b/", false, -3, 3, 0)}},
        {"bounds the wrong way round", {a}, 1, {Url("http://b/"), {"http://c/", {}, 9, {}}},
         "The lower bound of http://c/ would be above its upper bound; please choose other bounds.", {a}},
        {"no room", {a}, JobTable::kMaxJobs - 1, {Url("http://b/"), Url("http://c/")},
         "The job list has room for 1 more jobs, not for 2.", {a}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobTable jobs = TableOf(c.before);
        EXPECT_EQ(AddImportedJobs(jobs, c.rowCount, c.found, defaults, draw), c.refusal);
        EXPECT_EQ(Slots(jobs), c.after);
    }
}

} // namespace
