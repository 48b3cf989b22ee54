// tolvar.com as a user meets it in cmd.exe: "tolvar --report" runs it (cmd finds
// .com before .exe), cmd waits for it, so its lines come before those of the
// next command, and %ERRORLEVEL% is tolvar.exe's exit status.
//
// Wine's cmd waits for a windowed program too when it runs a command given with
// /c; Windows' waits for console programs alone, and tells them apart as the
// shell's file information does.
#include "history/StatsDatabase.h"
#include "history/StatsTestData.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

using namespace statstest;

namespace {

struct Output {
    QString out;
    QString err;
};

class ConsoleCompanion : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::copy(TOLVAR_BINARY, Exe()));
        ASSERT_TRUE(QFile::copy(TOLVAR_CONSOLE_COMPANION, Folder() + "/tolvar.com"));
    }

    QString Folder() const { return home.ProgramFolder(); }
    QString Exe() const { return Folder() + "/tolvar.exe"; }
    QString Database() const { return Folder() + "/tolvar.db"; }

    void RecordVisits() const
    {
        StatsDatabase database(Database(), StatsDatabase::Mode::ReadWrite);
        ASSERT_TRUE(database.Open());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        database.Record({Answered("http://a.test/", now - 3 * kHour, 120), Failed("http://a.test/", now - 2 * kHour),
                         Answered("http://b.test/", now - kHour, 80)});
    }

    static Output Finish(QProcess& process)
    {
        EXPECT_TRUE(process.waitForFinished(120000)) << process.errorString().toStdString();
        return {QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // COMMAND typed in cmd.exe in the program folder, then an echo of the
    // status that cmd holds once it comes back (read when the echo runs).
    Output InCmd(const QString& command) const
    {
        QProcess process;
        process.setWorkingDirectory(Folder());
        process.setProgram(QStringLiteral("cmd.exe"));
        process.setNativeArguments("/v:on /c " + command + " & echo status=!ERRORLEVEL!");
        process.start();
        return Finish(process);
    }

    // What tolvar.exe itself writes, started directly and waited for.
    Output Direct(const QStringList& arguments) const
    {
        QProcess process;
        process.start(Exe(), arguments);
        return Finish(process);
    }

    TempHome home;
};

// A console program's type is "PE" with no Windows version in its high word.
bool IsConsoleProgram(const QString& path)
{
    const DWORD_PTR type = SHGetFileInfoW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), 0,
                                          nullptr, 0, SHGFI_EXETYPE);
    return LOWORD(type) == IMAGE_NT_SIGNATURE && HIWORD(type) == 0;
}

TEST_F(ConsoleCompanion, IsAConsoleProgramAndTolvarExeStaysAWindowedOne)
{
    EXPECT_TRUE(IsConsoleProgram(Folder() + "/tolvar.com"));
    // Started at log-on or from the Start menu, tolvar.exe shows no console window.
    EXPECT_FALSE(IsConsoleProgram(Exe()));
}

TEST_F(ConsoleCompanion, CmdWaitsForTheReportAndGetsItsStatus)
{
    const QString noDatabase = "no statistics yet: " + QDir::toNativeSeparators(Database());
    struct Case {
        const char* name;
        bool database;
        QString command;
        QString status;
        QString err; // a part of standard error, or nothing when empty
    };
    const Case cases[] = {
        {"without a database", false, "tolvar --report", "1", noDatabase},
        // The quoted argument reaches tolvar.exe whole.
        {"usage error", false, R"(tolvar --report --period "7 d")", "2", R"(the period "7 d" is none of)"},
        {"report", true, "tolvar --report", "0", ""},
        {"report as CSV", true, "tolvar --report --csv --period 7d", "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Database());
        if (c.database)
            RecordVisits();
        const Output run = InCmd(c.command);
        const QString ended = "status=" + c.status + "\r\n";
        ASSERT_TRUE(run.out.endsWith(ended)) << run.out.toStdString();
        if (c.database) {
            // Every line of the report, as tolvar.exe writes it, before the echo.
            const Output direct = Direct(QProcess::splitCommand(c.command).mid(1));
            ASSERT_TRUE(direct.out.contains("http://b.test/")) << direct.out.toStdString() << direct.err.toStdString();
            EXPECT_EQ(run.out, direct.out + ended);
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.out, ended);
            EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
        }
    }
}

TEST_F(ConsoleCompanion, StandardErrorStillShowsWhenStandardOutputGoesToAFile)
{
    const QString file = Folder() + "/out.txt";
    Output run = InCmd("tolvar --report > out.txt");
    EXPECT_EQ(run.out, "status=1\r\n");
    EXPECT_TRUE(run.err.contains("no statistics yet")) << run.err.toStdString();
    EXPECT_EQ(home.ReadFile(file), "");

    RecordVisits();
    run = InCmd("tolvar --report --csv > out.txt");
    EXPECT_EQ(run.out, "status=0\r\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(QString::fromUtf8(home.ReadFile(file)), Direct({"--report", "--csv"}).out);
}

TEST_F(ConsoleCompanion, WithoutTolvarExeBesideItItSaysSo)
{
    ASSERT_TRUE(QFile::remove(Exe()));
    const Output run = InCmd("tolvar --report");
    EXPECT_EQ(run.out, "status=1\r\n");
    EXPECT_TRUE(run.err.contains("tolvar: " + QDir::toNativeSeparators(Exe()) + " could not be started: "))
        << run.err.toStdString();
}

} // namespace
