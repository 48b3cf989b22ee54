/*
 * Checks where the program keeps its jobs, temporary files and history, and how such a folder is
 * created. The fixture puts two real executables in a temporary home: one installed under usr/bin,
 * one in a program folder. DataFoldersFor compares the running program with the installed one. If
 * both paths lead to the same file, the three folders come from the XDG variables or their
 * defaults in the home folder; otherwise all three are the program's own folder. The environment
 * is read at every call, so a test sets its variables before it asks.
 */
#include "platform/DataFolders.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using platform::DataFolders;
using platform::DataFoldersFor;

// An "installed" executable in a bin folder of the temporary home, and the
// program folder's copy of it, so both are real files with canonical paths.
class DataFoldersTest : public ::testing::Test {
protected:
    DataFoldersTest()
    {
        home.WriteFile(Installed(), "program");
        home.WriteFile(home.ProgramPath(), "program");
    }

    QString Installed() const { return home.Path() + "/usr/bin/tolvar"; }

    TempHome home;
};

TEST_F(DataFoldersTest, OnlyTheInstalledExecutableKeepsItsFilesInTheUsersFolders)
{
    // One link stands for a folder in the middle of the path, the other for the executable itself.
    // Both lead to usr/bin/tolvar, so comparing the paths as text would miss that they are the
    // installed program.
    QFile::link(home.Path() + "/usr", home.Path() + "/usr-link");
    QFile::link(Installed(), home.ProgramFolder() + "/tolvar-link");
    const QString beside = home.ProgramFolder();
    const DataFolders user{home.Path() + "/.config/tolvar", home.Path() + "/.cache/tolvar",
                           home.Path() + "/.local/state/tolvar"};
    const struct {
        const char* name;
        QString program;
        DataFolders expected;
    } cases[] = {
        {"a copy beside its files", home.ProgramPath(), {beside, beside, beside}},
        {"a copy that does not exist", home.ProgramFolder() + "/gone", {beside, beside, beside}},
        {"the installed executable", Installed(), user},
        {"the same through a linked folder", home.Path() + "/usr-link/bin/tolvar", user},
        {"a link to the installed executable", home.ProgramFolder() + "/tolvar-link", user},
    };
    for (const auto& c : cases) {
        const DataFolders folders = DataFoldersFor(c.program, Installed());
        EXPECT_EQ(folders.jobs, c.expected.jobs) << c.name;
        EXPECT_EQ(folders.temporary, c.expected.temporary) << c.name;
        EXPECT_EQ(folders.history, c.expected.history) << c.name;
    }
    // With an empty installed path no program counts as the installed one, so even the executable
    // in usr/bin gets its own folder.
    EXPECT_EQ(DataFoldersFor(Installed(), QString()).jobs, home.Path() + "/usr/bin") << "nothing installed";
}

TEST_F(DataFoldersTest, TheUsersFoldersFollowTheXdgVariablesElseTheHomeFolder)
{
    // Three different folder names, so that a variable read for the wrong purpose shows up.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.Path() + "/settings"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.Path() + "/scratch"));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.Path() + "/kept"));
    DataFolders folders = DataFoldersFor(Installed(), Installed());
    EXPECT_EQ(folders.jobs, home.Path() + "/settings/tolvar");
    EXPECT_EQ(folders.temporary, home.Path() + "/scratch/tolvar");
    EXPECT_EQ(folders.history, home.Path() + "/kept/tolvar");

    qputenv("XDG_STATE_HOME", "relative/state"); // not absolute: ignored
    EXPECT_EQ(DataFoldersFor(Installed(), Installed()).history, home.Path() + "/.local/state/tolvar");

    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_STATE_HOME");
    folders = DataFoldersFor(Installed(), Installed());
    EXPECT_EQ(folders.jobs, home.Path() + "/.config/tolvar");
    EXPECT_EQ(folders.temporary, home.Path() + "/.cache/tolvar");
    EXPECT_EQ(folders.history, home.Path() + "/.local/state/tolvar");

    folders = DataFoldersFor(home.ProgramPath(), Installed());
    EXPECT_EQ(folders.jobs, home.ProgramFolder()) << "a copy beside its files ignores them";
}

TEST_F(DataFoldersTest, AMissingFolderIsMadeForItsOwnerAloneAndAnExistingOneIsLeftAsItIs)
{
    // Neither "new" nor "parent" exists yet, so the call has to make the whole chain.
    const QString folder = home.Path() + "/new/parent/tolvar";
    ASSERT_TRUE(platform::MakePrivateFolder(folder));
    // Owner, group and others; the "user" bits only repeat the owner's here.
    const QFile::Permissions mode = QFileInfo(folder).permissions() & QFile::Permissions::fromInt(0x7077);
    // A folder for its owner alone reads as 0x7700, which the mask turns into 0x7000. Read access
    // for the group would add 0x0040 and fail here.
    EXPECT_EQ(mode, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Taken before the call, so the check holds whatever mode the program folder was created with.
    const QFile::Permissions open = QFileInfo(home.ProgramFolder()).permissions();
    EXPECT_TRUE(platform::MakePrivateFolder(home.ProgramFolder()));
    EXPECT_EQ(QFileInfo(home.ProgramFolder()).permissions(), open);

    home.WriteFile(home.Path() + "/file", "x");
    EXPECT_FALSE(platform::MakePrivateFolder(home.Path() + "/file/tolvar")) << "a parent that is a file";
}

} // namespace
