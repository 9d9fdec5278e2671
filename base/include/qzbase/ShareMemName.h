#pragma once
// The system name of a named shared-memory area. Header-only: the satellites that write the
// areas (the file manager's extension among them) use it without linking qzbase.
//
// The name carries the user id and a digest of the common documents folder, whose
// ComConfig.ini names the user-data folder: a client reads only the areas written for its own
// user and its own data, so another user's programs cannot take a name first, and two clients
// of one person with data of their own never read each other's commands.
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace QZ_Base {

// The common documents folder as the environment gives it (UTF-8, no trailing slash):
// $QZ_COMMON_DOCS, else $XDG_DATA_HOME, else ~/.local/share.
inline std::string CommonDocumentsFolderFromEnv() {
    std::string folder;
    if (const char* v = std::getenv("QZ_COMMON_DOCS"); v && *v) folder = v;
    else if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d) folder = d;
    else {
        const char* home = std::getenv("HOME");
        folder = std::string(home && *home ? home : "/tmp") + "/.local/share";
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// "/qz.<uid>.<16 hex digits>.<name>"; empty for a name the system cannot take.
inline std::string ShareMemObjectName(std::string_view name, uid_t uid, std::string_view commonDocs) {
    if (name.empty() || name.size() > 200 || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return std::string();
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : commonDocs) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char head[64];
    std::snprintf(head, sizeof head, "/qz.%u.%016llx.", unsigned(uid), static_cast<unsigned long long>(h));
    return head + std::string(name);
}

// The name for this process's user and environment.
inline std::string ShareMemObjectName(std::string_view name) {
    return ShareMemObjectName(name, ::getuid(), CommonDocumentsFolderFromEnv());
}

}  // namespace QZ_Base
