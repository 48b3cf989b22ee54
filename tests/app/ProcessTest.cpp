// The real program, started as a user would start it, against a temporary home.
#include "support/SmallDisk.h"
#include "support/TempHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

// Runs the built binary as child processes and watches them from outside, through exit status,
// output streams and the files they leave. A test prepares its files in home, calls Start, then
// waits in HoldsTheLock, since a process that has started need not hold its lock yet.
class ProcessTest : public ::testing::Test {
protected:
    ProcessTest()
    {
        QFile::copy(TOLVAR_BINARY, home.ProgramPath());
    }

    // Members are destroyed after this body, so children still running end while home exists, even
    // when an ASSERT left the test early.
    ~ProcessTest() override
    {
        for (QProcess* process : started) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
            delete process;
        }
    }

    QProcess* Start()
    {
        auto* process = new QProcess;
        // A copy of this test's own environment without its display and ad host settings, so that
        // a run does not depend on the desktop or the shell it starts from.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove("TOLVAR_AD_HOST");
        process->setProcessEnvironment(environment);
        process->start(home.ProgramPath(), {});
        process->waitForStarted();
        started << process;
        return process;
    }

    // The lock file names the process that holds it on its first line.
    bool HoldsTheLock(const QProcess* process) const
    {
        return WaitFor([&] {
            const QByteArray lock = home.ReadFile(home.Path() + "/runtime/tolvar.lock");
            // Comparing pids, not just looking for the file, tells this process's lock from one
            // that a killed copy left behind.
            return lock.split('\n').value(0).toLongLong() == process->processId();
        });
    }

    // Returns as soon as the condition holds. It gives up only after a minute:
    // the program's start under the sanitizers, with whole allocation stacks
    // and a build beside it, took more than the five seconds it had before.
    static bool WaitFor(const std::function<bool()>& condition)
    {
        const QDeadlineTimer deadline(60000);
        // The condition is tested before the deadline, so it runs at least once. The sleep runs no
        // event loop: a condition must read something that changes by itself, such as a file.
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(25);
        }
        return true;
    }

    TempHome home;
    QList<QProcess*> started;
};

TEST_F(ProcessTest, ASecondCopyShowsTheMessageAndEndsWhileTheFirstRunsOn)
{
    QProcess* first = Start();
    // Without this wait the two copies would race for the lock.
    ASSERT_TRUE(HoldsTheLock(first));

    QProcess* second = Start();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->readAllStandardError().contains("There is already an instance of this program running!"));
    EXPECT_EQ(first->state(), QProcess::Running);

    // A copy that was killed leaves its lock behind; the next start takes it over.
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    // The wait also reaps the killed child, so it is gone before the third copy looks at the lock.
    ASSERT_TRUE(first->waitForFinished(10000));
    QProcess* third = Start();
    EXPECT_TRUE(HoldsTheLock(third));
    EXPECT_EQ(third->state(), QProcess::Running);
}

TEST_F(ProcessTest, AnEmptyLockFileLeftBehindIsTakenOver)
{
    home.WriteFile(home.Path() + "/runtime/tolvar.lock", "");
    QProcess* process = Start();
    EXPECT_TRUE(HoldsTheLock(process));
    EXPECT_EQ(process->state(), QProcess::Running);
}

TEST_F(ProcessTest, EndingTheSessionSavesTheCountdowns)
{
    // There is no random= line, so a saved one comes from the program's own draw. Equal bounds fix
    // that draw: 5 and 5 give a span of 1, floor(r * 1) is 0, and 0 + 5 is 5.
    const QByteArray withoutCountdowns = "[Options]\r\njobs=2\r\n"
                                         "[Job0]\r\nurl=http://a/\r\nactivated=True\r\nenabled=True\r\nlower=5\r\nupper=5\r\n"
                                         "[Job1]\r\nurl=http://b/\r\nactivated=True\r\nenabled=False\r\nlower=2\r\nupper=2\r\n";
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // Written anew each round, as the save of the round before added the countdowns looked for
        // below.
        home.WriteFile(home.JobFile(), withoutCountdowns);
        QProcess* process = Start();
        ASSERT_TRUE(HoldsTheLock(process));
        ::kill(static_cast<pid_t>(process->processId()), signal);
        ASSERT_TRUE(process->waitForFinished(10000)) << signal;
        // A signal left to its default action would give CrashExit.
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << signal;
        const QByteArray saved = home.ReadFile(home.JobFile());
        EXPECT_TRUE(saved.contains("lower=5\r\nupper=5\r\nrandom=5\r\n")) << saved.toStdString();
        EXPECT_TRUE(saved.contains("lower=2\r\nupper=2\r\nrandom=2\r\n")) << saved.toStdString();
        EXPECT_FALSE(QFile::exists(home.Path() + "/runtime/tolvar.lock")) << "the lock is released";
    }
}

TEST_F(ProcessTest, OnAFullDiskTheSaveAtTheEndOfTheSessionFailsAloudAndKeepsTheFile)
{
    const SmallDisk disk(home.ProgramFolder(), QFileInfo(TOLVAR_BINARY).size() + (1 << 20));
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Problem().toStdString();
    }
    // The small disk covers the program folder and hides the copy made by the constructor, so the
    // binary is copied in again.
    ASSERT_TRUE(QFile::copy(TOLVAR_BINARY, home.ProgramPath()));
    const QByteArray oneJob = "[Options]\r\njobs=1\r\n"
                              "[Job0]\r\nurl=http://a/\r\nactivated=True\r\nenabled=True\r\nlower=5\r\nupper=5\r\nrandom=3\r\n";
    home.WriteFile(home.JobFile(), oneJob);
    // Filled only once the job file is in place, so that the save fails with an old content to
    // keep.
    ASSERT_TRUE(disk.Fill());

    QProcess* process = Start();
    ASSERT_TRUE(HoldsTheLock(process));
    // The history's failure is told in the log, which standard output shows.
    QByteArray output;
    // Lets the history fail before the session ends; the loop gives up after 10 seconds without
    // output or when the process ends.
    while (!output.contains("The history file") && process->waitForReadyRead(10000))
        output += process->readAllStandardOutput();
    ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
    ASSERT_TRUE(process->waitForFinished(10000));
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    const QString errors = QString::fromLocal8Bit(process->readAllStandardError());
    EXPECT_TRUE(errors.contains("The job file " + home.JobFile() + " could not be written: No space left on device"))
        << errors.toStdString();
    EXPECT_EQ(home.ReadFile(home.JobFile()), oneJob);
    // The history could not be written either: said once, and nothing of a line is in it.
    EXPECT_EQ(errors.count("The history file " + home.ProgramFolder() + "/tolvar.log could not be written: "
                           "No space left on device"), 1)
        << errors.toStdString();
    EXPECT_EQ(home.ReadFile(home.ProgramFolder() + "/tolvar.log"), "");
    // Nothing of the failed save may stay beside the old file; Hidden lists dot files too.
    EXPECT_EQ(QDir(home.ProgramFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"filler", "tolvar", "tolvar.log", "tvJobs.dat"}));
}

} // namespace
