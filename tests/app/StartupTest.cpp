/*
 * Drives frmMain through its life inside the test process: Form_Load takes the instance lock and
 * reads the job file, ShutDown saves the jobs and gives the lock up. A test puts its files into
 * the temporary home before Form_Load, then checks the widgets, the job table, the recorded
 * messages and the files written. Two windows alive at once stand for two copies of the program,
 * so a test that loads several in turn must shut each one down before the next.
 */
#include "app/frmMain.h"
#include "desktop/frmLog.h"
#include "platform/InstanceGuard.h"
#include "platform/MessageBox.h"

#include "support/Fakes.h"
#include "support/SmallDisk.h"
#include "support/TempHome.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <sys/file.h>

namespace {

// Three slots that load without a message: the middle one is disabled, and each has a saved
// countdown. "enabled=False" and "upper=30" occur once each, so the test of bad values can replace
// them and change one line apiece.
const QByteArray kThreeJobs =
    "[Options]\r\njobs=3\r\n"
    "[Job0]\r\nurl=http://a/\r\nactivated=True\r\nenabled=True\r\nlower=5\r\nupper=30\r\nrandom=12\r\n"
    "[Job1]\r\nurl=http://b/\r\nactivated=True\r\nenabled=False\r\nlower=1\r\nupper=2\r\nrandom=2\r\n"
    "[Job2]\r\nurl=http://c/\r\nactivated=True\r\nenabled=True\r\nlower=3\r\nupper=3\r\nrandom=1\r\n";

// The options window of a program whose folder lies in a temporary home, with
// every message box recorded instead of shown.
class StartupTest : public ::testing::Test {
protected:
    // The sink is shared by the whole process and this one captures the fixture, so the destructor
    // must put the earlier sink back; otherwise a later message would write into a destroyed list.
    StartupTest()
    {
        previousSink = platform::SetMessageSink([this](const QString& text) { messages << text; });
    }
    ~StartupTest() override { platform::SetMessageSink(previousSink); }

    // The window is made but not loaded: the lock and the job file wait for Form_Load, which lets
    // a test make a window first and expect a refusal. Each window shares the fixture's home,
    // clock and generator, so effects such as seedings add up over all windows of one test.
    std::unique_ptr<frmMain> MakeWindow()
    {
        AppContext context = TestContext(home.ProgramPath(), clock, random);
        return std::make_unique<frmMain>(context);
    }

    TempHome home;
    FixedClock clock;
    ScriptedRandom random;
    QStringList messages;
    platform::MessageSink previousSink;
};

TEST_F(StartupTest, WithoutAJobFileTheProgramRunsHiddenWithAnEmptyList)
{
    auto window = MakeWindow();
    ASSERT_TRUE(window->Form_Load());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->List1->count(), 0);
    EXPECT_EQ(window->List1->currentRow(), -1);
    // One load seeds the generator once; the test of the second copy uses the same count to show
    // that a refused load never gets that far.
    EXPECT_EQ(random.seeds.size(), 1);
    ASSERT_NE(window->Log(), nullptr);
    const QString log = window->Log()->txtLog->toPlainText();
    EXPECT_TRUE(log.endsWith(": Tolvar Loaded")) << log.toStdString();
    // With no line break in it, the text checked above is the log's single entry.
    EXPECT_FALSE(log.contains('\n'));
    EXPECT_FALSE(window->Log()->isVisible());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StartupTest, LoadsTheJobsInSlotOrderAndSelectsTheFirst)
{
    home.WriteFile(home.JobFile(), kThreeJobs);
    auto window = MakeWindow();
    ASSERT_TRUE(window->Form_Load());
    ASSERT_EQ(window->List1->count(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(window->List1->item(row)->text(), window->Jobs.Slot(row).url);
    // A fixed text beside the loop, which compares the list only with the table and would not
    // notice if both were in the same wrong order.
    EXPECT_EQ(window->List1->item(2)->text(), "http://c/");
    EXPECT_EQ(window->List1->currentRow(), 0);
    EXPECT_EQ(window->Jobs.Count(), 3);
}

TEST_F(StartupTest, ARowShowsItsUrlWithoutItsPasswordAndTheJobKeepsIt)
{
    // The section leaves out enabled and both bounds, and it still loads as a row.
    home.WriteFile(home.JobFile(), "[Options]\r\njobs=1\r\n[Job0]\r\nurl=http://user:secret@a/\r\nactivated=True\r\n");
    auto window = MakeWindow();
    ASSERT_TRUE(window->Form_Load());
    ASSERT_EQ(window->List1->count(), 1);
    EXPECT_EQ(window->List1->item(0)->text(), "http://user:***@a/");
    EXPECT_EQ(window->Jobs.Slot(0).url, "http://user:secret@a/");

    // The password holds an encoded "@". The row must mask all of it, and the table must keep
    // "%40" as typed, not decoded.
    window->txtUrl->setText("http://me:p%40ss@b/");
    window->cmdAdd_Click();
    ASSERT_EQ(window->List1->count(), 2) << messages.join(u'\n').toStdString();
    EXPECT_EQ(window->List1->item(1)->text(), "http://me:***@b/");
    EXPECT_EQ(window->Jobs.Slot(1).url, "http://me:p%40ss@b/");
}

TEST_F(StartupTest, ASecondCopyIsRefusedBeforeItTouchesAnything)
{
    home.WriteFile(home.JobFile(), kThreeJobs);
    auto first = MakeWindow();
    ASSERT_TRUE(first->Form_Load());

    // Both windows live in one process, so the refusal cannot rest on the two copies having
    // different pids.
    auto second = MakeWindow();
    EXPECT_FALSE(second->Form_Load());
    EXPECT_EQ(messages, QStringList{"There is already an instance of this program running!"});
    EXPECT_EQ(second->List1->count(), 0);
    EXPECT_EQ(second->findChild<frmLog*>(), nullptr) << "no log entry for a refused copy";
    EXPECT_EQ(random.seeds.size(), 1);

    EXPECT_EQ(first->List1->count(), 3) << "the running copy is not touched";
}

TEST_F(StartupTest, ALockFileThatNoRunningCopyHoldsIsTakenOver)
{
    QProcess ended;
    ended.start("sleep", {"30"});
    ASSERT_TRUE(ended.waitForStarted());
    // Read before the kill, because QProcess reports 0 once the process has ended.
    const qint64 endedPid = ended.processId();
    ended.kill();
    // Waiting reaps the child; until then its pid would still stand for a process, and the case
    // would not be that of an ended one.
    ended.waitForFinished();
    QProcess other;
    other.start("sleep", {"30"});
    ASSERT_TRUE(other.waitForStarted());
    // The lines that follow the pid: a program name and this machine's name. With the local host
    // named, the pid is one that can be looked up here, so the last case turns on that pid
    // belonging to "sleep" and not to tolvar.
    const QByteArray rest = "\ntolvar\n" + QSysInfo::machineHostName().toUtf8() + "\n";

    struct Case {
        const char* name;
        QByteArray content;
    };
    const QList<Case> cases = {
        {"empty", ""},
        {"garbage", "\xFF\xFE not a lock\n\n\n"},
        {"the pid of a process that has ended", QByteArray::number(endedPid) + rest},
        {"the pid of a running process of another program", QByteArray::number(other.processId()) + rest},
    };
    const QString lockPath = platform::InstanceGuard::LockPath();
    for (const Case& test : cases) {
        messages.clear();
        home.WriteFile(lockPath, test.content);
        auto window = MakeWindow();
        EXPECT_TRUE(window->Form_Load()) << test.name;
        EXPECT_TRUE(messages.isEmpty()) << test.name << ": " << messages.join('\n').toStdString();
        qint64 owner = 0;
        QString host, program;
        // A fresh QLockFile reads the file without locking it. Finding this process's pid there
        // shows that the old content was replaced, not just ignored.
        EXPECT_TRUE(QLockFile(lockPath).getLockInfo(&owner, &host, &program)) << test.name;
        EXPECT_EQ(owner, QCoreApplication::applicationPid()) << test.name;
        // Releases the lock, so that the next round writes its content over a file that no window
        // holds.
        window->ShutDown();
    }
    // Kept running until here, since the last case needs its pid to be that of a live process.
    other.kill();
    other.waitForFinished();
}

TEST_F(StartupTest, ALockFileThatARunningProcessHoldsIsNotTakenOverEvenWhileItIsEmpty)
{
    // A copy that is starting holds its lock file before it has written its pid into it.
    const QString lockPath = platform::InstanceGuard::LockPath();
    // Opening for writing creates the file empty, so the lock taken on it next is the only sign of
    // an owner. It lasts while `held` is open, which is until the test ends.
    QFile held(lockPath);
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    ASSERT_EQ(flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    auto window = MakeWindow();
    EXPECT_FALSE(window->Form_Load());
    EXPECT_EQ(messages, QStringList{"There is already an instance of this program running!"});
    // A refused copy must leave the file to its owner; removing it would let a third copy create
    // and lock a new one.
    EXPECT_TRUE(QFile::exists(lockPath));
}

TEST_F(StartupTest, ALockFileThatCannotBeCreatedIsReportedWithItsReason)
{
    struct Case {
        const char* name;
        SmallDisk::Access access;
        QString reason;
    };
    const QList<Case> cases = {
        {"a full runtime folder", SmallDisk::Access::ReadWrite, "No space left on device"},
        {"a read-only runtime folder", SmallDisk::Access::ReadOnly, "Read-only file system"},
    };
    for (const Case& test : cases) {
        // Mounted over the runtime folder for one round. The window is declared after it and so is
        // destroyed first, while the disk is still there.
        const SmallDisk disk(home.Path() + "/runtime", 64 * 1024, test.access);
        if (!disk.Mounted()) {
            GTEST_SKIP() << disk.Problem().toStdString();
        }
        // A read-only disk cannot be filled and needs no filling: creating the lock file fails
        // there for its own reason.
        if (test.access == SmallDisk::Access::ReadWrite) {
            ASSERT_TRUE(disk.Fill());
        }
        messages.clear();
        auto window = MakeWindow();
        EXPECT_FALSE(window->Form_Load()) << test.name;
        ASSERT_EQ(messages.size(), 1) << test.name;
        EXPECT_EQ(messages[0], "The lock file " + platform::InstanceGuard::LockPath()
                                   + ", which keeps a second copy of this program from running, could not be created: "
                                   + test.reason);
        // As with a second copy, the load stops before there is a log, which leaves the message as
        // the only report.
        EXPECT_EQ(window->findChild<frmLog*>(), nullptr) << test.name;
    }
}

TEST_F(StartupTest, ShutdownSavesEveryCountdownAndReleasesTheLock)
{
    home.WriteFile(home.JobFile(), kThreeJobs);
    auto window = MakeWindow();
    ASSERT_TRUE(window->Form_Load());
    // A countdown below 0, in a disabled job: the save must write it as it stands, neither drawn
    // anew nor left out.
    window->Jobs.Slot(1).random = -7;
    QSignalSpy unloaded(window.get(), &frmMain::Unloaded);

    window->ShutDown();
    EXPECT_EQ(unloaded.size(), 1);
    EXPECT_TRUE(window->IsUnloaded());
    EXPECT_EQ(window->Log(), nullptr) << "the log window is unloaded";
    const QByteArray saved = home.ReadFile(home.JobFile());
    EXPECT_TRUE(saved.contains("[Job1]\r\nurl=http://b/\r\nactivated=True\r\nenabled=False\r\nlower=1\r\nupper=2\r\nrandom=-7\r\n"))
        << saved.toStdString();
    EXPECT_EQ(saved.count("random="), 3);

    window->ShutDown();
    EXPECT_EQ(unloaded.size(), 1) << "the sequence runs once";
    // The window still exists here, so it is ShutDown and not the destructor that gave the lock
    // up. An empty result means that the lock was taken.
    platform::InstanceGuard next;
    EXPECT_EQ(next.TryAcquire(), std::nullopt);
}

TEST_F(StartupTest, TheInstalledCopyKeepsItsJobsInTheUsersConfigFolderMadeAtTheFirstSave)
{
    home.WriteFile(home.ProgramPath(), "program");
    const QString folder = home.Path() + "/.config/tolvar";
    const auto makeInstalledWindow = [&] {
        AppContext context = TestContext(home.ProgramPath(), clock, random);
        context.installedProgramPath = home.ProgramPath();
        return std::make_unique<frmMain>(context);
    };
    auto window = makeInstalledWindow();
    ASSERT_TRUE(window->Form_Load());
    EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing is made before a save";
    window->txtUrl->setText("http://a/");
    window->cmdAdd->click();
    window->ShutDown();

    EXPECT_TRUE(home.ReadFile(folder + "/tvJobs.dat").contains("url=http://a/"));
    // In Qt's permission flags 0x0070 covers the group and 0x0007 all others, so none of their
    // bits may be set.
    EXPECT_EQ(QFileInfo(folder).permissions() & QFile::Permissions::fromInt(0x0077), QFile::Permissions())
        << "only the user may look into it";
    EXPECT_EQ(QDir(home.ProgramFolder()).entryList(QDir::Files), QStringList{"tolvar"}) << "nothing beside the executable";

    window = makeInstalledWindow();
    ASSERT_TRUE(window->Form_Load());
    EXPECT_EQ(window->List1->count(), 1) << "the next start reads it from there";
    window->ShutDown();
}

TEST_F(StartupTest, ShutdownWithAnEmptyListWritesNothing)
{
    auto window = MakeWindow();
    ASSERT_TRUE(window->Form_Load());
    window->ShutDown();
    // A start and an end without jobs leave no file behind, so the next start finds the folder as
    // this one did.
    EXPECT_FALSE(QFile::exists(home.JobFile()));
}

// A section that is not activated still shows as a row, and shutdown writes what
// the list shows: the address is never lost, whatever the notify option.
TEST_F(StartupTest, ShutdownWritesBackASectionThatIsNotActivated)
{
    const struct {
        const char* activated;
        bool keptAsBackup; // a section that is no job keeps the file as it was
    } cases[] = {{"False", true}, {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("activated=") + c.activated);
        // Removed so that a backup found below was made in this round and not in the one before.
        QFile::remove(home.JobFile() + ".bak");
        const QByteArray file = QByteArray("[Options]\r\njobs=1\r\n[Job0]\r\nurl=http://a/\r\nactivated=") + c.activated +
            "\r\nenabled=True\r\nlower=2\r\nupper=3\r\nrandom=1\r\n";
        home.WriteFile(home.JobFile(), file);
        auto window = MakeWindow();
        ASSERT_TRUE(window->Form_Load());
        EXPECT_EQ(window->List1->count(), 1);
        window->ShutDown();

        // The save writes its own form: an empty activated becomes False, and notify=True is added
        // although the file had no such line. The url, the bounds and the countdown come back
        // unchanged.
        EXPECT_EQ(home.ReadFile(home.JobFile()),
                  "[Options]\r\njobs=1\r\nnotify=True\r\n[Job0]\r\nurl=http://a/\r\nactivated=False\r\n"
                  "enabled=True\r\nlower=2\r\nupper=3\r\nrandom=1\r\n");
        EXPECT_EQ(QFile::exists(home.JobFile() + ".bak"), c.keptAsBackup);
        if (c.keptAsBackup)
            EXPECT_EQ(home.ReadFile(home.JobFile() + ".bak"), file);
    }
}

TEST_F(StartupTest, AFailedSaveAtShutdownIsShownToTheUserButNotAtTheEndOfTheSession)
{
    for (const ShutdownOrigin origin : {ShutdownOrigin::User, ShutdownOrigin::System}) {
        messages.clear();
        home.WriteFile(home.JobFile(), kThreeJobs);
        // Makes the save fail while the load still works. The permission is given back at the end
        // of the round, or the next round could not write its file.
        QFile::setPermissions(home.JobFile(), QFile::ReadOwner);
        auto window = MakeWindow();
        ASSERT_TRUE(window->Form_Load());
        window->ShutDown(origin);
        EXPECT_TRUE(window->IsUnloaded()) << "the program still ends";
        // The origin decides where the failure is told: a message box for the user, the history
        // for the end of a session, when nobody may be there to close a box.
        EXPECT_EQ(messages.size(), origin == ShutdownOrigin::User ? 1 : 0);
        EXPECT_EQ(home.ReadFile(home.JobFile()), kThreeJobs);
        // Must come before the history is read, since entries may not be in the file until the
        // window is gone.
        window.reset(); // the history is written out
        const QByteArray history = home.ReadFile(home.ProgramFolder() + "/tolvar.log");
        EXPECT_EQ(history.contains("could not be written"), origin == ShutdownOrigin::System)
            << "the session's end has no console on Windows: " << history.toStdString();
        // Each round starts without a history, so that an entry found belongs to its own origin.
        QFile::remove(home.ProgramFolder() + "/tolvar.log");
        QFile::setPermissions(home.JobFile(), QFile::ReadOwner | QFile::WriteOwner);
    }
}

TEST_F(StartupTest, BadValuesAreListedInOneMessageAndTheRestLoads)
{
    // One value that is no truth value and one beyond the bounds' 16-bit range, whose top is
    // 32767. They sit in different sections, so one message has to gather them across jobs.
    home.WriteFile(home.JobFile(), QByteArray(kThreeJobs).replace("enabled=False", "enabled=maybe").replace("upper=30", "upper=40000"));
    auto window = MakeWindow();
    ASSERT_TRUE(window->Form_Load());
    EXPECT_EQ(window->List1->count(), 3);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("enabled=maybe"));
    EXPECT_TRUE(messages[0].contains("upper=40000"));
    // The file as it was is kept, since a later save would write other values over the bad ones.
    EXPECT_TRUE(QFile::exists(home.JobFile() + ".bak"));
}

} // namespace
