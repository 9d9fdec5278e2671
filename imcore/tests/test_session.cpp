// Sign-in, refusals, keep-alive, loss and reconnection, kick-out and presence of the module
// window against the loopback session service.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iterator>

#include "msgserver/StructureService.h"
#include "qzbase/ServerTime.h"
#include "srvlink/SRVLINKManager.h"
#include "talkhub/IMManager.h"

#include "SessionFixture.h"

using namespace thtest;

namespace {

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SessionTest : public SessionFixture {};

TEST_F(SessionTest, PasswordSignInCompletesOnTheStructureStore) {
    imstore::LogCapture log;
    RecordHost();
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    EXPECT_TRUE(service.WaitCount("LOGIN_LOG", 1));
    EXPECT_TRUE(service.WaitCount("GET_SSO_INFO", 1));
    for (uint32_t id : {102u, 104u, 107u, 110u, 114u}) EXPECT_TRUE(timers.Running(id)) << id;
    EXPECT_EQ(timers.Period(102), 10000);
    EXPECT_EQ(HostMsgs(QZ_MESSAGE_LOGIN, QZ_LOGIN_SUCCESS), 1u);
    EXPECT_EQ(ChatEvents(21), 1u);
    // The host's record is the store's.
    tagUserInfo stored;
    ASSERT_TRUE(CDBManager::GetInstance()->GetUserInfo(me.userid, stored, true));
    EXPECT_EQ(host.User().userid, me.userid);
    EXPECT_EQ(host.User().realname, stored.realname);
    // The own department, also at the first sign-in (the store has no own record yet): the
    // server's id and the store's name for it.
    EXPECT_EQ(host.User().departid, me.departid);
    ASSERT_NE(org.FindDepart(me.departid), nullptr);
    EXPECT_EQ(host.User().depart, org.FindDepart(me.departid)->name);
    EXPECT_FALSE(trays.empty());
    EXPECT_EQ(trays.back(), 0);
    EXPECT_TRUE(views.journal.Has("ReloadDepartTree"));
    // Timer 107 asks for the replays.
    Advance(3000);
    EXPECT_TRUE(PumpUntil([&] {
        size_t conn = 0;
        if (!service.ConnOf(me.userid, conn)) return false;
        for (auto& p : im.Packets(conn))
            if (p.GetCmd() == "GET_USER_LEAVE_MSG") return true;
        return false;
    }));
    EXPECT_FALSE(timers.Running(107));
    // No secret in the log or in either database.
    const std::string password = "pw-" + me.account;
    EXPECT_FALSE(log.Contains(password));
    CDBManager::GetInstance()->CloseProDb();
    CDBManager::GetInstance()->CloseStructDb();
    EXPECT_EQ(FileBytes(userFolder + "structural.db").find(password), std::string::npos);
    EXPECT_EQ(FileBytes(userFolder + "im_msg.db").find(password), std::string::npos);
}

TEST_F(SessionTest, PortalSignInTakesTwoRounds) {
    imstore::LogCapture log;
    RecordHost();
    PutStructure();
    host.SetInt(QZ_PARAM_LOGINKIND, QZ_LOGINKIND_PORTAL);
    // The host answers the sign-on record with a new sign-in.
    int rounds = 0;
    std::string url;
    onHostMsg = [&](tagModuleMsg* m) {
        if (m->msgId == QZ_MESSAGE_LOGIN && m->param1 == QZ_LOGIN_PORTAL) {
            ++rounds;
            url = reinterpret_cast<const tagYrbLoginInfo*>(m->param2)->loginurl;
            QTimer::singleShot(0, [this] { SignIn(); });
        }
        return 1;
    };
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(url, service.SsoUrl());
    EXPECT_EQ(S().SsoInfo().loginurl, service.SsoUrl());
    EXPECT_EQ(service.Count("LOGIN"), 2u);
    CDBManager::GetInstance()->CloseProDb();
    CDBManager::GetInstance()->CloseStructDb();
    for (const std::string& secret : {std::string("sso-Secret-9"), std::string("sso-Cookie-7"), "pw-" + me.account}) {
        EXPECT_FALSE(log.Contains(secret)) << secret;
        EXPECT_EQ(FileBytes(userFolder + "structural.db").find(secret), std::string::npos) << secret;
        EXPECT_EQ(FileBytes(userFolder + "im_msg.db").find(secret), std::string::npos) << secret;
    }
}

TEST_F(SessionTest, RefusalsWarnOncePerSuccess) {
    RecordHost();
    PutStructure();
    const std::map<uint16_t, std::string> keys = {
        {1, "talkhub.yxmeetingdlg.errorunknow"},   {2, "talkhub.yxmeetingdlg.errordatabase"},
        {3, "talkhub.yxmeetingdlg.erroraccout"},   {4, "talkhub.yxmeetingdlg.errorpassword"},
        {5, "talkhub.yxmeetingdlg.erroralreadysignin"}, {6, "talkhub.yxmeetingdlg.errornoaddr"},
        {9, "talkhub.yxmeetingdlg.errorocupiedaccount"}, {12, "talkhub.yxmeetingdlg.errorversion"}};
    for (uint16_t code : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 200}) {
        warnings.clear();
        trays.clear();
        S().OnLoginSuccess(CCmdPacket("XNS_IM", "LOGIN", 0, 0));  // clears the shown flag
        trays.clear();
        S().OnLoginError(code);
        S().OnLoginError(code);
        auto it = keys.find(code);
        if (it == keys.end()) {
            EXPECT_TRUE(warnings.empty()) << code;
            EXPECT_FALSE(S().WarningShown()) << code;
        } else {
            ASSERT_EQ(warnings.size(), 1u) << code;
            EXPECT_NE(warnings[0].find(it->second.substr(21)), std::string::npos) << code << " " << warnings[0];
        }
        EXPECT_EQ(trays, (std::vector<int>{4, 4})) << code;
    }
    // A code outside the table does not hide the next refusal.
    S().OnLoginSuccess(CCmdPacket("XNS_IM", "LOGIN", 0, 0));
    warnings.clear();
    S().OnLoginError(7);
    S().OnLoginError(4);
    EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(SessionTest, WrongPasswordAtTheServer) {
    RecordHost();
    PutStructure();
    host.SetText(QZ_PARAM_PASSWORD, u"wrong");
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(PumpUntil([&] { return !warnings.empty(); }));
    EXPECT_NE(warnings[0].find("errorpassword"), std::string::npos);
    EXPECT_EQ(trays.back(), 4);
    EXPECT_NE(S().SessionState(), 2);
}

// LIFE times after the last packet until the loss, on the fake clock.
std::vector<uint64_t> SilentUntilLoss(msgserver::ImService& service, ManualTimers& timers, talkhub::ImSession& s,
                                      uint64_t& lostAt) {
    const uint64_t quiet = timers.now;
    std::vector<uint64_t> lifeAt;
    lostAt = 0;
    while (timers.now - quiet < 70000 && !lostAt) {
        const size_t before = service.Count("LIFE");
        timers.Advance(1000, [&](uint32_t id) { s.OnTimer(id); });
        if (s.SignedIn()) service.WaitCount("LIFE", before + 1, std::chrono::milliseconds(30));
        if (service.Count("LIFE") > before) lifeAt.push_back(timers.now - quiet);
        if (!s.SignedIn()) lostAt = timers.now - quiet;
    }
    return lifeAt;
}

TEST_F(SessionTest, KeepAliveOnlyWhileSilent) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    PumpUntil([] { return false; }, 200);  // the sign-in's last packets
    service.AnswerLife(false);
    // Silence after the sign-in: LIFE about 19, 29 and 39 s later, loss at about 49 s.
    uint64_t lostAt = 0;
    const std::vector<uint64_t> lifeAt = SilentUntilLoss(service, timers, S(), lostAt);
    ASSERT_EQ(lifeAt.size(), 3u);
    EXPECT_NEAR(double(lifeAt[0]), 19000, 1000);
    EXPECT_NEAR(double(lifeAt[1]), 29000, 1000);
    EXPECT_NEAR(double(lifeAt[2]), 39000, 1000);
    EXPECT_NEAR(double(lostAt), 49000, 1000);
    EXPECT_TRUE(S().OnlineWanted());
    EXPECT_EQ(host.User().status, 4);
}

TEST_F(SessionTest, AnsweredLifeSetsTheServerTime) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    // A sign-in packet arriving late postpones the first LIFE: step until it goes.
    for (int i = 0; i < 40 && service.Count("LIFE") == 0; ++i) {
        Advance(1000);
        service.WaitCount("LIFE", 1, std::chrono::milliseconds(30));
    }
    ASSERT_TRUE(PumpUntil([&] { return service.Count("LIFE") == 1 && QZ_Base::IsServerClockRunning(); }));
    EXPECT_NEAR(double(QZ_Base::AfxGetUlServerTime()), double(service.ServerTime()), 5);
    QZ_Base::StopServerClock();
    // Each answer empties the map: no loss follows.
    for (int i = 0; i < 40; ++i) {
        Advance(1000);
        ASSERT_TRUE(PumpUntil([&] { return S().PendingLives() == 0; }));
    }
    EXPECT_TRUE(S().SignedIn());
    EXPECT_GE(service.Count("LIFE"), 4u);  // every ten silent seconds
}

TEST_F(SessionTest, KeepAliveUnderTrafficAndAcrossTheThirtyTwoBitTick) {
    timers.now = (uint64_t(1) << 32) - 25000;
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    PumpUntil([] { return false; }, 200);
    service.AnswerLife(false);
    // Steady traffic: any packet postpones the LIFE.
    for (int i = 0; i < 40; ++i) {
        timers.Advance(1000, [&](uint32_t id) { S().OnTimer(id); });
        S().OnAnyPacket();
    }
    EXPECT_EQ(service.Count("LIFE"), 0u);
    // Then silence across 2^32 ms: the same times after the last packet.
    uint64_t lostAt = 0;
    const std::vector<uint64_t> lifeAt = SilentUntilLoss(service, timers, S(), lostAt);
    ASSERT_EQ(lifeAt.size(), 3u);
    EXPECT_NEAR(double(lifeAt[0]), 19000, 1000);
    EXPECT_NEAR(double(lostAt), 49000, 1000);
}

TEST_F(SessionTest, KickOutStaysOffline) {
    RecordHost();
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    size_t conn = 0;
    ASSERT_TRUE(service.ConnOf(me.userid, conn));
    im.Push(conn, CCmdPacket("XNS_IM", "KICK_OUT", 0, me.userid));
    ASSERT_TRUE(PumpUntil([&] { return !S().SignedIn(); }));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("msgothersignin"), std::string::npos);
    EXPECT_FALSE(S().OnlineWanted());
    EXPECT_EQ(host.User().status, 4);
    Advance(30000);
    EXPECT_FALSE(S().HasProbe());
    EXPECT_EQ(service.Count("LOGIN"), 1u);
    // Code 3 warns only.
    warnings.clear();
    S().OnDisconnected(3);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(S().SessionState(), 0);
    // Asking for "leave" while offline signs in with it.
    S().SetUserStatus(1);
    ASSERT_TRUE(PumpUntil([&] { return service.Count("LOGIN") == 2; }));
    EXPECT_EQ(service.Received("LOGIN").back().GetAttribUC("status"), 1);
}

TEST_F(SessionTest, ASecondSessionOfTheAccountKicksOutTheFirst) {
    RecordHost();
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    size_t first = 0;
    ASSERT_TRUE(service.ConnOf(me.userid, first));
    // A second client of the same account on a bare socket.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(im.Port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    CCmdPacket login("XNS_IM", "LOGIN", 0, 0);
    login.PutAttribUC("logintype", 0);
    login.PutAttrib("username", me.account);
    login.PutAttrib("userpass", "pw-" + me.account);
    const std::string bytes = msgserver::ValidationHeader(100) + msgserver::Frame(std::string(1, '\0') + msgserver::PacketBytes(login));
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    ASSERT_TRUE(PumpUntil([&] { return !S().SignedIn(); }));
    size_t now = first;
    EXPECT_TRUE(service.ConnOf(me.userid, now));
    EXPECT_NE(now, first);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("msgothersignin"), std::string::npos);
    EXPECT_FALSE(S().OnlineWanted());
    ::close(fd);
}

TEST_F(SessionTest, ServerCloseComesBackOnline) {
    RecordHost();
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    S().SetUserStatus(1);  // leave
    ASSERT_TRUE(PumpUntil([&] { return service.PresenceOf(me.userid) == 1; }));
    size_t conn = 0;
    ASSERT_TRUE(service.ConnOf(me.userid, conn));
    warnings.clear();
    // Found by the LIFE requests (the link's own check is off while signed in): off-line with
    // the network watch on, and no login warning.
    ASSERT_TRUE(LoseLink(conn));
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(S().OnlineWanted());
    // The network watch: a probe, then a sign-in again.
    Advance(1000);
    ASSERT_TRUE(S().HasProbe());
    Advance(1000);
    EXPECT_TRUE(S().ReconnectRunning());
    EXPECT_FALSE(S().HasProbe());  // released once it has answered
    ASSERT_TRUE(PumpUntil([&] {
        size_t now = conn;
        return service.ConnOf(me.userid, now) && now != conn;
    }));
    ASSERT_TRUE(SignedIn());
    // "leave" comes back as online.
    EXPECT_EQ(service.Received("LOGIN").back().GetAttribUC("status"), 0);
    EXPECT_TRUE(warnings.empty());
}

// Link checks of the server link on a clock of the test.
class LinkClock : public srvlink::ILinkClock {
public:
    uint32_t Now() override { return now.load(); }
    std::atomic<uint32_t> now{0};
};

TEST_F(SessionTest, NoKeepAliveFrameWhileTheHostCountsTheUserOnline) {
    LinkClock clock;
    srvlink::SetLinkClock(&clock);
    SignInOnStore();
    talkhub::CIMManager& m = *S().Manager();
    // Signed in, the host counts the user on-line.
    EXPECT_TRUE(m.SkipLinkCheck());
    // On-line, the LIFE requests watch the link: well past eleven idle checks no one-byte
    // frame goes out.
    auto keepAlives = [&] {
        size_t n = 0;
        for (const std::string& f : im.Frames(conn)) n += f.size() == 1;
        return n;
    };
    for (int i = 0; i < 15; ++i) {
        clock.now += 1001;
        PumpUntil([] { return false; }, 20);
    }
    EXPECT_EQ(keepAlives(), 0u);
    // Off-line again (the sign-in of a reconnection), the link's own check and keep-alive run.
    host.SetInt(QZ_PARAM_ONLINE, 0);
    for (int i = 0; i < 40 && keepAlives() == 0; ++i) {
        clock.now += 1001;
        PumpUntil([&] { return keepAlives() > 0; }, 50);
    }
    EXPECT_EQ(keepAlives(), 1u);
    srvlink::SetLinkClock(nullptr);
}

// An incremental refresh answered "nothing changed" ends with its structure end, with or
// without the status list after it; when the server then closes the link (found by the
// link's check while the host counts the user off-line, by the LIFE requests while on-line)
// the network watch signs in again.
struct RefreshCase {
    bool statusList;
    bool online;
};

class RefreshThenLoss : public SessionFixture, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshThenLoss, TheNetworkWatchSignsInAgain) {
    const RefreshCase c = GetParam();
    SignInOnStore();
    ASSERT_TRUE(PumpUntil([&] { return !Sent("UPDATE_STRUCTURE").empty(); }));
    ASSERT_TRUE(window->Org().RefreshRunning());
    for (const CCmdPacket& p : msgserver::StructureBurst(org, me.userid, org.structTime)) {
        if (!c.statusList && p.GetCmd().rfind("UPDATE_USER_STATUS", 0) == 0) continue;
        im.Push(conn, p);
    }
    ASSERT_TRUE(PumpUntil([&] { return !window->Org().RefreshRunning(); }));
    EXPECT_FALSE(window->Org().IsWaiting());
    host.SetInt(QZ_PARAM_ONLINE, c.online ? 1 : 0);
    im.Close(conn);
    if (c.online) {
        for (int i = 0; i < 70 && S().SignedIn(); ++i) {
            Advance(1000);
            PumpUntil([] { return false; }, 5);
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return !S().SignedIn(); }));
    EXPECT_TRUE(S().OnlineWanted());
    ASSERT_TRUE(SignsInAgain(conn));
    EXPECT_TRUE(SignedIn());
}

INSTANTIATE_TEST_SUITE_P(Answers, RefreshThenLoss,
                         ::testing::Values(RefreshCase{true, false}, RefreshCase{false, false}, RefreshCase{false, true}));

// A refresh still under way when the link goes is aborted: nothing holds the network watch.
TEST_F(SessionTest, ALostLinkAbortsTheRefreshUnderWay) {
    SignInOnStore();
    ASSERT_TRUE(PumpUntil([&] { return !Sent("UPDATE_STRUCTURE").empty(); }));
    ASSERT_TRUE(window->Org().RefreshRunning());
    ASSERT_TRUE(LoseLink(conn));
    EXPECT_FALSE(window->Org().IsWaiting());
    EXPECT_TRUE(SignsInAgain(conn));
}

TEST_F(SessionTest, FailedReconnectionIsRetried) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    size_t conn = 0;
    ASSERT_TRUE(service.ConnOf(me.userid, conn));
    service.Refuse(1);
    ASSERT_TRUE(LoseLink(conn));
    // The lost session's fetches go with it: none is asked on the refused link.
    EXPECT_FALSE(timers.Running(107));
    Advance(1000);
    const uint64_t began = timers.now + 1000;
    Advance(1000);
    ASSERT_TRUE(S().ReconnectRunning());
    EXPECT_EQ(timers.Period(102), 120000);
    ASSERT_TRUE(PumpUntil([&] { return service.Count("LOGIN") == 2; }));
    PumpUntil([] { return false; }, 300);  // the refusal arrives
    // The first 120 s tick ends the running reconnection, the second makes a new probe. (Any
    // packet restarts the tick, so one that comes late on a loaded machine moves it on: the
    // clock goes second by second.)
    auto advanceUntil = [&](const std::function<bool()>& done) {
        for (int s = 0; s < 130 && !done(); ++s) Advance(1000);
        return done();
    };
    EXPECT_TRUE(advanceUntil([&] { return !S().ReconnectRunning(); }));
    EXPECT_GE(double(timers.now - began), 120000);
    EXPECT_FALSE(S().HasProbe());
    EXPECT_TRUE(advanceUntil([&] { return S().HasProbe(); }));
    service.Refuse(0);
    Advance(1000);
    EXPECT_NEAR(double(timers.now - began), 241000, 10000);
    ASSERT_TRUE(SignedIn());
}

TEST_F(SessionTest, LostFirstConnectionDoesNotRetry) {
    RecordHost();
    PutStructure();
    service.Refuse(7);  // refused without a warning
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(PumpUntil([&] { return !trays.empty(); }));
    trays.clear();
    // The link is lost before any sign-in succeeded.
    S().OnDisconnected(0);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("networkbad"), std::string::npos);
    ASSERT_FALSE(trays.empty());
    EXPECT_EQ(trays.back(), 4);
    EXPECT_FALSE(timers.Running(102));
    Advance(60000);
    EXPECT_FALSE(S().HasProbe());
    EXPECT_EQ(service.Count("LOGIN"), 1u);
}

TEST_F(SessionTest, PresenceBothWays) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    // Own change reaches the server.
    S().SetUserStatus(2);
    ASSERT_TRUE(PumpUntil([&] { return service.PresenceOf(me.userid) == 2; }));
    EXPECT_EQ(host.User().status, 2);
    // A colleague's change: store, trees, chat event 5.
    const uint32_t other = org.users[3].info.userid;
    service.SetPresence(other, 1);
    ASSERT_TRUE(PumpUntil([&] { return views.journal.Has("Trees " + std::to_string(other) + " 1 0"); }));
    tagUserInfo u;
    ASSERT_TRUE(CDBManager::GetInstance()->GetUserInfo(other, u, false));
    EXPECT_EQ(u.status, 1);
    EXPECT_GE(ChatEvents(5), 1u);
    // A department batch: one event 6; a second request for it sends nothing.
    const uint32_t depart = org.members.front().departid;
    const size_t events6 = ChatEvents(6);
    EXPECT_FALSE(S().RequestDepartStatus(depart));
    ASSERT_TRUE(PumpUntil([&] { return ChatEvents(6) >= events6 + 1; })) << service.Count("GET_USER_STATUS") << " "
                                                                         << chat.Events().size();
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(ChatEvents(6), events6 + 1);
    // A user whose presence arrived is not asked for again.
    uint32_t third = 0;
    for (auto& u : org.users) {
        bool inDepart = false;
        for (auto& m : org.members) inDepart = inDepart || (m.userid == u.info.userid && m.departid == depart);
        if (!inDepart && u.info.userid != me.userid && u.info.userid != other) third = u.info.userid;
    }
    ASSERT_NE(third, 0u);
    EXPECT_FALSE(S().RequestUserStatus(third));
    ASSERT_TRUE(PumpUntil([&] {
        return service.Count("GET_USER_STATUS") == 2 && views.journal.Has("Trees " + std::to_string(third) + " 4 1");
    }));
    EXPECT_TRUE(S().RequestUserStatus(third));
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(service.Count("GET_USER_STATUS"), 2u);
    // Signed out, nothing is asked.
    S().SetUserStatus(4);
    EXPECT_TRUE(S().RequestGroupStatus(org.groups.front().id));
}

class HidingTest : public SessionFixture, public ::testing::WithParamInterface<int> {};

TEST_P(HidingTest, HidingNeedsPermission) {
    const int permitted = GetParam();
    PutStructure();
    {
        CDBManager* store = CDBManager::GetInstance();
        ASSERT_TRUE(store->ConnectStructDb(userFolder + "structural.db"));
        ASSERT_TRUE(store->UpdateUserStatus(me.userid, 3));
        store->CloseStructDb();
    }
    host.SetPermission(1081, permitted);
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    PumpUntil([] { return false; }, 200);
    const auto sent = service.Received("UPDATE_USER_STATUS");
    if (permitted) {
        EXPECT_TRUE(sent.empty());
    } else {
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].GetAttribUC("status"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Permission, HidingTest, ::testing::Values(0, 1));

TEST_F(SessionTest, ListUpdatesAskFromTheStoredTime) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    for (int kind : {1, 2, 3, 4}) S().RequestListUpdate(kind);
    ASSERT_TRUE(PumpUntil([&] { return service.Count("UPDATE_COMMON_CONTACT_LIST") == 1; }));
    ASSERT_EQ(service.Count("UPDATE_GROUP_LIST"), 1u);
    const CCmdPacket group = service.Received("UPDATE_GROUP_LIST")[0];
    EXPECT_EQ(group.GetXns(), "XNS_GROUP");
    EXPECT_EQ(group.GetAttribUL("updatetime"), 0u);
    EXPECT_EQ(group.GetFromUID(), me.userid);
    EXPECT_EQ(service.Received("UPDATE_COMMON_CONTACT_LIST")[0].GetXns(), "XNS_COMMON_CONTACT");
}

TEST_F(SessionTest, ClosedStoresTouchOnlyTheOwnRecord) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    CDBManager::GetInstance()->CloseProDb();
    CDBManager::GetInstance()->CloseStructDb();
    views.journal.Clear();
    const size_t events = chat.Events().size();
    S().OnUpdateUserStatus(org.users[2].info.userid, 2, 0);
    S().OnUpdateUserStatus(me.userid, 2, 0);
    EXPECT_EQ(host.User().status, 2);
    EXPECT_TRUE(views.journal.Lines().empty());
    EXPECT_EQ(chat.Events().size(), events);
}

// Within a status list the own status takes no count of the store's online users: the
// list's end takes it once. Outside a list the own status counts again.
TEST_F(SessionTest, AStatusListCountsTheOnlineUsersOnceAtItsEnd) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    views.journal.Clear();
    S().OnUpdateUserStatusBegin();
    S().OnUpdateUserStatus(org.users[2].info.userid, 2, 5);
    S().OnUpdateUserStatus(me.userid, 1, 5);
    EXPECT_EQ(host.User().status, 1);
    EXPECT_TRUE(views.journal.Starting("OnlineCount").empty());
    S().OnUpdateUserStatusEnd();
    EXPECT_EQ(views.journal.Starting("OnlineCount"), std::vector<std::string>{"OnlineCount -1"});
    views.journal.Clear();
    S().OnUpdateUserStatus(me.userid, 2, 5);
    EXPECT_EQ(views.journal.Starting("OnlineCount"), std::vector<std::string>{"OnlineCount 5"});
}

TEST_F(SessionTest, IdleTurnsLeaveAndBack) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    tagUserInfo u = host.User();
    u.status = 0;
    host.SetUser(u);
    idle.last = timers.now - 9 * 60000;
    S().CheckIdle();
    EXPECT_EQ(host.User().status, 0);
    idle.last = timers.now - 10 * 60000;
    S().CheckIdle();
    EXPECT_EQ(host.User().status, 1);
    S().CheckIdle();  // same input moment
    EXPECT_EQ(host.User().status, 1);
    idle.last = timers.now;
    S().CheckIdle();
    EXPECT_EQ(host.User().status, 0);
    ASSERT_TRUE(PumpUntil([&] { return service.Count("UPDATE_USER_STATUS") >= 2; }));
}

TEST_F(SessionTest, CloseLeavesNoTimer) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    window->WindowMessage(talkhub::WM_IM_CLOSE, 0, 0);
    EXPECT_TRUE(timers.timers.empty());
    EXPECT_EQ(S().SessionState(), 0);
}

TEST_F(SessionTest, TrayStates) {
    RecordHost();
    for (int s = 0; s <= 12; ++s) S().SetTrayStatus(true, s);
    auto sent = host.Sent();
    std::vector<std::pair<intptr_t, int>> got;
    onHostMsg = nullptr;
    trays.clear();
    std::vector<std::pair<intptr_t, int>> seen;
    host.OnModuleMsg([&](tagModuleMsg* m) {
        if (m->msgId == QZ_MESSAGE_TRAY) seen.push_back({m->param1, reinterpret_cast<tagStatusBlock*>(m->param2)->second});
        return 1;
    });
    for (int s = -1; s <= 12; ++s) S().SetTrayStatus(true, s);
    const std::vector<std::pair<intptr_t, int>> expected = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}, {1, 1},
                                                            {1, 5}, {1, 2}, {1, 3}, {1, 4}, {1, 6}};
    EXPECT_EQ(seen, expected);
}

}  // namespace
