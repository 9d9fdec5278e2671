/*
 * Turns the downloader's argument text into a forced flag, a version and a list of package
 * addresses, and holds the checks those values must pass. ParseParams builds each address from a
 * base and the version and runs it through IsAcceptableUrl, so one bad address fails the whole
 * parse. LoggableUrl is separate: it shortens an address for output and validates nothing.
 */
#include "qzdownload/Params.h"

namespace qzdl {

namespace {

// The prefix must be given in lower case, since only the characters of s are folded.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

// The version becomes part of a file name in ParseParams, so slashes and ".." are kept out of it.
bool IsAcceptableVersion(std::string_view v) {
    if (v.empty() || v.size() > 64) return false;
    for (char c : v) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return v.find("..") == std::string_view::npos;
}

bool IsAcceptableUrl(std::string_view url) {
    size_t rest = 0;
    if (StartsWithNoCase(url, "http://")) rest = 7;
    else if (StartsWithNoCase(url, "https://")) rest = 8;
    else return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    // A host must follow.
    const size_t end = url.find_first_of("/?#", rest);
    std::string_view authority = url.substr(rest, end == std::string_view::npos ? std::string_view::npos : end - rest);
    // Whatever precedes the last '@' is login data. What remains must begin with a host:
    // "user@:80" leaves ":80" and is refused.
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    return !authority.empty() && authority[0] != ':';
}

bool IsHttpsUrl(std::string_view url) { return IsAcceptableUrl(url) && StartsWithNoCase(url, "https://"); }

// Drops the login part, the query and the fragment, which may carry secrets, and keeps scheme,
// host and path. Text without "://" gives an empty string.
std::string LoggableUrl(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string();
    size_t start = scheme + 3;
    const size_t cut = url.find_first_of("?#", start);
    std::string_view head = url.substr(0, cut);
    const size_t pathAt = head.find('/', start);
    std::string_view authority = head.substr(start, pathAt == std::string_view::npos ? std::string_view::npos : pathAt - start);
    const size_t at = authority.rfind('@');
    std::string out(head.substr(0, start));
    out += at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (pathAt != std::string_view::npos) out += head.substr(pathAt);
    return out;
}

// Accepts either one bare address or "-vs", a version, "-vs" and comma-separated bases, each
// optionally after "-ui". For "-ui-vs2.1-vs" plus a base ending in /pkg/, forced is set, the
// markers sit at 0 and 6 of the rest, the version is the 3 characters between them and the address
// ends in /pkg/Update-2.1.zip. On false, out may hold the parts read so far.
bool ParseParams(std::string_view text, Params& out) {
    out = Params();
    if (const size_t ui = text.find("-ui"); ui != std::string_view::npos) {
        out.forced = true;
        text = text.substr(ui + 3);
    }
    if (text.empty()) return false;
    constexpr std::string_view kMarker = "-vs";
    const size_t first = text.find(kMarker);
    if (first == std::string_view::npos) {
        if (!IsAcceptableUrl(text)) return false;
        out.urls.emplace_back(text);
        return true;
    }
    const size_t second = text.find(kMarker, first + kMarker.size());
    if (second == std::string_view::npos) return false;
    std::string_view version = text.substr(first + kMarker.size(), second - first - kMarker.size());
    if (!IsAcceptableVersion(version)) return false;
    out.version = std::string(version);
    std::string_view list = text.substr(second + kMarker.size());
    while (true) {
        const size_t comma = list.find(',');
        std::string_view base = list.substr(0, comma);
        // Empty bases from doubled or trailing commas are skipped; a list with nothing else fails
        // at the end.
        if (!base.empty()) {
            std::string url = std::string(base) + "Update-" + out.version + ".zip";
            if (!IsAcceptableUrl(url)) return false;
            out.urls.push_back(std::move(url));
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return !out.urls.empty();
}

}  // namespace qzdl
