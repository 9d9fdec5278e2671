/*
 * Unpacks a zip package into a directory that must not exist yet. UnpackPackage works in two
 * passes: the first checks the name, type and declared size of each entry and collects them, the
 * second writes them out. A refusal therefore happens before anything is on disk, and a failure
 * while writing removes the target again through RemoveTree. Names reach MakeDirs and open only
 * after IsSafeEntryName has passed them.
 */
#include "qzdownload/Unpack.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace qzdl {

namespace {

// FTW_DEPTH reports a directory as FTW_DP after its contents, when rmdir can succeed. A nonzero
// return stops the walk.
int RemoveOne(const char* path, const struct stat*, int type, struct FTW*) {
    return (type == FTW_DP ? ::rmdir(path) : ::unlink(path)) == 0 ? 0 : -1;
}

// Makes the directories before each '/', not the last component: "lib/data.txt" creates lib and
// leaves data.txt to the caller, while "lib/" creates lib itself.
bool MakeDirs(const std::string& root, const std::string& rel) {
    size_t pos = 0;
    while ((pos = rel.find('/', pos)) != std::string::npos) {
        const std::string dir = root + "/" + rel.substr(0, pos);
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
        struct stat st {};
        // mkdir's EEXIST also covers a file or a link of that name; lstat does not follow links,
        // so just a real directory passes.
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        ++pos;
    }
    return true;
}

struct Entry {
    zip_uint64_t index;
    std::string name;  // with '/' separators
    zip_uint64_t size;
    bool dir;
    mode_t mode;
};

}  // namespace

// Treats both slash kinds as separators, because UnpackPackage later turns backslashes into
// slashes. Parts are compared whole: "a/../b" is refused, "a..b" is accepted.
bool IsSafeEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// A path that is already absent counts as removed. Links are unlinked and not followed, and the
// closing lstat decides the result, whatever the walk returned.
bool RemoveTree(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
    ::nftw(path.c_str(), &RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

UnpackResult UnpackPackage(const std::string& zipPath, const std::string& target, uint64_t room,
                           const std::function<void(int)>& progress) {
    UnpackResult result;
    int err = 0;
    std::unique_ptr<zip_t, void (*)(zip_t*)> za(zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err),
                                               [](zip_t* z) { zip_discard(z); });
    if (!za) {
        result.status = UnpackStatus::CannotOpen;
        result.why = "打开下载的更新包失败";
        return result;
    }
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    std::vector<Entry> entries;
    uint64_t total = 0;
    auto refuse = [&](std::string why) {
        result.status = UnpackStatus::Refused;
        result.why = std::move(why);
        return result;
    };
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return refuse("更新包条目无法读取");
        std::string name = st.name;
        // Checked before the backslashes are rewritten, and by index in the message, as the name
        // itself may hold control characters.
        if (!IsSafeEntryName(name)) return refuse("更新包条目名称不安全: " + std::to_string(i));
        for (char& c : name)
            if (c == '\\') c = '/';
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        zip_file_get_external_attributes(za.get(), static_cast<zip_uint64_t>(i), 0, &opsys, &attr);
        const bool dir = name.back() == '/';
        mode_t mode = dir ? 0755 : 0644;
        if (opsys == ZIP_OPSYS_UNIX && (attr >> 16) != 0) {
            const mode_t unixMode = static_cast<mode_t>(attr >> 16);
            const mode_t type = unixMode & S_IFMT;
            if (type != 0 && type != S_IFREG && type != S_IFDIR) return refuse("更新包含有链接或特殊文件: " + name);
            // Keeps the permission bits but drops set-id, sticky and write access for group and
            // others, then guarantees the owner's access: 0777 becomes 0755 and 0444 becomes 0644.
            // Directories need the owner bits so that later entries can be created inside them.
            mode = unixMode & 0755;
            if (dir) mode |= 0700;
            else mode |= 0600;
        }
        // An entry with no declared size counts as zero and can then unpack only if it is empty,
        // since the second pass compares the bytes written with this value.
        const zip_uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        // The sum runs over the whole package: with room for 100, entries of 60 and 50 are refused
        // at the second.
        if (size > room || total + size > room) return refuse("更新包解压后大小超过磁盘可用空间");
        total += size;
        entries.push_back({static_cast<zip_uint64_t>(i), name, size, dir, mode});
    }
    // Fails when the target exists, so callers clear it first. This path does not use the failed
    // helper, which would delete a tree this call did not create; status keeps its initial value.
    if (::mkdir(target.c_str(), 0755) != 0) {
        result.why = "创建解压目录失败";
        return result;
    }
    auto failed = [&](std::string why) {
        RemoveTree(target);
        result.status = UnpackStatus::Failed;
        result.why = std::move(why);
        return result;
    };
    std::vector<char> buf(65535);
    for (size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        // With four entries this reports 0, 25, 50 and 75; the 100 comes after the loop.
        if (progress && !entries.empty()) progress(static_cast<int>(k * 100 / entries.size()));
        std::string rel = e.name;
        if (!MakeDirs(target, rel)) return failed("创建目录失败: " + e.name);
        if (e.dir) {
            const std::string dir = target + "/" + rel;
            ::chmod(dir.c_str(), e.mode);
            continue;
        }
        const std::string out = target + "/" + rel;
        // O_EXCL makes a second entry of the same name fail instead of overwriting the first. The
        // file stays private to the owner until its content is complete and fchmod sets the final
        // mode.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return failed("创建文件失败: " + e.name);
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> zf(zip_fopen_index(za.get(), e.index, 0), &zip_fclose);
        bool ok = zf != nullptr;
        uint64_t written = 0;
        while (ok) {
            const zip_int64_t n = zip_fread(zf.get(), buf.data(), buf.size());
            if (n < 0) ok = false;
            if (n <= 0) break;
            written += static_cast<uint64_t>(n);
            // Stops as soon as the data exceeds the declared size, before the surplus is written,
            // so the room check of the first pass holds.
            if (written > e.size) ok = false;
            for (zip_int64_t done = 0; ok && done < n;) {
                const ssize_t w = ::write(fd, buf.data() + done, static_cast<size_t>(n - done));
                if (w <= 0) ok = false;
                else done += w;
            }
        }
        ok = ok && written == e.size && ::fchmod(fd, e.mode) == 0;
        // close comes first in the expression so that the descriptor is released even when an
        // earlier step failed; its own error also fails the entry.
        ok = (::close(fd) == 0) && ok;
        if (!ok) return failed("解压文件失败: " + e.name);
    }
    if (progress) progress(100);
    result.status = UnpackStatus::Ok;
    return result;
}

}  // namespace qzdl
