#pragma once
// Helpers shared by the sources of qzbase; not part of its public interface.
#include <cstdint>
#include <string>
#include <string_view>

struct stat;
class CAppLog;

namespace QZ_Base::detail {

// The base library's own logger (category "qzbase").
CAppLog& BaseLog();

// Paths are UTF-16 in the interface and UTF-8 bytes for the system.
std::string Narrow(std::u16string_view path);
std::u16string Widen(std::string_view path);

bool EqualsNoCase(std::string_view a, std::string_view b);  // ASCII letters only
std::string_view Trim(std::string_view s);                   // blanks, tabs, CR, LF

// Integers as the profile functions read them: leading blanks, an optional sign, decimal
// digits up to the first other character (none gives 0); wraps at 32 bits.
int32_t ParseLeadingInt(std::string_view s);

// The first existing path that `path` names ('*' and '?' in its last part), or "".
std::string FindFirstMatch(const std::string& path);

// Reads a whole file; false when it cannot be opened or read. With `read`, the status of the
// file opened (taken before it was read).
bool ReadWholeFile(const std::string& path, std::string& content, struct stat* read = nullptr);
// Writes through a temporary file in the same folder and renames it over `path`, so
// readers see the old or the new content, never a part. The file is made 0600. With
// `written`, the status of the file written (taken from it before it was renamed).
bool WriteFileAtomic(const std::string& path, std::string_view content, struct stat* written = nullptr);

}  // namespace QZ_Base::detail

#include "qzbase/QZSystem.h"

namespace QZ_Base::win::detail {
WOW64Status WOW64StatusOfImage(const std::string& image, bool system64);
WindowsArchitecture ArchitectureOf(const std::string& machine);
}  // namespace QZ_Base::win::detail
