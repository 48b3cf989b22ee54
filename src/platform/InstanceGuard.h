#pragma once

#include <QLockFile>

#include <memory>

namespace platform {

// One copy of the program per user: a lock file in the user's runtime folder
// (XDG_RUNTIME_DIR, else the temp folder). The lock of a copy that crashed or
// was killed is stale and taken over.
class InstanceGuard final {
public:
    // True when this copy now holds the lock.
    bool TryAcquire();
    void Release();

    static QString LockPath();

private:
    std::unique_ptr<QLockFile> lock_;
};

} // namespace platform
