/*
 * Drives CQZApp's module side: loading libraries by name, routing queries and messages,
 * broadcasting, filtering events, shutting down and refreshing the settings record. A test usually
 * loads fake modules, makes one host call, then reads the log the modules keep of what reached
 * them, so delivery is judged at the receiving end and not by the return value alone. Where order
 * across modules matters, they share one sink. Modules are addressed by the name they report
 * themselves, which can differ from the library's: "qzcloud" registers as "netdisk".
 */
#include <QEvent>

#include <atomic>

#include "ShellFixture.h"
#include "qzbase/CmdPacket.h"

using namespace shelltest;

class ModuleHost : public HostFixture {};

TEST_F(ModuleHost, OneObjectPerLibraryAndTheFirstNameStays) {
    IQZModule* a = Load("contact");
    ASSERT_NE(a, nullptr);
    // This goes past the fixture's Load, so the module is not initialised a second time; the host
    // must hand back the object it already has.
    IQZModule* b = app->LoadModuleLibrary("contact");
    EXPECT_EQ(a, b);
    app->RegisterModule(b);
    EXPECT_EQ(app->ModuleNames(), std::vector<std::u16string>{u"contact"});
    EXPECT_EQ(app->FindModule(u"contact"), a);
}

TEST_F(ModuleHost, OnlyAllowedNamesAreLoadedFromTheModuleFolder) {
    for (const char* bad : {"../modules/contact", "contact.so", "/tmp/contact", "libqzbase", ""})
        EXPECT_EQ(app->LoadModuleLibrary(bad), nullptr) << bad;
    ::setenv("QZ_MODULE_DIR", "/nonexistent-folder", 1);
    // "note" is an accepted name, as the next step shows, so the null here comes from the folder
    // and not from the name check.
    EXPECT_EQ(app->LoadModuleLibrary("note"), nullptr);
    // Without the setting the program folder is searched.
    ::unsetenv("QZ_MODULE_DIR");
    QZ_Base::SetAppPath(QZ_Base::Utf8ToUnicode(QZ_FAKE_MODULE_DIR));
    IQZModule* note = app->LoadModuleLibrary("note");
    // The path is put back before the assertion, because a failing ASSERT leaves the test at once
    // and would leave the changed path to later tests.
    QZ_Base::SetAppPath(u"");
    ASSERT_NE(note, nullptr);
    EXPECT_STREQ(note->GetName(nullptr), "note");
}

TEST_F(ModuleHost, QueriesAndMessagesByTarget) {
    IQZModule* contact = Load("contact");
    ASSERT_NE(contact, nullptr);
    std::u16string version = u"3.1";
    EXPECT_EQ(app->Set("qz", QZ_PARAM_VERSION, nullptr, &version), 1);
    std::u16string back;
    EXPECT_EQ(app->Query("qZ", QZ_PARAM_VERSION, nullptr, &back), 1) << "queries find the host in any case";
    EXPECT_EQ(back, u"3.1");

    // Message targets are matched by exact case, unlike the queries above: "QZ" gives 1 while "qz"
    // gives 0. A result of 1 does not imply that a module was called, hence the separate column.
    struct Case {
        const char* target;
        int result;
        bool reachesContact;
    } cases[] = {{"QZ", 1, false}, {"qz", 0, false}, {"contact", 1, true}, {"Contact", 0, false}, {"nobody", 0, false}};
    int id = 4000;
    for (const Case& c : cases) {
        // The cases use ids 4001 to 4005, so a message logged for an earlier case cannot satisfy a
        // later check.
        ++id;
        tagModuleMsg m = MakeMsg(id, c.target);
        EXPECT_EQ(app->SendModuleMsg(&m), c.result) << c.target;
        EXPECT_EQ(Called(Calls("contact"), "DealModuleMsg", id), c.reachesContact) << c.target;
    }
    EXPECT_EQ(app->SendModuleMsg(nullptr), 0);
    EXPECT_EQ(app->Query("nobody", fakehub::kQueryCalls, nullptr, &back), 0);
}

TEST_F(ModuleHost, PostDeliversAtOnceLikeSend) {
    Load("note");
    tagModuleMsg m = MakeMsg(4100, "note");
    // Starting from 0 makes the host's write visible: posting sets the caller's own record to 1
    // and delivers through DealModuleMsg on the calling thread.
    m.sync = 0;
    EXPECT_EQ(app->PostModuleMsg(&m), 1);
    EXPECT_EQ(m.sync, 1);
    auto calls = Calls("note");
    EXPECT_TRUE(Called(calls, "DealModuleMsg", 4100));
    EXPECT_FALSE(Called(calls, "PostModuleMsg", 4100));
    EXPECT_EQ(calls.back().thread, std::this_thread::get_id());
}

TEST_F(ModuleHost, BroadcastsReachEveryModuleInNameOrder) {
    fakehub::Sink sink;
    // Loaded in reverse order on purpose. Since "qzcloud" sorts as "netdisk", the expected order
    // is contact, netdisk, note; sorting by library name would put it last.
    for (const char* n : {"qzcloud", "note", "contact"}) {
        IQZModule* m = Load(n);
        ASSERT_NE(m, nullptr);
    }
    for (auto& n : app->ModuleNames()) app->Set(QZ_Base::UnicodeToUtf8(n).c_str(), fakehub::kSetSink, nullptr, &sink);
    app->BroadcastModuleMsg(QZ_BROADCAST_SETTINGS, 0, 0);
    app->BroadcastSkinChanged();
    std::vector<std::string> want = {"contact:DealModuleMsg", "netdisk:DealModuleMsg", "note:DealModuleMsg",
                                     "contact:DealModuleMsg", "netdisk:DealModuleMsg", "note:DealModuleMsg"};
    EXPECT_EQ(sink.Take(), want);
    EXPECT_TRUE(Called(Calls("netdisk"), "DealModuleMsg", QZ_BROADCAST_SKINCHANGED));
    // The sink lives on this test's stack while TearDown stops the modules later, so they must let
    // go of it first.
    for (auto& n : app->ModuleNames()) app->Set(QZ_Base::UnicodeToUtf8(n).c_str(), fakehub::kSetSink, nullptr, nullptr);
}

TEST_F(ModuleHost, AModuleThreadQueriesDuringABroadcast) {
    Load("contact");
    ASSERT_TRUE(app->LoadIMModule());
    // The script makes a module query the host from a thread of its own during the broadcast;
    // "ThreadQueried" in its log shows that the query came back.
    std::string script = "broadcast-query";
    app->Set("contact", fakehub::kSetScript, nullptr, &script);
    app->Set("talkhub", fakehub::kSetScript, nullptr, &script);
    app->BroadcastModuleMsg(QZ_BROADCAST_LANGUAGE, 2, 0);  // would deadlock with the lock held across calls
    EXPECT_TRUE(Called(Calls("contact"), "ThreadQueried", 0));
    EXPECT_TRUE(Called(Calls("talkhub"), "ThreadQueried", 0));
}

TEST_F(ModuleHost, ShutdownStopsAndClosesAllButTheIMModuleAndUnloadsTheirLibraries) {
    fakehub::Sink sink;
    ASSERT_TRUE(app->LoadIMModule());
    IQZModule* im = app->IMModule();
    ASSERT_NE(im, nullptr);
    EXPECT_NE(im->GetWnd(), nullptr);
    EXPECT_EQ(im->GetWnd()->parent(), window.Widget());
    for (const char* n : {"contact", "qzcloud"}) Load(n);
    // The IM module gets the sink too, so its absence from the expected list proves it was neither
    // stopped nor closed.
    for (const char* n : {"contact", "netdisk", "talkhub"}) app->Set(n, fakehub::kSetSink, nullptr, &sink);
    EXPECT_TRUE(IsLoaded("qzcloud.so"));

    app->ExitInstance();
    std::vector<std::string> want = {"contact:Stop", "contact:Close", "netdisk:Stop", "netdisk:Close"};
    EXPECT_EQ(sink.Take(), want);
    EXPECT_TRUE(app->ModuleNames().empty());
    EXPECT_FALSE(IsLoaded("contact.so"));
    EXPECT_FALSE(IsLoaded("qzcloud.so")) << "found by its handle although it calls itself netdisk";
    EXPECT_TRUE(IsLoaded("talkhub.so"));
    // The IM module outlives ExitInstance, so it is detached from the local sink and asked
    // directly through the pointer saved earlier.
    im->Set(fakehub::kSetSink, nullptr, nullptr);
    std::vector<fakehub::Call> calls;
    im->Query(fakehub::kQueryCalls, nullptr, &calls);
    std::vector<std::string> ops;
    for (auto& c : calls) ops.push_back(c.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"Init", "ShowWnd", "Start"}));
}

TEST_F(ModuleHost, ModulesSeeEventsThroughTheApplicationFilter) {
    app->SetHooks({});
    IQZModule* contact = Load("contact");
    IQZModule* note = Load("note");
    QCoreApplication::instance()->installEventFilter(app.get());
    int consume = QEvent::User + 77;
    app->Set("contact", fakehub::kSetConsumeEvent, nullptr, &consume);
    QObject target;
    QEvent ev(QEvent::Type(QEvent::User + 77));
    QEvent other(QEvent::Type(QEvent::User + 78));
    int before = 0, after = 0, noteSeen = 0;
    contact->Query(fakehub::kQueryFilterCount, nullptr, &before);
    QCoreApplication::sendEvent(&target, &other);
    QCoreApplication::sendEvent(&target, &ev);
    contact->Query(fakehub::kQueryFilterCount, nullptr, &after);
    EXPECT_EQ(after - before, 2);
    // "contact" comes first and took the event: "note" saw only the other one.
    note->Query(fakehub::kQueryFilterCount, nullptr, &noteSeen);
    EXPECT_GE(noteSeen, 1);
    // The second pass sends only the event that "contact" consumes, so the count in "note" must
    // stand still from here.
    int noteBefore = noteSeen;
    QCoreApplication::sendEvent(&target, &ev);
    note->Query(fakehub::kQueryFilterCount, nullptr, &noteSeen);
    EXPECT_EQ(noteSeen, noteBefore);
    app->m_exiting = true;
    contact->Query(fakehub::kQueryFilterCount, nullptr, &before);
    QCoreApplication::sendEvent(&target, &ev);
    contact->Query(fakehub::kQueryFilterCount, nullptr, &after);
    EXPECT_EQ(after, before) << "no events once the host is exiting";
}

TEST_F(ModuleHost, WithoutTheIMLibraryLoadingFails) {
    ::setenv("QZ_MODULE_DIR", folders.root.c_str(), 1);
    EXPECT_FALSE(app->LoadIMModule());
    EXPECT_EQ(app->IMModule(), nullptr);
    EXPECT_EQ(app->MessagePro().PostMessageToIM(QZ_IM_LOGIN), 0);
}

TEST_F(ModuleHost, TheSettingsRecordIsRefreshedFromTheService) {
    std::string s(37, '0');
    s.replace(15, 4, "1010");  // 1071-1074
    s.replace(23, 1, "1");     // 1077 micro-blog
    CCmdPacket reply;
    reply.PutAttrib("userpermission", s);
    reply.PutAttribBL("bsns", true);
    app->Set("QZ", QZ_PARAM_LOGINREPLY, nullptr, &reply);
    int online = 1;
    app->Set("QZ", QZ_PARAM_ONLINE, nullptr, &online);
    tagUserInfo user;
    user.account = "frank";
    user.status = QZ_STATUS_BUSY;
    app->Set("QZ", QZ_PARAM_USERINFO, nullptr, &user);
    tagSettingsBlock& flags = app->SettingsRecord().block;
    // The flags start as the opposite of what the reply says, for example 1071 at 0 against "1"
    // and 1072 at 1 against "0", so a refresh that changes nothing fails.
    flags.online = flags.microBlog = flags.perm1071 = flags.perm1073 = 0;
    flags.perm1072 = flags.perm1074 = 1;
    app->RefreshSettingsRecord();
    const tagSettingsBlock& b = app->SettingsRecord().block;
    EXPECT_EQ(b.online, 1);
    EXPECT_EQ(b.microBlog, 1);
    EXPECT_EQ((std::vector<int>{b.perm1071, b.perm1072, b.perm1073, b.perm1074}), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(b.user.account, "frank");
    EXPECT_EQ(b.userFolder, u"") << "no account signed in";
}
