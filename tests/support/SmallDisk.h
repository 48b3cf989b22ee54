#pragma once

#include <QString>

// A small real filesystem (a tmpfs) mounted on a folder for as long as the
// object lives, for tests of a full or read-only disk. Mounting needs root, or
// a user and mount namespace of the test process's own (as `unshare -rm` makes,
// taken here when the process is not root); where neither works, Mounted() is
// false and Problem() says why, so the test can skip.
class SmallDisk final {
public:
    enum class Access { ReadWrite, ReadOnly };

    SmallDisk(const QString& folder, qint64 bytes, Access access = Access::ReadWrite);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return problem_.isEmpty(); }
    QString Problem() const { return problem_; }

    // Fills the disk with the file "filler" and then frees leaveFree bytes of
    // it (whole pages on a tmpfs). False when that failed.
    bool Fill(qint64 leaveFree = 0) const;
    qint64 FreeBytes() const;

private:
    QString folder_;
    QString problem_;
};
