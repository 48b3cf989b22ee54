// The Windows forms of the platform services, against the real registry and
// shell of the Windows (or wine) that runs the test.
#include "desktop/modRegister.h"
#include "platform/Autostart.h"
#include "platform/DataFolders.h"
#include "platform/DefaultApplication.h"

#include "support/QtPrint.h"

#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

namespace {

// Relative to HKEY_CURRENT_USER, so the tests change only the current user's startup entries.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The pointer leads into the string's own buffer and is valid only while that string lives
// unchanged. A temporary passed here lasts until the end of the full expression, which is enough
// for a registry call. The cast relies on wchar_t having 16 bits, as it does on Windows.
const wchar_t* Wide(const QString& text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// The tests write to the real registry, so each takes a fresh name that cannot meet an existing
// entry. Id128 gives 32 hex digits without braces or dashes, which also keeps the name valid as a
// URL scheme.
QString UniqueName()
{
    return QStringLiteral("tolvar-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

void SetRegistryText(const QString& key, const QString& name, const QString& value)
{
    // A null name writes the key's default value. The size is in bytes and includes the
    // terminating null: the 21 characters of "C:\Tools\tolvar.exe" with its quotes make 22 * 2 =
    // 44 bytes. Keys missing on the way are created.
    RegSetKeyValueW(HKEY_CURRENT_USER, Wide(key), name.isEmpty() ? nullptr : Wide(name), REG_SZ, Wide(value),
                    DWORD((value.size() + 1) * sizeof(wchar_t)));
}

QString KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    const QString folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    // The shell allocates the path and the caller must free it, which is possible only after the
    // text has been copied into the QString.
    CoTaskMemFree(path);
    return folder;
}

TEST(WindowsStartup, TheRunValueHoldsTheQuotedCommandWithBackslashes)
{
    const QString name = UniqueName();
    const QString program = QStringLiteral("C:/Program Files/Tolvar/tolvar.exe");
    const QString command = modRegister::StartupCommand(program);
    EXPECT_EQ(command, QStringLiteral("\"C:\\Program Files\\Tolvar\\tolvar.exe\""));

    EXPECT_FALSE(modRegister::IsStartupRegistered(name, command));
    modRegister::RegisterStartup(name, command);
    EXPECT_EQ(platform::ReadStartupCommand(name), command);
    EXPECT_TRUE(modRegister::IsStartupRegistered(name, command));

    modRegister::UnregisterStartup(name);
    EXPECT_EQ(platform::ReadStartupCommand(name), std::nullopt);
    EXPECT_FALSE(modRegister::IsStartupRegistered(name, command));
    modRegister::UnregisterStartup(name); // nothing there: nothing happens
}

// Writes the Run value directly rather than through RegisterStartup, so that forms the program
// would not write itself are read too. Quotes and letter case make no difference, but an added
// argument or another folder does.
TEST(WindowsStartup, RegisteredOnlyForThisProgramsExactCommand)
{
    const QString command = modRegister::StartupCommand(QStringLiteral("C:/Tools/tolvar.exe"));
    const struct {
        const char* what;
        const char* value;
        bool registered;
    } cases[] = {
        {"quoted path", "\"C:\\Tools\\tolvar.exe\"", true},
        {"path without quotes", "C:\\Tools\\tolvar.exe", true},
        {"letter case differs: the same path on Windows", "\"C:\\TOOLS\\Tolvar.EXE\"", true},
        {"with an argument", "\"C:\\Tools\\tolvar.exe\" /now", false},
        {"another program", "\"C:\\Old\\tolvar.exe\"", false},
    };
    const QString name = UniqueName();
    for (const auto& c : cases) {
        // Every case overwrites the same value, so one UnregisterStartup after the loop removes
        // them all.
        SetRegistryText(QString::fromWCharArray(kRunKey), name, QString::fromUtf8(c.value));
        EXPECT_EQ(modRegister::IsStartupRegistered(name, command), c.registered) << c.what;
    }
    modRegister::UnregisterStartup(name);
}

TEST(WindowsStartup, AnEntrySwitchedOffInTaskManagerReadsAsOffAndCheckingSwitchesItOn)
{
    // Windows keeps the Task Manager switch apart from the Run value, under the same value name.
    // An entry can therefore still have its command and yet be off.
    const QString approvedKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
    const QString name = UniqueName();
    const QString command = modRegister::StartupCommand(QStringLiteral("C:/Tools/tolvar.exe"));
    ASSERT_EQ(modRegister::RegisterStartup(name, command), std::nullopt);
    const auto setSwitch = [&](BYTE first) {
        // Only the first byte is given and the other eleven are zero; that byte alone makes the
        // difference between the two states below.
        const BYTE state[12] = {first};
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, Wide(approvedKey), Wide(name), REG_BINARY, state, sizeof state),
                  ERROR_SUCCESS);
    };
    setSwitch(0x02);
    EXPECT_TRUE(modRegister::IsStartupRegistered(name, command)) << "switched on";
    setSwitch(0x03);
    EXPECT_FALSE(modRegister::IsStartupRegistered(name, command)) << "switched off";

    ASSERT_EQ(modRegister::RegisterStartup(name, command), std::nullopt);
    EXPECT_TRUE(modRegister::IsStartupRegistered(name, command));
    // Registering again removes the switch value instead of rewriting it. Without buffers the call
    // only asks whether the value exists, so anything but success means that it is gone.
    EXPECT_NE(RegGetValueW(HKEY_CURRENT_USER, Wide(approvedKey), Wide(name), RRF_RT_ANY, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    modRegister::UnregisterStartup(name);
}

TEST(WindowsDataFolders, OnlyACopyUnderProgramFilesKeepsItsFilesInTheUsersFolders)
{
    const QString programFiles = KnownFolder(FOLDERID_ProgramFiles);
    // Temporary files and history share the local folder, while the jobs go to the roaming one.
    const QString local = KnownFolder(FOLDERID_LocalAppData) + "/Tolvar";
    const platform::DataFolders user{KnownFolder(FOLDERID_RoamingAppData) + "/Tolvar", local, local};
    const struct {
        const char* what;
        QString program;
        platform::DataFolders expected;
    } cases[] = {
        {"unpacked in a folder of the user's", "C:/Users/Public/Tolvar/tolvar.exe",
         {"C:/Users/Public/Tolvar", "C:/Users/Public/Tolvar", "C:/Users/Public/Tolvar"}},
        {"installed under Program Files", programFiles + "/Tolvar/tolvar.exe", user},
        {"the same in other letter case", programFiles.toUpper() + "/TOLVAR/TOLVAR.EXE", user},
        {"a folder whose name only starts alike", programFiles + " Old/tolvar.exe",
         {programFiles + " Old", programFiles + " Old", programFiles + " Old"}},
    };
    for (const auto& c : cases) {
        // The installed path is empty here, so the program's location alone decides.
        const platform::DataFolders folders = platform::DataFoldersFor(c.program, QString());
        EXPECT_EQ(folders.jobs, c.expected.jobs) << c.what;
        EXPECT_EQ(folders.temporary, c.expected.temporary) << c.what;
        EXPECT_EQ(folders.history, c.expected.history) << c.what;
    }
}

TEST(WindowsDefaultApplication, TheShellsAssociationGivesTheExecutable)
{
    // A URL scheme of the test's own, registered for the current user as a
    // browser registers "http".
    const QString scheme = UniqueName();
    const QString classes = QStringLiteral("Software\\Classes\\") + scheme;
    SetRegistryText(classes, QString(), QStringLiteral("URL:Test Protocol"));
    // The shell takes the key for a URL scheme because this value exists; its text may be empty.
    SetRegistryText(classes, QStringLiteral("URL Protocol"), QString());
    // The quotes keep the path with its space together, and "%1" is where the shell puts the URL.
    // The expected result is the path alone, without quotes or argument.
    SetRegistryText(classes + QStringLiteral("\\shell\\open\\command"), QString(),
                    QStringLiteral("\"C:\\Browsers\\Test Browser\\browser.exe\" \"%1\""));

    EXPECT_EQ(platform::DefaultApplicationForScheme(scheme), QStringLiteral("C:\\Browsers\\Test Browser\\browser.exe"));
    // A scheme that nobody registered gives an empty string.
    EXPECT_EQ(platform::DefaultApplicationForScheme(UniqueName()), QString());
    // Deletes the key with its subkeys, so shell\open\command goes too.
    RegDeleteTreeW(HKEY_CURRENT_USER, Wide(classes));
}

} // namespace
