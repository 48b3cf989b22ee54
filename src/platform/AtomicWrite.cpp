#include "platform/AtomicWrite.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace platform {
namespace {

// Makes the file's written bytes reach the disk, so that a full disk that the
// system finds only then is reported before the file takes the old one's place.
bool SyncToDisk(QSaveFile& file)
{
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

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
    if (!SyncToDisk(file)) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

std::optional<QString> WriteFileAtomically(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    const bool isNew = !QFileInfo::exists(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // The temporary file's permissions become the file's.
    if (isNew)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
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
