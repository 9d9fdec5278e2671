// Stream objects over the loopback data relay.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "XferTestSupport.h"
#include "datarelay/DataRelay.h"
#include "xferlib/StreamObj.h"

namespace {
using namespace std::chrono_literals;

// Turns each callback into a text event such as "joined:12:1", so that a test can wait for it by
// prefix. One object can serve either role. The callbacks may come from another thread, hence the
// mutex and the condition variable.
struct StreamRecorder : CCreaterStreamNotify, CParticipantStreamNotify {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::string> events;
    std::vector<std::string> data;

    void Push(std::string e) {
        {
            std::lock_guard<std::mutex> g(lock);
            events.push_back(std::move(e));
        }
        cv.notify_all();
    }
    void OnChannelCreated(uint32_t id, uint8_t r) override { Push("created:" + std::to_string(id) + ":" + std::to_string(r)); }
    void OnChannelJoined(uint32_t id, uint8_t r) override { Push("joined:" + std::to_string(id) + ":" + std::to_string(r)); }
    void OnChannelClosed(uint32_t id, uint32_t code) override { Push("closed:" + std::to_string(id) + ":" + std::to_string(code)); }
    void OnChannelData(uint32_t id, const char* p, uint32_t n) override {
        {
            // The block is stored before its event, so whoever sees "data:" finds the bytes. The
            // lock is released first because Push takes the same mutex.
            std::lock_guard<std::mutex> g(lock);
            data.emplace_back(p, n);
        }
        Push("data:" + std::to_string(id));
    }
    bool Wait(const std::string& prefix, std::chrono::milliseconds t = 5s) {
        std::unique_lock<std::mutex> lk(lock);
        // Searches from the first event and removes none, so an event that came before the call
        // also counts. A number at the end of a prefix matches longer ones too: "data:12" also
        // finds "data:123".
        return cv.wait_for(lk, t, [&] {
            for (auto& e : events)
                if (e.rfind(prefix, 0) == 0) return true;
            return false;
        });
    }
    bool WaitData(size_t n) {
        std::unique_lock<std::mutex> lk(lock);
        return cv.wait_for(lk, 10s, [&] { return data.size() >= n; });
    }
};

tagMcuServerAddr Relay(uint16_t port, const std::string& host = "127.0.0.1") {
    tagMcuServerAddr a;
    a.sip0 = host;
    a.ip0 = 0x7F000001;
    a.port = port;
    return a;
}

class ManualClock : public QZ_Base::ITimestampSource {
public:
    std::atomic<uint32_t> now{50000};
    uint32_t Now() override { return now.load(); }
};

TEST(StreamObjects, ExchangeOverTheRelayWithRatesOnTheTestClock) {
    ManualClock clock;
    // The clock is registered by pointer, so it must be taken out again before it leaves scope;
    // the last line of the test does that, after both objects are gone.
    QZ_Base::SetTimestampSource(&clock);
    datarelay::Relay relay;
    StreamRecorder cr, pr;
    CCreaterStreamInterface* creater = CreateCreaterStreamobj(cr);
    CParticipantStreamInterface* participant = CreateParticipantStreamobj(pr);
    ASSERT_TRUE(creater && participant);
    tagMcuServerAddr server = Relay(relay.Port());
    tagHostParamInfo host;
    EXPECT_EQ(creater->GetChannelID(), 0u);
    ASSERT_TRUE(creater->ConnectServer(server, host));
    ASSERT_TRUE(cr.Wait("created:"));
    const uint32_t id = creater->GetChannelID();
    ASSERT_NE(id, 0u);
    // The trailing 1 means success; a failed creation or join reports 0 there.
    EXPECT_EQ(cr.events[0], "created:" + std::to_string(id) + ":1");
    ASSERT_TRUE(participant->JoinStreamChannel(server, host, id));
    ASSERT_TRUE(pr.Wait("joined:" + std::to_string(id) + ":1"));
    EXPECT_EQ(participant->GetChannelID(), id);
    ASSERT_TRUE(relay.WaitChannels(1));

    // Not started: nothing goes out and the rate stays 0.
    creater->SendData("early", 5);
    EXPECT_EQ(creater->GetSendRate(), 0.0f);
    creater->Start();
    participant->Start();
    creater->Start();  // once is enough
    // 8 KiB a packet keeps the rates below easy to work out.
    const std::string packet(8192, 'v');
    // The creater's first block may race the relay's news of the join: wait for one through.
    for (int i = 0; i < 200 && !pr.Wait("data:", 0ms); ++i) {
        // Repeats the send until one block arrives, at most 200 rounds of 20 ms, about 4 s. How
        // many blocks get through varies, so the participant's receive rate is only checked to be
        // above 0.
        creater->SendData(packet.data(), uint32_t(packet.size()));
        pr.Wait("data:", 20ms);
    }
    ASSERT_TRUE(pr.WaitData(1));
    // This direction needs no retry: a block has come through, so the relay already connects the
    // two sides.
    for (int i = 0; i < 7; ++i) participant->SendData(packet.data(), uint32_t(packet.size()));
    ASSERT_TRUE(cr.WaitData(7));
    EXPECT_EQ(cr.data[6], packet);
    EXPECT_EQ(cr.events.back(), "data:" + std::to_string(id));

    // Under a whole second: 0. Then KiB over whole seconds.
    EXPECT_EQ(participant->GetSendRate(), 0.0f);
    clock.now += 2000;
    // 7 packets of 8 KiB are 56 KiB; over 2 seconds that makes 28. The creater's receive rate must
    // give the same figure.
    EXPECT_FLOAT_EQ(participant->GetSendRate(), 7 * 8.0f / 2);
    EXPECT_FLOAT_EQ(creater->GetRecvRate(), 7 * 8.0f / 2);
    EXPECT_GT(participant->GetRecvRate(), 0.0f);  // the participant counts what it gets

    // The creater goes first, which closes the channel; the participant, still alive, hears of it
    // with code 1.
    DestroyCreaterStreamobj(creater);
    EXPECT_TRUE(pr.Wait("closed:" + std::to_string(id) + ":1"));
    DestroyParticipantStreamobj(participant);
    EXPECT_TRUE(relay.WaitChannels(0));
    QZ_Base::SetTimestampSource(nullptr);
}

TEST(StreamObjects, RefusalsAndEmptyAddresses) {
    datarelay::Relay relay;
    StreamRecorder cr, pr;
    CCreaterStreamInterface* creater = CreateCreaterStreamobj(cr);
    tagHostParamInfo host;
    tagMcuServerAddr empty = Relay(relay.Port(), "");
    // An empty address is refused in the return value, so no callback needs to be awaited.
    EXPECT_FALSE(creater->ConnectServer(empty, host));
    EXPECT_TRUE(relay.WaitLinks(0));
    EXPECT_EQ(relay.Links(), 0u);  // no relay request
    creater->Start();
    creater->SendData("x", 1);  // no channel stands: dropped
    EXPECT_EQ(creater->GetSendRate(), 0.0f);

    // A failed join still reports, with the id it was given.
    CParticipantStreamInterface* participant = CreateParticipantStreamobj(pr);
    tagMcuServerAddr server = Relay(relay.Port());
    // True only means that the request is under way. The relay has no channel 4242, and that comes
    // back later as a result of 0.
    ASSERT_TRUE(participant->JoinStreamChannel(server, host, 4242));
    EXPECT_TRUE(pr.Wait("joined:4242:0"));
    EXPECT_EQ(participant->GetChannelID(), 4242u);
    EXPECT_FALSE(participant->JoinStreamChannel(empty, host, 7));

    // Both destroy functions have to accept null.
    DestroyCreaterStreamobj(nullptr);
    DestroyParticipantStreamobj(nullptr);
    DestroyCreaterStreamobj(creater);
    DestroyParticipantStreamobj(participant);
}

TEST(StreamObjects, FailedCreationKeepsTheEarlierId) {
    datarelay::Relay relay;
    StreamRecorder cr;
    CCreaterStreamInterface* creater = CreateCreaterStreamobj(cr);
    tagHostParamInfo host;
    tagMcuServerAddr server = Relay(relay.Port());
    ASSERT_TRUE(creater->ConnectServer(server, host));
    ASSERT_TRUE(cr.Wait("created:"));
    const uint32_t id = creater->GetChannelID();
    relay.SetIdSource([] { return 0u; });  // the relay has no id to give
    ASSERT_TRUE(creater->ConnectServer(server, host));  // replaces the channel
    // The full text is needed: the first creation left its own "created:" event, which a shorter
    // prefix would find at once. The failure carries the earlier id, not the relay's 0.
    EXPECT_TRUE(cr.Wait("created:" + std::to_string(id) + ":0"));
    EXPECT_EQ(creater->GetChannelID(), id);
    DestroyCreaterStreamobj(creater);
}

}  // namespace
