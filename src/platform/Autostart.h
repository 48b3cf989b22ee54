#pragma once

#include <QString>

#include <optional>

namespace platform {

// The user's start-at-logon registrations: a command that the desktop runs at
// the next log-on, kept under a name. On Linux it is the autostart entry
// "<name>.desktop" in $XDG_CONFIG_HOME/autostart (by default ~/.config/autostart);
// on Windows the value <name> under the current user's Run key in the registry,
// which the user may switch off (Task Manager's StartupApproved value).

// The registered command; nothing when there is none, it cannot be read, or the
// entry is hidden or switched off.
std::optional<QString> ReadStartupCommand(const QString& name);

// Registers the command whole (a missing folder or key is created), replacing a
// registration of the same name, and switched on. A failure leaves the old one
// as it was; its reason comes back.
std::optional<QString> SaveStartupCommand(const QString& name, const QString& command);

// Removes the registration; nothing happens when there is none. The reason
// comes back when it could not be removed.
std::optional<QString> DeleteStartupCommand(const QString& name);

// How the system compares paths: without regard to case on Windows.
extern const Qt::CaseSensitivity kPathCase;

#ifndef Q_OS_WIN
QString AutostartEntryPath(const QString& name);
#endif

} // namespace platform
