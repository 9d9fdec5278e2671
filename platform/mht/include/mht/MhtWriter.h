#pragma once
// Saves a web page as an MHT archive: MIME multipart/related (RFC 2557) with the HTML as the
// root part and, after it, the pictures, style sheets (with what their url() references
// name) and scripts it references, in document order. Text parts are quoted-printable,
// binary ones base64. Only http and https are fetched, within caps on count, bytes and time.
// The archive is written to a temporary file beside the target and renamed over it when it is
// complete: a failed save leaves no file, or the old one untouched.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::mht {

enum class MhtResult : int {
    Ok = 0,
    BadArgument = 1,  // empty address or path, or an address that is not http or https
    FetchFailed = 2,  // the page could not be fetched, was not a success status or was too large
    WriteFailed = 3,  // the archive could not be written or put in place
};
const char* MhtResultText(MhtResult result);

struct tagMhtLimits {
    size_t maxResources = 300;                 // parts beside the root
    uint64_t maxResourceBytes = 16ull << 20;   // one body, the page's included
    uint64_t maxTotalBytes = 128ull << 20;     // all bodies of one archive
    long connectTimeoutMs = 10000;
    long resourceTimeoutMs = 30000;            // one fetch
    long totalTimeoutMs = 120000;              // the whole save
    int maxRedirects = 5;
};

// The proxy of each scheme in libcurl's form ("http://host:port", "socks5h://host:port"); an
// empty one is a direct connection. The writer never takes a proxy from the environment.
struct tagMhtProxy {
    std::string http;
    std::string https;
    std::string account;   // UTF-8, for a proxy that asks for a login
    std::string password;
};

// Seams for reproducible output and for time.
struct tagMhtSeams {
    std::string boundary;                 // empty: a random one; must not occur in any part
    std::function<int64_t()> dateSeconds;  // the Date header (Unix time); unset: the clock
    std::function<int64_t()> steadyMs;     // measures the total time cap; unset: steady clock
};

// What one save did with a reference it found.
struct tagMhtEntry {
    std::string url;     // absolute, or the reference as written when it could not be resolved
    bool saved = false;
    std::string reason;  // why it was left out
};

class CMhtWriter {
public:
    CMhtWriter() = default;
    explicit CMhtWriter(tagMhtLimits limits, tagMhtSeams seams = {});

    // Direct connections until set.
    void SetProxy(tagMhtProxy proxy) { m_proxy = std::move(proxy); }

    // Fetches the page at the http or https `url` (UTF-8) and writes the archive to `mhtPath`.
    MhtResult GetAndSaveMHT(std::string_view url, const std::string& mhtPath);
    // Writes an archive of `html` (UTF-8); only absolute http and https references (or ones
    // under its <base href>) are fetched.
    MhtResult HtmlToMHTFile(std::string_view html, const std::string& mhtPath);

    // The references of the last save, in the order found.
    const std::vector<tagMhtEntry>& Entries() const { return m_entries; }

private:
    struct Fetched;
    struct Archive;
    MhtResult Save(Archive& archive, std::string_view pageUrl, std::string_view html, std::string_view contentType,
                   const std::string& mhtPath, int64_t deadlineMs);
    bool Fetch(Archive& archive, const std::string& url, uint64_t cap, int64_t deadlineMs, Fetched& out,
               std::string& reason);
    void AddRefs(Archive& archive, const std::string& base, const std::vector<std::string>& refs, int depth,
                 int64_t deadlineMs);
    int64_t NowMs() const;

    tagMhtLimits m_limits;
    tagMhtSeams m_seams;
    tagMhtProxy m_proxy;
    std::vector<tagMhtEntry> m_entries;
};

}  // namespace qz::mht
