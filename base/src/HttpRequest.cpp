/*
 * Sends HTTP and HTTPS requests through libcurl, one at a time for the whole process.
 * HttpRequestData parses the URL, copies the current settings, configures a fresh handle and lets
 * Perform drive it while callbacks collect the body and note progress. A refusal through the proxy
 * can lead to the credentials handler and another attempt with the login it gave. Settings have
 * their own lock, taken for short copies and updates, while the request lock is held for the whole
 * request. Cookies live in a shared store that outlasts the handles.
 */
#include "qzbase/HttpRequest.h"

#include <curl/curl.h>
#include <errno.h>

#include <chrono>
#include <ctime>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "BaseInternal.h"
#include "HttpRequestInternal.h"
#include "qzbase/AppLog.h"
#include "qzbase/CritSec.h"
#include "qzbase/QZText.h"

namespace QZ_Base {

namespace {

using Clock = std::chrono::steady_clock;

struct Login {
    std::u16string account;
    std::u16string password;
};

// Settings shared with the UI thread; they have a lock of their own so that changing them
// never waits for a running request.
struct Settings {
    std::mutex lock;
    tagProxyParam proxy;  // server holds the proxy text
    tagHttpTimeouts timeouts;
    HttpCredentialsHandler handler;
    std::map<std::string, Login> serverLogins;  // by scheme://host:port
};

Settings& GetSettings() {
    // The object is not deleted, so it can still be used by code that runs during static
    // destruction.
    static Settings* settings = new Settings;
    return *settings;
}

// Serialises every request; also guards g_credentialsAsked.
CCritSec& RequestLock() {
    static CCritSec* lock = new CCritSec;
    return *lock;
}
// Set once the handler has given a login and kept until ResetHttpRequestState. It covers the whole
// process, so after that refusals are returned to the caller without asking again.
bool g_credentialsAsked = false;

std::mutex g_shareLock;
// One mutex serves whichever kind of shared data libcurl names, so the data and access arguments
// are ignored.
void LockShare(CURL*, curl_lock_data, curl_lock_access, void*) { g_shareLock.lock(); }
void UnlockShare(CURL*, curl_lock_data, void*) { g_shareLock.unlock(); }

// The process's cookie store: every request's handle joins it.
CURLSH* CookieShare() {
    // The static's initialiser runs once even when threads race. It also does libcurl's global
    // initialisation, so this function must be called before the first easy handle is made.
    static CURLSH* share = [] {
        curl_global_init(CURL_GLOBAL_ALL);
        CURLSH* s = curl_share_init();
        curl_share_setopt(s, CURLSHOPT_LOCKFUNC, LockShare);
        curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, UnlockShare);
        // Cookies are the one thing shared; connections are not carried over from one request's
        // handle to the next.
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        return s;
    }();
    return share;
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// A part that is absent and a part that cannot be read both come back as an empty string. libcurl
// allocates the text, so it must go back through curl_free.
std::string GetPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return {};
    std::string result(text);
    curl_free(text);
    return result;
}

// Changes ASCII letters alone and so does not depend on the locale, which scheme and host
// comparisons need.
std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// libcurl's parser forgives missing or extra slashes ("http:/x", "http:///x"); a URL here needs
// "scheme://" followed by a host.
bool HasAuthority(std::string_view text) {
    size_t mark = text.find("://");
    if (mark == std::string_view::npos || mark == 0) return false;
    std::string_view authority = text.substr(mark + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return !authority.empty() && authority[0] != ':';
}

UrlPtr ParseUrl(const std::string& text, unsigned flags) {
    // curl_url_set reads a C string, so an embedded NUL would silently cut the URL short; such
    // text is refused instead.
    if (text.find('\0') != std::string::npos || !HasAuthority(text)) return nullptr;
    UrlPtr url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return nullptr;
    if (GetPart(url.get(), CURLUPART_HOST).empty()) return nullptr;
    return url;
}

// The URL as it may be logged: no account, password, query or fragment.
std::string UrlForLog(CURLU* parsed) {
    // Works on a duplicate because the parsed URL is still needed with its query and login for the
    // request itself.
    UrlPtr copy(curl_url_dup(parsed));
    if (!copy) return {};
    for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY,
                           CURLUPART_FRAGMENT})
        curl_url_set(copy.get(), part, nullptr, 0);
    return GetPart(copy.get(), CURLUPART_URL);
}

std::string UrlForLog(std::string_view text) {
    std::string result(text.substr(0, text.find_first_of("?#")));
    if (size_t mark = result.find("://"); mark != std::string::npos) {
        size_t start = mark + 3;
        // The backward search starts at the first slash after the authority, so an '@' in the path
        // does not count. Without such a slash it covers the whole text.
        size_t at = result.rfind('@', result.find('/', start));
        if (at != std::string::npos && at >= start) result.erase(start, at + 1 - start);
    }
    return result;
}

// The proxy text handed to the internet service: a list of entries, each either
// "scheme=host:port" for one URL scheme, a SOCKS entry for every scheme, or a bare
// "host:port" for every scheme. Gives the proxy for `scheme` in libcurl's form, or "" to go
// direct.
std::string ProxyForScheme(const std::string& text, const std::string& scheme) {
    std::string exact, bare, socks;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of(" ;\t", pos);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(pos, end - pos);
        pos = end + 1;
        if (entry.empty()) continue;
        size_t eq = entry.find('=');
        size_t colon = entry.find(':');
        std::string key;
        // An equals sign marks a key only when it comes before the first colon, so one inside a
        // full proxy URL is left as part of the entry.
        if (eq != std::string::npos && (colon == std::string::npos || eq < colon)) {
            key = AsciiLower(entry.substr(0, eq));
            entry = entry.substr(eq + 1);
        }
        if (entry.empty()) continue;
        bool hasScheme = entry.find("://") != std::string::npos;
        if (key.empty()) {
            if (bare.empty()) bare = hasScheme ? entry : "http://" + entry;
        } else if (key == scheme) {
            if (exact.empty()) exact = hasScheme ? entry : "http://" + entry;
        } else if (key == "sock5" || key == "socks5") {
            // The proxy resolves the host name, so names the client cannot resolve still work.
            if (socks.empty()) socks = hasScheme ? entry : "socks5h://" + entry;
        } else if (key == "socks") {
            if (socks.empty()) socks = hasScheme ? entry : "socks4a://" + entry;
        }
    }
    if (!exact.empty()) return exact;
    if (!bare.empty()) return bare;
    return socks;
}

// The handle is not told to follow redirects, so they reach this test. Without a proxy a 302
// counts as a success and its body is kept; through a proxy it does not.
bool IsSuccess(long status, bool viaProxy) {
    return status >= 200 && status <= (viaProxy ? 299 : 306);
}

// The value of cookie `name` that the store holds for the request's URL; when several paths
// match, the longest wins.
std::string FindCookie(CURL* easy, CURLU* url, std::string_view name) {
    // The store lists cookies as lines in the Netscape cookie file format, seven fields split by
    // tabs: domain, subdomain flag, path, secure flag, expiry, name and value. The code repeats
    // the matching a client does when it sends a cookie.
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return {};
    SlistPtr owner(list);
    const std::string host = AsciiLower(GetPart(url, CURLUPART_HOST));
    std::string path = GetPart(url, CURLUPART_PATH);
    if (path.empty()) path = "/";
    const bool https = AsciiLower(GetPart(url, CURLUPART_SCHEME)) == "https";
    const long long now = static_cast<long long>(std::time(nullptr));
    std::string value;
    size_t bestPath = 0;
    bool found = false;
    for (curl_slist* item = list; item; item = item->next) {
        std::vector<std::string> fields;
        std::string_view line(item->data);
        size_t start = 0;
        // Six tabs end the first six fields. Whatever follows is the value, so tabs inside it are
        // kept.
        while (fields.size() < 6) {
            size_t tab = line.find('\t', start);
            if (tab == std::string_view::npos) break;
            fields.emplace_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        if (fields.size() != 6) continue;
        fields.emplace_back(line.substr(start));  // the value may hold anything but a newline
        if (fields[5] != name) continue;
        std::string domain = fields[0];
        // HttpOnly cookies are listed with this ten-character prefix on the domain; left in place,
        // it would keep them from matching the host.
        if (domain.rfind("#HttpOnly_", 0) == 0) domain.erase(0, 10);
        if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
        domain = AsciiLower(domain);
        bool tail = fields[1] == "TRUE";
        // A subdomain matches when the flag allows it and a dot stands right before the shared
        // ending: for domain "b.c", host "a.b.c" matches and "ab.c" does not.
        bool domainOk = host == domain ||
                        (tail && host.size() > domain.size() &&
                         host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                         host[host.size() - domain.size() - 1] == '.');
        if (!domainOk) continue;
        // A path that is empty or not absolute is stored as given but matches like "/", as
        // the store itself does when it sends the cookie.
        const std::string cookiePath = !fields[2].empty() && fields[2][0] == '/' ? fields[2] : "/";
        // The prefix must end on a path boundary. Cookie path "/a" matches "/a" and "/a/b" but not
        // "/ab".
        bool pathOk = path.compare(0, cookiePath.size(), cookiePath) == 0 &&
                      (path.size() == cookiePath.size() || cookiePath.back() == '/' ||
                       path[cookiePath.size()] == '/');
        if (!pathOk) continue;
        if (fields[3] == "TRUE" && !https) continue;
        long long expires = std::atoll(fields[4].c_str());
        // An expiry of 0 marks a session cookie, which has no end date to check.
        if (expires != 0 && expires <= now) continue;
        // The comparison is strict, so among equally long paths the first one listed is kept.
        if (!found || cookiePath.size() > bestPath) {
            value = fields[6];
            bestPath = cookiePath.size();
            found = true;
        }
    }
    return value;
}

// One request and what came back.
struct Transfer {
    CURL* easy = nullptr;
    bool viaProxy = false;
    bool connected = false;
    uint64_t received = 0;  // header and body bytes, for the receive time-out
    std::string body;       // the body of a success status
    size_t limit = kHttpDefaultMaxResponse;  // the most body bytes taken
};

// Counts all body bytes as progress, including those it drops, so a long refusal page does not
// look like a stall.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->received += n;
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    // The body of any other status (a refusal, an authentication round) is dropped.
    if (IsSuccess(status, t->viaProxy)) {
        // The subtraction cannot wrap, because nothing is appended that would take the body past
        // the limit. Returning fewer bytes than were given makes libcurl fail the transfer with a
        // write error.
        if (n > t->limit - t->body.size()) return 0;  // ends the transfer
        t->body.append(data, n);
    }
    return n;
}

size_t OnHeader(char*, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->received += size * count;
    return size * count;
}

// libcurl calls this once a connection is ready and before the request goes out. Perform's stall
// clock waits for it, leaving the time before it to the connect time-out.
int OnConnected(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// Runs the prepared handle; a send or receive stall longer than its time-out ends it.
CURLcode Perform(Transfer& t, size_t bodySize, const tagHttpTimeouts& timeouts) {
    // The multi interface returns control between steps, which is what allows separate limits for
    // sending and receiving. The multi handle is cleaned up on return; the easy handle stays with
    // the caller, who still reads the status and cookies from it.
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), t.easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    bool finished = false;
    auto lastMove = Clock::now();
    // No upload count is negative, so the first check after the connection is made differs from
    // this and restarts the clock.
    curl_off_t lastUp = -1;
    uint64_t lastReceived = 0;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        if (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued); msg && msg->msg == CURLMSG_DONE) {
            result = msg->data.result;
            finished = true;
            break;
        }
        auto now = Clock::now();
        curl_off_t up = 0;
        curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &up);
        // Until the connection is ready the clock is reset on each pass; afterwards a change in
        // either count resets it.
        if (!t.connected || up != lastUp || t.received != lastReceived) {
            lastMove = now;
            lastUp = up;
            lastReceived = t.received;
        }
        // The send limit applies until the whole body has gone out. A request without a body
        // compares 0 with 0 and is under the receive limit from the start.
        const bool sending = up < static_cast<curl_off_t>(bodySize);
        const auto limit = std::chrono::milliseconds(sending ? timeouts.sendMs : timeouts.receiveMs);
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastMove);
        if (t.connected && idle >= limit) {
            result = sending ? CURLE_SEND_ERROR : CURLE_OPERATION_TIMEDOUT;
            break;
        }
        // Sleeps until the limit would be reached but for at most 100 ms: with a limit of 30000
        // and 29950 idle it waits 50. The lower bound of 1 keeps the loop from spinning.
        auto wait = std::min<long long>(100, (limit - idle).count());
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::max<long long>(1, wait)), nullptr);
    }
    // The handle must leave the multi handle before either of them is cleaned up.
    curl_multi_remove_handle(multi.get(), t.easy);
    if (!finished && result == CURLE_OK) result = CURLE_FAILED_INIT;
    return result;
}

std::string Origin(CURLU* url) {
    return AsciiLower(GetPart(url, CURLUPART_SCHEME)) + "://" + AsciiLower(GetPart(url, CURLUPART_HOST)) +
           ":" + GetPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

const char* AppName() {
    return program_invocation_short_name && *program_invocation_short_name ? program_invocation_short_name
                                                                           : "qz";
}


// What one attempt uses of the settings.
struct Snapshot {
    // Holding copies means no settings lock is needed during the transfer, and a change made
    // meanwhile applies from the next attempt.
    tagProxyParam proxy;
    tagHttpTimeouts timeouts;
    HttpCredentialsHandler handler;
    Login serverLogin;

    // Type 0 turns the proxy off even when server text is still stored.
    bool ViaProxy() const { return !proxy.server.empty() && proxy.type != 0; }
};

Snapshot TakeSnapshot(const std::string& origin) {
    Settings& s = GetSettings();
    std::lock_guard<std::mutex> lock(s.lock);
    Snapshot snap{s.proxy, s.timeouts, s.handler, {}};
    // find is used because operator[] would add an empty login for each origin asked about.
    if (auto it = s.serverLogins.find(origin); it != s.serverLogins.end()) snap.serverLogin = it->second;
    return snap;
}

// libcurl copies every text option; `body` and `headers` must outlive the transfer.
void Configure(Transfer& t, CURLU* url, const std::string& scheme, const Snapshot& snap, CURLSH* share,
               curl_slist* headers, std::string_view body, bool post) {
    CURL* e = t.easy;
    // libcurl keeps the pointer and does not copy the URL, so the parsed handle must also outlive
    // the transfer.
    curl_easy_setopt(e, CURLOPT_CURLU, url);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, which would affect the other threads of
    // the process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    // Turns on the handle's cookie engine, which it needs to use the shared store.
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(snap.timeouts.connectMs));
    curl_easy_setopt(e, CURLOPT_USERAGENT, t.viaProxy ? "yrb" : AppName());
    // Without a proxy of its own the request follows the system's proxy settings (the
    // environment), as libcurl does by default.
    if (t.viaProxy) {
        // A named proxy with no bypass list; a scheme the list does not cover goes direct.
        curl_easy_setopt(e, CURLOPT_PROXY, ProxyForScheme(UnicodeToUtf8(snap.proxy.server), scheme).c_str());
        curl_easy_setopt(e, CURLOPT_NOPROXY, "");
        if (!snap.proxy.account.empty()) {
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, UnicodeToUtf8(snap.proxy.account).c_str());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, UnicodeToUtf8(snap.proxy.password).c_str());
            // libcurl picks a method from those the proxy offers, so the first reply may be a 407
            // that it answers within the same transfer.
            curl_easy_setopt(e, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        }
    }
    if (!snap.serverLogin.account.empty()) {
        curl_easy_setopt(e, CURLOPT_USERNAME, UnicodeToUtf8(snap.serverLogin.account).c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, UnicodeToUtf8(snap.serverLogin.password).c_str());
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    if (post || !body.empty()) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // The explicit size lets the body contain NULs and lack a terminator, as a string_view
        // may.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
        // CURLOPT_POST is what makes libcurl send a body, so a body without post is sent that way
        // with the method name changed back to GET.
        if (!post) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "GET");
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, OnConnected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
}

// Asks the handler for a login after a refusal with 401 or 407; true when it gave one, which
// is then kept for the process (407: the proxy's, 401: the server's).
bool AskCredentials(int status, const std::string& safeUrl, const std::string& origin, const Snapshot& snap) {
    // The handler starts from the login that was just refused. It runs without the settings lock,
    // so it may call the setters here, but with the request lock held, so requests from other
    // threads wait for its answer.
    Login login = status == 407 ? Login{snap.proxy.account, snap.proxy.password} : snap.serverLogin;
    if (!snap.handler || !snap.handler(status, safeUrl, login.account, login.password)) return false;
    Settings& s = GetSettings();
    std::lock_guard<std::mutex> lock(s.lock);
    // Updates the live settings, not the snapshot, so the next attempt has to take a new one. The
    // proxy's server and type are left as they are now, even if they changed while the handler
    // ran.
    if (status == 407) {
        s.proxy.account = std::move(login.account);
        s.proxy.password = std::move(login.password);
    } else {
        s.serverLogins[origin] = std::move(login);
    }
    return true;
}

}  // namespace

// Stores the proxy as text for ProxyForScheme. With server "p" and port "8080", type 1 gives
// "http=p:8080", which leaves https direct; type 2 gives "sock5=p:8080" and type 3 "p:8080", both
// of which serve either scheme.
void SetGlobalProxyParam(tagProxyParam p) {
    // An empty server or port leaves the earlier proxy in force, so switching it off takes type 0
    // with both of them filled in.
    if (p.server.empty() || p.port.empty()) return;
    switch (p.type) {
        case 1: p.server = u"http=" + p.server + u":" + p.port; break;
        case 2: p.server = u"sock5=" + p.server + u":" + p.port; break;
        case 3: p.server = p.server + u":" + p.port; break;
        default: break;
    }
    Settings& s = GetSettings();
    std::lock_guard<std::mutex> lock(s.lock);
    s.proxy = std::move(p);
}

tagProxyRoute GetProxyRoute(std::string_view scheme) {
    tagProxyParam proxy;
    {
        Settings& s = GetSettings();
        std::lock_guard<std::mutex> lock(s.lock);
        proxy = s.proxy;
    }
    tagProxyRoute route;
    // An empty route means no proxy applies. The login is filled in below only when a proxy was
    // found for the scheme.
    if (proxy.server.empty() || proxy.type == 0) return route;
    route.proxy = ProxyForScheme(UnicodeToUtf8(proxy.server), AsciiLower(std::string(scheme)));
    if (!route.proxy.empty()) {
        route.account = UnicodeToUtf8(proxy.account);
        route.password = UnicodeToUtf8(proxy.password);
    }
    return route;
}

void SetHttpTimeouts(const tagHttpTimeouts& timeouts) {
    Settings& s = GetSettings();
    std::lock_guard<std::mutex> lock(s.lock);
    s.timeouts = timeouts;
}

void SetHttpCredentialsHandler(HttpCredentialsHandler handler) {
    Settings& s = GetSettings();
    std::lock_guard<std::mutex> lock(s.lock);
    s.handler = std::move(handler);
}

// Returns the HTTP status, or 0 when no usable answer came. The body is appended to response, so
// earlier contents remain, and is added for a success status alone. cookieValue is left as it was
// unless the request succeeds and a cookie name was given.
int HttpRequestData(std::string_view url, std::string_view body, std::string& response,
                    std::string_view cookieName, std::string& cookieValue, bool post, size_t maxResponse) {
    CAutoLock requestLock(&RequestLock());
    // Must come before curl_easy_init below, since the first call sets up libcurl.
    CURLSH* share = CookieShare();

    UrlPtr parsed = ParseUrl(std::string(url), 0);
    const std::string scheme = parsed ? AsciiLower(GetPart(parsed.get(), CURLUPART_SCHEME)) : "";
    if (scheme != "http" && scheme != "https") {
        detail::BaseLog().error("Error: QZ_Base::HttpRequestData cannot parse the URL %s. ErrorID = %d\n",
                UrlForLog(url).c_str(), 0);
        return 0;
    }
    const std::string safeUrl = UrlForLog(parsed.get());
    const char* logUrl = safeUrl.c_str();
    const std::string origin = Origin(parsed.get());

    for (;;) {
        // Taken anew on each pass, so a login that AskCredentials has just stored is used by the
        // retry.
        const Snapshot snap = TakeSnapshot(origin);
        const bool viaProxy = snap.ViaProxy();
        detail::BaseLog().debug("%s. IsFiterUrl = %d. Url = %s. ProxyServer = %s",
                viaProxy ? "use proxy" : "no use proxy", viaProxy ? 0 : 1, logUrl,
                UnicodeToUtf8(snap.proxy.server).c_str());

        EasyPtr easy(curl_easy_init());
        curl_slist* headers = nullptr;
        // "Expect:" without a value removes the header libcurl may add to larger posts, so the
        // body is sent without waiting for a 100 reply.
        for (const char* h : {"Content-Type: application/x-www-form-urlencoded", "Accept: */*", "Expect:"})
            headers = curl_slist_append(headers, h);
        SlistPtr headerOwner(headers);
        if (!easy || !headers) {
            detail::BaseLog().error("Error: QZ_Base::HttpRequestData cannot create a request. ErrorID = %d\n",
                    CURLE_OUT_OF_MEMORY);
            return 0;
        }
        Transfer t;
        t.easy = easy.get();
        t.viaProxy = viaProxy;
        // A limit of 0 selects the default; it does not mean unlimited.
        t.limit = maxResponse ? maxResponse : kHttpDefaultMaxResponse;
        char errorText[CURL_ERROR_SIZE] = {};
        Configure(t, parsed.get(), scheme, snap, share, headers, body, post);
        curl_easy_setopt(t.easy, CURLOPT_ERRORBUFFER, errorText);

        CURLcode rc = Perform(t, body.size(), snap.timeouts);
        if (rc != CURLE_OK) {
            // libcurl does not fill the error buffer for the stall time-outs that Perform detects
            // itself, so the code's general text stands in when the buffer is empty.
            detail::BaseLog().error("Error: QZ_Base::HttpRequestData %s. Url = %s. ErrorID = %d\n",
                    errorText[0] ? errorText : curl_easy_strerror(rc), logUrl, static_cast<int>(rc));
            return 0;
        }
        long status = 0;
        if (curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0) return 0;

        if (IsSuccess(status, viaProxy)) {
            if (!viaProxy)
                detail::BaseLog().debug("Post Success.return FileURL = %s. status = %d", logUrl,
                        static_cast<int>(status));
            response.append(t.body);
            if (!cookieName.empty()) {
                if (!viaProxy) detail::BaseLog().debug("begin fetch cookie");
                // Looks in the shared store, so the value may have been set by this response or by
                // an earlier request.
                cookieValue = FindCookie(t.easy, parsed.get(), cookieName);
            }
            return static_cast<int>(status);
        }
        // A refusal without a proxy goes straight back to the caller. If the handler declines, the
        // flag stays false and a later request may ask again; once it is true this branch is
        // closed, so the loop runs at most twice.
        if (viaProxy && (status == 401 || status == 407) && !g_credentialsAsked) {
            g_credentialsAsked = AskCredentials(static_cast<int>(status), safeUrl, origin, snap);
            if (g_credentialsAsked) continue;
        }
        return static_cast<int>(status);
    }
}

// Splits the lower-cased host at its first dot: "a.b.c" gives "a" and "b.c". A host without a dot
// goes into rest and leaves first empty, and a URL that cannot be parsed leaves both empty.
void GetHostDomain(const std::u16string& url, std::u16string& first, std::u16string& rest) {
    first.clear();
    rest.clear();
    // The flag accepts schemes libcurl cannot transfer, since only the host is wanted here.
    UrlPtr parsed = ParseUrl(UnicodeToUtf8(url), CURLU_NON_SUPPORT_SCHEME);
    if (!parsed) return;
    std::u16string host = Utf8ToUnicode(GetPart(parsed.get(), CURLUPART_HOST));
    if (!host.empty() && host.back() == u'/') host.pop_back();
    // Half of a surrogate pair is not a character by itself, so those units are passed over.
    for (char16_t& c : host)
        if (c < 0xD800 || c > 0xDFFF) c = static_cast<char16_t>(std::towlower(c));
    size_t dot = host.find(u'.');
    if (dot == std::u16string::npos) {
        rest = host;
    } else {
        first = host.substr(0, dot);
        rest = host.substr(dot + 1);
    }
}

namespace detail {
void ResetHttpRequestState() {
    // Waits for a running request to finish. The request lock is taken before the settings lock,
    // the same order as in HttpRequestData; the reverse could deadlock.
    CAutoLock requestLock(&RequestLock());
    g_credentialsAsked = false;
    {
        Settings& s = GetSettings();
        std::lock_guard<std::mutex> lock(s.lock);
        s.proxy = tagProxyParam{};
        s.timeouts = tagHttpTimeouts{};
        s.handler = nullptr;
        s.serverLogins.clear();
    }
    CURLSH* share = CookieShare();
    if (EasyPtr easy{curl_easy_init()}) {
        // Joining the share first makes the "ALL" command below erase the process's cookie store
        // and not just this temporary handle's own cookies.
        curl_easy_setopt(easy.get(), CURLOPT_SHARE, share);
        curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, "ALL");
    }
}
}  // namespace detail

}  // namespace QZ_Base
