/*
 * Walks a local directory and the server's folder and file tables into maps of the same shape, so
 * that Differences can compare them path by path; an empty answer means both sides agree. Deleted
 * items, and whatever lies below a deleted folder, stay out of the server's map, while
 * ServerContents takes files in any state. The two maps are read one after the other, so a change
 * in between shows up as a difference.
 */
#pragma once
// The two sides of a synchronised folder as path → SHA-256, for checks that no order of
// changes and crashes loses or overwrites a content.
#include <openssl/evp.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "diskserver/DiskService.h"
#include "qzcloud/SyncState.h"

namespace synctest {

inline std::string FileSha256Of(const std::string& bytes) {
    unsigned char md[32];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    // High half first: byte 0xa3 becomes "a3", and 32 bytes give 64 digits.
    for (unsigned i = 0; i < n; ++i) out += {hex[md[i] >> 4], hex[md[i] & 15]};
    return out;
}

using Tree = std::map<std::string, std::string>;  // relative path → SHA-256 ("" for a folder)

inline Tree LocalTree(const std::string& root) {
    Tree out;
    std::error_code ec;
    // Walk errors go to `ec`: a missing root gives an empty map, a later error ends the walk with
    // what was gathered.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = std::filesystem::relative(it->path(), root).string();
        out[rel] = it->is_directory() ? std::string() : FileSha256(it->path().string());
    }
    return out;
}

// The live items below `top`.
inline Tree ServerTree(diskserver::DiskService& disk, uint32_t top) {
    const auto folders = disk.Folders();
    // Climbs from `folder` to `top`, putting each name in front: for B inside A the path goes "B",
    // then "A/B". An unknown or deleted folder on the way gives false, and the guard ends a loop
    // of parents.
    auto pathOf = [&](uint32_t folder, std::string& path) {
        for (int guard = 0; folder != top && guard < 100; ++guard) {
            auto f = folders.find(folder);
            if (f == folders.end() || f->second.state != 1) return false;
            path = f->second.name + (path.empty() ? "" : "/" + path);
            folder = f->second.parent;
        }
        return folder == top;
    };
    Tree out;
    for (const auto& [id, f] : folders) {
        std::string path;
        if (f.state == 1 && id != top && pathOf(f.parent, path)) out[path.empty() ? f.name : path + "/" + f.name] = "";
    }
    for (const auto& [id, f] : disk.Files()) {
        std::string path;
        if (f.state == 1 && pathOf(f.folder, path))
            out[path.empty() ? f.name : path + "/" + f.name] = FileSha256(disk.ContentPath(id));
    }
    return out;
}

// Every content the server holds, in any version or state.
inline std::set<std::string> ServerContents(diskserver::DiskService& disk) {
    std::set<std::string> out;
    for (const auto& [id, f] : disk.Files()) {
        const std::string sha = FileSha256(disk.ContentPath(id));
        if (!sha.empty()) out.insert(sha);
    }
    return out;
}

inline std::string Differences(const Tree& local, const Tree& server) {
    std::string out;
    for (const auto& [p, h] : local) {
        auto s = server.find(p);
        // A file facing a folder of the same path counts as "differs", since a folder's value is
        // "".
        if (s == server.end()) out += "only local: " + p + "\n";
        else if (s->second != h) out += "differs: " + p + "\n";
    }
    for (const auto& [p, h] : server)
        if (!local.count(p)) out += "only on the server: " + p + "\n";
    return out;
}

}  // namespace synctest
