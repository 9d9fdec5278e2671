/*
 * Runs the host application against a scripted fake IM module, "talkhub", and a recording window,
 * and checks what passes between them. A sign-in test loads the module, hands it a script, posts
 * QZ_IM_LOGIN and pumps the UI thread until the expected entry appears in the window's record.
 * Other tests send messages addressed to "QZ" and compare the window's entries, or send messages
 * the other way and look at the calls the fake module recorded. Work that starts on another thread
 * needs this thread to pump before its result can show up, so waits go through PumpUntil.
 */
#include "ImStoreFixture.h"
#include "ShellFixture.h"
#include "qzbase/CmdPacket.h"

using namespace shelltest;

class HostMessages : public HostFixture {
protected:
    // The order matters: the module must be loaded before it can take the script, and the script
    // must be in place before the login message starts it. The ASSERT leaves only this helper when
    // it fails, so the calling test still goes on.
    void SignIn(const std::string& script) {
        ASSERT_TRUE(app->LoadIMModule());
        app->Set("talkhub", fakehub::kSetScript, nullptr, const_cast<std::string*>(&script));
        app->MessagePro().PostMessageToIM(QZ_IM_LOGIN);
    }
};

// Each script is a comma-separated list for the fake module, and seen holds the named window calls
// it must lead to, in order.
TEST_F(HostMessages, SignInOutcomesReachTheWindow) {
    struct Case {
        std::string script;
        std::vector<std::string> seen;
    } cases[] = {
        {"", {"OnSignedIn"}},
        {"download", {"ShowDownloadStructure", "OnSignedIn"}},
        {"failure", {"LoginFail"}},
        {"thread,download", {"ShowDownloadStructure", "OnSignedIn"}},
    };
    for (const Case& c : cases) {
        // The fixture has already run SetUp once, so every round first takes that down and builds
        // a new host. The window's record is cleared as well, otherwise Has() could be satisfied
        // by an entry of the round before.
        TearDown();
        window.Clear();
        SetUp();
        SignIn(c.script);
        // Waiting for the last expected call is enough, since the whole order is compared
        // afterwards.
        ASSERT_TRUE(PumpUntil([&] { return window.Has(c.seen.back()); })) << c.script;
        std::vector<std::string> got;
        // Plain window messages are recorded as "msg" and left out here; only the named calls are
        // compared with seen.
        for (auto& e : window.Entries())
            if (e.what != "msg") got.push_back(e.what);
        EXPECT_EQ(got, c.seen) << c.script;
        // This covers the "msg" entries too: whatever thread the module reports from, the window
        // must be called on the UI thread.
        for (auto& e : window.Entries()) EXPECT_EQ(e.thread, std::this_thread::get_id()) << e.what;
    }
    // The last case signed in from the module's own thread: tabs, reply and presence arrived.
    std::vector<tagTabPanel> tabs;
    app->Query("QZ", QZ_PARAM_TABLIST, nullptr, &tabs);
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[1].target, u"contact.dll");
    std::u16string company;
    app->Query("QZ", QZ_PARAM_COMPANY, nullptr, &company);
    EXPECT_EQ(company, u"Velmora Test Works");
    EXPECT_TRUE(app->Paramter().IsIMSignedIn());
    // The tray message may come after OnSignedIn, so it gets its own wait.
    ASSERT_TRUE(PumpUntil([&] { return window.HasMsg(QZ_WND_TRAY); }));
    EXPECT_TRUE(Called(Calls("talkhub"), "AnswerThread", 0));
    EXPECT_TRUE(Called(Calls("talkhub"), "DealModuleMsg", QZ_BROADCAST_LOGINOK));
}

TEST_F(HostMessages, SignInSuccessBroadcastsThePresenceAndSwitchesAccountOptions) {
    std::u16string account = u"alice";
    tagServerInfo server;
    server.address = u"im.example.test";
    // Account and server are set before the first permission query, because the answer then comes
    // from the Config.ini in that account's folder.
    app->Set("QZ", QZ_PARAM_ACCOUNT, nullptr, &account);
    app->Set("QZ", QZ_PARAM_SERVER, nullptr, &server);
    WriteFile(folders.user / "Account/alice/Config.ini", "[Login]\nStatusHide=1\n");
    int id = QZ_PARAM_STATUSHIDE, value = -1;
    app->Query("QZ", QZ_PARAM_PERMISSION, &id, &value);
    EXPECT_EQ(value, 1) << "from the account's file before sign-in";
    int status = QZ_STATUS_BUSY;
    app->Set("QZ", QZ_PARAM_STATUS, nullptr, &status);
    SignIn("");
    ASSERT_TRUE(PumpUntil([&] { return window.Has("OnSignedIn"); }));
    int p1 = -1;
    EXPECT_TRUE(Called(Calls("talkhub"), "DealModuleMsg", QZ_BROADCAST_LOGINOK));
    app->Query("QZ", QZ_PARAM_PERMISSION, &id, &p1);
    EXPECT_EQ(p1, 1) << "1081 from the server's string now (position 27 is 1)";
    // Signing in also writes to the account's file: WanSignin=1 was not in the text stored above.
    EXPECT_NE(ReadFile(folders.user / "Account/alice/Config.ini").find("WanSignin=1"), std::string::npos);
}

TEST_F(HostMessages, PortalReportKeepsTheRecordAndTheKind) {
    SignIn("portal");
    // This waits on the login state and not on a window call, as the checks below concern only
    // what the host keeps from the portal's report.
    ASSERT_TRUE(PumpUntil([&] { return app->LoginState().Finished(); }));
    EXPECT_EQ(app->LoginState().State(), 2);
    EXPECT_EQ(app->m_portalLogin.cookie, "PORTALSESSION");
    int kind = -1;
    app->Query("QZ", QZ_PARAM_LOGINKIND, nullptr, &kind);
    EXPECT_EQ(kind, QZ_LOGINKIND_PORTAL);
}

// Sends each message from the UI thread, where it is handled before SendModuleMsg returns. That is
// why no pumping is needed and why p2 may carry the addresses of locals.
TEST_F(HostMessages, MessageTableToTheWindow) {
    tagStatusBlock counts{1, 7};
    static const char16_t kUrl[] = u"http://docs.example.test/a?b=1";
    int record = 5;
    struct Case {
        int id;
        intptr_t p1, p2;
        std::string what;
        // The window message expected with "msg"; 0 marks the rows that end in a named call and
        // have no number to compare.
        uint32_t msg;
    } cases[] = {
        {QZ_MESSAGE_OPENUR, 0, reinterpret_cast<intptr_t>(kUrl), "msg", QZ_WND_OPENPATH},
        {QZ_MESSAGE_SHOWSETTING, 3, 0, "msg", QZ_WND_SETTINGS},
        {QZ_MESSAGE_APPINDEX, 0, reinterpret_cast<intptr_t>(&record), "msg", QZ_WND_APPINDEX},
        {QZ_MESSAGE_APPINDEX, 1, reinterpret_cast<intptr_t>(&record), "msg", QZ_WND_APPNOTICE},
        {QZ_MESSAGE_NOTIFIER, 0, reinterpret_cast<intptr_t>(&record), "ShowNotifier", 0},
        {QZ_MESSAGE_TRAY, 1, reinterpret_cast<intptr_t>(&counts), "msg", QZ_WND_TRAY},
        {QZ_MESSAGE_PERMISSION, 0, 0, "OnPermissionsChanged", 0},
        {QZ_MESSAGE_IMAPPCOUNT, 0, reinterpret_cast<intptr_t>(&counts), "ShowIMAppIndexCount", 0},
        {QZ_MESSAGE_APPICONS, 0, 0, "RefreshAppIndexIcons", 0},
        {QZ_MESSAGE_REFRESH_WINDOW, 0, 0, "RefreshUserCard", 0},
        {QZ_MESSAGE_SHOW_WINDOW, 0, 0, "SysShow", 0},
    };
    for (const Case& c : cases) {
        // Comparing with the count before the send proves that one message makes exactly one
        // entry, neither none nor two.
        size_t before = window.Entries().size();
        tagModuleMsg m = MakeMsg(c.id, "QZ", c.p1, c.p2);
        EXPECT_EQ(app->SendModuleMsg(&m), 1);
        auto entries = window.Entries();
        ASSERT_EQ(entries.size(), before + 1) << c.id;
        EXPECT_EQ(entries.back().what, c.what) << c.id;
        if (c.msg) {
            EXPECT_EQ(entries.back().a, intptr_t(c.msg)) << c.id;
        }
    }
    // The entries follow the order of the table, so 0 is the QZ_MESSAGE_OPENUR row and 1 the
    // QZ_MESSAGE_SHOWSETTING row, whose p1 of 3 reaches the window as 1003.
    EXPECT_EQ(window.Entries()[0].text, kUrl);
    EXPECT_EQ(window.Entries()[1].b, 1003);
    // Nothing for 2126, for 2127 with a null record or an unknown kind.
    size_t before = window.Entries().size();
    for (auto [id, p1] : {std::pair{QZ_MESSAGE_RESERVED, 0}, {QZ_MESSAGE_APPINDEX, 0}, {QZ_MESSAGE_APPINDEX, 2}}) {
        tagModuleMsg m = MakeMsg(id, "QZ", p1, 0);
        // The result is 1 even when nothing is shown, so a sender cannot tell from it that the
        // window was reached.
        EXPECT_EQ(app->SendModuleMsg(&m), 1);
    }
    EXPECT_EQ(window.Entries().size(), before);
}

TEST_F(HostMessages, AnAddressFromAModuleThreadReachesTheWindowOnTheUIThread) {
    // -1 means that the send has not returned yet; the host's own answers in these tests are 0 and
    // 1.
    std::atomic<int> result{-1};
    std::thread sender([&] {
        std::u16string url = u"http://intra.example.test/page";
        tagModuleMsg m = MakeMsg(QZ_MESSAGE_OPENUR, "QZ", 0, reinterpret_cast<intptr_t>(url.c_str()));
        result = app->SendModuleMsg(&m);
        url.assign(url.size(), u'#');  // the window has its own copy by now
    });
    // The sender is held until the UI thread has handled its message, so this thread has to pump
    // first and join afterwards. Joining first would block the thread the sender is waiting for.
    ASSERT_TRUE(PumpUntil([&] { return result.load() != -1; }));
    sender.join();
    EXPECT_EQ(result.load(), 1);
    ASSERT_TRUE(window.HasMsg(QZ_WND_OPENPATH));
    auto e = window.Entries().back();
    EXPECT_EQ(e.text, u"http://intra.example.test/page");
    EXPECT_EQ(e.thread, std::this_thread::get_id());
}

TEST_F(HostMessages, AModuleThreadGivesUpWhenTheUIThreadDoesNotAnswer) {
    imstore::LogCapture log;
    // One millisecond keeps the test short, as the sender is meant to run into the limit.
    app->MessagePro().SetSendTimeout(std::chrono::milliseconds(1));
    std::atomic<int> handled{-1};
    // The UI thread is busy (it does not pump); the sender must come back with 0.
    std::thread sender([&] {
        tagModuleMsg m = MakeMsg(QZ_MESSAGE_REFRESH_WINDOW, "QZ");
        handled = app->MessagePro().OnMessageQZModuleMsg(&m);
    });
    // Joining without pumping is deliberate here: it is what keeps the UI thread from answering.
    sender.join();
    EXPECT_EQ(handled.load(), 0);
    // Gives an event left in the queue its chance to run. The sender's message is gone by then, so
    // handling it late would use a dead local.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.Has("RefreshUserCard")) << "never handled after the sender gave up";
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("did not answer in time"), std::string::npos);
}

// The IM module put off until the sign-in dialog is up loads at the first message or question
// for it, keeps the sign-in already begun, and hears the message; the host's own questions and
// a cancelled wait never load it.
TEST_F(HostMessages, ADeferredIMModuleLoadsAtItsFirstUseOnly) {
    app->DeferIMModule();
    int status = 0;
    // A question addressed to "QZ" is answered by the host itself and must leave the module
    // unloaded.
    app->Query("QZ", QZ_PARAM_STATUS, nullptr, &status);
    EXPECT_EQ(app->IMModule(), nullptr);
    // The sign-in begins before the module exists; loading it on the next line must not reset the
    // kind.
    app->LoginState().Begin(QZ_LOGINKIND_PASSWORD);
    app->MessagePro().PostMessageToIM(QZ_IM_LOGIN);
    ASSERT_NE(app->IMModule(), nullptr);
    EXPECT_EQ(app->LoginState().Kind(), QZ_LOGINKIND_PASSWORD);
    ASSERT_TRUE(PumpUntil([&] { return window.Has("OnSignedIn"); }));
    EXPECT_TRUE(Called(Calls("talkhub"), "ShowWnd", 0));

    TearDown();
    window.Clear();
    SetUp();
    app->DeferIMModule();
    // After the cancel, neither an explicit load of the pending module nor a broadcast may bring
    // it in.
    app->CancelPendingIM();
    app->LoadPendingIM();
    app->BroadcastModuleMsg(QZ_BROADCAST_LANGUAGE, 0, 0);
    EXPECT_EQ(app->IMModule(), nullptr);
}

// Despite its name, PostMessageToIM does not queue every message: the id decides whether the
// module gets it through PostModuleMsg or directly through DealModuleMsg.
TEST_F(HostMessages, HostToIMGoesQueuedOrAtOnceByTheTable) {
    ASSERT_TRUE(app->LoadIMModule());
    for (int id : {QZ_IM_FETCHMSG, QZ_IM_MENU_FLAG, QZ_IM_WNDSHOWN, QZ_IM_BOTTOM_1, QZ_IM_MENU, QZ_IM_STATUSCHANGE})
        app->MessagePro().PostMessageToIM(id, 1, 0);
    app->MessagePro().SendMessageLoginCancel();
    app->MessagePro().SendMessageSnapselComplete();
    int done = 0;
    ASSERT_TRUE(PumpUntil([&] {
        app->Query("talkhub", fakehub::kQueryQueueDone, nullptr, &done);
        // Three of the ids sent above are queued, so 3 means that the module's queue has dealt
        // with all of them and the recorded calls can be read.
        return done == 3;
    }));
    auto calls = Calls("talkhub");
    for (int id : {QZ_IM_FETCHMSG, QZ_IM_MENU_FLAG, QZ_IM_WNDSHOWN}) {
        EXPECT_TRUE(Called(calls, "PostModuleMsg", id)) << id;
        EXPECT_FALSE(Called(calls, "DealModuleMsg", id)) << id;
        for (auto& c : calls)
            if (c.op == "Queued" && c.msgId == id) {
                // A queued message is worked off on another thread than the one that posted it.
                EXPECT_NE(c.thread, std::this_thread::get_id());
            }
    }
    // The last two ids come from SendMessageLoginCancel and SendMessageSnapselComplete, which
    // deliver directly as well.
    for (int id : {QZ_IM_BOTTOM_1, QZ_IM_MENU, QZ_IM_STATUSCHANGE, QZ_IM_LOGIN_CANCEL, QZ_IM_SNAPSEL_DONE}) {
        EXPECT_TRUE(Called(calls, "DealModuleMsg", id)) << id;
        EXPECT_FALSE(Called(calls, "PostModuleMsg", id)) << id;
    }
}

TEST_F(HostMessages, MessagesForTheHostBeforeTheWindowAreDropped) {
    app->MessagePro().Reset();
    tagModuleMsg m = MakeMsg(QZ_MESSAGE_REFRESH_WINDOW, "QZ");
    // A dropped message still returns 1, so a module sending early sees no failure.
    EXPECT_EQ(app->SendModuleMsg(&m), 1);
    EXPECT_TRUE(window.Entries().empty());
}
