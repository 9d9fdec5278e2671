#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "TestDirs.h"
#include "http_fixture.h"
#include "qzbase/QZPath.h"

using qz::testpeers::HttpMessage;
using qz::testpeers::HttpReply;

namespace {

struct MethodCase {
    const char* name;
    bool post;
    std::string body;
    const char* method;
};

class HttpMethods : public HttpFixture, public ::testing::WithParamInterface<MethodCase> {};

}  // namespace

// Every request carries the form headers and its body, a GET too.
TEST_P(HttpMethods, SendsMethodHeadersAndBody) {
    const MethodCase& c = GetParam();
    response = "kept:";
    ASSERT_EQ(Request(server.Url("/form"), c.body, c.post), 200);
    EXPECT_EQ(response, "kept:ok");
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].target, "/form");
    EXPECT_EQ(seen[0].body, c.body);
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].Header("Accept"), "*/*");
    EXPECT_FALSE(seen[0].HasHeader("Expect"));
    if (c.post || !c.body.empty()) {
        EXPECT_EQ(seen[0].Header("Content-Length"), std::to_string(c.body.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Http, HttpMethods,
                         ::testing::Values(MethodCase{"GetWithBody", false, "a=1&b=%E4%B8%AD", "GET"},
                                           MethodCase{"Get", false, "", "GET"},
                                           MethodCase{"Post", true, "user=u&pwd=p", "POST"},
                                           MethodCase{"LargePost", true, std::string(200000, 'x'), "POST"},
                                           MethodCase{"EmptyPost", true, "", "POST"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpFixture, BinaryBodyKeepsEveryByte) {
    std::string payload(300000, '\0');
    std::mt19937 random(7);
    for (char& c : payload) c = static_cast<char>(random() % 4 == 0 ? 0 : random());
    payload[0] = '\0';
    server.SetHandler([&](const HttpMessage&) {
        HttpReply reply;
        reply.body = payload;
        return reply;
    });
    ASSERT_EQ(Request(server.Url("/file.bin")), 200);
    ASSERT_EQ(response.size(), payload.size());
    EXPECT_TRUE(response == payload);
}

// Every body is capped, by the caller or by default: a longer one gives 0 and no bytes.
TEST_F(HttpFixture, BodiesAboveTheirCapGiveZero) {
    server.SetHandler([](const HttpMessage& m) {
        HttpReply reply;
        const size_t n = m.target == "/default-over" ? QZ_Base::kHttpDefaultMaxResponse + 1
                       : m.target == "/default-at"   ? QZ_Base::kHttpDefaultMaxResponse
                                                     : 1001;
        reply.body.assign(n, 'b');
        return reply;
    });
    struct Case {
        const char* path;
        size_t cap;
        int status;
    } cases[] = {{"/default-over", 0, 0}, {"/default-at", 0, 200}, {"/small", 1000, 0}, {"/small", 1001, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string body = "kept:", value;
        EXPECT_EQ(QZ_Base::HttpRequestData(server.Url(c.path), {}, body, "", value, false, c.cap), c.status);
        EXPECT_EQ(body.size(), c.status ? 5 + (c.cap ? c.cap : QZ_Base::kHttpDefaultMaxResponse) : 5u);
    }
}

TEST_F(HttpFixture, BrokenAnswersGiveZero) {
    server.SetHandler([](const HttpMessage& m) {
        HttpReply reply;
        reply.body = "short";
        if (m.target == "/cut") reply.headers.emplace_back("Content-Length", "100");
        return reply;
    });
    EXPECT_EQ(Request(server.Url("/cut")), 0);
    EXPECT_EQ(response, "");
}

namespace {

struct StatusCase {
    int status;
    bool viaProxy;
    bool success;
};

class HttpStatus : public HttpFixture, public ::testing::WithParamInterface<StatusCase> {};

}  // namespace

// The status comes back either way; only a success status delivers the body, and a redirect
// is reported, not followed.
TEST_P(HttpStatus, SuccessRangeDependsOnProxy) {
    const StatusCase& c = GetParam();
    server.SetHandler([&](const HttpMessage&) {
        HttpReply reply;
        reply.status = c.status;
        reply.body = "answer";
        if (c.status >= 300 && c.status < 400) reply.headers.emplace_back("Location", "/elsewhere");
        return reply;
    });
    if (c.viaProxy) UseProxy(1);
    EXPECT_EQ(Request(server.Url("/page"), "x=1", true, "any"), c.status);
    EXPECT_EQ(response, c.success ? "answer" : "");
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(proxy.Visits().size(), c.viaProxy ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Http, HttpStatus,
    ::testing::Values(StatusCase{200, false, true}, StatusCase{201, false, true}, StatusCase{299, false, true},
                      StatusCase{300, false, true}, StatusCase{302, false, true}, StatusCase{306, false, true},
                      StatusCase{307, false, false}, StatusCase{404, false, false}, StatusCase{500, false, false},
                      StatusCase{200, true, true}, StatusCase{299, true, true}, StatusCase{300, true, false},
                      StatusCase{302, true, false}, StatusCase{306, true, false}, StatusCase{401, true, false},
                      StatusCase{404, true, false}),
    [](const auto& info) {
        return std::to_string(info.param.status) + (info.param.viaProxy ? "ThroughProxy" : "Direct");
    });

TEST_F(HttpFixture, UnparsableUrlsSendNothing) {
    const std::string port = std::to_string(server.Port());
    const std::vector<std::string> urls = {"", "127.0.0.1:" + port + "/x", "localhost:" + port + "/x", "http://",
                                           "http:///x", "http:/127.0.0.1:" + port + "/x", "ftp://127.0.0.1:" + port + "/", "file:///etc/passwd",
                                           "not a url", "http://127.0.0.1:" + port + std::string("/a\0b", 4)};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(Request(url, "a=1", true), 0);
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(response, "");
}

TEST_F(HttpFixture, CookieComesFromTheProcessStore) {
    server.SetHandler([](const HttpMessage& m) {
        HttpReply reply;
        if (m.target.rfind("/login", 0) == 0) {
            reply.headers.emplace_back("Set-Cookie", "SSOTOKEN=t0k%3D; Path=/");
            reply.headers.emplace_back("Set-Cookie", "SSOTOKEN=deep; Path=/portal");
            reply.headers.emplace_back("Set-Cookie", "Locked=1; Path=/; HttpOnly");
        }
        if (m.target == "/denied") {
            reply.status = 403;
            reply.headers.emplace_back("Set-Cookie", "Denied=1; Path=/");
        }
        return reply;
    });
    EXPECT_EQ(Request(server.Url("/login?user=a"), {}, false, "SSOTOKEN"), 200);
    EXPECT_EQ(cookie, "t0k%3D");
    // Later requests send the stored cookies and still find them; the longest path wins.
    EXPECT_EQ(Request(server.Url("/portal/page"), {}, true, "SSOTOKEN"), 200);
    EXPECT_EQ(cookie, "deep");
    EXPECT_NE(server.Requests().back().Header("Cookie").find("SSOTOKEN=deep"), std::string::npos);
    EXPECT_EQ(Request(server.Url("/other"), {}, false, "Locked"), 200);
    EXPECT_EQ(cookie, "1");
    EXPECT_EQ(Request(server.Url("/other"), {}, false, "Missing"), 200);
    EXPECT_EQ(cookie, "");
    // A failed request does not look the cookie up.
    cookie = "untouched";
    std::string value = "untouched";
    EXPECT_EQ(QZ_Base::HttpRequestData(server.Url("/denied"), {}, response, "SSOTOKEN", value, false), 403);
    EXPECT_EQ(value, "untouched");
}

// A cookie set with an empty or relative path is still found, on every path of the host.
TEST_F(HttpFixture, CookieWithOddPathIsFound) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"JSESSIONID=empty; Path=", "/portal/login.do"},
        {"JSESSIONID=blank; Path=   ", "/"},
        {"JSESSIONID=relative; Path=portal", "/other/page"},
    };
    for (const auto& [header, target] : cases) {
        SCOPED_TRACE(header);
        QZ_Base::detail::ResetHttpRequestState();
        server.SetHandler([header = header](const HttpMessage&) {
            HttpReply reply;
            reply.headers.emplace_back("Set-Cookie", header);
            return reply;
        });
        EXPECT_EQ(Request(server.Url(target + "?ticket=1"), {}, false, "JSESSIONID"), 200);
        EXPECT_EQ(cookie, header.substr(11, header.find(';') - 11));
    }
}

namespace {
uint16_t ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}
}  // namespace

// Each time-out ends a stalled request with 0 soon after it runs out.
TEST_F(HttpFixture, StalledRequestsEndAtTheirTimeOut) {
    tagHttpTimeouts timeouts;
    timeouts.connectMs = 150;
    timeouts.sendMs = 150;
    timeouts.receiveMs = 150;
    QZ_Base::SetHttpTimeouts(timeouts);
    qz::testpeers::StalledListener stalled;
    ASSERT_TRUE(stalled.Start());
    qz::testpeers::LoopbackHttpServer deaf;
    deaf.SetReadNothing(true);
    ASSERT_TRUE(deaf.Start());
    server.SetHandler([](const HttpMessage&) {
        HttpReply reply;
        reply.hang = true;
        return reply;
    });
    struct Case {
        const char* what;
        std::string url;
        std::string body;
        bool waits;
    } cases[] = {
        {"connect", "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/", "", true},
        {"send", deaf.Url("/upload"), std::string(48 << 20, 'u'), true},
        {"receive", server.Url("/slow"), "a=1", true},
        {"refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Request(c.url, c.body, true), 0);
        auto took = std::chrono::steady_clock::now() - start;
        if (c.waits) {
            EXPECT_GE(took, std::chrono::milliseconds(140));
        }
        EXPECT_LT(took, std::chrono::seconds(2));
    }
    EXPECT_EQ(response, "");
    deaf.Stop();
}

// Portal URLs carry sign-on tickets in their query: logged URLs leave out the query, the
// fragment and any login.
TEST_F(HttpFixture, LoggedUrlsLeaveOutQueryAndLogin) {
    const std::string port = std::to_string(ClosedPort());
    EXPECT_EQ(Request("http://alice:pw9@127.0.0.1:" + port + "/sso?ticket=SECRET1#part"), 0);
    EXPECT_EQ(Request("http://alice:pw9@:" + port + "/sso?ticket=SECRET2"), 0);
    const std::string log = qztest::ReadFile(std::filesystem::path(QZ_Base::UnicodeToUtf8(QZ_Base::GetUserFilesPath())) /
                                             "log" / "qzbase.log");
    EXPECT_NE(log.find("Url = http://127.0.0.1:" + port + "/sso. ErrorID = 7"), std::string::npos) << log;
    EXPECT_NE(log.find("cannot parse the URL http://:" + port + "/sso."), std::string::npos) << log;
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
    EXPECT_EQ(log.find("pw9"), std::string::npos) << log;
}

// Requests from several threads never overlap.
TEST_F(HttpFixture, RequestsRunOneAtATime) {
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    server.SetHandler([&](const HttpMessage&) {
        int now = ++inFlight;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --inFlight;
        return HttpReply{};
    });
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 3; ++j) {
                std::string body, value;
                if (QZ_Base::HttpRequestData(server.Url("/"), "", body, "", value, true) == 200) ++ok;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 12);
    EXPECT_EQ(most.load(), 1);
}

TEST(HttpHostDomain, SplitsTheHostAtItsFirstDot) {
    struct Case {
        std::u16string url, first, rest;
    } cases[] = {
        {u"http://Portal.Example.COM/sso?x=1", u"portal", u"example.com"},
        {u"https://A.b.C:8443", u"a", u"b.c"},
        {u"http://LocalHost:8080/", u"", u"localhost"},
        {u"velmora://Chat.Corp.Local/open", u"chat", u"corp.local"},
        {u"no scheme here", u"", u""},
        {u"portal.example.com/path", u"", u""},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        std::u16string first = u"stale", rest = u"stale";
        QZ_Base::GetHostDomain(c.url, first, rest);
        EXPECT_EQ(first, c.first) << QZ_Base::UnicodeToUtf8(c.url);
        EXPECT_EQ(rest, c.rest) << QZ_Base::UnicodeToUtf8(c.url);
    }
}
