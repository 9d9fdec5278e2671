// Broadcasts, short messages and application events of a signed-in module window: pop-ups
// or waiting items, history rows, the spreading of notices over the fake clock, and the
// single-sign-on record handed to the host.
#include "LangTexts.h"
#include "SessionFixture.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImReceive.h"
#include "DlgDepart.h"
#include "TreeDepart.h"

using namespace thtest;
using talkhub::CIMCImpl;

namespace {

// Stands in for the pop-up windows. Showing a broadcast or short message also records its sender
// or phone as having a window, so the next one from there finds it open. The tests compare the
// texts in shown exactly, so a change of wording here breaks them.
class PopupViews : public talkhub::IReceiveViews {
public:
    bool HasBroadcastWindow(uint32_t sender) override { return broadcasts.count(sender) != 0; }
    void ShowBroadcast(uint32_t sender, const CCmdPacket& p) override {
        broadcasts.insert(sender);
        shown.push_back("broadcast " + p.GetAttrib("msg"));
    }
    bool HasSmsWindow(const std::string& phone) override { return sms.count(phone) != 0; }
    void ShowSms(const std::string& phone, const CCmdPacket& p) override {
        sms.insert(phone);
        shown.push_back("sms " + phone + " " + p.GetAttrib("msg"));
    }
    // Set by the tests alone: showing an application notice does not make the system window count
    // as visible.
    bool SystemMsgWindowVisible() override { return systemVisible; }
    void ShowAppNotice(const CCmdPacket& p) override { shown.push_back("system " + p.GetCmd()); }
    void ShowSmsStatus(const std::string& phone, const std::string& text, uint32_t error) override {
        shown.push_back("status " + phone + " " + text + " " + std::to_string(error));
    }
    void OpenBroadcastWindow(uint32_t departid, uint32_t userid) override {
        shown.push_back("send broadcast " + std::to_string(departid) + " " + std::to_string(userid));
    }
    std::set<uint32_t> broadcasts;
    std::set<std::string> sms;
    bool systemVisible = false;
    std::vector<std::string> shown;
};

class Sounds : public talkhub::ISoundPlayer {
public:
    // Counts the call and ignores which sound was asked for, so a test can tell silence from sound
    // but not one sound from another.
    void Play(const std::u16string&) override { ++played; }
    int played = 0;
};

class NoticesTest : public SessionFixture {
protected:
    // The views and the sound player are attached after the sign-in, so nothing shown or played
    // while signing in gets into the counts.
    void SignInNow() {
        RecordHost();
        SignInOnStore();
        window->Waiting().SetViews(&popups);
        C().SetSoundPlayer(&sounds);
        other = org.users[3].info;
    }
    CIMCImpl& C() { return window->ImClient(); }
    std::vector<talkhub::tagWaitPopMsg> Items() { return window->Waiting().Items(); }
    // Every history row so far.
    std::vector<tagMSG_DBITEM> Rows() {
        std::vector<tagMSG_DBITEM> out;
        for (unsigned long uid = 1, misses = 0; misses < 20; ++uid) {
            tagMSG_DBITEM item;
            if (CDBManager::GetInstance()->SelectMsgItem(uid, item)) {
                out.push_back(item);
                misses = 0;
            } else {
                ++misses;
            }
        }
        return out;
    }
    // Builds an application event from user id 0 to the signed-in user. The first two counts and
    // the "appid" decide whether the notice is held back.
    CCmdPacket Event(const char* cmd, uint32_t notifiercount, uint32_t percount, uint32_t appid) {
        CCmdPacket p("XNS_B2B", cmd, 0, me.userid);
        p.PutAttribUL("notifiercount", notifiercount);
        p.PutAttribUL("percount", percount);
        p.PutAttribUL("appid", appid);
        p.PutAttrib("sender", "Portal");
        p.PutAttrib("text", "Read this");
        p.PutAttrib("url", "http://portal.loopback/item");
        return p;
    }
    // An "appid" whose notice waits (want: at least 3 seconds) or comes at once.
    uint32_t AppIdWithDelay(bool waits, uint32_t& delay) {
        for (uint32_t appid = 10; appid < 1000; ++appid) {
            // The counts 20 and 10 and the seed, user id plus "appid", must match what the client
            // works out for the events below; otherwise the predicted delay is not the one that
            // the timer gets.
            delay = CIMCImpl::NoticeDelay(20, 10, me.userid + appid);
            if ((delay >= 3) == waits) return appid;
        }
        return 0;
    }

    tagUserInfo other;
    PopupViews popups;
    Sounds sounds;
};

TEST_F(NoticesTest, NoticeDelaysAreFixedPerSeedAndWithinTheSlots) {
    // With 19 users there is no delay; 20 is the smallest count tried here that gives one.
    EXPECT_EQ(CIMCImpl::NoticeDelay(19, 10, 5), 0u);
    std::set<uint32_t> seen;
    for (uint32_t seed = 1; seed < 400; ++seed) {
        const uint32_t d = CIMCImpl::NoticeDelay(20, 10, seed);
        // The repeated call must give the same number, since the other tests predict a delay by
        // calling the function themselves.
        EXPECT_EQ(d, CIMCImpl::NoticeDelay(20, 10, seed));
        EXPECT_GE(d, 1u);
        // The upper limit is 20 / 10 * 2 = 4 seconds.
        EXPECT_LE(d, 4u);
        seen.insert(d);
        // Below the effective "percount" there is one slot: at once.
        EXPECT_EQ(CIMCImpl::NoticeDelay(25, 30, seed), 1u);
        EXPECT_EQ(CIMCImpl::NoticeDelay(20, 0, seed), 1u);  // "percount" 0 counts as 30
        EXPECT_LE(CIMCImpl::NoticeDelay(600, 5, seed), 40u);  // below 10 too: 600 / 30 * 2
    }
    // The bounds above would also hold for a constant, so the 399 seeds together must hit each of
    // the four slots.
    EXPECT_EQ(seen, (std::set<uint32_t>{1, 2, 3, 4}));
}

TEST_F(NoticesTest, EventsAreSpreadOverTheFakeClock) {
    // With the sender "Portal" this text gives the heading "To read from Portal", which the first
    // history row must carry.
    LangTexts lang({{"talkhub.yxmeetingdlg.msgtoread", "To read from %s"}});
    SignInNow();
    // 19 users: at once, with notifier and stored copy.
    CCmdPacket direct = Event("NOTICE", 19, 10, 1);
    C().OnB2BCmdPacket(direct);
    ASSERT_EQ(Items().size(), 1u);
    EXPECT_EQ(Items()[0].kind, 23u);
    EXPECT_TRUE(Items()[0].notifier);
    EXPECT_TRUE(Items()[0].packet.HasAttrib("local_msg_id"));
    // Kept to show later that the delayed notice waits under a key of its own.
    const uint32_t firstKey = Items()[0].key;

    // 20 users, "percount" 10: a delay of 1 or 2 still comes at once.
    uint32_t delay = 0;
    const uint32_t soon = AppIdWithDelay(false, delay);
    ASSERT_NE(soon, 0u);
    CCmdPacket now = Event("NOTICE", 20, 10, soon);
    C().OnB2BCmdPacket(now);
    EXPECT_EQ(Items().size(), 2u);
    // The notice came without a timer, although its calculated delay is 1 or 2.
    EXPECT_EQ(C().DelayedNotices(), 0u);

    // 3 or 4 seconds: a single-shot timer, nothing waits before it fires.
    const uint32_t later = AppIdWithDelay(true, delay);
    ASSERT_NE(later, 0u);
    CCmdPacket wait = Event("NOTICE", 20, 10, later);
    C().OnB2BCmdPacket(wait);
    EXPECT_EQ(Items().size(), 2u);
    EXPECT_EQ(C().DelayedNotices(), 1u);
    // Stops one millisecond short of the delay, then takes the last one: for 3 seconds that is
    // 2999 and 1. A timer set too short or too long fails one of the two checks.
    Advance(delay * 1000 - 1);
    EXPECT_EQ(Items().size(), 2u);
    Advance(1);
    ASSERT_EQ(Items().size(), 3u);
    EXPECT_EQ(C().DelayedNotices(), 0u);
    bool found = false;
    // The delayed notice is found by its "appid", so the test does not depend on its place in the
    // list.
    for (auto& i : Items())
        if (i.packet.GetAttribUL("appid") == later) {
            found = true;
            EXPECT_EQ(i.kind, 23u);
            EXPECT_TRUE(i.packet.HasAttrib("local_msg_id"));
            EXPECT_NE(i.key, firstKey);
        }
    EXPECT_TRUE(found);
    // After firing, no timer with an id from the notice range may be left, or the same notice
    // could come a second time.
    for (auto& [id, t] : timers.timers) EXPECT_LT(id, CIMCImpl::kNoticeTimerBase);

    // Every event has its history row: key text = the heading, body with the link.
    const auto rows = Rows();
    // Three events give three rows, the delayed one included; rows[0] belongs to the direct event.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].from.text, "To read from Portal");
    EXPECT_EQ(rows[0].from.id, 0u);
    EXPECT_EQ(rows[0].toid, me.userid);
    EXPECT_EQ(rows[0].message, "Read this/:<hy>http://portal.loopback/item</hy>");
    EXPECT_EQ(rows[0].fontsize, 10u);
}

TEST_F(NoticesTest, NotifierOffSystemWindowAndMail) {
    LangTexts lang({{"talkhub.yxmeetingdlg.msgemail", "Mail: %s"}});
    SignInNow();
    // A visible system-message window takes the event; nothing waits.
    popups.systemVisible = true;
    CCmdPacket first = Event("IM_MSG", 5, 0, 0);
    C().OnB2BCmdPacket(first);
    // The window takes the event instead of the list, but the history still gets its row: that is
    // why the mail further down is the second row and not the first.
    EXPECT_EQ(popups.shown, std::vector<std::string>{"system IM_MSG"});
    EXPECT_TRUE(Items().empty());
    popups.systemVisible = false;

    // With the notifier off only the history row is written.
    WriteUserConfig("[Setting]\nIsShowAppNotifier=0\n");
    // The written file takes effect when the settings are loaded again; the assertion after it
    // makes sure that the empty list below is due to the notifier being off.
    window->LoadUserSetting();
    ASSERT_FALSE(S().UserSetting().isShowAppNotifier);
    CCmdPacket mail("XNS_B2B", "EMAIL", 0, me.userid);
    mail.PutAttrib("title", "Budget");
    mail.PutAttrib("content", "See the figures");
    mail.PutAttrib("url", "");
    C().OnB2BCmdPacket(mail);
    EXPECT_TRUE(Items().empty());
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    // A mail puts its title into the heading and its content into the body, unlike the events
    // above, which use "sender" and "text".
    EXPECT_EQ(rows[1].from.text, "Mail: Budget");
    EXPECT_EQ(rows[1].message, "See the figures");

    // Other commands: the count to the application index, unknown ones nothing.
    CCmdPacket count("XNS_B2B", "NOTICE_COUNT", 0, me.userid);
    count.PutAttrib("appid", "42");
    C().OnB2BCmdPacket(count);
    // The count is noted by the fixture's views and not by the pop-up views, and it adds no
    // history row.
    EXPECT_TRUE(views.journal.Has("NoticeCount 42"));
    CCmdPacket odd("XNS_B2B", "WHATEVER", 0, me.userid);
    C().OnB2BCmdPacket(odd);
    EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(NoticesTest, SingleSignOnCookieGoesToTheHostEncoded) {
    struct Row {
        std::string in, out;
    };
    // The name ends at the first equals sign and the value after it is encoded: a space becomes a
    // plus, a further equals sign %3D. A cookie with an ampersand passes unchanged, space
    // included, and a bare name gets an equals sign.
    for (const Row& r : std::vector<Row>{{"SID=a b", "SID=a+b"},
                                         {"SID=a b&x=1", "SID=a b&x=1"},
                                         {"T=x=y", "T=x%3Dy"},
                                         {"plain", "plain="}}) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(CIMCImpl::EncodeSsoCookie(r.in), r.out);
    }
    SignInNow();
    CCmdPacket sso("XNS_B2B", "SEND_SSO_INFO", 0, me.userid);
    sso.PutAttrib("domain", ".corp.loopback");
    sso.PutAttrib("host", "*");
    sso.PutAttribUL("maxage", 600);
    sso.PutAttrib("cookie", "SID=secret value");
    sso.PutAttrib("forwardhtml", "/home");
    C().OnB2BCmdPacket(sso);
    const auto info = host.LastSso();
    ASSERT_TRUE(info.has_value());
    // "maxage" is in seconds and the expiry in milliseconds of the fake clock: 600 * 1000 = 600000
    // after now.
    EXPECT_EQ(info->expiry, timers.now + 600000);
    EXPECT_EQ(info->domain, ".corp.loopback");
    EXPECT_EQ(info->host, "*");
    EXPECT_EQ(info->cookie, "SID=secret+value");
    EXPECT_EQ(info->forwardhtml, "/home");
}

TEST_F(NoticesTest, BroadcastsLiveAndOffline) {
    SignInNow();
    // Both sound settings are on, so the silence of the first broadcast below comes from its
    // offline flag and not from the settings.
    WriteUserConfig("[Setting]\nEnableSound=1\nEnableSoundMsg=1\n");
    window->LoadUserSetting();
    // Sends through the test service instead of calling the client, so the packet arrives later
    // and the checks have to wait with PumpUntil. A failed assertion in here leaves the lambda,
    // not the test.
    auto broadcast = [&](uint32_t offline, const char* msg) {
        CCmdPacket p("XNS_IM", "SEND_USER_BROADCAST", other.userid, me.userid);
        p.PutAttribUL("offlineflag", offline);
        p.PutAttrib("msg", msg);
        p.PutAttrib("username", other.realname);
        p.PutAttribUL("time", 1700000000);
        ASSERT_TRUE(service.PushTo(me.userid, p));
    };
    broadcast(1, "while away");
    ASSERT_TRUE(PumpUntil([&] { return Items().size() == 1; }));
    // The offline flag makes the difference: flag 1 waits as kind 20 without a sound, flag 0 as
    // kind 19 with one.
    EXPECT_EQ(Items()[0].kind, 20u);
    EXPECT_EQ(Items()[0].key, other.userid);
    EXPECT_EQ(sounds.played, 0);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].from.id, other.userid);
    EXPECT_EQ(Rows()[0].datetime.size(), 19u);
    EXPECT_EQ(Rows()[0].message, "while away");

    broadcast(0, "now");
    ASSERT_TRUE(PumpUntil([&] { return Items().size() == 2; }));
    EXPECT_EQ(Items()[1].kind, 19u);
    EXPECT_TRUE(Items()[1].notifier);
    EXPECT_EQ(sounds.played, 1);
    EXPECT_EQ(Rows().size(), 2u);

    // Opened, the pop-up shows both; the next live one goes straight into it.
    talkhub::tagConversation conv{other.userid, 3, {}};
    S().WindowMessage(talkhub::WM_IM_OPEN_CONVERSATION, reinterpret_cast<uintptr_t>(&conv), 0);
    EXPECT_EQ(popups.shown.size(), 2u);
    broadcast(0, "again");
    ASSERT_TRUE(PumpUntil([&] { return popups.shown.size() == 3; }));
    EXPECT_EQ(popups.shown.back(), "broadcast again");
    // The third broadcast skips the list because showing the first two marked the window as open;
    // its history row is written all the same.
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(Rows().size(), 3u);
}

TEST_F(NoticesTest, ShortMessagesAndTheirStatus) {
    SignInNow();
    const std::string known = other.mobile, unknown = "13999999999";
    ASSERT_FALSE(known.empty());
    // The packet names user id 0 as its sender, so the phone number is all that tells where the
    // message came from.
    auto sms = [&](const std::string& phone, const char* msg) {
        CCmdPacket p("XNS_IM", "RECIVE_SMS", 0, me.userid);
        p.PutAttrib("userphone", phone);
        p.PutAttrib("msg", msg);
        ASSERT_TRUE(service.PushTo(me.userid, p));
    };
    sms(unknown, "first");
    ASSERT_TRUE(PumpUntil([&] { return Items().size() == 1; }));
    EXPECT_EQ(Items()[0].kind, 21u);
    EXPECT_EQ(Items()[0].keyText, unknown);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].from.id, 0u);
    EXPECT_EQ(Rows()[0].from.text, unknown);

    // Class 4 stands for short messages and is looked up by phone, so the id stays 0.
    talkhub::tagConversation conv{0, 4, unknown};
    S().WindowMessage(talkhub::WM_IM_OPEN_CONVERSATION, reinterpret_cast<uintptr_t>(&conv), 0);
    sms(unknown, "second");
    ASSERT_TRUE(PumpUntil([&] { return popups.shown.size() == 2; }));
    EXPECT_EQ(popups.shown, (std::vector<std::string>{"sms " + unknown + " first", "sms " + unknown + " second"}));
    EXPECT_TRUE(Items().empty());

    // A number of a colleague: stored from the colleague.
    sms(known, "from a colleague");
    // Waits for the history row and not for a pop-up, because no window is open for this number.
    ASSERT_TRUE(PumpUntil([&] { return Rows().size() == 3; }));
    EXPECT_EQ(Rows()[2].from.id, other.userid);
    // The department, then the name.
    const std::string name = QString::fromStdU16String(C().GetNameByMobile(known)).toStdString();
    tagUserInfo stored;
    ASSERT_TRUE(CDBManager::GetInstance()->GetUserInfo(other.userid, stored, true));
    // Without a department the name would have another form, and the comparison below would prove
    // nothing about the order of the two parts.
    ASSERT_FALSE(stored.depart.empty());
    EXPECT_EQ(name, stored.depart + " - " + other.realname);
    // A number that belongs to nobody comes back as it is.
    EXPECT_EQ(C().GetNameByMobile(unknown), u"13999999999");

    CCmdPacket status("XNS_IM", "SMS_STATUS", 0, me.userid);
    status.PutAttrib("phone", known);
    status.PutAttrib("msg", "sent");
    status.PutAttribUL("error", 3);
    ASSERT_TRUE(service.PushTo(me.userid, status));
    // The status is the third entry: the colleague's message went to the waiting list and added
    // none.
    ASSERT_TRUE(PumpUntil([&] { return popups.shown.size() == 3; }));
    EXPECT_EQ(popups.shown.back(), "status " + known + " sent 3");
}

TEST_F(NoticesTest, BroadcastWindowNeedsThePermission) {
    LangTexts lang({{"im.msg.noatcl", "No right."}});
    SignInNow();
    EXPECT_FALSE(C().OpenBroadcastDlg(100, me.userid));
    EXPECT_TRUE(views.journal.Has("MessageBox No right. QZ"));
    EXPECT_TRUE(popups.shown.empty());
    // Granted after the sign-in and effective at once, so the refusal above was due to this
    // permission alone.
    host.SetPermission(1060, 1);
    // The organisation tree's broadcast command.
    window->OrgPage()->Tree().OpenBroadcast(100, me.userid);
    EXPECT_EQ(popups.shown, std::vector<std::string>{"send broadcast 100 " + std::to_string(me.userid)});
}

}  // namespace
