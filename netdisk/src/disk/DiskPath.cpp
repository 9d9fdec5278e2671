// Local paths and the file and text helpers of the network disk.
#include "qzcloud/DiskPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "qzbase/QZText.h"
#include "service/CloudLog.h"

namespace fs = std::filesystem;
using QZ_Base::UnicodeToUtf8;
using QZ_Base::Utf8ToUnicode;

namespace {

// Folds ASCII A to Z alone, so the NoCase comparisons built on it still tell an accented capital
// from its small letter.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

bool StartsNoCase(std::u16string_view text, std::u16string_view head) {
    if (text.size() < head.size()) return false;
    for (size_t i = 0; i < head.size(); ++i)
        if (Lower(text[i]) != Lower(head[i])) return false;
    return true;
}

fs::path ToFs(const std::u16string& path) { return fs::path(UnicodeToUtf8(path)); }

// Characters a name may hold anywhere, first, and last.
bool InAny(char16_t c) {
    switch (c) {
        case u'\\': case u'/': case u':': case u'*': case u'?': case u'"': case u'|': case u'<': case u'>':
            return false;
        default:
            return true;
    }
}
bool InFirst(char16_t c) { return InAny(c) && c != u' '; }
bool InLast(char16_t c) { return InFirst(c) && c != u'.'; }

bool IsName(std::u16string_view s) {
    if (s.empty() || !InFirst(s[0])) return false;
    // A single character has to pass the first-character rule alone, so "." counts as a name here
    // although a longer name may not end in a dot.
    if (s.size() == 1) return true;
    if (!InLast(s.back())) return false;
    for (size_t i = 1; i + 1 < s.size(); ++i)
        if (!InAny(s[i])) return false;
    return true;
}

// Folder components each followed by "\", then a final name.
bool ComponentsFrom(std::u16string_view t, size_t pos) {
    // Cuts the text at each "\" from pos on. An empty part fails IsName, so a doubled or trailing
    // separator fails too. "." and ".." are accepted as folders, but ".." fails as the final name
    // because it ends in a dot.
    for (;;) {
        size_t sep = t.find(u'\\', pos);
        std::u16string_view part = t.substr(pos, sep == std::u16string_view::npos ? std::u16string_view::npos : sep - pos);
        if (sep == std::u16string_view::npos) return IsName(part);
        if (!(part == u"." || part == u".." || IsName(part))) return false;
        pos = sep + 1;
    }
}

// Tries three starts in turn: a plain relative path, a drive such as "C:\", and a leading "\\".
// For "C:\a" the first attempt fails on the colon, and the second succeeds by checking just "a"
// from pos + 3.
bool AfterPrefix(std::u16string_view t, size_t pos) {
    if (ComponentsFrom(t, pos)) return true;
    auto rest = t.substr(pos);
    if (rest.size() >= 3 && ((rest[0] >= u'a' && rest[0] <= u'z') || (rest[0] >= u'A' && rest[0] <= u'Z')) &&
        rest[1] == u':' && rest[2] == u'\\' && ComponentsFrom(t, pos + 3))
        return true;
    return rest.size() >= 2 && rest[0] == u'\\' && rest[1] == u'\\' && ComponentsFrom(t, pos + 2);
}

std::u16string Slashes(std::u16string text, char16_t from, char16_t to) {
    for (auto& c : text)
        if (c == from) c = to;
    return text;
}

IShellOpener* g_opener = nullptr;

}  // namespace

bool MatchesPathRule(std::u16string_view t) {
    if (AfterPrefix(t, 0)) return true;
    // The "\\?\" prefix holds a "?", which no component may contain, so it has to be skipped
    // before the rule is tried again from position 4.
    return t.size() >= 4 && t.substr(0, 4) == u"\\\\?\\" && AfterPrefix(t, 4);
}

// A name is found only right after a "\" and only if it fills its whole component: "\con" and
// "\com1\a" match, "\con.txt" and "\console" do not. Callers must put a "\" in front to have the
// first component looked at.
bool HasDeviceName(std::u16string_view text) {
    static const std::u16string_view kNames[] = {u"aux", u"nul", u"prn", u"con"};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\') continue;
        auto ends = [&](size_t at) { return at == text.size() || text[at] == u'\\'; };
        auto rest = text.substr(i + 1);
        if (rest.size() >= 4 && (StartsNoCase(rest, u"lpt") || StartsNoCase(rest, u"com")) && rest[3] >= u'0' &&
            rest[3] <= u'9' && ends(i + 5))
            return true;
        for (auto name : kNames)
            if (StartsNoCase(rest, name) && ends(i + 4)) return true;
    }
    return false;
}

bool IsValidServerPath(std::u16string_view text) {
    std::u16string t(text);
    // The rule is matched on the text with CR LF added, so these two characters end the last
    // component. Empty text passes this way, which is how IsValidBelow accepts the root itself.
    t += u"\r\n";
    std::u16string_view v = t;
    if (StartsNoCase(v, u"file:\\\\")) {
        v.remove_prefix(7);
        while (!v.empty() && v[0] == u'\\') v.remove_prefix(1);
    }
    if (!MatchesPathRule(v)) return false;
    // The added "\" lets HasDeviceName see the first component. It gets the text without CR LF,
    // because a device name at the end would otherwise no longer fill its component.
    std::u16string lead = u"\\";
    lead += text;
    return !HasDeviceName(lead);
}

CSyncPath::CSyncPath(const std::u16string& url) {
    m_url = Slashes(url, u'\\', u'/');
    while (m_url.size() > 1 && m_url.back() == u'/') m_url.pop_back();
    // The loop above turned "c:/" into "c:", so a drive gets its slash back.
    if (m_url.size() == 2 && m_url[1] == u':') m_url += u'/';
    if (StartsNoCase(m_url, u"file:////")) m_url.replace(0, 9, u"file://");
}

// Starting again from a fresh object drops the URL and what was cached for the old path, such as
// the answer of IsValid.
void CSyncPath::SetLocal(const std::u16string& text) {
    *this = CSyncPath();
    m_local = text;
}

// Fills m_local from the URL on first need. A local path that is already set wins, so the members
// that read m_local can call this each time.
void CSyncPath::DeriveLocal() {
    if (!m_local.empty() || m_url.empty()) return;
    std::u16string s = m_url;
    if (StartsNoCase(s, u"file:")) {
        s.erase(0, 5);
        size_t n = 0;
        while (n < s.size() && s[n] == u'/') ++n;
        if (n > 1) s.erase(0, n - 1);
    }
    while (s.size() > 1 && s.back() == u'/') s.pop_back();
    m_local = s;
}

const std::u16string& CSyncPath::GetLocal() {
    DeriveLocal();
    return m_local;
}

void CSyncPath::Refresh() {
    DeriveLocal();
    m_isDir = m_readOnly = false;
    m_writeTime = 0;
    struct stat st {};
    // lstat describes a symbolic link itself and not its target, so a link to a folder is not
    // reported as a directory.
    if (::lstat(UnicodeToUtf8(m_local).c_str(), &st) != 0) {
        // These errors mean that nothing can be at the path. After other errors, such as a denied
        // access, it counts as existing with unread attributes, so callers don't take it for
        // deleted.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == EINVAL) {
            m_exists = false;
            m_attrRead = true;
        } else {
            m_exists = true;
            m_attrRead = false;
        }
        return;
    }
    m_isDir = S_ISDIR(st.st_mode);
    m_writeTime = static_cast<int64_t>(st.st_mtime);
    m_readOnly = (st.st_mode & S_IWUSR) == 0;
    m_exists = true;
    m_attrRead = true;
}

// Gives an empty path for "/" and for text without a slash. "/a/b" gives "/a", and "/a" gives "/"
// and not an empty string.
CSyncPath CSyncPath::GetParent() {
    DeriveLocal();
    CSyncPath parent;
    size_t at = m_local.rfind(u'/');
    if (at == std::u16string::npos || m_local == u"/") return parent;
    parent.SetLocal(at == 0 ? std::u16string(u"/") : m_local.substr(0, at));
    return parent;
}

std::u16string CSyncPath::GetName() {
    DeriveLocal();
    size_t at = m_local.rfind(u'/');
    return at == std::u16string::npos ? m_local : m_local.substr(at + 1);
}

bool CSyncPath::Equals(CSyncPath& other) { return GetLocal() == other.GetLocal(); }

int CSyncPath::CompareNoCase(CSyncPath& other) {
    const auto& a = GetLocal();
    const auto& b = other.GetLocal();
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        char16_t x = Lower(a[i]), y = Lower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool CSyncPath::EqualsNoCase(CSyncPath& other) { return CompareNoCase(other) == 0; }

bool CSyncPath::IsUnder(CSyncPath& root) {
    const auto& p = GetLocal();
    const auto& r = root.GetLocal();
    // The root itself counts as under the root. The next line wants a "/" after the prefix, so
    // "/a/bc" is not under "/a/b"; for the root "/" that slash is already part of the prefix.
    if (r.empty() || p.compare(0, r.size(), r) != 0 || p.size() < r.size()) return false;
    return p.size() == r.size() || p[r.size()] == u'/' || r == u"/";
}

// Judges just the part below the root, turned to backslashes for IsValidServerPath. A bad name in
// the root's own path does not matter.
bool CSyncPath::IsValidBelow(CSyncPath& root) {
    if (!IsUnder(root)) return false;
    std::u16string rest = GetLocal().substr(root.GetLocal().size());
    while (!rest.empty() && rest[0] == u'/') rest.erase(0, 1);
    return IsValidServerPath(Slashes(rest, u'/', u'\\'));
}

bool CSyncPath::IsValid() {
    // The answer is worked out once and kept with the object.
    if (m_validDecided) return m_valid;
    CSyncPath top;
    top.SetLocal(u"/");
    m_valid = !GetLocal().empty() && GetLocal()[0] == u'/' && IsValidBelow(top);
    m_validDecided = true;
    return m_valid;
}

bool CreateFolder(const std::u16string& path) {
    std::error_code ec;
    if (fs::create_directory(ToFs(path), ec)) return true;
    // create_directory also returns false without an error when the folder is already there, so
    // EEXIST is logged for that case. Missing parent folders are not created.
    CloudLog().error("CreateFolder failure : %u", static_cast<unsigned>(ec ? ec.value() : EEXIST));
    return false;
}

bool DeleteFolder(const std::u16string& path) {
    std::error_code ec;
    auto p = ToFs(path);
    // symlink_status does not follow links, so a link to a folder is refused. remove takes an
    // empty folder only; one with content fails and is logged.
    if (fs::is_directory(fs::symlink_status(p, ec)) && fs::remove(p, ec)) return true;
    CloudLog().error("DeleteFolder failure : %u", static_cast<unsigned>(ec ? ec.value() : ENOTDIR));
    return false;
}

bool DeleteFile(const std::u16string& path) {
    std::error_code ec;
    auto p = ToFs(path);
    auto st = fs::symlink_status(p, ec);
    // For a symbolic link the link is removed, not its target. Folders are refused, as
    // DeleteFolder is there for them.
    if (fs::exists(st) && !fs::is_directory(st) && fs::remove(p, ec)) return true;
    CloudLog().error("DeleteFile failure : %u", static_cast<unsigned>(ec ? ec.value() : ENOENT));
    return false;
}

bool RenameFile(const std::u16string& oldPath, const std::u16string& newPath) {
    std::error_code ec;
    // An existing file under the new name is replaced without a question.
    fs::rename(ToFs(oldPath), ToFs(newPath), ec);
    if (ec) {
        CloudLog().error("rename failure : %u", static_cast<unsigned>(ec.value()));
        return false;
    }
    CloudLog().info("RenameFile old = %s ,new = %s", LoggedName(UnicodeToUtf8(oldPath)).c_str(), LoggedName(UnicodeToUtf8(newPath)).c_str());
    return true;
}

bool GetFileLength(const std::u16string& path, uint64_t& length) {
    // Opening the file checks that it can be read, not just that it exists; file_size then refuses
    // a folder. length is left as it was on failure.
    std::ifstream in(ToFs(path), std::ios::binary | std::ios::ate);
    if (!in) return false;
    std::error_code ec;
    auto size = fs::file_size(ToFs(path), ec);
    if (ec) return false;
    length = size;
    return true;
}

// The pointer is kept but not owned, so the opener must outlive its use or be replaced by null.
// With null, ShellOpenFile and LocateFileInExplorer open nothing and still return true for a
// non-empty path.
void SetShellOpener(IShellOpener* opener) { g_opener = opener; }
IShellOpener* GetShellOpener() { return g_opener; }

bool ShellOpenFile(const std::u16string& path) {
    if (path.empty()) return false;
    if (g_opener) g_opener->OpenPath(path);
    return true;
}

bool LocateFileInExplorer(const std::u16string& path) {
    if (path.empty()) return false;
    CSyncPath p;
    p.SetLocal(path);
    p.Refresh();
    std::u16string folder = path.substr(0, path.rfind(u'/') == std::u16string::npos ? 0 : path.rfind(u'/'));
    if (folder.empty() && !path.empty() && path[0] == u'/') folder = u"/";
    if (g_opener) {
        // An existing item is shown first. If it is missing or ShowItem declines, the path itself
        // is opened when it is a folder, else the folder that holds it.
        if (!(p.Exists() && g_opener->ShowItem(path))) g_opener->OpenPath(p.Exists() && p.IsDirectory() ? path : folder);
    }
    return true;
}

std::u16string FormatFileSize(uint64_t bytes) {
    double k = static_cast<double>(bytes) / 1024.0;
    double value = k;
    const char* unit = "KB";
    // Zero bytes are shown as "1.00KB". MB is the largest unit: 1572864 bytes are 1536 KB and give
    // "1.50MB", and 5 GiB give "5120.00MB".
    if (bytes == 0) {
        value = 1;
    } else if (k >= 1024) {
        value = k / 1024.0;
        unit = "MB";
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0.2f%s", value, unit);
    return Utf8ToUnicode(buf);
}

std::u16string FormatTimeText(time_t time) {
    struct tm local {};
    if (!::localtime_r(&time, &local)) return {};
    char buf[64];
    if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local) == 0) return {};
    return Utf8ToUnicode(buf);
}

int64_t GetLocalClock() {
    time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    // timegm reads the local fields as if they were UTC, and eight hours are then taken off. In a
    // zone at UTC+8 the result equals time(); at UTC+9 it is 3600 more.
    return static_cast<int64_t>(::timegm(&local)) - 8 * 3600;
}

// Drops the listed characters, spaces included, without a substitute: "a: b" becomes "ab". The
// result can be empty, which the caller has to handle.
std::u16string RemoveInvalidNameChars(const std::u16string& name) {
    static const std::u16string_view kBad = u"\\/:*?\"<>| \u3000\u3002\uff1a\uff1f\u201c\u201d\uff0c\uff01";
    std::u16string out;
    for (char16_t c : name)
        if (kBad.find(c) == std::u16string_view::npos) out += c;
    return out;
}
