/*
 * Mounts a size-limited tmpfs on a folder and detaches it on destruction. A process that is not
 * root first enters its own namespaces; a failure there or in mount() leaves its reason in
 * problem_, which also tells the destructor whether there is anything to unmount.
 */
#include "support/SmallDisk.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

QString ErrnoText(const char* what)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

bool WriteProcFile(const char* path, const QByteArray& text)
{
    QFile file(path);
    // The flush brings a refusal by the kernel out here, where it can be returned.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
}

// Makes the process root of a user and mount namespace of its own, once, so that
// it may mount. Returns why not where that is impossible.
QString EnterOwnNamespaces()
{
    // Runs once per process, and later calls get the same result. The ids are read before
    // unshare(), after which they are unmapped.
    static const QString problem = [] {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return ErrnoText("needs root, or a run under `unshare -rm`; unshare here");
        // Without privileges, the kernel accepts gid_map only after setgroups is denied. User 1000
        // gives the map "0 1000 1".
        if (!WriteProcFile("/proc/self/setgroups", "deny")
            || !WriteProcFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
            || !WriteProcFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return QStringLiteral("not root, and the user namespace could not be mapped");
        return QString();
    }();
    return problem;
}

} // namespace

SmallDisk::SmallDisk(const QString& folder, qint64 bytes, Access access) : folder_(folder)
{
    if (geteuid() != 0)
        problem_ = EnterOwnNamespaces();
    if (!problem_.isEmpty())
        return;
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    const unsigned long flags = access == Access::ReadOnly ? MS_RDONLY : 0;
    if (mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", flags, options.constData()) != 0)
        problem_ = ErrnoText("mount of a tmpfs");
}

SmallDisk::~SmallDisk()
{
    // A detaching unmount works even while files on the disk are open.
    if (Mounted())
        umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

bool SmallDisk::Fill(qint64 leaveFree) const
{
    const QByteArray path = QFile::encodeName(folder_ + "/filler");
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(64 * 1024, '\0');
    while (write(fd, block.constData(), block.size()) > 0) {
    }
    // Read before lseek() or ftruncate() can change errno.
    const bool full = errno == ENOSPC;
    const off_t size = lseek(fd, 0, SEEK_END);
    // A filler of 1048576 bytes with leaveFree 4096 is cut to 1044480; one no larger than
    // leaveFree is emptied.
    const bool freed = leaveFree == 0 || ftruncate(fd, size > leaveFree ? size - leaveFree : 0) == 0;
    close(fd);
    return full && freed;
}

qint64 SmallDisk::FreeBytes() const
{
    struct statvfs info {};
    if (statvfs(QFile::encodeName(folder_).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}
