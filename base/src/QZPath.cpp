/*
 * Finds the folders the program works in and turns relative paths into paths on disk. The program
 * folder comes from an override or from /proc/self/exe; the user folder comes from a cache, a
 * marker file beside the program or an ini file, and the choice is then kept. ResolvePath joins a
 * folder with a relative name and fits the spelling to the disk, using the same directory listing
 * as the wildcard search. One mutex guards the override and the cached user folder. A per-user
 * runtime folder is also made and checked here.
 */
#include "qzbase/QZPath.h"
#include "qzbase/ShareMemName.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "BaseInternal.h"
#include "qzbase/AppLog.h"
#include "qzbase/IniFile.h"

namespace QZ_Base {

using detail::Narrow;
using detail::Widen;

namespace {

std::mutex& PathLock() {
    static std::mutex lock;
    return lock;
}
std::u16string& AppPathOverride() {
    static std::u16string path;
    return path;
}
std::u16string& CachedUserPath() {
    static std::u16string path;
    return path;
}

std::u16string WithoutTrailingSlash(std::u16string p) {
    while (p.size() > 1 && p.back() == u'/') p.pop_back();
    return p;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// '*' any run, '?' one byte; ASCII letters compare without case.
bool WildMatch(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last '*' takes one more byte and matching restarts behind it. With
            // "*ab" against "aab", 'b' fails on the second 'a', so n goes back to 1 and "ab" then
            // matches.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Names in `dir`, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(d);
    // readdir promises no order; sorting makes the first match the same on each call for an
    // unchanged folder.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

namespace detail {
std::string FindFirstMatch(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!HasWildcard(name)) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? path : std::string();
    }
    for (const std::string& entry : ListDir(dir))
        if (WildMatch(name, entry)) return dir + entry;
    return std::string();
}
}  // namespace detail

std::u16string GetAppPath() {
    {
        std::lock_guard<std::mutex> g(PathLock());
        if (!AppPathOverride().empty()) return AppPathOverride();
    }
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the length must come from n. Cutting after the last
    // slash turns "/opt/app/run" into "/opt/app/".
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return u"./";
    std::string exe(buf, static_cast<size_t>(n));
    return Widen(exe.substr(0, exe.rfind('/') + 1));
}

void SetAppPath(const std::u16string& path) {
    std::lock_guard<std::mutex> g(PathLock());
    // Stored with a closing slash because names are appended to it directly. An empty path removes
    // the override.
    AppPathOverride() = path.empty() || path.back() == u'/' ? path : path + u"/";
}

std::u16string GetCommonDocumentsPath() { return Widen(CommonDocumentsFolderFromEnv()); }

std::u16string GetComConfigPath() { return ResolvePath(GetCommonDocumentsPath(), u"QZ Files/ComConfig.ini"); }

std::u16string GetUserFilesPath() {
    {
        std::lock_guard<std::mutex> g(PathLock());
        if (!CachedUserPath().empty()) return CachedUserPath();
    }
    // The lock must be free here: GetAppPath takes the same mutex, which is not recursive.
    std::u16string app = GetAppPath();
    std::u16string appFolder = WithoutTrailingSlash(app);
    std::u16string folder;
    if (IsFileExists(app + u"QZTEST.test")) {
        folder = appFolder;
    } else {
        CIniFile ini(GetComConfigPath());
        folder = ini.GetStringKeyValue(u"UserPath", u"Config", u"");
        if (folder.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(Narrow(ini.GetPath())).parent_path(), ec);
            ini.SetStringKey(appFolder, u"UserPath", u"Config");
            folder = appFolder;
        }
    }
    std::lock_guard<std::mutex> g(PathLock());
    // Another thread may have filled the cache since the first check; its value stays, so both
    // return the same folder.
    if (CachedUserPath().empty()) CachedUserPath() = folder;
    return CachedUserPath();
}

void SetUserFilesPath(const std::u16string& path) {
    std::lock_guard<std::mutex> g(PathLock());
    // Kept as given, slash included. An empty path makes the next GetUserFilesPath choose again.
    CachedUserPath() = path;
}

std::u16string GetTempDirectoryPath() {
    const char* v = std::getenv("TMPDIR");
    std::u16string p = Widen(v && *v ? v : "/tmp");
    return WithoutTrailingSlash(p);
}

bool IsFileExists(const std::u16string& path) {
    return !path.empty() && !detail::FindFirstMatch(Narrow(path)).empty();
}

std::u16string ResolvePath(const std::u16string& base, const std::u16string& relative) {
    std::string result = Narrow(base);
    std::string rel = Narrow(relative);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    if (result.empty() && !rel.empty() && rel.front() == '/') result = "/";
    bool searching = true;  // while the folders so far exist
    size_t pos = 0;
    while (pos <= rel.size()) {
        size_t next = rel.find('/', pos);
        if (next == std::string::npos) next = rel.size();
        std::string part = rel.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty() || part == ".") continue;
        if (!result.empty() && result.back() != '/') result += '/';
        std::string chosen = part;
        // With base "/data" and relative "Music/a.txt", where the disk has only "/data/music",
        // stat fails on "/data/Music", the listing supplies "music", and "a.txt" is then looked up
        // inside it. An exact name wins over one that differs in case, and ".." is appended
        // without being collapsed.
        if (searching && part != "..") {
            struct stat st {};
            if (::stat((result + part).c_str(), &st) != 0) {
                chosen.clear();
                for (const std::string& entry : ListDir(result))
                    if (detail::EqualsNoCase(entry, part)) {
                        chosen = entry;
                        break;
                    }
                if (chosen.empty()) {
                    chosen = part;
                    // Nothing can exist below a missing folder, so the remaining parts are taken
                    // as written and no more folders are listed.
                    searching = false;
                }
            }
        }
        result += chosen;
    }
    if (!rel.empty() && rel.back() == '/' && !result.empty() && result.back() != '/') result += '/';
    return Widen(result);
}

std::u16string AppFilePath(const std::u16string& relative) { return ResolvePath(GetAppPath(), relative); }
std::u16string UserFilePath(const std::u16string& relative) { return ResolvePath(GetUserFilesPath(), relative); }

// Windows file times count 100-nanosecond ticks from 1601. An input of 116444736010000000 leaves
// 10000000 ticks, which is 1 second after the Unix epoch.
int64_t FileTimeToTimet(int64_t fileTime) { return (fileTime - 116444736000000000LL) / 10000000LL; }

}  // namespace QZ_Base

namespace QZ_Base {

std::u16string GetRuntimeDir() {
    std::string dir;
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v) {
        dir = std::string(v);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        dir += "/qz";
    } else {
        dir = "/tmp/qz-" + std::to_string(::getuid());
    }
    // An existing entry is accepted at this point; mkdir leaves its owner and mode alone, so the
    // checks below decide.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        detail::BaseLog().error("GetRuntimeDir: cannot make %s", dir.c_str());
        return {};
    }
    struct stat st {};
    // lstat does not follow links, so a symlink in place of the folder is refused. Mode 0755 & 077
    // leaves 055, which is refused as well.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        detail::BaseLog().error("GetRuntimeDir: refused %s (not a private folder of the user)", dir.c_str());
        return {};
    }
    return detail::Widen(dir);
}

}  // namespace QZ_Base
