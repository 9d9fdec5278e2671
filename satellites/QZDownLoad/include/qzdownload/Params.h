#pragma once
// The one argument that the IM core starts the downloader with.
#include <string>
#include <string_view>
#include <vector>

namespace qzdl {

inline constexpr char kBadParamText[] = "启动参数错误,禁止下载QZ";

struct Params {
    bool forced = false;            // "-ui": end qz, show the window, unpack and install
    std::string version;            // empty for the one-address form
    std::vector<std::string> urls;  // package addresses, in order
};

// "-ui" anywhere selects the forced mode and only the text after it counts; then either
// "-vs<version>-vs<base>,<base>..." (each base + "Update-" + version + ".zip") or one full
// package address. False (the refusal box) for an empty text, a version outside
// [0-9A-Za-z._-]{1,64} or holding "..", or an address that is not http(s) or holds blanks
// or control characters.
bool ParseParams(std::string_view text, Params& out);

// An http:// or https:// address with a host and no blank or control character.
bool IsAcceptableUrl(std::string_view url);
bool IsAcceptableVersion(std::string_view version);
// An acceptable address whose scheme is https.
bool IsHttpsUrl(std::string_view url);

// The address for the log: scheme, host, port and path; no login, query or fragment.
std::string LoggableUrl(std::string_view url);

}  // namespace qzdl
