// The receive road of one-to-one lines: a colleague on a second connection of the loopback
// server sends lines to the signed-in module window.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SessionFixture.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImReceive.h"
#include "qzui/QZSkin.h"

#include <pugixml.hpp>

using namespace thtest;

namespace {

// A colleague's client on a bare socket, signed in with its password.
class Colleague {
public:
    // Connects and sends the login in one go, without waiting for an answer. The validation header
    // precedes only this first packet; later lines pass an empty prefix. The password is "pw-"
    // followed by the account. A caller has to wait until the server knows the user before relying
    // on the connection, as SignInWithColleague does.
    Colleague(uint16_t port, const std::string& account) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed socket or connect leaves this false, and Send then sends nothing, so the
        // fixture asserts it before going on.
        connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        CCmdPacket login("XNS_IM", "LOGIN", 0, 0);
        login.PutAttribUC("logintype", 0);
        login.PutAttrib("username", account);
        login.PutAttrib("userpass", "pw-" + account);
        Send(msgserver::ValidationHeader(100), login);
    }
    ~Colleague() {
        if (fd >= 0) ::close(fd);
    }
    void Send(const std::string& prefix, const CCmdPacket& p) {
        // The zero byte belongs inside the frame, ahead of the packet's text, while the prefix
        // stays outside the frame.
        const std::string bytes = prefix + msgserver::Frame(std::string(1, '\0') + msgserver::PacketBytes(p));
        if (connected) ::send(fd, bytes.data(), bytes.size(), 0);
    }
    void Line(uint32_t to, uint32_t msgid, const std::string& text) {
        // The sender is left as 0 here; the tests still expect the line to arrive under the
        // colleague's own user id.
        CCmdPacket m("XNS_IM", "MESSAGE", 0, to);
        m.PutAttribUL("msgid", msgid);
        m.PutAttrib("text", text);
        Send({}, m);
    }
    // Everything received so far (the packets are text).
    const std::string& Received() {
        // The zero poll timeout makes this return at once when nothing has come, so it can be
        // called over and over from PumpUntil. The text adds up over the calls, and an answer
        // split between two reads is still found.
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // A closed connection stays readable and gives 0 bytes, so without this exit the loop
            // would never end.
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        return got;
    }
    int fd = -1;
    bool connected = false;
    std::string got;
};

// The three lists grow together, one entry per notifier, so the same index in each belongs to the
// same pop-up.
class Notifiers : public talkhub::IReceiveViews {
public:
    void ShowNotifier(const tagNotifier& record, uint32_t stayMs) override {
        popped.push_back(static_cast<uint32_t>(record.nTargetID));
        texts.push_back(record.strText);
        stays.push_back(stayMs);
    }
    std::vector<QString> texts;
    std::vector<uint32_t> stays;
    std::vector<uint32_t> popped;
};

class Sounds : public talkhub::ISoundPlayer {
public:
    void Play(const std::u16string&) override { ++played; }
    int played = 0;
};

class ReceiveTest : public SessionFixture {
protected:
    void SignInWithColleague() {
        // The recording starts before the sign-in, so counts handed to the host during it are
        // caught too.
        RecordCounts();
        PutStructure();
        ASSERT_EQ(SignIn(), 1);
        ASSERT_TRUE(SignedIn());
        window->Waiting().SetViews(&notifiers);
        window->ImClient().SetSoundPlayer(&sounds);
        other = org.users[3].info.userid;
        ASSERT_NE(other, me.userid);
        colleague = std::make_unique<Colleague>(im.Port(), org.users[3].info.account);
        ASSERT_TRUE(colleague->connected);
        // A successful connect says only that the socket is open. The login is handled later, and
        // until the server has tied the user id to a connection the colleague is not signed in.
        ASSERT_TRUE(PumpUntil([&] {
            size_t c = 0;
            return service.ConnOf(other, c);
        }));
    }
    // Acknowledges a marker line and waits for it at the server: the acknowledgements before it
    // have arrived by then.
    void AcksSettle(uint32_t marker) {
        // The marker goes out on the same connection as the real acknowledgements and so cannot
        // overtake them. It must be a number that no line uses, and it stays in MyAcks(), so
        // callers have to count it in.
        window->ImClient().SendOk(marker, 0, 1);
        ASSERT_TRUE(PumpUntil([&] { return !MyAcks().empty() && MyAcks().back().GetAttribUL("msgid") == marker; }));
    }
    // The SEND_OKs that the module window sent to the server.
    std::vector<CCmdPacket> MyAcks() {
        size_t conn = 0;
        std::vector<CCmdPacket> out;
        // Only the user's present connection is searched: after a reconnect the acknowledgements
        // of the old one are no longer returned, and with nobody signed in the list is empty.
        if (!service.ConnOf(me.userid, conn)) return out;
        for (auto& p : im.Packets(conn))
            if (p.GetCmd() == "SEND_OK") out.push_back(p);
        return out;
    }
    std::list<tagWaitMsg> Rows() {
        std::list<tagWaitMsg> rows;
        // Every row: the store reads back those of earlier sign-ins only.
        CDBManager::GetInstance()->SelectWaitMsg(-1, rows);
        return rows;
    }

    // The counts and the tray blinks handed to the host.
    void RecordCounts() {
        RecordHost();
        onHostMsg = [this](tagModuleMsg* m) {
            // The cast is made for every message, but the block is read only for the ids and
            // parameters that carry one.
            auto* block = reinterpret_cast<tagStatusBlock*>(m->param2);
            if (m->msgId == QZ_MESSAGE_IMAPPCOUNT && block) counts[block->first] = block->second;
            if (m->msgId == QZ_MESSAGE_TRAY && m->param1 == 1 && block) blinks.push_back(block->second);
            // A tray message with param1 2 carries no blink number and is noted as -1, which keeps
            // its place among the others.
            if (m->msgId == QZ_MESSAGE_TRAY && m->param1 == 2) blinks.push_back(-1);
            return 1;
        };
    }
    // -1 means that no count was ever handed over, which a reported 0 would otherwise hide.
    int Unread() { return counts.count(0) ? counts[0] : -1; }

    std::map<int, int> counts;
    std::vector<int> blinks;
    Notifiers notifiers;
    Sounds sounds;
    uint32_t other = 0;
    std::unique_ptr<Colleague> colleague;
};

// Follows one line through its whole life: queued, acknowledged, announced, stored, left alone by
// the timer, and at last handed over and deleted when the conversation is opened.
TEST_F(ReceiveTest, LineWithItsWindowClosedWaitsStoredAndOpensOnRequest) {
    SignInWithColleague();
    colleague->Line(me.userid, 41, "hello there");
    talkhub::WaitingList& waiting = window->Waiting();
    ASSERT_TRUE(PumpUntil([&] { return waiting.Items().size() == 1; }));
    // Acknowledged to the server with the relay's number; the relay lets the line go.
    ASSERT_TRUE(PumpUntil([&] { return MyAcks().size() == 1 && relay.Held(me.userid).empty(); }));
    EXPECT_EQ(MyAcks()[0].GetXns(), "XNS_IM");
    EXPECT_FALSE(MyAcks()[0].HasAttrib("groupid"));
    // The colleague sees the acknowledgement as well; packets are text on the wire, so a plain
    // search for the command is enough.
    EXPECT_TRUE(PumpUntil([&] { return colleague->Received().find("SEND_OK") != std::string::npos; }));

    const talkhub::tagWaitPopMsg item = waiting.Items()[0];
    EXPECT_EQ(item.kind, 1u);
    EXPECT_EQ(item.key, other);
    EXPECT_TRUE(item.notifier);
    EXPECT_EQ(notifiers.popped, std::vector<uint32_t>{other});
    // Blink 5 or 6 by the sender's sex, and the unread count.
    tagUserInfo sender;
    ASSERT_TRUE(CDBManager::GetInstance()->GetUserInfo(other, sender, false));
    // The expected blink is taken from the sender's stored record: 6 for a nonzero sex, 5 for 0.
    EXPECT_EQ(talkhub::WaitingList::GetTrayBlinkState(1, other), sender.sex ? 6 : 5);
    EXPECT_EQ(Unread(), 1);
    EXPECT_EQ(sounds.played, 1);
    EXPECT_TRUE(timers.Running(talkhub::TIMER_WAITPOP));
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows().front().packet.GetAttrib("text"), "hello there");
    EXPECT_TRUE(chat.Packets().empty());

    // Timer 100 leaves it while the window is closed.
    Advance(200);
    EXPECT_EQ(waiting.Items().size(), 1u);

    // 1945 opens the conversation: the window is asked for, the line handed over, the row gone.
    talkhub::tagConversation conv{other, 0, {}};
    // The message carries only the address of conv. The checks follow directly, so the work is
    // done before WindowMessage returns and a local is enough.
    S().WindowMessage(talkhub::WM_IM_OPEN_CONVERSATION, reinterpret_cast<uintptr_t>(&conv), 0);
    ASSERT_EQ(chat.Packets().size(), 1u);
    EXPECT_EQ(chat.Packets()[0].GetAttrib("text"), "hello there");
    EXPECT_TRUE(waiting.Items().empty());
    EXPECT_TRUE(Rows().empty());
}

// An open window changes three things: no notifier, no stored row and no acknowledgement from the
// core. The sound still plays, and the line still goes through the waiting list until the 200 ms
// tick.
TEST_F(ReceiveTest, LineWithItsWindowOpenGoesOverAtTheNextTick) {
    SignInWithColleague();
    chat.SetOpen(CHATMSG_HAS_USERMSGDLG, other);
    colleague->Line(me.userid, 42, "are you there");
    talkhub::WaitingList& waiting = window->Waiting();
    ASSERT_TRUE(PumpUntil([&] { return waiting.Items().size() == 1; }));
    EXPECT_FALSE(waiting.Items()[0].notifier);
    EXPECT_TRUE(notifiers.popped.empty());
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(sounds.played, 1);
    EXPECT_TRUE(chat.Packets().empty());
    Advance(200);
    ASSERT_EQ(chat.Packets().size(), 1u);
    EXPECT_EQ(chat.Packets()[0].GetAttrib("text"), "are you there");
    EXPECT_TRUE(waiting.Items().empty());
    // The window acknowledges the line once it has stored it; the IM core does not.
    AcksSettle(990001);
    EXPECT_EQ(MyAcks().size(), 1u);
}

// The partner's typing state arrives for the open window, which closes before the next tick: the
// state is not left waiting, so the partner's next line pops its notice and counts once.
TEST_F(ReceiveTest, TypingStateOfAWindowClosedBeforeTheTickDoesNotWait) {
    SignInWithColleague();
    talkhub::WaitingList& waiting = window->Waiting();
    chat.SetOpen(CHATMSG_HAS_USERMSGDLG, other);
    CCmdPacket typing("XNS_IM", "USER_DATA", other, me.userid);
    typing.PutAttribUS("subcmd", 1);
    typing.PutAttribUS("msgtype", 15);
    typing.PutAttribUC("flag", 0);
    // Called directly instead of through the server, so the state is queued before the next
    // statement and no tick can come in between.
    window->ImClient().OnMsgUserData(other, typing);
    ASSERT_EQ(waiting.Items().size(), 1u);
    chat.Reset();  // the window closes
    Advance(200);
    EXPECT_TRUE(waiting.Items().empty());
    EXPECT_TRUE(chat.Packets().empty());

    colleague->Line(me.userid, 44, "second line");
    // Waits for the stored row and not just for an entry in the list, because only a line that
    // found its window closed is stored.
    ASSERT_TRUE(PumpUntil([&] { return Rows().size() == 1; }));
    ASSERT_EQ(waiting.Items().size(), 1u);
    EXPECT_EQ(waiting.Items()[0].kind, 1u);
    EXPECT_EQ(notifiers.popped, std::vector<uint32_t>{other});
    EXPECT_EQ(Unread(), 1);
}

// The same msgid from the same sender is taken as a repeat. Both copies are acknowledged, so a
// sender that missed the first answer gets another, but the second adds no entry, no row and no
// sound.
TEST_F(ReceiveTest, RepeatedLineIsAcknowledgedAgainAndShownOnce) {
    SignInWithColleague();
    CCmdPacket line("XNS_IM", "MESSAGE", other, me.userid);
    line.PutAttribUL("msgid", 77);
    line.PutAttrib("text", "once");
    window->ImClient().OnMessage(other, line);
    window->ImClient().OnMessage(other, line);
    EXPECT_EQ(window->Waiting().Items().size(), 1u);
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(sounds.played, 1);
    ASSERT_TRUE(PumpUntil([&] { return MyAcks().size() == 2; }));
    for (auto& ack : MyAcks()) EXPECT_EQ(ack.GetAttribUL("msgid"), 77u);
}

}  // namespace

namespace {

// Covers the order after a reconnect: first the replays from the server, then the lines this
// client had stored itself. The short message is therefore in the list alone before the read timer
// fires, and the stored line joins it at the tick.
TEST_F(ReceiveTest, StoredLinesComeBackAfterBothReplaysOfTheNextSignIn) {
    SignInWithColleague();
    colleague->Line(me.userid, 43, "while you were away");
    talkhub::WaitingList& waiting = window->Waiting();
    ASSERT_TRUE(PumpUntil([&] { return waiting.Items().size() == 1; }));
    ASSERT_EQ(Rows().size(), 1u);
    CCmdPacket sms;
    sms.PutAttrib("userphone", "13800000000");
    sms.PutAttrib("msg", "offline text");
    // Added while the user is still signed in, so it is first delivered by the replay of the next
    // sign-in.
    service.AddOfflineSms(me.userid, sms);

    // The connection drops: the list empties, the stored copy stays.
    size_t conn = 0;
    // Keeps the number of the connection about to be lost. The wait below needs it to tell the new
    // connection from the old one, as ConnOf alone could still answer with the old.
    ASSERT_TRUE(service.ConnOf(me.userid, conn));
    ASSERT_TRUE(LoseLink(conn));
    EXPECT_TRUE(waiting.Items().empty());
    Advance(2000);
    ASSERT_TRUE(PumpUntil([&] {
        size_t now = conn;
        return service.ConnOf(me.userid, now) && now != conn;
    }));
    ASSERT_TRUE(SignedIn());
    // Timer 107 asks for both replays; the short messages come one by one.
    Advance(3000);
    // The count runs over both sign-ins: one request came from the first and one from this one.
    ASSERT_TRUE(PumpUntil([&] { return service.Count("GET_OFFLINE_SMS") == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return timers.Running(talkhub::TIMER_READ_WAITING); }));
    EXPECT_EQ(timers.Period(talkhub::TIMER_READ_WAITING), 100);
    // The short message is identified by its telephone number, so it is found by keyText and not
    // by a user id.
    ASSERT_EQ(waiting.Items().size(), 1u);
    EXPECT_EQ(waiting.Items()[0].kind, 22u);
    EXPECT_EQ(waiting.Items()[0].keyText, "13800000000");
    Advance(100);
    // The timer runs for a single read and then stops itself; a second read would bring the stored
    // lines in twice.
    EXPECT_FALSE(timers.Running(talkhub::TIMER_READ_WAITING));
    // The line of the earlier sign-in is back, with its notifier flag, not stored again.
    std::vector<talkhub::tagWaitPopMsg> items = waiting.Items();
    ASSERT_EQ(items.size(), 2u);
    bool line = false;
    for (auto& i : items)
        if (i.kind == 1) {
            line = true;
            EXPECT_EQ(i.key, other);
            EXPECT_EQ(i.packet.GetAttrib("text"), "while you were away");
        }
    EXPECT_TRUE(line);
    EXPECT_EQ(Rows().size(), 2u);  // the line and the short message
    // Opening it deletes the row of the earlier sign-in.
    talkhub::tagConversation conv{other, 0, {}};
    S().WindowMessage(talkhub::WM_IM_OPEN_CONVERSATION, reinterpret_cast<uintptr_t>(&conv), 0);
    // The row left is that of the short message, which belongs to another conversation.
    EXPECT_EQ(Rows().size(), 1u);
    ASSERT_EQ(chat.Packets().size(), 1u);
}

}  // namespace

namespace {

// One incoming line per row, against a signed-in window.
TEST_F(ReceiveTest, OnMessageTable) {
    // Each row sets up the window, the mute and the line, calls OnMessage directly and compares
    // the growth of every counter. The list is emptied at the end of each row, so the next one can
    // expect exactly one item or none.
    SignInWithColleague();
    const uint32_t group = 900;
    struct Row {
        const char* cmd;
        uint32_t groupid;
        uint32_t offlineflag;
        bool open;          // the conversation's window
        bool muted;         // the temporary group is muted
        bool autoreply;     // "autoreply" 1 with automatic replies muted in the open window
        bool msgtype9;
        // The number the waiting list gives the line, which depends on command, group and offline
        // flag: a plain MESSAGE is 1, with the offline flag 2, and a TEMP_GROUP_MSG for a group is
        // 14, or 17 when offline.
        uint32_t kind;      // 0: not queued
        bool notifier;
        bool stored;
        bool sound;
    };
    // A TEMP_GROUP_MSG without a group and a MESSAGE with one are both acknowledged and sounded
    // but not queued. A muted group is silent: with its window closed the line is dropped, with
    // the window open it is still queued as 14. Offline lines are stored and flagged for a
    // notifier but make no sound.
    const Row rows[] = {
        {"MESSAGE", 0, 0, false, false, false, false, 1, true, true, true},
        {"MESSAGE", 0, 0, true, false, false, false, 1, false, false, true},
        {"MESSAGE", 0, 0, true, false, true, false, 0, false, false, false},
        {"MESSAGE", 0, 1, false, false, false, false, 2, true, true, false},
        {"FETCH_LEAVEWORD", 0, 0, false, false, false, false, 2, true, true, false},
        {"FETCH_LEAVEWORD", 0, 0, true, false, false, false, 2, false, false, false},
        {"TEMP_GROUP_MSG", 0, 0, false, false, false, false, 0, false, false, true},
        {"TEMP_GROUP_MSG", group, 0, false, false, false, false, 14, true, true, true},
        {"TEMP_GROUP_MSG", group, 0, true, false, false, false, 14, false, false, true},
        {"TEMP_GROUP_MSG", group, 0, false, true, false, false, 0, false, false, false},
        {"TEMP_GROUP_MSG", group, 0, true, true, false, false, 14, false, false, false},
        {"TEMP_GROUP_MSG", group, 1, false, false, false, false, 17, true, true, false},
        {"MESSAGE", group, 0, false, false, false, false, 0, false, false, true},
    };
    // Counts up over the rows, because a msgid used twice would be taken for a repeated line and
    // not shown.
    uint32_t msgid = 1000;
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.cmd) + " group " + std::to_string(r.groupid) + " offline " +
                     std::to_string(r.offlineflag) + " open " + std::to_string(r.open) + " muted " +
                     std::to_string(r.muted) + " autoreply " + std::to_string(r.autoreply));
        if (r.open) chat.SetOpen(r.groupid ? CHATMSG_HAS_TEMPGROUPMSGDLG : CHATMSG_HAS_USERMSGDLG, r.groupid ? r.groupid : other);
        // Undone at the end of the row by CancelShieldGroup; otherwise the later rows for group
        // 900 would count as muted.
        if (r.muted) CDBManager::GetInstance()->ShieldGroup(0, group, false);
        if (r.autoreply) chat.SetMuted(other);
        CCmdPacket line("XNS_IM", r.cmd, other, me.userid);
        line.PutAttribUL("msgid", ++msgid);
        if (r.groupid) line.PutAttribUL("groupid", r.groupid);
        if (r.offlineflag) line.PutAttribUL("offlineflag", r.offlineflag);
        if (r.autoreply) line.PutAttribUL("autoreply", 1);
        // The counters are never reset between rows, so each is read just before the line and only
        // the difference is compared.
        const size_t acks = MyAcks().size();
        const size_t rowsBefore = Rows().size();
        const int played = sounds.played;
        const size_t popped = notifiers.popped.size();
        window->ImClient().OnMessage(other, line);
        // A line handed to its open window is acknowledged by the window once stored.
        const bool windowAcks = r.open && r.kind != 0 && !r.autoreply;
        if (windowAcks) {
            AcksSettle(990000 + msgid);
            // The one more is the marker, which shows that the core left the acknowledgement to
            // the window. The first such row has msgid 1002 and uses marker 991002, well away from
            // the line numbers.
            EXPECT_EQ(MyAcks().size(), acks + 1);
        } else {
            ASSERT_TRUE(PumpUntil([&] { return MyAcks().size() == acks + 1; }));
            const CCmdPacket ack = MyAcks().back();
            // The namespace follows the group id and not the command: a TEMP_GROUP_MSG without a
            // group is acknowledged under XNS_IM, a MESSAGE with group 900 under XNS_TEMP_GROUP.
            EXPECT_EQ(ack.GetXns(), r.groupid ? "XNS_TEMP_GROUP" : "XNS_IM");
            EXPECT_EQ(ack.GetAttribUL("msgid"), msgid);
            EXPECT_EQ(ack.GetAttribUL("groupid"), r.groupid);
        }
        const auto items = window->Waiting().Items();
        if (r.kind) {
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].kind, r.kind);
            EXPECT_EQ(items[0].key, r.groupid ? r.groupid : other);
            EXPECT_EQ(items[0].notifier, r.notifier);
            // Lines left while offline wait for the offline list: no pop-up.
            const bool live = !talkhub::WaitingList::IsOfflineKind(r.kind);
            // The notifier flag alone does not mean a pop-up: the offline kinds 2 and 17 have it
            // set and still add nothing here.
            EXPECT_EQ(notifiers.popped.size(), popped + (r.notifier && live ? 1 : 0));
        } else {
            EXPECT_TRUE(items.empty());
        }
        EXPECT_EQ(Rows().size(), rowsBefore + (r.stored ? 1 : 0));
        EXPECT_EQ(sounds.played, played + (r.sound ? 1 : 0));
        // Reset: discard the conversation, unmute, close the windows.
        talkhub::tagConversation conv{r.groupid ? r.groupid : other, r.groupid ? 2 : 0, {}};
        // The second field of the conversation is 2 for a temporary group and 0 for a user; with
        // the wrong one the line would stay and spoil the next row.
        S().WindowMessage(talkhub::WM_IM_DISCARD_CONVERSATION, reinterpret_cast<uintptr_t>(&conv), 0);
        EXPECT_TRUE(window->Waiting().Items().empty());
        if (r.muted) CDBManager::GetInstance()->CancelShieldGroup(0, group);
        chat.Reset();
    }
}

// msgtype 9 opens the chat window first; the line then waits as for an open window.
TEST_F(ReceiveTest, MsgType9OpensTheWindowFirst) {
    SignInWithColleague();
    CCmdPacket line("XNS_IM", "MESSAGE", other, me.userid);
    line.PutAttribUL("msgid", 5);
    line.PutAttribUL("msgtype", 9);
    size_t opened = 0;
    // Plays the part of the code that opens a chat window. It marks the window open while
    // OnMessage is still running, so the line that caused it is already treated as one for an open
    // window.
    S().RegisterHandler(talkhub::WM_IM_OPEN_USER, [&](uintptr_t w, intptr_t) -> intptr_t {
        if (w == other) {
            ++opened;
            chat.SetOpen(CHATMSG_HAS_USERMSGDLG, other);
        }
        return 0;
    });
    window->ImClient().OnMessage(other, line);
    EXPECT_EQ(opened, 1u);
    ASSERT_EQ(window->Waiting().Items().size(), 1u);
    EXPECT_FALSE(window->Waiting().Items()[0].notifier);
    EXPECT_TRUE(Rows().empty());
}

// Three lines of A, one of B, one of A: A's conversation first in arrival order, then B.
TEST_F(ReceiveTest, OrderTimerAndNotifiers) {
    // The lines are put straight into the waiting list, with a running number "n" that shows
    // arrival order even after the list has grouped them.
    SignInWithColleague();
    talkhub::WaitingList& w = window->Waiting();
    const uint32_t a = 11, b = 12;
    int n = 0;
    auto line = [&](uint32_t from) {
        CCmdPacket p("XNS_IM", "MESSAGE", from, me.userid);
        p.PutAttribUL("n", ++n);
        w.AddCmdPacketToVector(p, from, {}, 1, true, false);
    };
    line(a);
    ASSERT_TRUE(timers.Running(talkhub::TIMER_WAITPOP));
    timers.timers[talkhub::TIMER_WAITPOP].due += 50;  // a restart would move it back
    const uint64_t due = timers.timers[talkhub::TIMER_WAITPOP].due;
    line(a);
    line(a);
    line(b);
    line(a);
    // The first line starts the timer and the next four leave it alone. If every arrival restarted
    // it, a steady stream of lines could put off the hand-over without end.
    EXPECT_EQ(timers.timers[talkhub::TIMER_WAITPOP].due, due);
    const auto items = w.Items();
    ASSERT_EQ(items.size(), 5u);
    // The fifth arrival belongs to A and is placed behind A's third line, ahead of B's, although
    // B's came earlier.
    const std::vector<std::pair<uint32_t, uint32_t>> want{{a, 1}, {a, 2}, {a, 3}, {a, 5}, {b, 4}};
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].key, want[i].first) << i;
        EXPECT_EQ(items[i].packet.GetAttribUL("n"), want[i].second) << i;
        // Positions count from 1 within the whole of A's block, giving 1 to 4; B's own position is
        // not checked.
        if (i < 4) EXPECT_EQ(items[i].position, i + 1);
    }
    // One notifier per new conversation; B's second arrival of A pops nothing.
    EXPECT_EQ(notifiers.popped, (std::vector<uint32_t>{a, b}));
    EXPECT_EQ(w.CountUnread(), 5);
    EXPECT_EQ(w.ArrivalCounter(), 5u);
}

// A chat manager that adds a line while the waiting list hands lines over.
TEST_F(ReceiveTest, AChatManagerAddingALineDuringTheHandOver) {
    // The list is changed from inside its own hand-over. Both lines of the opened conversation
    // must still arrive, and the line added for 99 must neither be lost nor be handed over with
    // them.
    SignInWithColleague();
    talkhub::WaitingList& w = window->Waiting();
    CCmdPacket p("XNS_IM", "MESSAGE", other, me.userid);
    w.AddCmdPacketToVector(p, other, {}, 1, true, false);
    w.AddCmdPacketToVector(p, other, {}, 1, true, false);
    bool added = false;
    chat.OnEvent([&](uint32_t kind) {
        // The flag limits this to one addition, since the event comes for each of the two lines.
        if (kind == CHATMSG_USER_CMDPACKET && !added) {
            added = true;
            w.AddCmdPacketToVector(p, 99, {}, 1, false, false);
        }
    });
    talkhub::tagConversation conv{other, 0, {}};
    S().WindowMessage(talkhub::WM_IM_OPEN_CONVERSATION, reinterpret_cast<uintptr_t>(&conv), 0);
    EXPECT_EQ(chat.Packets().size(), 2u);
    ASSERT_EQ(w.Items().size(), 1u);
    EXPECT_EQ(w.Items()[0].key, 99u);
}

}  // namespace

namespace {

TEST_F(ReceiveTest, AutoReplyTable) {
    // A reply needs all of these at once: own status 1 or 2, sender's status 0, kind 1, 3, 4 or 7,
    // and the setting switched on. Each unanswered row breaks just one of them, so a failure
    // points to the condition concerned.
    SignInWithColleague();
    size_t conn = 0;
    ASSERT_TRUE(service.ConnOf(me.userid, conn));
    // Counts only automatic replies addressed to the colleague, on the connection the user had
    // when the test began.
    auto replies = [&] {
        size_t n = 0;
        for (auto& p : im.Packets(conn))
            if (p.GetCmd() == "MESSAGE" && p.GetAttribUL("autoreply") == 1 && p.GetToUID() == other) ++n;
        return n;
    };
    struct Row {
        int own;
        uint8_t sender;
        uint32_t kind;
        bool setting;
        bool answered;
    };
    const Row rows[] = {
        {2, 0, 1, true, true},  {1, 0, 1, true, true},  {1, 0, 3, true, true},   {1, 0, 4, true, true},
        {1, 0, 7, true, true},  {0, 0, 1, true, false}, {3, 0, 1, true, false},  {4, 0, 1, true, false},
        {2, 1, 1, true, false}, {2, 0, 2, true, false}, {2, 0, 5, true, false},  {2, 0, 6, true, false},
        {2, 0, 8, true, false}, {2, 0, 14, true, false}, {2, 0, 1, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("own " + std::to_string(r.own) + " sender " + std::to_string(r.sender) + " kind " +
                     std::to_string(r.kind) + " setting " + std::to_string(r.setting));
        tagUserInfo mine = host.User();
        mine.status = static_cast<uint8_t>(r.own);
        host.SetUser(mine);
        // The sender's status is looked up in the store, while the user's own comes from the host,
        // so the two are set in different places.
        ASSERT_TRUE(CDBManager::GetInstance()->UpdateUserStatus(other, r.sender));
        WriteUserConfig(std::string("[Setting]\nIsAutoReply=") + (r.setting ? "1" : "0") + "\nAutoReply=away now\n");
        // The file just written has no effect until the settings are loaded again.
        S().LoadUserSetting();
        const size_t before = replies();
        window->ImClient().CheckAutoReply(other, r.kind);
        if (r.answered) {
            ASSERT_TRUE(PumpUntil([&] { return replies() == before + 1; }));
            CCmdPacket last;
            // The packets are in the order sent, so the last match is the reply to this row and
            // not one from an earlier row.
            for (auto& p : im.Packets(conn))
                if (p.GetCmd() == "MESSAGE" && p.GetAttribUL("autoreply") == 1) last = p;
            EXPECT_EQ(last.GetAttrib("msg"), "away now");
        } else {
            // There is no event to wait for when nothing should happen. The condition is never
            // true, so this simply runs the loop for 30 ms to give an unwanted reply time to
            // arrive.
            PumpUntil([] { return false; }, 30);
            EXPECT_EQ(replies(), before);
        }
    }
    // A live line is answered through the receive road; an automatic reply never is.
    tagUserInfo mine = host.User();
    mine.status = 2;
    host.SetUser(mine);
    ASSERT_TRUE(CDBManager::GetInstance()->UpdateUserStatus(other, 0));
    WriteUserConfig("[Setting]\nIsAutoReply=1\nAutoReply=away now\n");
    S().LoadUserSetting();
    const size_t before = replies();
    CCmdPacket line("XNS_IM", "MESSAGE", other, me.userid);
    line.PutAttribUL("msgid", 501);
    window->ImClient().OnMessage(other, line);
    ASSERT_TRUE(PumpUntil([&] { return replies() == before + 1; }));
    // A line that is itself marked "autoreply" gets no answer; otherwise two absent users would go
    // on answering each other.
    CCmdPacket reply("XNS_IM", "MESSAGE", other, me.userid);
    reply.PutAttribUL("msgid", 502);
    reply.PutAttribUL("autoreply", 1);
    window->ImClient().OnMessage(other, reply);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(replies(), before + 1);
}

}  // namespace

namespace {

TEST(QuickReplies, SixDefaultsInOrderAndAnExistingFileUntouched) {
    imstore::TempFolder folder;
    const std::string path = folder.Path() + "/quik_replyEx.xml";
    talkhub::CreateDefaultQuickReplies(QString::fromStdString(path).toStdU16String());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str()));
    std::vector<std::string> texts;
    for (pugi::xml_node r : doc.child("Log").children("QuikReply")) texts.push_back(r.text().get());
    ASSERT_EQ(texts.size(), 6u);
    const char* keys[] = {"replyagree", "replythanks", "replythink", "replymeeting", "replysoon", "replybusy"};
    for (size_t i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("talkhub.yxmeetingdlg.") + QLatin1String(keys[i]);
        CQZSkin* skin = CQZSkin::GetInstance();
        // Without a skin, or with no text for the key, the key itself is written to the file, so
        // the test holds with and without language files.
        const QString want = skin && !skin->GetLangTextInfo(name).isEmpty() ? skin->GetLangTextInfo(name) : name;
        EXPECT_EQ(texts[i], want.toStdString()) << i;
    }
    // A second call, and a call on an empty file, change nothing.
    EXPECT_FALSE(talkhub::SetQuickReply(path, "/Log/QuikReply[", "x"));
    talkhub::CreateDefaultQuickReplies(QString::fromStdString(path).toStdU16String());
    doc.load_file(path.c_str());
    // Still 6 and not 12: the second call neither appended nor rewrote.
    EXPECT_EQ(std::distance(doc.child("Log").children("QuikReply").begin(), doc.child("Log").children("QuikReply").end()), 6);
    const std::string empty = folder.Path() + "/empty.xml";
    std::ofstream(empty).close();
    talkhub::CreateDefaultQuickReplies(QString::fromStdString(empty).toStdU16String());
    // An existing file counts as present even when it has no content, so the defaults are not
    // written into it.
    EXPECT_EQ(std::filesystem::file_size(empty), 0u);
}

}  // namespace

namespace {

// Discarding a conversation refuses its file offers; showing it hands every line over.
TEST_F(ReceiveTest, OpenFamilyShowOrDiscard) {
    // Runs the same three entries twice, discarding first and showing second. The offers have
    // different ids, 77 and 78, so that the server's list tells which of them was refused.
    SignInWithColleague();
    talkhub::WaitingList& w = window->Waiting();
    size_t conn = 0;
    ASSERT_TRUE(service.ConnOf(me.userid, conn));
    auto overs = [&] {
        std::vector<uint32_t> ids;
        for (auto& p : im.Packets(conn))
            if (p.GetCmd() == "DOWNLOAD_OVER") ids.push_back(p.GetAttribUL("fileid"));
        return ids;
    };
    for (bool show : {false, true}) {
        SCOPED_TRACE(show ? "show" : "discard");
        chat.Reset();
        const size_t before = chat.Packets().size();
        CCmdPacket line("XNS_IM", "MESSAGE", other, me.userid);
        CCmdPacket offer("XNS_FILE", "SEND_FILE", other, me.userid);
        offer.PutAttribUL("fileid", show ? 78 : 77);
        offer.PutAttribUL("sender", other);
        w.AddCmdPacketToVector(line, other, {}, 1, true, true);
        w.AddCmdPacketToVector(offer, other, {}, 4, true, true);
        w.AddCmdPacketToVector(line, other + 1, {}, 1, true, true);  // another conversation stays
        // The last argument of true stores each entry, file offer included, which gives three
        // rows.
        ASSERT_EQ(Rows().size(), 3u);
        talkhub::tagConversation conv{other, 0, {}};
        S().WindowMessage(show ? talkhub::WM_IM_OPEN_CONVERSATION : talkhub::WM_IM_DISCARD_CONVERSATION,
                          reinterpret_cast<uintptr_t>(&conv), 0);
        // Showing hands over the line and the offer, 2 packets; discarding hands over none.
        EXPECT_EQ(chat.Packets().size(), before + (show ? 2 : 0));
        ASSERT_EQ(w.Items().size(), 1u);
        EXPECT_EQ(w.Items()[0].key, other + 1);
        EXPECT_EQ(Rows().size(), 1u);
        if (!show) EXPECT_TRUE(PumpUntil([&] { return overs() == std::vector<uint32_t>{77}; }));
        // Clears the neighbour's line as well, so that the second pass starts from an empty list
        // and an empty store.
        conv.id = other + 1;
        S().WindowMessage(talkhub::WM_IM_DISCARD_CONVERSATION, reinterpret_cast<uintptr_t>(&conv), 0);
        EXPECT_TRUE(Rows().empty());
    }
    // Gives a late refusal of offer 78 time to reach the server before the final check that only
    // 77 was refused.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(overs(), std::vector<uint32_t>{77});
    // With nothing waiting, the show messages and a null conversation do nothing.
    S().WindowMessage(talkhub::WM_IM_SHOWMSG, 0, 0);
    S().WindowMessage(talkhub::WM_IM_SHOWUNREAD, 0, 0);
    S().WindowMessage(talkhub::WM_IM_OPEN_CONVERSATION, 0, 0);
    EXPECT_TRUE(w.Items().empty());
    // With the list empty the hand-over timer has stopped as well.
    EXPECT_FALSE(timers.Running(talkhub::TIMER_WAITPOP));
}

}  // namespace

namespace {

TEST_F(ReceiveTest, NotifierTextAndSettings) {
    SignInWithColleague();
    talkhub::WaitingList& w = window->Waiting();
    const QString t65(65, QChar(u'a')), t66(66, QChar(u'b'));
    // The limit is 65 characters with the dots included: 65 stay as they are, while 66 are cut to
    // 62 plus "...", which is 65 again.
    EXPECT_EQ(talkhub::WaitingList::CutNotifierText(t65), t65);
    EXPECT_EQ(talkhub::WaitingList::CutNotifierText(t66), QString(62, QChar(u'b')) + "...");
    CCmdPacket line("XNS_IM", "MESSAGE", other, me.userid);
    line.PutAttrib("msg", t66.toStdString());
    w.AddCmdPacketToVector(line, other, {}, 1, true, false);
    ASSERT_EQ(notifiers.texts.size(), 1u);
    EXPECT_EQ(notifiers.texts[0], QString(62, QChar(u'b')) + "...");
    // The default stay is in milliseconds, so 10 seconds.
    EXPECT_EQ(notifiers.stays[0], 10000u);
    // A picture shows its placeholder text; "always" stays a day; "do not show" shows nothing.
    WriteUserConfig("[Setting]\nIsShowWarnAlways=1\n");
    S().LoadUserSetting();
    line.PutAttrib("msg", "look /:<bo>pic</bo>");
    // Each step uses a new sender id, because a notifier appears only for a conversation that has
    // nothing waiting yet. A second line from the same one would show nothing whatever the
    // settings.
    w.AddCmdPacketToVector(line, other + 1, {}, 1, true, false);
    ASSERT_EQ(notifiers.texts.size(), 2u);
    // A day in milliseconds: 24 * 60 * 60 * 1000.
    EXPECT_EQ(notifiers.stays[1], 86400000u);
    EXPECT_FALSE(notifiers.texts[1].contains("/:<bo>"));
    WriteUserConfig("[Setting]\nIsNotShowWarn=1\n");
    S().LoadUserSetting();
    w.AddCmdPacketToVector(line, other + 2, {}, 1, true, false);
    EXPECT_EQ(notifiers.texts.size(), 2u);
    // With "show the conversation at once" it opens and no notifier shows.
    WriteUserConfig("[Setting]\nIsShowMsgDlgDirect=1\n");
    S().LoadUserSetting();
    // Nothing in this test opens a window by hand, so any growth of this count comes from the
    // conversation being opened by the setting.
    const size_t handed = chat.Packets().size();
    w.AddCmdPacketToVector(line, other + 3, {}, 1, true, false);
    EXPECT_EQ(notifiers.texts.size(), 2u);
    EXPECT_GT(chat.Packets().size(), handed);
}

}  // namespace

namespace {

TEST_F(ReceiveTest, AStoredLineThatNoLongerReadsIsSkipped) {
    SignInWithColleague();
    CDBManager* db = CDBManager::GetInstance();
    CCmdPacket out;
    CCmdPacket good("XNS_IM", "MESSAGE", other, me.userid);
    good.PutAttrib("msg", "kept");
    // Both rows are stored under the login id before the present one, because ReadWaitMsg brings
    // back only lines of earlier sign-ins. The first holds an empty packet, which cannot be turned
    // into an entry, and it comes first to show that reading goes on past it.
    ASSERT_TRUE(db->InsertWaitMsg(1, CCmdPacket(), S().LoginId() - 1, out));
    ASSERT_TRUE(db->InsertWaitMsg(1, good, S().LoginId() - 1, out));
    window->Waiting().ReadWaitMsg();
    const auto items = window->Waiting().Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].packet.GetAttrib("msg"), "kept");
    EXPECT_EQ(items[0].key, other);
    // The skipped row stays in the store next to the good one.
    EXPECT_EQ(Rows().size(), 2u);  // read back, not stored again
}

}  // namespace
