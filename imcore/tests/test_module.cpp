// The module as the host sees it: the library's export, the twelve operations, the message
// table and the pump.
#include <dlfcn.h>

#include <QWidget>

#include <condition_variable>
#include <fstream>

#include "TalkhubTestSupport.h"
#include "mcuchan/LocalMcuManager.h"
#include "srvlink/LocalMcu.h"
#include "talkhub/UiThread.h"

using namespace thtest;

namespace {

// Drives the module through its host-facing calls, first from the loaded library and then through
// a fixture with a recording window. Direct messages go through DealModuleMsg and are checked by
// their result and the window's journal, while posted ones wait in a queue that a pump thread
// empties once Start has run. The window's own work happens on the UI thread, so the later tests
// use latches to fix the moment at which Stop meets a message in progress. Those tests must keep
// pumping the UI thread, or let Stop do it, for a handler to finish.
TEST(TalkhubLibrary, LoadsAndKeepsOneModule) {
    App();
    const std::string path = std::string(QZ_TEST_BIN) + "/talkhub.so";
    // RTLD_NOW resolves the library's undefined functions at load, so a missing one fails here and
    // not at its first call.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto getModule = reinterpret_cast<PFN_GetModule>(dlsym(lib, "GetModule"));
    ASSERT_NE(getModule, nullptr);
    // Loading the module hands the server link the local relay.
    EXPECT_EQ(srvlink::GetLocalMcuFactory(), &CreateLocalMcuMgr);
    imkit::FakeHost first, second;
    IQZModule* a = getModule(&first);
    IQZModule* b = getModule(&second);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    char name[16];
    // The filler makes unwritten bytes visible: seven letters are copied and the eighth byte must
    // still be x. The returned pointer is therefore a separate, terminated string and not this
    // buffer.
    std::memset(name, 'x', sizeof(name));
    EXPECT_STREQ(a->GetName(name), "talkhub");
    EXPECT_EQ(std::string(name, 8), "talkhubx");  // no terminator written
    EXPECT_EQ(a->Init(), 0);
    EXPECT_EQ(a->GetWnd(), nullptr);
    EXPECT_EQ(a->Start(), 0);
    EXPECT_EQ(a->Start(), 0);
    tagModuleMsg m = Msg(QZ_IM_BOTTOM_COUNT0);
    EXPECT_EQ(a->DealModuleMsg(&m), 0);  // no window yet
    // Posting succeeds without a window because it only queues the message; a null message is
    // refused with 0.
    EXPECT_EQ(a->PostModuleMsg(&m), 1);
    EXPECT_EQ(a->PostModuleMsg(nullptr), 0);
    EXPECT_EQ(a->Query(4000, nullptr, &m), 0);
    EXPECT_EQ(a->Stop(), 1);
    // The library's window is the contacts pane, made hidden.
    a->ShowWnd(nullptr);
    QWidget* pane = a->GetWnd();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->objectName(), QStringLiteral("CYXMeetingDlg"));
    EXPECT_FALSE(pane->isVisible());
    EXPECT_EQ(a->Close(), 0);
    // Kept loaded: the module's objects live until the process ends.
}

TEST(TalkhubLibrary, TheFirstHostStays) {
    imkit::FakeHost first, second;
    talkhub::TalkhubModule* a = talkhub::ModuleInstance(&first);
    talkhub::TalkhubModule* b = talkhub::ModuleInstance(&second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->Host(), &first);
}

class ModuleTest : public ModuleFixture {};

TEST_F(ModuleTest, StartTwiceRunsOnePump) {
    module->Init();
    module->Start();
    // The thread id stands for the pump: a second Start that made another pump would change it.
    const auto pump = module->PumpThreadId();
    EXPECT_NE(pump, std::thread::id());
    module->Start();
    EXPECT_EQ(module->PumpThreadId(), pump);
    EXPECT_EQ(module->Stop(), 1);
}

TEST_F(ModuleTest, MessagesBeforeTheWindowAreAnsweredZero) {
    tagModuleMsg m = Msg(QZ_IM_BOTTOM_COUNT0);
    EXPECT_EQ(module->DealModuleMsg(&m), 0);
    EXPECT_EQ(module->GetWnd(), nullptr);
}

// Each row sends one message and expects at most one call on the window. The result alone does not
// show that a message was handled: 3137 and 3139 reach the window yet answer 0, while 3131 and
// 3133 without data answer 1 and call nothing.
TEST_F(ModuleTest, MessageTable) {
    module->ShowWnd(nullptr);
    ASSERT_NE(window, nullptr);
    {
        // The file must be in place before 3128 at the end of the test, which takes its requested
        // status 2 from here.
        std::ofstream ini(userFolder + "Config.ini");
        ini << "[Login]\nLoginStatus=2\n";
    }
    // The bytes and the arguments run in a different order: {0, 1, 0} gives the call "0 1" and {0,
    // 0, 1} gives "1 0", so byte 1 feeds the second argument and byte 2 the first.
    const uint8_t bytesSend[3] = {0, 1, 0};
    const uint8_t bytesThird[3] = {0, 0, 1};
    // The two numbers differ so that the row shows which one is used: the second, 3, becomes the
    // status.
    const int32_t status[2] = {9, 3};
    const char16_t ids[] = u"4,5";
    const char16_t domain[] = u"corp";
    struct Case {
        int id;
        intptr_t p1, p2;
        int result;
        std::string line;  // the window's one call, "" for none
        // Zero means that the row expects no window message, so only the journal line is compared.
        uint32_t msg = 0;   // for a window message: its values
        uintptr_t w = 0;
        intptr_t l = 0;
    };
    const Case cases[] = {
        {3025, 0, 0, 1, "WindowMessage 1951", 1951, 3, -1},
        {3025, 0, 77, 1, "WindowMessage 1951", 1951, 7, 77},
        {3026, 0, 0, 1, "WindowMessage 1956", 1956, 14, 0},
        {3125, 0, 0, 1, "WindowMessage 3125", 3125},
        {3126, 0, 0, 1, "WindowMessage 3126", 3126},
        {3127, 0, 0, 1, "WindowMessage 3127", 3127},
        {3129, 0, 0, 1, "OfflineConnect"},
        {3130, 0, 0, 1, "Disconnect"},
        {3131, 0, reinterpret_cast<intptr_t>(bytesSend), 1, "UpdateUserInfoFromDB 0 1"},
        {3131, 0, reinterpret_cast<intptr_t>(bytesThird), 1, "UpdateUserInfoFromDB 1 0"},
        {3131, 0, 0, 1, ""},
        {3132, 0, 0, 1, "LoadUserSetting"},
        {3133, 0, reinterpret_cast<intptr_t>(status), 1, "SetUserStatus 3"},
        {3133, 0, 0, 1, ""},
        {3134, 0, 0, 1, "WindowMessage 3134", 3134},
        {3135, 0, 0, 1, "WindowMessage 3135", 3135},
        {3136, 0, 0, 1, "WindowMessage 3136", 3136},
        {3137, 1, 0, 0, "WindowMessage 3137", 3137, 0, 1},
        {3139, 0, 0, 0, "WindowMessage 3139", 3139},
        {3225, 1, reinterpret_cast<intptr_t>(ids), 1, "OnContactModuleMsg 1 4,5"},
        {3225, 0, reinterpret_cast<intptr_t>(ids), 1, "OnContactModuleMsg 0 4,5"},
        // The reload flag is the first parameter (the second is always 0).
        {3226, 1, 0, 1, "PostCardWindow 1"},
        {3226, 0, 6, 1, "PostCardWindow 0"},
        {3227, 0, 8, 1, "ShowReceivedCard"},
        {2139, 0, 0, 1, "WindowMessage 2139", 2139},
        {2140, 0, reinterpret_cast<intptr_t>(domain), 1, "WindowMessage 2140", 2140, 0,
         reinterpret_cast<intptr_t>(domain)},
        {3028, 0, 0, 0, ""},
        {3138, 0, 0, 0, ""},
        {3140, 0, 0, 0, ""},
        {3180, 0, 0, 0, ""},
        {3224, 0, 0, 0, ""},
        {3024, 0, 0, 0, ""},
        {3228, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        window->journal.Clear();
        // Clearing the journal does not stand in for the list of window messages, so growth is
        // measured against this count.
        const size_t before = window->Messages().size();
        tagModuleMsg m = Msg(c.id, c.p1, c.p2);
        EXPECT_EQ(module->DealModuleMsg(&m), c.result) << c.id;
        const auto lines = window->journal.Lines();
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty()) << c.id << " " << (lines.empty() ? "" : lines[0]);
            continue;
        }
        // An assertion that ends the test is needed here, since the next check indexes the first
        // line.
        ASSERT_EQ(lines.size(), 1u) << c.id;
        EXPECT_EQ(lines[0], c.line) << c.id;
        if (c.msg) {
            const auto msgs = window->Messages();
            ASSERT_EQ(msgs.size(), before + 1);
            EXPECT_EQ(msgs.back().wParam, c.w) << c.id;
            EXPECT_EQ(msgs.back().lParam, c.l) << c.id;
        }
    }
    // 3128 reads the requested status, then signs in.
    window->journal.Clear();
    tagModuleMsg login = Msg(3128);
    EXPECT_EQ(module->DealModuleMsg(&login), 1);
    // The order matters as well as the content: the status has to be set before the sign-in
    // message reaches the window.
    EXPECT_EQ(window->journal.Lines(), (std::vector<std::string>{"SetRequestedLoginStatus 2", "WindowMessage 3128"}));
}

// With a manager present 3028 answers 1 even though no window was shown; in the message table,
// without a manager, it answers 0.
TEST_F(ModuleTest, PacketsForTheServerGoThroughTheManagersLink) {
    MakeManager();
    CCmdPacket p = Packet("XNS_DISK", "LIST");
    tagModuleMsg m = Msg(3028, 0, reinterpret_cast<intptr_t>(&p));
    EXPECT_EQ(module->DealModuleMsg(&m), 1);
    ASSERT_EQ(link->Sent().size(), 1u);
    EXPECT_EQ(link->Sent()[0].GetCmd(), "LIST");
    manager->ReleaseManager();
    EXPECT_EQ(module->DealModuleMsg(&m), 1);  // between connection attempts: dropped
    EXPECT_EQ(link->Sent().size(), 1u);
}

TEST_F(ModuleTest, OwnMessagesCarryTheModuleName) {
    tagModuleMsg m = Msg(2133);
    // A foreign sender is filled in, terminator included, to show that sending overwrites it with
    // the module's own name.
    std::memcpy(m.source, "someone", 8);
    std::memcpy(m.target, "QZ\0\0", 4);
    EXPECT_EQ(module->SendModuleMsg(&m), 1);
    EXPECT_EQ(module->SendModuleMsg(nullptr), 0);
    ASSERT_EQ(host.Sent().size(), 1u);
    EXPECT_STREQ(host.Sent()[0].msg.source, "talkhub");
}

TEST_F(ModuleTest, CloseAsksTheWindowOrReleasesTheConnection) {
    module->ShowWnd(nullptr);  // creates the window's handle
    EXPECT_TRUE(window->journal.Has("Create"));
    // Without a handle no message can be delivered, so Close must release the connection directly;
    // with one it sends 2025 instead.
    window->hasHandle = false;
    module->Close();
    EXPECT_TRUE(window->journal.Has("ReleaseConnection 1"));
    window->hasHandle = true;
    module->ShowWnd(nullptr);
    EXPECT_TRUE(window->journal.Has("ShowWindow"));
    module->Close();
    EXPECT_TRUE(window->journal.Has("WindowMessage 2025"));
}

// Waits on a condition the test is told about, without sleeping.
struct Signal {
    std::mutex lock;
    std::condition_variable cond;
    bool set = false;
    void Set() {
        {
            std::lock_guard<std::mutex> g(lock);
            set = true;
        }
        cond.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> l(lock);
        // The predicate covers a Set that came before the Wait as well as spurious wakeups. After
        // ten seconds the result is false, so a lost signal fails the test and does not hang it.
        return cond.wait_for(l, std::chrono::seconds(10), [&] { return set; });
    }
};

TEST_F(ModuleTest, QueuedMessagesRunInOrderAndTheWaitingOneIsPosted) {
    module->ShowWnd(nullptr);
    const std::thread::id ui = std::this_thread::get_id();
    Signal queried;
    // 99 cannot be mistaken for the expected 0 if the hook never ran.
    std::atomic<size_t> seenAtQuery{99};
    host.OnQuery([&](int id) {
        // Only the first user folder query from another thread counts; it comes from the pump's
        // sign-in, and later ones must not overwrite the number seen.
        if (id == QZ_PARAM_USERFOLDER && std::this_thread::get_id() != ui && !queried.set) {
            seenAtQuery = window->Messages().size();
            queried.Set();
        }
    });
    module->Start();
    tagModuleMsg show = Msg(3127);
    tagModuleMsg login = Msg(3128);
    module->PostModuleMsg(&show);
    module->PostModuleMsg(&login);
    // The pump reaches the sign-in while the UI thread has not run anything yet: 3127 from
    // the queue was posted, not sent.
    ASSERT_TRUE(queried.Wait());
    EXPECT_EQ(seenAtQuery.load(), 0u);
    // Only now does the UI thread run its events, so both messages arrive here, in the order they
    // were posted.
    ASSERT_TRUE(PumpUntil([&] { return window->Messages().size() == 2; }));
    const auto msgs = window->Messages();
    EXPECT_EQ(msgs[0].msg, 3127u);
    EXPECT_EQ(msgs[1].msg, 3128u);
    for (auto& m : msgs) EXPECT_EQ(m.thread, ui);
    // The hook refers to locals of this test and has to be removed before they go out of scope.
    host.OnQuery({});
    module->Stop();
}

TEST_F(ModuleTest, StopWaitsForTheMessageInHandAndEmptiesTheQueue) {
    module->ShowWnd(nullptr);
    Signal inHandler, stopping;
    std::atomic<bool> stopReturned{false};
    // Starts as true so that the test also fails if the handler never gets as far as recording the
    // value.
    std::atomic<bool> returnedDuringHandler{true};
    window->onMessage = [&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
        if (msg == 3125) {
            // The handler announces itself, waits until the stopper is about to call Stop, then
            // spins until IsRunning turns false. Stop is then under way, and stopReturned must
            // still be false.
            inHandler.Set();
            stopping.Wait();
            // Stop has begun: it must not return before this handler does.
            while (module->IsRunning()) std::this_thread::yield();
            returnedDuringHandler = stopReturned.load();
        }
        return 0;
    };
    module->Start();
    tagModuleMsg first = Msg(3125), later = Msg(3126);
    module->PostModuleMsg(&first);
    module->PostModuleMsg(&later);
    module->PostModuleMsg(&later);
    // The handler is latched on this thread: stop from another one.
    std::thread stopper([&] {
        // Stopping before the handler has begun would only empty the queue and would not test the
        // wait.
        inHandler.Wait();
        stopping.Set();
        module->Stop();
        stopReturned = true;
    });
    // The UI thread has to be pumped here, because the handler that Stop waits for runs on it.
    ASSERT_TRUE(PumpUntil([&] { return stopReturned.load(); }));
    stopper.join();
    EXPECT_FALSE(returnedDuringHandler.load());
    EXPECT_EQ(module->QueuedCount(), 0u);
    for (auto& m : window->Messages()) EXPECT_NE(m.msg, 3126u);
}

TEST_F(ModuleTest, StopOnTheUiThreadServesAHandlerThatWaitsForIt) {
    module->ShowWnd(nullptr);
    const std::thread::id ui = std::this_thread::get_id();
    Signal onPump;
    host.OnQuery([&](int id) {
        if (id == QZ_PARAM_USERFOLDER && std::this_thread::get_id() != ui) onPump.Set();
    });
    module->Start();
    tagModuleMsg login = Msg(3128), later = Msg(3125);
    module->PostModuleMsg(&login);
    module->PostModuleMsg(&later);
    // This waits without pumping, so the window's part of the sign-in stays pending until Stop is
    // called.
    ASSERT_TRUE(onPump.Wait());
    // The pump now waits for this thread to run the window's part of the sign-in.
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(module->Stop(), 1);
    // A Stop that blocked without serving the UI thread would leave both threads waiting for each
    // other; the limit turns that into a failure.
    EXPECT_LT(t.elapsed(), 2000);
    // Nothing else in this test pumps events, so the journal line proves that the call ran inside
    // Stop. No Config.ini is written here, and the status is 0.
    EXPECT_TRUE(window->journal.Has("SetRequestedLoginStatus 0"));
    EXPECT_EQ(module->QueuedCount(), 0u);
    host.OnQuery({});
}

TEST_F(ModuleTest, AHandlerThatStopsTheModuleEndsThePump) {
    module->ShowWnd(nullptr);
    window->onMessage = [&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
        // Stop is called from inside the message being handled, so waiting for that same handler
        // to end would never finish.
        if (msg == 3125) module->Stop();
        return 0;
    };
    module->Start();
    tagModuleMsg first = Msg(3125), later = Msg(3126);
    module->PostModuleMsg(&first);
    module->PostModuleMsg(&later);
    // Both conditions are needed: one message seen shows that the handler ran, and an empty queue
    // shows that 3126 was discarded, which the final count confirms.
    ASSERT_TRUE(PumpUntil([&] { return window->Messages().size() == 1 && module->QueuedCount() == 0; }));
    module->Stop();
    EXPECT_EQ(window->Messages().size(), 1u);
}

}  // namespace
