/*
 * Puts a command text into named shared memory, first in the command's area and then in the
 * trigger area. Each write checks the name, opens or creates the object, enlarges it if it is too
 * small, maps it and stores the text from the first byte. A later write to the same area replaces
 * the earlier text.
 */
#include "shellmenu/CommandChannel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "qzbase/ShareMemName.h"

namespace shellmenu {

namespace {

bool ValidName(std::string_view name) {
    return !name.empty() && name.size() <= 250 && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Opens the area for writing: a new one 0600, an existing one only when it is ours and
// writable by nobody else.
int OpenArea(const std::string& object) {
    int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) fd = ::shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct stat st {};
    // The checks use the open descriptor rather than the name, so the object tested is the one
    // that gets mapped.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool CCommandChannel::WriteCommand(std::string_view word, std::u16string_view text) {
    // Using the trigger's name as a command word would set the trigger with no command area
    // written before it.
    if (word == kTriggerArea) return false;
    if (!WriteArea(word, text)) return false;
    return WriteArea(kTriggerArea, text);
}

bool CCommandChannel::WriteArea(std::string_view name, std::u16string_view text) {
    if (!ValidName(name)) return false;
    const std::string object = QZ_Base::ShareMemObjectName(name);
    if (object.empty()) return false;
    const int fd = OpenArea(object);
    if (fd < 0) return false;

    // Sizes are in bytes and include the NUL: 10 units need 22, so 10000 are wanted; 5000 units
    // need 10002.
    const size_t needed = (text.size() + 1) * sizeof(char16_t);
    const size_t wanted = needed < kMinAreaSize ? kMinAreaSize : needed;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    size_t size = ok ? static_cast<size_t>(st.st_size) : 0;
    if (ok && size < wanted) {
        ok = ::ftruncate(fd, static_cast<off_t>(wanted)) == 0;
        size = wanted;
    }
    // Map what the area really holds now: another writer may have grown it meanwhile.
    if (ok) ok = ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= needed;
    if (ok) size = static_cast<size_t>(st.st_size);
    void* view = ok ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (view == MAP_FAILED) return false;

    unsigned char* bytes = static_cast<unsigned char*>(view);
    for (size_t i = 0; i < text.size(); ++i) {
        // Low byte first whatever the host's byte order: U+6DFB is stored as FB 6D.
        bytes[2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
    }
    // The remains of a longer earlier text stay behind this NUL, so a reader must stop at it.
    bytes[2 * text.size()] = 0;
    bytes[2 * text.size() + 1] = 0;
    ::munmap(view, size);
    return true;
}

}  // namespace shellmenu
