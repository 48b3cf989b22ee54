#include "platform/DataFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {
namespace {

// Qt names no state folder yet: $XDG_STATE_HOME when it is an absolute path,
// else ~/.local/state, as the XDG base directory rules say.
QString StateFolder()
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    return QDir::isAbsolutePath(state) ? state : QDir::homePath() + QStringLiteral("/.local/state");
}

} // namespace

DataFolders DataFoldersFor(const QString& programPath, const QString& installedProgramPath)
{
    // Canonical paths, so a link to the installed executable, or a path through
    // a linked folder (/bin and /usr/bin), still counts as the installed copy.
    const QString program = QFileInfo(programPath).canonicalFilePath();
    if (program.isEmpty() || program != QFileInfo(installedProgramPath).canonicalFilePath()) {
        const QString beside = QFileInfo(programPath).absolutePath();
        return {beside, beside, beside};
    }
    const QString name = QStringLiteral("/tolvar");
    return {QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + name,
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + name, StateFolder() + name};
}

bool MakePrivateFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    QDir().mkdir(absolute, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QFileInfo(absolute).isDir();
}

} // namespace platform
