// Requests through a real server link to the loopback messaging server: attributes exact,
// the usage and system texts of the sign-in log, the encoded sign-on parameter and the
// secrets kept out of the log.
#include <fstream>

#include "LogSecrets.h"
#include "TalkhubTestSupport.h"
#include "msgserver/ImService.h"
#include "msgserver/MsgServer.h"
#include "talkhub/UsageCount.h"

using namespace thtest;
using Attribs = std::map<std::string, std::string>;

namespace {

// Fixture for one signed-off client joined to the two loopback servers below. The tests send
// through the manager and read back what arrived on connection 0, the one opened in SetUp.
class RequestTest : public ModuleFixture {
protected:
    // The order matters: the answer of c2n must be set before Connect, because the client is given
    // c2n's port and learns im's port from that answer. The factories must be installed before
    // CreateManagers uses them. A failed ASSERT here also keeps the test body from running.
    void SetUp() override {
        ModuleFixture::SetUp();
        c2n.SetAnswer("127.0.0.1", im.Port(), 1700000000);
        talkhub::tagManagerFactories f = imkit::MemoryFactories(link, &chat);
        f.link = nullptr;  // the real server link
        talkhub::SetManagerFactories(f);
        module->ShowWnd(nullptr);
        manager = std::make_unique<talkhub::CIMManager>(*module, *window);
        ASSERT_TRUE(manager->CreateManagers());
        tagServerRecord server;
        server.host = u"127.0.0.1";
        server.port = c2n.Port();
        ASSERT_TRUE(manager->Link()->Connect(server));
        // Connecting finishes while events are pumped, so a test that sent before OnConnected
        // could find the link not ready.
        ASSERT_TRUE(PumpUntil([&] { return window->journal.Has("OnConnected"); }));
    }
    void TearDown() override {
        // The program folder is global state that one test changes. Resetting it here covers tests
        // that stop early on a failed ASSERT too.
        QZ_Base::SetAppPath(u"");
        ModuleFixture::TearDown();
    }
    // The next packet the server receives.
    CCmdPacket Next() {
        // The running count picks the packet: the third call waits until three have arrived and
        // returns packets[2]. Call it once for each request sent, or later comparisons are off by
        // one. If the wait fails, an empty packet comes back, so the test fails on its comparison
        // instead of reading past the end.
        const size_t n = ++received;
        EXPECT_TRUE(im.WaitPackets(0, n));
        auto packets = im.Packets(0);
        return packets.size() >= n ? packets[n - 1] : CCmdPacket();
    }
    // Adds the five common attributes to a request's own. Callers compare the whole map, so an
    // unexpected extra attribute fails as surely as a missing one.
    Attribs Expect(const std::string& xns, const std::string& cmd, uint32_t from, uint32_t to, Attribs rest) {
        rest["xns"] = xns;
        rest["cmd"] = cmd;
        rest["fromuid"] = std::to_string(from);
        rest["touid"] = std::to_string(to);
        rest["utf-8"] = "1";
        return rest;
    }
    bool Logged(const std::string& text) {
        for (auto& l : log.Lines())
            if (l.text.find(text) != std::string::npos) return true;
        return false;
    }

    imstore::LogCapture log;
    msgserver::ConnectionServer c2n;
    msgserver::Server im;
    size_t received = 0;
};

TEST_F(RequestTest, SignInForms) {
    ASSERT_TRUE(manager->SendPasswordLogin("alice", "pw-Secret-1", "3.1", 2));
    // Both ids are 0 because no local user has been set before sign-in.
    EXPECT_EQ(Next().Attribs(), Expect("XNS_IM", "LOGIN", 0, 0,
                                       {{"logintype", "0"}, {"username", "alice"}, {"userpass", "pw-Secret-1"},
                                        {"version", "3.1"}, {"status", "2"}}));
    ASSERT_TRUE(manager->SendTokenLogin("alice", "tok-Secret-2", "3.1"));
    EXPECT_EQ(Next().Attribs(), Expect("XNS_IM", "LOGIN", 0, 0,
                                       {{"username", "alice"}, {"logintype", "3"}, {"logininfo", "tok-Secret-2"},
                                        {"version", "3.1"}}));
    // This positive check shows that the capture does see sign-in lines; without it the two checks
    // for absent secrets could pass on an empty log.
    EXPECT_TRUE(Logged("SRVLINKRouter Login account : alice"));
    EXPECT_FALSE(Logged("pw-Secret-1"));
    EXPECT_FALSE(Logged("tok-Secret-2"));
}

TEST_F(RequestTest, EncodedSignOnWithAndWithoutTheLibrary) {
    CCmdPacket nat = Packet("XNS_IM", "LOCAL_NAT_ADDR");
    nat.PutAttribUL("time", 1700000123);
    // This time must return as the third line of the decoded parameter. It differs from the
    // 1700000000 given to c2n, so the two cannot be confused.
    manager->Route(nat, 0, 0);

    // Without basecvt.so in the program folder: sent with an empty parameter.
    QZ_Base::SetAppPath(QZ_Base::Utf8ToUnicode(folder.Path() + "/"));
    ASSERT_TRUE(manager->SendEncodedLogin(1, "3.1", "https://portal.example/sso", "alice"));
    EXPECT_EQ(Next().Attribs(), Expect("XNS_IM", "LOGIN", 0, 0,
                                       {{"logintype", "1"}, {"logininfo", ""}, {"status", "1"}, {"version", "3.1"}}));

    QZ_Base::SetAppPath(QZ_Base::Utf8ToUnicode(std::string(QZ_TEST_BIN) + "/"));
    // Read before sending, as the lower bound for the time in the parameter's last line.
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    ASSERT_TRUE(manager->SendEncodedLogin(0, "3.1", "https://portal.example/sso", "alice"));
    CCmdPacket p = Next();
    const std::string plain = msgserver::DecodeBase64(p.GetAttrib("logininfo"));
    const std::string head = "https://portal.example/sso\nalice\n1700000123\n";
    // rfind with position 0 is a prefix test. It has to be an ASSERT: on a shorter text the substr
    // below would throw.
    ASSERT_EQ(plain.rfind(head, 0), 0u) << plain;
    const uint32_t now = static_cast<uint32_t>(std::stoul(plain.substr(head.size())));
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 60);
    // A line break in the account cannot be encoded: the parameter stays empty.
    ASSERT_TRUE(manager->SendEncodedLogin(0, "3.1", "https://portal.example/sso", "alice\nbob"));
    // The request itself is still sent and reported as successful; only its parameter is empty.
    EXPECT_EQ(Next().GetAttrib("logininfo"), "");
}

TEST_F(RequestTest, SignInLogCarriesUsageAndSystem) {
    LocalUserInfo(100);
    const std::u16string config = module->UserConfigPath();
    talkhub::CountAppUse(config, u"APP_3");
    talkhub::CountAppUse(config, u"APP_3");
    {
        std::ofstream ini(QZ_Base::UnicodeToUtf8(config), std::ios::app);
        ini << "APPCOUNT_2=70000\n";
    }
    const std::string zeros10 = "0,0,0,0,0,0,0,0,0,0";
    // Two uses of APP_3 give 2 in the third place of the first group. The 70000 stored for
    // APPCOUNT_2 comes out as 60000 in the second place of the second group.
    const std::string counts = "0,0,2,0,0,0,0,0,0,0;0,60000,0,0,0,0,0,0,0,0,0,0,0,0;" + zeros10 + ";" + zeros10 +
                               ";" + zeros10;
    EXPECT_EQ(QZ_Base::UnicodeToUtf8(talkhub::BuildAppCountText(config)), counts);
    window->version = u"3.2.1";
    // With no argument, the version sent is the one set on the window.
    ASSERT_TRUE(manager->SendLoginLog());
    CCmdPacket p = Next();
    std::string nat, local;
    // The addresses depend on the connection, so the expected values are asked of the link.
    manager->Link()->GetAddressTexts(nat, local);
    EXPECT_EQ(p.Attribs(), Expect("XNS_IM", "LOGIN_LOG", 100, 100,
                                  {{"natip", nat},
                                   {"localip", local},
                                   {"version", "3.2.1"},
                                   {"appcount", counts},
                                   {"osversion", QZ_Base::UnicodeToUtf8(talkhub::BuildOsVersionText())}}));
}

TEST_F(RequestTest, PortalSignOnInformation) {
    LocalUserInfo(100);
    ASSERT_TRUE(manager->SendGetSsoInfo("alice", "sso-Secret-3", "corp"));
    EXPECT_EQ(Next().Attribs(), Expect("XNS_B2B", "GET_SSO_INFO", 100, 100,
                                       {{"account", "alice"}, {"password", "sso-Secret-3"}, {"domain", "corp"}}));
    ASSERT_TRUE(manager->SendGetSsoInfo("alice"));
    // Password and domain are left out altogether when not given, not sent as empty attributes.
    EXPECT_EQ(Next().Attribs(), Expect("XNS_B2B", "GET_SSO_INFO", 100, 100, {{"account", "alice"}}));
    EXPECT_FALSE(Logged("sso-Secret-3"));
}

TEST_F(RequestTest, EverydayRequests) {
    LocalUserInfo(100);
    talkhub::CIMCMgr& r = manager->Requests();
    tagUserInfo u;
    u.userid = 100;
    u.account = "alice";
    u.realname = "Alice";
    u.password = "info-Secret-4";
    u.sex = 1;
    u.birthday = 19900101;
    u.depart = "HQ";
    u.picture = "a.png";
    u.updatetime = 55;
    // The profile's own fields: sent, never logged.
    u.telephone = "Tel-0105550199";
    u.mobile = "Mob-13905550123";
    u.email = "mail-secret@example.org";
    // Must stay a named object: a temporary would be gone before the first request is sent.
    logsecrets::EveryLevel every({"talkhub", "srvlink", "qzbase"});
    struct Case {
        // Held as a callable so that building the table sends nothing; the loop then sends and
        // checks one request at a time.
        std::function<bool()> send;
        Attribs attribs;
    };
    const std::vector<Case> cases = {
        {[&] { return r.SendUpdateUserStatus(2); }, Expect("XNS_IM", "UPDATE_USER_STATUS", 100, 100, {{"status", "2"}})},
        {[&] { return r.SendUpdateDepart(7, 99); },
         Expect("XNS_DEPART", "UPDATE_DEPART", 100, 100, {{"departid", "7"}, {"updatetime", "99"}})},
        {[&] { return r.SendGetUserLeaveMsg(); }, Expect("XNS_IM", "GET_USER_LEAVE_MSG", 100, 100, {})},
        {[&] { return r.SendGetOfflineSms(); }, Expect("XNS_IM", "GET_OFFLINE_SMS", 100, 100, {})},
        {[&] { return r.SendAddCommonContactGroup("Friends"); },
         Expect("XNS_COMMON_CONTACT", "ADD_GROUP", 100, 100, {{"groupname", "Friends"}})},
        {[&] { return r.SendModifyCommonContactGroup(3, "Close"); },
         Expect("XNS_COMMON_CONTACT", "MODIFY_GROUP", 100, 100, {{"groupname", "Close"}, {"groupid", "3"}})},
        {[&] { return r.SendDeleteCommonContactGroup(3); },
         Expect("XNS_COMMON_CONTACT", "DELETE_GROUP", 100, 100, {{"groupid", "3"}})},
        {[&] { return r.SendAddCommonContact(3, 1, 44); },
         Expect("XNS_COMMON_CONTACT", "ADD_COMMON_CONTACT", 100, 100, {{"groupid", "3"}, {"type", "1"}, {"keyid", "44"}})},
        {[&] { return r.SendDeleteCommonContact(3, 0, 45); },
         Expect("XNS_COMMON_CONTACT", "DELETE_COMMON_CONTACT", 100, 100,
                {{"groupid", "3"}, {"type", "0"}, {"keyid", "45"}})},
    };
    for (const Case& c : cases) {
        // ASSERT, since after a refused send Next would wait for a packet that never comes.
        ASSERT_TRUE(c.send());
        EXPECT_EQ(Next().Attribs(), c.attribs);
    }
    ASSERT_TRUE(r.SendUpdateUserInfo(u, 200));
    CCmdPacket info = Next();
    // The second argument becomes the receiver, here different from the local user 100.
    EXPECT_EQ(info.GetToUID(), 200u);
    EXPECT_EQ(info.GetAttrib("password"), "info-Secret-4");
    EXPECT_EQ(info.GetAttrib("depart"), "HQ");
    EXPECT_EQ(info.GetAttribUL("birthday"), 19900101u);
    // Only twelve members of u are set above, so fields left at their defaults are sent as well. A
    // field added to the request changes this number.
    EXPECT_EQ(info.Attribs().size(), 24u);  // 19 fields, the addressing and "utf-8"
    EXPECT_EQ(info.GetAttrib("mobile"), u.mobile);
    EXPECT_TRUE(Logged("UpdateUserInfo : "));
    EXPECT_FALSE(Logged("info-Secret-4"));
    // Searches the log folder as well as the captured lines, and for the contact details besides
    // the password.
    EXPECT_EQ(logsecrets::Findings(logsecrets::ReadLogFolder(logsecrets::LogFolder()),
                                   {"info-Secret-4", u.telephone, u.mobile, u.email}),
              std::vector<std::string>{});
}

// Once the managers are released, each send must report false rather than fail on the absent link.
TEST_F(RequestTest, NothingIsSentWithoutALink) {
    manager->ReleaseManager();
    EXPECT_FALSE(manager->SendPasswordLogin("a", "b", "c", 0));
    EXPECT_FALSE(manager->SendEncodedLogin(0, "v", "u", "a"));
    EXPECT_FALSE(manager->SendTokenLogin("a", "t", "v"));
    EXPECT_FALSE(manager->SendLoginLog("v"));
    EXPECT_FALSE(manager->SendGetSsoInfo("a"));
    EXPECT_FALSE(manager->Requests().SendGetOfflineSms());
    // Waiting for the close comes first: an empty packet list read earlier might only mean that
    // data was still on its way.
    EXPECT_TRUE(im.WaitClosed(0));
    EXPECT_TRUE(im.Packets(0).empty());
}

}  // namespace
