#pragma once

#include <QLockFile>
#include <QString>

#include <memory>
#include <optional>

namespace platform {

// One copy of the program per user: a lock file in the user's runtime folder
// (XDG_RUNTIME_DIR, else the temp folder; on Windows the user's temp folder). A running copy keeps a native lock on
// its lock file until it ends, so a lock file that no running process holds is
// stale, whatever it contains, and is taken over.
class InstanceGuard final {
public:
    // Nothing when this copy now holds the lock; otherwise the message for the
    // user: another copy runs, or the lock file could not be made, and why.
    std::optional<QString> TryAcquire();
    void Release();

    static QString LockPath();

private:
    std::unique_ptr<QLockFile> lock_;
};

} // namespace platform
