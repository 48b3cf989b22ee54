#include "platform/InstanceGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace platform {
namespace {

// Removes a lock file that no running process holds, then takes the lock.
// removeStaleLockFile() removes the file only when it can put a native lock on
// it, which the copy that made it holds until it ends (even while the file is
// still empty). Holding "<lock>.rmlock", as QLockFile does for its own stale
// locks, keeps two copies that start together from removing each other's new lock.
bool TakeOverStaleLock(QLockFile& lock, const QString& path)
{
    QLockFile removal(path + QStringLiteral(".rmlock"));
    return removal.tryLock(0) && lock.removeStaleLockFile() && lock.tryLock(0);
}

// QLockFile does not say why it could not make its file; making a small file
// at the same place finds the reason (a full or read-only folder).
QString WhyTheLockCannotBeMade(const QString& path)
{
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return probe.errorString();
    const bool written = probe.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n') > 0 && probe.flush();
    const QString reason = probe.errorString();
    probe.remove();
    return written ? QStringLiteral("unknown error") : reason;
}

} // namespace

QString InstanceGuard::LockPath()
{
#ifdef Q_OS_WIN
    // The user's own temporary folder (%TEMP%).
    const QString folder = QDir::tempPath();
#else
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
#endif
    return folder + QStringLiteral("/tolvar.lock");
}

std::optional<QString> InstanceGuard::TryAcquire()
{
    const QString path = LockPath();
    auto lock = std::make_unique<QLockFile>(path);
    // A lock is never stale for its age: a copy may run for months.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0) || (lock->error() == QLockFile::LockFailedError && TakeOverStaleLock(*lock, path))) {
        lock_ = std::move(lock);
        return std::nullopt;
    }
    if (lock->error() == QLockFile::LockFailedError)
        return QStringLiteral("There is already an instance of this program running!");
    return QStringLiteral("The lock file %1, which keeps a second copy of this program from running, could not be created: %2")
        .arg(QDir::toNativeSeparators(path), WhyTheLockCannotBeMade(path));
}

void InstanceGuard::Release()
{
    lock_.reset();
}

} // namespace platform
