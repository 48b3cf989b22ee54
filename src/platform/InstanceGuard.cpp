#include "platform/InstanceGuard.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

QString InstanceGuard::LockPath()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/tolvar.lock");
}

bool InstanceGuard::TryAcquire()
{
    auto lock = std::make_unique<QLockFile>(LockPath());
    // A lock whose owner no longer runs is removed by tryLock; the stale time
    // only matters for a lock whose owner cannot be checked (another host).
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    lock_ = std::move(lock);
    return true;
}

void InstanceGuard::Release()
{
    lock_.reset();
}

} // namespace platform
