#include "platform/Launcher.h"

#include <QDesktopServices>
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

void OpenFile(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace platform
