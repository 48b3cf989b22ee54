#include "desktop/modRegister.h"

#include "platform/Autostart.h"

#include <QDir>

#include <optional>

namespace modRegister {

QString StartupCommand(const QString& programPath)
{
    return u'"' + QDir::toNativeSeparators(programPath) + u'"';
}

void RegisterStartup(const QString& name, const QString& command)
{
    platform::SaveStartupCommand(name, command);
}

void UnregisterStartup(const QString& name)
{
    platform::DeleteStartupCommand(name);
}

bool IsStartupRegistered(const QString& name, const QString& command)
{
    const std::optional<QString> registered = platform::ReadStartupCommand(name);
    return registered
        && (*registered == command || (command.size() >= 2 && *registered == command.mid(1, command.size() - 2)));
}

} // namespace modRegister
