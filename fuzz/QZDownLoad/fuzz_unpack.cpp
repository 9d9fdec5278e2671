// The update unpacker on any bytes taken as a package: whatever it unpacks stays inside its
// folder as plain files and folders, and a refusal leaves no folder behind.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "qzdownload/Unpack.h"

namespace {

namespace fs = std::filesystem;

// Each run writes its input to package.zip, unpacks it into Update and walks the result. The work
// folder is made once and shared by the runs, so the package and Update are removed at the end of
// each.
const std::string& WorkDir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/qzfuzz-unpack-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        if (!made) __builtin_trap();
        ::mkdir((std::string(made) + "/beside").c_str(), 0700);
        return std::string(made);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& work = WorkDir();
    const std::string zip = work + "/package.zip", target = work + "/Update", beside = work + "/beside";
    FILE* f = std::fopen(zip.c_str(), "wbe");
    if (!f) __builtin_trap();
    // An empty input still leaves an empty package file to unpack.
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    const qzdl::UnpackResult r = qzdl::UnpackPackage(zip, target, 16u << 20);
    std::error_code ec;
    if (r.status == qzdl::UnpackStatus::Ok) {
        const fs::path root = fs::canonical(target, ec);
        for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            // symlink_status does not follow links, so a link is seen as a link and traps.
            const fs::file_status st = it->symlink_status(ec);
            if (st.type() != fs::file_type::regular && st.type() != fs::file_type::directory) __builtin_trap();
            const std::string path = fs::canonical(it->path(), ec).string();
            // The added slash keeps a neighbour such as "Update2" from passing as inside "Update".
            if (path.rfind(root.string() + "/", 0) != 0) __builtin_trap();
        }
    } else if (fs::exists(fs::symlink_status(target, ec))) {
        // A link that points nowhere also counts as left behind.
        __builtin_trap();
    }
    // Also runs after a refusal, so removing a folder that does not exist must succeed.
    if (!qzdl::RemoveTree(target)) __builtin_trap();
    // Nothing lands beside the folder.
    if (!fs::is_empty(beside, ec) || fs::exists(work + "/escape.txt")) __builtin_trap();
    ::unlink(zip.c_str());
    return 0;
}

extern "C" void QzFuzzCleanup() { fs::remove_all(WorkDir()); }
