#include "jobs/JobFile.h"

#include "support/JobFixtures.h"
#include "support/SmallDisk.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Draws a countdown that no file holds, so a test sees which jobs were drawn.
const IntervalDraw kDraw = [](qint16 lower, qint16 upper) { return static_cast<qint16>(lower + upper + 1000); };

struct Loaded {
    std::vector<Job> jobs;
    LoadReport report;
};

Loaded LoadText(const TempHome& home, const QByteArray& text)
{
    home.WriteFile(home.JobFile(), text);
    JobTable table;
    LoadReport report = LoadJobs(home.JobFile(), table, kDraw);
    return {Slots(table), report};
}

TEST(LoadJobs, AMissingFileLoadsNothing)
{
    TempHome home;
    JobTable table;
    const LoadReport report = LoadJobs(home.JobFile(), table, kDraw);
    EXPECT_TRUE(report.rows.isEmpty());
    EXPECT_TRUE(report.problem.isEmpty());
    EXPECT_EQ(Slots(table), std::vector<Job>{Job{}});
}

TEST(LoadJobs, MalformedFiles)
{
    const QByteArray job0 = "[Job0]\r\nurl=http://a/\r\nactivated=True\r\nenabled=True\r\nlower=5\r\nupper=30\r\nrandom=12\r\n";
    const Job a = MakeJob("http://a/", true, 5, 30, 12);
    const Job spare{"", false, 0, 0, 1000, false}; // a missing section: defaults, and a fresh draw of 0 + 0
    struct Case {
        const char* name;
        QByteArray text;
        QStringList rows;
        std::vector<Job> jobs;
    };
    const QList<Case> cases = {
        {"count 0", "[Options]\r\njobs=0\r\n" + job0, {}, {Job{}}},
        {"negative count", "[Options]\r\njobs=-2\r\n" + job0, {}, {Job{}}},
        {"count not a number", "[Options]\r\njobs=many\r\n" + job0, {}, {Job{}}},
        {"no Options section reads one job", job0 + "[Job1]\r\nurl=http://b/\r\n", {"http://a/"}, {a}},
        {"no Options and no Job0", "[Other]\r\nx=1\r\n", {""}, {spare}},
        {"more count than sections", "[Options]\r\njobs=3\r\n" + job0, {"http://a/", "", ""}, {a, spare}},
        {"names in any letter case", "[OPTIONS]\r\nJOBS=1\r\n[JOB0]\r\nURL=http://a/\r\nActivated=TRUE\r\nENABLED=1\r\n"
                                     "Lower=5\r\nUPPER=30\r\nRANDOM=12\r\n", {"http://a/"}, {a}},
        {"numbers: leading number, half to even",
         "[Options]\r\njobs=1\r\n[Job0]\r\nurl=u\r\nactivated=1\r\nenabled=0\r\nlower=2.5\r\nupper=3.5\r\nrandom=7abc\r\n",
         {"u"}, {MakeJob("u", false, 2, 4, 7)}},
        {"a missing countdown is drawn, a present 0 is kept",
         "[Options]\r\njobs=2\r\n[Job0]\r\nurl=u\r\nactivated=True\r\nlower=2\r\nupper=3\r\n"
         "[Job1]\r\nurl=v\r\nactivated=True\r\nrandom=0\r\n",
         {"u", "v"}, {MakeJob("u", false, 2, 3, 1005), MakeJob("v", false, 0, 0, 0)}},
        {"LF line ends and blanks", "[ Options ]\njobs = 1\n[Job0]\nurl = http://a/ \nactivated= True\nenabled=True\n"
                                   "lower=5\nupper=30\nrandom=12\n", {"http://a/"}, {a}},
    };
    for (const Case& test : cases) {
        TempHome home;
        const Loaded loaded = LoadText(home, test.text);
        EXPECT_EQ(loaded.report.rows, test.rows) << test.name;
        EXPECT_EQ(loaded.jobs, test.jobs) << test.name;
        EXPECT_TRUE(loaded.report.problem.isEmpty()) << test.name;
    }
}

// A hand-written section that holds an address but is no job is named, and
// the file as it was is kept; sections without an address are no loss.
TEST(LoadJobs, SectionsThatAreNoJobsAreNamedAndTheFileIsKept)
{
    const QByteArray job1 = "[Job1]\r\nurl=http://a/\r\nactivated=True\r\nenabled=True\r\nlower=5\r\nupper=30\r\nrandom=12\r\n";
    const Job a = MakeJob("http://a/", true, 5, 30, 12);
    struct Case {
        const char* name;
        QByteArray text;
        QStringList rows;
        std::vector<Job> jobs;
        QStringList named; // empty: no problem
    };
    const QList<Case> cases = {
        {"no activated line, replaced by the next", "[Options]\r\njobs=2\r\n[Job0]\r\nurl=http://x/\r\n" + job1,
         {"http://x/", "http://a/"}, {a}, {"[Job0] url=http://x/"}},
        {"activated=False, replaced by the next",
         "[Options]\r\njobs=2\r\n[Job0]\r\nurl=http://x/\r\nactivated=False\r\nrandom=4\r\n" + job1,
         {"http://x/", "http://a/"}, {a}, {"[Job0] url=http://x/"}},
        {"the last section without activated",
         "[Options]\r\njobs=2\r\n" + QByteArray(job1).replace("Job1", "Job0") + "[Job1]\r\nurl=http://y/\r\n",
         {"http://a/", "http://y/"}, {a, Job{"http://y/", false, 0, 0, 1000, false}}, {"[Job1] url=http://y/"}},
        {"a password is not shown", "[Options]\r\njobs=1\r\n[Job0]\r\nurl=http://me:secret@x/\r\n",
         {"http://me:secret@x/"}, {Job{"http://me:secret@x/", false, 0, 0, 1000, false}}, {"[Job0] url=http://me:***@x/"}},
        {"a section without an address", "[Options]\r\njobs=2\r\n[Job0]\r\nenabled=True\r\n" + job1, {"", "http://a/"}, {a}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempHome home;
        const Loaded loaded = LoadText(home, test.text);
        EXPECT_EQ(loaded.report.rows, test.rows);
        EXPECT_EQ(loaded.jobs, test.jobs);
        for (const QString& named : test.named)
            EXPECT_TRUE(loaded.report.problem.contains(named)) << loaded.report.problem.toStdString();
        EXPECT_EQ(loaded.report.problem.contains("activated=True makes a section a job"), !test.named.isEmpty());
        EXPECT_FALSE(loaded.report.problem.contains("secret"));
        if (!test.named.isEmpty()) {
            EXPECT_TRUE(loaded.report.problem.contains("kept as " + QDir::toNativeSeparators(home.JobFile() + ".bak")));
            EXPECT_EQ(home.ReadFile(home.JobFile() + ".bak"), test.text);
        } else {
            EXPECT_FALSE(QFile::exists(home.JobFile() + ".bak"));
        }
    }
}

// A job file edited by someone else since the program last read or wrote it
// is kept before the program replaces it; one it knows is not copied again.
TEST(JobFileWatch, KeepsAFileChangedSinceTheProgramKnewIt)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> known; // the file when remembered; nothing: no file
        std::optional<QByteArray> now;   // the file when about to be replaced
        bool kept;
    };
    const QList<Case> cases = {
        {"unchanged", "[Options]\r\njobs=1\r\n", "[Options]\r\njobs=1\r\n", false},
        {"edited", "[Options]\r\njobs=1\r\n", "[Options]\r\njobs=2\r\n", true},
        {"made while there was none", std::nullopt, "[Options]\r\njobs=1\r\n", true},
        {"deleted", "[Options]\r\njobs=1\r\n", std::nullopt, false},
        {"still none", std::nullopt, std::nullopt, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempHome home;
        if (test.known)
            home.WriteFile(home.JobFile(), *test.known);
        JobFileWatch watch;
        watch.Remember(home.JobFile());
        QFile::remove(home.JobFile());
        if (test.now)
            home.WriteFile(home.JobFile(), *test.now);

        const std::optional<JobFileWatch::Kept> kept = watch.KeepIfChanged(home.JobFile());
        EXPECT_EQ(kept.has_value(), test.kept);
        EXPECT_EQ(QFile::exists(home.JobFile() + ".bak"), test.kept);
        if (test.kept) {
            EXPECT_TRUE(kept->copied);
            EXPECT_EQ(home.ReadFile(home.JobFile() + ".bak"), *test.now);
            EXPECT_TRUE(kept->message.contains("was changed since Tolvar last read or wrote it")) << kept->message.toStdString();
            EXPECT_TRUE(kept->message.contains("kept as " + QDir::toNativeSeparators(home.JobFile() + ".bak")));
        }
    }
}

TEST(LoadJobs, ABadValueReadsAsItsDefaultAndTheFileIsKept)
{
    TempHome home;
    const QByteArray text = "[Options]\r\njobs=2\r\n[Job0]\r\nurl=http://a/\r\nactivated=yes\r\nenabled=True\r\n"
                            "lower=99999\r\nupper=7\r\nrandom=3\r\n[Job1]\r\nurl=http://b/\r\nactivated=True\r\n"
                            "enabled=\r\nlower=1\r\nupper=2\r\nrandom=2\r\n";
    home.WriteFile(home.JobFile() + ".bak", "an older backup");
    const Loaded loaded = LoadText(home, text);

    EXPECT_EQ(loaded.report.rows, (QStringList{"http://a/", "http://b/"}));
    // Job0's activated reads as False, so Job1 is read into the same slot.
    EXPECT_EQ(loaded.jobs, std::vector<Job>{MakeJob("http://b/", false, 1, 2, 2)});
    ASSERT_EQ(loaded.report.badValues.size(), 3);
    EXPECT_EQ(loaded.report.badValues[0].key, "activated");
    EXPECT_EQ(loaded.report.badValues[1].text, "99999");
    EXPECT_EQ(loaded.report.badValues[2].section, "Job1");
    for (const char* shown : {"[Job0] activated=yes", "[Job0] lower=99999", "[Job1] enabled=", ".bak"})
        EXPECT_TRUE(loaded.report.problem.contains(shown)) << shown;
    EXPECT_EQ(home.ReadFile(home.JobFile() + ".bak"), text);
    EXPECT_EQ(home.ReadFile(home.JobFile()), text) << "loading never rewrites the file";
}

TEST(SaveJobs, WritesSectionsAndKeysInOrder)
{
    JobTable table;
    table.SlotForNewJob() = MakeJob("http://a/?x=1&y=2", true, 5, 30, 12);
    table.SlotForNewJob() = MakeJob("http://b/", false, -5, 0, -3);
    const QByteArray common = "[Options]\r\njobs=2\r\nnotify=True\r\n[Job0]\r\nurl=http://a/?x=1&y=2\r\nactivated=True\r\nenabled=True\r\n"
                              "lower=5\r\nupper=30\r\n%1[Job1]\r\nurl=http://b/\r\nactivated=True\r\nenabled=False\r\n"
                              "lower=-5\r\nupper=0\r\n%2";
    EXPECT_EQ(JobFileText(table, true), QString(common).arg("random=12\r\n", "random=-3\r\n").toUtf8());
    EXPECT_EQ(JobFileText(table, false), QString(common).arg("", "").toUtf8());
}

TEST(SaveJobs, ANewFileIsReadableByItsUserAloneAndAnOldOneKeepsItsMode)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows keeps a user's files private by the folder's access list";
#endif
    TempHome home;
    JobTable table;
    table.SlotForNewJob() = MakeJob("http://bob:s3cret@a/", true, 5, 30, 12);
    ASSERT_EQ(SaveJobs(home.JobFile(), table, true), std::nullopt);
    EXPECT_EQ(FileMode(home.JobFile()), kOwnerOnly);

    ASSERT_TRUE(QFile::setPermissions(home.JobFile(), kReadableByAll));
    ASSERT_EQ(SaveJobs(home.JobFile(), table, true), std::nullopt);
    EXPECT_EQ(FileMode(home.JobFile()), kReadableByAll) << "the user's choice is kept";
}

TEST(LoadJobs, NotifyIsOnUnlessTheFileSaysOff)
{
    const struct {
        QByteArray options;
        bool notify;
    } cases[] = {
        {"[Options]\r\njobs=1\r\n", true},
        {"[Options]\r\njobs=1\r\nnotify=True\r\n", true},
        {"[Options]\r\njobs=1\r\nNOTIFY=false\r\n", false},
        {"[Options]\r\njobs=1\r\nnotify=0\r\n", false},
        {"[Options]\r\njobs=1\r\nnotify=maybe\r\n", true},
        {"[Options]\r\njobs=1\r\nnotify=\r\n", true},
    };
    for (const auto& c : cases) {
        JobTable table;
        table.SetNotify(!c.notify);
        const LoadReport report = ReadJobs(ProfileFile::Parse(c.options + "[Job0]\r\nurl=http://a/\r\n"), table, kDraw);
        EXPECT_EQ(table.Notify(), c.notify) << c.options.constData();
        EXPECT_TRUE(report.badValues.isEmpty()) << "a bad value means on, and is not reported";
    }
    JobTable off;
    off.SlotForNewJob() = MakeJob("http://a/", true, 1, 2, 1);
    off.SetNotify(false);
    EXPECT_TRUE(JobFileText(off, false).startsWith("[Options]\r\njobs=1\r\nnotify=False\r\n[Job0]\r\n"));
}

TEST(SaveJobs, WhatIsSavedLoadsBackTheSame)
{
    JobTable table;
    const QList<Job> jobs = {
        MakeJob("http://a/?q=x=y&z==", true, -32768, 32767, -32768),
        MakeJob("   ", false, -5, -5, 0),
        MakeJob("\"http://quoted/\"", true, 0, 0, 32767),
        MakeJob(QString::fromUtf8("http://b\xC3\xBC\xC3\xA9.test/\xE2\x82\xAC"), true, 1, 2, 1),
        MakeJob("http://x/" + QString(90, 'x'), false, 3, 4, 5),
    };
    for (const Job& job : jobs)
        table.SlotForNewJob() = job;

    TempHome home;
    ASSERT_EQ(SaveJobs(home.JobFile(), table, true), std::nullopt);
    JobTable loaded;
    const LoadReport report = LoadJobs(home.JobFile(), loaded, kDraw);
    EXPECT_EQ(Slots(loaded), Slots(table));
    EXPECT_EQ(report.rows.size(), jobs.size());
}

TEST(SaveJobs, LongAddressesComeBackWhole)
{
    const QString url = "http://example.test/";
    const QList<Job> jobs = {
        MakeJob(url + QString(120, 'p'), true, 1, 1, 1),
        // A character outside the basic plane where a fixed-size read would have cut it in half.
        MakeJob(url + QString(78, 'q') + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(40, 'q'), false, 2, 3, 2),
        MakeJob(url + "?q=" + QString(100000, 'r'), true, 4, 5, 4),
    };
    const JobTable table = TableOf(jobs);
    TempHome home;
    ASSERT_EQ(SaveJobs(home.JobFile(), table, true), std::nullopt);
    JobTable loaded;
    const LoadReport report = LoadJobs(home.JobFile(), loaded, kDraw);
    EXPECT_EQ(Slots(loaded), Slots(table));
    EXPECT_EQ(report.rows[0].size(), 140);
}

TEST(SaveJobs, AFailedSaveNamesTheFileAndKeepsTheOldOne)
{
    JobTable table;
    table.SlotForNewJob() = MakeJob("http://new/", true, 1, 1, 1);

    TempHome home;
    home.WriteFile(home.JobFile(), "old content");
    QFile::setPermissions(home.JobFile(), QFile::ReadOwner | QFile::ReadGroup);
    const std::optional<QString> readOnly = SaveJobs(home.JobFile(), table, false);
    ASSERT_TRUE(readOnly.has_value());
    EXPECT_TRUE(readOnly->contains(home.JobFile())) << readOnly->toStdString();
    EXPECT_TRUE(readOnly->contains("read-only"));
    EXPECT_EQ(home.ReadFile(home.JobFile()), "old content");
    EXPECT_TRUE(DeleteJobFile(home.JobFile()).has_value());
    EXPECT_TRUE(QFile::exists(home.JobFile()));

    const QString noFolder = home.Path() + "/missing/tvJobs.dat";
    const std::optional<QString> failed = SaveJobs(noFolder, table, false);
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->contains(noFolder)) << failed->toStdString();
}

// The files in a folder, to show that a failed save leaves no temporary file.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

JobTable NumberedJobs(int count, qint16 random)
{
    JobTable table;
    for (int i = 0; i < count; ++i)
        table.SlotForNewJob() = MakeJob("http://example.test/" + QString::number(i), true, 5, 30, random);
    return table;
}

TEST(SaveJobs, OnAFullDiskTheOldFileStaysAsItWas)
{
    struct Case {
        const char* name;
        int jobs;
        qint64 leaveFree;
    };
    const QList<Case> cases = {
        {"one job, no space left", 1, 0},
        {"32,767 jobs, 400 KB left", 32767, 400 * 1024},
    };
    for (const Case& test : cases) {
        TempHome home;
        const SmallDisk disk(home.ProgramFolder(), 8 << 20);
        if (!disk.Mounted()) {
            GTEST_SKIP() << disk.Problem().toStdString();
        }
        ASSERT_EQ(SaveJobs(home.JobFile(), NumberedJobs(test.jobs, 1), true), std::nullopt) << test.name;
        const QByteArray old = home.ReadFile(home.JobFile());
        ASSERT_TRUE(disk.Fill(test.leaveFree)) << test.name;
        const qint64 free = disk.FreeBytes();

        const JobTable changed = NumberedJobs(test.jobs, 2);
        const std::optional<QString> failure = SaveJobs(home.JobFile(), changed, true);
        ASSERT_TRUE(failure.has_value()) << test.name;
        EXPECT_TRUE(failure->contains(home.JobFile())) << failure->toStdString();
        EXPECT_TRUE(failure->contains("No space left on device")) << failure->toStdString();
        EXPECT_TRUE(home.ReadFile(home.JobFile()) == old) << test.name;
        EXPECT_EQ(FilesIn(home.ProgramFolder()), (QStringList{"filler", "tvJobs.dat"})) << test.name;
        EXPECT_EQ(disk.FreeBytes(), free) << test.name << ": the temporary file is gone";

        // With room again the same save goes through.
        QFile::remove(home.ProgramFolder() + "/filler");
        EXPECT_EQ(SaveJobs(home.JobFile(), changed, true), std::nullopt) << test.name;
        EXPECT_EQ(home.ReadFile(home.JobFile()), JobFileText(changed, true)) << test.name;
    }
}

TEST(LoadJobs, OnAFullDiskTheBackupIsNotReplacedAndTheMessageSaysWhy)
{
    TempHome home;
    const SmallDisk disk(home.ProgramFolder(), 1 << 20);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Problem().toStdString();
    }
    const QByteArray text = "[Options]\r\njobs=1\r\n[Job0]\r\nurl=http://a/\r\nactivated=True\r\nenabled=maybe\r\n";
    home.WriteFile(home.JobFile(), text);
    home.WriteFile(home.JobFile() + ".bak", "an older backup");
    ASSERT_TRUE(disk.Fill());

    JobTable table;
    const LoadReport report = LoadJobs(home.JobFile(), table, kDraw);
    EXPECT_EQ(report.rows, QStringList{"http://a/"});
    EXPECT_TRUE(report.problem.contains("[Job0] enabled=maybe")) << report.problem.toStdString();
    EXPECT_TRUE(report.problem.contains("could not be copied to " + home.JobFile() + ".bak: No space left on device"))
        << report.problem.toStdString();
    EXPECT_EQ(home.ReadFile(home.JobFile() + ".bak"), "an older backup");
    EXPECT_EQ(home.ReadFile(home.JobFile()), text);
    EXPECT_EQ(FilesIn(home.ProgramFolder()), (QStringList{"filler", "tvJobs.dat", "tvJobs.dat.bak"}));
}

TEST(DeleteJobFile, RemovesTheFileAndAcceptsAMissingOne)
{
    TempHome home;
    home.WriteFile(home.JobFile(), "x");
    EXPECT_EQ(DeleteJobFile(home.JobFile()), std::nullopt);
    EXPECT_FALSE(QFile::exists(home.JobFile()));
    EXPECT_EQ(DeleteJobFile(home.JobFile()), std::nullopt);
}

} // namespace
