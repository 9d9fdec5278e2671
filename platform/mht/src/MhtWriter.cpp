/*
 * Saves a web page with the pictures, scripts and style sheets it refers to as one
 * multipart/related file. The page is fetched or handed in, then Save scans it, opens a temporary
 * file, writes the headers and the page part, and lets AddRefs fetch and append the resources,
 * following style sheets into their own references. One Archive travels through all these calls
 * and holds the curl handle, the open file, the addresses already seen and the running totals. A
 * resource that fails becomes an entry with a reason and does not fail the save. The target
 * appears only when Commit renames the finished file.
 */
#include "mht/MhtWriter.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <set>

#include "HtmlRefs.h"
#include "mht/MimeCodec.h"

namespace qz::mht {

namespace {

// Page references are depth 0. Sheets found at depths 0 to 3 are scanned for further references;
// one found at depth 4 is stored but not scanned.
constexpr int kMaxCssDepth = 4;

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Each 32-bit draw gives up to eight digits, lowest four bits first, so the 24 digits of a
// boundary take three draws.
std::string RandomHex(size_t digits) {
    static constexpr char hex[] = "0123456789abcdef";
    std::random_device rd;
    std::string out;
    while (out.size() < digits) {
        uint32_t v = rd();
        for (int i = 0; i < 8 && out.size() < digits; ++i, v >>= 4) out.push_back(hex[v & 15]);
    }
    return out;
}

bool IsTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
}

// What passes here can stand in a header without escaping: no quotes, blanks, line ends or
// semicolons, and at most 100 characters.
bool IsToken(std::string_view s) {
    if (s.empty() || s.size() > 100) return false;
    for (char c : s)
        if (!IsTokenChar(c)) return false;
    return true;
}

// "type/subtype" of a Content-Type value in lower case, or "" when it is not well formed.
std::string MediaTypeOf(std::string_view value) {
    // Without a ';' the find gives npos and the whole value is taken. " Text/HTML; charset=x"
    // gives "text/html"; a value without a slash gives "", which makes AddRefs guess from the
    // address.
    const std::string l = Lower(value.substr(0, value.find(';')));
    std::string_view t = l;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    const size_t slash = t.find('/');
    if (slash == std::string_view::npos || !IsToken(t.substr(0, slash)) || !IsToken(t.substr(slash + 1))) return {};
    return std::string(t);
}

// A ':' is let through here although IsToken refuses it. A name holding one is therefore dropped
// whole by the callers and not cut short into a different name.
std::string CharsetParam(std::string_view value) {
    const std::string l = Lower(value);
    size_t at = l.find("charset=");
    if (at == std::string::npos) return {};
    at += 8;
    if (at < l.size() && (l[at] == '"' || l[at] == '\'')) ++at;
    size_t end = at;
    while (end < l.size() && (IsTokenChar(l[end]) || l[end] == ':') && l[end] != '\'') ++end;
    return l.substr(at, end - at);
}

// The query and fragment are cut first, so "/img/logo.PNG?v=2.1" is judged by "png". A dot before
// the last slash belongs to a host or folder name and is no extension.
std::string GuessType(std::string_view url) {
    std::string path(url.substr(0, url.find_first_of("?#")));
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
    const std::string ext = Lower(path.substr(dot + 1));
    static const struct { const char* ext; const char* type; } kTypes[] = {
        {"png", "image/png"},   {"gif", "image/gif"},          {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"}, {"webp", "image/webp"},        {"bmp", "image/bmp"},
        {"ico", "image/x-icon"}, {"svg", "image/svg+xml"},     {"css", "text/css"},
        {"js", "application/javascript"}, {"htm", "text/html"}, {"html", "text/html"}};
    for (const auto& t : kTypes)
        if (ext == t.ext) return t.type;
    return "application/octet-stream";
}

// Decides two things for a part: whether it is written as quoted-printable or base64, and whether
// the charset of its Content-Type is looked at. The type must already be in lower case.
bool IsTextType(std::string_view type) {
    const auto ends = [&](std::string_view s) { return type.size() >= s.size() && type.substr(type.size() - s.size()) == s; };
    return type.rfind("text/", 0) == 0 || ends("/javascript") || ends("/x-javascript") || ends("/ecmascript") ||
           ends("/json") || ends("/xml") || ends("+xml");
}

std::string DateHeader(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[64];
    // The header needs English names, while strftime would follow the locale. For 0 seconds the
    // result is "Thu, 01 Jan 1970 00:00:00 +0000".
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday % 7], tm.tm_mday,
                  months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// `text` from `charset` to UTF-8; false when iconv does not know the charset or the text is
// not valid in it.
bool ToUtf8(std::string_view text, const std::string& charset, std::string& out) {
    // An empty charset is taken as UTF-8. Converting UTF-8 to itself is not idle: it checks that
    // the bytes are valid.
    iconv_t cd = iconv_open("UTF-8", charset.empty() ? "UTF-8" : charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in(text);
    out.assign(in.size() * 4 + 16, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // iconv also returns -1 for a character cut off at the end and for a full output buffer. `out`
    // then still holds filler bytes and must not be used.
    if (r == static_cast<size_t>(-1) || srcLeft) return false;
    out.resize(out.size() - dstLeft);
    return true;
}

// The Subject header of a title: plain when it is printable ASCII, else encoded words of
// UTF-8 (RFC 2047), each holding whole characters. "" when there is nothing to write.
std::string SubjectHeader(std::string title, const std::string& charset) {
    if (title.size() > 600) title.resize(600);
    bool ascii = true;
    for (unsigned char c : title)
        if (c < 0x20 || c > 0x7E) ascii = false;
    if (title.empty()) return {};
    if (ascii) return "Subject: " + title + "\r\n";
    std::string utf8;
    // A title that does not fit the declared charset is tried as UTF-8 before the header is given
    // up. The second call assigns `utf8` afresh, so nothing is left from the first.
    if (!ToUtf8(title, charset, utf8) && !ToUtf8(title, "UTF-8", utf8)) return {};
    std::string out = "Subject:";
    size_t i = 0;
    while (i < utf8.size()) {
        size_t end = i;
        while (end < utf8.size()) {
            size_t len = 1;
            const auto lead = static_cast<unsigned char>(utf8[end]);
            // The lead byte gives the length of the character, so a word never ends inside one.
            // iconv has just accepted the text, so the lengths stay within it.
            if (lead >= 0xF0) len = 4;
            else if (lead >= 0xE0) len = 3;
            else if (lead >= 0xC0) len = 2;
            // 45 bytes make 60 base64 characters, and with the 12 of "=?utf-8?B?" and "?=" a word
            // has 72, within the 75 that RFC 2047 allows. It is also below the 76 at which
            // EncodeBase64 would break the line, so only the line end after it has to be removed.
            if (end + len - i > 45) break;
            end += len;
        }
        if (end == i) break;
        std::string word = EncodeBase64(std::string_view(utf8).substr(i, end - i));
        while (!word.empty() && (word.back() == '\n' || word.back() == '\r')) word.pop_back();
        // Later words go on lines of their own. The blank each begins with marks the line as a
        // continuation of the header.
        if (i) out += "\r\n";
        out += " =?utf-8?B?" + word + "?=";
        i = end;
    }
    return out + "\r\n";
}

CURLcode GlobalInit() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    // curl_global_init runs once in the process, and its result is kept, so a failed start is
    // reported to later callers too.
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_ALL); });
    return code;
}

struct CurlDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};

struct Sink {
    std::string* body;
    uint64_t cap;
    // Set by OnBody, so that Fetch can tell its own stop at the cap from other write errors.
    bool over = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<Sink*>(user);
    const size_t n = size * count;
    // Returning less than was offered makes libcurl abort the transfer. The count is of bytes
    // after decompression, so a small compressed answer cannot grow past the cap.
    if (s->body->size() + n > s->cap) {
        s->over = true;
        return 0;
    }
    s->body->append(data, n);
    return n;
}

}  // namespace

const char* MhtResultText(MhtResult result) {
    switch (result) {
    case MhtResult::Ok: return "saved";
    case MhtResult::BadArgument: return "no http or https address, or no path";
    case MhtResult::FetchFailed: return "the page could not be fetched";
    case MhtResult::WriteFailed: return "the archive could not be written";
    }
    // Reached only by a value outside the enumeration.
    return "unknown";
}

struct CMhtWriter::Fetched {
    std::string body;
    std::string contentType;
    std::string effectiveUrl;
};

// The archive being written: a temporary file beside the target.
struct CMhtWriter::Archive {
    std::unique_ptr<CURL, CurlDeleter> curl;
    FILE* file = nullptr;
    std::string tmpPath;
    std::string boundary;
    bool ok = true;
    // Resolved addresses already tried, whether or not the fetch succeeded.
    std::set<std::string> seen;
    // Counts saved resources only; the page itself is not among them.
    size_t parts = 0;
    uint64_t bytes = 0;

    // An archive that was not committed leaves nothing behind: any early return closes the file
    // and deletes it. Commit clears both members when it succeeds, which turns this into a no-op.
    ~Archive() {
        if (file) std::fclose(file);
        if (!tmpPath.empty()) ::unlink(tmpPath.c_str());
    }

    bool Open(const std::string& target) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            std::string name = target + "." + RandomHex(8) + ".part";
            // O_EXCL refuses a name that exists, so no other file is overwritten, and another
            // random name is tried. The file lies in the target's directory because rename works
            // only within one file system.
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return false;
            }
            file = ::fdopen(fd, "wb");
            if (!file) {
                ::close(fd);
                ::unlink(name.c_str());
                return false;
            }
            // Set only now, because until the stream exists a failure cleans up by hand above and
            // the destructor must not do it again.
            tmpPath = std::move(name);
            std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
            return true;
        }
        return false;
    }

    void Write(std::string_view s) {
        // The first failure sticks: later writes do nothing and Commit reports it, so callers need
        // not check each write.
        if (ok && !s.empty() && std::fwrite(s.data(), 1, s.size(), file) != s.size()) ok = false;
    }

    void Part(const std::string& type, const std::string& charset, const std::string& location,
              std::string_view body) {
        const bool text = IsTextType(type);
        std::string head = "--" + boundary + "\r\nContent-Type: " + type;
        if (!charset.empty()) head += "; charset=\"" + charset + "\"";
        head += text ? "\r\nContent-Transfer-Encoding: quoted-printable\r\n"
                     : "\r\nContent-Transfer-Encoding: base64\r\n";
        if (!location.empty()) head += "Content-Location: " + location + "\r\n";
        head += "\r\n";
        Write(head);
        if (text) {
            // A CR LF before a delimiter belongs to the delimiter and not to the body. The one
            // added here therefore puts the next "--" at a line start without changing the decoded
            // text.
            Write(EncodeQuotedPrintable(body));
            Write("\r\n");
        } else {
            // Base64 output already ends its last line with CR LF. An empty body has no line, so
            // one is written to keep the next delimiter at a line start.
            Write(body.empty() ? "\r\n" : EncodeBase64(body));
        }
    }

    // Flushes, closes and renames over the target.
    bool Commit(const std::string& target) {
        Write("--" + boundary + "--\r\n");
        // The data must be on disk before the rename; otherwise a crash could leave the target's
        // name on an incomplete file.
        if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) ok = false;
        if (std::fclose(file) != 0) ok = false;
        // fclose releases the stream even when it reports an error, so the pointer is dropped in
        // both cases or the destructor would close it twice.
        file = nullptr;
        if (!ok || ::rename(tmpPath.c_str(), target.c_str()) != 0) return false;
        // From here the temporary name no longer exists. When the rename fails the name is kept,
        // so that the destructor deletes the file.
        tmpPath.clear();
        return true;
    }
};

CMhtWriter::CMhtWriter(tagMhtLimits limits, tagMhtSeams seams)
    : m_limits(limits), m_seams(std::move(seams)) {}

// A steady clock keeps deadlines right when the wall clock is changed. Values are only compared
// with each other, so a replacement may start anywhere.
int64_t CMhtWriter::NowMs() const {
    if (m_seams.steadyMs) return m_seams.steadyMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// On false `reason` is set, and `out` may hold part of a body, which the callers discard.
bool CMhtWriter::Fetch(Archive& archive, const std::string& url, uint64_t cap, int64_t deadlineMs, Fetched& out,
                       std::string& reason) {
    const int64_t left = deadlineMs - NowMs();
    if (left <= 0) {
        reason = "out of time";
        return false;
    }
    // The handle is made at the first fetch and reused for the rest of the archive.
    if (!archive.curl) {
        if (GlobalInit() != CURLE_OK) {
            reason = "libcurl could not start";
            return false;
        }
        archive.curl.reset(curl_easy_init());
        if (!archive.curl) {
            reason = "libcurl could not start";
            return false;
        }
    }
    CURL* e = archive.curl.get();
    // Clears the options of the last fetch, such as a proxy login that this one may not set, but
    // keeps open connections, so resources from the same host load faster.
    curl_easy_reset(e);
    Sink sink{&out.body, cap};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(m_limits.maxRedirects));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // An empty string offers every compression libcurl was built with and has the body
    // decompressed before OnBody sees it.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Mozilla/5.0 (compatible; QZ page archive)");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(m_limits.connectTimeoutMs, static_cast<long>(left)));
    // No fetch may outlast the whole save: with 1200 ms left, a resource limit of 30000 ms becomes
    // 1200.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::min<long>(m_limits.resourceTimeoutMs, static_cast<long>(left)));
    // Refuses at once when the server announces a larger size; OnBody covers answers that announce
    // none.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    // The client's own setting, never the environment's: an empty proxy is a direct line.
    const std::string& proxy = url.rfind("https:", 0) == 0 ? m_proxy.https : m_proxy.http;
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    if (!proxy.empty()) {
        // An empty list overrides a no_proxy variable of the environment, which could otherwise
        // send some hosts past the proxy.
        curl_easy_setopt(e, CURLOPT_NOPROXY, "");
        if (!m_proxy.account.empty()) {
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, m_proxy.account.c_str());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, m_proxy.password.c_str());
            curl_easy_setopt(e, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        }
    }
    const CURLcode rc = curl_easy_perform(e);
    // Tested before the general error, because a stop by OnBody shows up as a plain write error
    // with a message that hides the cause.
    if (sink.over || rc == CURLE_FILESIZE_EXCEEDED) {
        reason = "over the byte cap";
        return false;
    }
    if (rc != CURLE_OK) {
        reason = errorText[0] ? errorText : curl_easy_strerror(rc);
        return false;
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    // Redirects have been followed by now, so a 3xx left over is a failure too. The text of an
    // error page is never stored as the resource.
    if (status < 200 || status > 299) {
        reason = "HTTP " + std::to_string(status);
        return false;
    }
    const char* type = nullptr;
    // Both strings belong to the handle and are gone after its next use, so they are copied.
    if (curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) out.contentType = type;
    const char* effective = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) out.effectiveUrl = effective;
    return true;
}

void CMhtWriter::AddRefs(Archive& archive, const std::string& base, const std::vector<std::string>& refs, int depth,
                         int64_t deadlineMs) {
    for (const std::string& ref : refs) {
        const std::string url = ResolveHttpUrl(base, ref);
        if (url.empty()) {
            m_entries.push_back({ref, false, "not an http or https address"});
            continue;
        }
        // Each address is tried once, even after a failure. This also ends the recursion when
        // style sheets import each other.
        if (!archive.seen.insert(url).second) continue;
        tagMhtEntry entry{url, false, {}};
        // The totals are unsigned, so the comparison keeps the difference from wrapping when the
        // cap is already passed.
        const uint64_t room = m_limits.maxTotalBytes > archive.bytes ? m_limits.maxTotalBytes - archive.bytes : 0;
        Fetched got;
        if (archive.parts >= m_limits.maxResources) {
            entry.reason = "over the count cap";
        } else if (room == 0) {
            entry.reason = "over the byte cap";
        } else if (Fetch(archive, url, std::min(m_limits.maxResourceBytes, room), deadlineMs, got, entry.reason)) {
            std::string type = MediaTypeOf(got.contentType);
            if (type.empty()) type = GuessType(url);
            std::string charset = IsTextType(type) ? CharsetParam(got.contentType) : std::string();
            if (!IsToken(charset)) charset.clear();
            // The location is the address as referenced and not the one after redirects, because a
            // reader matches parts with the addresses in the page, which is stored unchanged.
            archive.Part(type, charset, url, got.body);
            archive.bytes += got.body.size();
            ++archive.parts;
            entry.saved = true;
            // Added before the recursion, so a sheet comes before its own references in the list.
            // `entry` is moved from here, and the continue skips the second push below.
            m_entries.push_back(std::move(entry));
            if (type == "text/css" && depth < kMaxCssDepth)
                AddRefs(archive, got.effectiveUrl.empty() ? url : got.effectiveUrl, ScanCss(got.body), depth + 1,
                        deadlineMs);
            continue;
        }
        m_entries.push_back(std::move(entry));
    }
}

MhtResult CMhtWriter::Save(Archive& archive, std::string_view pageUrl, std::string_view html,
                           std::string_view contentType, const std::string& mhtPath, int64_t deadlineMs) {
    const PageRefs page = ScanHtml(html);
    // The charset of the HTTP header wins over the one in the page. A name that is not a plain
    // token is dropped, since it goes into a quoted header parameter.
    std::string charset = CharsetParam(contentType);
    if (charset.empty()) charset = page.metaCharset;
    if (!IsToken(charset)) charset.clear();
    // References resolve against <base href> when it is an address of its own.
    std::string base(pageUrl);
    if (!page.baseHref.empty()) {
        // A relative <base href> is resolved against the page's own address first. When it gives
        // no http or https address, the page's address stays the base.
        const std::string resolved = ResolveHttpUrl(pageUrl, page.baseHref);
        if (!resolved.empty()) base = resolved;
    }
    if (!archive.Open(mhtPath)) return MhtResult::WriteFailed;
    // Quoted-printable writes '=' as "=3D" and base64 has no '_', so the "=_" in the default
    // boundary does not occur in an encoded body.
    archive.boundary = m_seams.boundary.empty() ? "----=_NextPart_QZ_" + RandomHex(24) : m_seams.boundary;
    const int64_t date = m_seams.dateSeconds ? m_seams.dateSeconds()
                                             : static_cast<int64_t>(std::time(nullptr));
    std::string head = "From: <Saved by QZ>\r\n";
    head += SubjectHeader(page.title, charset);
    head += "Date: " + DateHeader(date) + "\r\n";
    head += "MIME-Version: 1.0\r\n";
    head += "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"" + archive.boundary + "\"\r\n";
    // The first blank line ends the headers. The sentence is a preamble that MIME readers skip,
    // and its line ends put the first delimiter at a line start.
    head += "\r\nThis is a multi-part message in MIME format.\r\n\r\n";
    archive.Write(head);
    // A page that refers to itself is then not fetched again as a resource.
    if (!pageUrl.empty()) archive.seen.insert(std::string(pageUrl));
    archive.Part("text/html", charset, std::string(pageUrl), html);
    AddRefs(archive, base, page.refs, 0, deadlineMs);
    return archive.Commit(mhtPath) ? MhtResult::Ok : MhtResult::WriteFailed;
}

MhtResult CMhtWriter::GetAndSaveMHT(std::string_view url, const std::string& mhtPath) {
    m_entries.clear();
    // With an empty base only an absolute address passes, and it comes back in the cleaned form
    // used from here on.
    const std::string page = ResolveHttpUrl({}, url);
    if (page.empty() || mhtPath.empty()) return MhtResult::BadArgument;
    const int64_t deadline = NowMs() + m_limits.totalTimeoutMs;
    Archive archive;
    Fetched root;
    std::string reason;
    // The archive file is opened only later, in Save, so a page that cannot be fetched touches
    // nothing on disk.
    if (!Fetch(archive, page, m_limits.maxResourceBytes, deadline, root, reason)) {
        m_entries.push_back({page, false, reason});
        return MhtResult::FetchFailed;
    }
    // The page counts towards the total byte cap, so its size is taken from the room for
    // resources.
    archive.bytes = root.body.size();
    // After a redirect the final address is used, since relative references in the page are meant
    // against it.
    const std::string location = root.effectiveUrl.empty() ? page : root.effectiveUrl;
    m_entries.push_back({location, true, {}});
    return Save(archive, location, root.body, root.contentType, mhtPath, deadline);
}

MhtResult CMhtWriter::HtmlToMHTFile(std::string_view html, const std::string& mhtPath) {
    m_entries.clear();
    if (mhtPath.empty()) return MhtResult::BadArgument;
    Archive archive;
    // The text has no address of its own, so its part gets no Content-Location, and relative
    // references resolve only when it has an absolute <base href>. The given type makes UTF-8 win
    // over any meta charset.
    return Save(archive, {}, html, "text/html; charset=utf-8", mhtPath, NowMs() + m_limits.totalTimeoutMs);
}

}  // namespace qz::mht
