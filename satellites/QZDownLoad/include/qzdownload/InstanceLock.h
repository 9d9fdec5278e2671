#pragma once
// One downloader per user: an flock on "__QZDownloadExe__" in the runtime folder, held for
// the run.
#include <string>

namespace qzdl {

class CInstanceLock {
public:
    CInstanceLock() = default;
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;
    // False when another process holds it or the runtime folder is unusable.
    bool Acquire(const std::string& runtimeDir);

private:
    int m_fd = -1;
};

}  // namespace qzdl
