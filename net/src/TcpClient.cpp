/*
 * Brings up an outgoing TCP link, directly or through an HTTP or SOCKS5 proxy. The object's thread
 * starts a resolution and then runs the I/O loop; from there each completion starts the next step:
 * resolve, connect to the addresses in turn, shake hands with the proxy if there is one, and
 * finally Established, which announces the link and begins reading. Handlers run on that one
 * thread, so the step, the buffers and the endpoint list need no lock. A completion can still
 * arrive after the link has closed, which is why handlers test LinkClosed before going on.
 */
#include "TcpClient.h"

#include <sstream>

#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

namespace asio = boost::asio;
using boost::asio::ip::tcp;

namespace netio {
namespace {

CProcessSetting<TcpClientTimeouts> g_timeouts;

// The proxy's answer up to its blank line may not grow beyond this.
constexpr size_t kMaxHttpReply = 65536;

}  // namespace

void SetTcpClientTimeouts(const TcpClientTimeouts& timeouts) { g_timeouts.Set(timeouts); }
TcpClientTimeouts GetTcpClientTimeouts() { return g_timeouts.Get(); }

// Three bytes become four characters of 6 bits each; a shorter tail is padded with equals signs.
// For the single byte M (0x4D), v is 0x4D0000, the indexes are 19 and 16, and the result is TQ==.
std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The cast to uint8_t matters: a plain char may be signed, and a byte from 0x80 up would
        // spread its sign over the higher bits.
        const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                           uint8_t(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string HttpConnectRequest(const ClientSettings& s) {
    std::string r = "CONNECT " + s.host + ":" + std::to_string(s.port) + " HTTP/1.1\r\n";
    if (!s.proxyUser.empty())
        r += "Proxy-authorization: Basic " + Base64(s.proxyUser + ":" + s.proxyPassword) + "\r\n";
    r += "\r\n";
    return r;
}

CTcpClientBase::CTcpClientBase(ClientSettings settings)
    : m_settings(std::move(settings)),
      m_timeouts(GetTcpClientTimeouts()),
      m_timer(m_io),
      m_handshakeTimer(m_io),
      m_reply(kMaxHttpReply) {}

CTcpClientBase::~CTcpClientBase() {
    // A helper thread may still be resolving and holds a pointer to m_io, so it is cut off before
    // that member is destroyed.
    if (m_resolve) m_resolve->Cancel();
}

void CTcpClientBase::ThreadProc() {
    const bool proxied = m_settings.proxyType == kProxyHttp || m_settings.proxyType == kProxySocks5;
    const std::string& host = proxied ? m_settings.proxyHost : m_settings.host;
    const uint16_t port = proxied ? m_settings.proxyPort : m_settings.port;
    // The local port applies to direct connections only; through a proxy it is ignored.
    m_bindLocal = !proxied && m_settings.localPort != 0;
    m_step = Step::Resolving;
    ArmTimer(m_timeouts.connect);
    m_resolve = CResolveJob::Start(m_io, host, std::to_string(port),
                                   [this](Endpoints eps) { OnResolved(std::move(eps)); });
    RunLoop();
}

void CTcpClientBase::OnClosing() {
    // Makes a timer handler that is already queued stale, since cancel can no longer stop it.
    ++m_timerGeneration;
    m_timer.cancel();
    m_handshakeTimer.cancel();
    if (m_resolve) m_resolve->Cancel();
}

void CTcpClientBase::ArmTimer(std::chrono::milliseconds limit) {
    // Each arming gets its own number. If a connect fails just as its timer expires, the queued
    // handler sees a newer number and does not close the socket of the next attempt.
    const unsigned generation = ++m_timerGeneration;
    m_timer.cancel();
    // A limit of zero or less only disarms, which OnConnect uses once an address has answered.
    if (limit.count() <= 0) return;
    m_timer.expires_after(limit);
    m_timer.async_wait([this, generation](const boost::system::error_code& ec) {
        if (ec || generation != m_timerGeneration || LinkClosed()) return;
        if (m_step == Step::Resolving) {
            Close(true);
        } else {
            // The pending connect completes as aborted and the next address is tried.
            boost::system::error_code ignored;
            m_socket.close(ignored);
        }
    });
}

void CTcpClientBase::OnResolved(Endpoints eps) {
    if (LinkClosed()) return;
    if (eps.empty()) {
        Close(true);
        return;
    }
    m_endpoints = std::move(eps);
    m_nextEndpoint = 0;
    m_step = Step::Connecting;
    ConnectNext();
}

// Starts one asynchronous attempt and returns; OnConnect calls back here on failure. Addresses
// that fail at open or bind are skipped within the loop, and the link is closed once the list is
// used up.
void CTcpClientBase::ConnectNext() {
    while (m_nextEndpoint < m_endpoints.size()) {
        const tcp::endpoint ep = m_endpoints[m_nextEndpoint++];
        boost::system::error_code ec;
        // Opening a socket that is already open is an error, so the one from the previous attempt
        // is closed first.
        m_socket.close(ec);
        m_socket.open(ep.protocol(), ec);
        if (ec) continue;
        if (m_bindLocal) {
            // Only the first attempt binds the local port.
            m_bindLocal = false;
            // The wildcard address has to be of the same family as the socket, or bind fails.
            const tcp::endpoint local(ep.protocol() == tcp::v4() ? asio::ip::address(asio::ip::address_v4::any())
                                                                 : asio::ip::address(asio::ip::address_v6::any()),
                                      m_settings.localPort);
            m_socket.bind(local, ec);
            if (ec) continue;
        }
        // The limit is per address: with three addresses and a limit of 5 seconds, connecting may
        // take 15.
        ArmTimer(m_timeouts.connect);
        m_socket.async_connect(ep, [this](const boost::system::error_code& e) { OnConnect(e); });
        return;
    }
    Close(true);
}

void CTcpClientBase::OnConnect(const boost::system::error_code& ec) {
    if (LinkClosed()) return;
    if (ec) {
        ConnectNext();
        return;
    }
    ArmTimer(std::chrono::milliseconds(0));
    // Frames are whole when handed to the socket, and several queued ones go in one write:
    // a small request (a block asked for, a keep-alive) goes out at once instead of waiting
    // for the answer to what went before.
    boost::system::error_code ignored;
    m_socket.set_option(tcp::no_delay(true), ignored);
    if (m_settings.proxyType != kProxyHttp && m_settings.proxyType != kProxySocks5) {
        Established(nullptr, 0);
        return;
    }
    m_step = Step::Handshake;
    if (m_timeouts.handshake.count() > 0) {
        m_handshakeTimer.expires_after(m_timeouts.handshake);
        m_handshakeTimer.async_wait([this](const boost::system::error_code& e) {
            // One timer covers the whole handshake, however many exchanges it takes. The step is
            // checked because an expiry may already be queued when Established cancels the timer.
            if (!e && m_step == Step::Handshake) Close(true);
        });
    }
    if (m_settings.proxyType == kProxyHttp)
        HttpHandshake();
    else
        SocksGreet();
}

template <class Next>
void CTcpClientBase::ReadExactly(size_t n, Next next) {
    // The buffer is a member because it must outlive this call. Each read replaces its contents,
    // so next has to use the bytes before it starts another read.
    m_in.assign(n, '\0');
    asio::async_read(m_socket, asio::buffer(m_in), [this, next](const boost::system::error_code& ec, size_t) {
        if (LinkClosed()) return;
        if (ec) {
            Close(true);
            return;
        }
        next();
    });
}

// Sends m_out, then reads exactly n bytes into m_in and calls next. m_out must not change until
// the write has completed.
template <class Next>
void CTcpClientBase::Exchange(size_t n, Next next) {
    asio::async_write(m_socket, asio::buffer(m_out), [this, n, next](const boost::system::error_code& ec, size_t) {
        if (LinkClosed()) return;
        if (ec) {
            Close(true);
            return;
        }
        ReadExactly(n, next);
    });
}

void CTcpClientBase::HttpHandshake() {
    m_out = HttpConnectRequest(m_settings);
    asio::async_write(m_socket, asio::buffer(m_out), [this](const boost::system::error_code& ec, size_t) {
        if (LinkClosed()) return;
        if (ec) {
            Close(true);
            return;
        }
        // The reply has no known length, so reading goes on to the blank line. n counts the bytes
        // through that line, but m_reply may already hold more.
        asio::async_read_until(m_socket, m_reply, "\r\n\r\n",
                               [this](const boost::system::error_code& e, size_t n) { OnHttpReply(e, n); });
    });
}

void CTcpClientBase::OnHttpReply(const boost::system::error_code& ec, size_t headerBytes) {
    if (LinkClosed()) return;
    if (ec) {
        Close(true);
        return;
    }
    const std::string all(asio::buffers_begin(m_reply.data()), asio::buffers_end(m_reply.data()));
    std::istringstream head(all.substr(0, headerBytes));
    std::string version;
    unsigned status = 0;
    // For HTTP/1.1 200 OK this yields the version HTTP/1.1 and status 200. A missing or
    // non-numeric status puts the stream in a failed state and closes the link.
    head >> version >> status;
    if (!head || version.compare(0, 5, "HTTP/") != 0 || status != 200) {
        Close(true);
        return;
    }
    // Whatever the proxy already relayed behind its blank line belongs to the stream.
    const std::string early = all.substr(headerBytes);
    m_reply.consume(m_reply.size());
    Established(early.data(), early.size());
}

void CTcpClientBase::SocksGreet() {
    // Version 5, the number of methods, then the methods: 0 is no authentication and 2 is user
    // name and password, offered only when a user is set. The lengths are explicit because the
    // strings contain zero bytes.
    m_out = m_settings.proxyUser.empty() ? std::string("\x05\x01\x00", 3) : std::string("\x05\x02\x00\x02", 4);
    Exchange(2, [this] { OnSocksMethod(); });
}

void CTcpClientBase::OnSocksMethod() {
    if (m_in[1] == 0x00) {
        SocksRequest();
        return;
    }
    // Any other method ends the link, including a password request when no user is set.
    if (m_in[1] != 0x02 || m_settings.proxyUser.empty()) {
        Close(true);
        return;
    }
    // Each length is sent as a single byte, so longer values are cut to 255 bytes.
    const std::string user = m_settings.proxyUser.substr(0, 255);
    const std::string pass = m_settings.proxyPassword.substr(0, 255);
    m_out.assign(1, '\x01');
    m_out += char(user.size());
    m_out += user;
    m_out += char(pass.size());
    m_out += pass;
    Exchange(2, [this] {
        if (m_in[1] != 0x00)
            Close(true);
        else
            SocksRequest();
    });
}

void CTcpClientBase::SocksRequest() {
    // The proxy is given the target's address, found here.
    m_resolve = CResolveJob::Start(m_io, m_settings.host, "", [this](Endpoints eps) { OnSocksTarget(std::move(eps)); });
}

// Builds the 10-byte connect request from the first resolved address: 4 bytes of header, 4 of
// address and 2 of port.
void CTcpClientBase::OnSocksTarget(Endpoints eps) {
    if (LinkClosed()) return;
    if (eps.empty()) {
        Close(true);
        return;
    }
    const uint32_t ip = eps.front().address().is_v4() ? eps.front().address().to_v4().to_uint() : 0;
    m_out.assign("\x05\x01\x00\x01", 4);
    m_out.resize(10);
    WriteBE32(&m_out[4], ip);
    // The port goes high byte first: 443 is sent as 01 BB.
    m_out[8] = char(m_settings.port >> 8);
    m_out[9] = char(m_settings.port & 0xFF);
    // Only the fixed head is read here; its fourth byte tells how long the rest is.
    Exchange(4, [this] { OnSocksReply(); });
}

void CTcpClientBase::OnSocksReply() {
    // A nonzero reply code means that the proxy did not make the connection.
    if (m_in[1] != 0x00) {
        Close(true);
        return;
    }
    // The bound address that follows is read by its type, so the stream stays in step.
    auto done = [this] { Established(nullptr, 0); };
    switch (m_in[3]) {
        case 0x01:
            ReadExactly(4 + 2, done);
            break;
        case 0x04:
            ReadExactly(16 + 2, done);
            break;
        case 0x03:
            // A name starts with its own length byte. A length of 11 means 13 more bytes, the name
            // and a 2-byte port. The length is read from m_in before the inner call overwrites it.
            ReadExactly(1, [this, done] { ReadExactly(size_t(uint8_t(m_in[0])) + 2, done); });
            break;
        default:
            Close(true);
    }
}

// The order here keeps the stream intact: the receiver hears of the connection first, then gets
// bytes that came along with the proxy's answer, and only then are new ones read.
void CTcpClientBase::Established(const char* early, size_t earlyLen) {
    m_step = Step::Up;
    m_handshakeTimer.cancel();
    LinkUp();
    OnConnected();
    // The notification may itself have closed the link.
    if (LinkClosed()) return;
    if (earlyLen > 0 && !Append(early, static_cast<int>(earlyLen))) {
        Close(true);
        return;
    }
    StartRead();
}

void CTcpClient::OnConnected() {
    // An owner that has begun releasing the object is not told of a connection.
    if (!Released()) m_notify.OnTcpClientNotifyConnected();
}

void CTcpClient::OnLinkDown() { m_notify.OnTcpClientNotifyDisconnected(); }

bool CTcpClient::OnValidate(uint32_t type, const char* data, int len) {
    if (LinkClosed()) return false;
    if (!m_notify.OnTcpClientNotifyValidate(type, data, len)) {
        Close(true);
        return false;
    }
    // False if the receiver closed the link during its callback, so Append stops and no later
    // frame from the same bytes is delivered.
    return !LinkClosed();
}

bool CTcpClient::OnFrame(const char* data, int len) {
    if (LinkClosed()) return false;
    if (!m_notify.OnTcpClientNotifyReceivedFrame(data, len)) {
        Close(true);
        return false;
    }
    return !LinkClosed();
}

}  // namespace netio

ITcpClient* CreateTcpClient(ITcpClientNotify& notify, const std::string& host, uint16_t port, int proxyType,
                            const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                            const std::string& proxyPassword) {
    // A local port of 0 leaves the choice to the system.
    return CreateTcpClientEx(notify, host, port, 0, proxyType, proxyHost, proxyPort, proxyUser, proxyPassword);
}

ITcpClient* CreateTcpClientEx(ITcpClientNotify& notify, const std::string& host, uint16_t port, uint16_t localPort,
                              int proxyType, const std::string& proxyHost, uint16_t proxyPort,
                              const std::string& proxyUser, const std::string& proxyPassword) {
    netio::ClientSettings s{host, port, localPort, proxyType, proxyHost, proxyPort, proxyUser, proxyPassword};
    // There is nothing to prepare, so null means that the object or its thread could not be made.
    // The connection is still being built when this returns, and its outcome comes through notify,
    // possibly before the caller has the pointer.
    return netio::MakeStarted<netio::CTcpClient>([](auto&) { return true; }, notify, std::move(s));
}

ITcpClient* CreateTcpConn(const std::string& host, uint16_t port, int proxyType, const std::string& proxyHost,
                          uint16_t proxyPort, const std::string& proxyUser, const std::string& proxyPassword) {
    netio::ClientSettings s{host, port, 0, proxyType, proxyHost, proxyPort, proxyUser, proxyPassword};
    return netio::MakeStarted<netio::CTcpConn>([](auto&) { return true; }, std::move(s));
}
