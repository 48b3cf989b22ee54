#include "platform/Autostart.h"

#include "platform/AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace platform {
namespace {

QString AutostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

} // namespace

QString AutostartEntryPath(const QString& name)
{
    return AutostartFolder() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

std::optional<QByteArray> ReadAutostartEntry(const QString& name)
{
    QFile file(AutostartEntryPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void SaveAutostartEntry(const QString& name, const QByteArray& content)
{
    QDir().mkpath(AutostartFolder());
    WriteFileAtomically(AutostartEntryPath(name), content);
}

void DeleteAutostartEntry(const QString& name)
{
    QFile::remove(AutostartEntryPath(name));
}

} // namespace platform
