#pragma once
// Settings files: values by section and key, read and written in place.
//
// Files are UTF-8 (a leading byte-order mark is kept). Sections and keys match without
// regard to ASCII case; every line the caller does not change, comments and unknown
// sections included, is written back as it was. A read parses the file again only when it
// has changed since this process last read or wrote it (its size, modification time and
// inode tell); a write replaces the file as a whole at once, so another process never sees
// half a file, and a write of the value already stored leaves the file untouched.
#include <string>

class CIniFile {
public:
    // The longest section, key or value in characters.
    static constexpr size_t kMaxText = 4096;

    CIniFile() = default;
    explicit CIniFile(const std::u16string& path) : m_path(path) {}
    virtual ~CIniFile() = default;

    int SetPath(const std::u16string& path);
    const std::u16string& GetPath() const { return m_path; }

    // False without writing when a text is longer than kMaxText, or when it would break
    // the file's lines (a line break anywhere, "=" in the key, "]" in the section).
    bool SetStringKey(const std::u16string& value, const std::u16string& key, const std::u16string& section);
    // The value (at most kMaxText characters, blanks around it and enclosing quotes
    // removed), or the default when the key is missing.
    std::u16string GetStringKeyValue(const std::u16string& key, const std::u16string& section,
                                     const std::u16string& defaultValue = std::u16string()) const;
    // The same without the length limit (values that other programs write, such as URLs).
    std::u16string GetWholeStringKeyValue(const std::u16string& key, const std::u16string& section,
                                          const std::u16string& defaultValue = std::u16string()) const;

    // Removes the key from the section; true when it is gone (also when it was missing).
    bool DeleteKey(const std::u16string& key, const std::u16string& section);

    bool SetIntKey(int value, const std::u16string& key, const std::u16string& section);
    // Leading blanks, an optional sign and the decimal digits up to the first other
    // character; a value without digits reads as 0; a missing or empty value gives the default.
    int GetIntKeyValue(const std::u16string& key, const std::u16string& section, int defaultValue = 0) const;

    bool GetBoolKeyValue(const std::u16string& key, const std::u16string& section, bool defaultValue = false) const;
    bool SetBoolKeyValue(bool value, const std::u16string& key, const std::u16string& section);

private:
    std::u16string m_path;
};

// Usage counters of features, in section "Setting" of a settings file.
class CAppCount : protected CIniFile {
public:
    static constexpr int kMaxCount = 60000;

    CAppCount() = default;
    explicit CAppCount(const std::u16string& path) : CIniFile(path) {}
    ~CAppCount() override = default;

    using CIniFile::GetPath;
    using CIniFile::SetPath;

    // Writes GetAppCount(name) + 1.
    bool AddAppCount(const std::u16string& name);
    // The counter (0 when missing); values above kMaxCount read as kMaxCount.
    int GetAppCount(const std::u16string& name) const;
};
