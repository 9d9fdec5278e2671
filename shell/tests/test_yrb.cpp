// The portal single sign-on against a loopback portal.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>

#include "ImStoreFixture.h"
#include "ShellFixture.h"
#include "httppeers/HttpPeers.h"
#include "qzshell/YRB.h"

using namespace shelltest;

namespace {

// The username and password members hold the names of the form fields; the values come from
// SetUserInfo, as in "user=alice&pwd=...". Hosts are separated by ';', and the cookie name and
// failure text are the ones the portal replies below use.
tagYrbLoginInfo Record(const std::string& url, const std::string& hosts = "*", const std::string& other = "") {
    tagYrbLoginInfo info;
    info.loginurl = url;
    info.username = "user";
    info.password = "pwd";
    info.other = other;
    info.cookie = "LtpaToken";
    info.forwardurl = "http://portal.example.test/fwd";
    info.failure = "login failed";
    info.hostname = hosts;
    return info;
}

// Receives the status texts of the portal sign-on.
class StatusSink : public QObject {
public:
    std::vector<QString> texts;
    int repaints = 0;
    // Status texts end here, while a repaint request is counted and still passed on. The type
    // check comes first because it is what makes the cast to CStatusTextEvent valid.
    bool event(QEvent* e) override {
        if (e->type() == qzplat::CMessageEvent::TypeFor(CStatusTextEvent::kMsg)) {
            texts.push_back(static_cast<CStatusTextEvent*>(e)->text);
            return true;
        }
        if (e->type() == QEvent::UpdateRequest) ++repaints;
        return QObject::event(e);
    }
};

}  // namespace

TEST(YrbEscape, TranSpecCharTable) {
    // A space becomes "+", and each other character here becomes "%" with its code in two
    // upper-case hex digits, so "!" (0x21) gives "%21".
    const std::u16string specials = u" !\"#$%&'()+,/:;<=>?[\\]^{|}~";
    const std::u16string expected =
        u"+%21%22%23%24%25%26%27%28%29%2B%2C%2F%3A%3B%3C%3D%3E%3F%5B%5C%5D%5E%7B%7C%7D%7E";
    EXPECT_EQ(CYRB::TranSpecChar(specials), expected);
    EXPECT_EQ(CYRB::TranSpecChar(u"aZ09*-._@`\u00e9\u4e2d"), u"aZ09*-._@`\u00e9\u4e2d") << "copied unchanged";
    EXPECT_EQ(CYRB::TranSpecChar(u""), u"");
}

TEST(YrbData, BodyAndEntries) {
    CYRB yrb;
    yrb.SetUserInfo(u"a b&c", u"p w&d");
    // Two hosts give two entries that share one domain, the part of the URL's host after its first
    // dot: sso.corp.example.test gives corp.example.test.
    yrb.SetLoginInfo(Record("https://sso.corp.example.test/login", "a;b"));
    EXPECT_EQ(yrb.Body(), "user=a+b%26c&pwd=p+w%26d") << "two fields, no trailing '&'; the account escaped too";
    auto entries = yrb.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].host, "a");
    EXPECT_EQ(entries[1].host, "b");
    for (auto& e : entries) {
        EXPECT_EQ(e.domain, "corp.example.test");
        EXPECT_EQ(e.kind, 1);
        EXPECT_EQ(e.expiry, 0u);
        EXPECT_TRUE(e.cookie.empty());
        EXPECT_EQ(e.forwardhtml, "http://portal.example.test/fwd");
    }

    CYRB other;
    other.SetUserInfo(u"bob", u"x");
    other.SetLoginInfo(Record("https://portal/login", "a;b;", "lang=en&x=1"));
    EXPECT_EQ(other.Body(), "user=bob&pwd=x&lang=en&x=1");
    entries = other.Entries();
    ASSERT_EQ(entries.size(), 2u) << "a trailing ';' adds nothing";
    EXPECT_EQ(entries[0].domain, "portal") << "a host without a dot is the domain";
    // Entries from earlier calls stay. The list already holds a and b for the domain portal, so a
    // second b takes the old one's place and the count remains 2.
    other.SetLoginInfo(Record("https://portal/login", "b"));
    entries = other.Entries();
    ASSERT_EQ(entries.size(), 2u) << "the same domain and host is replaced";
    EXPECT_EQ(entries[1].host, "b");
}

TEST(YrbData, CookieEncoding) {
    CYRB yrb;
    uint64_t tick = 1000;
    // Only the second clock, which counts milliseconds, is replaced. With the tick at 1000, a
    // token that lasts two hours expires at 7201000.
    yrb.SetClocks(nullptr, [&] { return tick; });
    yrb.SetLoginInfo(Record("https://a.b.test/", "*"));
    // The name and the first '=' stay as they are and only the value is escaped, including the '='
    // at its end.
    yrb.UpdateYrbSsoLtpaToken("LtpaToken=ab/c+d=");
    auto entries = yrb.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].cookie, "LtpaToken=ab%2Fc%2Bd%3D");
    EXPECT_EQ(entries[0].expiry, 1000u + 2u * 3600000u);
    yrb.UpdateYrbSsoLtpaToken("a=1&b=/");
    EXPECT_EQ(yrb.Entries()[0].cookie, "a=1&b=/") << "a text with '&' is used unchanged";
}

// The scheme is matched without regard to case. Plain http passes only when the whole host is a
// loopback name or address: 127.0.0.1.evil.test merely begins like one and is refused, and so is
// ftp even to 127.0.0.1.
TEST(YrbData, OnlyHttpsOrLoopbackReceivesThePassword) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://sso.example.test/login", true}, {"HTTPS://x/", true},
        {"http://127.0.0.1:8080/login", true},    {"http://localhost/x", true},
        {"http://[::1]:80/", true},               {"http://sso.example.test/login", false},
        {"http://127.0.0.1.evil.test/", false},   {"ftp://127.0.0.1/", false},
        {"", false},                              {"javascript:alert(1)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(CYRB::IsAllowedLoginUrl(c.url), c.allowed) << c.url;
}

class YrbPortal : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        app = std::make_unique<CQZApp>();
        yrb.SetHost(app.get());
        // Failed sign-ons are tried twice, so a short pause keeps those tests quick.
        yrb.SetRetryDelay(std::chrono::milliseconds(20));
        // The sign-on runs beside the test and may read this clock while the test changes it,
        // hence the atomic. It counts seconds.
        yrb.SetClocks([this] { return now.load(); }, nullptr);
        yrb.SetLoginWnd(&sink);
        yrb.SetUserInfo(u"alice", u"s3cret pass");
        ASSERT_TRUE(server.Start());
    }
    // The sign-on must be stopped and joined before the sink is detached and before the server,
    // sink and app, which it uses, are destroyed.
    void TearDown() override {
        yrb.Cancel();
        yrb.Join();
        yrb.SetLoginWnd(nullptr);
    }
    // Join waits for the sign-on to end, and processEvents then delivers the status texts still
    // queued for the sink. False means that StartLogin declined and nothing ran.
    bool Run() {
        if (!yrb.StartLogin()) return false;
        yrb.Join();
        QCoreApplication::processEvents();
        return true;
    }
    // Asks the app rather than yrb, so the tests see what was actually handed over to the host.
    std::vector<tagSsoInfo> HostEntries() {
        std::vector<tagSsoInfo> list;
        app->Query("QZ", QZ_PARAM_SSOINFO, nullptr, &list);
        return list;
    }

    Folders folders;
    std::unique_ptr<CQZApp> app;
    CYRB yrb;
    StatusSink sink;
    std::atomic<int64_t> now{1'700'000'000};
    qz::testpeers::LoopbackHttpServer server;
};

TEST_F(YrbPortal, SetCookieSignsOnAndTheGuardHoldsFiveMinutes) {
    imstore::LogCapture log;
    server.SetHandler([](const qz::testpeers::HttpMessage&) {
        qz::testpeers::HttpReply r;
        r.headers.push_back({"Set-Cookie", "LtpaToken=tok/en+1; Path=/"});
        r.body = "welcome";
        return r;
    });
    yrb.SetLoginInfo(Record(server.Url("/login"), "h1;h2"));
    ASSERT_TRUE(Run());
    EXPECT_TRUE(yrb.IsFinished());
    EXPECT_TRUE(yrb.IsSuccess());
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "POST");
    EXPECT_EQ(server.Requests()[0].body, "user=alice&pwd=s3cret+pass");
    auto entries = HostEntries();
    ASSERT_EQ(entries.size(), 2u);
    for (auto& e : entries) {
        EXPECT_EQ(e.cookie, "LtpaToken=tok%2Fen%2B1");
        EXPECT_EQ(e.kind, 1);
        EXPECT_GT(e.expiry, 0u);
    }
    EXPECT_EQ(sink.texts.size(), 2u);
    EXPECT_EQ(sink.texts.back(), QStringLiteral("logon.yrbok"));
    EXPECT_EQ(sink.repaints, 1);
    EXPECT_TRUE(log.Contains("logon yrb success"));
    // The token is looked for both as the portal sent it and in its escaped form.
    for (const char* secret : {"s3cret", "tok/en", "tok%2Fen", "user=alice"})
        EXPECT_FALSE(log.Contains(secret)) << "never logged: " << secret;

    // Measured from the success, the clock goes to +4 minutes, then to -6, then to +5. The first
    // two are refused, and at exactly five minutes a new sign-on starts.
    now += 4 * 60;
    EXPECT_FALSE(yrb.StartLogin()) << "within five minutes nothing starts";
    EXPECT_TRUE(yrb.IsFinished());
    EXPECT_TRUE(yrb.IsSuccess());
    now -= 10 * 60;
    EXPECT_FALSE(yrb.StartLogin()) << "a clock before the last success counts as recent";
    now += 11 * 60;
    EXPECT_TRUE(Run());
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(YrbPortal, FailureTextDespiteACookie) {
    server.SetHandler([](const qz::testpeers::HttpMessage&) {
        qz::testpeers::HttpReply r;
        r.headers.push_back({"Set-Cookie", "LtpaToken=x; Path=/"});
        r.body = "<p>login failed</p>";
        return r;
    });
    // The reply carries both the cookie and the failure text from Record. The text decides: both
    // attempts fail and no entry reaches the host.
    yrb.SetLoginInfo(Record(server.Url("/login")));
    ASSERT_TRUE(Run());
    EXPECT_TRUE(yrb.IsFinished());
    EXPECT_FALSE(yrb.IsSuccess());
    EXPECT_EQ(server.Requests().size(), 2u) << "two attempts";
    EXPECT_EQ(sink.texts.back(), QStringLiteral("logon.passworderror"));
    EXPECT_TRUE(HostEntries().empty());
}

TEST_F(YrbPortal, EmptyAnswerTwice) {
    server.SetHandler([](const qz::testpeers::HttpMessage&) {
        qz::testpeers::HttpReply r;
        r.body = "";
        return r;
    });
    yrb.SetLoginInfo(Record(server.Url("/login")));
    ASSERT_TRUE(Run());
    EXPECT_FALSE(yrb.IsSuccess());
    EXPECT_EQ(server.Requests().size(), 2u);
    // An empty page is reported differently from a refused password, though both take two
    // attempts.
    EXPECT_EQ(sink.texts.back(), QStringLiteral("logon.no page answer"));
}

TEST_F(YrbPortal, CancelDuringTheWaitEndsWithoutText) {
    std::atomic<int> served{0};
    server.SetHandler([&](const qz::testpeers::HttpMessage&) {
        ++served;
        return qz::testpeers::HttpReply{};  // "ok" without a cookie: a failed attempt
    });
    // With a pause this long, a second request or a Join that waited it out would show clearly.
    yrb.SetRetryDelay(std::chrono::seconds(30));
    yrb.SetLoginInfo(Record(server.Url("/login")));
    ASSERT_TRUE(yrb.StartLogin());
    // The count rises inside the handler, so Cancel comes during the first attempt or in the pause
    // after it, before a second request.
    ASSERT_TRUE(PumpUntil([&] { return served.load() == 1; }));
    yrb.Cancel();
    yrb.Join();  // the pause ends at once
    QCoreApplication::processEvents();
    EXPECT_FALSE(yrb.IsFinished()) << "a cancelled sign-on stays unfinished";
    EXPECT_FALSE(yrb.IsSuccess());
    EXPECT_EQ(served.load(), 1);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], QStringLiteral("logon.getserverinfook"));
}

TEST_F(YrbPortal, PlainHttpElsewhereGetsNothing) {
    yrb.SetLoginInfo(Record("http://sso.example.test/login"));
    ASSERT_TRUE(Run());
    // A refused URL still finishes the sign-on, as a failure with a text, whereas a cancelled one
    // stays unfinished.
    EXPECT_TRUE(yrb.IsFinished());
    EXPECT_FALSE(yrb.IsSuccess());
    EXPECT_EQ(sink.texts.back(), QStringLiteral("logon.no page answer"));
}
