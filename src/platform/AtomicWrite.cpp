#include "platform/AtomicWrite.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace platform {
namespace {

// Writes all of content, flushes it and syncs it to disk. A short write is
// retried, so that the write that cannot go on reports its reason.
bool WriteAndSync(QSaveFile& file, const QByteArray& content, QString& reason)
{
    for (qsizetype done = 0; done < content.size();) {
        const qint64 written = file.write(content.constData() + done, content.size() - done);
        if (written <= 0) {
            reason = file.errorString();
            return false;
        }
        done += written;
    }
    if (!file.flush()) {
        reason = file.errorString();
        return false;
    }
    if (::fsync(file.handle()) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

std::optional<QString> WriteFileAtomically(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // QSaveFile::commit() puts the temporary file in place even after a short
    // write or a failed flush (a full disk), so each step is checked first.
    QString reason;
    if (!WriteAndSync(file, content, reason)) {
        file.cancelWriting(); // the temporary file is removed with the object
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace platform
