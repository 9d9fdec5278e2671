#pragma once
// One-call HTTP client for the web portal, the process-wide proxy setting and URL host
// helpers.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Proxy settings. type: 1 HTTP proxy, 2 SOCKS proxy, 3 one proxy for every protocol, 0 none.
struct tagProxyParam {
    int32_t type = 0;
    std::u16string server;    // ProxyServerIP
    std::u16string port;      // ProxyPort
    std::u16string account;   // ProxyAccount
    std::u16string password;  // ProxyPassword
};

// Time-outs of every request. A send or receive time-out is the longest time the transfer may
// go without moving a byte in that direction; the connect time-out covers the proxy handshake.
struct tagHttpTimeouts {
    int connectMs = 5000;
    int sendMs = 1000;
    int receiveMs = 7000;
};

// Asked when a request through the proxy is refused with 401 (the server wants a login) or 407
// (the proxy does), at most once per process until it answers false. `account` and `password`
// come filled with what is stored; return true to retry with what they hold then, false to
// cancel. Runs on the requesting thread while the request lock is held: it must not start an
// HTTP request of its own and must not wait for a thread that may be starting one.
using HttpCredentialsHandler = std::function<bool(int status, const std::string& url,
                                                  std::u16string& account,
                                                  std::u16string& password)>;

namespace QZ_Base {

// Replaces the process-wide proxy setting; an empty server or port leaves the earlier one in
// place. Type 0 (with a server and port) turns the proxy off.
void SetGlobalProxyParam(tagProxyParam p);

void SetHttpTimeouts(const tagHttpTimeouts& timeouts);

// The proxy the process-wide setting names for a URL scheme ("http" or "https"), in libcurl's
// form ("http://host:port", "socks5h://host:port"), with the stored login; an empty proxy
// means a direct connection.
struct tagProxyRoute {
    std::string proxy;
    std::string account;   // UTF-8
    std::string password;  // UTF-8; never logged
};
tagProxyRoute GetProxyRoute(std::string_view scheme);

// None set: a 401 or 407 through the proxy is returned as it is.
void SetHttpCredentialsHandler(HttpCredentialsHandler handler);

// Sends one GET or POST (`post`) to the http or https `url` (UTF-8) with `body` as its
// form-encoded content (a GET carries it too). Returns the HTTP status, or 0 when no request
// was made or completed. On a success status (200-306 without a proxy, 200-299 through one)
// the body is appended to `response` byte for byte, NUL bytes included, and when `cookieName`
// is not empty `cookieValue` receives the value of that cookie for the URL from the process's
// cookie store (empty when there is none). Requests run one at a time in the process.
// Every body is capped: at `maxResponse`, or at kHttpDefaultMaxResponse when it is 0; a longer
// one ends the request with 0 and no response.
inline constexpr size_t kHttpDefaultMaxResponse = 4 * 1024 * 1024;
int HttpRequestData(std::string_view url, std::string_view body, std::string& response,
                    std::string_view cookieName, std::string& cookieValue, bool post, size_t maxResponse = 0);

// The host of `url` split at its first dot, in lower case: "A.B.C" gives "a" and "b.c"; a host
// without a dot gives "" and the host. Both are empty when the URL cannot be parsed.
void GetHostDomain(const std::u16string& url, std::u16string& first, std::u16string& rest);

}  // namespace QZ_Base
