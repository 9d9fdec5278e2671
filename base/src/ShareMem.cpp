// Named shared memory through POSIX shm_open and mmap.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BaseInternal.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZSystem.h"
#include "qzbase/ShareMemName.h"

namespace QZ_Base {

namespace {

std::string ObjectName(const std::u16string& name) { return ShareMemObjectName(detail::Narrow(name)); }

// An area this user made and nobody else may write: the name alone can be taken first by
// another local user.
bool OwnArea(int fd, struct stat& st) {
    // The fstat also fills st, whose size the callers go by. Mode 0600 leaves no bit of the mask
    // and passes; 0620 leaves S_IWGRP and is refused.
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens an existing area, refusing one that is not the user's own.
int OpenOwn(const std::string& object, int flags, struct stat& st) {
    const int fd = ::shm_open(object.c_str(), flags, 0);
    if (fd < 0) return -1;
    if (!OwnArea(fd, st)) {
        ::close(fd);
        detail::BaseLog().error("Error: a shared memory area that is not the user's own was refused\n");
        // Set after the close and the log call, which may change errno themselves; ClearShareMem
        // reads it to tell a refusal from ENOENT.
        errno = EPERM;
        return -1;
    }
    return fd;
}

}  // namespace

bool CreateShareMem(const std::u16string& name, void** view) {
    const std::string object = ObjectName(name);
    struct stat st {};
    // O_EXCL makes the open fail with EEXIST when the name is taken, so an existing object has to
    // pass the ownership check in OpenOwn. An empty name sets EINVAL, which skips that branch and
    // ends in the logged failure.
    int fd = object.empty() ? (errno = EINVAL, -1) : ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) fd = OpenOwn(object, O_RDWR | O_CLOEXEC, st);
    // A new object has size 0 and is grown here; a larger one keeps its size. st_size is updated
    // by hand because the check below and mmap go by it.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size < static_cast<off_t>(kShareMemSize) &&
        ::ftruncate(fd, static_cast<off_t>(kShareMemSize)) == 0)
        st.st_size = static_cast<off_t>(kShareMemSize);
    if (fd < 0 || st.st_size < static_cast<off_t>(kShareMemSize)) {
        detail::BaseLog().error("Error: CreateShareMem  ErrorID = %d\n", errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Saved before close can overwrite it. The mapping stays valid without the descriptor.
    int err = errno;
    ::close(fd);
    if (p == MAP_FAILED) {
        detail::BaseLog().error("Error: CreateShareMem  ErrorID = %d\n", err);
        if (view) *view = nullptr;
        return false;
    }
    if (view) *view = p;
    return true;
}

bool ClearShareMem(const std::u16string& name) {
    const std::string object = ObjectName(name);
    if (object.empty()) return false;
    struct stat st {};
    int fd = OpenOwn(object, O_RDWR | O_CLOEXEC, st);
    if (fd < 0) {
        // A name without an area counts as success and is not logged.
        if (errno == ENOENT) return true;
        detail::BaseLog().error("Error: ClearShareMem  ErrorID = %d\n", errno);
        return false;
    }
    bool ok = true;
    if (ok && st.st_size > 0) {
        void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ok = p != MAP_FAILED;
        if (ok) ::munmap(p, static_cast<size_t>(st.st_size));
    }
    if (!ok) detail::BaseLog().error("Error: ClearShareMem  ErrorID = %d\n", errno);
    ::close(fd);
    return ok;
}

bool ReadDataFromShareMem(const std::u16string& name, bool clear, std::u16string& text) {
    text.clear();
    const std::string object = ObjectName(name);
    if (object.empty()) return false;
    // Never O_CREAT: polling a name nobody wrote must not make an area.
    struct stat st {};
    // A shared writable mapping needs a descriptor opened for writing, so O_RDWR is used only when
    // clearing.
    int fd = OpenOwn(object, clear ? O_RDWR | O_CLOEXEC : O_RDONLY | O_CLOEXEC, st);
    if (fd < 0) return false;
    if (st.st_size <= 0) {
        ::close(fd);
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* p = ::mmap(nullptr, size, clear ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(p);
    // Units are stored low byte first: 41 00 gives u'A'. An odd last byte is left unread, and
    // without a zero unit the text ends with the mapping.
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    // Zeroing the first two units makes the next read stop at once and return true with an empty
    // text; the later bytes stay.
    if (clear) std::memset(p, 0, size < 4 ? size : 4);
    ::munmap(p, size);
    return true;
}

}  // namespace QZ_Base
