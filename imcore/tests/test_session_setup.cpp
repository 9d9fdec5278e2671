// The session's settings, the structure store at sign-in, the token form, working offline
// and lost-packet recovery.
#include <QByteArray>
#include <QString>

#include <unistd.h>

#include "SessionFixture.h"
#include "qzplatform/DataProtection.h"
#include "secretsvc/SecretService.h"

using namespace thtest;

namespace {

// Adds to SessionFixture what these tests need to look at the session from outside: readers for
// the two ini files on disk and a log of the messages the session sends. A test prepares files or
// host values, calls the session directly or through sign-in, then compares its settings, the ini
// files, the stores or the logged messages.
class SetupTest : public SessionFixture {
protected:
    // Opens the ini anew on each call, so it sees what the session has written to disk rather than
    // a value held in memory. The key comes first and the section second, the reverse of how they
    // stand in the file.
    std::string UserIni(const std::string& key, const std::string& section) {
        CIniFile ini(QZ_Base::Utf8ToUnicode(userFolder + "config.ini"));
        return QZ_Base::UnicodeToUtf8(ini.GetStringKeyValue(QZ_Base::Utf8ToUnicode(key), QZ_Base::Utf8ToUnicode(section)));
    }
    std::string AppIni(const std::string& key, const std::string& section) {
        CIniFile ini(QZ_Base::Utf8ToUnicode(files + "/conf/config.ini"));
        return QZ_Base::UnicodeToUtf8(ini.GetStringKeyValue(QZ_Base::Utf8ToUnicode(key), QZ_Base::Utf8ToUnicode(section)));
    }
    std::vector<uint32_t> Messages() {
        std::vector<uint32_t> out;
        for (auto& [id, h] : handled) out.push_back(id);
        return out;
    }
    // Logs the message with its first parameter, drops the second and answers 0. The handler holds
    // this, so it must not run after the fixture is gone.
    void Catch(uint32_t msg) {
        S().RegisterHandler(msg, [this, msg](uintptr_t w, intptr_t) {
            handled.emplace_back(msg, w);
            return intptr_t(0);
        });
    }
    std::vector<std::pair<uint32_t, uintptr_t>> handled;
};

TEST_F(SetupTest, LoginSettingsTable) {
    tagServerInfo server;
    server.address = u"10.0.0.9";
    server.port = 6100;
    host.SetServer(server);
    struct Case {
        std::string ini;
        std::u16string address;
        uint16_t port;
    } cases[] = {
        {"", u"10.0.0.9", 6100},
        {"[Setting]\nTestServerIP=192.0.2.1\n", u"192.0.2.1", 6100},
        {"[Setting]\nTestServerPort=5200\n", u"10.0.0.9", 6100},
        {"[Setting]\nTestServerIP=192.0.2.1\nTestServerPort=7000\n", u"192.0.2.1", 7000},
    };
    for (const Case& c : cases) {
        WriteAppConfig(c.ini);
        S().LoadLoginSetting();
        EXPECT_EQ(S().LoginSetting().server, c.address) << c.ini;
        EXPECT_EQ(S().LoginSetting().port, c.port) << c.ini;
    }
    // Defaults, and a proxy password written in the clear earlier is still read.
    WriteAppConfig("[Setting]\nProxyType=2\nProxyServerIP=proxy\nProxyPort=1080\nProxyPassword=old-plain\n"
                   "ReconnectInterval=abc\n[Config]\nVersion=3.2\n");
    S().LoadLoginSetting();
    const talkhub::tagLoginSetting& s = S().LoginSetting();
    EXPECT_EQ(s.proxyType, 2);
    EXPECT_EQ(s.proxyPort, 1080);
    EXPECT_EQ(s.proxyPassword, u"old-plain");
    EXPECT_EQ(s.version, u"3.2");
    EXPECT_EQ(s.skin, u"skin\\RurodeV\\RurodeV.xml");
    EXPECT_EQ(s.lang, u"Languages\\default-chs.xml");
    // Loading also hands the proxy to the window, where the port is text and not a number.
    EXPECT_EQ(window->ProxySetting().proxyport, u"1080");
}

TEST_F(SetupTest, UserSettingsTableAndFolders) {
    // "Config.ini" and "config.ini" are one file.
    std::ofstream(userFolder + "Config.ini") << "[Setting]\nReceiveFilePath=\nTempDir=\niResetStatusTime=3\n"
                                              "ShowNotifier=0\niRecentContactCount=7\n";
    S().LoadUserSetting();
    const talkhub::tagUserSetting& s = S().UserSetting();
    // An empty ReceiveFilePath falls back to the folder inside the user folder, whereas an empty
    // TempDir stays empty even though the folder TempDir is created.
    EXPECT_EQ(QZ_Base::UnicodeToUtf8(s.receiveFilePath), userFolder + "ReceiveFilePath/");
    EXPECT_TRUE(s.tempDir.empty());
    EXPECT_EQ(s.resetStatusTime, 3);
    EXPECT_FALSE(s.showNotifier);
    EXPECT_EQ(s.recentContactCount, 7);
    // Neither auto-reply value is in the ini above, so these two are defaults.
    EXPECT_TRUE(s.isAutoReply);
    EXPECT_EQ(s.autoReply, u"talkhub.yxmeetingdlg.autoreply");
    for (const char* f : {"UserImages", "image_cache", "ReceiveFilePath", "TempDir"})
        EXPECT_TRUE(std::filesystem::is_directory(userFolder + f)) << f;
    EXPECT_TRUE(views.journal.Has("CreateQuickReplies"));
    EXPECT_EQ(QZ_Base::UnicodeToUtf8(window->ReceivedFilesDir()), userFolder + "ReceiveFilePath/");
}

TEST_F(SetupTest, NoAccountReadsNothing) {
    // Starts from an empty folder, so that a UserImages found at the end could only come from
    // LoadUserSetting.
    std::filesystem::remove_all(userFolder);
    std::filesystem::create_directories(userFolder);
    host.SetText(QZ_PARAM_ACCOUNT, u"");
    WriteUserConfig("[Setting]\niResetStatusTime=3\n");
    S().LoadUserSetting();
    // The ini says 3. Getting the default 10 shows that without an account the file is not read at
    // all.
    EXPECT_EQ(S().UserSetting().resetStatusTime, 10);
    EXPECT_FALSE(std::filesystem::exists(userFolder + "UserImages"));
}

TEST_F(SetupTest, DomainPerServer) {
    WriteAppConfig("[Setting]\nTestServerIP=a.example\nTestServerPort=1\n");
    S().LoadLoginSetting();
    S().SaveUserDomain(u"me", u"north");
    // This config carries the entry of a.example itself, so the checks below show that saving for
    // b.example adds a key of its own and leaves the other server's domain alone. The key is the
    // server address, not the user name.
    WriteAppConfig("[Setting]\nTestServerIP=b.example\nTestServerPort=1\n[Login]\na.example=north\n");
    S().LoadLoginSetting();
    S().SaveUserDomain(u"me", u"south");
    EXPECT_EQ(AppIni("a.example", "Login"), "north");
    EXPECT_EQ(AppIni("b.example", "Login"), "south");
}

TEST_F(SetupTest, StructureDecision) {
    Catch(talkhub::WM_IM_STRUCT_DOWNLOAD);
    Catch(talkhub::WM_IM_STRUCT_REFRESH);
    // No store: downloaded.
    S().CheckStructure();
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{1960}));
    // A store and "IsUpdateStruct": downloaded again; the completion clears the flag.
    PutStructure();
    handled.clear();
    WriteAppConfig("[Config]\nIsUpdateStruct=1\n");
    S().CheckStructure();
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{1960}));
    handled.clear();
    // Passing true arrives as parameter 1 of message 1959, and the flag is already "0" in the file
    // when the call returns.
    S().BeginRefreshStructual(true);
    EXPECT_EQ(AppIni("IsUpdateStruct", "Config"), "0");
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0], std::make_pair(uint32_t(1959), uintptr_t(1)));
    handled.clear();
    // With a store in place and the flag cleared, the same check now sends 1959 instead of 1960.
    S().CheckStructure();
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{1959}));
}

TEST_F(SetupTest, PendingReplacementMovesOnlyAStructureStore) {
    PutStructure();
    S().Init();
    const std::string pending = folder.Path() + "/new.db";
    // Each make puts a different file at the pending path, or none. The third is a real database
    // but the message store's, so being a readable database is not enough to be accepted.
    struct Case {
        const char* name;
        std::function<void()> make;
        bool moved;
    } cases[] = {
        {"missing source", [] {}, false},
        {"not a database", [&] { std::ofstream(pending) << "this is no database"; }, false},
        {"empty database", [&] { std::filesystem::copy_file(std::string(QZ_TEST_BIN) + "/db/im_msg.db", pending); }, false},
        {"structure store", [&] { std::filesystem::copy_file(userFolder + "structural.db", pending); }, true},
    };
    for (const Case& c : cases) {
        // copy_file fails when its target exists, and a rejected file stays where it is, so the
        // leftover of the previous case has to go first.
        std::filesystem::remove(pending);
        c.make();
        WriteUserConfig("[Setting]\nisReplacStructure=1\nNewStructurePath=" + pending + "\n");
        const auto before = std::filesystem::file_size(userFolder + "structural.db");
        S().ReplacePendingStructure();
        // The flag is cleared only after a successful move. After a rejection it stays 1, so the
        // replacement remains pending.
        EXPECT_EQ(UserIni("isReplacStructure", "Setting"), c.moved ? "0" : "1") << c.name;
        // The pending file is gone after a move and kept after a rejection. The first case is
        // exempt because it never made one.
        EXPECT_EQ(std::filesystem::exists(pending), !c.moved && std::string(c.name) != "missing source") << c.name;
        if (!c.moved) EXPECT_EQ(std::filesystem::file_size(userFolder + "structural.db"), before) << c.name;
    }
    // A read-only user folder fails the move.
    std::filesystem::copy_file(userFolder + "structural.db", pending);
    WriteUserConfig("[Setting]\nisReplacStructure=1\nNewStructurePath=" + pending + "\n");
    // The config is written before this, since afterwards no file can be created, removed or
    // renamed in the folder.
    std::filesystem::permissions(userFolder, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    // Root is not held back by permission bits, so the check runs only where the folder really
    // became read-only.
    if (::access(userFolder.c_str(), W_OK) != 0) {
        S().ReplacePendingStructure();
        EXPECT_TRUE(std::filesystem::exists(pending));
    }
    // Without the write bit the folder's contents could not be deleted later.
    std::filesystem::permissions(userFolder, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

TEST_F(SetupTest, TemplatesCopiedOnceAndBrokenStore) {
    // The folder itself is missing too, so opening the stores has to create it as well as the
    // files.
    std::filesystem::remove_all(userFolder);
    EXPECT_TRUE(S().OpenMessageDb());
    EXPECT_TRUE(S().OpenStructureDb());
    EXPECT_TRUE(std::filesystem::exists(userFolder + "im_msg.db"));
    // An existing store is opened as it is, never replaced by the template.
    CDBManager::GetInstance()->CloseProDb();
    std::filesystem::remove(userFolder + "im_msg.db");
    // The structure store is put under the message store's name as a marker: its table user_info
    // is still there afterwards only if the file was opened and not overwritten.
    std::filesystem::copy_file(userFolder + "structural.db", userFolder + "im_msg.db");
    EXPECT_TRUE(S().OpenMessageDb());
    CDBManager::GetInstance()->CloseProDb();
    {
        CDBBase db;
        ASSERT_TRUE(db.Connect((userFolder + "im_msg.db").c_str()));
        EXPECT_TRUE(db.IsExistsTable("user_info"));
    }
    // A structure file that is no database: the opening fails and is logged, nothing crashes.
    imstore::LogCapture log;
    // Closed before the file is overwritten, so that the next opening has to read the garbage
    // instead of using the connection already open.
    CDBManager::GetInstance()->CloseStructDb();
    std::ofstream(userFolder + "structural.db", std::ios::trunc) << "garbage garbage garbage garbage";
    EXPECT_FALSE(S().OpenStructureDb());
    EXPECT_FALSE(log.Errors().empty());
}

TEST_F(SetupTest, BrokenSettingsGiveDefaults) {
    // Unclosed section names, a key without a value, a line with no key, and stray bytes. Both
    // loads must get through this and leave the defaults 10 and 30.
    WriteAppConfig("\x01\x02[[[Setting\nTestServerPort=\n=\n[Config\n");
    std::ofstream(userFolder + "config.ini") << "[Setting\niResetStatusTime\n\xff\xfe";
    S().LoadLoginSetting();
    S().LoadUserSetting();
    EXPECT_EQ(S().UserSetting().resetStatusTime, 10);
    EXPECT_EQ(S().LoginSetting().reconnectInterval, 30);
}

TEST_F(SetupTest, OfflineOnTheOrganisationStore) {
    PutStructure();
    std::filesystem::copy_file(std::string(QZ_TEST_BIN) + "/db/im_msg.db", userFolder + "im_msg.db");
    tagModuleMsg m = Msg(QZ_IM_LOGIN_OFFLINE);
    ASSERT_EQ(module->DealModuleMsg(&m), 1);
    // The user is known here without any sign-in to a server, and the structure store is still
    // open at the end.
    EXPECT_EQ(host.User().userid, me.userid);
    EXPECT_EQ(host.User().status, 4);
    EXPECT_TRUE(views.journal.Has("GiveTabList"));
    EXPECT_TRUE(CDBManager::GetInstance()->IsStructDbOpen());
}

TEST_F(SetupTest, DepartmentNoticeIsStored) {
    PutStructure();
    ASSERT_TRUE(S().OpenStructureDb());
    CCmdPacket p("XNS_DEPART", "DEPARTMENT_NOTICE", 0, 0);
    p.PutAttribUL("id", 7);
    p.PutAttribUL("departmentid", org.departs.front().id);
    p.PutAttribUL("appid", 31);
    p.PutAttribUC("state", 1);
    p.PutAttribUL("updatetime", 1234);
    ASSERT_TRUE(S().OnDepartmentNotice(p));
    // The session's connection is closed and the file opened separately, so the row must really be
    // in the file.
    CDBManager::GetInstance()->CloseStructDb();
    CDBBase db;
    ASSERT_TRUE(db.Connect((userFolder + "structural.db").c_str()));
    CDBQuery q;
    ASSERT_TRUE(db.SelectSql("SELECT department_id, app_id, state, update_time FROM department_notice WHERE id = 7", q));
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(uint32_t(q.GetIntField(0)), org.departs.front().id);
    EXPECT_EQ(q.GetIntField(1), 31);
    EXPECT_EQ(q.GetIntField(2), 1);
    EXPECT_EQ(q.GetIntField(3), 1234);
}

TEST_F(SetupTest, LostPacketsByKind) {
    PutStructure();
    S().Init();
    ASSERT_TRUE(S().Manager()->CreateManagers());
    ASSERT_TRUE(S().OpenMessageDb());
    int64_t clock = 1000000;
    // The clock lambda refers to a local variable, and the manager outlives this test. It has to
    // be reset before the end, so use EXPECT and not ASSERT from here on: an early return would
    // leave a dangling reference behind.
    CDBManager::GetInstance()->SetClock([&] { return clock; });
    std::map<uint32_t, std::string> registered;  // by conversation
    // Kinds 1, 2, 3 and 6 go to conversations 41, 42, 43 and 46. The text of each packet is kept
    // to compare with what the events carry.
    for (int kind : {1, 2, 3, 6}) {
        CCmdPacket p("XNS_IM", "MESSAGE", me.userid, 42);
        p.PutAttrib("msg", "line " + std::to_string(kind));
        registered[uint32_t(40 + kind)] = p.GetString();
        CDBManager::GetInstance()->PushSendCmdPacket(RES_MSG_TYPE(kind), tagCmdPacketKey(uint32_t(40 + kind)), p);
    }
    Catch(talkhub::WM_IM_OPEN_USER);
    Catch(talkhub::WM_IM_OPEN_GROUP);
    Catch(talkhub::WM_IM_OPEN_TEMPGROUP);
    S().RecoverLostPackets();
    EXPECT_TRUE(handled.empty());  // not lost yet
    // At the time of registration nothing counts as lost; 31 further on the clock, all four
    // packets do.
    clock += 31;
    S().RecoverLostPackets();
    // One message per known kind, in order, with the conversation as parameter. Conversation 46,
    // of kind 6, opens nothing.
    EXPECT_EQ(handled, (std::vector<std::pair<uint32_t, uintptr_t>>{{1950, 41}, {1948, 42}, {1949, 43}}));
    EXPECT_EQ(ChatEvents(17), 1u);
    EXPECT_EQ(ChatEvents(19), 1u);
    EXPECT_EQ(ChatEvents(18), 1u);
    // Each event names the conversation and carries the line that was not delivered.
    for (const auto& e : chat.Events()) {
        if (e.kind < 17 || e.kind > 19) continue;
        // Event kinds do not follow packet kinds in order: 17 belongs to conversation 41, 19 to 42
        // and 18 to 43.
        EXPECT_EQ(e.id, uint32_t(41 + (e.kind == 19 ? 1 : e.kind == 18 ? 2 : 0))) << e.kind;
        EXPECT_EQ(e.lost, registered[e.id]) << e.kind;
    }
    std::list<tagSendCmdPacket> left;
    CDBManager::GetInstance()->GetLostCmdPacket(left);
    EXPECT_TRUE(left.empty());  // the unknown kind is only taken out
    CDBManager::GetInstance()->SetClock({});
}

TEST_F(SetupTest, TokenSignInOpensAndRemovesTheToken) {
    if (!qztest::SecretService::Start()) GTEST_SKIP() << "no secret service";
    imstore::LogCapture log;
    PutStructure();
    host.SetInt(QZ_PARAM_LOGINKIND, QZ_LOGINKIND_TOKEN);
    QString sealed;
    // The ini holds the token in protected form, as sign-in expects to find it.
    ASSERT_TRUE(qzplat::CDataProtection::Protect(QByteArray::fromStdString("tk-" + me.account), sealed));
    WriteUserConfig("[Login]\nToken=" + sealed.toStdString() + "\n");
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    // The token serves for one sign-in: once signed in, it is gone from the ini.
    EXPECT_EQ(UserIni("Token", "Login"), "");
    EXPECT_FALSE(log.Contains("tk-" + me.account));
    // Both stores are closed before their files are read as raw bytes. The search covers the whole
    // file, not just the rows a query would return.
    CDBManager::GetInstance()->CloseProDb();
    CDBManager::GetInstance()->CloseStructDb();
    for (const char* db : {"structural.db", "im_msg.db"}) {
        std::ifstream in(userFolder + db, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find("tk-" + me.account), std::string::npos) << db;
    }
}

TEST_F(SetupTest, PlainTokenIsNeverSent) {
    if (!qztest::SecretService::Start()) GTEST_SKIP() << "no secret service";
    RecordHost();
    PutStructure();
    host.SetInt(QZ_PARAM_LOGINKIND, QZ_LOGINKIND_TOKEN);
    WriteUserConfig("[Login]\nToken=tk-" + me.account + "\n");
    ASSERT_EQ(SignIn(), 1);
    // Waits for both the login packet and a warning, in whichever order they come.
    ASSERT_TRUE(PumpUntil([&] { return service.Count("LOGIN") == 1 && !warnings.empty(); }));
    // An unprotected token does not stop the sign-in. The packet goes out with an empty logininfo,
    // and the token is removed from the ini all the same.
    EXPECT_EQ(service.Received("LOGIN")[0].GetAttrib("logininfo"), "");
    EXPECT_EQ(UserIni("Token", "Login"), "");
}

}  // namespace
