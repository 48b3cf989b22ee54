/*
 * Checks how the editor's add, delete and save commands change a JobTable and the job file, and
 * how minute values turn into display text. A typical test copies a constant table, runs one
 * command on the copy, then compares the returned outcome, the whole table and the file's text
 * with what it expects. A refused command must leave table and disk as they were, while a failed
 * file write is reported but does not undo the change in memory. Tests that let a command write
 * get their own TempHome, so no file carries over from one to the next.
 */
#include "editor/JobCommands.h"
#include "editor/Readout.h"
#include "jobs/JobFile.h"
#include "scheduler/RandomInterval.h"
#include "support/Fakes.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include "support/JobFixtures.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Lists the URLs in slot order. A table without jobs still holds one blank slot, so it gives {""}
// and not an empty list.
QStringList Urls(const JobTable& table)
{
    QStringList urls;
    for (const Job& job : table)
        urls << job.url;
    return urls;
}

// Makes the job file's path a folder that holds a file, so it can be neither
// written nor deleted (whatever the user's rights).
void BlockJobFile(const TempHome& home)
{
    QFile::remove(home.JobFile());
    QDir().mkpath(home.JobFile());
    home.WriteFile(home.JobFile() + "/keep", "x");
}

// Shared starting table, copied by each test that changes it. The bounds and countdowns all differ
// between the jobs, so a field that ends up in the wrong slot shows in a comparison.
const JobTable kABC = TableOf({MakeJob("A", true, 1, 5, 3), MakeJob("B", false, 2, 6, 4), MakeJob("C", true, 7, 9, 8)});

// ---- Add ----

struct AddCase {
    const char* name;
    QList<Job> before;
    // Passed to AddJob apart from the table, because the limit is judged by this number: the
    // ListFull case refuses although its table holds one job.
    int rowCount;
    QString url;
    // No value means the URL is accepted; otherwise this is the exact refusal text.
    std::optional<QString> message;
    // Compared for accepted URLs; after a refusal the whole table is compared with its earlier
    // copy instead.
    QStringList urlsAfter;
};

// GoogleTest shows a case by its name, not as the bytes of the struct.
void PrintTo(const AddCase& c, std::ostream* os) { *os << c.name; }

// Expected for line feed, carriage return, tab, 0x7f and the C1 control 0x85 alike, wherever they
// stand in the URL. Accented letters lie above that range and must pass.
const QString kControlRefusal = "The URL holds a line break or another control character, which no address can "
                                 "hold. Please remove it first!";

class AddJobTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddJobTest, ChangesTheTableOrRefuses)
{
    const AddCase& c = GetParam();
    JobTable jobs = TableOf(c.before);
    const JobTable before = jobs;

    EXPECT_EQ(AddJob(jobs, c.rowCount, c.url), c.message);

    if (c.message) {
        EXPECT_EQ(jobs, before);
        return;
    }
    EXPECT_EQ(Urls(jobs), c.urlsAfter);
    // The new job is in the last slot, whether it filled the blank one or was appended. It starts
    // disabled, with both bounds and the countdown at 0.
    const Job& added = jobs.Slot(jobs.Count() - 1);
    EXPECT_EQ(added, (Job{c.url, false, 0, 0, 0, true}));
}

// The row limit is tested on both sides: kMaxJobs - 1 existing rows still take one more, kMaxJobs
// rows do not. Apart from the empty text and control characters nothing is validated or trimmed,
// so blanks, free text and duplicates go in unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, AddJobTest,
    ::testing::Values(
        AddCase{"EmptyUrl", {}, 0, "", "Please enter an URL to add first!", {""}},
        AddCase{"EmptyUrlWithJobs", {MakeJob("A")}, 1, "", "Please enter an URL to add first!", {"A"}},
        AddCase{"FirstJobUsesTheSpareSlot", {}, 0, "http://a.example/", std::nullopt, {"http://a.example/"}},
        AddCase{"BlanksAreAUrl", {}, 0, "   ", std::nullopt, {"   "}},
        AddCase{"TextIsKeptAsTyped", {MakeJob("A")}, 1, " not a url ", std::nullopt, {"A", " not a url "}},
        AddCase{"SameUrlTwice", {MakeJob("A")}, 1, "A", std::nullopt, {"A", "A"}},
        AddCase{"LastRowStillFits", {MakeJob("A")}, JobTable::kMaxJobs - 1, "B", std::nullopt, {"A", "B"}},
        AddCase{"ListFull", {MakeJob("A")}, JobTable::kMaxJobs, "B", "The job list is full!", {"A"}},
        AddCase{"LineBreaks", {}, 0, "http://a/\nhttp://b/", kControlRefusal, {""}},
        AddCase{"CarriageReturn", {}, 0, "http://a/\r", kControlRefusal, {""}},
        AddCase{"Tab", {}, 0, "http://a/\tb", kControlRefusal, {""}},
        AddCase{"Delete", {}, 0, QString("http://a/") + QChar(0x7f), kControlRefusal, {""}},
        AddCase{"NextLineC1", {}, 0, QString("http://a/") + QChar(0x85), kControlRefusal, {""}},
        AddCase{"NonAsciiIsNoControl", {}, 0, QString::fromUtf8("http://\xc3\xa9t\xc3\xa9.example/"), std::nullopt,
                {QString::fromUtf8("http://\xc3\xa9t\xc3\xa9.example/")}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Delete ----

struct DeleteCase {
    const char* name;
    int row;
    QStringList urlsAfter;
};

// GoogleTest shows a case by its name, not as the bytes of the struct.
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class DeleteJobTest : public ::testing::TestWithParam<DeleteCase> {};

// The file does not exist beforehand, so the text read back was written by DeleteJob itself.
TEST_P(DeleteJobTest, LaterJobsMoveUpAndTheFileIsWrittenWithoutCountdowns)
{
    const DeleteCase& c = GetParam();
    TempHome home;
    JobTable jobs = kABC;

    const DeleteOutcome outcome = DeleteJob(jobs, 3, c.row, home.JobFile());

    EXPECT_TRUE(outcome.deleted);
    EXPECT_EQ(outcome.message, std::nullopt);
    JobTable expected = kABC;
    expected.RemoveRow(c.row);
    EXPECT_EQ(jobs, expected); // every field of the remaining jobs, countdowns included
    // The expected table was built with RemoveRow, so the hand-written list confirms separately
    // that the right job is gone: row 1 of A, B, C leaves A, C.
    EXPECT_EQ(Urls(jobs), c.urlsAfter);
    EXPECT_EQ(home.ReadFile(home.JobFile()), JobFileText(expected, false));
    // The expected text comes from JobFileText, so this looks for the countdown key in the file
    // directly and does not rely on that helper.
    EXPECT_FALSE(home.ReadFile(home.JobFile()).contains("random"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteJobTest,
    ::testing::Values(DeleteCase{"First", 0, {"B", "C"}}, DeleteCase{"Middle", 1, {"A", "C"}},
                      DeleteCase{"Last", 2, {"A", "B"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeleteJob, TheOnlyJobLeavesTheSpareSlotAndRemovesTheFile)
{
    TempHome home;
    JobTable jobs = TableOf({MakeJob("A", true, 1, 5, 3)});
    // Puts a file on disk first, so that its absence after the delete proves a removal.
    ASSERT_EQ(SaveJobs(home.JobFile(), jobs, true), std::nullopt);

    const DeleteOutcome outcome = DeleteJob(jobs, 1, 0, home.JobFile());

    EXPECT_TRUE(outcome.deleted);
    EXPECT_EQ(outcome.message, std::nullopt);
    EXPECT_EQ(jobs, JobTable());
    EXPECT_FALSE(QFile::exists(home.JobFile()));

    // A missing file is no error.
    JobTable again = TableOf({MakeJob("B")});
    EXPECT_EQ(DeleteJob(again, 1, 0, home.JobFile()).message, std::nullopt);
}

// With no jobs left, the file goes away only if the options are at their defaults. Here notify is
// off, and deleting the file would lose that setting, so it is rewritten with jobs=0.
TEST(DeleteJob, TheOnlyJobLeavesTheOptionsThatAreNotTheDefaults)
{
    TempHome home;
    JobTable jobs = TableOf({MakeJob("A", true, 1, 5, 3)});
    jobs.SetNotify(false);
    ASSERT_EQ(SaveJobs(home.JobFile(), jobs, true), std::nullopt);

    EXPECT_EQ(DeleteJob(jobs, 1, 0, home.JobFile()).message, std::nullopt);
    EXPECT_EQ(home.ReadFile(home.JobFile()), "[Options]\r\njobs=0\r\nnotify=False\r\n");
    JobTable loaded;
    EXPECT_TRUE(LoadJobs(home.JobFile(), loaded, [](qint16, qint16) { return qint16(0); }).rows.isEmpty());
    // Table equality covers the options too: loading the file must bring back notify=False along
    // with the blank slot.
    EXPECT_EQ(loaded, jobs);
}

TEST(DeleteJob, WithoutASelectedRowRefuses)
{
    TempHome home;
    // Row -1 stands for no selection and is refused with the same message whether the list is
    // empty or has three rows.
    for (const int rowCount : {0, 3}) {
        JobTable jobs = rowCount == 0 ? JobTable() : kABC;
        const JobTable before = jobs;
        const DeleteOutcome outcome = DeleteJob(jobs, rowCount, -1, home.JobFile());
        EXPECT_FALSE(outcome.deleted);
        EXPECT_EQ(outcome.message, "Please select a job to delete!");
        EXPECT_EQ(jobs, before);
        EXPECT_FALSE(QFile::exists(home.JobFile()));
    }
}

TEST(DeleteJob, ARowWithoutASlotTakesNoJobWithIt)
{
    // A malformed job file: four rows over the three slots of A, B and C.
    TempHome home;
    JobTable jobs = kABC;

    // Row 3 is a valid row of four but lies past slots 0 to 2. The delete counts as done and the
    // file is written, yet A, B and C must all stay.
    const DeleteOutcome outcome = DeleteJob(jobs, 4, 3, home.JobFile());

    EXPECT_TRUE(outcome.deleted);
    EXPECT_EQ(jobs, kABC);
    EXPECT_EQ(home.ReadFile(home.JobFile()), JobFileText(kABC, false));
}

TEST(DeleteJob, AFileThatCannotBeWrittenOrDeletedIsReportedAndTheDeleteStands)
{
    TempHome home;
    BlockJobFile(home);

    // Two jobs remain after this delete, so the command has to write the file and fails there.
    JobTable jobs = kABC;
    DeleteOutcome outcome = DeleteJob(jobs, 3, 1, home.JobFile());
    EXPECT_TRUE(outcome.deleted);
    ASSERT_TRUE(outcome.message);
    EXPECT_TRUE(outcome.message->startsWith("The job file " + QDir::toNativeSeparators(home.JobFile()) + " could not be written"))
        << outcome.message->toStdString();
    EXPECT_EQ(Urls(jobs), QStringList({"A", "C"}));

    // Deleting the single job takes the other path, removing the file, which fails with its own
    // message. The table is emptied all the same.
    JobTable single = TableOf({MakeJob("A")});
    outcome = DeleteJob(single, 1, 0, home.JobFile());
    EXPECT_TRUE(outcome.deleted);
    ASSERT_TRUE(outcome.message);
    EXPECT_TRUE(outcome.message->contains("could not be deleted")) << outcome.message->toStdString();
    EXPECT_EQ(single, JobTable());
}

// ---- Save Changes ----

struct SaveCase {
    const char* name;
    bool enabled;
    QString value1;
    QString value2;
    float draw; // the random source's next number
    std::optional<QString> message;
    // The stored bounds and countdown, after rounding. Refused cases leave them at 0, since the
    // test returns before reading them.
    qint16 lower = 0;
    qint16 upper = 0;
    qint16 random = 0;
};

// GoogleTest shows a case by its name, not as the bytes of the struct.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveJobChangesTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveJobChangesTest, StoresThePanelOrRefuses)
{
    const SaveCase& c = GetParam();
    TempHome home;
    // Declared before the lambda that holds it by reference, so it outlives every draw. Its one
    // scripted number makes the countdown predictable.
    ScriptedRandom source({c.draw});
    const IntervalDraw draw = [&source](qint16 lower, qint16 upper) {
        return static_cast<qint16>(RandomInterval(lower, upper, source));
    };
    JobTable jobs = kABC;

    const SaveOutcome outcome = SaveJobChanges(jobs, 1, {c.enabled, c.value1, c.value2}, draw, home.JobFile());

    EXPECT_EQ(outcome.message, c.message);
    // A refusal must come before any effect: no countdown, an unchanged table and no file.
    if (c.message) {
        EXPECT_EQ(outcome.countdown, std::nullopt);
        EXPECT_EQ(jobs, kABC);
        EXPECT_FALSE(QFile::exists(home.JobFile()));
        return;
    }
    JobTable expected = kABC;
    // Starts from B as it was in kABC and replaces everything but the URL, so the old countdown of
    // 4 must give way to the newly drawn one.
    expected.Slot(1) = Job{"B", c.enabled, c.lower, c.upper, c.random, true};
    EXPECT_EQ(outcome.countdown, c.random);
    EXPECT_EQ(jobs, expected);
    EXPECT_EQ(home.ReadFile(home.JobFile()), JobFileText(expected, false));
}

const QString kOrder = QStringLiteral("Value1 must be smaller or equal to Value2!");
const QString kRange = QStringLiteral("Value1 and Value2 must lie between -32768 and 32767!");

// Halves round to even, so 2.5 and 3.5 become 2 and 4. Order is compared before rounding: 2.4 and
// 2.1 would both become 2, yet are refused. Range is judged after it: -32768.5 becomes -32768 and
// passes, 32767.5 becomes 32768 and fails. Text without a leading number reads as 0, but 1e999 is
// out of range, not 0. A draw of 0 gives the lower bound, 0.5 over 3 to 7 gives 5, and the largest
// float below 1 gives the upper bound.
INSTANTIATE_TEST_SUITE_P(Cases, SaveJobChangesTest,
    ::testing::Values(
        SaveCase{"SecondBelowFirst", true, "10", "5", 0.0f, kOrder},
        SaveCase{"EqualValues", true, "5", "5", 0.9f, std::nullopt, 5, 5, 5},
        SaveCase{"BothEmpty", true, "", "", 0.5f, std::nullopt, 0, 0, 0},
        SaveCase{"HalvesRoundToEven", true, "2.5", "3.5", 0.0f, std::nullopt, 2, 4, 2},
        SaveCase{"SecondBelowFirstByATenth", true, "2.6", "2.5", 0.0f, kOrder},
        SaveCase{"OrderCheckedBeforeRounding", true, "2.4", "2.1", 0.0f, kOrder},
        SaveCase{"EqualHalves", true, "2.5", "2.5", 0.0f, std::nullopt, 2, 2, 2},
        SaveCase{"NumberBeforeBlankAndWord", true, "10 min", "10 min", 0.0f, std::nullopt, 10, 10, 10},
        SaveCase{"LettersReadAsZero", true, "abc", "xyz", 0.0f, std::nullopt, 0, 0, 0},
        SaveCase{"DisabledStillDraws", false, "3", "7", 0.5f, std::nullopt, 3, 7, 5},
        SaveCase{"NegativeBounds", true, "-5", "5", 0.0f, std::nullopt, -5, 5, -5},
        SaveCase{"NegativeDrawToZero", true, "-5", "5", 0.5f, std::nullopt, -5, 5, 0},
        SaveCase{"WidestRange", true, "-32768", "32767", 0.99999994f, std::nullopt, -32768, 32767, 32767},
        SaveCase{"HalvesAtTheLimits", true, "-32768.5", "32766.5", 0.0f, std::nullopt, -32768, 32766, -32768},
        SaveCase{"AboveTheRange", true, "0", "32767.5", 0.0f, kRange},
        SaveCase{"BelowTheRange", true, "-40000", "0", 0.0f, kRange},
        SaveCase{"BeyondADouble", true, "1", "1e999", 0.0f, kRange}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike a delete without a selection, this is silent: there is neither a message nor a countdown,
// and no file appears.
TEST(SaveJobChanges, ARowWithoutASlotChangesNothing)
{
    TempHome home;
    JobTable jobs = kABC;
    const IntervalDraw draw = [](qint16 lower, qint16) { return lower; };
    for (const int row : {-1, 3}) {
        const SaveOutcome outcome = SaveJobChanges(jobs, row, {true, "1", "2"}, draw, home.JobFile());
        EXPECT_EQ(outcome.countdown, std::nullopt);
        EXPECT_EQ(outcome.message, std::nullopt);
        EXPECT_EQ(jobs, kABC);
        EXPECT_FALSE(QFile::exists(home.JobFile()));
    }
}

TEST(SaveJobChanges, AFileThatCannotBeWrittenIsReportedAndTheJobKeepsItsChanges)
{
    TempHome home;
    BlockJobFile(home);
    JobTable jobs = kABC;
    const IntervalDraw draw = [](qint16 lower, qint16) { return lower; };

    const SaveOutcome outcome = SaveJobChanges(jobs, 0, {false, "20", "30"}, draw, home.JobFile());

    // Countdown and message come back together here, so a message alone does not mean that the
    // save was refused. The draw returns the lower bound, hence 20.
    EXPECT_EQ(outcome.countdown, 20);
    ASSERT_TRUE(outcome.message);
    EXPECT_TRUE(outcome.message->contains("could not be written")) << outcome.message->toStdString();
    EXPECT_EQ(jobs.Slot(0), (Job{"A", false, 20, 30, 20, true}));
}

// ---- Readouts ----

// ---- Several jobs at once ----

// Save Changes over a selection changes only what the user changed, gives every
// selected job a new countdown, and leaves the other jobs alone; a refusal
// changes nothing.
TEST(SaveJobsChanges, TouchesOnlyWhatTheUserChanged)
{
    // Packs both bounds into the countdown, so the result shows which bounds were drawn from: 1
    // and 5 give 105, -1 and 3 give -97.
    const IntervalDraw draw = [](qint16 lower, qint16 upper) { return static_cast<qint16>(lower * 100 + upper); };
    // A (1-5, on), B (2-6, off), C (7-9, on); rows 0 and 1 are selected.
    struct Case {
        const char* name;
        // Holds enabled, lower and upper in that order; a member left empty keeps each job's own
        // value.
        JobsEdit edit;
        std::optional<QString> message;
        Job a; // as saved
        Job b;
    };
    // Every selected job is checked with its own remaining bound before any is changed. A lower
    // bound of 5.5 suits B (upper 6) but not A (upper 5), so both stay as they were. An upper
    // bound of 1.5 is refused because of B's lower 2, although it would round to 2, so order is
    // compared before rounding here too. An accepted 6.5 is stored as 6.
    const QList<Case> cases = {
        {"nothing changed: new countdowns only", {}, std::nullopt, MakeJob("A", true, 1, 5, 105), MakeJob("B", false, 2, 6, 206)},
        {"enabled for all", {true, {}, {}}, std::nullopt, MakeJob("A", true, 1, 5, 105), MakeJob("B", true, 2, 6, 206)},
        {"upper only", {{}, {}, "6.5"}, std::nullopt, MakeJob("A", true, 1, 6, 106), MakeJob("B", false, 2, 6, 206)},
        {"both bounds and disabled", {false, "-1", "3"}, std::nullopt, MakeJob("A", false, -1, 3, -97),
         MakeJob("B", false, -1, 3, -97)},
        {"lower above one job's upper", {{}, "5.5", {}}, kOrder, kABC.Slot(0), kABC.Slot(1)},
        {"upper below one job's lower", {true, {}, "1.5"}, kOrder, kABC.Slot(0), kABC.Slot(1)},
        {"out of range", {{}, "-40000", {}}, kRange, kABC.Slot(0), kABC.Slot(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        JobTable jobs = kABC;
        const JobsOutcome outcome = SaveJobsChanges(jobs, {0, 1}, c.edit, draw, home.JobFile());
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(outcome.changed, !c.message);
        // C is not selected and must keep even its old countdown of 8.
        const JobTable expected = TableOf({c.a, c.b, kABC.Slot(2)});
        EXPECT_EQ(jobs, expected);
        if (c.message)
            EXPECT_FALSE(QFile::exists(home.JobFile()));
        else
            EXPECT_EQ(home.ReadFile(home.JobFile()), JobFileText(expected, false));
    }
}

// Delete of a selection removes its jobs in one step and writes the file once;
// all of them leave the spare slot and no file.
TEST(DeleteJobs, RemovesEverySelectedJob)
{
    const JobTable abcd = TableOf({MakeJob("A", true, 1, 5, 3), MakeJob("B"), MakeJob("C"), MakeJob("D")});
    struct Case {
        const char* name;
        QList<int> rows;
        QStringList urlsAfter;
        bool fileLeft;
    };
    // Rows refer to the table before the delete. Removing row 0 first and then row 3 one by one
    // would miss D, which has moved to row 2 by then. A repeated row counts once, so C goes but D
    // stays, and row 9 is ignored.
    const QList<Case> cases = {
        {"first and last, in any order", {3, 0}, {"B", "C"}, true},
        {"the middle two", {1, 2}, {"A", "D"}, true},
        {"a row twice and one past the end", {2, 2, 9}, {"A", "B", "D"}, true},
        {"all of them", {0, 1, 2, 3}, {""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        JobTable jobs = abcd;
        const DeleteOutcome outcome = DeleteJobs(jobs, 4, c.rows, home.JobFile());
        EXPECT_TRUE(outcome.deleted);
        EXPECT_EQ(outcome.message, std::nullopt);
        EXPECT_EQ(Urls(jobs), c.urlsAfter);
        // Nothing was saved beforehand, so a file found here comes from the delete, and emptying
        // the table must not create one.
        EXPECT_EQ(QFile::exists(home.JobFile()), c.fileLeft);
        if (c.fileLeft)
            EXPECT_EQ(home.ReadFile(home.JobFile()), JobFileText(jobs, false));
    }
    JobTable jobs = abcd;
    // An empty selection is refused with the same text as a single delete without a row, and the
    // table stays intact.
    EXPECT_EQ(DeleteJobs(jobs, 4, {}, QString()).message, "Please select a job to delete!");
    EXPECT_EQ(jobs, abcd);
}

TEST(Readout, CountdownAndMinutes)
{
    // Zero is the one value where the two readouts differ: the countdown says that no intervals
    // are set, the minutes show 0. Negative values are printed as they are, down to the smallest
    // qint16.
    const struct {
        qint16 minutes;
        QString countdown;
        QString minutesText;
    } cases[] = {
        {0, "<no intervals set>", "0 Min"},
        {1, "1 Min", "1 Min"},
        {45, "45 Min", "45 Min"},
        {-3, "-3 Min", "-3 Min"},
        {-32768, "-32768 Min", "-32768 Min"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountdownReadout(c.minutes), c.countdown);
        EXPECT_EQ(MinutesReadout(c.minutes), c.minutesText);
    }
}

} // namespace
