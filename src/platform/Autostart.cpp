/*
 * Keeps a start-at-logon command as an XDG autostart entry, one .desktop file per name. Saving
 * passes the command through ExecValue, which adds the quoting and then the string escapes, and
 * hands the finished text to WriteFileAtomically. Reading goes the other way: ParseDesktopEntry
 * picks out the raw Exec value and CommandOfExecValue takes the two layers off in reverse order.
 * Nothing is cached, so each read sees the file as it is on disk.
 */
#include "platform/Autostart.h"

#include "platform/AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

namespace platform {

// A namespace-scope const is normally local to its file; the extern declaration in the included
// header is what lets other files link to this one.
const Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;

namespace {

QString AutostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

// Characters that need a backslash inside a double-quoted Exec argument.
bool IsReservedInQuotes(QChar c)
{
    return c == u'"' || c == u'`' || c == u'$' || c == u'\\';
}

// The escapes of every string value of a desktop entry.
QString EscapeString(const QString& text)
{
    QString out;
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// Undoes EscapeString in a single pass, so an escaped backslash followed by "n" stays a backslash
// and an "n" rather than becoming a line feed. Unknown escapes keep their backslash.
QString UnescapeString(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept; the test also keeps
        // the ++i below within the text.
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i].unicode()) {
        case u's': out += u' '; break;
        case u'n': out += u'\n'; break;
        case u't': out += u'\t'; break;
        case u'r': out += u'\r'; break;
        case u'\\': out += u'\\'; break;
        default: out += u'\\'; out += text[i];
        }
    }
    return out;
}

struct DesktopEntry {
    // Empty when the group has no Exec key, which differs from a key with an empty value.
    std::optional<QString> exec;
    bool hidden = false;
};

// The keys of the [Desktop Entry] group that decide whether the program starts.
DesktopEntry ParseDesktopEntry(const QByteArray& content)
{
    DesktopEntry entry;
    bool inMainGroup = false;
    for (QString line : QString::fromUtf8(content).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(u'[')) {
            // Other groups may hold an Exec key of their own, so leaving the main group stops the
            // reading of keys.
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inMainGroup || line.startsWith(u'#') || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // Trimming comes before unescaping, so a space written as "\s" at either end survives.
        const QString value = line.mid(equals + 1).trimmed();
        // The first Exec counts, but the last Hidden does.
        if (key == QStringLiteral("Exec") && !entry.exec)
            entry.exec = value;
        else if (key == QStringLiteral("Hidden"))
            entry.hidden = value == QStringLiteral("true");
    }
    return entry;
}

// The Exec value for a command: inside the double quotes the reserved
// characters take a backslash, "%" is doubled, then the string escapes apply.
QString ExecValue(const QString& command)
{
    QString exec;
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    const bool quoted = command.size() >= 2 && command.startsWith(u'"') && command.endsWith(u'"');
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        const bool delimiter = quoted && (i == 0 || i == command.size() - 1);
        if (quoted && !delimiter && IsReservedInQuotes(c))
            exec += u'\\';
        exec += c;
        if (c == u'%')
            exec += u'%';
    }
    // For the command "/a$b/50%" with its quotes, the loop yields "/a\$b/50%%", and this step
    // doubles the backslash: "/a\\$b/50%%".
    return EscapeString(exec);
}

// The command read back from an Exec value, undoing ExecValue.
QString CommandOfExecValue(const QString& written)
{
    const QString value = UnescapeString(written);
    QString command;
    bool inQuotes = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        const bool hasNext = i + 1 < value.size();
        if (c == u'%' && hasNext && value[i + 1] == u'%') {
            // Skips the first of the two signs; the append at the end of the loop adds the second,
            // so "%%" gives one "%".
            ++i;
        } else if (inQuotes && c == u'\\' && hasNext && IsReservedInQuotes(value[i + 1])) {
            // The continue keeps an escaped quote from switching inQuotes.
            command += value[++i];
            continue;
        } else if (c == u'"') {
            inQuotes = !inQuotes;
        }
        command += c;
    }
    return command;
}

} // namespace

QString AutostartEntryPath(const QString& name)
{
    return AutostartFolder() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

std::optional<QString> ReadStartupCommand(const QString& name)
{
    QFile file(AutostartEntryPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const DesktopEntry entry = ParseDesktopEntry(file.readAll());
    if (entry.hidden || !entry.exec)
        return std::nullopt;
    return CommandOfExecValue(*entry.exec);
}

std::optional<QString> SaveStartupCommand(const QString& name, const QString& command)
{
    const QStringList lines = {
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Name=Tolvar"),
        QStringLiteral("Exec=") + ExecValue(command),
        QStringLiteral("X-GNOME-Autostart-enabled=true"),
    };
    // The folder must exist first, because the temporary file is written beside the entry.
    if (!QDir().mkpath(AutostartFolder()))
        return QStringLiteral("the folder %1 could not be made").arg(QDir::toNativeSeparators(AutostartFolder()));
    return WriteFileAtomically(AutostartEntryPath(name), (lines.join(u'\n') + u'\n').toUtf8());
}

std::optional<QString> DeleteStartupCommand(const QString& name)
{
    QFile file(AutostartEntryPath(name));
    // A missing entry counts as success, so deleting twice reports no error.
    if (!file.exists() || file.remove())
        return std::nullopt;
    return file.errorString();
}

} // namespace platform
