/*
 * Runs the start-at-login functions of modRegister against real desktop entry files in a temporary
 * home. RegisterStartup writes one file per name, UnregisterStartup deletes it, and
 * IsStartupRegistered reads it back and compares its Exec value with the command that
 * StartupCommand builds from a program path. The tests look at the bytes on disk as well as at the
 * answers, so writer and reader cannot agree on a wrong format unnoticed. Where
 * desktop-file-validate is installed, it judges the written entries too.
 */
#include "desktop/modRegister.h"
#include "platform/Autostart.h"
#include "support/SmallDisk.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

using modRegister::IsStartupRegistered;
using modRegister::RegisterStartup;
using modRegister::StartupCommand;
using modRegister::UnregisterStartup;

const QString kName = QStringLiteral("tolvar");

struct Autostart : ::testing::Test {
    TempHome home;
    // Must stay below home: members are initialised in the order of declaration, and this one asks
    // home for the path.
    QString program = home.ProgramPath();

    // Spells the path out from the home folder instead of asking platform::AutostartEntryPath, so
    // that function can be checked against it. It ignores XDG_CONFIG_HOME, which lets a test show
    // that nothing was written in the usual place.
    QString EntryPath(const QString& name = kName) const
    {
        return home.Path() + QStringLiteral("/.config/autostart/") + name + QStringLiteral(".desktop");
    }

    // Runs desktop-file-validate on the entry; empty when it passes.
    static QString ValidationProblems(const QString& path)
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // A machine without the validator reports no problem, so the tests still pass there on
        // their own byte checks.
        if (validator.isEmpty())
            return QString();
        QProcess process;
        process.start(validator, {path});
        process.waitForFinished();
        const QString output = QString::fromUtf8(process.readAll());
        // An exit code of 0 is not enough: a validator that passes the entry but prints a remark
        // counts as a problem, and the remark becomes part of the failure message.
        return process.exitCode() == 0 && output.isEmpty() ? QString() : QStringLiteral("validator: ") + output;
    }
};

TEST_F(Autostart, RegisterWritesAValidEntryInTheXdgConfigFolder)
{
    RegisterStartup(kName, StartupCommand(program));

    EXPECT_EQ(platform::AutostartEntryPath(kName), EntryPath());
    // The whole file is compared, so line order and the final line feed count too. The file name
    // uses "tolvar" as given, while the Name line starts with a capital.
    const QByteArray expected = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Tolvar\n"
                                "Exec=\"" + program.toUtf8() + "\"\n"
                                "X-GNOME-Autostart-enabled=true\n";
    EXPECT_EQ(home.ReadFile(EntryPath()), expected);
    EXPECT_EQ(ValidationProblems(EntryPath()), QString());
    EXPECT_TRUE(IsStartupRegistered(kName, StartupCommand(program)));
}

TEST_F(Autostart, EntryFollowsXdgConfigHome)
{
    const QString elsewhere = home.Path() + QStringLiteral("/other-config");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(elsewhere)); // TempHome restores it
    RegisterStartup(kName, StartupCommand(program));
    EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/autostart/tolvar.desktop")));
    EXPECT_FALSE(QFile::exists(EntryPath()));
}

TEST_F(Autostart, UnregisterDeletesTheEntryWhateverItHolds)
{
    // The entry names another program on purpose: deletion goes by the file's name and never
    // depends on the Exec line.
    home.WriteFile(EntryPath(), "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n");
    UnregisterStartup(kName);
    EXPECT_FALSE(QFile::exists(EntryPath()));

    // With nothing there it does nothing.
    UnregisterStartup(kName);
    EXPECT_FALSE(QFile::exists(EntryPath()));
    EXPECT_FALSE(IsStartupRegistered(kName, StartupCommand(program)));
}

TEST_F(Autostart, RegisteredOnlyForThisProgramsExactCommand)
{
    const QByteArray path = program.toUtf8();
    struct Case {
        const char* what;
        QByteArray entry; // empty: no file
        bool registered;
    };
    // Only the Exec and Hidden keys of the [Desktop Entry] group decide; Type and Name may be
    // absent. Quotes, blanks around the equals sign and CR LF line ends make no difference, but an
    // extra argument or another letter case does. Hidden=true turns an entry off whether it stands
    // before or after Exec.
    const Case cases[] = {
        {"no entry", "", false},
        {"quoted path", "[Desktop Entry]\nType=Application\nName=Tolvar\nExec=\"" + path + "\"\n", true},
        {"path without quotes", "[Desktop Entry]\nType=Application\nName=Tolvar\nExec=" + path + "\n", true},
        {"blanks around the equals sign", "[Desktop Entry]\nExec = \"" + path + "\"\n", true},
        {"CR LF lines", "[Desktop Entry]\r\nExec=\"" + path + "\"\r\n", true},
        {"letter case differs", "[Desktop Entry]\nExec=\"" + path.toUpper() + "\"\n", false},
        {"program moved elsewhere", "[Desktop Entry]\nExec=\"/opt/old/tolvar\"\n", false},
        {"with an argument", "[Desktop Entry]\nExec=\"" + path + "\" --now\n", false},
        {"hidden", "[Desktop Entry]\nExec=\"" + path + "\"\nHidden=true\n", false},
        {"hidden before Exec", "[Desktop Entry]\nHidden=true\nExec=\"" + path + "\"\n", false},
        {"not hidden", "[Desktop Entry]\nExec=\"" + path + "\"\nHidden=false\n", true},
        {"Exec of another group", "[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=\"" + path + "\"\n", false},
        {"no Exec", "[Desktop Entry]\nType=Application\nName=Tolvar\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left, so that an empty entry really means that there is no
        // file.
        QFile::remove(EntryPath());
        if (!c.entry.isEmpty())
            home.WriteFile(EntryPath(), c.entry);
        EXPECT_EQ(IsStartupRegistered(kName, StartupCommand(program)), c.registered);
    }
}

TEST_F(Autostart, RegisteringAgainReplacesTheEntryWithTheQuotedCommand)
{
    // The old entry differs in two ways, an unquoted foreign path and Hidden=true. Changing Exec
    // alone would leave the entry hidden, and so not registered; the file has to be replaced as a
    // whole.
    home.WriteFile(EntryPath(), "[Desktop Entry]\nType=Application\nName=Tolvar\nExec=/opt/old/tolvar\nHidden=true\n");
    RegisterStartup(kName, StartupCommand(program));
    EXPECT_TRUE(home.ReadFile(EntryPath()).contains("Exec=\"" + program.toUtf8() + "\"\n"));
    EXPECT_FALSE(home.ReadFile(EntryPath()).contains("Hidden"));
    EXPECT_TRUE(IsStartupRegistered(kName, StartupCommand(program)));
}

TEST_F(Autostart, RenamedProgramGetsAnEntryOfItsOwn)
{
    RegisterStartup(kName, StartupCommand(program));
    const QString renamed = home.ProgramFolder() + QStringLiteral("/visitor");
    // The entry written above is for "tolvar". Asking under the new name looks for
    // visitor.desktop, which does not exist yet.
    EXPECT_FALSE(IsStartupRegistered(QStringLiteral("visitor"), StartupCommand(renamed)));

    RegisterStartup(QStringLiteral("visitor"), StartupCommand(renamed));
    EXPECT_TRUE(IsStartupRegistered(QStringLiteral("visitor"), StartupCommand(renamed)));
    EXPECT_TRUE(QFile::exists(EntryPath())); // the old entry stays
}

TEST_F(Autostart, ReservedCharactersAreEscapedAndReadBack)
{
    struct Case {
        QString folder;
        QByteArray exec; // the Exec value as written
    };
    const QString base = home.Path();
    const QByteArray b = base.toUtf8();
    // Two layers of escaping add up. Quoting puts a backslash before a dollar sign, backtick,
    // double quote or backslash, then the string rules double each backslash. So one backslash in
    // the folder becomes two, then four in the file, and $ is written as two backslashes and $. A
    // percent sign is doubled, as a single one would start a field code, and a tab becomes a
    // backslash and t. Blanks, semicolons, ampersands, parentheses and single quotes need only the
    // surrounding double quotes, and é stays as its two UTF-8 bytes.
    const Case cases[] = {
        {base + "/with blank", "\"" + b + "/with blank/tolvar\""},
        {base + "/dollar$HOME", "\"" + b + "/dollar\\\\$HOME/tolvar\""},
        {base + "/back\\slash", "\"" + b + "/back\\\\\\\\slash/tolvar\""},
        {base + "/quote\"d", "\"" + b + "/quote\\\\\"d/tolvar\""},
        {base + "/tick`s", "\"" + b + "/tick\\\\`s/tolvar\""},
        {base + "/100%u", "\"" + b + "/100%%u/tolvar\""},
        {base + "/semi;amp&(paren)'single'", "\"" + b + "/semi;amp&(paren)'single'/tolvar\""},
        {base + QString::fromUtf8("/caf\xc3\xa9"), "\"" + b + "/caf\xc3\xa9/tolvar\""},
        {base + "/tab\there", "\"" + b + "/tab\\there/tolvar\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.folder));
        // The folders are never created: registering works on the text of the path alone.
        const QString path = c.folder + QStringLiteral("/tolvar");
        RegisterStartup(kName, StartupCommand(path));
        const QByteArray entry = home.ReadFile(EntryPath());
        // The line feeds on both sides tie the match to a complete line, so nothing may follow the
        // closing quote.
        EXPECT_TRUE(entry.contains("\nExec=" + c.exec + "\n")) << entry.constData();
        EXPECT_EQ(ValidationProblems(EntryPath()), QString());
        // Reading has to undo both layers in reverse order to arrive at the same command.
        EXPECT_TRUE(IsStartupRegistered(kName, StartupCommand(path)));
    }
}

TEST_F(Autostart, OnAFullDiskTheEntryStaysAsItWas)
{
    const QString folder = home.Path() + QStringLiteral("/.config/autostart");
    // The folder has to exist before the small disk is mounted on it.
    QDir().mkpath(folder);
    const SmallDisk disk(folder, 64 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Problem().toStdString();
    }
    // Registers after mounting, so that the old entry lies on the small disk and not in the folder
    // beneath it.
    RegisterStartup(kName, StartupCommand(program));
    const QByteArray old = home.ReadFile(EntryPath());
    ASSERT_TRUE(disk.Fill());

    // Another path than before, so a write that got through would change the bytes compared below.
    RegisterStartup(kName, StartupCommand(home.Path() + QStringLiteral("/elsewhere/tolvar")));

    EXPECT_EQ(home.ReadFile(EntryPath()), old);
    // Besides the disk's filler only the entry is listed: the failed write left no other visible
    // file behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              (QStringList{"filler", "tolvar.desktop"}));
}

} // namespace
