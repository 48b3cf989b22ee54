#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// Replaces the file at path with content. The content goes to a temporary file
// beside it, which takes the file's place only when every byte was written and
// flushed to disk; otherwise the file stays as it was, the temporary file is
// removed, and the reason comes back. A file that did not exist is made
// readable by its user alone (it may hold a password); one that existed keeps
// its permissions.
std::optional<QString> WriteFileAtomically(const QString& path, const QByteArray& content);

} // namespace platform
