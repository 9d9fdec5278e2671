/*
 * Checks how the TCP client gets through HTTP and SOCKS5 proxies: the exact bytes it sends, the
 * answers it takes or refuses, and its time-outs. Most tests start a proxy from netpeers, often
 * with a FrameServer as the target behind it, and let a ClientRecorder connect through both.
 * ExpectTunnel then proves that the link works in both directions. Failure tests expect a
 * disconnect notification, and many of them also check that no connect was reported.
 */
#include <gtest/gtest.h>

#include "ClientRecorder.h"
#include "TcpClient.h"

using namespace nettest;
using netpeers::Frame;
using netpeers::FrameServer;
using netpeers::HttpProxy;
using netpeers::Socks5Proxy;
using netpeers::ValidationHeader;

namespace {
const std::string kLoopback = "127.0.0.1";

// High byte first, as SOCKS5 sends a port: 80 becomes 0x00 0x50.
std::string PortBytes(uint16_t port) { return {char(port >> 8), char(port & 0xFF)}; }
}  // namespace

class ProxyTest : public NetTest {
protected:
    // Type 3 and "target" differ from the recorder's own header of type 100, so a header coming
    // from the wrong side would show.
    FrameServer::Options EchoOptions() {
        FrameServer::Options opt;
        opt.headerType = 3;
        opt.headerData = "target";
        opt.echo = true;
        return opt;
    }
    // The link through the proxy carries the target's header and echoed frames.
    void ExpectTunnel(ClientRecorder& rec, FrameServer& target) {
        ASSERT_TRUE(rec.WaitConnected());
        ASSERT_TRUE(rec.WaitHeader());
        EXPECT_EQ(rec.PeerHeader()->second, "target");
        rec.Client()->Send("ping", 4);
        ASSERT_TRUE(rec.WaitFrames(1));
        EXPECT_EQ(rec.Frames()[0], "ping");
        ASSERT_TRUE(target.WaitFrames(0, 1));
        // 100 is the type ClientRecorder sends by default, so the client's header has passed the
        // proxy too.
        EXPECT_EQ(target.Header(0)->first, 100u);
        EXPECT_EQ(rec.Disconnected(), 0);
    }
};

TEST(ProxyBytes, Base64) {
    // The inputs cover each padding: one byte left over gives two "=", two give one, three give
    // none. The last input has bytes above 127 and a zero, so it needs its explicit length.
    EXPECT_EQ(netio::Base64(""), "");
    EXPECT_EQ(netio::Base64("f"), "Zg==");
    EXPECT_EQ(netio::Base64("fo"), "Zm8=");
    EXPECT_EQ(netio::Base64("foo"), "Zm9v");
    EXPECT_EQ(netio::Base64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(netio::Base64(std::string("\xFF\xFE\x00", 3)), "//4A");
}

TEST_F(ProxyTest, HttpRequestBytes) {
    const struct {
        const char* name;
        std::string user, pass, authLine;
    } cases[] = {
        {"no user", "", "secret", ""},
        {"user and password", "user", "pass", "Proxy-authorization: Basic dXNlcjpwYXNz\r\n"},
        {"empty password", "user", "", "Proxy-authorization: Basic dXNlcjo=\r\n"},
    };
    // Without a user no authorization line is sent, even if a password is set. An empty password
    // still gives the line, built from the user and the colon.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        FrameServer target(EchoOptions());
        HttpProxy proxy;
        ClientRecorder rec;
        rec.Start(kLoopback, target.Port(), netio::kProxyHttp, kLoopback, proxy.Port(), tc.user, tc.pass);
        ExpectTunnel(rec, target);
        // The whole request is compared, so an added or reordered header would fail here. The last
        // line break is the blank line that ends the request.
        EXPECT_EQ(proxy.Request(),
                  "CONNECT 127.0.0.1:" + std::to_string(target.Port()) + " HTTP/1.1\r\n" + tc.authLine + "\r\n");
    }
}

TEST_F(ProxyTest, HttpAnswers) {
    const struct {
        const char* reply;
        bool accepted;
    } cases[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", true},
        {"HTTP/1.0 200 OK\r\nProxy-agent: test\r\n\r\n", true},
        {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", false},
        {"HTTP/1.1 403 Forbidden\r\n\r\n", false},
        {"FTP/1.1 200 OK\r\n\r\n", false},
        {"HTTP/1.1 OK\r\n\r\n", false},
        {"\r\n\r\n", false},
    };
    // Either HTTP version is taken with code 200, whatever text or headers follow. Another
    // protocol name, another code, a missing code and an empty status line are all refused.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.reply);
        FrameServer target(EchoOptions());
        HttpProxy::Options opt;
        opt.reply = tc.reply;
        HttpProxy proxy(opt);
        ClientRecorder rec;
        rec.Start(kLoopback, target.Port(), netio::kProxyHttp, kLoopback, proxy.Port());
        if (tc.accepted) {
            ExpectTunnel(rec, target);
        } else {
            ASSERT_TRUE(rec.WaitDisconnected());
            // The counts are read after the release, so a second disconnect caused by releasing
            // would show.
            rec.ReleaseClient();
            EXPECT_EQ(rec.Connected(), 0);
            EXPECT_EQ(rec.Disconnected(), 1);
        }
    }
}

TEST_F(ProxyTest, HttpBytesBehindTheBlankLineAreStreamData) {
    HttpProxy::Options opt;
    opt.relay = false;
    // No target runs here: the proxy itself sends a header and a frame behind its answer. A client
    // that threw away what it had read past the blank line would lose them.
    opt.trailing = ValidationHeader(7, "hi") + Frame("early");
    HttpProxy proxy(opt);
    ClientRecorder rec;
    rec.Start(kLoopback, 9, netio::kProxyHttp, kLoopback, proxy.Port());
    ASSERT_TRUE(rec.WaitFrames(1));
    EXPECT_EQ(rec.PeerHeader()->first, 7u);
    EXPECT_EQ(rec.PeerHeader()->second, "hi");
    EXPECT_EQ(rec.Frames()[0], "early");
}

TEST_F(ProxyTest, DeadHttpProxyTimesOut) {
    // Only the second limit is cut. At the fixture's 5 s it would be as long as WaitDisconnected
    // is willing to wait.
    netio::SetTcpClientTimeouts({5s, 50ms});
    netpeers::SilentServer dead;
    ClientRecorder rec;
    rec.Start(kLoopback, 9, netio::kProxyHttp, kLoopback, dead.Port());
    ASSERT_TRUE(rec.WaitDisconnected());
    EXPECT_EQ(rec.Connected(), 0);
}

TEST_F(ProxyTest, UnreachableProxyFails) {
    netpeers::RefusedPort refused;
    // Both proxy types have to report a refused connection as one disconnect.
    for (int type : {netio::kProxyHttp, netio::kProxySocks5}) {
        ClientRecorder rec;
        rec.Start(kLoopback, 9, type, kLoopback, refused.Port());
        ASSERT_TRUE(rec.WaitDisconnected());
        rec.ReleaseClient();
        EXPECT_EQ(rec.Disconnected(), 1);
    }
}

TEST_F(ProxyTest, Socks5Bytes) {
    // The greeting is the version, the number of methods and the methods: 0 for none, and 2 for
    // user and password, offered only with a user. The auth message is 1 and two strings with a
    // length byte each: 1+1+5+1+2 = 10 bytes for "alice" and "pw". The literals are split because
    // "\x05" directly before "alice" would take the "a" as a hex digit. A length byte holds at
    // most 255, hence the cut of the 300-character user.
    const struct {
        const char* name;
        std::string user, pass, greeting, auth;
    } cases[] = {
        {"no user", "", "ignored", std::string("\x05\x01\x00", 3), ""},
        {"user and password", "alice", "pw", std::string("\x05\x02\x00\x02", 4),
         std::string("\x01\x05" "alice" "\x02" "pw", 10)},
        {"long user cut to 255", std::string(300, 'u'), "", std::string("\x05\x02\x00\x02", 4),
         std::string("\x01\xFF", 2) + std::string(255, 'u') + std::string(1, '\0')},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        FrameServer target(EchoOptions());
        Socks5Proxy proxy;
        ClientRecorder rec;
        rec.Start(kLoopback, target.Port(), netio::kProxySocks5, kLoopback, proxy.Port(), tc.user, tc.pass);
        ExpectTunnel(rec, target);
        EXPECT_EQ(proxy.Greeting(), tc.greeting);
        EXPECT_EQ(proxy.Auth(), tc.auth);
        EXPECT_EQ(proxy.Request(), std::string("\x05\x01\x00\x01\x7F\x00\x00\x01", 8) + PortBytes(target.Port()));
    }
}

// The bound address of the answer is read by its type, so the target's bytes stay in step.
TEST_F(ProxyTest, Socks5BoundAddressTypes) {
    // Type 1 has 4 address bytes, type 3 a length byte and a name, type 4 has 16 bytes. Skipping
    // the wrong number would shift the target's header, and its type would no longer read as 3.
    for (uint8_t type : {1, 3, 4}) {
        SCOPED_TRACE(int(type));
        FrameServer target(EchoOptions());
        Socks5Proxy::Options opt;
        opt.addressType = type;
        Socks5Proxy proxy(opt);
        ClientRecorder rec;
        rec.Start(kLoopback, target.Port(), netio::kProxySocks5, kLoopback, proxy.Port());
        ExpectTunnel(rec, target);
        EXPECT_EQ(rec.PeerHeader()->first, 3u);
    }
}

TEST_F(ProxyTest, Socks5Refusals) {
    // In order, the first four option values are the chosen method, the authentication status, the
    // connect reply and the address type, as the case names show. Each case spoils one step; -1
    // stands where the method is not what is being tested.
    const struct {
        const char* name;
        std::string user;
        Socks5Proxy::Options opt;
    } cases[] = {
        {"user/password chosen without a user", "", {2, 0, 0, 1, true, false}},
        {"no acceptable method", "", {0xFF, 0, 0, 1, true, false}},
        {"unknown method", "bob", {1, 0, 0, 1, true, false}},
        {"authentication refused", "bob", {-1, 1, 0, 1, true, false}},
        {"connect refused", "", {-1, 0, 5, 1, true, false}},
        {"unknown address type", "", {-1, 0, 0, 9, false, false}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        FrameServer target;
        Socks5Proxy proxy(tc.opt);
        ClientRecorder rec;
        rec.Start(kLoopback, target.Port(), netio::kProxySocks5, kLoopback, proxy.Port(), tc.user, "pw");
        ASSERT_TRUE(rec.WaitDisconnected());
        // The client must also close its connection to the proxy, besides telling its owner.
        EXPECT_TRUE(proxy.WaitClosed(0));
        rec.ReleaseClient();
        EXPECT_EQ(rec.Connected(), 0);
        EXPECT_EQ(rec.Disconnected(), 1);
    }
}

TEST_F(ProxyTest, Socks5TargetThatDoesNotResolve) {
    Socks5Proxy proxy;
    ClientRecorder rec;
    // Names under .invalid are reserved and do not resolve. The empty request below shows that the
    // client looks the target up itself and asks the proxy for nothing when that fails.
    rec.Start("nonexistent.invalid", 80, netio::kProxySocks5, kLoopback, proxy.Port());
    ASSERT_TRUE(rec.WaitDisconnected());
    EXPECT_TRUE(proxy.WaitClosed(0));
    EXPECT_TRUE(proxy.Request().empty());
}

TEST_F(ProxyTest, DeadSocks5ProxyTimesOut) {
    // As with the HTTP proxy, the second limit has to end the wait for an answer.
    netio::SetTcpClientTimeouts({5s, 50ms});
    Socks5Proxy::Options opt;
    opt.silent = true;
    Socks5Proxy proxy(opt);
    ClientRecorder rec;
    rec.Start(kLoopback, 9, netio::kProxySocks5, kLoopback, proxy.Port());
    ASSERT_TRUE(rec.WaitDisconnected());
    EXPECT_EQ(rec.Connected(), 0);
}

TEST_F(ProxyTest, LocalPortIsIgnoredWithAProxy) {
    FrameServer target(EchoOptions());
    HttpProxy proxy;
    ClientRecorder rec;
    // Start has no parameter for the local port, so the client is made directly and attached. The
    // 1 is that port; an ordinary process usually may not bind it, so a working tunnel shows that
    // it was left out.
    rec.Attach(CreateTcpClientEx(rec, kLoopback, target.Port(), 1, netio::kProxyHttp, kLoopback, proxy.Port()));
    ExpectTunnel(rec, target);
}
