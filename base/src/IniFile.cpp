#include "qzbase/IniFile.h"

#include <sys/stat.h>

#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "BaseInternal.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

using QZ_Base::detail::EqualsNoCase;
using QZ_Base::detail::Trim;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n" or "" (last line without one)
};

struct Document {
    bool bom = false;
    std::vector<Line> lines;
    std::string newline = "\n";  // for lines we add

    void Parse(std::string_view data) {
        if (data.substr(0, kBom.size()) == kBom) {
            bom = true;
            data.remove_prefix(kBom.size());
        }
        while (!data.empty()) {
            size_t nl = data.find('\n');
            Line l;
            if (nl == std::string_view::npos) {
                l.text = std::string(data);
                data = {};
            } else {
                size_t len = nl;
                l.end = "\n";
                if (len > 0 && data[len - 1] == '\r') {
                    --len;
                    l.end = "\r\n";
                }
                l.text = std::string(data.substr(0, len));
                data.remove_prefix(nl + 1);
            }
            lines.push_back(std::move(l));
        }
        if (!lines.empty() && lines.front().end == "\r\n") newline = "\r\n";
    }

    std::string Serialize() const {
        std::string out;
        if (bom) out += kBom;
        for (const Line& l : lines) out += l.text + l.end;
        return out;
    }
};

// The file a settings path names, found without regard to the case of its parts.
std::string FileOf(const std::u16string& path) { return QZ_Base::detail::Narrow(QZ_Base::ResolvePath(u"", path)); }

// What tells one content of a file from another without reading it.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};

    static Identity Of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }
    bool operator==(const Identity& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

long long NsOf(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// Files are stamped by a clock that advances in ticks: a file changed within a tick before it
// was read may change again without its modification time moving, so such a read is not
// reused. Two ticks of the coarse clock, for safety.
long long StampTickNs() {
    static const long long tick = [] {
        timespec res{};
        if (::clock_getres(CLOCK_REALTIME_COARSE, &res) != 0 || NsOf(res) <= 0) return 50'000'000LL;
        return 2 * NsOf(res);
    }();
    return tick;
}

// The parsed files of this process, each checked against the file at every use: another
// process may change a file at any time.
struct CachedFile {
    std::u16string path;     // as the caller named it
    std::string file;        // the file it resolved to
    bool exact = false;      // the path names the file as it is written (no other resolution)
    Identity id;
    bool reusable = false;
    std::shared_ptr<const Document> doc;  // empty for a missing file
};

class FileCache {
public:
    static constexpr size_t kMaxFiles = 16;

    // Serialises the cache and read-modify-write cycles of this process.
    std::mutex lock;

    // The current content of the file `path` names (an empty document for a missing or
    // unreadable file). Call with `lock` held; valid until the next call.
    const CachedFile& Get(const std::u16string& path) {
        auto it = Find(path);
        if (it != m_files.end() && it->reusable) {
            // A path naming the file as written resolves to it as long as it exists.
            const std::string file = it->exact ? it->file : FileOf(path);
            struct stat st {};
            if (file == it->file && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                Identity::Of(st) == it->id) {
                m_files.splice(m_files.begin(), m_files, it);
                return m_files.front();
            }
        }
        CachedFile fresh;
        fresh.path = path;
        fresh.file = FileOf(path);
        fresh.exact = fresh.file == QZ_Base::detail::Narrow(path);
        Load(fresh);
        return Put(std::move(fresh));
    }

    // Records what this process has just written to `file` for `path`.
    void Wrote(const std::u16string& path, const std::string& file, const struct stat& st,
               std::shared_ptr<const Document> doc) {
        CachedFile c;
        c.path = path;
        c.file = file;
        c.exact = file == QZ_Base::detail::Narrow(path);
        c.id = Identity::Of(st);
        // A file of its own, just renamed into place: the status is the one of what it holds.
        c.reusable = true;
        c.doc = std::move(doc);
        Put(std::move(c));
    }

    void Forget(const std::u16string& path) {
        auto it = Find(path);
        if (it != m_files.end()) m_files.erase(it);
    }

private:
    std::list<CachedFile>::iterator Find(const std::u16string& path) {
        for (auto it = m_files.begin(); it != m_files.end(); ++it)
            if (it->path == path) return it;
        return m_files.end();
    }

    const CachedFile& Put(CachedFile&& c) {
        auto it = Find(c.path);
        if (it != m_files.end()) m_files.erase(it);
        m_files.push_front(std::move(c));
        if (m_files.size() > kMaxFiles) m_files.pop_back();
        return m_files.front();
    }

    static void Load(CachedFile& c) {
        static const auto kEmpty = std::make_shared<const Document>();
        c.doc = kEmpty;
        c.reusable = false;
        timespec before{};
        ::clock_gettime(CLOCK_REALTIME, &before);
        struct stat st {};
        std::string data;
        if (!QZ_Base::detail::ReadWholeFile(c.file, data, &st) || !S_ISREG(st.st_mode)) return;
        auto doc = std::make_shared<Document>();
        doc->Parse(data);
        c.doc = std::move(doc);
        c.id = Identity::Of(st);
        c.reusable = NsOf(st.st_mtim) < NsOf(before) - StampTickNs();
    }

    std::list<CachedFile> m_files;
};

FileCache& Cache() {
    static FileCache cache;
    return cache;
}

// The section name of a header line "[name]", or nothing.
std::optional<std::string_view> SectionOf(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[') return std::nullopt;
    t.remove_prefix(1);
    size_t close = t.find(']');
    if (close != std::string_view::npos) t = t.substr(0, close);
    return Trim(t);
}

// Splits "key = value"; false for comments and lines without "=".
bool KeyValueOf(std::string_view line, std::string_view& key, std::string_view& value) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return !key.empty();
}

// Index of the key's line, searching every section of that name in file order.
std::optional<size_t> FindKey(const Document& doc, std::string_view section, std::string_view key,
                              std::optional<size_t>* firstSectionEnd = nullptr) {
    bool inSection = false;
    std::optional<size_t> lastContent;  // last non-blank line of the first matching section
    bool firstDone = false;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        const std::string& text = doc.lines[i].text;
        if (auto s = SectionOf(text)) {
            if (inSection) firstDone = true;
            inSection = EqualsNoCase(*s, section);
            if (inSection && !firstDone) lastContent = i;
            continue;
        }
        if (!inSection) continue;
        if (!firstDone && !Trim(text).empty()) lastContent = i;
        std::string_view k, v;
        if (KeyValueOf(text, k, v) && EqualsNoCase(k, key)) return i;
    }
    if (firstSectionEnd) *firstSectionEnd = lastContent;
    return std::nullopt;
}

std::optional<std::string> ReadValue(const std::u16string& path, std::string_view section, std::string_view key) {
    if (path.empty()) return std::nullopt;
    FileCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    const Document& doc = *cache.Get(path).doc;
    auto at = FindKey(doc, section, key);
    if (!at) return std::nullopt;
    std::string_view k, v;
    KeyValueOf(doc.lines[*at].text, k, v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// Writes `doc` over the file of `path` and remembers it as the file's content.
bool Store(FileCache& cache, const std::u16string& path, const std::string& file, std::shared_ptr<Document> doc) {
    struct stat st {};
    if (!QZ_Base::detail::WriteFileAtomic(file, doc->Serialize(), &st)) {
        cache.Forget(path);
        return false;
    }
    cache.Wrote(path, file, st, std::move(doc));
    return true;
}

bool HasLineBreak(std::u16string_view s) { return s.find_first_of(u"\r\n") != std::u16string_view::npos; }

bool WriteValue(const std::u16string& path, const std::u16string& section, const std::u16string& key,
                const std::u16string& value) {
    if (path.empty() || section.empty() || key.empty()) return false;
    if (section.size() > CIniFile::kMaxText || key.size() > CIniFile::kMaxText || value.size() > CIniFile::kMaxText)
        return false;
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    if (section.find(u']') != std::u16string::npos || key.find(u'=') != std::u16string::npos) return false;
    std::u16string_view keyTrim = key;
    if (keyTrim.front() == u'[' || keyTrim.front() == u';') return false;

    std::string s = QZ_Base::UnicodeToUtf8(section);
    std::string k = QZ_Base::UnicodeToUtf8(key);
    std::string v = QZ_Base::UnicodeToUtf8(value);
    if (Trim(s).empty() || Trim(k).empty()) return false;

    FileCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    const CachedFile& current = cache.Get(path);  // a missing file starts empty
    const std::string file = current.file;
    std::optional<size_t> sectionEnd;
    const auto at = FindKey(*current.doc, s, k, &sectionEnd);
    std::string_view oldKey, oldValue;
    if (at) {
        KeyValueOf(current.doc->lines[*at].text, oldKey, oldValue);
        if (oldValue == v) return true;  // stored already: the file stays as it is
    }
    auto changed = std::make_shared<Document>(*current.doc);
    Document& doc = *changed;
    if (at) {
        doc.lines[*at].text = std::string(oldKey) + "=" + v;
    } else {
        if (!doc.lines.empty() && doc.lines.back().end.empty()) doc.lines.back().end = doc.newline;
        Line added{k + "=" + v, doc.newline};
        if (sectionEnd) {
            doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd + 1), added);
        } else {
            if (!doc.lines.empty() && !Trim(doc.lines.back().text).empty()) doc.lines.push_back({"", doc.newline});
            doc.lines.push_back({"[" + s + "]", doc.newline});
            doc.lines.push_back(added);
        }
    }
    return Store(cache, path, file, std::move(changed));
}

}  // namespace

int CIniFile::SetPath(const std::u16string& path) {
    m_path = path;
    return 1;
}

bool CIniFile::SetStringKey(const std::u16string& value, const std::u16string& key, const std::u16string& section) {
    return WriteValue(m_path, section, key, value);
}

std::u16string CIniFile::GetWholeStringKeyValue(const std::u16string& key, const std::u16string& section,
                                                const std::u16string& defaultValue) const {
    auto v = ReadValue(m_path, QZ_Base::UnicodeToUtf8(section), QZ_Base::UnicodeToUtf8(key));
    if (!v) return defaultValue;
    return QZ_Base::Utf8ToUnicode(*v);
}

std::u16string CIniFile::GetStringKeyValue(const std::u16string& key, const std::u16string& section,
                                           const std::u16string& defaultValue) const {
    auto v = ReadValue(m_path, QZ_Base::UnicodeToUtf8(section), QZ_Base::UnicodeToUtf8(key));
    if (!v) return defaultValue;
    std::u16string text = QZ_Base::Utf8ToUnicode(*v);
    if (text.size() > kMaxText) {
        text.resize(kMaxText);
        if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    }
    return text;
}

bool CIniFile::DeleteKey(const std::u16string& key, const std::u16string& section) {
    if (m_path.empty()) return false;
    FileCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    const CachedFile& current = cache.Get(m_path);
    auto at = FindKey(*current.doc, QZ_Base::UnicodeToUtf8(section), QZ_Base::UnicodeToUtf8(key));
    if (!at) return true;  // also when the file is missing
    const std::string file = current.file;
    auto changed = std::make_shared<Document>(*current.doc);
    changed->lines.erase(changed->lines.begin() + static_cast<std::ptrdiff_t>(*at));
    return Store(cache, m_path, file, std::move(changed));
}

bool CIniFile::SetIntKey(int value, const std::u16string& key, const std::u16string& section) {
    return WriteValue(m_path, section, key, QZ_Base::Utf8ToUnicode(std::to_string(value)));
}

int CIniFile::GetIntKeyValue(const std::u16string& key, const std::u16string& section, int defaultValue) const {
    auto v = ReadValue(m_path, QZ_Base::UnicodeToUtf8(section), QZ_Base::UnicodeToUtf8(key));
    if (!v || v->empty()) return defaultValue;
    return QZ_Base::detail::ParseLeadingInt(*v);
}

bool CIniFile::GetBoolKeyValue(const std::u16string& key, const std::u16string& section, bool defaultValue) const {
    return GetIntKeyValue(key, section, defaultValue ? 1 : 0) != 0;
}

bool CIniFile::SetBoolKeyValue(bool value, const std::u16string& key, const std::u16string& section) {
    return WriteValue(m_path, section, key, value ? u"1" : u"0");
}

bool CAppCount::AddAppCount(const std::u16string& name) { return SetIntKey(GetAppCount(name) + 1, name, u"Setting"); }

int CAppCount::GetAppCount(const std::u16string& name) const {
    int n = GetIntKeyValue(name, u"Setting", 0);
    return n > kMaxCount ? kMaxCount : n;
}
