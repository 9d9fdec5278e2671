// What talkhub answers the chat windows: the relay rings, the 34 operations with the host's
// table, the face paths, the requests and the events for the chat manager.
#include <fstream>

#include "NotifyContract.h"
#include "TalkhubTestSupport.h"

using namespace thtest;

namespace {

namespace fs = std::filesystem;

// talkhub's answers on a host, a store, a spy window and a fake chat manager.
struct TalkhubCore {
    // The steps build on one another: the folder and host answers come first, then the store, the
    // spy window, the factories, the module and last the manager. Window starts as null and is
    // dereferenced right after ShowWnd, so InstallSpyWindow has to run before that. A step that
    // fails only clears ok and the constructor carries on, so whoever builds a core must look at
    // ok before using it.
    TalkhubCore(const tagUserInfo& self, const std::string& folder) {
        App();
        userFolder = folder + "/user/";
        fs::create_directories(userFolder);
        host.SetText(QZ_PARAM_USERFOLDER, QZ_Base::Utf8ToUnicode(userFolder));
        host.SetUser(self);
        // The chain runs left to right and stops at the first failure, so the two paths in files
        // are not used for connecting unless CreateStoreDatabases has succeeded.
        ok = imstore::CreateStoreDatabases(folder, files) && CDBManager::GetInstance()->ConnectProDb(files.messages) &&
             CDBManager::GetInstance()->ConnectStructDb(files.structure);
        // User 7 is the one user stored here with a picture. FacePath below answers with exactly
        // this file name.
        tagUserInfo seven;
        seven.userid = 7;
        seven.picture = "face7.png";
        CDBManager::GetInstance()->UpdateUserItem(seven);
        InstallSpyWindow(window);
        // The factories get the shared link record and the address of chat, so a test can read
        // both after the manager has used them.
        talkhub::tagManagerFactories f = imkit::MemoryFactories(link, &chat);
        talkhub::SetManagerFactories(f);
        module = std::make_unique<talkhub::TalkhubModule>(&host);
        module->ShowWnd(nullptr);
        window->fileCache = QZ_Base::Utf8ToUnicode(folder + "/cache");
        window->receivedFiles = QZ_Base::Utf8ToUnicode(folder + "/received/");
        manager = std::make_unique<talkhub::CIMManager>(*module, *window);
        // Keeps an earlier store failure: with ok already false, CreateManagers is not even
        // called.
        ok = ok && manager->CreateManagers();
    }
    // The manager was built on references to the module and the window, so it is destroyed first,
    // then the module. The globals are reset once neither of them is left.
    ~TalkhubCore() {
        manager.reset();
        module.reset();
        ResetGlobals();
    }
    std::string userFolder;
    imstore::StoreFiles files;
    imkit::FakeHost host;
    imkit::FakeChatManager chat;
    // Shared rather than owned outright, because each MemoryLink made by a factory writes to the
    // same record and tests read Sent() from it.
    std::shared_ptr<imkit::LinkRecord> link = std::make_shared<imkit::LinkRecord>();
    // Set through InstallSpyWindow and not deleted here; valid only while the module and its
    // window live.
    imkit::SpyWindow* window = nullptr;
    std::unique_ptr<talkhub::TalkhubModule> module;
    std::unique_ptr<talkhub::CIMManager> manager;
    bool ok = false;
};

}  // namespace

// Gives the shared contract tests their access to this core. The specialisation has to stand
// before the suite is instantiated below, or the tests would be built on the general template.
template <>
struct notifycontract::NotifyTraits<TalkhubCore> {
    // Null tells the contract tests that the store or the managers could not be set up. The move
    // is needed because the conditional yields a new unique_ptr, which cannot be copied from core.
    static std::unique_ptr<TalkhubCore> Make(const tagUserInfo& self, const std::string& folder) {
        auto core = std::make_unique<TalkhubCore>(self, folder);
        return core->ok ? std::move(core) : nullptr;
    }
    static CHATMSGManagerNotify& Notify(TalkhubCore& c) { return *c.manager; }
    static void SetItem(TalkhubCore& c, int item, int value) { c.host.SetPermission(item, value); }
    // Replaces both relay lists: Clear comes first so that entries of an earlier call do not stay
    // in the ring. Relays for joining go in through AddMcu2, those for creating through AddMcu.
    static void SetRelays(TalkhubCore& c, std::vector<tagMcuServerAddr> join, std::vector<tagMcuServerAddr> create) {
        c.manager->Clear();
        for (auto& r : join) c.manager->AddMcu2(r);
        for (auto& r : create) c.manager->AddMcu(r);
    }
    // Only user 7 has a stored picture, so another id is reported as a test failure instead of
    // getting an invented path.
    static std::string FacePath(TalkhubCore& c, uint32_t userid) {
        EXPECT_EQ(userid, 7u);
        return c.userFolder + "UserFace/face7.png";
    }
    // Judged by the last message the window received. With no message at all the answer is false,
    // and the check for empty keeps back() from being called on an empty list.
    static bool LastRequestCarriedOut(TalkhubCore& c) {
        auto msgs = c.window->Messages();
        return !msgs.empty() && msgs.back().msg == talkhub::WM_IM_PHONEMEETING;
    }
};

namespace notifycontract {
// Runs each test of the contract once against TalkhubCore, through the traits above.
INSTANTIATE_TYPED_TEST_SUITE_P(Talkhub, NotifyContract, ::testing::Types<TalkhubCore>);
}  // namespace notifycontract

namespace {

// Members are destroyed in reverse order, so core goes before folder and its databases are let go
// while the folder object still exists.
class ChatInterfaceTest : public ::testing::Test {
protected:
    // The signed-in user is 100 and has no picture, which is the case FacePaths starts from. A
    // failed assertion here keeps the test body from running.
    void SetUp() override {
        self.userid = 100;
        self.picture = "";
        core = std::make_unique<TalkhubCore>(self, folder.Path());
        ASSERT_TRUE(core->ok);
    }
    // N and M return the same object: N through the interface the chat windows see, M as the
    // concrete class with the relay and dialog calls.
    CHATMSGManagerNotify& N() { return *core->manager; }
    talkhub::CIMManager& M() { return *core->manager; }
    imkit::SpyWindow& W() { return *core->window; }
    int Request(uint32_t id, uintptr_t first, uintptr_t second) {
        return notifycontract::ChatRequest(N(), id, first, second);
    }
    imstore::TempFolder folder;
    tagUserInfo self;
    std::unique_ptr<TalkhubCore> core;
};

// The ring is tried empty, with one entry and with three. An empty ring answers -1 and leaves the
// caller's entry alone; otherwise the index after the last is 0 again.
TEST_F(ChatInterfaceTest, RelayRings) {
    auto entry = [](const char* ip) {
        tagMcuServerAddr a;
        a.sip0 = ip;
        return a;
    };
    for (size_t n : {0u, 1u, 3u}) {
        M().Clear();
        for (size_t i = 0; i < n; ++i) M().AddMcu(entry(("10.0.0." + std::to_string(i)).c_str()));
        tagMcuServerAddr out = entry("untouched");
        if (n == 0) {
            EXPECT_EQ(M().GetFirstMcu(&out), -1);
            EXPECT_EQ(M().GetNextMcu(0, &out), -1);
            EXPECT_EQ(out.sip0, "untouched");
            continue;
        }
        // Walk twice round the ring.
        int index = M().GetFirstMcu(&out);
        EXPECT_EQ(index, 0);
        std::vector<std::string> seen = {out.sip0};
        // Collects 2n entries in all. With n = 3 the indexes run 0, 1, 2, 0, 1, 2, so entry i must
        // be the address ending in i % 3.
        for (size_t i = 1; i < 2 * n; ++i) {
            index = M().GetNextMcu(static_cast<unsigned>(index), &out);
            seen.push_back(out.sip0);
        }
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], "10.0.0." + std::to_string(i % n)) << n;
        // For n = 1 this asks for the entry after index 0 and must get index 0 again, the same
        // single entry.
        EXPECT_EQ(M().GetNextMcu(static_cast<unsigned>(n - 1), &out), 0);
        EXPECT_EQ(out.sip0, "10.0.0.0");
    }
    // Slot 11 on list 2: the last index wraps to the first entry.
    M().AddMcu2(entry("a"));
    M().AddMcu2(entry("b"));
    tagMcuServerAddr out;
    // The AddMcu ring still holds three entries from the last pass, where index 1 would lead on to
    // index 2. Getting 0 and "a" therefore shows that joining walks the AddMcu2 list.
    EXPECT_EQ(N().GetNextJoinMcu(out, 1), 0);
    EXPECT_EQ(out.sip0, "a");
}

TEST_F(ChatInterfaceTest, FacePaths) {
    const std::string faces = core->userFolder + "UserFace/";
    std::u16string path = u"untouched";
    // The signed-in user without a picture: "AAAA", only once it exists.
    EXPECT_EQ(N().GetUserFacePath(100, path), 0);
    // The folder has to be there even though the answer was 0, since the next line writes the
    // picture into it.
    EXPECT_TRUE(fs::is_directory(faces));
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next call looks for it.
    std::ofstream(faces + "AAAA") << "png";
    EXPECT_EQ(N().GetUserFacePath(100, path), 1);
    EXPECT_EQ(QZ_Base::UnicodeToUtf8(path), faces + "AAAA");
    // Unknown users have none.
    path = u"untouched";
    EXPECT_EQ(N().GetUserFacePath(4242, path), 0);
    EXPECT_EQ(path, u"untouched");
    // Names from the server that are no plain file names are refused.
    std::ofstream(folder.Path() + "/secret.png") << "x";
    // The first name leads from user/UserFace up to the secret.png just written. That file exists,
    // so the 0 must come from refusing the name and not from a missing file.
    for (const char* picture : {"../../secret.png", "/etc/passwd", "a/b.png", "..", "a\\b.png"}) {
        tagUserInfo u;
        u.userid = 8;
        u.picture = picture;
        CDBManager::GetInstance()->UpdateUserItem(u);
        path = u"untouched";
        EXPECT_EQ(N().GetUserFacePath(8, path), 0) << picture;
        EXPECT_EQ(path, u"untouched");
    }
}

TEST_F(ChatInterfaceTest, HostAnswersAndSettings) {
    core->host.SetText(QZ_PARAM_WEBBASE, u"http://web.example/");
    core->host.SetText(QZ_PARAM_SSOURL, u"sso:");
    core->host.SetKindText(QZ_PARAM_RVS, 1, u"http://rvs.example/1");
    core->host.SetKindText(QZ_PARAM_RVS, 2, u"http://rvs.example/2");
    // The url is both input and output: the host's "sso:" is put in front of the page address, and
    // the later calls overwrite the result.
    std::u16string url = u"http://page.example/";
    EXPECT_EQ(N().GetSsoUrl(url), 1);
    EXPECT_EQ(url, u"sso:http://page.example/");
    EXPECT_EQ(N().GetMsgWebBaseUrl(url), 1);
    EXPECT_EQ(url, u"http://web.example/msg");
    EXPECT_EQ(N().GetRvsAskUrl(url), 1);
    EXPECT_EQ(url, u"http://rvs.example/1");
    EXPECT_EQ(N().GetRvsAskUrl2(url), 1);
    EXPECT_EQ(url, u"http://rvs.example/2");

    W().proxy.proxytype = 2;
    W().proxy.proxyhost = u"proxy.example";
    W().proxy.proxyport = u"1080";
    tagHostParamInfo proxy;
    EXPECT_EQ(N().GetProxySetting(proxy), 1);
    EXPECT_EQ(proxy.proxytype, 2u);
    EXPECT_EQ(proxy.proxyport, u"1080");

    const std::u16string conf = QZ_Base::GetUserFilesPath() + u"/conf";
    fs::create_directories(QZ_Base::UnicodeToUtf8(conf));
    // Starts as true so that the 0 in the file has to change it; a call that left the value alone
    // would fail the check.
    bool longDepart = true;
    {
        std::ofstream(QZ_Base::UnicodeToUtf8(conf + u"/config.ini")) << "[Config]\nIsLongDepart=0\n";
    }
    EXPECT_EQ(N().IsLongDepart(longDepart), 1);
    EXPECT_FALSE(longDepart);
    {
        // The same file is written again with 1. The second answer must follow it, so a value
        // remembered from the first call would not do.
        std::ofstream(QZ_Base::UnicodeToUtf8(conf + u"/config.ini")) << "[Config]\nIsLongDepart=1\n";
    }
    EXPECT_EQ(N().IsLongDepart(longDepart), 1);
    EXPECT_TRUE(longDepart);

    // A folder that cannot be made leaves the answer as it was.
    std::ofstream(folder.Path() + "/file") << "x";
    // "file" is a regular file, so no folder "sub" can be made beneath it and the call has to
    // answer 0.
    W().fileCache = QZ_Base::Utf8ToUnicode(folder.Path() + "/file/sub");
    std::u16string dir = u"untouched";
    EXPECT_EQ(N().GetFileCacheDir(dir), 0);
    EXPECT_EQ(dir, u"untouched");
}

// Each listed request must arrive as one particular window message, with its two values passed on
// unchanged as wParam and lParam.
TEST_F(ChatInterfaceTest, RequestsReachTheirWindowMessages) {
    struct Case {
        uint32_t id;
        uint32_t msg;
    };
    // 4131 names one member and reaches 1968 as a one-user list (the account requests' tests).
    const Case cases[] = {{3025, 1951}, {3026, 1956}, {4130, 1954}, {4132, 1952}, {4133, 1969},
                          {4136, 1961}, {4137, 1957}, {4138, 1965}, {4140, 1970}};
    for (const Case& c : cases) {
        EXPECT_EQ(Request(c.id, 3, 77), 0);
        auto msgs = W().Messages();
        ASSERT_FALSE(msgs.empty());
        EXPECT_EQ(msgs.back().msg, c.msg) << c.id;
        EXPECT_EQ(msgs.back().wParam, 3u);
        EXPECT_EQ(msgs.back().lParam, 77);
    }
    // A request that is not carried out answers 0 just like one that is, so only the unchanged
    // number of window messages shows the difference.
    const size_t before = W().Messages().size();
    EXPECT_EQ(Request(4139, 3, 77), 0);  // without item 1089
    EXPECT_EQ(Request(9999, 3, 77), 0);
    EXPECT_EQ(W().Messages().size(), before);

    // The packet travels as a pointer in the second value. A null pointer also answers 0 but must
    // add nothing to the link, so the count stays at 1.
    CCmdPacket line("XNS_IM", "MESSAGE", 100, 7);
    EXPECT_EQ(Request(4025, 0, reinterpret_cast<uintptr_t>(&line)), 0);
    ASSERT_EQ(core->link->Sent().size(), 1u);
    EXPECT_EQ(core->link->Sent()[0].GetToUID(), 7u);
    EXPECT_EQ(Request(4025, 0, 0), 0);
    EXPECT_EQ(core->link->Sent().size(), 1u);

    // This request goes to the host as a module message, not to the window.
    EXPECT_EQ(Request(4026, 0, 0), 0);
    auto sent = core->host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].msg.msgId, 2125);
    EXPECT_EQ(sent[0].msg.param1, 3);
    EXPECT_STREQ(sent[0].msg.target, "QZ");

    tagGROUP_ITEM group;
    group.groupid = 5001;
    // The second value is the address of the group. The journal line shows its id first and then
    // the request's first value, 1.
    EXPECT_EQ(Request(4027, 1, reinterpret_cast<uintptr_t>(&group)), 0);
    EXPECT_TRUE(W().journal.Has("ShowGroupSettingDlg 5001 1"));
}

// Without a window handle both calls answer 0. Once there is one, they answer 1 and are handed on
// to the window's client.
TEST_F(ChatInterfaceTest, FacesAndCardsNeedTheWindow) {
    W().hasHandle = false;
    EXPECT_EQ(N().RequestUserFace(7), 0);
    EXPECT_EQ(N().ShowUserCard(7, 1, 2, 3, 4, 0), 0);
    W().hasHandle = true;
    EXPECT_EQ(N().RequestUserFace(7), 1);
    EXPECT_TRUE(W().client.journal.Has("DownloadUserFace 7"));
    EXPECT_EQ(N().ShowUserCard(7, 1, 2, 3, 4, 0), 1);
    EXPECT_TRUE(W().client.journal.Has("ShowUserCard 7 1 2"));
    EXPECT_EQ(N().GetClientImpl(), W().client.PickerNotify());
}

// A dialog is known by its kind and id together: 7 is open as a user dialog, yet
// HasTempGroupMsgDlg(7) is false.
TEST_F(ChatInterfaceTest, EventsForTheChatManager) {
    core->chat.SetOpen(CHATMSG_HAS_USERMSGDLG, 7);
    core->chat.SetOpen(CHATMSG_HAS_GROUPMSGDLG, 5001);
    EXPECT_TRUE(M().HasUserMsgDlg(7));
    EXPECT_FALSE(M().HasUserMsgDlg(8));
    EXPECT_FALSE(M().HasTempGroupMsgDlg(7));
    EXPECT_TRUE(M().HasGroupMsgDlg(5001));
    uint32_t id = 9;
    EXPECT_EQ(M().SendToChatMsgManager(CHATMSG_OPEN_USERMSGDLG, &id, nullptr), 1);
    const auto events = core->chat.Events();
    // The four Has questions reach the chat manager as events too, so the open request is the
    // fifth, at index 4.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[4].kind, static_cast<uint32_t>(CHATMSG_OPEN_USERMSGDLG));
    EXPECT_EQ(events[4].id, 9u);
    // Without a chat manager: 0.
    talkhub::tagManagerFactories f;
    // Only the link factory is set, so a manager made from these factories has no chat manager to
    // ask and answers 0 or false.
    f.link = [this](CSRVLINKManagerNotify&) { return new imkit::MemoryLink(core->link); };
    talkhub::SetManagerFactories(f);
    talkhub::CIMManager bare(*core->module, *core->window);
    EXPECT_EQ(bare.SendToChatMsgManager(CHATMSG_CHANGE_SKIN, nullptr, nullptr), 0);
    EXPECT_FALSE(bare.HasUserMsgDlg(7));
    // The local manager was built on the same module, so the core's own one is attached again
    // before the local one goes out of scope.
    core->module->AttachManager(core->manager.get());
}

}  // namespace
