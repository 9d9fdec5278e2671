// Files in the one-to-one window: the window's real file side against a partner's file
// helper, both with real file managers over the loopback relay; the status list offscreen.
#include <QTest>

#include <filesystem>

#include "ChatmsgFileTransfer.h"
#include "DlgFileStatus.h"
#include "DlgMsgFileTrans.h"
#include "DlgMsgSupport.h"
#include "datarelay/DataRelay.h"
#include "qzui/WndMsg.h"
#include "testfiles/TestFiles.h"

namespace chattest {
namespace {
namespace fs = std::filesystem;
using testfiles::ReadFile;
using testfiles::WriteFile;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The partner: a bare file helper whose packets reach the window as the IM core hands them on.
class Partner : public ChatmsgFileTransNotify {
public:
    // The helper is created in the body because it needs the folders' paths, and members are
    // complete by then.
    Partner(uint32_t self, datarelay::Relay& relay) : self(self), relay(relay) {
        trans = std::make_unique<ChatmsgFileTrans>(*this);
        trans->InitFileTransManager(Q(cache.Path() + "/"), Q(inbox.Path() + "/"), tagHostParamInfo{}, self, 100);
    }
    // The helper goes first, while the outbox, the lists and the counters still exist. Left to
    // member order it would be destroyed after them, and a callback during its shutdown would
    // touch dead members.
    ~Partner() override { trans.reset(); }
    void SendCmdpacket(CCmdPacket&) override {}
    // Copies the packet and stamps on it the namespace, command and uids that the window expects
    // of user data from this partner. It is queued, not delivered, so the window is never entered
    // from inside the partner's helper; Carry hands it over on its next round.
    void SendUserDataPacket(uint32_t uid, CCmdPacket* p) override {
        CCmdPacket copy = *p;
        copy.SetXns("XNS_IM");
        copy.SetCmd("USER_DATA");
        copy.SetFromUID(self);
        copy.SetToUID(uid);
        outbox.push_back(copy);
    }
    void OnUploadFileCreated(const tagSendFileInfo&) override {}
    void OnUploadFileStarted(uint32_t) override {}
    void OnFileProgress(uint32_t, uint32_t, float) override {}
    void OnDownloadFileOffered(uint32_t) override {}
    void OnSendFileCreated(const tagSendFileInfo&) override {}
    void OnFileCanceled(uint32_t) override { ++canceled; }
    void OnFilePutRejected(uint32_t) override { ++rejected; }
    // Only records the offer and accepts nothing. Tests wait on the list's size and take the
    // channel id from it.
    void OnFilePutCall(const tagMcuFileInfo& i) override { offers.push_back(i); }
    void OnFilePutAccepted(const tagSendFileInfo&) override { ++accepted; }
    void OnFileSendHungUp(CCmdPacket&) override {}
    void OnFileRecvHungUp(uint32_t, uint16_t) override {}
    void OnFileTransStarted(uint32_t, int) override { ++started; }
    void OnRsvFileStarted(uint32_t) override {}
    void OnRsvFileStartFailed(const QString&, uint64_t) override {}
    void OnFileReceived(uint32_t, const QString& path, uint64_t) override { received.push_back(path); }
    void OnOfflineFileReceived(uint32_t, const QString&, uint64_t) override {}
    void OnOfflineFileRefused(uint32_t, const QString&, uint64_t) override {}
    void OnImageUploadOver(const tagSendFileInfo&) override {}
    void OnImagDownloadOver(const tagFileTransItem&) override {}
    void OnImagDownloadFailed(const tagFileTransItem&) override {}
    void OnFileSent(const tagSendFileInfo&) override { ++sent; }
    void OnFileTransFailed(const QString&, uint64_t) override {}
    void HangupFileSendCall(uint32_t, bool) override {}
    void HangupFileRingCall(uint32_t, bool) override {}
    void GetImageDir(QString& dir) override { dir = Q(inbox.Path() + "/"); }
    void GetMcuServerAddr(tagMcuServerAddr& a) override {
        a = {};
        a.sip0 = "127.0.0.1";
        // The same address as a number with the first part in the top byte: 0x7F is 127, the last
        // byte 1. The port is that of the relay the window also uses, so both file managers meet
        // there.
        a.ip0 = 0x7F000001;
        a.port = relay.Port();
    }
    void GetUserDir(QString& dir) override { dir = Q(cache.Path()); }

    uint32_t self;
    datarelay::Relay& relay;
    // inbox takes what the partner receives; local holds the files it offers, in one numbered
    // folder per offer.
    testfiles::TempDir cache{"partnercache"}, inbox{"partnerinbox"}, local{"partnerlocal"};
    std::unique_ptr<ChatmsgFileTrans> trans;
    std::vector<CCmdPacket> outbox;
    std::vector<tagMcuFileInfo> offers;
    std::vector<QString> received;
    int canceled = 0, rejected = 0, accepted = 0, started = 0, sent = 0;
};

class FileWindow : public DlgMsgFixture {
protected:
    void SetUp() override {
        DlgMsgFixture::SetUp();
        chatmsg::SetFileTransFactory(nullptr);  // the window's own file side
        tagMcuServerAddr r;
        r.sip0 = "127.0.0.1";
        r.ip0 = 0x7F000001;
        r.port = relay.Port();
        // The list for creating and the list for joining name the same relay, so the two sides
        // meet whichever of them opens the transfer.
        core->SetCreateRelays({r});
        core->SetJoinRelays({r});
        // With 1056 at 0 a send ends in the im.msg.noatcl line, as SenderChecksInOrder shows, so
        // tests that send files need it set.
        core->SetPermission(1056, 1);
        core->SetPermission(1057, 1);
        partner = std::make_unique<Partner>(kPeer, relay);
    }
    void TearDown() override {
        partner.reset();
        // The handler is global, and the one set by the save-as test captures that test's locals
        // by reference. It must not outlive the test.
        chatmsg::SetSaveFileHandler(nullptr);
        DlgMsgFixture::TearDown();
    }
    CDlgMsg* OpenReady() {
        CDlgMsg* dlg = Open();
        if (dlg) FinishLoading(dlg);
        return dlg;
    }
    // The cast is to a reference, so a window with another kind of file side throws std::bad_cast
    // here instead of handing out a null.
    static CDlgMsgFileTrans& Side(CDlgMsg* dlg) { return dynamic_cast<CDlgMsgFileTrans&>(dlg->FileTrans()); }
    // Carries the packets both ways until the condition holds.
    template <class P>
    bool Carry(CDlgMsg* dlg, P done, int ms = 15000) {
        return PumpUntil(
            [&] {
                const auto& reqs = core->Requests();
                for (; seen < reqs.size(); ++seen) {
                    if (reqs[seen].id != CHATMSG_REQ_SENDPACKET) continue;
                    CCmdPacket p = reqs[seen].packet;
                    if (p.GetCmd() == "USER_DATA") partner->trans->OnReceivedIMFileCmdPacket(p);
                }
                // The queue is taken out whole before delivery. Anything the partner queues while
                // the window handles these packets lands in the emptied outbox and waits for the
                // next round, so the loop never walks a vector that is growing.
                auto out = std::move(partner->outbox);
                partner->outbox.clear();
                for (auto& p : out) dlg->OnProcessCmdPacket(p);
                return done();
            },
            ms);
    }
    std::vector<CCmdPacket> UserData() { return Sent("USER_DATA"); }
    // UserDir() is joined without a separator, so it has to end in one.
    QString ReceiveDir() { return QString::fromStdU16String(core->UserDir()) + "ReceiveFilePath/"; }
    // The partner offers a file; the window's receive id.
    uint32_t Offer(CDlgMsg* dlg, const std::string& name, const std::string& content) {
        // A fresh folder for each offer lets the same name be offered again: the first a.txt lies
        // in 1/, the second in 2/, and neither overwrites the other.
        const std::string dir = partner->local.File(std::to_string(++offerCount));
        fs::create_directories(dir);
        const std::string path = dir + "/" + name;
        WriteFile(path, content);
        tagSendFileInfo info;
        info.strFilePath = Q(path);
        info.strFileName = Q(name);
        if (!partner->trans->SendPeerFile(info, kSelf)) return 0;
        CDlgMsgFileTrans& side = Side(dlg);
        uint32_t rid = 0;
        Carry(dlg, [&] {
            auto* pane = dynamic_cast<CDlgFileStatusMgr*>(dlg->Tabs().GetPane(CDlgMsgFileTrans::kStatusTab));
            // The pane exists only while it has items, so before the first offer arrives there is
            // no pane and the loop runs over an empty list.
            for (uint32_t id : pane ? pane->Keys() : std::vector<uint32_t>{})
                if (tagMcuFileInfo* r = side.Helper().FindRecvFile(id); r && r->strFileName == Q(name) && r->strSavePath.isEmpty())
                    rid = id;
            return rid != 0;
        });
        return rid;
    }
    // Sends the answer and waits until the window's helper has dropped the entry. That alone does
    // not prove success, so callers check the stored file. The default 3037 receives into the
    // usual folder; 3038 asks for a place first.
    bool Accept(CDlgMsg* dlg, uint32_t rid, uint32_t msg = 3037) {
        qzui::SendMessageTo(dlg, msg, rid, 0);
        return Carry(dlg, [&] { return Side(dlg).Helper().FindRecvFile(rid) == nullptr; });
    }

    // Declared before the partner, which keeps a reference to it and so must be destroyed earlier.
    datarelay::Relay relay;
    std::unique_ptr<Partner> partner;
    size_t seen = 0;
    int offerCount = 0;
};

TEST_F(FileWindow, OfferedTwiceLandsAsATxtThenATxt1AndThePaneComesAndGoes) {
    CDlgMsg* dlg = OpenReady();
    ASSERT_NE(dlg, nullptr);
    for (const char* expected : {"a.txt", "a(1).txt"}) {
        // expected[1] is '.' in the first round and '(' in the second, so the two rounds do not
        // ask for the same pattern.
        const std::string content = testfiles::Pattern(120000, expected[1]);
        const uint32_t rid = Offer(dlg, "a.txt", content);
        ASSERT_NE(rid, 0u);
        auto* pane = dynamic_cast<CDlgFileStatusMgr*>(dlg->Tabs().GetPane(CDlgMsgFileTrans::kStatusTab));
        ASSERT_NE(pane, nullptr);
        ASSERT_NE(pane->FindFileStatus(rid), nullptr);
        EXPECT_FALSE(pane->FindFileStatus(rid)->IsSend());
        ASSERT_TRUE(Accept(dlg, rid));
        // The window may finish before the partner has heard of it, so packets are carried on
        // until the sender counts the file as sent. The counter is then cleared, or the second
        // round would pass on the first one's result.
        ASSERT_TRUE(Carry(dlg, [&] { return partner->sent > 0; }));
        partner->sent = 0;
        EXPECT_EQ(ReadFile((ReceiveDir() + expected).toStdString()), content) << expected;
        EXPECT_EQ(dlg->Tabs().GetPane(CDlgMsgFileTrans::kStatusTab), nullptr);  // last item gone
        EXPECT_GE(partner->started, 1);  // the window's ready reached the sender
    }
}

TEST_F(FileWindow, RefusalTellsTheSenderAndTheHiddenPartnerGetsAnOfflineFile) {
    CDlgMsg* dlg = OpenReady();
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(dlg->View().IsFileRequestPending());
    const uint32_t rid = Offer(dlg, "r.txt", "refuse me");
    ASSERT_NE(rid, 0u);
    // The offer to the user waits for its answer; the window offers nothing of its own.
    EXPECT_TRUE(dlg->View().IsFileRequestPending());
    EXPECT_FALSE(dlg->View().IsFileOfferPending());
    qzui::SendMessageTo(dlg, 3039, rid, 0);
    ASSERT_TRUE(Carry(dlg, [&] { return partner->rejected == 1; }));
    EXPECT_FALSE(dlg->View().IsFileRequestPending());
    EXPECT_FALSE(fs::exists((ReceiveDir() + "r.txt").toStdString()));
    EXPECT_EQ(dlg->Tabs().GetPane(CDlgMsgFileTrans::kStatusTab), nullptr);

    // Hidden: the file goes to the store; no offer reaches the partner.
    SetStatus(kPeer, USER_STATUS_HIDE);
    dlg->RefreshUserStatus();
    dlg->UpdateUserStatus(kPeer, USER_STATUS_HIDE);
    // The refusal above already went out as user data, so the count is compared with this value,
    // not with zero.
    const size_t offersBefore = UserData().size();
    testfiles::TempDir here("hidden");
    WriteFile(here.File("h.txt"), "offline");
    dlg->SendFiles({Q(here.File("h.txt"))});
    EXPECT_EQ(UserData().size(), offersBefore);
    EXPECT_EQ(Side(dlg).Helper().FindSendFileByChannel(0), nullptr);
    // An upload waits for its request: the "send offline" link sends it.
    auto* pane = dynamic_cast<CDlgFileStatusMgr*>(dlg->Tabs().GetPane(CDlgMsgFileTrans::kStatusTab));
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(Sent("UPLOAD_REQ").empty());
    ASSERT_EQ(pane->Count(), 1u);
    const uint32_t key = pane->Keys()[0];
    ASSERT_NE(Side(dlg).Helper().FindUploadFile(key), nullptr);
    EXPECT_TRUE(dlg->View().IsFileOfferPending());  // the own file waits for its request
    pane->FindFileStatus(key)->DoCallerSendLvMsg();
    ASSERT_EQ(Sent("UPLOAD_REQ").size(), 1u);
    EXPECT_EQ(Sent("UPLOAD_REQ")[0].GetAttribUL("recipient"), kPeer);
}

TEST_F(FileWindow, SenderChecksInOrder) {
    CDlgMsg* dlg = OpenReady();
    ASSERT_NE(dlg, nullptr);
    testfiles::TempDir here("checks");
    // Sets the length without writing the content, so the 4 GB case costs little on a file system
    // with sparse files.
    const auto sparse = [&](const std::string& name, uint64_t size) {
        const std::string p = here.File(name);
        WriteFile(p, "");
        fs::resize_file(p, size);
        return Q(p);
    };
    core->SetPermission(1079, 1);  // 50 MB
    // line is the key of the text expected in the view, "box" for a message box, or null when the
    // file is sent. "four" is also above the 50 MB limit but must give the box, which fixes the
    // order of those two checks. "fifty" is 52428803 bytes, three over 50 MB, and still passes; 51
    // MB does not.
    struct Case {
        const char* name;
        uint64_t size;
        int sendFile;
        bool sent;
        const char* line;  // or the box
    } cases[] = {
        {"empty", 0, 1, false, "im.msg.emptyfile"},
        {"four", uint64_t(4) << 30, 1, false, "box"},
        {"noperm", 10, 0, false, "im.msg.noatcl"},
        {"fifty", (50ull << 20) + 3, 1, true, nullptr},
        {"fiftyone", 51ull << 20, 1, false, "imgroup.sendfilelimit"},
    };
    for (const Case& c : cases) {
        core->SetPermission(1056, c.sendFile);
        boxes.clear();
        const QString path = sparse(c.name, c.size);
        // Only text added after this point is searched, so a line left by an earlier case cannot
        // satisfy this one.
        const QString before = ViewText(dlg);
        const bool ok = Side(dlg).TransP2PFileResult(path);
        EXPECT_EQ(ok, c.sent) << c.name;
        if (c.line && std::string(c.line) == "box") {
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            EXPECT_EQ(boxes[0].text, T("im.msg.filetoobig"));
        } else if (c.line) {
            EXPECT_TRUE(ViewText(dlg).mid(before.size()).contains(T(c.line))) << c.name;
        }
    }
    // The last case left permission 1056 at 1 and ten bytes are within the limit, so the lost link
    // is what refuses this file.
    core->Notify(CHATMSG_DISCONNECT);
    EXPECT_FALSE(Side(dlg).TransP2PFileResult(sparse("off", 10)));
}

TEST_F(FileWindow, SaveAsKeepsTheOfferedExtensionByTheFilterRule) {
    CDlgMsg* dlg = OpenReady();
    ASSERT_NE(dlg, nullptr);
    testfiles::TempDir out("saveas");
    // With the first filter chosen the offered extension is added even to a name that has one:
    // report.txt becomes report.txt.doc. With "All Files" the name stays as typed.
    struct Case {
        const char* chosen;
        bool firstFilter;
        const char* stored;
    } cases[] = {{"report", true, "report.doc"}, {"report.txt", true, "report.txt.doc"}, {"other.txt", false, "other.txt"}};
    for (const Case& c : cases) {
        QString filterSeen;
        // Plays the user in the save dialog: returns the chosen path and reports the chosen filter
        // through the last argument. It is set anew in each round because it captures that round's
        // locals by reference.
        chatmsg::SetSaveFileHandler([&](QWidget*, const QString& proposed, const QString& filter, QString* chosen) {
            EXPECT_EQ(proposed, "report.doc");
            filterSeen = filter;
            *chosen = c.firstFilter ? QStringLiteral("doc Files (*.doc)") : QStringLiteral("All Files (*.*)");
            return Q(out.File(c.chosen));
        });
        const uint32_t rid = Offer(dlg, "report.doc", "the report");
        ASSERT_NE(rid, 0u);
        ASSERT_TRUE(Accept(dlg, rid, 3038));
        ASSERT_TRUE(Carry(dlg, [&] { return fs::exists(out.File(c.stored)); }));
        // The filter is a list of label and pattern pairs divided by bars and closed by two; the
        // first pair comes from the extension of the offered name.
        EXPECT_EQ(filterSeen, "doc Files (*.doc)|*.doc|All Files (*.*)|*.*||");
        EXPECT_EQ(ReadFile(out.File(c.stored)), "the report");
    }
}

TEST_F(FileWindow, AutomaticReceivingBelowTheLimitOnly) {
    // Written before the window opens, so the settings are in place whenever its file side reads
    // them.
    WriteFile(core->UserDir() == u"" ? "" : QString::fromStdU16String(core->UserDir()).toStdString() + "config.ini",
              "[Setting]\nIsRevFileDirect=1\niRevFileSize=1\n");
    CDlgMsg* dlg = OpenReady();
    ASSERT_NE(dlg, nullptr);
    // A limit of 1 means 1048576 bytes. A file of exactly that size must still wait for an answer;
    // one of 1048575 is taken by itself.
    const uint32_t exact = Offer(dlg, "exact.bin", std::string(1 << 20, 'x'));
    ASSERT_NE(exact, 0u);
    const uint32_t less = Offer(dlg, "less.bin", std::string((1 << 20) - 1, 'y'));
    ASSERT_NE(less, 0u);
    ASSERT_TRUE(Carry(dlg, [&] { return fs::exists((ReceiveDir() + "less.bin").toStdString()); }));
    // exact.bin was offered first, so it had at least as long to start as the file that has now
    // arrived. The empty save path shows it is still only an offer.
    EXPECT_NE(Side(dlg).Helper().FindRecvFile(exact), nullptr);
    EXPECT_TRUE(Side(dlg).Helper().FindRecvFile(exact)->strSavePath.isEmpty());
}

TEST_F(FileWindow, TooLittleSpaceShowsTheBoxAndKeepsTheOffer) {
    CDlgMsg* dlg = OpenReady();
    ASSERT_NE(dlg, nullptr);
    // Reports three bytes free, while the offered text has fifteen.
    Side(dlg).Helper().SetFreeSpaceProbe([](const QString&) { return uint64_t(3); });
    const uint32_t rid = Offer(dlg, "room.bin", "more than three");
    ASSERT_NE(rid, 0u);
    // Sent directly, not through Accept, which would wait for the entry to go; here the entry has
    // to stay.
    qzui::SendMessageTo(dlg, 3037, rid, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, T("imgroup.receivefile.OutofDiskSpace"));
    EXPECT_NE(Side(dlg).Helper().FindRecvFile(rid), nullptr);
    EXPECT_FALSE(fs::exists((ReceiveDir() + "room.bin").toStdString()));
}

TEST_F(FileWindow, ReceiveNameResumesOnlyAPartialItsRecordNames) {
    CDlgMsg* dlg = OpenReady();
    ASSERT_NE(dlg, nullptr);
    CDlgMsgFileTrans& side = Side(dlg);
    testfiles::TempDir in("names"), cache("namecache");
    // Starts the side again with folders of this test, so that the partials and records written
    // below lie where it looks for them.
    side.Start(Q(cache.Path() + "/"), Q(in.Path() + "/"), tagHostParamInfo{}, kSelf, kPeer);
    const QString folder = Q(in.Path());
    EXPECT_EQ(side.ReceivePath(folder, "README", 5, 0), Q(in.File("README")));
    WriteFile(in.File("README"), "done");
    EXPECT_EQ(side.ReceivePath(folder, "README", 5, 0), Q(in.File("README(1)")));  // never into a finished file
    // A partial with the file manager's record for this path and identity resumes.
    WriteFile(in.File("a.txt.tmp"), "part");
    // Builds a 272-byte record: the two size words at 4 and 8 in the machine's byte order, the
    // target path from 12 on. The zeros behind the path end it, so it has to be shorter than the
    // 260 bytes left. With 500 and 0 recorded, asking for 500 and 0 resumes a.txt, while 501 gets
    // a(1).txt.
    std::string rec(272, '\0');
    const uint32_t w1 = 500, w2 = 0;
    std::memcpy(rec.data() + 4, &w1, 4);
    std::memcpy(rec.data() + 8, &w2, 4);
    const std::string target = in.File("a.txt");
    std::memcpy(rec.data() + 12, target.data(), target.size());
    WriteFile(cache.File("a.txt.temp"), rec);
    EXPECT_EQ(side.ReceivePath(folder, "a.txt", 500, 0), Q(in.File("a.txt")));
    EXPECT_EQ(side.ReceivePath(folder, "a.txt", 501, 0), Q(in.File("a(1).txt")));  // another size
    // Whatever path the offered name carries, with either kind of slash, the result must lie
    // directly in the receive folder. The file name itself is left open.
    for (const char* hostile : {"../../x.txt", "/etc/passwd", "..\\..\\y"})
        EXPECT_EQ(fs::path(side.ReceivePath(folder, hostile, 1, 0).toStdString()).parent_path(), fs::path(in.Path()))
            << hostile;
}

TEST_F(FileWindow, TheSenderCancelsOrSwitchesToAnOfflineFile) {
    CDlgMsg* dlg = OpenReady();
    ASSERT_NE(dlg, nullptr);
    testfiles::TempDir here("sendside");
    // Offers a file and returns its key only once the partner has the offer, so a later cancel has
    // something to end. Packets move only inside Carry, so taking the count just before it misses
    // no offer. Returns 0 if there is no pane.
    const auto send = [&](const std::string& name) {
        WriteFile(here.File(name), testfiles::Pattern(5000, 3));
        EXPECT_TRUE(Side(dlg).TransP2PFileResult(Q(here.File(name))));
        const size_t before = partner->offers.size();
        EXPECT_TRUE(Carry(dlg, [&] { return partner->offers.size() > before; }));
        auto* pane = dynamic_cast<CDlgFileStatusMgr*>(dlg->Tabs().GetPane(CDlgMsgFileTrans::kStatusTab));
        return pane ? pane->Keys().back() : 0u;
    };
    // Cancelled before acceptance: the partner's offer ends.
    const uint32_t first = send("c.txt");
    ASSERT_NE(first, 0u);
    qzui::SendMessageTo(dlg, 3035, first, 0);
    ASSERT_TRUE(Carry(dlg, [&] { return partner->canceled == 1; }));
    EXPECT_EQ(Side(dlg).Helper().FindSendFile(first), nullptr);

    // Switched to an offline file: the offer ends with change type 1 and the upload asks at once.
    const uint32_t second = send("s.txt");
    ASSERT_NE(second, 0u);
    qzui::SendMessageTo(dlg, 3036, second, 0);
    ASSERT_TRUE(Carry(dlg, [&] { return partner->canceled == 2; }));
    // Here the request goes out without a further click, unlike the file for a hidden partner,
    // which waits for its link.
    ASSERT_EQ(Sent("UPLOAD_REQ").size(), 1u);
    EXPECT_EQ(Sent("UPLOAD_REQ")[0].GetAttrib("filename"), "s.txt");
    bool switched = false;
    for (auto& p : UserData())
        switched = switched || (p.GetAttribUS("subcmd") == 5 && p.GetAttribUS("changetype") == 1);
    EXPECT_TRUE(switched);
}

// A partner that took the file directly tells its ready and its end as user data of message
// types 14 and 6 (sub-command 1): the window's send takes the transfer look, then ends as sent.
TEST_F(FileWindow, APartnersDirectReadyAndEndReachTheSendersTransfer) {
    CDlgMsg* dlg = OpenReady();
    ASSERT_NE(dlg, nullptr);
    testfiles::TempDir here("directside");
    WriteFile(here.File("d.txt"), testfiles::Pattern(5000, 4));
    ASSERT_TRUE(Side(dlg).TransP2PFileResult(Q(here.File("d.txt"))));
    ASSERT_TRUE(Carry(dlg, [&] { return partner->offers.size() == 1; }));
    auto* pane = dynamic_cast<CDlgFileStatusMgr*>(dlg->Tabs().GetPane(CDlgMsgFileTrans::kStatusTab));
    ASSERT_NE(pane, nullptr);
    const uint32_t id = pane->Keys().back();
    ASSERT_NE(Side(dlg).Helper().FindSendFile(id), nullptr);
    // The partner's helper is never told to accept, so no content moves and these two packets
    // alone drive the window's send. The channel id from the offer ties them to it, and the ready
    // has to come before the end.
    for (uint32_t type : {14u, 6u}) {
        CCmdPacket p;
        p.PutAttribUL("msgtype", type);
        p.PutAttribUL("filechannelid", partner->offers[0].ulFileChannelID);
        p.PutAttribUS("subcmd", 1);
        partner->SendUserDataPacket(kSelf, &p);
    }
    ASSERT_TRUE(Carry(dlg, [&] { return Side(dlg).Helper().FindSendFile(id) == nullptr; }));
    // The pane may go a little after the helper's entry, so its end is awaited separately.
    EXPECT_TRUE(PumpUntil([&] { return !dlg->Tabs().GetPane(CDlgMsgFileTrans::kStatusTab); }));
}

TEST_F(FileWindow, APartnerGoingOfflineEndsPeerTransfersAndKeepsStoreDownloads) {
    CDlgMsg* dlg = OpenReady();
    ASSERT_NE(dlg, nullptr);
    testfiles::TempDir here("offline");
    WriteFile(here.File("p.txt"), "peer file");
    ASSERT_TRUE(Side(dlg).TransP2PFileResult(Q(here.File("p.txt"))));
    ASSERT_TRUE(Carry(dlg, [&] { return partner->offers.size() == 1; }));
    // Adds a download from the file store beside the running peer send, so the pane holds one item
    // of each kind when the partner goes offline.
    CCmdPacket stored("XNS_FILE", "DOWNLOAD_OFFLINE_FILE", 0, kSelf);
    stored.PutAttribUL("fileid", 77);
    stored.PutAttrib("filename", "kept.txt");
    stored.PutAttribUC("filetype", 1);
    stored.PutAttribUC("sendtype", 1);
    stored.PutAttribUL("size", 10);
    stored.PutAttribUL("sender", kPeer);
    stored.PutAttrib("serverip", "127.0.0.1");
    stored.PutAttribUL("serverport", 9);
    dlg->OnProcessCmdPacket(stored);
    auto* pane = dynamic_cast<CDlgFileStatusMgr*>(dlg->Tabs().GetPane(CDlgMsgFileTrans::kStatusTab));
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->Count(), 2u);
    dlg->UpdateUserStatus(kPeer, USER_STATUS_OFFLINE);
    ASSERT_TRUE(Carry(dlg, [&] { return partner->canceled == 1; }));
    // The pane goes away with its last item; the download still in it is what keeps this pointer
    // usable.
    EXPECT_EQ(pane->Count(), 1u);
    EXPECT_NE(Side(dlg).Helper().FindDownloadFile(pane->Keys()[0]), nullptr);
    EXPECT_TRUE(Side(dlg).IsTransferRunning());
}

// ---- the status list ----------------------------------------------------------------

class Owner : public QObject {
public:
    std::vector<std::pair<uint32_t, uintptr_t>> msgs;
    // Records the number and first parameter of each window message and consumes it; other events
    // take their normal way. The order is kept, so a test can look at the latest one.
    bool event(QEvent* e) override {
        if (const auto* m = qzui::AsMessage(e)) {
            msgs.push_back({m->msg, m->wParam});
            return true;
        }
        return QObject::event(e);
    }
    size_t Count(uint32_t msg) const {
        return size_t(std::count_if(msgs.begin(), msgs.end(), [&](auto& p) { return p.first == msg; }));
    }
};

TEST(FileStatusPane, ItemsLinksProgressAndLayout) {
    App();
    Owner owner;
    CDlgFileStatusMgr list(&owner);
    list.resize(220, 300);
    list.show();
    list.AddFileStatus(true, "", 1, "a.bin", 1024, false);
    list.AddFileStatus(true, "", 1, "a.bin", 1024, false);
    EXPECT_EQ(list.Count(), 1u);
    list.AddFileStatus(false, "Zhang", 2, "b.bin", 0, false);
    QCoreApplication::processEvents();
    // Three calls but two items: the repeated key 1 adds nothing and sends no second 3042. The
    // events are processed first so that posted messages have arrived.
    EXPECT_EQ(owner.Count(3042), 2u);
    EXPECT_EQ(owner.Count(3044), 1u);
    for (uint32_t k = 3; k <= 5; ++k) list.AddFileStatus(true, "", k, "c.bin", 1048576, false);
    // Five items, keys 1 to 5, make 500, so each takes 100 and the list is taller than its
    // 300-high window.
    EXPECT_EQ(list.ContentHeight(), 500);

    CDlgFileStatusBase* send = list.FindFileStatus(1);
    const QString status = send->StatusText();
    send->ShowProgress(512, 3.0f);  // before the transfer look
    EXPECT_EQ(send->StatusText(), status);
    EXPECT_EQ(send->Progress().value(), 0);
    // With the last argument true the item shows its full size even though the count passed is 0:
    // 1024 bytes read as 1.00KB/1.00KB. The call also switches the item to its transfer look,
    // which ShowProgress above did not.
    list.SetFileProgress(1, 0, 1.0f, true);
    EXPECT_TRUE(send->InTransfer());
    EXPECT_TRUE(send->StatusText().endsWith("1.00KB/1.00KB"));
    list.SetFileProgress(3, 1048576, 1.0f, true);
    EXPECT_TRUE(list.FindFileStatus(3)->StatusText().endsWith("1.00MB/1.00MB"));
    EXPECT_EQ(list.FindFileStatus(3)->Progress().value(), 100);
    // A size of 0 gives nothing to divide by, so the bar has to stay at 0 whatever count is
    // passed.
    list.SetFileProgress(2, 10, 1.0f, true);
    EXPECT_EQ(list.FindFileStatus(2)->Progress().value(), 0);  // size 0

    // Every link and stop button becomes its message with the key.
    owner.msgs.clear();
    CDlgFileStatusBase* recv = list.FindFileStatus(2);
    CDlgFileStatusMgr list2(&owner);
    list2.resize(220, 300);
    list2.show();
    list2.AddFileStatus(true, "", 7, "s.bin", 10, false);
    list2.AddFileStatus(false, "Li", 8, "r.bin", 10, false);
    QCoreApplication::processEvents();
    owner.msgs.clear();
    // Item 7 sends and has links 1 and 2, item 8 receives and has 3 to 5. Their messages are the
    // ones the window tests send by hand: cancel, switch to offline, receive, save as, refuse.
    struct Click {
        uint32_t key;
        int link;
        uint32_t msg;
    } clicks[] = {{7, 1, 3035}, {7, 2, 3036}, {8, 3, 3037}, {8, 4, 3038}, {8, 5, 3039}};
    for (const Click& c : clicks) {
        CHyperLink* link = list2.FindFileStatus(c.key)->Link(c.link);
        ASSERT_TRUE(link->isVisible()) << c.link;
        // One line high, inside its item: where a person sees it, it is clicked.
        EXPECT_EQ(link->height(), 16) << c.link;
        EXPECT_LT(link->geometry().bottom(), list2.FindFileStatus(c.key)->height()) << c.link;
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, 2));
        QCoreApplication::processEvents();
        ASSERT_FALSE(owner.msgs.empty()) << c.link;
        EXPECT_EQ(owner.msgs.back(), std::make_pair(c.msg, uintptr_t(c.key))) << c.link;
    }
    // While connecting, link 6 takes the place of the answer links, so the offer cannot be
    // accepted a second time.
    list2.FindFileStatus(8)->ShowConnecting();
    EXPECT_TRUE(list2.FindFileStatus(8)->Link(6)->isVisible());
    EXPECT_FALSE(list2.FindFileStatus(8)->Link(3)->isVisible());
    list2.FindFileStatus(8)->ShowTransferLook();
    list2.FindFileStatus(7)->ShowTransferLook();
    QTest::mouseClick(&list2.FindFileStatus(8)->StopButton(), Qt::LeftButton);
    QTest::mouseClick(&list2.FindFileStatus(7)->StopButton(), Qt::LeftButton);
    // The two stop buttons send different messages: 3040 for the receiving item, clicked first and
    // so second from the end, and 3041 for the sending one.
    EXPECT_EQ(owner.msgs[owner.msgs.size() - 2], std::make_pair(3040u, uintptr_t(8)));
    EXPECT_EQ(owner.msgs.back(), std::make_pair(3041u, uintptr_t(7)));
    (void)recv;

    // Removing: 3043 each time, the flag cleared with the last.
    owner.msgs.clear();
    // The key is in the last argument here, while the messages to the window carry it in the one
    // before.
    qzui::SendMessageTo(&list2, chatmsg::kMsgRemoveItem, 0, 7);
    EXPECT_TRUE(list2.HasFileStatus());
    qzui::SendMessageTo(&list2, chatmsg::kMsgRemoveItem, 0, 8);
    qzui::SendMessageTo(&list2, chatmsg::kMsgRemoveItem, 0, 99);  // unknown: nothing
    EXPECT_FALSE(list2.HasFileStatus());
    EXPECT_EQ(owner.Count(3043), 2u);
}

}  // namespace
}  // namespace chattest
