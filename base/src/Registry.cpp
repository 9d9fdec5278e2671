/*
 * Keeps registry-like keys and string values in one ini file under the user's configuration
 * folder. Each key becomes a section named after its root and path, and values are read and
 * written through CIniFile. Keys are created by appending a header to the file's text, and setting
 * a value creates its key first. A mutex orders the calls within this process, and the file path
 * is worked out anew on each call.
 */
#include "qzbase/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "BaseInternal.h"
#include "qzbase/IniFile.h"

namespace QZ_Base {
namespace {

std::mutex& RegLock() {
    static std::mutex lock;
    return lock;
}

std::u16string Section(RegRoot root, const std::u16string& key) {
    std::u16string s = root == RegRoot::CurrentUser ? u"HKEY_CURRENT_USER" : u"HKEY_CLASSES_ROOT";
    // Key "QZ\App" under CurrentUser becomes "HKEY_CURRENT_USER\QZ\App"; an empty key would name
    // the root itself, but ValidKey refuses it.
    if (!key.empty()) s += u"\\" + key;
    return s;
}

bool ValidKey(const std::u16string& key) {
    // A ']' or a line break would end the section header early and corrupt the lines after it.
    return !key.empty() && key.find_first_of(u"]\r\n") == std::u16string::npos &&
           key.find(char16_t(0)) == std::u16string::npos;
}

std::u16string ValueName(const std::u16string& name) { return name.empty() ? u"@" : name; }

bool EnsureFolder(const std::string& file) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    return !ec;
}

bool HasSection(const std::string& content, const std::string& header) {
    size_t pos = 0;
    while (pos <= content.size()) {
        size_t end = content.find('\n', pos);
        std::string_view line = std::string_view(content).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        line = detail::Trim(line);
        if (detail::EqualsNoCase(line, header)) return true;
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return false;
}

}  // namespace

std::u16string GetRegistryPath() {
    std::string base;
    if (const char* v = std::getenv("XDG_CONFIG_HOME"); v && *v) {
        base = v;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else {
        base = "/tmp";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return detail::Widen(base + "/QZ/registry.ini");
}

bool RegCreateKey(RegRoot root, const std::u16string& key) {
    if (!ValidKey(key)) return false;
    std::lock_guard<std::mutex> guard(RegLock());
    std::string file = detail::Narrow(GetRegistryPath());
    if (!EnsureFolder(file)) return false;
    std::string content;
    detail::ReadWholeFile(file, content);
    std::string header = "[" + detail::Narrow(Section(root, key)) + "]";
    if (HasSection(content, header)) return true;
    // The header must start on its own line, or HasSection would not find it again.
    if (!content.empty() && content.back() != '\n') content += '\n';
    content += header + "\n";
    // Must be asked before the write, which creates the file. The mode is set only for a new file,
    // giving access to its owner alone.
    bool existed = ::access(file.c_str(), F_OK) == 0;
    bool ok = detail::WriteFileAtomic(file, content);
    if (ok && !existed) ::chmod(file.c_str(), 0600);
    return ok;
}

bool RegSetString(RegRoot root, const std::u16string& key, const std::u16string& name,
                  const std::u16string& value) {
    // Called before the lock is taken, because RegCreateKey locks the same non-recursive mutex
    // itself.
    if (!RegCreateKey(root, key)) return false;
    std::lock_guard<std::mutex> guard(RegLock());
    CIniFile ini(GetRegistryPath());
    // Quoted, so that blanks and quotes at either end come back as written.
    return ini.SetStringKey(u"\"" + value + u"\"", ValueName(name), Section(root, key));
}

bool RegGetString(RegRoot root, const std::u16string& key, const std::u16string& name, std::u16string& value) {
    if (!ValidKey(key)) return false;
    std::lock_guard<std::mutex> guard(RegLock());
    CIniFile ini(GetRegistryPath());
    // A marker that no stored text can equal tells a missing value from an empty one.
    const std::u16string missing(1, char16_t(0));
    std::u16string v = ini.GetStringKeyValue(ValueName(name), Section(root, key), missing);
    // The caller's value stays untouched when nothing is found; an empty stored text still returns
    // true.
    if (v == missing) return false;
    value = v;
    return true;
}

bool RegKeyExists(RegRoot root, const std::u16string& key) {
    if (!ValidKey(key)) return false;
    std::lock_guard<std::mutex> guard(RegLock());
    std::string content;
    if (!detail::ReadWholeFile(detail::Narrow(GetRegistryPath()), content)) return false;
    // Compares the full header, so creating "A\B" does not make "A" exist. A key without values
    // counts.
    return HasSection(content, "[" + detail::Narrow(Section(root, key)) + "]");
}

}  // namespace QZ_Base
