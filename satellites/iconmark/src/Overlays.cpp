/*
 * Turns a path's server state into the yes or no of each overlay handler and tells the shell which
 * icon to draw. The handlers differ in OwnState and IconFile and share the client, so its cache
 * lets one exchange serve them all.
 */
#include "iconmark/Overlays.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>

namespace iconmark {

// dladdr finds the loaded file that contains this very function, so the icons are looked up beside
// the module and not beside the host program.
std::string ModulePath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ModulePath), &info) || !info.dli_fname) return std::string();
    char real[PATH_MAX];
    if (!realpath(info.dli_fname, real)) return std::string();
    return real;
}

Result COverlayBase::IsMemberOf(const char16_t* path, uint32_t) {
    if (!path) return Result::InvalidArg;
    const std::u16string item(path);
    if (item.size() <= 1) return Result::False;
    int state = 0;
    // A server that can't be reached means no overlay, not an error.
    if (!m_client->Ask(item, state)) return Result::False;
    return state == OwnState() ? Result::Ok : Result::False;
}

Result COverlayBase::GetOverlayInfo(char* iconFile, int size, int* index, uint32_t* flags) const {
    if (!iconFile || !index || !flags) return Result::Pointer;
    if (size < 1) return Result::InvalidArg;
    std::string path = ModulePath();
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash != 0) path.erase(slash);
    path += "/Res/icons/";
    path += IconFile();
    // size counts the NUL: a path of 30 characters needs 31. When it doesn't fit, the caller gets
    // an empty string, and index and flags stay untouched.
    if (path.size() + 1 > size_t(size)) {
        iconFile[0] = 0;
        return Result::InvalidArg;
    }
    std::memcpy(iconFile, path.c_str(), path.size() + 1);
    *index = 0;
    *flags = kOverlayIconFile | kOverlayIconIndex;
    return Result::Ok;
}

Result COverlayBase::GetPriority(int* priority) const {
    if (!priority) return Result::Pointer;
    *priority = 0;
    return Result::Ok;
}

}  // namespace iconmark
