// Whiteboard messages passed on to 20 sessions against a loop copying the same bytes into
// 20 queues; a join's snapshot of a board of 10,000 objects against walking a map of the
// same ids.
#include <benchmark/benchmark.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mcuchan/WBChannel.h"

namespace {

// A session without a network: Send plays the part of incoming data, and SendData collects what
// the board sends out. The destructor calls Leave() itself because the SendData override is gone
// by the time the base destructor runs.
class Queued : public CWBSession {
public:
    explicit Queued(CWBChannel& c) : CWBSession(c) {}
    ~Queued() override { Leave(); }
    void Release() override { Leave(); }
    bool IsDisconnected() override { return false; }
    void SendData(const char* d, int n) override {
        queue.emplace_back(d, size_t(n));
        // The cap keeps memory level over a long run: the 65th entry pushes out the oldest. The
        // baseline queues use the same cap, so both sides pay for the same pops.
        if (queue.size() > 64) queue.pop_front();
    }
    void Send(const std::string& m) { OnReceivedData(m.data(), int(m.size())); }
    std::deque<std::string> queue;
};

const std::string kMessage = mcuchan::WBMessage(30, 1, 2, std::string(200, 'w'));

void PassOnToTwentySessions(benchmark::State& state) {
    CWBChannel board;
    std::vector<std::unique_ptr<Queued>> sessions;
    // One writer and 20 receivers make 21 sessions. The board is declared before the vector, so it
    // outlives the sessions, which leave it as they are destroyed.
    for (int i = 0; i < 21; ++i) {
        sessions.push_back(std::make_unique<Queued>(board));
        sessions.back()->Start();
    }
    for (auto _ : state) sessions[0]->Send(kMessage);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PassOnToTwentySessions);

void BaselineCopyIntoTwentyQueues(benchmark::State& state) {
    std::vector<std::deque<std::string>> queues(20);
    for (auto _ : state) {
        for (auto& q : queues) {
            q.emplace_back(kMessage);
            if (q.size() > 64) q.pop_front();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BaselineCopyIntoTwentyQueues);

void JoinSnapshotOfTenThousandObjects(benchmark::State& state) {
    CWBChannel board;
    Queued writer(board);
    writer.Start();
    // Distinct IDs make each message a separate object, so the board holds 10,000 when the timing
    // starts.
    for (uint32_t id = 1; id <= 10000; ++id) writer.Send(mcuchan::WBMessage(3, id, 0, "shape"));
    for (auto _ : state) {
        // The late session is destroyed at the end of each pass, so its leaving is timed too, and
        // the next join again finds the board with only the writer on it.
        Queued late(board);
        late.Start();
        benchmark::DoNotOptimize(late.queue.size());
    }
}
BENCHMARK(JoinSnapshotOfTenThousandObjects);

void BaselineWalkAMapOfTenThousandIds(benchmark::State& state) {
    std::map<uint32_t, std::string> objects;
    for (uint32_t id = 1; id <= 10000; ++id) objects[id] = "shape";
    for (auto _ : state) {
        std::string ids;
        // Reserving 10,000 * 4 = 40,000 bytes up front keeps regrowth of the string out of the
        // baseline.
        ids.reserve(objects.size() * 4);
        for (auto& [id, data] : objects) ids.append(reinterpret_cast<const char*>(&id), 4);
        benchmark::DoNotOptimize(ids.data());
    }
}
BENCHMARK(BaselineWalkAMapOfTenThousandIds);

}  // namespace
