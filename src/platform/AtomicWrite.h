#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// Replaces the file at path with content. The content goes to a temporary file
// beside it, which takes the file's place only when every byte was written and
// flushed to disk; otherwise the file stays as it was, the temporary file is
// removed, and the reason comes back.
std::optional<QString> WriteFileAtomically(const QString& path, const QByteArray& content);

} // namespace platform
