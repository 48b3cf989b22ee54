#include "platform/DataFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <shlobj.h>
#endif

namespace platform {
namespace {

const QString kFolderName = QStringLiteral("Tolvar");

#ifdef Q_OS_WIN

QString KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)))
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return folder;
}

// A copy installed under Program Files, where a user cannot write.
bool IsInstalledCopy(const QString& programPath, const QString&)
{
    const QString program = QFileInfo(programPath).absoluteFilePath();
    for (REFKNOWNFOLDERID id : {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86}) {
        const QString folder = KnownFolder(id);
        if (!folder.isEmpty() && program.startsWith(folder + u'/', Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// %APPDATA%\Tolvar for the job file, which roams with the user;
// %LOCALAPPDATA%\Tolvar for passing files and the visit history.
DataFolders UserFolders()
{
    const QString local = KnownFolder(FOLDERID_LocalAppData) + u'/' + kFolderName;
    return {KnownFolder(FOLDERID_RoamingAppData) + u'/' + kFolderName, local, local};
}

#else

// The copy whose executable is the installed one. Canonical paths, so a link to
// the installed executable, or a path through a linked folder (/bin and
// /usr/bin), still counts.
bool IsInstalledCopy(const QString& programPath, const QString& installedProgramPath)
{
    const QString program = QFileInfo(programPath).canonicalFilePath();
    return !program.isEmpty() && program == QFileInfo(installedProgramPath).canonicalFilePath();
}

// Qt names no state folder yet: $XDG_STATE_HOME when it is an absolute path,
// else ~/.local/state, as the XDG base directory rules say.
QString StateFolder()
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    return QDir::isAbsolutePath(state) ? state : QDir::homePath() + QStringLiteral("/.local/state");
}

// $XDG_CONFIG_HOME/tolvar for the job file, $XDG_CACHE_HOME/tolvar for passing
// files, $XDG_STATE_HOME/tolvar for the visit history.
DataFolders UserFolders()
{
    const QString name = u'/' + kFolderName.toLower();
    return {QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + name,
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + name, StateFolder() + name};
}

#endif

} // namespace

DataFolders DataFoldersFor(const QString& programPath, const QString& installedProgramPath)
{
    if (IsInstalledCopy(programPath, installedProgramPath))
        return UserFolders();
    const QString beside = QFileInfo(programPath).absolutePath();
    return {beside, beside, beside};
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
