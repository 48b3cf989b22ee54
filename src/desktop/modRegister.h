#pragma once

#include <QString>

#include <optional>

// Start at logon: a registration named after the program's base name that holds
// the command that starts the program.
namespace modRegister {

// The running executable's absolute path, with the system's own separators, in
// double quotes.
QString StartupCommand(const QString& programPath);

// Writes the entry `name` so that the desktop runs `command` at the next log-on.
// Returns the message for the user when it could not.
std::optional<QString> RegisterStartup(const QString& name, const QString& command);

// Deletes the entry `name`, whatever it holds; nothing happens when there is
// none. Returns the message for the user when it could not.
std::optional<QString> UnregisterStartup(const QString& name);

// True when the entry `name` exists, is not hidden or switched off, and its
// command is exactly `command` or the same text without its two double quotes
// (case significant, but on Windows, where paths are not).
bool IsStartupRegistered(const QString& name, const QString& command);

} // namespace modRegister
