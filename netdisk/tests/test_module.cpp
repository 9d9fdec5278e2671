// qzcloud.so loaded into a host: registration, relayed and queued packets, stop and close.
#include <QDir>
#include <QFile>
#include <atomic>
#include <condition_variable>
#include <thread>

#include "CloudFixture.h"
#include "diskserver/DiskHost.h"
#include "qzcloud/QZCloudMoudle.h"
#include "qzmodule/QZHostIds.h"

using namespace cloudtest;

namespace {

// Takes qzcloud.so through its whole life inside a DiskHost, and in a second test drives a
// QZCloudMoudle object directly against a fake host. Packets enter as module messages, handled
// during the call by DealModuleMsg or queued by PostModuleMsg, and come out at Listener as the
// names of code 2 items. For slow.txt the listener holds the call at a gate, which lets the test
// stop the module in the middle of a message. Messages are handled between Init and Stop; after
// Close, Init starts the module again.
struct Listener : DataNotify {
    std::mutex lock;
    std::vector<std::string> names;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    std::mutex gateLock;
    std::condition_variable gate;
    bool open = true;
    bool OnDataNotify(tagCloudNotify* n) override {
        // The cast of item below is made for code 2 alone, so other notifications leave before it.
        if (!n || n->code != 2) return true;
        const std::string name = static_cast<const tagCloudItemInfo*>(n->item)->name;
        if (name == "slow.txt") {
            // Set before the wait, so the test can tell that the call is inside the gate.
            entered = true;
            std::unique_lock<std::mutex> g(gateLock);
            // The predicate is checked before sleeping, so a gate that is already open, or opened
            // early, does not block.
            gate.wait(g, [&] { return open; });
            finished = true;
        }
        // The names have a lock of their own, so Has can be called while slow.txt is held at the
        // gate.
        std::lock_guard<std::mutex> g(lock);
        names.push_back(name);
        return true;
    }
    bool Has(const std::string& name) {
        std::lock_guard<std::mutex> g(lock);
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

tagModuleMsg Relay(const CCmdPacket* p) {
    tagModuleMsg msg{};
    msg.msgId = QZ_IM_RELAY_PACKET;
    std::snprintf(msg.source, sizeof msg.source, "talkhub");
    std::snprintf(msg.target, sizeof msg.target, "qzcloud");
    // The message holds just the pointer, so the packet must live until the call that receives the
    // message returns.
    msg.param2 = reinterpret_cast<intptr_t>(p);
    return msg;
}

CCmdPacket FileItem(uint32_t id, const std::string& name) {
    CCmdPacket p = Disk("FILE_ITEM");
    p.PutAttribUL("fileid", id);
    p.PutAttrib("name", name);
    p.PutAttribUL("state", 1);
    return p;
}

// Sleeps without running an event loop, so a notification seen through it was delivered on another
// thread. PumpUntil is for work that needs this thread's loop.
template <typename Pred>
bool PollUntil(Pred pred, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asks once more after the deadline, so a condition that became true during the last sleep
    // still counts.
    return pred();
}

}  // namespace

// One library per process: the whole life of the module in one test.
TEST(Module, LivesInAHostFromLoadToClose) {
    static bool once = false;
    if (once) GTEST_SKIP() << "the library is loaded once per process (a repeated run)";
    once = true;
    App();
    QZ_Base::SetDatabaseKey("");
    static QTemporaryDir dir;  // the module outlives the test
    const std::u16string folder = QString(dir.path() + "/").toStdU16String();
    // Never deleted, because the library stays loaded and the module may use its host until the
    // process ends.
    static auto* host = new diskserver::DiskHost(42, folder);
    IQZModule* module = host->Load(QZ_TEST_BIN "/qzcloud.so");
    ASSERT_NE(module, nullptr) << host->Error();
    imkit::FakeHost other;
    auto get = reinterpret_cast<PFN_GetModule>(host->Symbol("GetModule"));
    // The library holds one module: a later GetModule call returns the first one, whatever host it
    // is given.
    EXPECT_EQ(get(&other), module);

    char name[8] = {};
    // GetName fills the caller's buffer and returns it. Seven letters and the NUL take exactly the
    // eight bytes.
    EXPECT_STREQ(module->GetName(name), "qzcloud");
    EXPECT_STREQ(name, "qzcloud");
    EXPECT_EQ(module->GetWnd(), nullptr);

    // Before load: stop closes nothing, messages are not handled.
    EXPECT_EQ(module->Stop(), 1);
    CCmdPacket early = FileItem(1, "early.txt");
    tagModuleMsg msg = Relay(&early);
    EXPECT_EQ(module->DealModuleMsg(&msg), 0);
    EXPECT_EQ(module->DealModuleMsg(nullptr), 0);

    ASSERT_EQ(module->Init(), 0);
    ASSERT_EQ(module->Init(), 0);  // a second load is inert
    auto regs = host->Registrations();
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].module, u"qzcloud");
    EXPECT_EQ(regs[0].xns, u"XNS_DISK");
    // A second registration would be refused by the host, so 0 shows that the repeated Init did
    // not try one.
    EXPECT_EQ(host->Refused(), 0);
    EXPECT_TRUE(QFile::exists(dir.path() + "/qzcloud.db"));
    EXPECT_TRUE(QDir(dir.path() + "/DiskFilePath").exists());

    Listener listener;
    auto add = reinterpret_cast<bool (*)(DataNotify*)>(host->Symbol("AddMyCloudFileDataNotify"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add(&listener));
    auto web = reinterpret_cast<bool (*)(DataNotify*)>(host->Symbol("AddWebDataNotify"));
    EXPECT_TRUE(web(&listener));
    auto create = reinterpret_cast<void* (*)()>(host->Symbol("CreateDateInterfaceObj"));
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(create(), create());

    // A packet pushed by the server reaches the store through talkhub's relay.
    ASSERT_TRUE(host->Connect());
    // Connect merely starts the connection; the file must not be pushed before it is up.
    ASSERT_TRUE(PumpUntil([&] { return host->Connected(); }));
    const uint32_t id = host->Disk().AddFile("pushed.txt", 0, 5);
    host->Disk().PushFile(id);
    ASSERT_TRUE(PumpUntil([&] { return listener.Has("pushed.txt"); }));

    // Back online: the disk controller asks for the capacity and the disk again.
    const size_t refreshes = host->Disk().Seen("UPDATE_DISK"), infos = host->Disk().Seen("GET_DISK_INFO");
    tagModuleMsg online{};
    online.msgId = 2;
    EXPECT_EQ(module->DealModuleMsg(&online), 1);
    // Compared with the counts taken before the message, since going online earlier may already
    // have sent the same commands.
    ASSERT_TRUE(PumpUntil([&] {
        return host->Disk().Seen("UPDATE_DISK") > refreshes && host->Disk().Seen("GET_DISK_INFO") > infos;
    }));

    // Queued: the module owns a copy of the packet; one without a packet is ignored.
    {
        CCmdPacket queued = FileItem(2, "queued.txt");
        tagModuleMsg q = Relay(&queued);
        tagModuleMsg none = Relay(nullptr);
        // A relay message without a packet is accepted with 1 and dropped, while a null message
        // returns 0.
        EXPECT_EQ(module->PostModuleMsg(&none), 1);
        EXPECT_EQ(module->PostModuleMsg(&q), 1);
        EXPECT_EQ(module->PostModuleMsg(nullptr), 0);
    }
    // The original packet went out of scope with the block above, so the name can only come from
    // the module's copy.
    ASSERT_TRUE(PollUntil([&] { return listener.Has("queued.txt"); }));

    // Stop during a queued message returns after it.
    {
        std::lock_guard<std::mutex> g(listener.gateLock);
        listener.open = false;
    }
    CCmdPacket slow = FileItem(3, "slow.txt");
    tagModuleMsg s = Relay(&slow);
    module->PostModuleMsg(&s);
    // Stop must meet a message that is already being handled, so the test waits until the listener
    // has entered.
    ASSERT_TRUE(PollUntil([&] { return listener.entered.load(); }));
    std::atomic<bool> sawFinished{false};
    // Stop blocks until slow.txt is through, and this thread has to open the gate. Calling Stop
    // here directly would deadlock.
    std::thread stopper([&] {
        module->Stop();
        // Read straight after Stop returns: false would mean that Stop came back while the message
        // was still being handled.
        sawFinished = listener.finished.load();
    });
    {
        std::lock_guard<std::mutex> g(listener.gateLock);
        // Changed under gateLock, so the change cannot fall between the waiter's check and its
        // sleep and leave the notify unheard.
        listener.open = true;
    }
    listener.gate.notify_all();
    stopper.join();
    EXPECT_TRUE(sawFinished);
    msg = Relay(&early);
    EXPECT_EQ(module->DealModuleMsg(&msg), 0);  // stopped

    // Close frees what is still queued; a later load runs again.
    module->PostModuleMsg(&s);
    EXPECT_EQ(module->Close(), 0);
    ASSERT_EQ(module->Init(), 0);
    EXPECT_EQ(host->Registrations().size(), 1u);
    // Init after Close registers again, unlike a second Init in a row. The host keeps its one
    // entry and counts the refusal.
    EXPECT_EQ(host->Refused(), 1);  // the repeated registration is refused by talkhub
    module->Stop();
    module->Close();
    host->Disconnect();
}

TEST(Module, AsksForTheUserUntilItIsKnown) {
    imkit::FakeHost host;
    QZCloudMoudle m(&host);
    EXPECT_EQ(m.GetMyUserID(), 0u);
    // An id of 0 is not remembered, so the second call asks the host again.
    EXPECT_EQ(m.GetMyUserID(), 0u);
    tagUserInfo user;
    user.userid = 42;
    host.SetUser(user);
    EXPECT_EQ(m.GetMyUserID(), 42u);
    host.SetUser(tagUserInfo{});
    // Once known, the id is kept: the host now has an empty user, but the answer stays 42.
    EXPECT_EQ(m.GetMyUserID(), 42u);
    size_t asked = 0;
    for (const auto& q : host.Queries()) asked += q.id == QZ_PARAM_USERINFO;
    // Two questions answered with 0 and one with 42; the fourth call asked nothing.
    EXPECT_EQ(asked, 3u);
    tagModuleMsg msg{};
    msg.msgId = 1;
    EXPECT_EQ(m.DispatchMessage(&msg), 0);  // not running before load
}
