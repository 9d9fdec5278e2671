#pragma once
// Local paths of the network disk and the small file and text helpers it shares.
// Paths are UTF-16 in memory and UTF-8 on the file system; the local separator is "/".
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

class CSyncPath {
public:
    CSyncPath() = default;
    // A path in URL form.
    explicit CSyncPath(const std::u16string& url);

    void SetLocal(const std::u16string& text);
    const std::u16string& GetLocal();
    const std::u16string& GetUrl() const { return m_url; }

    // Reads the attributes of the local form; a symbolic link is never followed.
    void Refresh();
    bool AttributesRead() const { return m_attrRead; }
    bool IsDirectory() const { return m_isDir; }
    bool IsReadOnly() const { return m_readOnly; }
    bool Exists() const { return m_exists; }
    int64_t LastWriteTime() const { return m_writeTime; }

    CSyncPath GetParent();
    std::u16string GetName();
    bool Equals(CSyncPath& other);
    bool EqualsNoCase(CSyncPath& other);
    int CompareNoCase(CSyncPath& other);
    bool IsUnder(CSyncPath& root);
    // The server's name rules for every component below "/"; decided once.
    bool IsValid();
    // The same rules for the part of this path below a synchronised root.
    bool IsValidBelow(CSyncPath& root);

    // Carried along by copies, unused here.
    std::u16string m_extraWide;
    std::string m_extraA;
    std::string m_extraB;

private:
    void DeriveLocal();
    std::u16string m_local;
    std::u16string m_url;
    bool m_attrRead = false;
    bool m_isDir = false;
    int64_t m_writeTime = 0;
    bool m_readOnly = false;
    bool m_exists = false;
    bool m_validDecided = false;
    bool m_valid = false;
};

// The server's path rule for a relative path in server form ("\" separators): optional
// "\\?\" and drive prefixes, then folder names, "." or "..", each followed by "\", then a
// final name. Linear in the length of the text.
bool IsValidServerPath(std::u16string_view text);
// The regular expression of that rule, on a text already prepared (CR LF appended).
bool MatchesPathRule(std::u16string_view text);
// True when a component of the path (in server form, preceded by "\") names a device.
bool HasDeviceName(std::u16string_view text);

bool CreateFolder(const std::u16string& path);
bool DeleteFolder(const std::u16string& path);
bool DeleteFile(const std::u16string& path);
bool RenameFile(const std::u16string& oldPath, const std::u16string& newPath);
bool GetFileLength(const std::u16string& path, uint64_t& length);

// How files are shown to the user; the desktop installs its own at load.
class IShellOpener {
public:
    virtual ~IShellOpener() = default;
    virtual bool OpenPath(const std::u16string& path) = 0;
    // Shows the item selected in a file manager; false when none answers.
    virtual bool ShowItem(const std::u16string& path) = 0;
};
void SetShellOpener(IShellOpener* opener);
IShellOpener* GetShellOpener();

bool ShellOpenFile(const std::u16string& path);
bool LocateFileInExplorer(const std::u16string& path);

std::u16string FormatFileSize(uint64_t bytes);
std::u16string FormatTimeText(time_t time);
// Local date and time as seconds since 1970-01-01 08:00:00 local time.
int64_t GetLocalClock();
std::u16string RemoveInvalidNameChars(const std::u16string& name);
