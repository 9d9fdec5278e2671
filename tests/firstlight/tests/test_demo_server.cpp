// The demo messaging server as the client's server link meets it: the connection server's
// CONNECT, the three sign-in forms with the demo accounts, the organisation download with
// its stamps, keep-alive, presence, one-to-one lines relayed with their echo and kept for an
// off-line recipient.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <condition_variable>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "DemoServerFixture.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/DemoOrg.h"
#include "msgserver/ImService.h"
#include "msgserver/MsgServer.h"
#include "qzbase/HttpRequest.h"
#include "srvlink/SRVLINKManager.h"

#include <algorithm>

namespace {

// Waits by running the Qt event loop in the calling thread, so work queued there goes on while the
// test waits. The condition is evaluated many times and once more after the loop, so it must be
// repeatable, and one that comes true in the last pass still counts. On a timeout the result is
// false, with no failure recorded here.
template <typename Pred>
bool PumpUntil(Pred pred, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

// One client's server link and what reached it.
class Client : public CSRVLINKManagerNotify {
public:
    ~Client() override {
        // The link is null when Connect was never called, or when a test released it by hand to
        // simulate a client leaving and then cleared the pointer.
        if (link) link->Release();
    }
    void OnRecvCmdPacket(CCmdPacket& packet, uint32_t, uint32_t) override {
        std::lock_guard<std::mutex> g(m_lock);
        // Link status packets become flags and are not stored, so Of, WaitFor and the order check
        // see only the other packets.
        if (packet.GetXns() == kSrvlinkStatusXns) {
            const uint32_t s = packet.GetAttribUL(kSrvlinkStatusKey);
            if (s == kSrvlinkConnected) connected = true;
            if (s == kSrvlinkDisconnected) lost = true;
            return;
        }
        received.push_back(packet);
    }
    bool SkipLinkCheck() override { return false; }
    bool CanDispatchDirect() override { return true; }

    bool Connect(uint16_t c2nPort) {
        link = CreateSRVLINKManager(*this);
        tagServerRecord r;
        r.host = u"127.0.0.1";
        r.port = c2nPort;
        // A true result from the link's Connect is not enough: the client counts as connected once
        // the status packet has set the flag. The lock is taken anew for each poll, so the
        // callback can get in between two polls.
        return link->Connect(r) && PumpUntil([&] {
                   std::lock_guard<std::mutex> g(m_lock);
                   return connected;
               });
    }
    bool Send(const CCmdPacket& p) { return link->SendData(p); }
    // The packets of that command received so far, once there are at least n.
    std::vector<CCmdPacket> WaitFor(const std::string& cmd, size_t n = 1) {
        std::vector<CCmdPacket> out;
        PumpUntil([&] {
            out = Of(cmd);
            return out.size() >= n;
        });
        return out;
    }
    // Copies the matching packets in order of arrival. It takes m_lock, which is not recursive, so
    // a caller must not hold that lock already.
    std::vector<CCmdPacket> Of(const std::string& cmd) {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<CCmdPacket> out;
        for (const CCmdPacket& p : received)
            if (p.GetCmd() == cmd) out.push_back(p);
        return out;
    }
    // Signs in with a password and waits for the answer's "ret".
    int PasswordLogin(const std::string& account, const std::string& password) {
        // Sender and recipient are 0 because the client does not know its user id before the
        // server has accepted it. Status 0 asks to appear on-line.
        CCmdPacket p("XNS_IM", "LOGIN", 0, 0);
        p.PutAttribUC("logintype", 0);
        p.PutAttrib("username", account);
        p.PutAttrib("userpass", password);
        p.PutAttribUC("status", 0);
        return SendLogin(p);
    }
    int SendLogin(const CCmdPacket& p) {
        // Answers already received on this link are counted first, so an old one is not taken for
        // the new one. For the third attempt of a client, before is 2 and the wait is for 3
        // answers. A failed send or a missing answer gives -1.
        const size_t before = Of("LOGIN").size();
        if (!Send(p)) return -1;
        auto answers = WaitFor("LOGIN", before + 1);
        return answers.size() > before ? answers.back().GetAttribUS("ret") : -1;
    }

    CSRVLINKManager* link = nullptr;
    std::mutex m_lock;
    bool connected = false, lost = false;
    std::vector<CCmdPacket> received;
};

class DemoServer : public DemoServerFixture {
protected:
    // Connects and signs in with the account's password.
    void SignIn(Client& c, const std::string& account) {
        // ASSERT macros need a function returning void, and a failure leaves only this helper.
        // That is why the sign-in result is not handed back to the test.
        ASSERT_TRUE(c.Connect(c2n.Port()));
        ASSERT_EQ(c.PasswordLogin(account, "pw-" + account), 0);
    }
    uint32_t Id(const std::string& account) const {
        // The comparison is exact, unlike the server's sign-in, which also accepts DEMO01. An
        // unknown account gives 0, the value packets here use where there is no user.
        for (const auto& u : demo.org.users)
            if (u.info.account == account) return u.info.userid;
        return 0;
    }

};

TEST_F(DemoServer, SignsInTheDemoAccountsInTheirThreeFormsAndRefusesWrongSecrets) {
    Client a;
    ASSERT_TRUE(a.Connect(c2n.Port()));
    // The answers tell a wrong password (4) from an unknown account (3). The link survives both
    // refusals, since the third attempt on it succeeds.
    EXPECT_EQ(a.PasswordLogin("demo01", "wrong"), 4);
    EXPECT_EQ(a.PasswordLogin("nobody", "pw-nobody"), 3);
    EXPECT_EQ(a.PasswordLogin("DEMO01", "pw-demo01"), 0);
    auto info = a.WaitFor("LOCAL_USER_INFO");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].GetAttribUL("userid"), Id("demo01"));
    EXPECT_EQ(info[0].GetAttrib("realname"), "Lin Hao");

    Client b;
    ASSERT_TRUE(b.Connect(c2n.Port()));
    // Form 3 carries a token instead of a password. The token belongs to one account: demo01's is
    // refused for demo02 with the same 4 as a wrong password. The packet is then sent again with
    // only logininfo replaced.
    CCmdPacket token("XNS_IM", "LOGIN", 0, 0);
    token.PutAttribUC("logintype", 3);
    token.PutAttrib("username", "demo02");
    token.PutAttrib("logininfo", "tk-demo01");
    EXPECT_EQ(b.SendLogin(token), 4);
    token.PutAttrib("logininfo", "tk-demo02");
    EXPECT_EQ(b.SendLogin(token), 0);

    // The portal form's first round hands out the sign-on record.
    Client c;
    ASSERT_TRUE(c.Connect(c2n.Port()));
    CCmdPacket sso("XNS_IM", "LOGIN", 0, 0);
    sso.PutAttribUC("logintype", 1);
    // An empty logininfo marks the first round. The answer is checked for its form and sign-on
    // address rather than for "ret", so SendLogin is not used.
    sso.PutAttrib("logininfo", "");
    c.Send(sso);
    auto first = c.WaitFor("LOGIN");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].GetAttribUC("logintype"), 1);
    EXPECT_EQ(first[0].GetAttrib("loginurl"), services->Service().SsoUrl());
}

TEST_F(DemoServer, DownloadsTheOrganisationWithStampsAndLivePresence) {
    Client a, b;
    // demo01 must sign in first: it is then there to be told of demo02's arrival, which is the
    // single presence change counted further down.
    SignIn(a, "demo01");
    SignIn(b, "demo02");

    CCmdPacket update("XNS_DEPART", "UPDATE_STRUCTURE", Id("demo02"), 0);
    // Stamp 0 is older than the file's 1000, so the whole organisation is sent.
    update.PutAttribUL("updatetime", 0);
    b.Send(update);
    auto end = b.WaitFor("ROOT_DEPART_ITEM_END");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].GetAttribUL("updatetime"), 1000u);
    EXPECT_EQ(end[0].GetAttribUL("usertime"), 2000u);
    // Both end markers are awaited before any items are counted. The items come ahead of them on
    // the same link, so the counts taken with Of, which does not wait, are complete.
    ASSERT_EQ(b.WaitFor("UPDATE_USER_STATUS_END").size(), 1u);
    EXPECT_EQ(b.Of("USER_ITEM").size(), demo.org.users.size());
    // The top department comes as the client's root, the others as plain items.
    ASSERT_EQ(b.Of("ROOT_DEPART_ITEM").size(), 1u);
    EXPECT_EQ(b.Of("ROOT_DEPART_ITEM")[0].GetAttribUL("departid"), 100u);
    // The root is one of the file's departments but arrives under a command of its own, hence the
    // 1 added to the plain items.
    EXPECT_EQ(b.Of("DEPART_ITEM").size() + 1, demo.org.departs.size());
    EXPECT_EQ(b.Of("GROUP_ITEM").size(), 2u);
    // The status batch gives the signed-in demo01 as on-line, the file's presence to others.
    std::map<uint32_t, int> status;
    // The sender field of a status packet names the user it is about, so the map is keyed by it.
    for (const CCmdPacket& p : b.Of("UPDATE_USER_STATUS")) status[p.GetFromUID()] = p.GetAttribUC("status");
    EXPECT_EQ(status[Id("demo01")], 0);
    EXPECT_EQ(status[Id("demo03")], 4);
    EXPECT_EQ(status[Id("hana")], 1);

    // A current stamp gets the empty answer.
    update.PutAttribUL("updatetime", 1000);
    b.Send(update);
    EXPECT_EQ(b.WaitFor("UPDATE_STRUCTURE_END").size(), 1u);

    // Keep-alive is answered.
    b.Send(CCmdPacket("XNS_IM", "LIFE", Id("demo02"), 0));
    EXPECT_EQ(b.WaitFor("LIFE").size(), 1u);

    // demo02's sign-in reached demo01 as a presence change.
    auto signedIn = a.WaitFor("UPDATE_USER_STATUS");
    ASSERT_EQ(signedIn.size(), 1u);
    EXPECT_EQ(signedIn[0].GetFromUID(), Id("demo02"));
    EXPECT_EQ(signedIn[0].GetAttribUC("status"), 0);

    // A presence change reaches the other; a closed link turns the user off-line for it.
    CCmdPacket busy("XNS_IM", "UPDATE_USER_STATUS", Id("demo02"), 0);
    busy.PutAttribUC("status", 2);
    b.Send(busy);
    // The wait is for two in all: the sign-in seen above and this change to busy. The link loss
    // below makes the third.
    auto seen = a.WaitFor("UPDATE_USER_STATUS", 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back().GetFromUID(), Id("demo02"));
    EXPECT_EQ(seen.back().GetAttribUC("status"), 2);
    // Releasing the link is how the test makes demo02 leave without a sign-out packet. The pointer
    // is cleared so that the destructor does not release it again.
    b.link->Release();
    b.link = nullptr;
    seen = a.WaitFor("UPDATE_USER_STATUS", 3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back().GetFromUID(), Id("demo02"));
    EXPECT_EQ(seen.back().GetAttribUC("status"), 4);
    // The server's own record is checked as well as the notice, since later deliveries depend on
    // it.
    EXPECT_EQ(services->Service().PresenceOf(Id("demo02")), 4u);
}

TEST_F(DemoServer, RelaysLinesWithTheirEchoAndKeepsThemForAnOfflineRecipient) {
    Client a, b;
    SignIn(a, "demo01");
    SignIn(b, "demo02");

    CCmdPacket line("XNS_IM", "MESSAGE", Id("demo01"), Id("demo02"));
    // The msgid is the sender's own number for the line, and SEND_OK must return it so that the
    // sender can tell which line was accepted.
    line.PutAttrib("msgid", "77");
    line.PutAttrib("text", "hello /:01");
    a.Send(line);
    auto echo = a.WaitFor("SEND_OK");
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(echo[0].GetAttrib("msgid"), "77");
    auto got = b.WaitFor("MESSAGE");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].GetFromUID(), Id("demo01"));
    EXPECT_EQ(got[0].GetAttrib("text"), "hello /:01");
    CCmdPacket ok("XNS_IM", "SEND_OK", Id("demo02"), 0);
    // The recipient acknowledges with the msgid it was given, not with the sender's 77 written out
    // here. After that the relay must hold nothing more for demo02.
    ok.PutAttribUL("msgid", got[0].GetAttribUL("msgid"));
    b.Send(ok);
    EXPECT_TRUE(services->Relay().WaitHeldCount(Id("demo02"), 0));

    // demo03 is off-line: the line waits for its next sign-in.
    CCmdPacket later("XNS_IM", "MESSAGE", Id("demo01"), Id("demo03"));
    later.PutAttrib("msgid", "78");
    later.PutAttrib("text", "read this later");
    a.Send(later);
    // The sender gets its SEND_OK although demo03 is away: it confirms that the server took the
    // line, not that anyone read it. Two counts the echo of the first line as well.
    EXPECT_EQ(a.WaitFor("SEND_OK", 2).size(), 2u);
    Client c;
    SignIn(c, "demo03");
    // In this test the kept line is asked for after signing in. The end marker is awaited first,
    // so the list read after it is complete.
    c.Send(CCmdPacket("XNS_IM", "GET_USER_LEAVE_MSG", Id("demo03"), 0));
    ASSERT_EQ(c.WaitFor("USER_LEAVE_MSG_END").size(), 1u);
    auto kept = c.Of("FETCH_LEAVEWORD");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].GetAttrib("text"), "read this later");
    EXPECT_EQ(kept[0].GetAttribUL("offlineflag"), 1u);
}

// A broadcast as the composer sends it: from the packet's sender, to 0.
CCmdPacket Broadcast(const char* cmd, uint32_t from, const char* key, uint32_t target, uint8_t type, const char* msg) {
    CCmdPacket p("XNS_IM", cmd, from, 0);
    p.PutAttribUL(key, target);
    p.PutAttrib("depart", "Somewhere");
    p.PutAttrib("username", "Somebody Else");
    p.PutAttribUC("sex", 1);
    p.PutAttribUC("type", type);
    p.PutAttrib("msg", msg);
    return p;
}

TEST_F(DemoServer, RelaysBroadcastsToTheOnlineAndKeepsThemForTheOfflineUntilTheirNextSignIn) {
    Client a, b;
    SignIn(a, "demo01");
    SignIn(b, "demo02");
    const uint32_t lin = Id("demo01"), chen = Id("demo02"), wang = Id("demo03"), zhao = Id("demo04");
    msgserver::ImService& service = services->Service();

    // Engineering (102) holds the client team (demo01, demo02) and the server team (demo03).
    // The packet's claimed sender and name are the server's to set.
    a.Send(Broadcast("SEND_DEPARTMENT_BROADCAST", zhao, "departmentid", 102, 2, "release at five"));
    auto got = b.WaitFor("SEND_DEPARTMENT_BROADCAST");
    ASSERT_EQ(got.size(), 1u);
    // The packet claimed demo04 as its sender; the user signed in on the link counts instead.
    // Likewise sex was sent as 1 and must arrive as 0, from the demo file.
    EXPECT_EQ(got[0].GetFromUID(), lin);
    EXPECT_EQ(got[0].GetToUID(), chen);
    EXPECT_EQ(got[0].GetAttrib("username"), "Lin Hao");
    EXPECT_EQ(got[0].GetAttrib("depart"), "Client Team");
    EXPECT_EQ(got[0].GetAttribUC("sex"), 0);
    EXPECT_EQ(got[0].GetAttrib("msg"), "release at five");
    EXPECT_EQ(got[0].GetAttribUL("departmentid"), 102u);
    EXPECT_NE(got[0].GetAttribUL("time"), 0u);
    EXPECT_FALSE(got[0].HasAttrib("offlineflag"));
    // Wang has no client yet, so the copy can be seen only in the service. This wait also comes
    // before the checks for empty queues, which would prove little while the broadcast was still
    // being handed out.
    ASSERT_TRUE(PumpUntil([&] { return service.WaitingBroadcasts(wang).size() == 1; }));
    EXPECT_EQ(service.WaitingBroadcasts(wang)[0].GetAttribUL("offlineflag"), 1u);
    EXPECT_TRUE(service.WaitingBroadcasts(lin).empty()) << "the sender gets no copy";
    EXPECT_TRUE(service.WaitingBroadcasts(chen).empty()) << "delivered, not kept";
    EXPECT_TRUE(service.WaitingBroadcasts(zhao).empty()) << "Support is no part of Engineering";
    EXPECT_TRUE(a.Of("SEND_DEPARTMENT_BROADCAST").empty());

    // Sales (105) shows Support through its mirror: Support's members get a broadcast to Sales.
    a.Send(Broadcast("SEND_DEPARTMENT_BROADCAST", lin, "departmentid", 105, 2, "to sales"));
    // Zhao is in Support, which the first broadcast did not reach, so this copy is the first in
    // that queue. Ahmed is not reached through Sales or its mirror.
    ASSERT_TRUE(PumpUntil([&] { return service.WaitingBroadcasts(zhao).size() == 1; }));
    EXPECT_TRUE(service.WaitingBroadcasts(Id("ahmed")).empty());

    // "On-line users only" reaches nobody off-line; "all users" waits.
    a.Send(Broadcast("SEND_USER_BROADCAST", lin, "userid", wang, 1, "only if you are there"));
    a.Send(Broadcast("SEND_USER_BROADCAST", lin, "userid", wang, 2, "read this later"));
    a.Send(Broadcast("SEND_USER_BROADCAST", lin, "userid", chen, 1, "you are there"));
    ASSERT_EQ(b.WaitFor("SEND_USER_BROADCAST").size(), 1u);
    EXPECT_EQ(b.Of("SEND_USER_BROADCAST")[0].GetAttrib("msg"), "you are there");
    ASSERT_TRUE(PumpUntil([&] { return service.WaitingBroadcasts(wang).size() == 2; }));

    // A connection that signed in as nobody broadcasts nothing.
    Client nobody;
    ASSERT_TRUE(nobody.Connect(c2n.Port()));
    nobody.Send(Broadcast("SEND_USER_BROADCAST", lin, "userid", chen, 2, "forged"));
    // Three of these commands came from demo01 and the fourth from the connection without a
    // sign-in. Waiting for the count makes sure the service has met the forged one before the
    // marker is sent; otherwise the order of the two would prove nothing.
    ASSERT_TRUE(service.WaitCount("SEND_USER_BROADCAST", 4));
    // Pushes to one link keep their order: a forged copy would come before the next one.
    a.Send(Broadcast("SEND_USER_BROADCAST", lin, "userid", chen, 1, "marker"));
    ASSERT_EQ(b.WaitFor("SEND_USER_BROADCAST", 2).size(), 2u);
    EXPECT_EQ(b.Of("SEND_USER_BROADCAST")[1].GetAttrib("msg"), "marker");
    // demo02 goes off-line: its link's entry stays, and the next broadcast waits.
    b.link->Release();
    b.link = nullptr;
    // The server must have noticed the closed link before the next broadcast, or it could still
    // treat demo02 as on-line and keep no copy.
    ASSERT_TRUE(PumpUntil([&] { return service.PresenceOf(chen) == 4; }));
    a.Send(Broadcast("SEND_USER_BROADCAST", lin, "userid", chen, 2, "after you left"));
    ASSERT_TRUE(PumpUntil([&] { return service.WaitingBroadcasts(chen).size() == 1; }));
    EXPECT_EQ(service.WaitingBroadcasts(chen)[0].GetAttrib("msg"), "after you left");

    // demo03 signs in: the leave-message fetch brings both, in order, before its end, once.
    Client c;
    SignIn(c, "demo03");
    c.Send(CCmdPacket("XNS_IM", "GET_USER_LEAVE_MSG", wang, 0));
    ASSERT_EQ(c.WaitFor("USER_LEAVE_MSG_END").size(), 1u);
    auto depart = c.Of("SEND_DEPARTMENT_BROADCAST"), user = c.Of("SEND_USER_BROADCAST");
    // One of each is due: the department broadcast and the type 2 line. The type 1 line would show
    // up here as a second user broadcast.
    ASSERT_EQ(depart.size(), 1u);
    ASSERT_EQ(user.size(), 1u);
    EXPECT_EQ(depart[0].GetAttrib("msg"), "release at five");
    EXPECT_EQ(user[0].GetAttrib("msg"), "read this later");
    for (const CCmdPacket& p : {depart[0], user[0]}) {
        EXPECT_EQ(p.GetAttribUL("offlineflag"), 1u);
        EXPECT_EQ(p.GetFromUID(), lin);
        EXPECT_EQ(p.GetToUID(), wang);
    }
    {
        // The received list is read directly, so the lock is taken here. The block ends before the
        // next WaitFor, which locks the same mutex and would otherwise block for ever.
        std::lock_guard<std::mutex> g(c.m_lock);
        std::vector<std::string> order;
        for (const CCmdPacket& p : c.received) order.push_back(p.GetCmd());
        auto end = std::find(order.begin(), order.end(), "USER_LEAVE_MSG_END");
        // A command that never came gives order.end(), which is not before the marker, so a
        // missing broadcast fails this check too.
        EXPECT_LT(std::find(order.begin(), order.end(), "SEND_DEPARTMENT_BROADCAST"), end);
        EXPECT_LT(std::find(order.begin(), order.end(), "SEND_USER_BROADCAST"), end);
    }
    EXPECT_TRUE(service.WaitingBroadcasts(wang).empty());
    // The second fetch must bring its end marker but no broadcast, so the user broadcasts stay at
    // one.
    c.Send(CCmdPacket("XNS_IM", "GET_USER_LEAVE_MSG", wang, 0));
    ASSERT_EQ(c.WaitFor("USER_LEAVE_MSG_END", 2).size(), 2u);
    EXPECT_EQ(c.Of("SEND_USER_BROADCAST").size(), 1u) << "given once";
}

TEST_F(DemoServer, AcknowledgesEachNumberOfAShortMessageAsTheMobileGatewayWould) {
    Client a;
    SignIn(a, "demo01");
    uint32_t serverTeam = 0;
    // Adds 1 for each membership of department 104 whose state is not zero; other memberships are
    // expected to yield no short message.
    for (const auto& m : demo.org.members) serverTeam += m.state && m.departid == 104;
    CCmdPacket sms("XNS_IM", "SEND_SMS", Id("demo01"), 0);
    // The three kinds of target are combined: users, typed numbers and a department, with commas
    // between several of a kind. User 99999 does not exist.
    sms.PutAttrib("userid", std::to_string(Id("demo02")) + ",99999");
    sms.PutAttrib("userphone", "13800000000,+4915100000,not a number");
    sms.PutAttrib("departid", "104");
    sms.PutAttrib("msg", "meeting moved【Lin Hao】");
    a.Send(sms);
    // The 4 is one number for demo02 plus the three typed ones; the unknown user adds nothing and
    // the server team comes on top. The number of packets is checked before the map is filled,
    // because the map would merge repeated numbers.
    auto statuses = a.WaitFor("SMS_STATUS", 4 + serverTeam);
    ASSERT_EQ(statuses.size(), 4 + serverTeam) << "one per number; the unknown user has none";
    std::map<std::string, uint32_t> error;
    for (const CCmdPacket& s : statuses) {
        error[s.GetAttrib("phone")] = s.GetAttribUL("error");
        EXPECT_EQ(s.GetAttrib("msg"), "meeting moved【Lin Hao】");
        EXPECT_EQ(s.GetToUID(), Id("demo01"));
    }
    EXPECT_EQ(error.at("13900000002"), 0u);
    EXPECT_EQ(error.at("13900000003"), 0u) << "Wang Lei of the server team";
    EXPECT_EQ(error.at("13800000000"), 0u);
    EXPECT_EQ(error.at("+4915100000"), 0u);
    // Text that is no number still gets its own status, with error 2, so the sender learns which
    // entry failed. The form with a leading plus is accepted.
    EXPECT_EQ(error.at("not a number"), 2u);
}

TEST_F(DemoServer, ASignInBringsTheKnowledgePageTabsAndTheIntranetServesItsPages) {
    Client a;
    SignIn(a, "demo01");
    // The messaging page's tab and the knowledge page's six.
    auto tabs = a.WaitFor("ENTERPRISE_INDEX", 7);
    std::map<std::string, CCmdPacket> knowledge;
    for (const CCmdPacket& t : tabs)
        if (t.GetAttribUC("moduletype") == 1) knowledge[t.GetAttrib("indexname")] = t;
    ASSERT_EQ(knowledge.size(), 6u);
    // Five of the six tabs are listed. The sixth, the intranet's, is a web page with indextype 0
    // and is checked on its own below.
    const struct {
        const char* name;
        const char* url;
        int indextype;
    } want[] = {{"文档库", "docshelf.dll", 1}, {"标签", "CTagPanel", 1},   {"标记", "label.dll", 1},
                {"网址收藏", "sitemarks.dll", 1}, {"知识概览", "webpane.dll", 1}};
    // Starts at the largest value so that the first tab passes. Each tab after it needs a smaller
    // sortid than the one before: a higher number stands further up the page.
    uint32_t lastSort = ~0u;
    for (const auto& w : want) {
        // The name is checked first because operator[] would insert an empty packet for a missing
        // tab.
        ASSERT_TRUE(knowledge.count(w.name)) << w.name;
        const CCmdPacket& t = knowledge[w.name];
        EXPECT_EQ(t.GetAttrib("url"), w.url);
        EXPECT_EQ(t.GetAttribUC("indextype"), w.indextype) << "a panel, not a web page";
        EXPECT_EQ(t.GetAttribUC("valid"), 1);
        EXPECT_LT(t.GetAttribUL("sortid"), lastSort) << "in the order of the page";
        lastSort = t.GetAttribUL("sortid");
    }
    // The intranet's web tab, and its pages on loopback.
    const CCmdPacket& web = knowledge["门户"];
    EXPECT_EQ(web.GetAttribUC("indextype"), 0);
    // The port is chosen at run time, so the address is compared with the service's own port. It
    // ends in a slash, and the paths below are therefore added without one.
    const std::string portal = web.GetAttrib("url");
    ASSERT_EQ(portal, "http://127.0.0.1:" + std::to_string(services->PortalPort()) + "/");
    std::string body, cookie;
    EXPECT_EQ(QZ_Base::HttpRequestData(portal + "news/harbour.html", "", body, "", cookie, false), 200);
    EXPECT_NE(body.find("lighthouse meeting room"), std::string::npos);
    EXPECT_NE(body.find("/style.css"), std::string::npos) << "a page with parts for an archive";
    // Emptied between requests so that nothing of the previous page is left in it.
    body.clear();
    EXPECT_EQ(QZ_Base::HttpRequestData(portal + "style.css", "", body, "", cookie, false), 200);
    body.clear();
    EXPECT_EQ(QZ_Base::HttpRequestData(portal + "nothing-here", "", body, "", cookie, false), 404);
}

}  // namespace
