/*
 * Checks a file channel's ids, its attached outlets, its backlog and its data fan-out without
 * sockets or a relay group. The test sinks and receivers attach to the channel when constructed,
 * report a backlog set by the test and record what they are given. Outlets refer to their channel,
 * so each test declares or creates the channel first and lets the outlets go before it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "mcuchan/FileChannel.h"

namespace {

class Channel : public CFileChannel {
public:
    using CFileChannel::CFileChannel;
    std::vector<std::string> back;
    void OnFileChannelDataFromReceiver(const char* d, int n) override { back.emplace_back(d, n); }
};

class Sink : public CFileSink {
public:
    Sink(CFileChannel& c, int backlog) : CFileSink(c), backlog(backlog) {}
    int backlog;
    std::vector<std::string> got;
    bool IsSinkDisconnected() override { return false; }
    void OnFileChannelData(const char* d, int n) override { got.emplace_back(d, n); }
    int GetBufferingFrameCount() override { return backlog; }
};

// Receivers need someone to notify, but these tests read Receiver::got directly, so the events are
// dropped.
class NullNotify : public IFileReceiverNotify {
public:
    void OnFileReceiverNotifyReceivedFrame(const char*, int) override {}
    void OnFileReceiverNotifyConnected(uint32_t) override {}
};

class Receiver : public CFileReceiver {
public:
    Receiver(CFileChannel& c, IFileReceiverNotify& n, int backlog) : CFileReceiver(c, n), backlog(backlog) {}
    int backlog;
    std::vector<std::string> got;
    // Only for receivers made with plain new; those on the stack or in a unique_ptr must not be
    // released this way.
    void Release() override { delete this; }
    bool IsDisconnected() override { return false; }
    void OnFileChannelData(const char* d, int n) override { got.emplace_back(d, n); }
    int GetBufferingFrameCount() override { return backlog; }
};

TEST(FileChannel, FreshIdsAreRandomNonzeroAndUniqueAmongLiveChannels) {
    // Holds every channel until the loop is over, because ids are unique only among live channels.
    std::vector<std::unique_ptr<Channel>> live;
    std::set<uint32_t> ids;
    for (int i = 0; i < 200; ++i) {
        live.push_back(std::make_unique<Channel>(0));
        const uint32_t id = live.back()->GetFileChannelID();
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(ids.insert(id).second);
    }
    // Not a counter or a clock: neighbours are far apart.
    int close = 0;
    for (size_t i = 1; i < live.size(); ++i) {
        const uint32_t a = live[i - 1]->GetFileChannelID(), b = live[i]->GetFileChannelID();
        // Subtracts the smaller from the larger so that the unsigned difference cannot wrap. A
        // counter would make all 199 pairs close, while random 32-bit ids rarely give even one.
        if ((a > b ? a - b : b - a) < 1000) ++close;
    }
    EXPECT_LT(close, 3);
    Channel given(1234);
    EXPECT_EQ(given.GetFileChannelID(), 1234u);
    EXPECT_TRUE(mcuchan::IsIdHeld(mcuchan::IdSpace::kChannel, 1234));
    // Read before the erase, which destroys the channel and must free its id.
    const uint32_t gone = live[0]->GetFileChannelID();
    live.erase(live.begin());
    EXPECT_FALSE(mcuchan::IsIdHeld(mcuchan::IdSpace::kChannel, gone));
    EXPECT_TRUE(given.Connect());
}

TEST(FileChannel, EmptyOnceItHadOutletsAndHasNone) {
    Channel c;
    // Having no outlets is not enough to be empty: a channel that has not had one yet is still
    // waiting for its first.
    EXPECT_FALSE(c.IsEmpty());
    EXPECT_FALSE(c.IsDirty());
    auto* s = new Sink(c, 1);
    EXPECT_EQ(c.GetFileSinkCount(), 1);
    EXPECT_TRUE(c.IsDirty());
    EXPECT_FALSE(c.IsEmpty());
    // Only detaches the sink. The object stays with the test, which deletes it below after the
    // channel already counts as empty.
    s->ReleaseSink();
    EXPECT_EQ(c.GetFileSinkCount(), 0);
    EXPECT_TRUE(c.IsEmpty());
    delete s;
    NullNotify n;
    auto* r = new Receiver(c, n, 1);
    EXPECT_TRUE(c.HasFileReceiver());
    EXPECT_FALSE(c.IsEmpty());
    r->Release();
    EXPECT_FALSE(c.HasFileReceiver());
    EXPECT_TRUE(c.IsEmpty());
}

TEST(FileChannel, BacklogIsTheSmallestAmongOutlets) {
    NullNotify n;
    // The receiver counts here along with the sinks: 7, 9 and 2 give 2. The result is capped, so a
    // lone 9000 gives 8192, but without outlets it is 0 and not the cap.
    struct Case {
        const char* name;
        std::vector<int> sinks;
        int receiver;  // -1: none
        int expect;
    } cases[] = {
        {"two sinks", {3, 5}, -1, 3},
        {"an idle sink", {0}, -1, 0},
        {"no outlets", {}, -1, 0},
        {"only a receiver", {}, 9000, 8192},
        {"sinks and a smaller receiver", {7, 9}, 2, 2},
        {"idle sink wins over receiver", {0, 4}, 9, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Channel c;
        std::vector<std::unique_ptr<Sink>> sinks;
        for (int b : k.sinks) sinks.push_back(std::make_unique<Sink>(c, b));
        std::unique_ptr<Receiver> r;
        if (k.receiver >= 0) r = std::make_unique<Receiver>(c, n, k.receiver);
        EXPECT_EQ(c.GetBufferingFrameCount(), k.expect);
    }
}

TEST(FileChannel, DataGoesToEverySinkThenTheReceiver) {
    NullNotify n;
    Channel c;
    Sink a(c, 1), b(c, 1);
    EXPECT_NE(a.GetSinkID(), b.GetSinkID());
    EXPECT_EQ(a.GetChannelID(), c.GetFileChannelID());
    Receiver r(c, n, 1);
    c.OnFileChannelData("hello", 5);
    EXPECT_EQ(a.got, std::vector<std::string>{"hello"});
    EXPECT_EQ(b.got, std::vector<std::string>{"hello"});
    EXPECT_EQ(r.got, std::vector<std::string>{"hello"});
    // The sink object lives on but is out of the channel, so the second message reaches b and not
    // a.
    c.RemoveFileSink(a.GetSinkID());
    c.OnFileChannelData("x", 1);
    EXPECT_EQ(a.got.size(), 1u);
    EXPECT_EQ(b.got.size(), 2u);
    // Detaching another receiver leaves this one attached.
    Receiver other(c, n, 1);
    EXPECT_TRUE(c.HasFileReceiver());
    // Constructing other made it the channel's receiver in place of r, so detaching r must change
    // nothing.
    c.DetachFileReceiver(&r);
    EXPECT_TRUE(c.HasFileReceiver());
}

}  // namespace
