/*
 * Puts a readable sentence before the reason the platform gives when a startup entry cannot be
 * saved or deleted; success comes back as nothing. The query compares the stored command with the
 * expected one.
 */
#include "desktop/modRegister.h"

#include "platform/Autostart.h"

#include <QDir>

#include <optional>

namespace modRegister {

QString StartupCommand(const QString& programPath)
{
    return u'"' + QDir::toNativeSeparators(programPath) + u'"';
}

std::optional<QString> RegisterStartup(const QString& name, const QString& command)
{
    if (const std::optional<QString> reason = platform::SaveStartupCommand(name, command))
        return QStringLiteral("Tolvar could not be set to start at log-on: ") + *reason;
    return std::nullopt;
}

std::optional<QString> UnregisterStartup(const QString& name)
{
    if (const std::optional<QString> reason = platform::DeleteStartupCommand(name))
        return QStringLiteral("Tolvar could not be kept from starting at log-on: ") + *reason;
    return std::nullopt;
}

bool IsStartupRegistered(const QString& name, const QString& command)
{
    const std::optional<QString> registered = platform::ReadStartupCommand(name);
    const auto same = [](const QString& a, QStringView b) { return a.compare(b, platform::kPathCase) == 0; };
    // An entry stored without quotes matches too: a quoted "/opt/a" in `command` is also compared
    // as /opt/a. The first and last characters are dropped unseen, so `command` must be quoted;
    // the size test keeps sliced in range.
    return registered
        && (same(*registered, command) || (command.size() >= 2 && same(*registered, QStringView(command).sliced(1, command.size() - 2))));
}

} // namespace modRegister
