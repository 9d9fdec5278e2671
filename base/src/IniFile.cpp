#include "qzbase/IniFile.h"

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

// Serialises read-modify-write cycles of this process.
std::mutex& WriteLock() {
    static std::mutex lock;
    return lock;
}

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
    std::string data;
    if (path.empty() || !QZ_Base::detail::ReadWholeFile(FileOf(path), data)) return std::nullopt;
    Document doc;
    doc.Parse(data);
    auto at = FindKey(doc, section, key);
    if (!at) return std::nullopt;
    std::string_view k, v;
    KeyValueOf(doc.lines[*at].text, k, v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return std::string(v);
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

    std::lock_guard<std::mutex> guard(WriteLock());
    std::string file = FileOf(path);
    std::string data;
    QZ_Base::detail::ReadWholeFile(file, data);  // a missing file starts empty
    Document doc;
    doc.Parse(data);

    std::optional<size_t> sectionEnd;
    if (auto at = FindKey(doc, s, k, &sectionEnd)) {
        std::string_view oldKey, oldValue;
        KeyValueOf(doc.lines[*at].text, oldKey, oldValue);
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
    return QZ_Base::detail::WriteFileAtomic(file, doc.Serialize());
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
    std::lock_guard<std::mutex> guard(WriteLock());
    const std::string file = FileOf(m_path);
    std::string data;
    if (!QZ_Base::detail::ReadWholeFile(file, data)) return true;
    Document doc;
    doc.Parse(data);
    auto at = FindKey(doc, QZ_Base::UnicodeToUtf8(section), QZ_Base::UnicodeToUtf8(key));
    if (!at) return true;
    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(*at));
    return QZ_Base::detail::WriteFileAtomic(file, doc.Serialize());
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
