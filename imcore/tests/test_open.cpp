// The waiting list of a signed-in module window beyond one-to-one lines: work groups,
// broadcasts, short messages, application notices and join requests, the offline-message
// window, the notifier (records, summaries, clicks, the offline reminder) and the tray blink.
#include <QWidget>

#include "LangTexts.h"
#include "SessionFixture.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImReceive.h"
#include "talkhub/ImSummary.h"

using namespace thtest;
using talkhub::WaitingList;

namespace {

// Records what the list hands out. Unlike real windows, showing something here does not make its
// window count as open: broadcastOpen, smsOpen and systemVisible change only when a test sets
// them.
class Views : public talkhub::IReceiveViews {
public:
    void ShowNotifier(const tagNotifier& r, uint32_t) override { notices.push_back(r); }
    // A styled notice is recorded in both lists, a plain one in notices alone, so the two indexes
    // agree only as long as no plain notice came before.
    void ShowStyledNotifier(const tagNotifier& r, uint32_t stay, const talkhub::tagNotifierFont& f) override {
        fonts.push_back(f);
        ShowNotifier(r, stay);
    }
    // Each showing adds one entry, so the size of rows tells how often the offline window was
    // opened.
    void ShowLeaveMsgs(const std::vector<talkhub::LeaveMsgItem>& r) override { rows.push_back(r); }
    bool HasBroadcastWindow(uint32_t sender) override { return broadcastOpen.count(sender) != 0; }
    void ShowBroadcast(uint32_t sender, const CCmdPacket& p) override { shown.push_back("broadcast" + Tag(sender, p)); }
    bool HasSmsWindow(const std::string& phone) override { return phone == smsOpen; }
    void ShowSms(const std::string& phone, const CCmdPacket& p) override { shown.push_back("sms " + phone + Tag(0, p)); }
    bool SystemMsgWindowVisible() override { return systemVisible; }
    void ShowAppNotice(const CCmdPacket& p) override { shown.push_back("notice" + Tag(0, p)); }
    void ShowJoinRequest(const CCmdPacket& p) override { shown.push_back("join" + Tag(0, p)); }

    // Leaves out an id of 0 and ends with the packet's "n": id 7 with n 2 gives " 7 #2", id 0
    // gives " #2". The number shows which line was handed over, and in what order.
    static std::string Tag(uint32_t id, const CCmdPacket& p) {
        return (id ? " " + std::to_string(id) : std::string()) + " #" + p.GetAttrib("n");
    }
    std::vector<tagNotifier> notices;
    std::vector<talkhub::tagNotifierFont> fonts;
    std::vector<std::vector<talkhub::LeaveMsgItem>> rows;
    std::vector<std::string> shown;
    std::set<uint32_t> broadcastOpen;
    std::string smsOpen;
    bool systemVisible = false;
};

class Sounds : public talkhub::ISoundPlayer {
public:
    void Play(const std::u16string&) override { ++played; }
    int played = 0;
};

class OpenTest : public SessionFixture {
protected:
    // The host hook is set before the sign-in, so blinks may already hold tray messages when a
    // test starts; tests clear it before they compare. An assertion that fails here ends this
    // helper, not the calling test.
    void SignInNow() {
        RecordHost();
        onHostMsg = [this](tagModuleMsg* m) {
            // "param2" carries different things for different messages, so the cast pointer is
            // read only after the message id and "param1" have been checked.
            auto* block = reinterpret_cast<tagStatusBlock*>(m->param2);
            if (m->msgId == QZ_MESSAGE_TRAY && m->param1 == 1 && block) blinks.push_back(block->second);
            // A stop is noted as -1, which keeps it apart from the blink kinds, as those start at
            // 0.
            if (m->msgId == QZ_MESSAGE_TRAY && m->param1 == 2) blinks.push_back(-1);
            if (m->msgId == QZ_MESSAGE_OPENUR && m->param2)
                links.push_back(std::u16string(reinterpret_cast<const char16_t*>(m->param2)));
            return 1;
        };
        PutStructure();
        ASSERT_EQ(SignIn(), 1);
        ASSERT_TRUE(SignedIn());
        // The connection is needed to read the packets that this user sent to the service; see
        // Overs.
        ASSERT_TRUE(service.ConnOf(me.userid, conn));
        W().SetViews(&views);
        window->ImClient().SetSoundPlayer(&sounds);
        other = org.users[3].info.userid;
        // Records the group id but opens nothing, so the lines of a closed group stay in the list.
        S().RegisterHandler(talkhub::WM_IM_OPEN_GROUP, [this](uintptr_t w, intptr_t) -> intptr_t {
            opened.push_back(static_cast<uint32_t>(w));
            return 0;
        });
    }
    WaitingList& W() { return window->Waiting(); }
    // The "n" given here comes back in the texts of Views::Tag and in the packets of the chat
    // windows, which is how the tests tell one line from another.
    CCmdPacket P(const char* cmd, int n, std::initializer_list<std::pair<const char*, uint32_t>> attribs = {}) {
        CCmdPacket p("XNS_IM", cmd, other, me.userid);
        p.PutAttribUL("n", static_cast<uint32_t>(n));
        for (auto& [k, v] : attribs) p.PutAttribUL(k, v);
        return p;
    }
    // Counts the lines in the database, not those in memory: a line that is taken has to leave
    // both.
    size_t StoredRows() {
        std::list<tagWaitMsg> rows;
        CDBManager::GetInstance()->SelectWaitMsg(-1, rows);
        return rows.size();
    }
    // Collects the refusals of file offers in the order sent. The list covers the whole
    // connection, so a test compares it with a copy taken earlier.
    std::vector<uint32_t> Overs() {
        std::vector<uint32_t> ids;
        for (auto& p : im.Packets(conn))
            if (p.GetCmd() == "DOWNLOAD_OVER") ids.push_back(p.GetAttribUL("fileid"));
        return ids;
    }

    size_t conn = 0;
    uint32_t other = 0;
    Views views;
    Sounds sounds;
    std::vector<int> blinks;
    std::vector<std::u16string> links;
    std::vector<uint32_t> opened;  // window message 1948
};

// Open or discard one conversation of each class beyond one-to-one lines.
TEST_F(OpenTest, OpenFamilyShowOrDiscard) {
    SignInNow();
    const uint32_t group = 4100, sender = other;
    // Without an open chat window the group's lines would stay in the list, as the last part of
    // this test shows.
    chat.SetOpen(CHATMSG_HAS_GROUPMSGDLG, group);
    struct Row {
        int cls;  // 1945/1946 class
        std::vector<uint32_t> kinds;
        bool show;
        size_t chatPackets;               // handed to the chat windows
        std::vector<std::string> shown;   // handed to the other windows
        std::vector<uint32_t> overs;      // file offers refused
    };
    // Each line gets 100 plus its kind as "fileid". Discarding kinds 9, 11 and 13 therefore
    // refuses 111 and 113 but not 109, since kind 9 is a text line; showing refuses nothing.
    const Row rows[] = {
        {1, {9, 11, 10, 12}, true, 4, {}, {}},
        {1, {9, 11, 13}, false, 0, {}, {111, 113}},
        {3, {19, 20}, true, 0, {"broadcast " + std::to_string(sender) + " #0", "broadcast " + std::to_string(sender) + " #1"}, {}},
        {3, {19, 20}, false, 0, {}, {}},
        {4, {21, 22}, true, 0, {"sms 5550100 #0", "sms 5550100 #1"}, {}},
        {4, {21, 22}, false, 0, {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("class " + std::to_string(r.cls) + (r.show ? " show" : " discard"));
        // The recorders run on through all rows of the table, so the state before each row is kept
        // and only the difference is checked.
        const size_t packets = chat.Packets().size();
        views.shown.clear();
        const std::vector<uint32_t> oversBefore = Overs();
        int n = 0;
        for (uint32_t kind : r.kinds) {
            CCmdPacket p = P("MSG", n++, {{"fileid", 100 + kind}});
            const uint32_t key = r.cls == 1 ? group : r.cls == 3 ? sender : 0;
            W().AddCmdPacketToVector(p, key, r.cls == 4 ? "5550100" : "", kind, true, true);
        }
        // A one-to-one line of another user, which must survive in the list and in the store
        // whatever happens to the conversation under test.
        W().AddCmdPacketToVector(P("MSG", 9), other + 1, {}, 1, true, true);  // stays
        // For class 4 the id given here is the sender's, while the lines were added with key 0:
        // short messages are matched by phone.
        talkhub::tagConversation conv{r.cls == 1 ? group : sender, r.cls, r.cls == 4 ? "5550100" : ""};
        S().WindowMessage(r.show ? talkhub::WM_IM_OPEN_CONVERSATION : talkhub::WM_IM_DISCARD_CONVERSATION,
                          reinterpret_cast<uintptr_t>(&conv), 0);
        EXPECT_EQ(chat.Packets().size() - packets, r.chatPackets);
        EXPECT_EQ(views.shown, r.shown);
        ASSERT_EQ(W().Items().size(), 1u);
        EXPECT_EQ(W().Items()[0].key, other + 1);
        EXPECT_EQ(StoredRows(), 1u);
        std::vector<uint32_t> overs = oversBefore;
        overs.insert(overs.end(), r.overs.begin(), r.overs.end());
        if (!r.overs.empty()) {
            // The refusals travel to the service, so they are waited for; the checks above hold as
            // soon as the message returns.
            EXPECT_TRUE(PumpUntil([&] { return Overs() == overs; }));
        }
        // Removes the line that stayed, so the next row of the table starts with an empty list.
        talkhub::tagConversation rest{other + 1, 0, {}};
        S().WindowMessage(talkhub::WM_IM_DISCARD_CONVERSATION, reinterpret_cast<uintptr_t>(&rest), 0);
    }
    // A group whose window is closed is opened first (1948) and its lines wait for it.
    W().AddCmdPacketToVector(P("MSG", 1), group + 1, {}, 9, true, false);
    talkhub::tagConversation conv{group + 1, 1, {}};
    S().WindowMessage(talkhub::WM_IM_OPEN_CONVERSATION, reinterpret_cast<uintptr_t>(&conv), 0);
    EXPECT_EQ(opened, (std::vector<uint32_t>{group + 1}));
    EXPECT_EQ(W().Items().size(), 1u);
}

TEST_F(OpenTest, NoticesAndJoinRequests) {
    SignInNow();
    // 1978: an application notice waits as kind 23, stored, with its notice record.
    CCmdPacket notice("XNS_B2B", "IM_MSG", 0, me.userid);
    notice.PutAttrib("sender", "Portal");
    notice.PutAttrib("text", "Review due");
    notice.PutAttrib("url", "https://portal.loopback/r/1");
    notice.PutAttribUL("n", 1);
    // The number passed with the message, here 5, comes back as the nID of the notice record and
    // tells a click which notice is meant.
    S().WindowMessage(talkhub::WM_IM_ADD_NOTICE, 5, reinterpret_cast<intptr_t>(&notice));
    notice.PutAttribUL("n", 2);
    S().WindowMessage(talkhub::WM_IM_ADD_NOTICE, 6, reinterpret_cast<intptr_t>(&notice));
    ASSERT_EQ(W().Items().size(), 2u);
    EXPECT_EQ(W().Items()[0].kind, 23u);
    EXPECT_EQ(StoredRows(), 2u);
    ASSERT_EQ(views.notices.size(), 2u);  // notices never share a conversation
    EXPECT_EQ(views.notices[0].nType, 6);
    EXPECT_EQ(views.notices[0].nID, 5);
    EXPECT_EQ(views.notices[0].strText, "Review due");
    // A click on a notice with a link opens the link and drops that notice only.
    W().OnNotifierClick(views.notices[0]);
    EXPECT_EQ(links, (std::vector<std::u16string>{u"https://portal.loopback/r/1"}));
    ASSERT_EQ(W().Items().size(), 1u);
    EXPECT_TRUE(views.shown.empty());
    // The system-message window being visible takes the rest at the next tick.
    W().CheckWaitpopMsg();
    EXPECT_EQ(W().Items().size(), 1u);
    views.systemVisible = true;
    W().CheckWaitpopMsg();
    EXPECT_EQ(views.shown, (std::vector<std::string>{"notice #2"}));
    EXPECT_TRUE(W().Items().empty());
    EXPECT_EQ(StoredRows(), 0u);
    // A join request pops up as kind 8 under its own title and opens by the unread road.
    views.shown.clear();
    // The record's nID comes from "rec", here 812, and not from the key, which is 0.
    CCmdPacket join = P("JOIN_GROUP", 3, {{"rec", 812}});
    W().AddCmdPacketToVector(join, 0, {}, 24, true, false);
    ASSERT_EQ(views.notices.size(), 3u);
    EXPECT_EQ(views.notices[2].nType, 8);
    EXPECT_EQ(views.notices[2].nID, 812);
    S().WindowMessage(talkhub::WM_IM_SHOWUNREAD, 0, 0);
    EXPECT_EQ(views.shown, (std::vector<std::string>{"join #3"}));
    EXPECT_TRUE(W().Items().empty());
}

TEST_F(OpenTest, NextTickHandsOverToOpenWindowsButNotShortMessages) {
    SignInNow();
    const uint32_t group = 4200;
    W().AddCmdPacketToVector(P("MSG", 1), group, {}, 9, true, false);
    W().AddCmdPacketToVector(P("MSG", 2), other, {}, 19, true, false);
    W().AddCmdPacketToVector(P("MSG", 3), 0, "5550101", 21, true, false);
    // The window for this number is opened at once, yet the line has to stay through each tick
    // below.
    views.smsOpen = "5550101";
    W().CheckWaitpopMsg();
    // Neither the group window nor the broadcast window is open yet, and the open short-message
    // window does not count.
    EXPECT_EQ(W().Items().size(), 3u);
    // The windows are opened one after the other, so each step shows which line the tick took.
    views.broadcastOpen.insert(other);
    W().CheckWaitpopMsg();
    EXPECT_EQ(views.shown, (std::vector<std::string>{"broadcast " + std::to_string(other) + " #2"}));
    chat.SetOpen(CHATMSG_HAS_GROUPMSGDLG, group);
    W().CheckWaitpopMsg();
    ASSERT_EQ(chat.Packets().size(), 1u);
    EXPECT_EQ(chat.Packets()[0].GetAttribUL("n"), 1u);
    // One more tick changes nothing: the short message still waits for a click or an open request.
    W().CheckWaitpopMsg();
    ASSERT_EQ(W().Items().size(), 1u);
    EXPECT_EQ(W().Items()[0].kind, 21u);
}

TEST_F(OpenTest, OfflineWindowFirstThenTheUnreadConversation) {
    SignInNow();
    // One live line, kind 1, and one offline line, kind 2: the request has both to choose from.
    W().AddCmdPacketToVector(P("MSG", 1), other, {}, 1, true, false);
    W().AddCmdPacketToVector(P("FETCH_LEAVEWORD", 2), other + 1, {}, 2, true, false);
    S().WindowMessage(talkhub::WM_IM_SHOWMSG, 0, 0);
    ASSERT_EQ(views.rows.size(), 1u);
    EXPECT_TRUE(W().OfflineShown());
    // Showing the offline window takes nothing out of the list.
    EXPECT_EQ(W().Items().size(), 2u);
    EXPECT_TRUE(chat.Packets().empty());
    // Once shown, the same request opens the unread conversation.
    chat.SetOpen(CHATMSG_HAS_USERMSGDLG, other);
    S().WindowMessage(talkhub::WM_IM_SHOWMSG, 0, 0);
    // The count stays at 1, so the second request did not bring up the offline window again.
    EXPECT_EQ(views.rows.size(), 1u);
    ASSERT_EQ(chat.Packets().size(), 1u);
    EXPECT_EQ(chat.Packets()[0].GetAttribUL("n"), 1u);
    // 3126 always shows the offline window.
    S().WindowMessage(talkhub::WM_IM_SHOWOFFLINE, 0, 0);
    EXPECT_EQ(views.rows.size(), 2u);
}

TEST_F(OpenTest, OfflineRowsOneForEachRun) {
    SignInNow();
    LangTexts lang({{"talkhub.leavemsg.mutitempmsg", "Temp group"}});
    const tagUserInfo& a = org.users[3].info;
    const tagUserInfo& b = org.users[4].info;
    const uint32_t group = org.groups.at(0).id;
    // User 999999 is not in the store, so the row's name has to come from this packet.
    CCmdPacket named = P("FETCH_LEAVEWORD", 0);
    named.PutAttrib("username", "Stranger");
    // Added in reverse: the newest conversation comes first.
    W().AddCmdPacketToVector(P("SMS", 7), 0, "5550102", 22, true, false);
    W().AddCmdPacketToVector(P("B", 6), b.userid, {}, 20, true, false);
    W().AddCmdPacketToVector(P("T", 5), 9100, {}, 17, true, false);
    W().AddCmdPacketToVector(P("G", 4), group, {}, 10, true, false);
    W().AddCmdPacketToVector(named, 999999, {}, 2, true, false);
    W().AddCmdPacketToVector(P("A", 1), a.userid, {}, 2, true, false);
    W().AddCmdPacketToVector(P("A", 2), a.userid, {}, 5, true, false);
    // Kind 1 is a live line and is left out: the three lines of this user give one row with a
    // count of 2, from kinds 2 and 5.
    W().AddCmdPacketToVector(P("A", 3), a.userid, {}, 1, true, false);
    W().OpenLeaveMsgDlg();
    ASSERT_EQ(views.rows.size(), 1u);
    const auto& rows = views.rows[0];
    struct Want {
        uint32_t key;
        int cls;
        std::u16string name;
        int count;
    };
    // The names come from different places: the user and group data for known ids, the packet for
    // the stranger, the language text for the temporary group and the phone number for the short
    // message.
    const Want want[] = {
        {a.userid, 0, QString::fromStdString(a.realname).toStdU16String(), 2},
        {999999, 0, u"Stranger", 1},
        {group, 1, QString::fromStdString(org.groups[0].name).toStdU16String(), 1},
        {9100, 2, u"Temp group", 1},
        {b.userid, 3, QString::fromStdString(b.realname).toStdU16String(), 1},
        {0, 4, u"5550102", 1},
    };
    ASSERT_EQ(rows.size(), std::size(want));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].key, want[i].key);
        EXPECT_EQ(rows[i].cls, want[i].cls);
        EXPECT_EQ(rows[i].name, want[i].name);
        EXPECT_EQ(rows[i].count, want[i].count);
    }
    EXPECT_EQ(rows[5].keyText, "5550102");
}

TEST_F(OpenTest, NotifierRecordsAndClicksByKind) {
    SignInNow();
    LangTexts lang({{"talkhub.group.groupjointitle", "Join?"},
                    {"talkhub.yxmeetingdlg.syswarning", "Notice"},
                    {"talkhub.yxmeetingdlg.leavemsgnum", "%s offline"}});
    const uint32_t group = 4300;
    CCmdPacket line = P("MSG", 1);
    // The packet sets a colour and flags but no font face or size, so the record has to fall back
    // to its defaults for those two.
    line.PutAttrib("msg", "hello");
    line.PutAttribUL("groupid", group);
    line.PutAttribUL("fontcolor", 255);
    line.PutAttribUL("fontflag", 2);
    CCmdPacket sms = P("SMS", 2);
    sms.PutAttrib("userphone", "5550103");
    sms.PutAttrib("msg", "ping");
    W().AddCmdPacketToVector(line, group, {}, 9, true, false);
    W().AddCmdPacketToVector(line, other, {}, 19, true, false);
    W().AddCmdPacketToVector(sms, 0, "5550103", 21, true, false);
    ASSERT_EQ(views.notices.size(), 3u);
    // The record types follow the kind: 0 for a chat line, 2 for a broadcast, 3 for a short
    // message. For type 0, nConvType tells the class, and 1 is a group.
    EXPECT_EQ(views.notices[0].nType, 0);
    EXPECT_EQ(views.notices[0].nConvType, 1);
    EXPECT_EQ(views.notices[0].nTargetID, int(group));
    EXPECT_EQ(views.notices[0].strText, "hello");
    EXPECT_EQ(views.fonts[0].face, QStringLiteral("宋体"));
    EXPECT_EQ(views.fonts[0].size, 10);
    EXPECT_EQ(views.fonts[0].color, 255u);
    EXPECT_EQ(views.fonts[0].flags, 2u);
    EXPECT_EQ(views.notices[1].nType, 2);
    EXPECT_EQ(views.notices[2].nType, 3);
    EXPECT_EQ(views.notices[2].strData, "5550103");
    // The clicks open their conversations and refresh the tray.
    chat.SetOpen(CHATMSG_HAS_GROUPMSGDLG, group);
    W().OnNotifierClick(views.notices[2]);
    W().OnNotifierClick(views.notices[1]);
    EXPECT_EQ(views.shown, (std::vector<std::string>{"sms 5550103 #2", "broadcast " + std::to_string(other) + " #1"}));
    // Drops the tray messages caused by adding the lines and by the first two clicks.
    blinks.clear();
    tagNotifier* nothing = nullptr;
    // A click message without a record must do nothing: the single -1 below belongs to the real
    // click that follows.
    S().WindowMessage(CTaskbarNotifier::WM_NOTIFIER_CLICK, reinterpret_cast<uintptr_t>(nothing), 0);
    S().WindowMessage(CTaskbarNotifier::WM_NOTIFIER_CLICK, reinterpret_cast<uintptr_t>(&views.notices[0]), 0);
    EXPECT_EQ(chat.Packets().size(), 1u);
    EXPECT_TRUE(W().Items().empty());
    // The list is empty after the last click, so the refresh of the tray stops the blink.
    EXPECT_EQ(blinks, (std::vector<int>{-1}));
    // Timer 113 reminds of offline lines with a sound; with none it shows nothing.
    const size_t shown = views.notices.size();
    S().SetTimer(talkhub::TIMER_LEAVEMSG, 3000);
    // With an empty list the timer shows nothing and stops itself.
    Fire(talkhub::TIMER_LEAVEMSG);
    EXPECT_EQ(views.notices.size(), shown);
    EXPECT_FALSE(timers.Running(talkhub::TIMER_LEAVEMSG));
    W().AddCmdPacketToVector(P("MSG", 3), other, {}, 2, true, false);
    W().AddCmdPacketToVector(P("MSG", 4), other, {}, 2, true, false);
    // Taken after the lines were added, so the difference counts the reminder's sound alone.
    const int played = sounds.played;
    Fire(talkhub::TIMER_LEAVEMSG);
    // One more record for two lines: offline lines bring up no notifier of their own, and the
    // reminder sums them up.
    ASSERT_EQ(views.notices.size(), shown + 1);
    EXPECT_EQ(views.notices.back().nType, 1);
    EXPECT_EQ(views.notices.back().strTitle, "Notice");
    EXPECT_EQ(views.notices.back().strText, "2 offline");
    EXPECT_EQ(sounds.played, played + 1);
    // Its click opens the offline window.
    W().OnNotifierClick(views.notices.back());
    EXPECT_EQ(views.rows.size(), 1u);
}

// The real notifier: the record shows in the skinned pop-up; its click reaches the list.
TEST_F(OpenTest, TheSkinnedNotifierShowsAndItsClickOpens) {
    SignInNow();
    talkhub::NotifierView& view = window->Notifier();
    // Replaces the recording views, so from here on the checks read the real pop-up.
    W().SetViews(&view);
    CCmdPacket line = P("MSG", 1);
    line.PutAttrib("msg", "from the pop-up");
    W().AddCmdPacketToVector(line, other, {}, 1, true, false);
    CTaskbarNotifier* n = view.Notifier();
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->IsShow());
    EXPECT_TRUE(n->m_wndRichEdit.toPlainText().contains("from the pop-up"));
    // The click is sent to this receiver; if it were another object, the list would not hear of
    // it.
    EXPECT_EQ(n->m_Notifier.pRcvWnd.data(), view.Receiver());
    EXPECT_EQ(n->Slide().stayTime, 10000u);
    // The click the pop-up posts opens the conversation.
    chat.SetOpen(CHATMSG_HAS_USERMSGDLG, other);
    // Qt takes over the posted event and deletes it, so it has to come from new. It is delivered
    // by the event loop, hence the waiting below.
    QCoreApplication::postEvent(view.Receiver(), new CTaskbarNotifier::CClickEvent(n, n->m_Notifier));
    ASSERT_TRUE(PumpUntil([&] { return W().Items().empty(); }));
    ASSERT_EQ(chat.Packets().size(), 1u);
    EXPECT_EQ(chat.Packets()[0].GetAttrib("msg"), "from the pop-up");
    // A second notice replaces the first.
    W().AddCmdPacketToVector(line, other + 1, {}, 1, true, false);
    W().AddCmdPacketToVector(line, other + 2, {}, 1, true, false);
    // Two lines from two senders carry the same text; finding it once shows that the pop-up was
    // refilled and not added to.
    EXPECT_EQ(n->m_wndRichEdit.toPlainText().count("from the pop-up"), 1);
}

TEST_F(OpenTest, WindowToTheFront) {
    SignInNow();
    QWidget w;
    // The title is what the log line has to contain.
    w.setWindowTitle("Chat with Ann");
    w.showMinimized();
    // Set up before both messages, so that their log lines are caught.
    imstore::LogCapture log;
    S().WindowMessage(talkhub::WM_IM_SETWINDOWTOP, reinterpret_cast<uintptr_t>(&w), 0);
    EXPECT_FALSE(w.isMinimized());
    EXPECT_TRUE(w.isVisible());
    // A null window is logged and otherwise ignored.
    S().WindowMessage(talkhub::WM_IM_SETWINDOWTOP, 0, 0);
    EXPECT_TRUE(log.Contains("SetWindowTop.Text : Chat with Ann"));
    EXPECT_TRUE(log.Contains("OnMessageSetWindowTop. pWnd is null"));
}

// Summaries of every kind under a language of the test's own.
TEST_F(OpenTest, SummaryOfEveryKind) {
    SignInNow();
    // Short, distinct texts, so that each title or text in the table shows which language key it
    // came from.
    LangTexts lang({{"talkhub.yxmeetingdlg.sendpic", "PIC"},
                    {"talkhub.yxmeetingdlg.sendfile", "FILE %s"},
                    {"talkhub.yxmeetingdlg.cancelsendfile", "CANCEL"},
                    {"talkhub.yxmeetingdlg.reqremotehelp", "HELP"},
                    {"im.avcall.call", "CALL %s"},
                    {"talkhub.yxmeetingdlg.groupsendfile", "GFILE %s"},
                    {"talkhub.yxmeetingdlg.group", "GROUP %s"},
                    {"talkhub.leavemsg.mutitempmsg", "TEMP"},
                    {"talkhub.rsvboardcast.title", "BC %s/%s"},
                    {"talkhub.rsvboardcast.titlesysmsg", "SYS"},
                    {"talkhub.rsvmobilemsg.title", "SMS %s"}});
    const tagUserInfo& a = org.users[3].info;
    tagUserInfo stored;
    // The titles use the stored department and name, so the expected texts are built from the
    // store as well.
    ASSERT_TRUE(CDBManager::GetInstance()->GetUserInfo(a.userid, stored, true));
    const QString name = QString::fromStdString(stored.realname), depart = QString::fromStdString(stored.depart);
    ASSERT_FALSE(depart.isEmpty());
    const uint32_t group = org.groups.at(0).id;
    const QString gname = QString::fromStdString(org.groups[0].name);
    // One packet with the fields for all kinds. What turns up in a summary therefore shows which
    // fields that kind reads and which it leaves alone.
    CCmdPacket p("XNS_IM", "MESSAGE", a.userid, me.userid);
    p.PutAttrib("msg", "hi there");
    p.PutAttrib("fontface", "Arial");
    p.PutAttribUL("fontsize", 12);
    p.PutAttribUL("fontcolor", 0xff);
    p.PutAttribUL("fontflag", 1);
    p.PutAttrib("filename", "plan.pdf");
    p.PutAttribUL("groupid", group);
    p.PutAttribUL("recipient", group);
    p.PutAttrib("userphone", "5550104");
    const QString person = depart + " - " + name;
    struct Row {
        int result;
        int cls;
        uint32_t key;
        QString title, text;
        bool font;
    };
    // Kinds that are not listed, such as the offline ones 2, 5 and 10, have to return 1. The class
    // can differ from that of the conversation: 19 and 21 give 0 here but open as 3 and 4. Kind 13
    // has no group, although the packet names one.
    const std::map<uint32_t, Row> table = {
        {1, {0, 0, a.userid, person, "hi there", true}},
        {3, {0, 0, a.userid, person, "PIC", false}},
        {4, {0, 0, a.userid, person, "FILE plan.pdf", false}},
        {6, {0, 0, a.userid, person, "CANCEL", false}},
        {7, {0, 0, a.userid, person, "HELP", false}},
        {8, {0, 0, a.userid, person, "", false}},
        {9, {0, 1, group, "GROUP " + gname, "hi there", true}},
        {11, {0, 1, group, "GROUP " + gname, "GFILE plan.pdf", false}},
        {13, {0, 1, 0, "GROUP ", "", false}},
        {14, {0, 2, group, "TEMP", "hi there", true}},
        {15, {0, 2, group, "TEMP", "PIC", false}},
        {16, {0, 2, group, "TEMP", "FILE plan.pdf", false}},
        {19, {0, 0, a.userid, "BC " + depart + "/" + name, "hi there", false}},
        {21, {0, 0, 0, "SMS 5550104", "hi there", false}},
        {23, {0, 0, 0, "", "", false}},
        {24, {0, 0, a.userid, "", "", false}},
        {26, {0, 0, a.userid, person, "CALL " + name, false}},
    };
    for (uint32_t kind = 0; kind <= 27; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        talkhub::tagWaitMsgSummary s;
        const int result = talkhub::GetWaitMsgSummary(kind, p, s);
        // Looked up with find because the table is constant and a missing kind is an expected
        // case.
        auto it = table.find(kind);
        if (it == table.end()) {
            EXPECT_EQ(result, 1);
            continue;
        }
        const Row& r = it->second;
        EXPECT_EQ(result, 0);
        EXPECT_EQ(s.cls, r.cls);
        EXPECT_EQ(s.key, r.key);
        EXPECT_EQ(s.title, r.title);
        EXPECT_EQ(s.text, r.text);
        EXPECT_EQ(s.fontFace, r.font ? "Arial" : "");
        // Kinds without font must leave the size at 0, not pass on the packet's 12.
        EXPECT_EQ(s.fontSize, r.font ? 12u : 0u);
        if (kind == 21) {
            EXPECT_EQ(s.keyText, "5550104");
        }
    }
    // A picture is summarised without font; an empty line is a system message; a sender
    // the store does not know takes the packet's names.
    talkhub::tagWaitMsgSummary s;
    // Changes the shared packet, so this has to come after the table. The picture mark turns the
    // whole line into the picture text, and the words "see" in front of it are dropped.
    p.PutAttrib("msg", "see /:<bo>x</bo>");
    talkhub::GetWaitMsgSummary(1, p, s);
    EXPECT_EQ(s.text, "PIC");
    EXPECT_TRUE(s.fontFace.isEmpty());
    p.PutAttrib("msg", "");
    // Starts from an empty summary again, so nothing left from the call before can satisfy the
    // check.
    talkhub::GetWaitMsgSummary(1, p, s = {});
    EXPECT_EQ(s.text, "SYS");
    CCmdPacket unknown("XNS_IM", "MESSAGE", 999999, me.userid);
    unknown.PutAttrib("username", "Guest");
    unknown.PutAttrib("depart", "Visitors");
    talkhub::GetWaitMsgSummary(1, unknown, s = {});
    EXPECT_EQ(s.title, "Visitors - Guest");
}

// The tray state of every kind alone in the list, and after the offline window was shown.
TEST_F(OpenTest, BlinkOfEveryKind) {
    SignInNow();
    const tagUserInfo& a = org.users[3].info;
    tagUserInfo stored;
    ASSERT_TRUE(CDBManager::GetInstance()->GetUserInfo(a.userid, stored, false));
    // The blink for a one-to-one line depends on the sender's stored sex, so the expected state is
    // taken from the store and not fixed.
    const int person = stored.sex != 0 ? 6 : 5;
    std::map<uint32_t, int> want;
    for (uint32_t k : {1, 4, 6, 7, 8, 26}) want[k] = person;
    // The offline lines of the different classes share one state, so the tray does not tell them
    // apart.
    for (uint32_t k : {2, 5, 10, 12, 17, 18, 20, 22}) want[k] = 7;
    for (uint32_t k : {9, 11, 24}) want[k] = 8;
    for (uint32_t k : {14, 16}) want[k] = 9;
    for (uint32_t k : {19, 23}) want[k] = 10;
    want[21] = 11;
    for (uint32_t kind = 1; kind <= 26; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        // Kinds that are not in the map expect 12, which stands for no blinking.
        const int state = want.count(kind) ? want[kind] : 12;
        EXPECT_EQ(WaitingList::GetTrayBlinkState(kind, a.userid), state);
        W().AddCmdPacketToVector(P("MSG", 1), a.userid, "k", kind, false, false);
        // Cleared after the line is added, so that only the tray message from AfterPopMsg is
        // compared.
        blinks.clear();
        W().AfterPopMsg();
        // Kinds 3, 13, 15 and 25 alone stop the blink; the host gets states 5-11 as its
        // blink kinds.
        static const int kBlink[] = {0, 1, 5, 2, 3, 4, 6};
        EXPECT_EQ(blinks, (std::vector<int>{state == 12 ? -1 : kBlink[state - 5]}));
        // Empties the list, since the state is meant to come from one kind alone.
        W().Clear();
    }
    // Offline lines alone stop blinking once their window was shown.
    W().AddCmdPacketToVector(P("MSG", 1), a.userid, {}, 2, false, false);
    W().OpenLeaveMsgDlg();
    blinks.clear();
    W().AfterPopMsg();
    EXPECT_EQ(blinks, (std::vector<int>{-1}));
}

// The key of every stored kind when the list is read back.
TEST_F(OpenTest, StoredLinesOfEveryKindReadBackWithTheirKeys) {
    SignInNow();
    CDBManager* db = CDBManager::GetInstance();
    // The possible keys have different numbers, 301 to 304, so the key read back tells which field
    // it was taken from.
    CCmdPacket p("XNS_IM", "MESSAGE", 301, me.userid);
    p.PutAttribUL("sender", 302);
    p.PutAttribUL("groupid", 303);
    p.PutAttribUL("recipient", 304);
    p.PutAttrib("userphone", "5550105");
    CCmdPacket out;
    // Stored under the login id before the present one, so the lines are not those of the current
    // sign-in.
    for (uint32_t kind = 1; kind <= 26; ++kind) ASSERT_TRUE(db->InsertWaitMsg(kind, p, S().LoginId() - 1, out));
    CCmdPacket noSender("XNS_FILE", "SEND_FILE", 305, me.userid);
    ASSERT_TRUE(db->InsertWaitMsg(4, noSender, S().LoginId() - 1, out));
    W().ReadWaitMsg();
    std::map<uint32_t, std::vector<std::pair<uint32_t, bool>>> got;  // kind -> (key, notifier)
    // Lines keyed by phone are noted as 7, which no other kind uses, so this shows that the text
    // key was filled.
    for (const auto& it : W().Items()) got[it.kind].emplace_back(it.keyText.empty() ? it.key : 7, it.notifier);
    // The key is the packet's sender id (301), "sender" (302), "groupid" (303) or "recipient"
    // (304), depending on the kind. The second value tells whether the line is read back with its
    // notifier; kinds 3, 5, 12, 13, 15 and 18 come without.
    auto want = [&](uint32_t kind) -> std::pair<uint32_t, bool> {
        switch (kind) {
        case 1: case 2: case 6: case 7: case 8: case 19: case 20: return {301, true};
        case 3: case 5: return {302, false};
        case 4: return {302, true};
        case 9: case 10: case 14: case 17: return {303, true};
        case 11: case 16: return {304, true};
        case 12: case 13: case 15: case 18: return {304, false};
        case 21: case 22: return {7, true};  // keyed by the phone
        case 23: return {1, true};
        default: return {0, true};
        }
    };
    for (uint32_t kind = 1; kind <= 26; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        // Guards the call of back, as looking up a missing kind would create an empty entry.
        ASSERT_FALSE(got[kind].empty());
        // For kind 4 there are two conversations: the one stored last, with 305, is in front, so
        // the back holds the 302 expected here.
        EXPECT_EQ(got[kind].back(), want(kind));  // the newest conversation comes first
    }
    ASSERT_EQ(got[4].size(), 2u);
    EXPECT_EQ(got[4][0].first, 305u);  // a file offer without "sender" is keyed by its sender id
    // 26 kinds and the extra file offer make 27; reading them into the list must not write them a
    // second time.
    EXPECT_EQ(StoredRows(), 27u);      // not stored again
}

}  // namespace

// Links that the server gave in notifier records open only as web addresses; the notice is
// still taken, and a link click never refreshes the tray.
TEST_F(OpenTest, NotifierLinksOpenOnlyWebAddresses) {
    SignInNow();
    struct Case {
        int type;
        const char* link;
        bool opened;
    } cases[] = {
        {4, "https://portal.loopback/a", true}, {4, "HTTP://portal.loopback/b", true},
        {4, "file:///etc/passwd", false},       {4, "javascript:alert(1)", false},
        {4, "/usr/bin/xterm", false},           {6, "https://portal.loopback/c", true},
        {6, "smb://share/x", false},
    };
    for (const Case& c : cases) {
        // Both recorders are emptied for each case, so one opened link cannot count for the next.
        links.clear();
        blinks.clear();
        tagNotifier r;
        r.nType = c.type;
        r.nID = 9;
        r.strExtra = QString::fromLatin1(c.link);
        W().OnNotifierClick(r);
        EXPECT_EQ(links.size(), c.opened ? 1u : 0u) << c.link;
        // Checked for type 4 alone: a click on a notice, type 6, may send a tray message.
        if (c.type == 4) EXPECT_TRUE(blinks.empty()) << c.link;
    }
}
