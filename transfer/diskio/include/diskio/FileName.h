#pragma once
// File names taken from paths and from peers.
#include <string>

// The last component of a path: "/" and "\" both separate, trailing separators are
// dropped; the whole text when there is no separator.
std::u16string AfxGetFilePathName(const std::u16string& path);

namespace diskio {

// Longest file name in UTF-8 bytes that the receive paths accept.
inline constexpr size_t kMaxNameBytes = 255;

// Makes a name received from a peer a plain file name: its last component (as
// AfxGetFilePathName), refused (false) when that is empty, ".", "..", holds a NUL or a
// control character, or is longer than kMaxNameBytes in UTF-8. Every receive path joins
// only names that passed here to its folders.
bool MakePlainFileName(const std::u16string& received, std::u16string& name);

}  // namespace diskio
