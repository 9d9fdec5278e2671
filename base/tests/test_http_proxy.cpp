#include <vector>

#include "http_fixture.h"

using qz::testpeers::HttpMessage;
using qz::testpeers::HttpReply;

namespace {

struct ProxyCase {
    const char* name;
    int type;
    bool viaProxy;
    bool socks;
};

class HttpProxyTypes : public HttpFixture, public ::testing::WithParamInterface<ProxyCase> {};

}  // namespace

// Each proxy type routes the request its own way; type 0 goes direct.
TEST_P(HttpProxyTypes, RoutesThroughTheConfiguredProxy) {
    const ProxyCase& c = GetParam();
    UseProxy(c.type);
    const std::string url = server.Url("/sso?token=1");
    EXPECT_EQ(Request(url, "a=1", true), 200);
    EXPECT_EQ(response, "ok");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/sso?token=1");
    EXPECT_EQ(server.Requests()[0].body, "a=1");
    auto visits = proxy.Visits();
    ASSERT_EQ(visits.size(), c.viaProxy ? 1u : 0u);
    if (c.viaProxy) {
        EXPECT_EQ(visits[0].socks, c.socks);
        EXPECT_EQ(visits[0].target, c.socks ? "127.0.0.1:" + std::to_string(server.Port()) : url);
        if (!c.socks) {
            EXPECT_EQ(visits[0].userAgent, "yrb");
        }
    }
    // The agent name is "yrb" through a proxy, the program's name without one.
    if (c.socks || !c.viaProxy) {
        EXPECT_EQ(server.Requests()[0].Header("User-Agent"), c.socks ? "yrb" : "qzbase_tests");
    }
}

INSTANTIATE_TEST_SUITE_P(Http, HttpProxyTypes,
                         ::testing::Values(ProxyCase{"Http", 1, true, false}, ProxyCase{"Socks", 2, true, true},
                                           ProxyCase{"Every", 3, true, false}, ProxyCase{"Off", 0, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An HTTP proxy entry serves http URLs only: https goes direct. A proxy for every protocol
// gets https too, as a tunnel (which this proxy refuses).
TEST_F(HttpFixture, HttpProxyEntryCoversHttpOnly) {
    tagHttpTimeouts timeouts;
    timeouts.connectMs = 200;
    QZ_Base::SetHttpTimeouts(timeouts);
    const std::string secure = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
    UseProxy(1);
    EXPECT_EQ(Request(secure), 0);
    EXPECT_TRUE(proxy.Visits().empty());
    UseProxy(3);
    EXPECT_EQ(Request(secure), 0);
    ASSERT_EQ(proxy.Visits().size(), 1u);
    EXPECT_EQ(proxy.Visits()[0].target, "127.0.0.1:" + std::to_string(server.Port()));
}

TEST_F(HttpFixture, ProxySettingWithoutServerOrPortIsIgnored) {
    UseProxy(1);
    tagProxyParam noPort{3, u"127.0.0.1", u"", u"", u""};
    tagProxyParam noServer{0, u"", u"1", u"", u""};
    QZ_Base::SetGlobalProxyParam(noPort);
    QZ_Base::SetGlobalProxyParam(noServer);
    EXPECT_EQ(Request(server.Url("/")), 200);
    ASSERT_EQ(proxy.Visits().size(), 1u);
    EXPECT_FALSE(proxy.Visits()[0].socks);
}

// The stored account and password log in to an HTTP or a SOCKS proxy.
TEST_F(HttpFixture, StoredProxyLoginIsUsed) {
    proxy.RequireLogin("alice", "s3cr\xC3\xA9t");
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        UseProxy(type, u"alice", u"s3cr\u00E9t");
        EXPECT_EQ(Request(server.Url("/"), "", false), 200);
        ASSERT_FALSE(proxy.Visits().empty());
        EXPECT_TRUE(proxy.Visits().back().admitted);
        EXPECT_EQ(proxy.Visits().back().user, "alice");
    }
    EXPECT_EQ(server.Requests().size(), 2u);
    // Without the login the proxy refuses, and no handler means the refusal is the result.
    response.clear();
    UseProxy(1);
    EXPECT_EQ(Request(server.Url("/")), 407);
    UseProxy(2);
    EXPECT_EQ(Request(server.Url("/")), 0);
    EXPECT_EQ(response, "");
    EXPECT_EQ(server.Requests().size(), 2u);
}

namespace {
struct Asked {
    int status;
    std::string url;
};
}  // namespace

TEST_F(HttpFixture, CredentialsHandlerLoginIsKeptForTheProcess) {
    proxy.RequireLogin("bob", "pw");
    UseProxy(1);
    std::vector<Asked> asked;
    QZ_Base::SetHttpCredentialsHandler([&](int status, const std::string& url, std::u16string& account,
                                           std::u16string& password) {
        asked.push_back({status, url});
        account = u"bob";
        password = u"pw";
        return true;
    });
    EXPECT_EQ(Request(server.Url("/sso?ticket=secret"), "a=1", true), 200);
    EXPECT_EQ(response, "ok");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].status, 407);
    EXPECT_EQ(asked[0].url, server.Url("/sso"));
    EXPECT_EQ(Request(server.Url("/next")), 200);
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(HttpFixture, CredentialsHandlerIsAskedOnceUntilItCancels) {
    proxy.RequireLogin("bob", "pw");
    UseProxy(1);
    int calls = 0;
    bool give = true;
    QZ_Base::SetHttpCredentialsHandler([&](int, const std::string&, std::u16string& account, std::u16string& password) {
        ++calls;
        account = u"bob";
        password = u"wrong";
        return give;
    });
    // A wrong login: asked once, retried once, and not asked again in this process.
    EXPECT_EQ(Request(server.Url("/")), 407);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Request(server.Url("/")), 407);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(server.Requests().empty());

    // After a cancel the next refusal asks again.
    QZ_Base::detail::ResetHttpRequestState();
    UseProxy(1);
    QZ_Base::SetHttpCredentialsHandler([&](int, const std::string&, std::u16string&, std::u16string&) {
        ++calls;
        return false;
    });
    EXPECT_EQ(Request(server.Url("/")), 407);
    EXPECT_EQ(Request(server.Url("/")), 407);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(response, "");
}

// A server login asked through the proxy is sent to that server only; without a proxy a 401
// is returned without asking.
TEST_F(HttpFixture, ServerLoginThroughProxy) {
    server.SetHandler([](const HttpMessage& m) {
        HttpReply reply;
        if (m.Header("Authorization") != "Basic Y2Fyb2w6c2VzYW1l") {  // carol:sesame
            reply.status = 401;
            reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"portal\"");
        } else {
            reply.body = "members";
        }
        return reply;
    });
    int calls = 0;
    QZ_Base::SetHttpCredentialsHandler([&](int status, const std::string&, std::u16string& account,
                                           std::u16string& password) {
        ++calls;
        EXPECT_EQ(status, 401);
        account = u"carol";
        password = u"sesame";
        return true;
    });
    EXPECT_EQ(Request(server.Url("/members")), 401);
    EXPECT_EQ(calls, 0);
    UseProxy(1);
    EXPECT_EQ(Request(server.Url("/members")), 200);
    EXPECT_EQ(response, "members");
    EXPECT_EQ(calls, 1);
    qz::testpeers::LoopbackHttpServer other;
    ASSERT_TRUE(other.Start());
    EXPECT_EQ(Request(other.Url("/")), 200);
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_FALSE(other.Requests()[0].HasHeader("Authorization"));
}

// What other HTTP clients of the process (the page archive writer) take of the setting: the
// proxy of each scheme in libcurl's form, with the stored login, or none for a direct line.
TEST_F(HttpFixture, ProxyRouteOfEachScheme) {
    const std::string at = "127.0.0.1:" + std::to_string(proxy.Port());
    struct Case {
        int type;
        const char* http;
        const char* https;
    } cases[] = {{1, "http://", ""}, {2, "socks5h://", "socks5h://"}, {3, "http://", "http://"}, {0, "", ""}};
    EXPECT_EQ(QZ_Base::GetProxyRoute("http").proxy, "");
    for (const Case& c : cases) {
        UseProxy(c.type, u"bob", u"pa\xE9ss");
        for (auto [scheme, want] : {std::pair{"http", c.http}, std::pair{"HTTPS", c.https}}) {
            const QZ_Base::tagProxyRoute r = QZ_Base::GetProxyRoute(scheme);
            const std::string expected = *want ? want + at : "";
            EXPECT_EQ(r.proxy, expected) << c.type << " " << scheme;
            EXPECT_EQ(r.account, *want ? "bob" : "") << c.type << " " << scheme;
            EXPECT_EQ(r.password, *want ? "pa\xC3\xA9ss" : "") << c.type << " " << scheme;
        }
    }
}
