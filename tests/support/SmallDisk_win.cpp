#include "support/SmallDisk.h"

// Windows has no tmpfs to mount on a folder: the tests of a full disk skip there.
SmallDisk::SmallDisk(const QString& folder, qint64, Access)
    : folder_(folder)
    , problem_(QStringLiteral("a small disk is a Linux tmpfs; there is none on Windows"))
{
}

SmallDisk::~SmallDisk() = default;

bool SmallDisk::Fill(qint64) const
{
    return false;
}

qint64 SmallDisk::FreeBytes() const
{
    return -1;
}
