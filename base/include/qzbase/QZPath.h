#pragma once
// Program, user-data and temporary folders, file existence, path resolution and MD5 digests.
//
// Paths are UTF-16 here and UTF-8 bytes on disk; folders are separated by '/'.
#include <cstdint>
#include <string>
#include <string_view>

namespace QZ_Base {

// The folder of the running program, ending in '/'.
std::u16string GetAppPath();
// Replaces the program folder (test programs point it into a temporary folder);
// an empty path goes back to the executable's folder.
void SetAppPath(const std::u16string& path);

// The machine's common documents folder: $QZ_COMMON_DOCS, else $XDG_DATA_HOME, else
// ~/.local/share; without a trailing '/'.
std::u16string GetCommonDocumentsPath();
// "QZ Files/ComConfig.ini" under the common documents folder.
std::u16string GetComConfigPath();

// The user-data folder: the program folder (without its trailing '/') when QZTEST.test
// lies beside the program; otherwise UserPath of [Config] in ComConfig.ini, which is
// set to the program folder when empty. Computed once and cached.
std::u16string GetUserFilesPath();
// Replaces the cached folder; an empty path makes the next call compute it again.
void SetUserFilesPath(const std::u16string& path);

// The system's temporary folder without a trailing '/'.
std::u16string GetTempDirectoryPath();

// The folder of every local socket, lock and runtime file of the client:
// $XDG_RUNTIME_DIR/qz, else /tmp/qz-<uid>; made with mode 0700 when missing. Empty (and
// logged) when it is not a real folder owned by the user with no access for others.
std::u16string GetRuntimeDir();

// True when the path names an existing file or folder. '*' and '?' in its last part are
// wildcards (matched without regard to ASCII case); then any match counts.
bool IsFileExists(const std::u16string& path);

// Joins `relative` ('/' or '\\' between its parts) to `base`, taking for each part the
// entry that exists under that name compared without regard to ASCII case. Parts that
// exist under no spelling are kept as given, so the result also serves to create them.
std::u16string ResolvePath(const std::u16string& base, const std::u16string& relative);
// ResolvePath against the program folder and the user-data folder.
std::u16string AppFilePath(const std::u16string& relative);
std::u16string UserFilePath(const std::u16string& relative);

// MD5 (RFC 1321) as 32 lower-case hexadecimal digits.
std::string GetMD5(std::string_view bytes);
// Digest of the up to 512 bytes at the middle of the file (from half its length); ""
// when it cannot be opened. This is a quick fingerprint: a change outside those bytes
// that keeps the length gives the same digest.
std::string GetFileMD5(const std::u16string& path);
// Digest of the file's name (UTF-8), the low 32 bits of its size and its last-write
// time as local-time seconds since 1970, as decimal texts joined with nothing between
// them; "" when the file does not exist.
std::string GetFileAttributeMD5(const std::u16string& path);

// A file time (100 ns units since 1601-01-01) as seconds since 1970-01-01.
int64_t FileTimeToTimet(int64_t fileTime);

}  // namespace QZ_Base
