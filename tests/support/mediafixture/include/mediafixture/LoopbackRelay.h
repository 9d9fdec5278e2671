#pragma once
// An in-memory relay for engine tests: creater streams open channels, participant streams join
// them, and what one side sends reaches the other on the relay's own delivery thread, as the
// data channel delivers. Every packet sent is recorded; tests may inject packets of their own.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <avengine/MediaStream.h>

namespace mediafixture {

class LoopbackRelay : public qzavengine::MediaStreamFactory {
public:
    struct Sent {
        uint32_t channelId;
        bool fromCreater;
        std::vector<char> bytes;
    };

    LoopbackRelay();
    ~LoopbackRelay();

    qzavengine::MediaStream* CreateCreater(qzavengine::MediaStreamNotify& notify) override;
    qzavengine::MediaStream* CreateParticipant(qzavengine::MediaStreamNotify& notify) override;
    void Destroy(qzavengine::MediaStream* stream) override;

    // Channels created from now on are reported as failed.
    void SetFailCreates(bool fail);
    // Returns once nothing is queued or being delivered.
    void Flush();
    // Delivers bytes to one side of a channel as if the other side had sent them.
    void Inject(uint32_t channelId, bool toCreater, std::vector<char> bytes);
    // Both sides hear that the channel closed.
    void CloseChannel(uint32_t channelId, int32_t errorCode);

    std::vector<Sent> SentPackets();
    // Waits (10 s at most) until this many packets were sent in all.
    bool WaitSent(size_t count);
    int Created();
    int Destroyed();
    int Starts();
    uint32_t LastChannelId();

private:
    class Stream;
    struct Channel {
        Stream* creater = nullptr;
        Stream* participant = nullptr;
    };
    enum class Kind { Opened, Closed, Data };
    struct Item {
        Stream* target;
        Kind kind;
        uint32_t channelId;
        int32_t value;
        std::vector<char> bytes;
    };

    void Enqueue(Item item);
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Item> m_queue;
    Stream* m_delivering = nullptr;
    bool m_stop = false;
    bool m_failCreates = false;
    std::map<uint32_t, Channel> m_channels;
    uint32_t m_nextId = 1000;
    std::vector<Sent> m_sent;
    int m_created = 0, m_destroyed = 0, m_starts = 0;
    std::thread m_thread;
};

}  // namespace mediafixture
