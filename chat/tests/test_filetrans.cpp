// The file helper of a chat window: two users, each with a real file manager, over the
// loopback data relay and file server; the test carries their packets and plays the
// messaging server's file commands.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTcpServer>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <memory>

#include "ChatTestSupport.h"
#include "ChatmsgFileTransfer.h"
#include "datachan/DataChannel.h"
#include "datarelay/DataRelay.h"
#include "fileserver/FileServer.h"
#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/P2P.h"
#include "qzbase/ServerTime.h"
#include "testfiles/TestFiles.h"

namespace {
namespace fs = std::filesystem;
using chattest::PumpUntil;
using testfiles::ReadFile;
using testfiles::WriteFile;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Wire holds pointers to Side while Side keeps a reference to Wire, so one must be declared ahead.
// For the same reason the bodies of ServerGot and UploadFinished stand after Side, where its
// members are known.
class Side;

// The two users' packets: user data between them, "XNS_FILE" to and from the server.
struct Wire {
    datarelay::Relay relay;
    // The store folder stands before the server because the server is built from its path, and
    // members are destroyed in reverse order, so the folder outlives the server that serves it.
    testfiles::TempDir store{"chatstore"};
    fileserver::FileServer server{store.Path()};
    Side* sides[2] = {};
    // The first upload request gets 500, the second 501. The store test relies on this when it
    // reads UploadPath(500).
    uint32_t nextFileId = 500;
    // When false, a request is still recorded in toServer but gets no reply and no pending offer,
    // so the upload stays unanswered at its sender.
    bool answerUploads = true;
    std::vector<CCmdPacket> toServer;
    // The value held is the offer packet already addressed to the recipient. It is built when the
    // request comes in and kept back until UploadFinished sends it.
    std::map<uint32_t, CCmdPacket> pendingUploads;  // local file channel id → request
    // Both sides must be entered in the array before packets flow: a side that is not sides[0]
    // gets sides[0], and an unset partner comes out as null, which UploadFinished checks but
    // SendUserDataPacket does not.
    Side* Other(Side* s) { return sides[0] == s ? sides[1] : sides[0]; }
    void ServerGot(Side* from, const CCmdPacket& p);
    void UploadFinished(Side* from, uint32_t localId);
};

// Stands in for the chat window. Each callback writes a short journal entry, a number and mostly
// an id, such as "6:" plus the send id, and the tests judge the helper by these entries. The
// getters hand the helper this side's own folders and relay address, and the outgoing packets go
// to the Wire.
class Side : public ChatmsgFileTransNotify {
public:
    // The folders are made before InitFileTransManager gets their paths. The group is null for the
    // sides of FileTransTest; the direct tests pass a client's local relay, which is what opens
    // the direct route to the partner.
    Side(Wire& wire, uint32_t self, uint32_t peer, CLocalMCUManager* group = nullptr)
        : wire(wire), self(self), peer(peer) {
        trans = std::make_unique<ChatmsgFileTrans>(*this, group);
        fs::create_directories(cache.File("c"));
        fs::create_directories(pictures.Path());
        tagHostParamInfo proxy;
        trans->InitFileTransManager(Q(cache.File("c/")), Q(inbox.Path() + "/"), proxy, self, peer);
    }
    // Destroys the helper while the journal, the lists and the temporary folders still exist, so a
    // callback made during its teardown still finds a whole Side.
    ~Side() override { trans.reset(); }

    // Reaches the server within the call, with no event loop between, so a test can look at
    // wire.toServer as soon as the send returns.
    void SendCmdpacket(CCmdPacket& p) override {
        Add("0");
        wire.ServerGot(this, p);
    }
    void SendUserDataPacket(uint32_t uid, CCmdPacket* p) override {
        // The entry joins both kinds of packet number: subcmd 1 with msgtype 14 gives "1:1/14",
        // which the direct test looks for.
        Add("1:" + std::to_string(p->GetAttribUS("subcmd")) + "/" + std::to_string(p->GetAttribUL("msgtype")));
        // The copy is stamped with command, sender and recipient as a server would do it, leaving
        // the caller's packet as it was. It also has to outlive the call, since delivery happens
        // later.
        CCmdPacket copy = *p;
        copy.SetCmd("USER_DATA");
        copy.SetFromUID(self);
        copy.SetToUID(uid);
        sent.push_back(copy);
        if (!deliver) return;
        Side* to = wire.Other(this);
        // Delivery waits for the event loop, so the partner's helper is not entered from inside
        // the sender's call. A test therefore has to pump before it sees any effect on the other
        // side.
        QTimer::singleShot(0, [to, copy]() mutable { to->trans->OnReceivedIMFileCmdPacket(copy); });
    }
    void OnUploadFileCreated(const tagSendFileInfo& i) override { Add("2:" + std::to_string(i.ulFileChannelID)); }
    void OnUploadFileStarted(uint32_t id) override { Add("3:" + std::to_string(id)); }
    void OnFileProgress(uint32_t id, uint32_t, float) override { Add("4:" + std::to_string(id)); }
    void OnDownloadFileOffered(uint32_t id) override {
        Add("5");
        offered.push_back(id);
    }
    void OnSendFileCreated(const tagSendFileInfo& i) override { Add("6:" + std::to_string(i.ulSendID)); }
    void OnFileCanceled(uint32_t id) override { Add("7:" + std::to_string(id)); }
    void OnFilePutRejected(uint32_t id) override { Add("8:" + std::to_string(id)); }
    void OnFilePutCall(const tagMcuFileInfo& i) override {
        Add("9");
        offers.push_back(i);
    }
    void OnFilePutAccepted(const tagSendFileInfo& i) override { Add("10:" + std::to_string(i.ulSendID)); }
    void OnFileSendHungUp(CCmdPacket&) override { Add("11"); }
    void OnFileRecvHungUp(uint32_t, uint16_t change) override { Add("12:" + std::to_string(change)); }
    // The second number tells the routes apart: the tests expect 1 for a file from the partner and
    // 0 for a download from the store, as in "13:7,1" against "13:7,0".
    void OnFileTransStarted(uint32_t id, int peerFlag) override {
        Add("13:" + std::to_string(id) + "," + std::to_string(peerFlag));
    }
    void OnRsvFileStarted(uint32_t id) override { Add("14:" + std::to_string(id)); }
    void OnRsvFileStartFailed(const QString&, uint64_t) override { Add("15"); }
    void OnFileReceived(uint32_t from, const QString& path, uint64_t) override {
        Add("16:" + std::to_string(from));
        received.push_back(path);
    }
    void OnOfflineFileReceived(uint32_t, const QString&, uint64_t) override { Add("17"); }
    void OnOfflineFileRefused(uint32_t, const QString&, uint64_t) override { Add("18"); }
    void OnImageUploadOver(const tagSendFileInfo&) override { Add("19"); }
    void OnImagDownloadOver(const tagFileTransItem& i) override {
        Add("20");
        pictures_done.push_back(i.localPathName);
    }
    void OnImagDownloadFailed(const tagFileTransItem&) override { Add("21"); }
    void OnFileSent(const tagSendFileInfo&) override { Add("22"); }
    void OnFileTransFailed(const QString&, uint64_t) override { Add("23"); }
    // The callback gets an id without the kind of transfer, so both cancels are tried with it.
    // With eraseOnHangup set, the record disappears while HangupAllFileCall is still going through
    // its transfers, which is the case its test is after.
    void HangupFileSendCall(uint32_t id, bool flag) override {
        Add("24:" + std::to_string(id));
        if (eraseOnHangup) {
            trans->CancelSendFile(id, true);
            trans->CancelUploadFile(id);
        }
        (void)flag;
    }
    void HangupFileRingCall(uint32_t id, bool) override {
        Add("25:" + std::to_string(id));
        if (eraseOnHangup) {
            trans->CancelRecvFile(id, true, true);
            trans->CancelDownloadFile(id);
        }
    }
    void GetImageDir(QString& dir) override { dir = Q(pictures.Path() + "/"); }
    // An unusable relay shows as a cleared address with port 0, and a peer send then turns to the
    // store. A non-zero relayPort replaces the wire's relay, which lets a test move a side to a
    // second one.
    void GetMcuServerAddr(tagMcuServerAddr& a) override {
        a = {};
        if (!relayUsable) return;
        a.sip0 = "127.0.0.1";
        // The same loopback address as a number, highest byte first: 0x7F is 127, followed by 0, 0
        // and 1.
        a.ip0 = 0x7F000001;
        a.port = relayPort ? relayPort : wire.relay.Port();
    }
    void GetUserDir(QString& dir) override { dir = Q(user.Path()); }
    void ShowDiskSpaceBox() override { Add("box"); }

    void Add(const std::string& s) { journal.push_back(s); }
    size_t Count(const std::string& s) const { return size_t(std::count(journal.begin(), journal.end(), s)); }
    bool Has(const std::string& s) const { return Count(s) > 0; }
    // rfind with start position 0 can match at the beginning only, so this is a "starts with"
    // test. Keep the colon in the prefix: "1:" leaves out "10:5" and "11", which a bare "1" would
    // count too.
    size_t CountPrefix(const std::string& p) const {
        return size_t(std::count_if(journal.begin(), journal.end(), [&](const std::string& s) { return s.rfind(p, 0) == 0; }));
    }

    Wire& wire;
    uint32_t self, peer;
    bool deliver = true;
    bool relayUsable = true;
    uint16_t relayPort = 0;  // another relay than the wire's
    bool eraseOnHangup = false;
    testfiles::TempDir cache{"chatcache"}, inbox{"chatinbox"}, pictures{"chatpics"}, user{"chatuser"}, local{"chatlocal"};
    std::vector<std::string> journal;
    std::vector<CCmdPacket> sent;
    std::vector<tagMcuFileInfo> offers;
    std::vector<uint32_t> offered;
    std::vector<QString> received;
    std::vector<std::string> pictures_done;
    std::unique_ptr<ChatmsgFileTrans> trans;
};

// Plays the server for an upload request: it answers the sender with a file id and the file
// server's address, and prepares the offer for the recipient. Other commands are just recorded.
void Wire::ServerGot(Side* from, const CCmdPacket& p) {
    // Recorded before the test for answering, so that requests left without a reply can still be
    // counted.
    toServer.push_back(p);
    if (p.GetCmd() != "UPLOAD_REQ" || !answerUploads) return;
    CCmdPacket reply("XNS_FILE", "UPLOAD_REQ", 0, from->self);
    // One id goes into both packets, which ties the partner's download to this upload: with 500
    // the offer names the stored file "up_500".
    const uint32_t fileId = nextFileId++;
    reply.PutAttribUL("fileid", fileId);
    reply.PutAttrib("severip", "127.0.0.1");
    reply.PutAttribUL("serverport", server.Port());
    // The sender's own id is sent back, since that is how its helper finds the upload the reply
    // belongs to; a reply with an unknown id is ignored, as the dispatch test shows.
    reply.PutAttribUL("localfileid", p.GetAttribUL("localfileid"));
    reply.PutAttribUC("sendtype", p.GetAttribUC("sendtype"));
    CCmdPacket offer("XNS_FILE", "DOWNLOAD_OFFLINE_FILE", 0, p.GetAttribUL("recipient"));
    for (const char* k : {"filename", "filetype", "sendtype", "size", "recipient", "sender", "lasttime"})
        offer.PutAttrib(k, p.GetAttrib(k));
    offer.PutAttribUL("fileid", fileId);
    offer.PutAttrib("serverfilepath", "up_" + std::to_string(fileId));
    offer.PutAttrib("serverip", "127.0.0.1");
    offer.PutAttribUL("serverport", server.Port());
    pendingUploads[p.GetAttribUL("localfileid")] = offer;
    // Queued, because this runs inside the sender's own call; the reply must not come back before
    // that call has returned.
    QTimer::singleShot(0, [from, reply]() mutable { from->trans->OnReceivedIMFileCmdPacket(reply); });
}

// A finished upload is offered to its recipient.
void Wire::UploadFinished(Side* from, uint32_t localId) {
    // An id without a pending offer is ignored, and the entry is removed before delivery, so
    // calling this twice offers the file once. The offer is handed over directly, and its effect
    // on the recipient can be checked without pumping.
    auto it = pendingUploads.find(localId);
    if (it == pendingUploads.end()) return;
    CCmdPacket offer = it->second;
    pendingUploads.erase(it);
    if (Side* to = Other(from)) to->trans->OnReceivedIMFileCmdPacket(offer);
}

class FileTransTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { chattest::App(); }
    void SetUp() override {
        wire.sides[0] = &a;
        wire.sides[1] = &b;
    }
    template <class P>
    bool Pump(P p) {
        return PumpUntil(p, 15000);
    }
    // A picture offer as the server pushes it, of a file in the store.
    CCmdPacket PictureOffer(const std::string& name, const std::string& stored, uint32_t size, uint32_t id) {
        // The name is what the recipient is shown and stored is the path in the file server's
        // store; they are separate so that tests can give bad names to a good file or good names
        // to a missing one. The packet goes from a to b, so it must be handed to b's helper.
        CCmdPacket p("XNS_FILE", "DOWNLOAD_FILE", 0, b.self);
        p.PutAttribUL("fileid", id);
        p.PutAttrib("filename", name);
        p.PutAttrib("serverfilepath", stored);
        p.PutAttribUC("filetype", 2);
        p.PutAttribUC("sendtype", 1);
        p.PutAttribUL("size", size);
        p.PutAttribUL("sender", a.self);
        p.PutAttrib("serverip", "127.0.0.1");
        p.PutAttribUL("serverport", wire.server.Port());
        return p;
    }
    tagSendFileInfo Info(const std::string& path, uint32_t type = 1) {
        tagSendFileInfo i;
        i.strFilePath = Q(path);
        i.strFileName = QFileInfo(Q(path)).fileName();
        i.ulFileType = type;
        return i;
    }

    // The wire comes before both sides because they keep a reference to it; it is built first and
    // destroyed last.
    Wire wire;
    Side a{wire, 11, 22};
    Side b{wire, 22, 11};
};

TEST_F(FileTransTest, PeerOfferAcceptedArrivesWithTheSameBytesAndTheReadySwitchesTheSender) {
    const std::string content = testfiles::Pattern(700000, 4);
    WriteFile(a.local.File("a.bin"), content);
    ASSERT_TRUE(a.trans->SendPeerFile(Info(a.local.File("a.bin")), b.self));
    ASSERT_EQ(a.CountPrefix("6:"), 1u);
    // No event has run since the send, so the record is still found under channel 0. The id is
    // needed now, because the record is gone once the file has arrived.
    const uint32_t sendId = a.trans->FindSendFileByChannel(0) ? a.trans->FindSendFileByChannel(0)->ulSendID : 0;
    ASSERT_NE(sendId, 0u);
    ASSERT_TRUE(Pump([&] { return !b.offers.empty(); }));
    const tagMcuFileInfo offer = b.offers[0];
    EXPECT_EQ(offer.strFileName, "a.bin");
    EXPECT_EQ(offer.ulFileSizeLow, content.size());
    EXPECT_EQ(offer.ulFromUserID, a.self);
    EXPECT_EQ(offer.mcuAddr.port, wire.relay.Port());
    const QString save = Q(b.inbox.File("a.bin"));
    b.trans->StartRsvFile(a.self, offer.ulRsvID, save);
    EXPECT_TRUE(b.Has("14:" + std::to_string(offer.ulRsvID)));
    // Both ends are awaited, since each side is told of the finish by its own entry and one may
    // come ahead of the other.
    ASSERT_TRUE(Pump([&] { return a.Has("22") && b.CountPrefix("16:") == 1; }));
    EXPECT_EQ(ReadFile(b.inbox.File("a.bin")), content);
    EXPECT_EQ(b.received[0], save);
    // The partner's ready reached the sender's helper: its item took the transfer look.
    EXPECT_TRUE(a.Has("10:" + std::to_string(sendId)));
    EXPECT_TRUE(a.Has("13:" + std::to_string(sendId) + ",1"));
    EXPECT_TRUE(b.Has("13:" + std::to_string(offer.ulRsvID) + ",1"));
    // Entry 7 also comes at the end of a successful transfer, on both sides. It marks the item
    // leaving the window, not just a cancel.
    EXPECT_TRUE(a.Has("7:" + std::to_string(sendId)));
    EXPECT_TRUE(b.Has("7:" + std::to_string(offer.ulRsvID)));
    EXPECT_EQ(a.trans->FindSendFile(sendId), nullptr);
    EXPECT_EQ(b.trans->FindRecvFile(offer.ulRsvID), nullptr);
}

TEST_F(FileTransTest, RefusedAndHungUpOffersLeaveNoPartialAndNeverTouchAnExistingFile) {
    // 40 << 20 is 41,943,040 bytes, big enough that the hang-up further down can meet the file
    // still on its way.
    const std::string content = testfiles::Pattern(40 << 20, 5);
    WriteFile(a.local.File("big.bin"), content);
    // Refused before acceptance.
    ASSERT_TRUE(a.trans->SendPeerFile(Info(a.local.File("big.bin")), b.self));
    ASSERT_TRUE(Pump([&] { return b.offers.size() == 1; }));
    // The refusal is the window's job, so the test sends the packet itself: subcmd 4 under the
    // offer's channel tells the sender, and CancelRecvFile then drops the receiver's own record.
    CCmdPacket refuse;
    refuse.PutAttribUL("filechannelid", b.offers[0].ulFileChannelID);
    refuse.PutAttribUS("subcmd", 4);
    b.SendUserDataPacket(a.self, &refuse);
    b.trans->CancelRecvFile(b.offers[0].ulRsvID, true, true);
    ASSERT_TRUE(Pump([&] { return a.CountPrefix("8:") == 1; }));
    EXPECT_EQ(a.CountPrefix("7:"), 1u);

    // Hung up by the sender after acceptance.
    WriteFile(b.inbox.File("keep.txt"), "mine");
    ASSERT_TRUE(a.trans->SendPeerFile(Info(a.local.File("big.bin")), b.self));
    ASSERT_TRUE(Pump([&] { return b.offers.size() == 2; }));
    const tagMcuFileInfo offer = b.offers[1];
    const std::string save = b.inbox.File("big.bin");
    b.trans->StartRsvFile(a.self, offer.ulRsvID, Q(save));
    // Waits until the partial file exists, so the hang-up hits a running transfer; the second
    // condition ends the wait if the file got through first.
    ASSERT_TRUE(Pump([&] { return fs::exists(save + ".tmp") || b.CountPrefix("16:"); }));
    // The send id has to be fetched before CancelSendFile removes the record. The offer's channel
    // id is the link between the two sides' records.
    const uint32_t sendId = a.trans->FindSendFileByChannel(offer.ulFileChannelID)->ulSendID;
    CCmdPacket hang;
    hang.PutAttribUL("filechannelid", offer.ulFileChannelID);
    hang.PutAttribUS("subcmd", 5);
    // The receiver's callback passes this value on, and it shows up there as "12:0".
    hang.PutAttribUS("changetype", 0);
    a.SendUserDataPacket(b.self, &hang);
    a.trans->CancelSendFile(sendId, true);
    ASSERT_TRUE(Pump([&] { return b.trans->FindRecvFile(offer.ulRsvID) == nullptr; }));
    // The last bytes may have beaten the hang-up, and then the finished file rightly stands at its
    // place. The absence of the file is checked just for a transfer that was really cut.
    if (!b.CountPrefix("16:")) {
        EXPECT_TRUE(b.Has("12:0"));
        EXPECT_FALSE(fs::exists(save));
    }
    // A hang-up removes both the partial and its companion in the cache folder. A broken
    // connection keeps both, as the next test shows.
    EXPECT_FALSE(fs::exists(save + ".tmp"));
    EXPECT_FALSE(fs::exists(b.cache.File("c/big.bin.temp")));
    EXPECT_EQ(ReadFile(b.inbox.File("keep.txt")), "mine");
}

TEST_F(FileTransTest, ATransferCutAtTheRelayKeepsItsPartialAndResumesWhenOfferedAgain) {
    const std::string content = testfiles::Pattern(30 << 20, 11);
    WriteFile(a.local.File("r.bin"), content);
    ASSERT_TRUE(a.trans->SendPeerFile(Info(a.local.File("r.bin")), b.self));
    ASSERT_TRUE(Pump([&] { return b.offers.size() == 1; }));
    const std::string save = b.inbox.File("r.bin");
    b.trans->StartRsvFile(a.self, b.offers[0].ulRsvID, Q(save));
    ASSERT_TRUE(Pump([&] { return fs::exists(save + ".tmp") && fs::file_size(save + ".tmp") > 0; }));
    uint32_t before = 0;
    float rate = 0;
    // Waits for at least 1,048,576 bytes, so that a resume can be told from a start at zero. The
    // value left in before is the lower bound for the later progress.
    ASSERT_TRUE(Pump([&] { return b.trans->GetRsvFileProcess(b.offers[0].ulRsvID, before, rate) && before >= (1u << 20); }));
    // Stopping the relay breaks the link without any hang-up packet, so the receiver has to treat
    // it as an interruption and not as a cancel.
    wire.relay.Stop();
    ASSERT_TRUE(Pump([&] { return b.trans->FindRecvFile(b.offers[0].ulRsvID) == nullptr; }));
    if (b.CountPrefix("16:")) GTEST_SKIP() << "finished before the cut";
    EXPECT_TRUE(fs::exists(save + ".tmp"));  // kept for the resume
    EXPECT_TRUE(fs::exists(b.cache.File("c/r.bin.temp")));
    EXPECT_FALSE(fs::exists(save));

    datarelay::Relay second;
    // Both sides must name the new relay: the sender writes it into its offer, and a receiver
    // drops offers that name a relay other than its own.
    a.relayPort = b.relayPort = second.Port();
    // The sender notices the cut on its own time; the file is offered again once the old send
    // record is gone.
    ASSERT_TRUE(Pump([&] { return a.trans->FindSendFileByChannel(b.offers[0].ulFileChannelID) == nullptr; }));
    ASSERT_TRUE(a.trans->SendPeerFile(Info(a.local.File("r.bin")), b.self));
    ASSERT_TRUE(Pump([&] { return b.offers.size() == 2; }));
    b.trans->StartRsvFile(a.self, b.offers[1].ulRsvID, Q(save));
    // The first progress it shows is where the partial ended.
    uint32_t first = 0;
    ASSERT_TRUE(Pump([&] {
        uint32_t done = 0;
        // Keeps the first non-zero progress and ignores later ones. If the file finishes before a
        // poll sees any progress, first stays 0 and the comparison below is left out.
        if (!first && b.trans->GetRsvFileProcess(b.offers[1].ulRsvID, done, rate)) first = done;
        return b.CountPrefix("16:") == 1;
    }));
    if (first) EXPECT_GE(first, before);
    EXPECT_EQ(ReadFile(save), content);
}

TEST_F(FileTransTest, StoreUploadIsOfferedToThePartnerAndDownloaded) {
    const std::string content = testfiles::Pattern(300000, 6);
    WriteFile(a.local.File("o.txt"), content);
    ASSERT_TRUE(a.trans->UpLoadFile(Info(a.local.File("o.txt")), b.self, 1));
    ASSERT_EQ(wire.toServer.size(), 1u);
    const CCmdPacket& req = wire.toServer[0];
    EXPECT_EQ(req.GetAttrib("filename"), "o.txt");
    EXPECT_EQ(req.GetAttribUL("size"), content.size());
    EXPECT_EQ(req.GetAttribUL("recipient"), b.self);
    EXPECT_EQ(req.GetAttribUL("sender"), a.self);
    const uint32_t local = req.GetAttribUL("localfileid");
    EXPECT_TRUE(a.Has("2:" + std::to_string(local)));
    ASSERT_TRUE(Pump([&] { return a.Has("22"); }));
    EXPECT_TRUE(a.Has("3:" + std::to_string(local)));
    EXPECT_EQ(ReadFile(wire.server.UploadPath(500)), content);
    // The test acts for the server here: the partner hears of the file after the upload is
    // complete, not when it was requested.
    wire.UploadFinished(&a, local);
    ASSERT_EQ(b.offered.size(), 1u);
    const QString save = Q(b.inbox.File("o.txt"));
    b.trans->StartRsvFile(a.self, b.offered[0], save);
    EXPECT_TRUE(b.Has("13:" + std::to_string(b.offered[0]) + ",0"));
    ASSERT_TRUE(Pump([&] { return b.Has("17"); }));
    EXPECT_TRUE(b.Has("16:" + std::to_string(a.self)));
    EXPECT_EQ(ReadFile(b.inbox.File("o.txt")), content);
    EXPECT_EQ(b.trans->FindDownloadFile(b.offered[0]), nullptr);
}

TEST_F(FileTransTest, WithoutARelayThePeerSendWaitsInTheStoreForItsRequest) {
    WriteFile(a.local.File("w.txt"), "wait");
    // With the address cleared, the same SendPeerFile call creates an upload, entry 2, instead of
    // a peer send, entry 6.
    a.relayUsable = false;
    ASSERT_TRUE(a.trans->SendPeerFile(Info(a.local.File("w.txt")), b.self));
    EXPECT_EQ(a.CountPrefix("6:"), 0u);
    EXPECT_EQ(a.CountPrefix("2:"), 1u);
    EXPECT_TRUE(wire.toServer.empty());  // waits for the window
    // With IsAutoSendFile the request goes at once.
    WriteFile(a.user.File("config.ini"), "[Setting]\nIsAutoSendFile=1\n");
    EXPECT_TRUE(a.trans->IsAutoSendFile());
    ASSERT_TRUE(a.trans->SendPeerFile(Info(a.local.File("w.txt")), b.self));
    // The one request belongs to the second send; the first upload goes on waiting.
    EXPECT_EQ(wire.toServer.size(), 1u);
}

TEST_F(FileTransTest, TenPicturesDownloadTheEleventhWaitsForAClick) {
    const std::string pic = testfiles::Pattern(5000, 7);
    WriteFile(wire.store.File("p.png"), pic);
    for (uint32_t i = 0; i < 11; ++i) {
        // The names run from p0.png to p10.png with ids 900 to 910, all for the same stored file.
        // The first ten start by themselves and p10.png is left over.
        CCmdPacket p = PictureOffer("p" + std::to_string(i) + ".png", "p.png", uint32_t(pic.size()), 900 + i);
        b.trans->OnReceivedIMFileCmdPacket(p);
    }
    EXPECT_EQ(b.trans->WaitingPictures(), 1u);
    ASSERT_TRUE(Pump([&] { return b.Count("20") == 10; }));
    // Pictures that arrive by themselves must not cause the entries of ordinary files, neither
    // received nor failed.
    EXPECT_EQ(b.Count("21") + b.CountPrefix("16:") + b.Count("17") + b.Count("23"), 0u);
    tagFileTransItem item;
    // p3.png was among the ten that started, so it is not in the waiting list and cannot be
    // fetched a second time by a click.
    EXPECT_FALSE(b.trans->TakeWaitingDownload("p3.png", item));
    ASSERT_TRUE(b.trans->TakeWaitingDownload("p10.png", item));
    b.trans->DownloadfileforNoInterface(item);
    ASSERT_TRUE(Pump([&] { return b.Count("20") == 11; }));
    EXPECT_EQ(ReadFile(b.pictures.File("p10.png")), pic);
    EXPECT_EQ(b.trans->Downloads(), 0u);

    // A failed download calls only slot 21.
    CCmdPacket missing = PictureOffer("gone.png", "nothing-here", 10, 990);
    b.trans->OnReceivedIMFileCmdPacket(missing);
    ASSERT_TRUE(Pump([&] { return b.Count("21") == 1; }));
    EXPECT_EQ(b.Count("20"), 11u);
    EXPECT_EQ(b.Count("23") + b.CountPrefix("16:"), 0u);
}

// A picture named with a leading ':' (QDir takes such a name for a resource path) is still
// received inside the picture folder.
TEST_F(FileTransTest, APictureWhoseNameStartsWithAColonIsPlacedInThePictureFolder) {
    std::vector<QString> probed;
    b.trans->SetFreeSpaceProbe([&](const QString& path) {
        // The probe is given the path the picture would be saved under, which makes the chosen
        // place visible. Answering 0 bytes free then stops the download, so the stored file need
        // not exist.
        probed.push_back(path);
        return uint64_t(0);
    });
    CCmdPacket p = PictureOffer(":x.png", "p.png", 10, 902);
    b.trans->OnReceivedIMFileCmdPacket(p);
    ASSERT_EQ(probed.size(), 1u);
    // Adding "/.." and cleaning yields the parent folder: "/pics/n/.." becomes "/pics". cleanPath
    // works on the text alone, so the file does not have to be there.
    EXPECT_EQ(QDir::cleanPath(probed[0] + QStringLiteral("/..")), QDir::cleanPath(Q(b.pictures.Path())));
}

// Received pictures are stored under their content's digest: a peer's picture named like one
// already cached (another conversation's, or the user's own) never replaces it.
TEST_F(FileTransTest, APictureNamedLikeACachedOneDoesNotReplaceIt) {
    const std::string theirs = testfiles::Pattern(3000, 3), mine = "the picture of another conversation";
    WriteFile(wire.store.File("x.jpg"), theirs);
    WriteFile(b.pictures.File("shared.jpg"), mine);
    // The second round brings the same bytes under the same name again, at a time when the file
    // named by their digest already exists.
    for (uint32_t round = 0; round < 2; ++round) {
        CCmdPacket p = PictureOffer("shared.jpg", "x.jpg", uint32_t(theirs.size()), 950 + round);
        b.trans->OnReceivedIMFileCmdPacket(p);
        ASSERT_TRUE(Pump([&] { return b.Count("20") == round + 1; }));
    }
    EXPECT_EQ(ReadFile(b.pictures.File("shared.jpg")), mine);
    ASSERT_EQ(b.pictures_done.size(), 2u);
    // Both arrivals lead to the one file named by the content.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(theirs), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(QFileInfo(QString::fromStdString(b.pictures_done[0])).fileName(), digest + QStringLiteral(".jpg"));
    EXPECT_EQ(b.pictures_done[1], b.pictures_done[0]);
    EXPECT_EQ(ReadFile(b.pictures_done[0]), theirs);
    // A new name leads to its file; no part file is left behind.
    CCmdPacket fresh = PictureOffer("fresh.gif", "x.jpg", uint32_t(theirs.size()), 960);
    b.trans->OnReceivedIMFileCmdPacket(fresh);
    ASSERT_TRUE(Pump([&] { return b.Count("20") == 3; }));
    EXPECT_EQ(ReadFile(b.pictures.File("fresh.gif")), theirs);
    // The ending comes from the offered name and the rest from the content, so the same bytes now
    // stand once with .jpg and once with .gif.
    EXPECT_TRUE(QString::fromStdString(b.pictures_done[2]).endsWith(digest + QStringLiteral(".gif")));
    // Hidden files are listed as well, so that a part file whose name starts with a dot would be
    // noticed too.
    for (const QFileInfo& f : QDir(QString::fromStdString(b.pictures.File(""))).entryInfoList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(f.fileName().endsWith(QStringLiteral(".part"))) << f.fileName().toStdString();
}

TEST_F(FileTransTest, TooLittleSpaceKeepsPicturesWaitingAndOffersOpen) {
    // 100 bytes free is less than the 5000 of the picture and of the file below, so neither may
    // start.
    b.trans->SetFreeSpaceProbe([](const QString&) { return uint64_t(100); });
    CCmdPacket p = PictureOffer("big.png", "p.png", 5000, 901);
    b.trans->OnReceivedIMFileCmdPacket(p);
    EXPECT_EQ(b.trans->WaitingPictures(), 1u);
    EXPECT_FALSE(b.Has("box"));  // silently
    tagFileTransItem item;
    ASSERT_TRUE(b.trans->TakeWaitingDownload("big.png", item));
    b.trans->DownloadfileforNoInterface(item);
    EXPECT_TRUE(b.Has("box"));
    // The click that found no space leaves the picture waiting, so the user can click it again
    // after making room.
    EXPECT_EQ(b.trans->WaitingPictures(), 1u);

    WriteFile(a.local.File("f.bin"), testfiles::Pattern(5000, 8));
    ASSERT_TRUE(a.trans->SendPeerFile(Info(a.local.File("f.bin")), b.self));
    ASSERT_TRUE(Pump([&] { return b.offers.size() == 1; }));
    b.trans->StartRsvFile(a.self, b.offers[0].ulRsvID, Q(b.inbox.File("f.bin")));
    // The count includes the box from the picture click; accepting the file adds the second. The
    // offer's record stays, so it can be accepted later.
    EXPECT_EQ(b.Count("box"), 2u);
    EXPECT_NE(b.trans->FindRecvFile(b.offers[0].ulRsvID), nullptr);
    EXPECT_EQ(b.CountPrefix("14:"), 0u);
    EXPECT_FALSE(fs::exists(b.inbox.File("f.bin")));

    // Without the probe: the nearest existing folder of a path still to be made.
    b.trans->SetFreeSpaceProbe(nullptr);
    // The folders not, yet and made do not exist, so the answer has to come from the inbox above
    // them, and asking must give a real figure instead of the unknown mark.
    EXPECT_NE(b.trans->FreeSpaceFor(Q(b.inbox.File("not/yet/made/x.bin"))), chatmsg::kFreeUnknown);
    EXPECT_GT(b.trans->FreeSpaceFor(Q(b.inbox.File("not/yet/made/x.bin"))), 0u);
}

// Transfers that cannot start tell the window, each in its own way, and leave no record behind.
TEST_F(FileTransTest, TransfersThatCannotStartAreReported) {
    // A picture whose part file cannot be made (its folder is gone): the broken picture.
    const std::string pic = testfiles::Pattern(3000, 4);
    WriteFile(wire.store.File("q.png"), pic);
    fs::remove_all(b.pictures.Path());
    CCmdPacket offer = PictureOffer("q.png", "q.png", uint32_t(pic.size()), 980);
    b.trans->OnReceivedIMFileCmdPacket(offer);
    // Checked without pumping: the failure to create the part file is reported inside the call
    // that received the offer.
    EXPECT_EQ(b.Count("21"), 1u);
    EXPECT_EQ(b.trans->Downloads(), 0u);
    fs::create_directories(b.pictures.Path());

    // A partner's file that the data channel cannot receive into the chosen place.
    WriteFile(a.local.File("c.bin"), testfiles::Pattern(4000, 5));
    ASSERT_TRUE(a.trans->SendPeerFile(Info(a.local.File("c.bin")), b.self));
    ASSERT_TRUE(Pump([&] { return b.offers.size() == 1; }));
    b.trans->StartRsvFile(a.self, b.offers[0].ulRsvID, Q(b.inbox.File("missing/folder/c.bin")));
    EXPECT_EQ(b.Count("15"), 1u);
    EXPECT_EQ(b.CountPrefix("14:"), 0u);

    // A file of the server's store saved into a folder that does not exist.
    WriteFile(a.local.File("s.txt"), testfiles::Pattern(2000, 6));
    ASSERT_TRUE(a.trans->UpLoadFile(Info(a.local.File("s.txt")), b.self, 1));
    ASSERT_TRUE(Pump([&] { return a.Has("22"); }));
    wire.UploadFinished(&a, wire.toServer.back().GetAttribUL("localfileid"));
    ASSERT_EQ(b.offered.size(), 1u);
    // StartRsvFile takes ids of peer offers and of store downloads alike. An id known as a peer
    // offer would lead it down the other path, so the test first makes sure that it is not one.
    ASSERT_EQ(b.trans->FindRecvFile(b.offered[0]), nullptr);
    b.trans->StartRsvFile(a.self, b.offered[0], Q(b.inbox.File("gone/s.txt")));
    EXPECT_EQ(b.Count("15"), 2u);
    EXPECT_EQ(b.CountPrefix("13:"), 0u);
    // A failed save must not create the missing folder as a side effect.
    EXPECT_FALSE(fs::exists(b.inbox.File("gone")));
}

TEST_F(FileTransTest, HostileNamesStayInsideTheirFolders) {
    // Covers climbing out with slashes and with backslashes, an absolute path, a bare parent
    // folder, an empty name and a control character. The escape \x01 ends at the y, which is no
    // hexadecimal digit.
    const char* names[] = {"../../etc/passwd", "/abs/evil.txt", "a\\..\\..\\b.txt", "..", "", "x/\x01y.txt"};
    WriteFile(wire.store.File("p.png"), "png");
    uint32_t id = 700;
    for (const char* n : names) {
        CCmdPacket offer;
        offer.SetCmd("USER_DATA");
        offer.PutAttribUS("subcmd", 2);
        offer.PutAttribUL("filechannelid", id);
        offer.PutAttrib("filename", n);
        offer.PutAttribUL("filelength", 10);
        offer.PutAttrib("sip0", "127.0.0.1");
        offer.PutAttribUS("port", wire.relay.Port());
        b.trans->OnReceivedIMFileCmdPacket(offer);
        // Adding 1000 keeps the picture ids, 1700 to 1705, apart from the channel ids 700 to 705.
        // Each name is tried both ways: a file offer is kept under a cleaned name, a picture is
        // refused.
        CCmdPacket pic = PictureOffer(n, "p.png", 3, id + 1000);
        b.trans->OnReceivedIMFileCmdPacket(pic);
        ++id;
    }
    ASSERT_EQ(b.offers.size(), std::size(names));
    for (const auto& o : b.offers) {
        EXPECT_FALSE(o.strFileName.isEmpty());
        EXPECT_FALSE(o.strFileName.contains(u'/') || o.strFileName.contains(u'\\') || o.strFileName.contains(QStringLiteral("..")))
            << o.strFileName.toStdString();
    }
    // Pictures only under names a message can show: none of these is fetched.
    EXPECT_EQ(b.trans->Downloads() + b.trans->WaitingPictures(), 0u);
    // The counterpart with a good name shows that the zero above comes from the names and not from
    // picture downloads failing altogether.
    CCmdPacket fine = PictureOffer("fine.png", "p.png", 3, 1999);
    b.trans->OnReceivedIMFileCmdPacket(fine);
    ASSERT_TRUE(Pump([&] { return b.Count("20") == 1; }));
    EXPECT_EQ(b.Count("21"), 0u);
    ASSERT_EQ(b.pictures_done.size(), 1u);
    EXPECT_EQ(fs::path(b.pictures_done[0]).parent_path(), fs::path(b.pictures.Path()));
}

TEST_F(FileTransTest, DispatchIgnoresForeignKindsIdsAndRelays) {
    // Send types other than 1 to 3.
    for (uint8_t t : {0, 4}) {
        // 0 and 4 are the neighbours of the accepted range on either side. The empty journal below
        // means that such a packet does not cause a single callback.
        CCmdPacket p("XNS_FILE", "DOWNLOAD_OFFLINE_FILE", 0, b.self);
        p.PutAttribUC("sendtype", t);
        p.PutAttribUC("filetype", 1);
        p.PutAttribUL("fileid", 1);
        b.trans->OnReceivedIMFileCmdPacket(p);
    }
    EXPECT_TRUE(b.journal.empty());
    // Unknown ids of every kind.
    for (uint16_t sub : {3, 4, 5})
        for (uint32_t msg : {0u, 4u, 5u, 6u, 14u}) {
            // Three subcmds with five msgtypes make 15 packets, each for channel 4242, which
            // belongs to no transfer. None may create a record or reach the window.
            CCmdPacket p;
            p.SetCmd("USER_DATA");
            p.PutAttribUS("subcmd", sub);
            p.PutAttribUL("msgtype", msg);
            p.PutAttribUL("filechannelid", 4242);
            p.PutAttrib("sip0", "127.0.0.1");
            p.PutAttribUS("port", wire.relay.Port());
            b.trans->OnReceivedIMFileCmdPacket(p);
        }
    CCmdPacket reply("XNS_FILE", "UPLOAD_REQ", 0, b.self);
    reply.PutAttribUC("sendtype", 1);
    reply.PutAttribUL("localfileid", 4242);
    b.trans->OnReceivedIMFileCmdPacket(reply);
    EXPECT_TRUE(b.journal.empty());

    // An offer with an empty "sip0" takes its addresses from the numbers.
    CCmdPacket offer;
    offer.SetCmd("USER_DATA");
    offer.PutAttribUS("subcmd", 2);
    offer.PutAttribUL("filechannelid", 77);
    offer.PutAttrib("filename", "n.txt");
    offer.PutAttribUL("ip0", 0x7F000001);
    offer.PutAttribUS("port", wire.relay.Port());
    b.trans->OnReceivedIMFileCmdPacket(offer);
    ASSERT_EQ(b.offers.size(), 1u);
    EXPECT_EQ(b.offers[0].mcuAddr.sip0, "127.0.0.1");
    EXPECT_EQ(b.offers[0].mcuAddr.ip0, 0x7F000001u);

    // A relay outside the IM core's: the offer is dropped and the listener sees nobody.
    QTcpServer foreign;
    ASSERT_TRUE(foreign.listen(QHostAddress::LocalHost));
    for (uint32_t msg : {0u, 5u}) {
        CCmdPacket bad = offer;
        // Two ways to bring in the other address: msgtype 0 is a fresh offer under channel 78,
        // msgtype 5 aims at the offer already held. For the latter subcmd is taken out, so that
        // the packet is judged by its msgtype.
        bad.PutAttribUL("filechannelid", msg == 0 ? 78 : b.offers[0].ulRsvID);
        bad.PutAttribUL("msgtype", msg);
        if (msg == 5) bad.RemoveAttrib("subcmd");
        bad.PutAttrib("sip0", "127.0.0.1");
        bad.PutAttribUS("port", foreign.serverPort());
        b.trans->OnReceivedIMFileCmdPacket(bad);
    }
    EXPECT_EQ(b.offers.size(), 1u);
    // Accepting the good offer makes the helper connect. Had the msgtype 5 packet changed the
    // stored address, the connection would go to the foreign listener.
    b.trans->StartRsvFile(a.self, b.offers[0].ulRsvID, Q(b.inbox.File("n.txt")));
    // The condition is never true, so the event loop runs for the full limit and gives a wrong
    // connection time to show up.
    chattest::PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(foreign.hasPendingConnections());
}

TEST_F(FileTransTest, HangupAllWalksCopiesAndLeavesStoreTransfersWhenThePartnerLeft) {
    a.eraseOnHangup = true;
    wire.answerUploads = false;
    for (int i = 0; i < 3; ++i) {
        const std::string f = a.local.File("h" + std::to_string(i) + ".bin");
        WriteFile(f, testfiles::Pattern(1000, 9 + i));
        ASSERT_TRUE(a.trans->SendPeerFile(Info(f), b.self));
    }
    ASSERT_TRUE(a.trans->UpLoadFile(Info(a.local.File("h0.bin")), b.self, 0));
    // With true the three peer sends are hung up and the upload stays, as the store can deliver
    // without the partner. The call with false then takes the upload too, which brings the count
    // to 4.
    a.trans->HangupAllFileCall(true);
    EXPECT_EQ(a.CountPrefix("24:"), 3u);
    EXPECT_EQ(a.CountPrefix("7:"), 3u);  // the upload survives
    ASSERT_EQ(a.CountPrefix("2:"), 1u);
    a.trans->HangupAllFileCall(false);
    EXPECT_EQ(a.CountPrefix("24:"), 4u);
    EXPECT_EQ(a.CountPrefix("7:"), 4u);
}

// One client's local relay and peer-to-peer object; its signalling reaches the other client's
// object as the messaging server carries a user's USER_DATA, unless it is told not to answer.
class Direct : public IP2PNotify {
public:
    // The relay comes first because the peer-to-peer object works through it. Local and outside
    // address are both loopback with the relay's UDP port, as there is no address translation
    // between the two clients. The box is filled last, when there is an object to deliver to.
    explicit Direct(uint32_t id) : id(id) {
        relay = dynamic_cast<CLocalMCUManager*>(CreateLocalMcuMgr(0));
        p2p = static_cast<CMTP2P*>(CreateP2P(*this, relay));
        own.localIp = own.natIp = 0x7F000001;
        own.localPort = own.natPort = relay->GetUdpPort();
        *box = p2p;
    }
    // The box is emptied first, so a packet still queued finds no object to call. The peer-to-peer
    // object is released before the relay it uses.
    ~Direct() override {
        *box = nullptr;
        p2p->Release();
        relay->Release();
    }
    void SendP2PPacket(uint32_t, CCmdPacket& p) override {
        p.SetFromUID(id);
        // With answers off, this client's own signalling is dropped while it still receives the
        // other's, so to the partner it looks like one that does not reply.
        if (!other || !answers) return;
        // The queued call holds a weak pointer to the box, not the object itself. If the other
        // client is gone by then, the lock fails or the box is empty, and the packet is dropped.
        std::weak_ptr<CMTP2P*> to = other->box;
        QMetaObject::invokeMethod(
            qApp,
            [to, p] {
                if (auto b = to.lock())
                    if (*b) (*b)->OnP2PPacket(p);
            },
            Qt::QueuedConnection);
    }
    void GetOwnAddress(MTP2PAddress& a) override { a = own; }
    uint32_t GetOwnUserID() override { return id; }
    void OnNatAddress(uint32_t, uint16_t) override {}

    const uint32_t id;
    CLocalMCUManager* relay = nullptr;
    CMTP2P* p2p = nullptr;
    MTP2PAddress own;
    Direct* other = nullptr;
    bool answers = true;
    std::shared_ptr<CMTP2P*> box = std::make_shared<CMTP2P*>(nullptr);
};

// Follows real time and jumps when told: the direct attempts' limits pass without waiting.
class JumpClock : public QZ_Base::ITimestampSource {
public:
    // Base plus the milliseconds since construction: 300 ms after the start and with one Jump(200)
    // it gives 5,000,500. The base is atomic so that Now and Jump may be called from different
    // threads.
    uint32_t Now() override { return m_base.load() + uint32_t(m_t.elapsed()); }
    void Jump(uint32_t ms) { m_base += ms; }

private:
    std::atomic<uint32_t> m_base{5000000};
    // A QElapsedTimer gives no valid time until it is started, so the initialiser starts one and
    // returns it.
    QElapsedTimer m_t = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

// Two clients with relays of their own: a one-to-one file goes between them directly, and
// through the data relay when the direct link cannot be made.
class DirectFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { chattest::App(); }
    void SetUp() override {
        QZ_Base::SetTimestampSource(&clock);
        datachan::SetTimeouts({0, 0});  // the data relay's links do not follow the jumps
        da.other = &db;
        db.other = &da;
    }
    void TearDown() override {
        datachan::SetTimeouts({});
        // The source is a global pointer to this fixture's clock and must be taken back before the
        // clock is destroyed. The timeouts are global as well and would otherwise carry over to
        // later tests.
        QZ_Base::SetTimestampSource(nullptr);
    }
    tagSendFileInfo Info(const std::string& path) {
        tagSendFileInfo i;
        i.strFilePath = Q(path);
        i.strFileName = QFileInfo(Q(path)).fileName();
        return i;
    }
    // `from` offers the file, `to` accepts it; true once it arrived and the sender was told.
    // With `jump` the clock runs ahead while a direct attempt is under way.
    ::testing::AssertionResult Transfer(Side& from, Side& to, const std::string& name, const std::string& content,
                                        bool jump) {
        WriteFile(from.local.File(name), content);
        // Counts from before the transfer, so the function can be used again on the same pair: on
        // a second call it waits for the second offer and the second end, not for entries already
        // there.
        const size_t before = to.offers.size(), sent = from.Count("22"), got = to.CountPrefix("16:");
        if (!from.trans->SendPeerFile(Info(from.local.File(name)), to.self))
            return ::testing::AssertionFailure() << "not sent";
        if (!PumpUntil([&] { return to.offers.size() > before; })) return ::testing::AssertionFailure() << "no offer";
        const tagMcuFileInfo offer = to.offers.back();
        to.trans->StartRsvFile(from.self, offer.ulRsvID, Q(to.inbox.File(name)));
        const bool done = PumpUntil([&] {
            const tagMcuFileInfo* r = to.trans->FindRecvFile(offer.ulRsvID);
            // Each poll during a direct attempt adds 200 ms, so ten polls pass two seconds of its
            // limit. Once the attempt is over the clock follows real time again.
            if (jump && r && r->peerTry != chatmsg::kPeerNone) clock.Jump(200);
            return from.Count("22") > sent && to.CountPrefix("16:") > got;
        }, 30000);
        if (done && ReadFile(to.inbox.File(name)) == content) return ::testing::AssertionSuccess();
        auto journal = [](const Side& s) {
            std::string j;
            for (const auto& e : s.journal) j += e + " ";
            return j;
        };
        return ::testing::AssertionFailure() << (done ? "changed" : "not arrived") << "; sender: " << journal(from)
                                             << "; receiver: " << journal(to);
    }

    JumpClock clock;
    Direct da{11}, db{22};
};

TEST_F(DirectFileTest, AFileGoesDirectlyToAPartnerThatCanBeReached) {
    Wire wire;
    Side a{wire, 11, 22, da.relay}, b{wire, 22, 11, db.relay};
    wire.sides[0] = &a;
    wire.sides[1] = &b;
    // 3 << 20 plus 7 is 3,145,735 bytes, an odd length, so the last piece is not a full block of
    // some even size.
    const std::string content = testfiles::Pattern((3 << 20) + 7, 21);
    ASSERT_TRUE(Transfer(a, b, "direct.bin", content, false));
    // Both ends were told as on the relay: the ready, the end on each side; the receiver told
    // the sender of the end, and the data relay's channel was never joined.
    EXPECT_TRUE(b.Has("1:1/14"));
    EXPECT_TRUE(b.Has("1:1/6"));
    EXPECT_EQ(b.CountPrefix("13:"), 1u);
    EXPECT_EQ(a.CountPrefix("13:"), 1u);
    // The sender joins its data channel when it makes the offer, hence up to one link. A second
    // would mean that the receiver had come in over the relay.
    EXPECT_LE(wire.relay.Links(), 1u);
    EXPECT_TRUE(PumpUntil([&] { return wire.relay.Links() == 0; }));  // the sender left its channel
    EXPECT_FALSE(a.trans->HasTransfers());
    EXPECT_FALSE(b.trans->HasTransfers());
    EXPECT_FALSE(fs::exists(b.inbox.File("direct.bin") + ".tmp"));
    // A second file finds the path already known.
    ASSERT_TRUE(Transfer(a, b, "again.bin", testfiles::Pattern(70000, 3), false));
    EXPECT_EQ(b.Count("1:1/6"), 2u);
}

TEST_F(DirectFileTest, APartnerThatCannotBeReachedDirectlyGetsTheFileThroughTheDataRelay) {
    struct Case {
        const char* what;
        bool answers;   // the sender's peer-to-peer object answers the receiver's
        bool refused;   // the sender's channel is not in the relay its object names
    };
    const std::vector<Case> cases = {
        // First: the receiver's object does not know the sender yet.
        {"it never answers", false, false},
        {"its relay refuses the channel, by TCP and over the punched path", true, true},
    };
    // A separate relay for the second case: the sender's channel is registered here, while da's
    // object goes on naming da.relay. The receiver therefore reaches a relay that does not know
    // the channel.
    CLocalMCUManager* elsewhere = dynamic_cast<CLocalMCUManager*>(CreateLocalMcuMgr(0));
    ASSERT_TRUE(elsewhere);
    int n = 0;
    for (const Case& c : cases) {
        da.answers = c.answers;
        // Wire and sides are new for each case, but da and db live on, so what their objects have
        // learned about each other carries over. The case without answers has to stay first.
        Wire wire;
        Side a{wire, 11, 22, c.refused ? elsewhere : da.relay}, b{wire, 22, 11, db.relay};
        wire.sides[0] = &a;
        wire.sides[1] = &b;
        const std::string name = "relayed" + std::to_string(++n) + ".bin";
        const std::string content = testfiles::Pattern((1 << 20) + n, 30 + n);
        EXPECT_TRUE(Transfer(a, b, name, content, true)) << c.what;
        EXPECT_FALSE(b.Has("1:1/6")) << c.what;  // the relay's data channel ended it
        EXPECT_EQ(b.CountPrefix("13:"), 1u) << c.what;
        EXPECT_FALSE(b.trans->HasTransfers()) << c.what;
        // The receiver is finished when Transfer returns, but the sender may drop its record a
        // little later, so this one is waited for.
        EXPECT_TRUE(PumpUntil([&] { return !a.trans->HasTransfers(); })) << c.what;
        EXPECT_FALSE(fs::exists(b.inbox.File(name) + ".tmp")) << c.what;
        // Refused, the path itself was punched: the channel alone was missing.
        EXPECT_EQ(db.p2p->IsP2PConnected(11), c.refused) << c.what;
    }
    // Released after the loop, when the side that was given this relay has been destroyed.
    elsewhere->Release();
}

}  // namespace
