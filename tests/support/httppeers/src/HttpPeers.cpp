/*
 * Serves the loopback HTTP origin and the combined HTTP and SOCKS5 proxy, one connection per call
 * to Serve. The origin parses a request, records it and sends what its handler returns, possibly
 * stalling on purpose. The proxy picks the protocol from the first byte, checks the login, records
 * a Visit and passes bytes to an upstream on loopback. Bytes that were received but not yet
 * consumed travel from step to step in `pending`, so each step must erase exactly what it used.
 * Connections run on separate threads, so handlers, logins and records are accessed under m_lock.
 */
#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "SocketIo.h"
#include "httppeers/HttpPeers.h"

namespace qz::testpeers {

namespace {

constexpr size_t kHeaderLimit = 64 * 1024;

// The sizes are compared first because the views need not end in a NUL, and strncasecmp must stay
// within both.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Trim(std::string_view text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(start, end - start + 1));
}

// Reads one request with its Content-Length body; `pending` keeps what came after it.
bool ReadRequest(int fd, std::string& pending, HttpMessage& message) {
    size_t end = ReadUntil(fd, pending, "\r\n\r\n", kHeaderLimit);
    if (end == std::string::npos) return false;
    // This view points into `pending` and must not be used after the next read, which may move the
    // buffer. It leaves out the final blank line, so the last header has no line break after it
    // and ends the loop below.
    std::string_view head(pending.data(), end - 4);
    size_t lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    size_t s1 = line.find(' ');
    // The target is what lies between the first and the last space; a line with a single space has
    // no version and is rejected.
    size_t s2 = line.rfind(' ');
    if (s1 == std::string_view::npos || s2 == s1) return false;
    message.method = std::string(line.substr(0, s1));
    message.target = std::string(line.substr(s1 + 1, s2 - s1 - 1));
    message.version = std::string(line.substr(s2 + 1));
    while (lineEnd != std::string_view::npos) {
        size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string_view header = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
        size_t colon = header.find(':');
        if (colon == std::string_view::npos) continue;
        message.headers.emplace_back(Trim(header.substr(0, colon)), Trim(header.substr(colon + 1)));
    }
    // A missing header reads as "" and so as length 0, which leaves the body empty.
    size_t length = static_cast<size_t>(std::strtoull(message.Header("Content-Length").c_str(), nullptr, 10));
    if (!ReadAtLeast(fd, pending, end + length)) return false;
    // The read may have brought in more than this request; whatever follows the body stays in
    // `pending`.
    message.body = pending.substr(end, length);
    pending.erase(0, end + length);
    return true;
}

const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 407: return "Proxy Authentication Required";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        default: return "Status";
    }
}

std::string FormatReply(const HttpReply& reply) {
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : reply.headers) {
        text += name + ": " + value + "\r\n";
        // A length given by the caller is kept even if it differs from the body, which the stalled
        // reply in Serve relies on.
        hasLength = hasLength || SameText(name, "Content-Length");
    }
    if (!hasLength && !reply.noLength) text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    return text + reply.body;
}

// Collects six bits per character and emits a byte whenever eight are there. For "TWFu", T is 19
// and W is 22, so twelve bits are held and the top eight give 77, 'M'. Decoding stops at the first
// character outside the alphabet, padding included, and leftover bits are dropped.
std::string DecodeBase64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0) break;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

bool IsLoopbackName(const std::string& host) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

std::string HttpMessage::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (SameText(key, name)) return value;
    return {};
}

bool HttpMessage::HasHeader(std::string_view name) const {
    for (const auto& header : headers)
        if (SameText(header.first, name)) return true;
    return false;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : m_handler(std::move(handler)) {}

// Stop has to run here and not just in the base class: the connection threads use this class's
// Serve and members, which are gone once the base destructor starts.
LoopbackHttpServer::~LoopbackHttpServer() { Stop(); }

void LoopbackHttpServer::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_handler = std::move(handler);
}

std::string LoopbackHttpServer::Url(std::string_view pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(Port()) + std::string(pathAndQuery);
}

std::vector<HttpMessage> LoopbackHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

void LoopbackHttpServer::Serve(int fd) {
    if (m_readNothing) {
        WaitForStop();
        return;
    }
    std::string pending;
    HttpMessage message;
    if (!ReadRequest(fd, pending, message)) return;
    Handler handler;
    {
        // The request is recorded before the handler runs, so Requests shows it even when the
        // reply hangs. The handler is copied and called without the lock, so it may use SetHandler
        // or Requests, and a slow one does not hold up other connections.
        std::lock_guard<std::mutex> lock(m_lock);
        m_requests.push_back(message);
        handler = m_handler;
    }
    HttpReply reply;
    if (handler) {
        reply = handler(message);
    } else {
        reply.body = "ok";
    }
    if (reply.hang) {
        WaitForStop();
        return;
    }
    // The default stallAfter is the largest size_t, so this is skipped unless a test sets it. With
    // a ten-byte body and stallAfter at 3, the client sees Content-Length: 10 and three bytes.
    if (reply.stallAfter < reply.body.size()) {
        HttpReply head = reply;
        head.body.resize(reply.stallAfter);
        // The full length has to be added here, since FormatReply would otherwise announce the
        // shortened body as complete.
        if (!reply.noLength && std::none_of(reply.headers.begin(), reply.headers.end(),
                                             [](const auto& h) { return SameText(h.first, "Content-Length"); }))
            head.headers.emplace_back("Content-Length", std::to_string(reply.body.size()));
        WriteAll(fd, FormatReply(head));
        WaitForStop();
        return;
    }
    // The half-close that follows marks the end of the body, which a reply with noLength depends
    // on.
    WriteAll(fd, FormatReply(reply));
    ::shutdown(fd, SHUT_WR);
}

LoopbackProxy::~LoopbackProxy() { Stop(); }

void LoopbackProxy::RequireLogin(std::string user, std::string password) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_user = std::move(user);
    m_password = std::move(password);
    m_loginRequired = true;
}

std::vector<LoopbackProxy::Visit> LoopbackProxy::Visits() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_visits;
}

void LoopbackProxy::Record(Visit visit) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_visits.push_back(std::move(visit));
}

int LoopbackProxy::ConnectLoopback(const std::string& host, uint16_t port) {
    if (!IsLoopbackName(host)) return -1;
    int fd = ConnectTcp(host == "localhost" ? "127.0.0.1" : host, port);
    // Registration lets Stop break a transfer in progress. On success the caller owns the socket
    // and must unregister it before closing it.
    if (fd >= 0 && !Register(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void LoopbackProxy::Serve(int fd) {
    std::string pending;
    if (!ReadSome(fd, pending)) return;
    // 0x05 is the SOCKS version number, and an HTTP method cannot start with it. The bytes stay in
    // `pending` for the chosen handler to parse.
    if (pending[0] == 0x05)
        ServeSocks(fd, pending);
    else
        ServeHttp(fd, pending);
}

void LoopbackProxy::ServeHttp(int fd, std::string& pending) {
    HttpMessage message;
    if (!ReadRequest(fd, pending, message)) return;
    Visit visit;
    visit.target = message.target;
    visit.userAgent = message.Header("User-Agent");
    std::string authorization = message.Header("Proxy-Authorization");
    if (authorization.rfind("Basic ", 0) == 0) {
        std::string login = DecodeBase64(Trim(authorization.substr(6)));
        // The first colon splits the login, so "ann:a:b" gives user "ann" and password "a:b".
        // Without a colon the whole text is the user.
        size_t colon = login.find(':');
        visit.user = login.substr(0, colon);
        if (colon != std::string::npos) visit.password = login.substr(colon + 1);
    }
    bool required;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        required = m_loginRequired;
        // The test for a header keeps a client that sent none from matching a required login whose
        // user and password are both empty.
        visit.admitted = !required || (visit.user == m_user && visit.password == m_password && !authorization.empty());
    }
    // For HTTP, admitted means that the login was accepted; the target may still be refused with
    // 502 below.
    Record(visit);
    if (!visit.admitted) {
        HttpReply reply;
        reply.status = 407;
        reply.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"qz\"");
        reply.body = "proxy login required";
        WriteAll(fd, FormatReply(reply));
        return;
    }
    // Only "http://host:port/path" targets on loopback are forwarded.
    std::string_view target = message.target;
    HttpReply refusal;
    refusal.status = 502;
    if (target.rfind("http://", 0) != 0) {
        WriteAll(fd, FormatReply(refusal));
        return;
    }
    target.remove_prefix(7);
    size_t slash = target.find('/');
    std::string authority(target.substr(0, slash));
    std::string path = slash == std::string_view::npos ? "/" : std::string(target.substr(slash));
    // The last colon is used because an IPv6 host has colons of its own: "[::1]:8080" gives port
    // 8080 and, once the brackets are removed, host "::1".
    size_t colon = authority.rfind(':');
    std::string host = authority.substr(0, colon);
    if (!host.empty() && host.front() == '[') host = host.substr(1, host.size() - 2);
    uint16_t port = colon == std::string::npos ? 80 : static_cast<uint16_t>(std::atoi(authority.c_str() + colon + 1));
    int upstream = ConnectLoopback(host, port);
    if (upstream < 0) {
        WriteAll(fd, FormatReply(refusal));
        return;
    }
    std::string request = message.method + " " + path + " " + message.version + "\r\n";
    // The proxy login is not passed on, and the client's connection headers give way to
    // Connection: close, so that the origin ends the stream and with it the copy loop below.
    for (const auto& [name, value] : message.headers)
        if (!SameText(name, "Proxy-Authorization") && !SameText(name, "Proxy-Connection") &&
            !SameText(name, "Connection"))
            request += name + ": " + value + "\r\n";
    request += "Connection: close\r\n\r\n" + message.body;
    if (WriteAll(upstream, request)) {
        std::string chunk;
        while (ReadSome(upstream, chunk)) {
            if (!WriteAll(fd, chunk)) break;
            // ReadSome appends, so without this the earlier bytes would be sent again.
            chunk.clear();
        }
    }
    // Unregistering comes before closing because the system may reuse the descriptor number, and
    // Stop would then shut down an unrelated socket.
    Unregister(upstream);
    ::close(upstream);
    ::shutdown(fd, SHUT_WR);
}

void LoopbackProxy::ServeSocks(int fd, std::string& pending) {
    // Greeting: version, method count, methods.
    if (!ReadAtLeast(fd, pending, 2) || !ReadAtLeast(fd, pending, 2 + static_cast<uint8_t>(pending[1]))) return;
    std::string methods = pending.substr(2, static_cast<uint8_t>(pending[1]));
    pending.erase(0, 2 + methods.size());
    Visit visit;
    visit.socks = true;
    bool required;
    std::string wantUser, wantPassword;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        required = m_loginRequired;
        wantUser = m_user;
        wantPassword = m_password;
    }
    // One method is acceptable at a time: with a login set, a client offering only "no
    // authentication" is turned away with 0xFF.
    const char method = required ? 0x02 : 0x00;
    if (methods.find(method) == std::string::npos) {
        WriteAll(fd, std::string("\x05\xFF", 2));
        Record(visit);
        return;
    }
    WriteAll(fd, std::string{'\x05', method});
    if (required) {
        // RFC 1929: version 1, user, password.
        if (!ReadAtLeast(fd, pending, 2)) return;
        // The password length follows the user name. For "ab" and "xyz" the lengths are at offsets
        // 1 and 4, the password starts at 5 and the message is eight bytes long.
        size_t userLength = static_cast<uint8_t>(pending[1]);
        if (!ReadAtLeast(fd, pending, 3 + userLength)) return;
        size_t passwordLength = static_cast<uint8_t>(pending[2 + userLength]);
        if (!ReadAtLeast(fd, pending, 3 + userLength + passwordLength)) return;
        visit.user = pending.substr(2, userLength);
        visit.password = pending.substr(3 + userLength, passwordLength);
        pending.erase(0, 3 + userLength + passwordLength);
        bool ok = visit.user == wantUser && visit.password == wantPassword;
        WriteAll(fd, std::string{'\x01', ok ? '\x00' : '\x01'});
        if (!ok) {
            Record(visit);
            return;
        }
    }
    // Request: version, command, reserved, address type, address, port.
    if (!ReadAtLeast(fd, pending, 5)) return;
    const uint8_t command = static_cast<uint8_t>(pending[1]);
    const uint8_t type = static_cast<uint8_t>(pending[3]);
    // A name counts its length byte too: "localhost" gives 10, so the whole request is 16 bytes.
    // An unknown type gives 0 and ends the connection without a reply.
    size_t addressLength = type == 1 ? 4 : type == 4 ? 16 : type == 3 ? 1 + static_cast<uint8_t>(pending[4]) : 0;
    if (addressLength == 0 || !ReadAtLeast(fd, pending, 4 + addressLength + 2)) return;
    std::string host;
    char text[64] = {};
    if (type == 1) {
        const auto* a = reinterpret_cast<const uint8_t*>(pending.data() + 4);
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
        host = text;
    } else if (type == 4) {
        // Among IPv6 addresses only ::1 is recognised; the placeholder fails IsLoopbackName, so
        // ConnectLoopback refuses the others.
        host = std::string(pending.data() + 4, 16) == std::string(15, '\0') + '\x01' ? "::1" : "not-loopback";
    } else {
        host = pending.substr(5, addressLength - 1);
    }
    const auto* p = reinterpret_cast<const uint8_t*>(pending.data() + 4 + addressLength);
    // The port comes high byte first: 0x1F 0x90 is 8080.
    const uint16_t port = static_cast<uint16_t>(p[0] << 8 | p[1]);
    pending.erase(0, 4 + addressLength + 2);
    visit.target = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    int upstream = command == 1 ? ConnectLoopback(host, port) : -1;
    // For SOCKS, admitted means that the upstream connection was made, not just that the login
    // passed.
    visit.admitted = upstream >= 0;
    Record(visit);
    // Reply: succeeded (0), or not allowed / refused, with a zero IPv4 bound address.
    std::string reply("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    if (upstream < 0) {
        // 7 stands for an unsupported command, 5 for a loopback host that could not be connected,
        // and 2 for a host that is not loopback.
        reply[1] = command != 1 ? 0x07 : IsLoopbackName(host) ? 0x05 : 0x02;
        WriteAll(fd, reply);
        return;
    }
    // A client may send data right behind its request; those bytes are already in `pending` and
    // must go upstream before Relay starts copying from the sockets.
    if (WriteAll(fd, reply) && WriteAll(upstream, pending)) Relay(fd, upstream);
    Unregister(upstream);
    ::close(upstream);
}

}  // namespace qz::testpeers
