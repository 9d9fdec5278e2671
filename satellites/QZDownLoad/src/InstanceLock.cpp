/*
 * Lets one holder at a time claim a runtime directory through an exclusive flock on a file in it;
 * the lock lasts as long as the descriptor, which the destructor closes.
 */
#include "qzdownload/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qzdl {

CInstanceLock::~CInstanceLock() {
    if (m_fd >= 0) ::close(m_fd);
}

bool CInstanceLock::Acquire(const std::string& runtimeDir) {
    if (m_fd >= 0) return true;
    if (runtimeDir.empty()) return false;
    const std::string path = runtimeDir + "/__QZDownloadExe__";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // LOCK_NB makes a second holder fail at once instead of waiting for the first.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

}  // namespace qzdl
