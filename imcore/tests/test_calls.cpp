// Call signalling, user data and file offers of a signed-in module window: what goes to the
// open chat window, what waits (with which kind, notifier and stored copy), the call's
// acknowledgement and its ring.
#include <fstream>

#include "SessionFixture.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImReceive.h"

using namespace thtest;
using talkhub::WaitingList;

namespace {

// Records sound requests without playing them. One-off sounds are counted, while Loop() and Stop()
// flip a flag that tells whether the ring is on; the file name stays readable after a stop.
class Ring : public talkhub::ISoundPlayer {
public:
    void Play(const std::u16string&) override { ++played; }
    void Loop(const std::u16string& file) override {
        looping = true;
        loopFile = QZ_Base::UnicodeToUtf8(file);
    }
    void Stop() override { looping = false; }
    int played = 0;
    bool looping = false;
    std::string loopFile;
};

// Calls the client's receive handlers directly with hand-made packets and reads the outcome from
// three places: the waiting list, the recorded chat window and the stored rows. Only replies such
// as CALL_ACK travel to the server.
class CallsTest : public SessionFixture {
protected:
    void SignInNow() {
        SignInOnStore();
        // Installed after signing in, so the counter covers only sounds requested from here on.
        window->ImClient().SetSoundPlayer(&ring);
        other = org.users[3].info.userid;
    }
    WaitingList& W() { return window->Waiting(); }
    talkhub::CIMCImpl& C() { return window->ImClient(); }
    size_t StoredRows() {
        std::list<tagWaitMsg> rows;
        CDBManager::GetInstance()->SelectWaitMsg(-1, rows);
        return rows.size();
    }
    // The one item waiting now: "kind notifier stored"; "none" or "many" otherwise.
    std::string Waiting(size_t storedBefore) {
        auto items = W().Items();
        if (items.empty()) return "none";
        if (items.size() > 1) return "many";
        return std::to_string(items[0].kind) + " " + std::to_string(items[0].notifier) + " " +
               std::to_string(StoredRows() - storedBefore) + " key " + std::to_string(items[0].key);
    }
    // Run before each table row: a waiting item left over would make the next result "many", and a
    // chat window left open would change where the next packet goes.
    void Reset() {
        W().Clear();
        chat.Reset();
    }

    uint32_t other = 0;
    Ring ring;
};

// Each subcommand is tried with the chat window open or closed, since that decides between handing
// over, waiting with or without a notifier, and dropping. Subcommands 8, 11 and 14 leave nothing
// behind.
TEST_F(CallsTest, UserDataByItsSubcommand) {
    SignInNow();
    const uint32_t group = 7100, peer = org.users[4].info.userid;
    // Called with false this mutes the group, as the row for 7200 shows: its packet leaves no
    // waiting item, while the same packet for group 7100 gives "15 1 1".
    CDBManager::GetInstance()->ShieldGroup(0, 7200, false);
    struct Row {
        uint16_t subcmd;
        bool open;        // the window of the key is open
        uint32_t msgtype; // subcmd 1
        bool issender;    // subcmd 12
        uint32_t groupid; // subcmd 6
        std::string want; // the waiting item, "none", or "window" (handed over at once)
        int sounds;
    };
    const std::string o = " key " + std::to_string(other);
    const std::string p = " key " + std::to_string(peer);
    const std::string g = " key " + std::to_string(group);
    // For subcommand 1 with the window closed, msgtype 19 is dropped. 0x10014 has 0x0014, that is
    // 20, in its low 16 bits, so it waits, is stored and plays the one sound of the table.
    // Elsewhere an open window mostly changes "1 1" to "0 0": no notifier and no stored copy.
    const std::vector<Row> rows = {
        {1, true, 19, false, 0, "8 0 0" + o, 0},
        {1, false, 19, false, 0, "none", 0},
        {1, false, 0x10014, false, 0, "8 0 1" + o, 1},  // only the low 16 bits count
        {2, false, 0, false, 0, "4 1 0" + o, 0},
        {2, true, 0, false, 0, "4 0 0" + o, 0},
        {3, true, 0, false, 0, "window", 0},
        {3, false, 0, false, 0, "none", 0},
        {4, true, 0, false, 0, "window", 0},
        {7, false, 0, false, 0, "none", 0},
        {13, true, 0, false, 0, "window", 0},
        {5, false, 0, false, 0, "6 0 1" + o, 0},
        {5, true, 0, false, 0, "6 0 0" + o, 0},
        {6, true, 0, false, group, "15 0 0" + g, 0},
        {6, false, 0, false, group, "15 1 1" + g, 0},
        {6, false, 0, false, 7200, "none", 0},  // the group is muted
        {6, false, 0, false, 0, "3 1 1" + o, 0},
        {6, true, 0, false, 0, "3 0 0" + o, 0},
        {12, false, 0, true, 0, "7 1 1" + p, 0},  // keyed by "fromuid"
        {12, true, 0, true, 0, "7 0 0" + p, 0},
        {12, true, 0, false, 0, "window", 0},
        {12, false, 0, false, 0, "none", 0},
        {8, true, 0, false, 0, "none", 0},
        {11, false, 0, false, 0, "none", 0},
        {14, true, 0, false, 0, "none", 0},
    };
    // Both switches have to be on for the sound column to mean anything, and the file takes effect
    // only through LoadUserSetting().
    WriteUserConfig("[Setting]\nEnableSound=1\nEnableSoundMsg=1\n");
    window->LoadUserSetting();
    ASSERT_TRUE(S().UserSetting().enableSound && S().UserSetting().enableSoundMsg);
    for (const Row& r : rows) {
        SCOPED_TRACE("subcmd " + std::to_string(r.subcmd) + " open " + std::to_string(r.open) + " want " + r.want);
        Reset();
        // Picks the conversation the packet belongs to: the peer for subcommand 12, the group if
        // one is given, otherwise the sender. The open window has to be registered under this same
        // key.
        const uint32_t key = r.subcmd == 12 ? peer : r.groupid ? r.groupid : other;
        if (r.open) chat.SetOpen(r.groupid ? CHATMSG_HAS_TEMPGROUPMSGDLG : CHATMSG_HAS_USERMSGDLG, key);
        // For subcommand 12 the packet comes from the peer while the handler below is still called
        // with the other user's id. The two differ on purpose: the expected key shows that the
        // packet's own sender is the one used.
        CCmdPacket packet("XNS_IM", "USER_DATA", r.subcmd == 12 ? peer : other, me.userid);
        packet.PutAttribUS("subcmd", r.subcmd);
        // Zero values are left out of the packet, so these rows also cover an absent attribute.
        if (r.msgtype) packet.PutAttribUL("msgtype", r.msgtype);
        if (r.issender) packet.PutAttribBL("issender", true);
        if (r.groupid) packet.PutAttribUL("groupid", r.groupid);
        // Baselines are taken after the packet is built and right before the handler, so only its
        // own effects are counted.
        const size_t stored = StoredRows(), handed = chat.Packets().size();
        const int sounds = ring.played;
        C().OnMsgUserData(other, packet);
        // Handing over and waiting exclude each other: either one packet reaches the window and
        // nothing waits, or the item is as expected and the window gets nothing.
        if (r.want == "window") {
            EXPECT_EQ(Waiting(stored), "none");
            EXPECT_EQ(chat.Packets().size(), handed + 1);
        } else {
            EXPECT_EQ(Waiting(stored), r.want);
            EXPECT_EQ(chat.Packets().size(), handed);
        }
        EXPECT_EQ(ring.played - sounds, r.sounds);
    }
}

// The acknowledgement does not depend on the user: it leaves while the call is still waiting and
// no window is open.
TEST_F(CallsTest, CallIsAcknowledgedAtOnceAndWaitsForItsWindow) {
    SignInNow();
    CCmdPacket call("XNS_IM", "CALL", other, me.userid);
    call.PutAttribUL("callid", 9001);
    C().OnVideoCall(other, call);
    ASSERT_TRUE(PumpUntil([&] { return Sent("CALL_ACK").size() == 1; }));
    const CCmdPacket ack = Sent("CALL_ACK")[0];
    EXPECT_EQ(ack.GetAttribUL("callid"), 9001u);
    // No video settings were written in this test, so 320 by 240 are the default sizes; the next
    // test sets its own.
    EXPECT_EQ(ack.GetAttribUL("width"), 320u);
    EXPECT_EQ(ack.GetAttribUL("height"), 240u);
    EXPECT_EQ(ack.GetToUID(), other);
    EXPECT_FALSE(ring.looping);
    EXPECT_EQ(Waiting(StoredRows()), "26 1 0 key " + std::to_string(other));

    // Signalling after it waits without notifier; all goes over when the window opens.
    CCmdPacket hang("XNS_IM", "HUANGUP", other, me.userid);
    C().OnVideoCall(other, hang);
    CCmdPacket other1("XNS_IM", "SOMETHING", other, me.userid);
    C().OnVideoCall(other, other1);
    auto items = W().Items();
    // Three signals have come in, the call, the hang-up and an unknown command, yet two items
    // wait, and the same number of packets is handed over when the conversation opens.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].notifier && items[1].notifier);
    EXPECT_EQ(items[0].kind, 26u);
    EXPECT_EQ(items[1].kind, 26u);
    talkhub::tagConversation conv{other, 0, {}};
    S().WindowMessage(talkhub::WM_IM_OPEN_CONVERSATION, reinterpret_cast<uintptr_t>(&conv), 0);
    ASSERT_EQ(chat.Packets().size(), 2u);
    EXPECT_TRUE(W().Items().empty());

    // A call while the window is open waits without notifier.
    Reset();
    chat.SetOpen(CHATMSG_HAS_USERMSGDLG, other);
    C().OnVideoCall(other, call);
    EXPECT_EQ(Waiting(StoredRows()), "26 0 0 key " + std::to_string(other));
}

// Ringing belongs to one caller. Only that caller's hang-up, or opening or dropping the waiting
// call, ends it.
TEST_F(CallsTest, VideoSettingsAndTheRing) {
    SignInNow();
    // No LoadUserSetting() follows here, so the call handling has to pick these values up from the
    // file by itself.
    WriteUserConfig("[VideoSetting]\nwidth=640\nheight=480\nIsVideoRing=1\n");
    CCmdPacket call("XNS_IM", "CALL", other, me.userid);
    call.PutAttribUL("callid", 7);
    C().OnVideoCall(other, call);
    ASSERT_TRUE(PumpUntil([&] { return Sent("CALL_ACK").size() == 1; }));
    EXPECT_EQ(Sent("CALL_ACK")[0].GetAttribUL("width"), 640u);
    EXPECT_EQ(Sent("CALL_ACK")[0].GetAttribUL("height"), 480u);
    EXPECT_TRUE(ring.looping);
    // Only the end of the path is checked, because the folder in front depends on the
    // installation.
    EXPECT_NE(ring.loopFile.find("sound/yinpin.wav"), std::string::npos);
    EXPECT_EQ(C().RingingCaller(), other);

    // Another user's hang-up leaves it; the caller's stops it before any window took the call.
    const uint32_t third = org.users[5].info.userid;
    CCmdPacket hang("XNS_IM", "HUANGUP", third, me.userid);
    C().OnVideoCall(third, hang);
    EXPECT_TRUE(ring.looping);
    // No window has taken the call yet, so the stop must come from the arriving hang-up and not
    // from a window opening.
    C().OnVideoCall(other, hang);
    EXPECT_FALSE(ring.looping);

    // A waiting call that is opened stops its ring, one that is dropped too.
    for (bool show : {true, false}) {
        SCOPED_TRACE(show);
        Reset();
        C().OnVideoCall(other, call);
        // Without a ring that is really on, the check after the message would pass without proving
        // anything.
        ASSERT_TRUE(ring.looping);
        talkhub::tagConversation conv{other, 0, {}};
        S().WindowMessage(show ? talkhub::WM_IM_OPEN_CONVERSATION : talkhub::WM_IM_DISCARD_CONVERSATION,
                          reinterpret_cast<uintptr_t>(&conv), 0);
        EXPECT_FALSE(ring.looping);
        EXPECT_EQ(C().RingingCaller(), 0u);
    }
}

// Offers differ by file type, by offline or live, and by user or temporary group. An upload
// request, by contrast, concerns only an open window and is dropped without one.
TEST_F(CallsTest, FileOffersByKindAndConversation) {
    SignInNow();
    const uint32_t group = 7300;
    struct Row {
        bool temp;
        std::string cmd;
        uint8_t filetype;
        uint32_t offlineflag;
        bool open;
        std::string want;
    };
    const std::string o = " key " + std::to_string(other);
    const std::string g = " key " + std::to_string(group);
    // An offline offer is recognised by the flag or by the command: both give kind 5, against 4
    // for a live one. The group rows follow the same pattern with 18 and 16, and file type 2
    // becomes 3 or 15. Unlisted types such as 7 and 9 count as live offers.
    const std::vector<Row> rows = {
        {false, "DOWNLOAD_FILE", 1, 0, false, "4 1 1" + o},
        {false, "DOWNLOAD_FILE", 1, 0, true, "4 0 0" + o},
        {false, "DOWNLOAD_FILE", 1, 1, false, "5 0 1" + o},
        {false, "DOWNLOAD_OFFLINE_FILE", 1, 0, false, "5 0 1" + o},
        {false, "DOWNLOAD_FILE", 2, 0, false, "3 0 1" + o},
        {false, "DOWNLOAD_FILE", 9, 0, false, "4 1 1" + o},  // another file type: a live offer
        {false, "UPLOAD_REQ", 1, 0, true, "window"},
        {false, "UPLOAD_REQ", 1, 0, false, "none"},
        {true, "DOWNLOAD_FILE", 1, 0, false, "16 1 1" + g},
        {true, "DOWNLOAD_FILE", 1, 0, true, "16 0 0" + g},
        {true, "DOWNLOAD_OFFLINE_FILE", 1, 0, false, "18 0 1" + g},
        {true, "DOWNLOAD_FILE", 2, 0, false, "15 0 1" + g},
        {true, "DOWNLOAD_FILE", 7, 0, false, "16 1 1" + g},
        {true, "UPLOAD_REQ", 1, 0, true, "window"},
        {true, "UPLOAD_REQ", 1, 0, false, "none"},
        {true, "DELETE_FILE", 1, 0, false, "none"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.temp ? "temp " : "user ") + r.cmd + " type " + std::to_string(r.filetype));
        Reset();
        CCmdPacket p("XNS_FILE", r.cmd, other, me.userid);
        p.PutAttribUC("sendtype", r.temp ? 3 : 1);
        p.PutAttribUC("filetype", r.filetype);
        p.PutAttribUL("offlineflag", r.offlineflag);
        p.PutAttribUL("sender", other);
        // An upload request in a user chat names the peer as recipient, while offers name the
        // signed-in user; the expected key is the peer's either way.
        p.PutAttribUL("recipient", r.temp ? group : (r.cmd == "UPLOAD_REQ" ? other : me.userid));
        p.PutAttribUL("fileid", 600);
        if (r.open) chat.SetOpen(r.temp ? CHATMSG_HAS_TEMPGROUPMSGDLG : CHATMSG_HAS_USERMSGDLG, r.temp ? group : other);
        const size_t stored = StoredRows();
        const auto before = chat.Events().size();
        // The handler is chosen here by the test, so the sorting of packets by "sendtype" is not
        // part of what this loop checks.
        if (r.temp) C().OnTempGroupFileCmdPacket(p);
        else C().OnUserFileCmdPacket(p);
        if (r.want == "window") {
            EXPECT_EQ(Waiting(stored), "none");
            // Has to stop the test if no event was added: back() below would otherwise read an
            // older event or an empty list.
            ASSERT_FALSE(chat.Events().size() == before);
            EXPECT_EQ(chat.Events().back().kind, r.temp ? uint32_t(CHATMSG_TEMPGROUP_CMDPACKET)
                                                        : uint32_t(CHATMSG_USER_CMDPACKET));
        } else {
            EXPECT_EQ(Waiting(stored), r.want);
        }
    }

    // An offer of another type is counted unread and can be turned down like any other.
    Reset();
    CCmdPacket odd("XNS_FILE", "DOWNLOAD_FILE", other, me.userid);
    odd.PutAttribUC("sendtype", 1);
    odd.PutAttribUC("filetype", 5);
    odd.PutAttribUL("sender", other);
    odd.PutAttribUL("fileid", 601);
    C().OnUserFileCmdPacket(odd);
    EXPECT_EQ(W().CountUnread(), 1);
    talkhub::tagConversation conv{other, 0, {}};
    // Turning the offer down removes it from the unread count and also tells the server, with the
    // file id taken from the waiting packet.
    S().WindowMessage(talkhub::WM_IM_DISCARD_CONVERSATION, reinterpret_cast<uintptr_t>(&conv), 0);
    EXPECT_EQ(W().CountUnread(), 0);
    ASSERT_TRUE(PumpUntil([&] { return Sent("DOWNLOAD_OVER").size() == 1; }));
    const CCmdPacket over = Sent("DOWNLOAD_OVER")[0];
    EXPECT_EQ(over.GetAttribUL("fileid"), 601u);
    EXPECT_EQ(over.GetFromUID(), me.userid);
    // The notice is addressed to the signed-in user's own id on both ends, not to the user who
    // offered the file.
    EXPECT_EQ(over.GetToUID(), me.userid);
    EXPECT_TRUE(C().SendDownloadOver(602));
    // Sent packets add up over the test, so the second notice is seen as a count of 2.
    ASSERT_TRUE(PumpUntil([&] { return Sent("DOWNLOAD_OVER").size() == 2; }));
}

}  // namespace
