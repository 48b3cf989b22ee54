/*
 * Thin calls into Qt that hand a program, a URL or a file over to the system.
 */
#include "platform/Launcher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace platform {

bool StartProgram(const QString& program, const QString& argument)
{
    return QProcess::startDetached(program, {argument});
}

void OpenUrl(const QString& url)
{
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

bool OpenFile(const QString& path)
{
    // The path is checked first, so a missing file gives false without asking the desktop.
    return QFileInfo::exists(path) && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace platform
