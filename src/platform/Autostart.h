#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// The user's autostart entries: "<name>.desktop" in $XDG_CONFIG_HOME/autostart
// (by default ~/.config/autostart), started by the desktop at the next log-on.

QString AutostartEntryPath(const QString& name);

// The entry's bytes; nothing when there is no such file or it cannot be read.
std::optional<QByteArray> ReadAutostartEntry(const QString& name);

// Writes the entry whole (the folder is created when missing), replacing one of
// the same name. A failure leaves the old entry as it was and is not reported.
void SaveAutostartEntry(const QString& name, const QByteArray& content);

// Deletes the entry; nothing happens when there is none.
void DeleteAutostartEntry(const QString& name);

} // namespace platform
