// A signed-in session against the loopback server: the own face changed and sent, the
// large-organisation mode, items changed since the stored stamps, enterprise notices of a
// burst, and the organisation store that the server hands out as a file.
#include <QImage>

#include "SessionFixture.h"
#include "fileserver/FileServer.h"
#include "msgserver/StructureService.h"
#include "qzbase/StoreKeys.h"
#include "talkhub/ImFileManager.h"

using namespace thtest;
namespace fs = std::filesystem;

namespace {

std::u16string U16(const std::string& s) { return QZ_Base::Utf8ToUnicode(s); }

// The department manager as far as these tests need it: items into the store through the
// IM manager, the closing commands, and "rec" = "download" to the database download.
class DepartDouble : public talkhub::IPacketManager {
public:
    explicit DepartDouble(talkhub::CIMManager& owner) : m_owner(owner) {}
    void OnCmdPacket(CCmdPacket& p) override {
        const std::string cmd = p.GetCmd();
        if (cmd == "UPDATE_STRUCTURE" && p.GetAttrib("rec") == "download") m_owner.DatabaseDownload(p);
        else if (cmd == "UPDATE_STRUCTURE_BEGIN") m_owner.BeginStructure(p);
        else if (cmd == "UPDATE_STRUCTURE_END") m_owner.EndStructure(p);
        else if (cmd == "DEPART_ITEM") m_owner.StoreDepartItem(p);
        else if (cmd == "USER_ITEM") m_owner.OnUserItem(p);
    }

private:
    talkhub::CIMManager& m_owner;
};

class HostFeedsSessionTest : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        structure = std::make_unique<msgserver::StructureService>(im, org);
    }
    void TearDown() override {
        if (window) window->Org().Stop();
        SessionFixture::TearDown();
    }
    std::vector<CCmdPacket> ServerGot(const std::string& cmd) {
        std::vector<CCmdPacket> out;
        for (size_t c = 0; c < im.Connections(); ++c)
            for (auto& p : im.Packets(c))
                if (p.GetCmd() == cmd) out.push_back(p);
        return out;
    }
    bool Idle() {
        return PumpUntil([&] { return !window->Org().DownloadRunning() && !window->Org().IsStructureRequested(); }, 20000);
    }
    std::string UserSetting(const char16_t* key) {
        return QZ_Base::UnicodeToUtf8(CIniFile(U16(userFolder + "config.ini")).GetStringKeyValue(key, u"Setting"));
    }
    size_t HostSets(int id) {
        size_t n = 0;
        for (auto& s : host.Sets())
            if (s.id == id) ++n;
        return n;
    }

    // A sign-in without structural.db whose server hands the organisation out as a file.
    void StoreArrivesAsAFile() {
        // The server's copy: the template with the organisation applied.
        imstore::TempFolder served;
        const std::string file = served.File("org.db");
        {
            CDBManager* store = CDBManager::GetInstance();
            fs::copy_file(std::string(QZ_TEST_BIN) + "/db/structural.db", file);
            ASSERT_TRUE(store->ConnectStructDb(file));
            ASSERT_TRUE(orgfixture::ApplyDownload(*store, org, file));
            store->CloseStructDb();
        }
        fileserver::FileServer files(served.Path());
        structure->AnswerWithFile(files.Port(), "org.db", uint32_t(fs::file_size(file)));
        ASSERT_FALSE(fs::exists(userFolder + "structural.db"));
        ASSERT_EQ(SignIn(), 1);
        ASSERT_TRUE(PumpUntil([&] { return S().SignedIn(); }, 20000));
        EXPECT_EQ(HostMsgs(QZ_MESSAGE_LOGIN, QZ_LOGIN_DOWNLOAD), 1u);
        EXPECT_EQ(UserSetting(u"isReplacStructure"), "0");
        tagDEPART_ITEM item;
        const auto& d = org.departs.back();
        ASSERT_TRUE(PumpUntil([&] { return CDBManager::GetInstance()->GetDepartItem(d.id, item); }));
        EXPECT_EQ(item.departmentname, d.name);
        EXPECT_EQ(window->Org().Commits(), 0u);  // nothing came as a burst
        // No temporary download copy stays behind in the user folder.
        for (auto& e : fs::directory_iterator(userFolder))
            EXPECT_EQ(e.path().filename().string().rfind("structural.db1", 0), std::string::npos) << e.path();
}

    std::unique_ptr<msgserver::StructureService> structure;
};

// The session's IM manager with the department double.
class DepartDoubleTest : public HostFeedsSessionTest {
protected:
    void SetUp() override {
        departFactory = [](talkhub::CIMManager& owner) { return std::make_unique<DepartDouble>(owner); };
        HostFeedsSessionTest::SetUp();
    }
};

TEST_F(HostFeedsSessionTest, ChangedFaceIsScaledUploadedAndSent) {
    const std::string source = folder.Path() + "/picked.png";
    QImage picked(400, 200, QImage::Format_RGB32);
    picked.fill(Qt::darkGreen);
    ASSERT_TRUE(picked.save(QString::fromStdString(source), "PNG"));
    WriteUserConfig("[Setting]\nUserFace=" + source + "\n");
    window->UpdateUserInfoFromDB(true, true);  // not signed in: nothing
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    // The sign-in set up the own face: the setting now names the default picture.
    WriteUserConfig("[Setting]\nUserFace=" + source + "\n");
    EXPECT_TRUE(ServerGot("UPLOAD_REQ").empty());

    // Module message 3131: send the record, change the face.
    const uint8_t bytes[3] = {1, 1, 0};
    tagModuleMsg m = Msg(QZ_IM_SETTINGS_USER, 0, reinterpret_cast<intptr_t>(bytes));
    module->DealModuleMsg(&m);
    ASSERT_TRUE(PumpUntil([&] { return !ServerGot("UPDATE_USER_INFO").empty(); }));
    const std::string name = host.User().picture;
    ASSERT_EQ(name.size(), 36u) << name;  // md5 + ".jpg"
    const std::string face = userFolder + "UserFace/" + name;
    QImage saved(QString::fromStdString(face));
    EXPECT_EQ(saved.width(), 129);
    EXPECT_EQ(saved.height(), 65);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 32u);
    ASSERT_TRUE(PumpUntil([&] { return !ServerGot("UPLOAD_REQ").empty(); }));
    const CCmdPacket upload = ServerGot("UPLOAD_REQ").front();
    EXPECT_EQ(upload.GetAttrib("filename"), name);
    EXPECT_EQ(upload.GetAttribUL("size"), fs::file_size(face));
    EXPECT_EQ(upload.GetAttribUL("sender"), me.userid);
    EXPECT_EQ(ServerGot("UPDATE_USER_INFO").front().GetAttrib("picture"), name);

    // A setting that already names the face folder's file is not converted again.
    WriteUserConfig("[Setting]\nUserFace=" + userFolder + "UserFace/" + name + "\n");
    window->UpdateUserInfoFromDB(false, true);
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(ServerGot("UPLOAD_REQ").size(), 1u);
    EXPECT_EQ(ServerGot("UPDATE_USER_INFO").size(), 1u);
}

TEST_F(HostFeedsSessionTest, LargeOrganisationAsksForTheOwnDepartmentFirst) {
    PutStructure();
    service.SetSystemType(3, false);
    WriteAppConfig("[Setting]\nTestServerIP=127.0.0.1\nTestServerPort=" + std::to_string(c2n.Port()) +
                   "\n[Config]\nVersion=3.1\nIsUpdateStruct=1\n");
    ASSERT_EQ(SignIn(), 1);
    // The full download ends at its end marker in this mode and completes the sign-in.
    ASSERT_TRUE(PumpUntil([&] { return S().SignedIn(); }, 20000));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(S().SystemType(), 3u);
    const auto departs = ServerGot("UPDATE_DEPART");
    ASSERT_FALSE(departs.empty());
    EXPECT_EQ(departs.front().GetAttribUL("departid"), me.departid);
    EXPECT_EQ(window->Org().Commits(), 1u);
    EXPECT_TRUE(views.journal.Has("CloseLoadingWnd"));
}

TEST_F(HostFeedsSessionTest, BurstNoticesAreStoredAndHandedToTheHost) {
    CCmdPacket notice("XNS_DEPART", "ENTERPRISE_NOTICE", 0, 0);
    notice.PutAttribUL("appid", 41);
    notice.PutAttrib("appname", "Approvals");
    notice.PutAttribUC("state", 1);
    notice.PutAttribUL("updatetime", 900);
    structure->Change(notice, 900);
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(PumpUntil([&] { return S().SignedIn(); }, 20000));
    ASSERT_TRUE(Idle());
    std::list<tagEnterpriseNotice> stored;
    ASSERT_TRUE(CDBManager::GetInstance()->SelectEnterpriseNotice(stored));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().app_name, "Approvals");
    EXPECT_GE(HostSets(QZ_PARAM_APPINDEX), 1u);
}

TEST_F(HostFeedsSessionTest, MalformedBurstItemsAreRefused) {
    auto item = [](const char* cmd, std::initializer_list<std::pair<const char*, uint32_t>> values) {
        CCmdPacket p("XNS_DEPART", cmd, 0, 0);
        for (auto& [k, v] : values) p.PutAttribUL(k, v);
        p.PutAttrib("departname", "Bad");
        p.PutAttrib("realname", "Bad");
        return p;
    };
    const uint32_t user = org.users[1].info.userid, depart = org.departs[1].id;
    structure->Change(item("DEPART_ITEM", {{"parentid", depart}}), 1);              // no id
    structure->Change(item("DEPART_ITEM", {{"departid", 77777}, {"parentid", 77777}}), 1);  // its own parent
    structure->Change(item("USER_ITEM", {{"departid", depart}}), 1);                // no id
    structure->Change(item("DEPART_MEMBER_ITEM", {{"departid", depart}}), 1);       // no user
    structure->Change(item("DEPART_MEMBER_ITEM", {{"userid", user}}), 1);           // no department
    structure->Change(item("GROUP_MEMBER_ITEM", {{"userid", user}}), 1);            // no group
    // A user whose picture names a path: stored, but never turned into a local path.
    tagUserInfo sly = org.users[2].info;
    sly.picture = "../../config.ini";
    CCmdPacket slyItem = msgserver::UserItemPacket(sly);
    slyItem.SetCmd("USER_ITEM");
    structure->Change(slyItem, 1);
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(PumpUntil([&] { return S().SignedIn(); }, 20000));
    ASSERT_TRUE(Idle());
    CDBManager* store = CDBManager::GetInstance();
    tagDEPART_ITEM d;
    EXPECT_FALSE(store->GetDepartItem(0, d));
    EXPECT_FALSE(store->GetDepartItem(77777, d));
    tagUserInfo u;
    EXPECT_FALSE(store->GetUserInfo(0, u, true));
    // The rest of the burst is in.
    for (const auto& dep : org.departs) {
        if (dep.virtualflag || !dep.state) continue;
        ASSERT_TRUE(store->GetDepartItem(dep.id, d)) << dep.id;
        EXPECT_EQ(d.departmentname, dep.name);
    }
    ASSERT_TRUE(store->GetUserInfo(user, u, true));
    EXPECT_EQ(u.realname, org.users[1].info.realname);
    EXPECT_EQ(window->Org().Commits(), 1u);
    // The face of the sly user is neither looked up nor asked for.
    EXPECT_TRUE(S().GetUserFacePath(sly.userid).empty());
    const size_t before = HostSets(QZ_PARAM_SYSPARAM);
    S().DownloadUserFace(sly.userid);
    PumpUntil([] { return false; }, 50);
    EXPECT_TRUE(ServerGot("DOWNLOAD_REQ").empty());
    EXPECT_EQ(HostSets(QZ_PARAM_SYSPARAM), before);
}

// A colleague's face is asked for when it is missing or only half fetched (a ".tmp" beside it).
TEST_F(HostFeedsSessionTest, AFaceLeftHalfFetchedIsAskedForAgain) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    tagUserInfo colleague = org.users[3].info;
    colleague.picture = "c3.png";
    ASSERT_TRUE(CDBManager::GetInstance()->UpdateUserItem(colleague));
    const std::string face = userFolder + "UserFace/c3.png";
    const struct {
        bool file, tmp, asked;
    } rows[] = {{false, false, true}, {true, false, false}, {true, true, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.file) + std::to_string(r.tmp));
        fs::create_directories(userFolder + "UserFace");
        fs::remove(face);
        fs::remove(face + ".tmp");
        if (r.file) std::ofstream(face) << "face";
        if (r.tmp) std::ofstream(face + ".tmp") << "fa";
        const size_t before = ServerGot("DOWNLOAD_REQ").size();
        S().DownloadUserFace(colleague.userid);
        if (r.asked) ASSERT_TRUE(PumpUntil([&] { return ServerGot("DOWNLOAD_REQ").size() == before + 1; }));
        else PumpUntil([] { return false; }, 50);
        EXPECT_EQ(ServerGot("DOWNLOAD_REQ").size(), before + (r.asked ? 1 : 0));
        if (r.asked) EXPECT_EQ(ServerGot("DOWNLOAD_REQ").back().GetAttrib("filename"), "c3.png");
    }
}

TEST_F(HostFeedsSessionTest, KnowledgeAssistantOnlyWithPermission) {
    std::unique_ptr<QWidget> made;
    views.assistant = [&](QWidget*) {
        made = std::make_unique<QWidget>();
        made->setWindowOpacity(180 / 255.0);  // the window's own
        return made.get();
    };
    window->Assistant().SetWorkArea([] { return QRect(100, 40, 1600, 900); });
    auto shown = [&] {
        int v = -1;
        host.Query("QZ", QZ_PARAM_KNOWLEDGEWND, nullptr, &v);
        return v;
    };
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    EXPECT_EQ(timers.Period(talkhub::TIMER_ASSISTANT), 5000);
    // Without permission 1086: timer 114 shows nothing; 3137 still tells the host "shown".
    Advance(5000);
    EXPECT_FALSE(views.journal.Has("MakeKnowledgeAssistant"));
    EXPECT_FALSE(timers.Running(talkhub::TIMER_ASSISTANT));
    window->WindowMessage(talkhub::WM_IM_ASSISTANT, 0, 0);  // no window: nothing is told
    EXPECT_EQ(shown(), -1);
    window->WindowMessage(talkhub::WM_IM_ASSISTANT, 0, 1);
    EXPECT_FALSE(views.journal.Has("MakeKnowledgeAssistant"));
    EXPECT_EQ(shown(), 1);
    // With it: made once, placed from the work area's right edge, its opacity its own; the
    // host is told once.
    host.SetPermission(1086, 1);
    const size_t told = HostSets(QZ_PARAM_KNOWLEDGEWND);
    window->WindowMessage(talkhub::WM_IM_ASSISTANT, 0, 1);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(made->geometry(), QRect(100 + 1600 - 400, 80, 93, 23));
    EXPECT_NEAR(made->windowOpacity(), 180 / 255.0, 0.01);
    EXPECT_EQ(HostSets(QZ_PARAM_KNOWLEDGEWND), told + 1);
    window->WindowMessage(talkhub::WM_IM_ASSISTANT, 0, 0);
    EXPECT_FALSE(made->isVisible());
    EXPECT_EQ(shown(), 0);
    Fire(talkhub::TIMER_ASSISTANT);  // the settings' "ShowRvs" is on by default
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(shown(), 1);
    EXPECT_EQ(views.journal.Count("MakeKnowledgeAssistant"), 1u);
}

TEST_F(DepartDoubleTest, RefreshBringsOnlyTheItemsChangedSince) {
    PutStructure();
    // One user and one department changed after the stored stamps, one user before them.
    tagUserInfo renamed = org.users[5].info;
    renamed.realname = "Renamed Later";
    CCmdPacket user = msgserver::UserItemPacket(renamed);
    user.SetCmd("USER_ITEM");
    structure->Change(user, org.userTime + 10);
    tagUserInfo old = org.users[6].info;
    old.realname = "Too Old";
    CCmdPacket stale = msgserver::UserItemPacket(old);
    stale.SetCmd("USER_ITEM");
    structure->Change(stale, org.userTime - 1);
    orgfixture::Department d = org.departs[3];
    d.name = "Moved Department";
    CCmdPacket depart = org.DepartPacket(d);
    depart.SetCmd("DEPART_ITEM");
    structure->Change(depart, org.structTime + 20);
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    ASSERT_TRUE(PumpUntil([&] { return structure->Requests().size() == 1 && !window->Org().RefreshRunning(); }, 20000));
    CDBManager* store = CDBManager::GetInstance();
    ASSERT_TRUE(PumpUntil([&] {
        unsigned long stamp = 0;
        return store->GetTimeStamp(0, 0, &stamp) && stamp == org.structTime + 20;
    }));
    tagUserInfo got;
    ASSERT_TRUE(store->GetUserInfo(renamed.userid, got, true));
    EXPECT_EQ(got.realname, "Renamed Later");
    ASSERT_TRUE(store->GetUserInfo(old.userid, got, true));
    EXPECT_EQ(got.realname, org.users[6].info.realname);
    tagDEPART_ITEM item;
    ASSERT_TRUE(store->GetDepartItem(d.id, item));
    EXPECT_EQ(item.departmentname, "Moved Department");
    unsigned long userStamp = 0;
    ASSERT_TRUE(store->GetTimeStamp(3, 3, &userStamp));
    EXPECT_EQ(userStamp, org.userTime + 10);
}

TEST_F(DepartDoubleTest, OrganisationStoreAsAFile) { StoreArrivesAsAFile(); }

TEST_F(HostFeedsSessionTest, OrganisationStoreAsAFileThroughTheDepartmentManager) { StoreArrivesAsAFile(); }

// With the account's store key the server's file, under the former key as the server makes
// it, is taken and gets the account's key on its way in, as the message store copied from its
// template does.
TEST_F(HostFeedsSessionTest, OrganisationStoreAsAFileUnderTheAccountsKey) {
    QZ_Base::SetFolderStoreKey(QZ_Base::Utf8ToUnicode(userFolder), std::string(QZ_Base::kStoreKeySize, '\x5a'));
    StoreArrivesAsAFile();
    for (const char* file : {"structural.db", "im_msg.db"}) {
        const std::string path = userFolder + file;
        CDBBase former;
        former.SetKey(QZ_Base::GetDatabaseKey());
        imstore::LogCapture quiet;
        EXPECT_FALSE(former.Connect(path.c_str())) << file;
        CDBBase keyed;
        EXPECT_TRUE(keyed.Connect(path.c_str())) << file;
    }
    QZ_Base::ForgetStoreKeys();
}

}  // namespace
