/*
 * Checks the engine's control side: counted interfaces, channel set-up, the sending and receiving
 * switches, and the delivery of events to observers. Interfaces are taken from an engine handle
 * and counted separately, and the handle can be deleted only when none is in use. Channel calls
 * need Init first; after that, stream reports and received packets reach the observers in the
 * order they were added, until one answers false. Tests wait on an event log or flush the relay
 * before they count events, since delivery does not run in step with the test.
 */
#include <atomic>
#include <thread>

#include "EngineRig.h"

#include <filesystem>

namespace enginetest {
namespace {

TEST(EngineFrame, DeleteWaitsForEveryInterfaceToBeReleased) {
    EXPECT_EQ(MediaBase::GetInterface(nullptr), nullptr);
    EXPECT_EQ(ViEPlay::GetInterface(nullptr), nullptr);
    // Delete changes the caller's pointer, so it needs a variable even for the null case.
    CmediaEngine* none = nullptr;
    EXPECT_FALSE(CmediaEngine::Delete(none));

    CmediaEngine* h = CmediaEngine::Create();
    ASSERT_NE(h, nullptr);
    ViEPlay* vp = ViEPlay::GetInterface(h);
    EXPECT_FALSE(CmediaEngine::Delete(h));
    // A refused Delete leaves the handle as it was, so it can be used and deleted later.
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(vp->Release(), 0);
    EXPECT_EQ(vp->Release(), -1);  // no use left to drop

    // Each interface counts for itself.
    MediaBase* mb = MediaBase::GetInterface(h);
    AudioCapture* ac = AudioCapture::GetInterface(h);
    AudioPlay* ap = AudioPlay::GetInterface(h);
    ViECapture* vc = ViECapture::GetInterface(h);
    // Taking the same kind twice raises one count to 2, which is why the first Release answers 1
    // and not 0.
    ViECapture* vc2 = ViECapture::GetInterface(h);
    EXPECT_EQ(vc2->Release(), 1);
    // Releases one interface at a time with a refused Delete before each, so no count can stand in
    // for another. The channel interface goes last and blocks the deletion alone.
    for (auto release : std::vector<std::function<int()>>{[&] { return vc->Release(); }, [&] { return ap->Release(); },
                                                           [&] { return ac->Release(); }}) {
        EXPECT_FALSE(CmediaEngine::Delete(h));
        EXPECT_EQ(release(), 0);
    }
    EXPECT_FALSE(CmediaEngine::Delete(h));
    EXPECT_EQ(mb->Release(), 0);
    EXPECT_TRUE(CmediaEngine::Delete(h));
    EXPECT_EQ(h, nullptr);
}

TEST(EngineFrame, DefaultCameraWithoutADeviceCountsNoneAndRefusesToStart) {
    bool anyNode = false;
    // A real camera would change the counts below, so the test is skipped if any of /dev/video0 to
    // /dev/video63 exists.
    for (int i = 0; i < 64; ++i) anyNode |= std::filesystem::exists("/dev/video" + std::to_string(i));
    if (anyNode) GTEST_SKIP() << "this machine has a camera";
    CmediaEngine* h = CmediaEngine::Create();
    ViECapture* vc = ViECapture::GetInterface(h);
    EXPECT_EQ(vc->GetDeviceCount(), -1);  // no camera object yet
    EXPECT_NE(vc->CreateDevice(), nullptr);
    // Now 0 and not -1: the camera object exists but finds no device.
    EXPECT_EQ(vc->GetDeviceCount(), 0);
    EXPECT_EQ(vc->GetDeviceName(0), nullptr);
    EXPECT_EQ(vc->SetDevice(0), -1);
    EXPECT_EQ(vc->StartCapture(320, 240), -1);
    EXPECT_EQ(vc->StopCapture(), 1);
    vc->Release();
    EXPECT_TRUE(CmediaEngine::Delete(h));
}

TEST(EngineFrame, ChannelOperationsNeedInitAndCreateTwiceMakesAFreshStream) {
    mediafixture::LoopbackRelay relay;
    Rig rig(&relay);
    EventLog log;
    rig.base->AddChannelObserver(&log);
    // Refused before Init, and no stream is made on the relay. Adding an observer beforehand is
    // allowed.
    EXPECT_EQ(rig.base->CreateChannel(tagMcuServerAddr{}, tagHostParamInfo{}), -1);
    EXPECT_EQ(rig.base->DeleteChannel(), -1);
    EXPECT_EQ(relay.Created(), 0);

    EXPECT_EQ(rig.base->Init(), 0);
    EXPECT_EQ(rig.base->CreateChannel(tagMcuServerAddr{}, tagHostParamInfo{}), 1);
    // Creating again replaces the stream: two are made, and the first is destroyed.
    EXPECT_EQ(rig.base->CreateChannel(tagMcuServerAddr{}, tagHostParamInfo{}), 1);
    relay.Flush();
    EXPECT_EQ(relay.Created(), 2);
    EXPECT_EQ(relay.Destroyed(), 1);
    // The first stream's report went with it; the fresh one reports its own channel.
    auto events = log.Events();
    // Only a lower bound, and only the last event is checked, so the test does not depend on
    // whether the first stream managed to report.
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events.back().type, MEDIA_EVENT_CREATED);
    EXPECT_EQ(events.back().channelId, relay.LastChannelId());
    EXPECT_EQ(rig.base->DeleteChannel(), 0);
    EXPECT_EQ(relay.Destroyed(), 2);
    EXPECT_EQ(rig.base->GetRecvRate(), 0.0f);
}

TEST(EngineFrame, JoinCloseAndFailedCreateRaiseTheirEvents) {
    mediafixture::LoopbackRelay relay;
    Rig caller(&relay), callee(&relay), stranger(&relay), failing(&relay);
    EventLog a, b, c, d;
    uint32_t id = caller.Create(a);
    callee.Join(b, id);
    EXPECT_EQ(b.Events()[0].channelId, id);

    stranger.base->Init();
    stranger.base->AddChannelObserver(&c);
    // The call itself answers 0 because the join has only been asked for; that channel 4242 does
    // not exist shows later as a joined event with value 0.
    EXPECT_EQ(stranger.base->JoinChannel(tagMcuServerAddr{}, tagHostParamInfo{}, 4242), 0);
    ASSERT_TRUE(c.WaitFor(1));
    EXPECT_EQ(c.Events()[0].type, MEDIA_EVENT_JOINED);
    EXPECT_EQ(c.Events()[0].value, 0u);

    // Set only now, after the caller has its channel, because it makes creations fail from here
    // on.
    relay.SetFailCreates(true);
    failing.base->Init();
    failing.base->AddChannelObserver(&d);
    EXPECT_EQ(failing.base->CreateChannel(tagMcuServerAddr{}, tagHostParamInfo{}), 1);
    ASSERT_TRUE(d.WaitFor(1));
    EXPECT_EQ(d.Events()[0].type, MEDIA_EVENT_CREATED);
    EXPECT_EQ(d.Events()[0].value, 0u);

    // The 7 travels through the relay and comes out as the value of the closed event. Index 0 in
    // each log is the earlier creation or join.
    relay.CloseChannel(id, 7);
    ASSERT_TRUE(a.WaitFor(2));
    ASSERT_TRUE(b.WaitFor(2));
    EXPECT_EQ(a.Events()[1].type, MEDIA_EVENT_CLOSED);
    EXPECT_EQ(a.Events()[1].value, 7u);
    EXPECT_EQ(b.Events()[1].type, MEDIA_EVENT_CLOSED);
}

TEST(EngineFrame, SendingSwitchesStartTheStreamOnce) {
    mediafixture::LoopbackRelay relay;
    Rig rig(&relay);
    EventLog log;
    rig.Create(log);
    EXPECT_EQ(rig.base->StartSendVideo(), 1);
    EXPECT_EQ(rig.base->StartSendAudio(), 1);
    // Whichever switch comes first starts the stream; the second one finds it running.
    EXPECT_EQ(relay.Starts(), 1);
    // Turning on a switch that is already on answers -1.
    EXPECT_EQ(rig.base->StartSendAudio(), -1);
    EXPECT_EQ(rig.base->StartSendVideo(), -1);
    EXPECT_EQ(rig.base->StopSendAudio(), 1);
    EXPECT_EQ(rig.base->StartSendAudio(), 1);
    // Stopping and restarting audio while video stays on does not start the stream again.
    EXPECT_EQ(relay.Starts(), 1);
    EXPECT_EQ(rig.base->StopSendVideo(), 1);
    EXPECT_EQ(rig.base->StartReceive(), 0);
    EXPECT_EQ(rig.base->StopReceive(), 0);
}

TEST(EngineFrame, UnknownTypesAndPacketsWhileNotReceivingRaiseNothing) {
    mediafixture::LoopbackRelay relay;
    Rig rig(&relay);
    EventLog log;
    uint32_t id = rig.Create(log);
    uint8_t block[30] = {};
    relay.Inject(id, true, AudioPacket(block, 30));  // receiving is off
    // Flushed before receiving is turned on, so that the packet is handled while it is still off.
    relay.Flush();
    rig.base->StartReceive();
    relay.Inject(id, true, CMediaPacket::Build(7, block, 30));
    uint8_t header[30] = {0x80};  // a header packet, which is never sent as video
    relay.Inject(id, true, CMediaPacket::Build(CMediaPacket::kVideo, header, 30));
    relay.Flush();
    EXPECT_EQ(log.Events().size(), 1u);  // the creation only
    // The same block now raises an event, which shows that the earlier ones were dropped for their
    // type, their content or the switch.
    relay.Inject(id, true, AudioPacket(block, 30));
    ASSERT_TRUE(log.WaitFor(2));
    EXPECT_EQ(log.Events()[1].type, MEDIA_EVENT_AUDIO);
    EXPECT_EQ(log.Events()[1].channelId, id);
    rig.base->StopReceive();
    relay.Inject(id, true, AudioPacket(block, 30));
    relay.Flush();
    EXPECT_EQ(log.Events().size(), 2u);
}

// Removes itself (or another) while it is notified.
class Remover : public ChannelObserver {
public:
    MediaBase* base = nullptr;
    ChannelObserver* victim = nullptr;
    int calls = 0;
    bool OnChannelEvent(const ChannelEvent* e) override {
        if (!e) return false;
        ++calls;
        // This runs inside the delivery, so the removal must not wait for that delivery to end, as
        // it does when asked from another thread; the thread would be waiting for itself.
        if (victim) base->RemoveChannelObserver(victim);
        return true;
    }
};

TEST(EngineFrame, ObserversRunInOrderStopAtFalseAndMayRemoveThemselves) {
    mediafixture::LoopbackRelay relay;
    Rig rig(&relay);
    EventLog first, stopper, late;
    Remover self;
    self.base = rig.base;
    self.victim = &self;
    rig.base->Init();
    rig.base->AddChannelObserver(&first);
    rig.base->AddChannelObserver(&self);
    rig.base->AddChannelObserver(&self);  // already in: no second entry
    rig.base->AddChannelObserver(&late);
    rig.base->CreateChannel(tagMcuServerAddr{}, tagHostParamInfo{});
    relay.Flush();
    EXPECT_EQ(self.calls, 1);
    EXPECT_EQ(first.Events().size(), 1u);
    EXPECT_EQ(late.Events().size(), 1u);  // the removal waits for the delivery to end

    uint32_t id = relay.LastChannelId();
    rig.base->StartReceive();
    uint8_t block[30] = {};
    relay.Inject(id, true, AudioPacket(block, 30));
    relay.Flush();
    EXPECT_EQ(self.calls, 1);  // not called again
    EXPECT_EQ(late.Events().size(), 2u);

    // A false answer keeps the observers after it from the event.
    rig.base->RemoveChannelObserver(&late);
    stopper.result = false;
    rig.base->AddChannelObserver(&stopper);
    // Removed above and added again so that it stands behind the stopper, since new observers go
    // to the end.
    rig.base->AddChannelObserver(&late);
    relay.Inject(id, true, AudioPacket(block, 30));
    relay.Flush();
    // The creation and two audio packets make 3. The late observer keeps its 2 because the stopper
    // ended the last delivery before it.
    EXPECT_EQ(first.Events().size(), 3u);
    EXPECT_EQ(stopper.Events().size(), 1u);
    EXPECT_EQ(late.Events().size(), 2u);
}

// Holds a delivery open until told to finish.
class Blocker : public ChannelObserver {
public:
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false;
    // Atomic because the removing thread reads it without taking the mutex.
    std::atomic<bool> running{false};
    bool OnChannelEvent(const ChannelEvent* e) override {
        if (!e) return false;
        // Set before inside, so that a test that has seen inside can rely on this being true.
        running = true;
        std::unique_lock<std::mutex> lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        // Cleared as the last step before returning, so a false value means the delivery is
        // practically over.
        running = false;
        return true;
    }
};

TEST(EngineFrame, RemovalFromAnotherThreadReturnsOnlyAfterTheDelivery) {
    mediafixture::LoopbackRelay relay;
    Rig rig(&relay);
    Blocker blocker;
    rig.base->Init();
    rig.base->AddChannelObserver(&blocker);
    rig.base->CreateChannel(tagMcuServerAddr{}, tagHostParamInfo{});
    {
        std::unique_lock<std::mutex> lock(blocker.m);
        // The removal must start while the delivery is held open; otherwise the observer could be
        // gone before it was ever called.
        blocker.cv.wait(lock, [&] { return blocker.inside; });
    }
    std::atomic<bool> ranAfter{true};
    std::thread remover([&] {
        rig.base->RemoveChannelObserver(&blocker);
        // Read after the removal has returned: if the callback were still held, running would be
        // true and the test would fail.
        ranAfter = !blocker.running;
    });
    {
        std::lock_guard<std::mutex> lock(blocker.m);
        // The delivery must be let go before the join below, or the removal would wait for the
        // delivery and the delivery for this thread.
        blocker.release = true;
        blocker.cv.notify_all();
    }
    remover.join();
    EXPECT_TRUE(ranAfter);
    relay.Flush();
}

TEST(EngineFrame, CallbackListGrowsFromElevenAndKeepsOneEntryPerObserver) {
    struct Obs : ChannelObserver {
        int n = 0;
        // The comma operator counts the call and then answers true, so the next observer is
        // reached.
        bool OnChannelEvent(const ChannelEvent*) override { return ++n, true; }
    };
    CDelegate list;
    // Sized once, because the list keeps pointers to the elements and a growing vector would move
    // them.
    std::vector<Obs> obs(12);
    for (auto& o : obs) EXPECT_TRUE(list.Add(CMemberDelegate<ChannelObserver, ChannelEvent>(&o, &ChannelObserver::OnChannelEvent)));
    // A delegate built anew from the same object and method counts as the same entry; the removal
    // below finds its entry in the same way.
    EXPECT_FALSE(list.Add(CMemberDelegate<ChannelObserver, ChannelEvent>(&obs[3], &ChannelObserver::OnChannelEvent)));
    EXPECT_EQ(list.Count(), 12u);
    // The twelfth entry no longer fits in eleven places, so the room doubles to 22.
    EXPECT_EQ(list.Capacity(), 22u);
    EXPECT_TRUE(list.Remove(CMemberDelegate<ChannelObserver, ChannelEvent>(&obs[0], &ChannelObserver::OnChannelEvent)));
    ChannelEvent ev;
    list.Invoke(&ev, [](const void*) { return false; });
    EXPECT_EQ(obs[0].n, 0);
    // The last entry is still called after the first was removed, so closing the gap lost nothing
    // at the end.
    EXPECT_EQ(obs[11].n, 1);
}

}  // namespace
}  // namespace enginetest
