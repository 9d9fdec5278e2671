// One-to-one lines between two IM cores through the chat relay of the loopback messaging
// server, each core with its chat manager and a real server link.
#include "ChatTestSupport.h"
#include "FakeIMCore.h"
#include "FileTransSupport.h"
#include "fileserver/FileServer.h"
#include "msgserver/FileOffers.h"
#include "testfiles/TestFiles.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/MsgServer.h"

using namespace chattest;
using fakeimcore::FakeIMCore;

namespace {

constexpr uint32_t kA = 100;
constexpr uint32_t kB = 200;

// The name follows from the id, so 100 becomes "user100".
tagUserInfo UserRec(uint32_t id) {
    tagUserInfo u;
    u.userid = id;
    u.realname = "user" + std::to_string(id);
    return u;
}

// Time for the link code stands still until a test moves it, so no timeout can fall due by itself.
// The counter is atomic so that another thread may read it while the test advances it.
class ManualClock : public srvlink::ILinkClock {
public:
    uint32_t Now() override { return m_now.load(); }
    void Advance(uint32_t ms) { m_now += ms; }

private:
    std::atomic<uint32_t> m_now{0};
};

// Two cores, a and b, talk through one messaging server. A core connects to c2n, is told the port
// of im and signs in there, and relay, which is built on im, passes packets between the two. Time
// comes from two sources: clock drives the link, now drives the message store.
class RelayTest : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        srvlink::SetLinkClock(&clock);
        // The answer names the port of im, which is why Link connects to c2n.Port() and still ends
        // up at the messaging server.
        c2n.SetAnswer("127.0.0.1", im.Port(), 1700000000);
        a = std::make_unique<FakeIMCore>(UserRec(kA), folder.Path() + "/a");
        b = std::make_unique<FakeIMCore>(UserRec(kB), folder.Path() + "/b");
        // The lambda reads now at each call, so a test moves the store's time by adding to the
        // member.
        CDBManager::GetInstance()->SetClock([this] { return now; });
    }
    void TearDown() override {
        // The cores go first, while the servers and the link clock they use still exist. Drain
        // then handles what they left queued, and only after that is the clock taken out.
        a.reset();
        b.reset();
        Drain();
        srvlink::SetLinkClock(nullptr);
        ChatFixture::TearDown();
    }
    // Connected, signed in and the held lines asked for.
    bool Link(FakeIMCore& core) {
        // The end markers already received are counted before connecting. A core that links a
        // second time has old markers in its list, and without the count the wait would be over at
        // once.
        const size_t ends = Got(core, "USER_LEAVE_MSG_END").size();
        return core.Connect(c2n.Port()) &&
               PumpUntil([&] { return core.IsLinked() && Got(core, "USER_LEAVE_MSG_END").size() > ends; });
    }
    // Sends a packet as a window does (request 4025).
    void SendRaw(FakeIMCore& from, CCmdPacket p) {
        // The packet travels as an address inside the request. p is this call's own copy and stays
        // alive until OnChatMsgRequest has returned.
        CCmdPacket request;
        request.PutAttribUL(kChatmsgRequestId, CHATMSG_REQ_SENDPACKET);
        from.OnChatMsgRequest(request, 0, reinterpret_cast<uintptr_t>(&p));
    }
    // Filters everything the core has received so far and keeps the order. Nothing is taken out,
    // so the counts grow through a test and a later check has to allow for the earlier packets.
    std::vector<CCmdPacket> Got(FakeIMCore& core, const std::string& cmd) {
        std::vector<CCmdPacket> out;
        for (auto& p : core.Received())
            if (p.GetCmd() == cmd) out.push_back(p);
        return out;
    }

    ManualClock clock;
    msgserver::Server im;
    msgserver::ConnectionServer c2n;
    // Declared after im, which it refers to, so that it is destroyed before it.
    msgserver::ChatRelay relay{im};
    std::unique_ptr<FakeIMCore> a, b;
    int64_t now = 1700000000;
};

}  // namespace

TEST_F(RelayTest, TheSenderIsForcedAnsweredAndTheLineDelivered) {
    ASSERT_TRUE(Link(*a));
    ASSERT_TRUE(Link(*b));
    CCmdPacket line("XNS_IM", "MESSAGE", 999, kB);  // a forged sender
    line.PutAttrib("message", "hi");
    // This is the sender's own number. SEND_OK brings it back to A, so A can tell which line was
    // answered, while B's copy is only required to carry some number other than zero.
    line.PutAttribUL("msgid", 41);
    SendRaw(*a, line);
    ASSERT_TRUE(PumpUntil([&] { return !Got(*b, "MESSAGE").empty() && !Got(*a, "SEND_OK").empty(); }));
    const CCmdPacket got = Got(*b, "MESSAGE")[0];
    // The packet claimed to come from 999, but B sees 100, the user signed in on the link it came
    // through.
    EXPECT_EQ(got.GetFromUID(), kA);
    EXPECT_EQ(got.GetAttrib("message"), "hi");
    EXPECT_FALSE(got.GetAttrib("time").empty());
    EXPECT_NE(got.GetAttribUL("msgid"), 0u);
    EXPECT_EQ(Got(*a, "SEND_OK")[0].GetAttribUL("msgid"), 41u);
    // B's acknowledgement releases the held line.
    EXPECT_TRUE(relay.WaitHeldCount(kB, 0));
    // B had no window: the line is kept for it.
    EXPECT_EQ(b->Kept(kA), 1u);

    // A "time" that is there stays; user data reaches a bound user only.
    CCmdPacket data("XNS_IM", "USER_DATA", 0, kB);
    data.PutAttrib("time", "2026-01-01 00:00:00");
    SendRaw(*a, data);
    CCmdPacket nobody("XNS_IM", "USER_DATA", 0, 4242);
    SendRaw(*a, nobody);
    // Both outcomes are awaited together: the packet for B arrives, and the one for 4242, a user
    // with no link, lands in the dropped list.
    ASSERT_TRUE(PumpUntil([&] { return !Got(*b, "USER_DATA").empty() && relay.Dropped().size() == 1; }));
    EXPECT_EQ(Got(*b, "USER_DATA")[0].GetAttrib("time"), "2026-01-01 00:00:00");
    EXPECT_EQ(Got(*b, "USER_DATA")[0].GetFromUID(), kA);
    EXPECT_EQ(relay.Dropped()[0].GetToUID(), 4242u);
}

TEST_F(RelayTest, AnOfflineRecipientGetsTheHeldLinesOnceAtSignIn) {
    ASSERT_TRUE(Link(*a));
    for (const char* text : {"one", "two"}) {
        CCmdPacket line("XNS_IM", "MESSAGE", kA, kB);
        line.PutAttrib("message", text);
        SendRaw(*a, line);
    }
    // Both lines must be held before B signs in. Otherwise one could reach the server after the
    // sign-in and come as a live MESSAGE instead of a replayed one.
    ASSERT_TRUE(relay.WaitHeldCount(kB, 2));
    ASSERT_TRUE(Link(*b));
    ASSERT_TRUE(PumpUntil([&] { return !Got(*b, "USER_LEAVE_MSG_END").empty(); }));
    // Held lines come back under another command, FETCH_LEAVEWORD, in the order they were sent and
    // marked with offlineflag 1.
    auto replayed = Got(*b, "FETCH_LEAVEWORD");
    ASSERT_EQ(replayed.size(), 2u);
    EXPECT_EQ(replayed[0].GetAttrib("message"), "one");
    EXPECT_EQ(replayed[1].GetAttrib("message"), "two");
    EXPECT_EQ(replayed[0].GetAttribUL("offlineflag"), 1u);
    EXPECT_TRUE(relay.Held(kB).empty());
    // Asked again: nothing more.
    SendRaw(*b, CCmdPacket("XNS_IM", "GET_USER_LEAVE_MSG", kB, 0));
    // The sign-in gave the first end marker and this request gives the second. Once it is there
    // the answer is complete, so an unchanged count of two replayed lines shows that nothing was
    // sent again.
    ASSERT_TRUE(PumpUntil([&] { return Got(*b, "USER_LEAVE_MSG_END").size() == 2; }));
    EXPECT_EQ(Got(*b, "FETCH_LEAVEWORD").size(), 2u);
    // The kept lines reach the window when it opens, in order.
    EXPECT_EQ(b->Kept(kA), 2u);
    // Opening the window hands it both kept lines and empties the store for that sender: Kept goes
    // from 2 to 0.
    ASSERT_EQ(b->OpenUserMsgDlg(kA), 1);
    FakeUserDlg* wnd = factory.User(kA);
    ASSERT_NE(wnd, nullptr);
    ASSERT_EQ(wnd->packets.size(), 2u);
    EXPECT_EQ(wnd->packets[0].GetAttrib("message"), "one");
    EXPECT_EQ(b->Kept(kA), 0u);
}

TEST_F(RelayTest, ALineFromOneWindowReachesTheOtherWindow) {
    ASSERT_TRUE(Link(*a));
    ASSERT_TRUE(Link(*b));
    ASSERT_EQ(a->OpenUserMsgDlg(kB), 1);
    ASSERT_EQ(b->OpenUserMsgDlg(kA), 1);
    // Windows are looked up by the user they talk to. toB is therefore A's window and toA is B's.
    FakeUserDlg* toB = factory.User(kB);
    FakeUserDlg* toA = factory.User(kA);
    ASSERT_TRUE(toB && toA);
    toB->SendLine("hello B");
    ASSERT_TRUE(PumpUntil([&] { return !toA->packets.empty(); }));
    EXPECT_EQ(toA->packets[0].GetCmd(), "MESSAGE");
    EXPECT_EQ(toA->packets[0].GetAttrib("message"), "hello B");
    EXPECT_EQ(toA->packets[0].GetFromUID(), kA);
    EXPECT_EQ(flashed.size(), 1u);
    // A's store lets go of the line once the server answered.
    ASSERT_TRUE(PumpUntil([&] { return !Got(*a, "SEND_OK").empty(); }));
    // The next test shows that 30 more on this clock makes an unanswered line overdue. After 60 an
    // empty list means the line has left the store, not that it is still too young to be reported.
    now += 60;
    std::list<tagSendCmdPacket> lost;
    CDBManager::GetInstance()->GetLostCmdPacket(lost);
    EXPECT_TRUE(lost.empty());
    EXPECT_TRUE(relay.WaitHeldCount(kB, 0));
}

TEST_F(RelayTest, ASwallowedLineComesBackAsLostAndALostLinkStopsSending) {
    ASSERT_TRUE(Link(*a));
    ASSERT_EQ(a->OpenUserMsgDlg(kB), 1);
    FakeUserDlg* toB = factory.User(kB);
    // Set before the line is sent, so the relay drops it and A gets no SEND_OK for it.
    relay.SwallowNext("MESSAGE");
    toB->SendLine("lost line");
    ASSERT_TRUE(PumpUntil([&] { return relay.Dropped().size() == 1; }));
    EXPECT_EQ(a->CheckLost(), 0);  // not yet overdue
    now += 30;
    // Once now has moved by 30 the line counts as lost and goes to the window that sent it. It is
    // reported a single time, so the check after it returns 0.
    EXPECT_EQ(a->CheckLost(), 1);
    ASSERT_EQ(toB->lost.size(), 1u);
    EXPECT_EQ(toB->lost[0].packet.GetAttrib("message"), "lost line");
    EXPECT_EQ(a->CheckLost(), 0);

    // The server drops the link: event 7, nothing more is sent.
    size_t conn = 0;
    // Fills conn with the server's number for A's connection, which Close needs.
    ASSERT_TRUE(relay.ConnOf(kA, conn));
    // The link check runs only while the loss is awaited. Each round of the wait moves the link
    // clock by 1100, so the check falls due without real waiting.
    a->SetLinkCheck(true);
    im.Close(conn);
    ASSERT_TRUE(PumpUntil([&] {
        clock.Advance(1100);
        return !a->IsLinked();
    }));
    a->SetLinkCheck(false);
    EXPECT_TRUE(toB->messages.size() > 0 && toB->messages.back() == kMsgConnectionLost);
    // The window must hold the line back itself: the number of send requests is the same before
    // and after SendLine.
    const size_t sent = a->RequestsOf(CHATMSG_REQ_SENDPACKET).size();
    toB->SendLine("while down");
    EXPECT_EQ(a->RequestsOf(CHATMSG_REQ_SENDPACKET).size(), sent);

    // A new link signs in again, reports event 21 and asks for held lines.
    ASSERT_TRUE(a->Connect(c2n.Port()));
    ASSERT_TRUE(PumpUntil([&] { return a->IsLinked() && !Got(*a, "USER_LEAVE_MSG_END").empty(); }));
    toB->SendLine("after");
    // B never signs in during this test, so the line stays held. With a count of one and "after"
    // in first place, neither the swallowed line nor the one typed while the link was down has
    // reached the store.
    ASSERT_TRUE(relay.WaitHeldCount(kB, 1));
    EXPECT_EQ(relay.Held(kB)[0].GetAttrib("message"), "after");
}

// An offline file through the messaging server's file commands and the loopback file server:
// the upload's reply, the recipient's offer once the upload is complete, the download, the
// sender told by message type 7, and a refusal's "DOWNLOAD_OVER".
TEST_F(RelayTest, AnOfflineFileTravelsThroughTheServerStore) {
    // store is the directory of the file server, files holds the directories of both clients.
    testfiles::TempDir store("relaystore"), files("relayfiles");
    fileserver::FileServer fileServer(store.Path());
    msgserver::FileOffers offers(im, relay, "127.0.0.1", fileServer.Port());
    // Joins the two servers: the file server reports a complete upload by id, and offers then
    // sends the offer to the recipient.
    fileServer.OnUploadDone([&](uint32_t id, const std::string&) { offers.UploadFinished(id); });
    ASSERT_TRUE(Link(*a));
    ASSERT_TRUE(Link(*b));
    RecordingFileNotify na, nb;
    // Each transfer object sends its packets through the core of its own user, so the server sees
    // the right sender.
    na.toServer = [&](CCmdPacket& p) { SendRaw(*a, p); };
    nb.toServer = [&](CCmdPacket& p) { SendRaw(*b, p); };
    ChatmsgFileTrans ta(na), tb(nb);
    const QString dir = QString::fromStdString(files.Path());
    for (const char* d : {"ca", "ia", "cb", "ib"}) std::filesystem::create_directories(files.File(d));
    ta.InitFileTransManager(dir + "/ca/", dir + "/ia/", tagHostParamInfo{}, kA, kB);
    tb.InitFileTransManager(dir + "/cb/", dir + "/ib/", tagHostParamInfo{}, kB, kA);
    // Positions in the two received lists. They live outside carry, so a packet handled during one
    // wait is not handed over again in the next.
    size_t seenA = 0, seenB = 0;
    // Pumps until done() holds and meanwhile plays the part of a chat window: each new XNS_FILE
    // packet goes to the transfer object of the core that received it.
    const auto carry = [&](auto done) {
        return PumpUntil([&] {
            // The tuples hold pointers, so ++*seen moves the outer counters and not copies of
            // them.
            for (auto [core, seen, trans] : {std::tuple{a.get(), &seenA, &ta}, std::tuple{b.get(), &seenB, &tb}}) {
                const auto got = core->Received();
                for (; *seen < got.size(); ++*seen) {
                    CCmdPacket p = got[*seen];
                    if (p.GetXns() == "XNS_FILE") trans->OnReceivedIMFileCmdPacket(p);
                }
            }
            return done();
        }, 15000);
    };
    const std::string content = testfiles::Pattern(250000, 12);
    testfiles::WriteFile(files.File("off.txt"), content);
    tagSendFileInfo info;
    info.strFileName = "off.txt";
    info.strFilePath = QString::fromStdString(files.File("off.txt"));
    ASSERT_TRUE(ta.UpLoadFile(info, kB, 1));
    // The sender's "22" and the recipient's offer travel on different links and may come in either
    // order, so both are awaited.
    ASSERT_TRUE(carry([&] { return na.Has("22") && !nb.offered.empty(); }));
    EXPECT_TRUE(na.Has("3"));
    ASSERT_EQ(offers.Requests().size(), 1u);
    EXPECT_EQ(offers.Requests()[0].GetAttribUL("recipient"), kB);
    // Accepts by the number the offer has on B's side and names the target path. The file read
    // back must equal the 250000 bytes that were uploaded.
    tb.StartRsvFile(kA, nb.offered[0], dir + "/ib/off.txt");
    ASSERT_TRUE(carry([&] { return nb.Has("17"); }));
    EXPECT_EQ(testfiles::ReadFile(files.File("ib/off.txt")), content);

    // A second upload, refused by the recipient: the server hears "DOWNLOAD_OVER".
    ASSERT_TRUE(ta.UpLoadFile(info, kB, 1));
    // The accepted offer is still in the list, so the new one is the second.
    ASSERT_TRUE(carry([&] { return nb.offered.size() == 2; }));
    const uint32_t refused = nb.offered[1];
    // The server knows the file by fileId, while refused is only B's own number for the offer. The
    // id is read before CancelDownloadFile, while the entry can still be found.
    const uint32_t fileId = tb.FindDownloadFile(refused)->fileId;
    CCmdPacket over("XNS_FILE", "DOWNLOAD_OVER", kB, kB);
    over.PutAttribUL("fileid", fileId);
    SendRaw(*b, over);
    tb.CancelDownloadFile(refused);
    ASSERT_TRUE(PumpUntil([&] { return !offers.DownloadsOver().empty(); }));
    EXPECT_EQ(offers.DownloadsOver()[0], fileId);
    // A repeated report of the same upload returns false, so the recipient does not get a second
    // offer.
    EXPECT_FALSE(offers.UploadFinished(fileId));  // offered once
}

// A file for a recipient who is not signed in: the upload completes, and the offer comes when
// the recipient signs in, once.
TEST_F(RelayTest, AnOfflineRecipientGetsTheOfferWhenItSignsIn) {
    testfiles::TempDir store("laterstore"), files("laterfiles");
    fileserver::FileServer fileServer(store.Path());
    msgserver::FileOffers offers(im, relay, "127.0.0.1", fileServer.Port());
    fileServer.OnUploadDone([&](uint32_t id, const std::string&) { offers.UploadFinished(id); });
    ASSERT_TRUE(Link(*a));
    RecordingFileNotify na;
    na.toServer = [&](CCmdPacket& p) { SendRaw(*a, p); };
    ChatmsgFileTrans ta(na);
    const QString dir = QString::fromStdString(files.Path());
    std::filesystem::create_directories(files.File("ca"));
    ta.InitFileTransManager(dir + "/ca/", dir + "/ca/", tagHostParamInfo{}, kA, kB);
    size_t seen = 0;
    testfiles::WriteFile(files.File("later.txt"), testfiles::Pattern(40000, 7));
    tagSendFileInfo info;
    info.strFileName = "later.txt";
    info.strFilePath = QString::fromStdString(files.File("later.txt"));
    ASSERT_TRUE(ta.UpLoadFile(info, kB, 1));
    // Only the sender's side is pumped into a transfer object here. B has no link yet, so the wait
    // ends with A's "22" and not with an offer.
    ASSERT_TRUE(PumpUntil([&] {
        const auto got = a->Received();
        for (; seen < got.size(); ++seen) {
            CCmdPacket p = got[seen];
            if (p.GetXns() == "XNS_FILE") ta.OnReceivedIMFileCmdPacket(p);
        }
        return na.Has("22");
    }, 15000));
    // The server has recorded the upload request while the recipient is still away. The offer
    // checked below can therefore only be triggered by B's sign-in.
    ASSERT_EQ(offers.Requests().size(), 1u);
    ASSERT_TRUE(Link(*b));
    ASSERT_TRUE(PumpUntil([&] { return Got(*b, "DOWNLOAD_OFFLINE_FILE").size() == 1; }));
    const CCmdPacket offer = Got(*b, "DOWNLOAD_OFFLINE_FILE")[0];
    EXPECT_EQ(offer.GetAttrib("filename"), "later.txt");
    EXPECT_EQ(offer.GetAttribUL("sender"), kA);
    EXPECT_EQ(offer.GetAttribUL("size"), 40000u);
}

// A file and a picture for a work group: offered to every other member with the group as
// recipient, once; a member who signs in later gets the offers then.
TEST_F(RelayTest, AGroupUploadIsOfferedToEveryOtherMember) {
    constexpr uint32_t kC = 300, kTeam = 55;
    // Group 55 has three members and any other id has none. The relay asks this function who
    // belongs to a group when something is addressed to it.
    relay.SetGroupUsers([](uint32_t group) {
        return group == kTeam ? std::vector<uint32_t>{kA, kB, kC} : std::vector<uint32_t>{};
    });
    testfiles::TempDir store("groupstore"), files("groupfiles");
    fileserver::FileServer fileServer(store.Path());
    msgserver::FileOffers offers(im, relay, "127.0.0.1", fileServer.Port());
    fileServer.OnUploadDone([&](uint32_t id, const std::string&) { offers.UploadFinished(id); });
    // Created now but linked only after both uploads, to play the member who comes late.
    auto c = std::make_unique<FakeIMCore>(UserRec(kC), folder.Path() + "/c");
    ASSERT_TRUE(Link(*a));
    ASSERT_TRUE(Link(*b));
    RecordingFileNotify na;
    na.toServer = [&](CCmdPacket& p) { SendRaw(*a, p); };
    ChatmsgFileTrans ta(na);
    const QString dir = QString::fromStdString(files.Path());
    std::filesystem::create_directories(files.File("ca"));
    ta.InitFileTransManager(dir + "/ca/", dir + "/ca/", tagHostParamInfo{}, kA, kTeam);
    size_t seen = 0;
    const auto carry = [&](auto done) {
        return PumpUntil([&] {
            const auto got = a->Received();
            for (; seen < got.size(); ++seen) {
                CCmdPacket p = got[seen];
                if (p.GetXns() == "XNS_FILE") ta.OnReceivedIMFileCmdPacket(p);
            }
            return done();
        }, 15000);
    };
    testfiles::WriteFile(files.File("team.txt"), testfiles::Pattern(30000, 3));
    testfiles::WriteFile(files.File("shot.jpg"), testfiles::Pattern(2000, 5));
    for (const char* name : {"team.txt", "shot.jpg"}) {
        tagSendFileInfo info;
        info.strFileName = QString::fromLatin1(name);
        info.strFilePath = QString::fromStdString(files.File(name));
        // The picture gets type 2 and the text file type 1. Both are sent as group uploads with
        // send type 2.
        info.ulFileType = std::string(name) == "shot.jpg" ? 2 : 1;
        info.ulSendType = 2;
        ASSERT_TRUE(ta.UpLoadFile(info, kTeam, 1));
    }
    ASSERT_TRUE(carry([&] { return Got(*b, "DOWNLOAD_FILE").size() == 2; }));
    const auto atB = Got(*b, "DOWNLOAD_FILE");
    for (const CCmdPacket& p : atB) {
        EXPECT_EQ(p.GetAttribUL("recipient"), kTeam);
        EXPECT_EQ(p.GetAttribUL("sender"), kA);
    }
    // The two offers may come in either order, so the types are added: 1 + 2 is 3.
    EXPECT_EQ(atB[0].GetAttribUC("filetype") + atB[1].GetAttribUC("filetype"), 3);
    EXPECT_TRUE(Got(*a, "DOWNLOAD_FILE").empty());
    ASSERT_TRUE(Link(*c));
    ASSERT_TRUE(PumpUntil([&] { return Got(*c, "DOWNLOAD_FILE").size() == 2; }));
    // C's first offer has the same file id as B's first, so both members are pointed at one stored
    // upload.
    EXPECT_EQ(Got(*c, "DOWNLOAD_FILE")[0].GetAttribUL("fileid"), atB[0].GetAttribUL("fileid"));
    // c is a local that TearDown does not know of, so it is released here, before TearDown drains
    // the queue.
    c.reset();
}
