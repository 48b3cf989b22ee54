#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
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
    QSaveFile file(AutostartEntryPath(name));
    if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size())
        file.commit();
}

void DeleteAutostartEntry(const QString& name)
{
    QFile::remove(AutostartEntryPath(name));
}

} // namespace platform
