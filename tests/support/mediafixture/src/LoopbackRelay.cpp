#include "mediafixture/LoopbackRelay.h"

#include <chrono>

namespace mediafixture {

class LoopbackRelay::Stream final : public qzavengine::MediaStream {
public:
    Stream(LoopbackRelay& relay, qzavengine::MediaStreamNotify& notify, bool creater)
        : relay(relay), notify(notify), creater(creater) {}

    bool Open(const tagMcuServerAddr&, const tagHostParamInfo&, uint32_t id) override {
        std::lock_guard<std::mutex> lock(relay.m_mutex);
        if (creater) {
            id = relay.m_nextId++;
            channelId = id;
            if (relay.m_failCreates) {
                relay.Enqueue({this, Kind::Opened, id, 0, {}});
                return true;
            }
            relay.m_channels[id].creater = this;
            relay.Enqueue({this, Kind::Opened, id, 1, {}});
            return true;
        }
        channelId = id;
        auto it = relay.m_channels.find(id);
        bool ok = it != relay.m_channels.end() && it->second.creater && !it->second.participant;
        if (ok) it->second.participant = this;
        relay.Enqueue({this, Kind::Opened, id, ok ? 1 : 0, {}});
        return true;
    }

    void Start() override {
        std::lock_guard<std::mutex> lock(relay.m_mutex);
        if (started) return;
        started = true;
        ++relay.m_starts;
    }

    void SendData(const char* data, int length) override {
        std::lock_guard<std::mutex> lock(relay.m_mutex);
        if (!started || !data || length <= 0) return;
        std::vector<char> bytes(data, data + length);
        relay.m_sent.push_back({channelId, creater, bytes});
        relay.m_cv.notify_all();
        auto it = relay.m_channels.find(channelId);
        if (it == relay.m_channels.end()) return;
        Stream* peer = creater ? it->second.participant : it->second.creater;
        if (peer) relay.Enqueue({peer, Kind::Data, channelId, 0, std::move(bytes)});
    }

    uint32_t GetChannelID() override {
        std::lock_guard<std::mutex> lock(relay.m_mutex);
        return channelId;
    }
    float GetRecvRate() override {
        std::lock_guard<std::mutex> lock(relay.m_mutex);
        return static_cast<float>(received) / 1024.0f;
    }
    float GetSendRate() override { return 0; }

    LoopbackRelay& relay;
    qzavengine::MediaStreamNotify& notify;
    bool creater;
    uint32_t channelId = 0;
    bool started = false;
    uint64_t received = 0;
};

LoopbackRelay::LoopbackRelay() : m_thread([this] { Run(); }) {}

LoopbackRelay::~LoopbackRelay() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_cv.notify_all();
    }
    m_thread.join();
}

qzavengine::MediaStream* LoopbackRelay::CreateCreater(qzavengine::MediaStreamNotify& notify) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_created;
    return new Stream(*this, notify, true);
}

qzavengine::MediaStream* LoopbackRelay::CreateParticipant(qzavengine::MediaStreamNotify& notify) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_created;
    return new Stream(*this, notify, false);
}

void LoopbackRelay::Destroy(qzavengine::MediaStream* stream) {
    if (!stream) return;
    auto* s = static_cast<Stream*>(stream);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        if (it->second.creater == s) it->second.creater = nullptr;
        if (it->second.participant == s) it->second.participant = nullptr;
        it = (!it->second.creater && !it->second.participant) ? m_channels.erase(it) : std::next(it);
    }
    for (auto it = m_queue.begin(); it != m_queue.end();) it = it->target == s ? m_queue.erase(it) : std::next(it);
    m_cv.wait(lock, [&] { return m_delivering != s; });
    ++m_destroyed;
    lock.unlock();
    delete s;
}

void LoopbackRelay::SetFailCreates(bool fail) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failCreates = fail;
}

void LoopbackRelay::Flush() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return m_queue.empty() && !m_delivering; });
}

void LoopbackRelay::Inject(uint32_t channelId, bool toCreater, std::vector<char> bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_channels.find(channelId);
    if (it == m_channels.end()) return;
    Stream* target = toCreater ? it->second.creater : it->second.participant;
    if (target) Enqueue({target, Kind::Data, channelId, 0, std::move(bytes)});
}

void LoopbackRelay::CloseChannel(uint32_t channelId, int32_t errorCode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_channels.find(channelId);
    if (it == m_channels.end()) return;
    for (Stream* s : {it->second.creater, it->second.participant})
        if (s) Enqueue({s, Kind::Closed, channelId, errorCode, {}});
}

std::vector<LoopbackRelay::Sent> LoopbackRelay::SentPackets() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

bool LoopbackRelay::WaitSent(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_sent.size() >= count; });
}

int LoopbackRelay::Created() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_created;
}

int LoopbackRelay::Destroyed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_destroyed;
}

int LoopbackRelay::Starts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_starts;
}

uint32_t LoopbackRelay::LastChannelId() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nextId - 1;
}

void LoopbackRelay::Enqueue(Item item) {
    m_queue.push_back(std::move(item));
    m_cv.notify_all();
}

void LoopbackRelay::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [&] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        Stream* s = item.target;
        m_delivering = s;
        if (item.kind == Kind::Data) s->received += item.bytes.size();
        lock.unlock();
        switch (item.kind) {
        case Kind::Opened:
            s->notify.OnStreamOpened(item.channelId, static_cast<uint8_t>(item.value));
            break;
        case Kind::Closed:
            s->notify.OnStreamClosed(item.channelId, item.value);
            break;
        case Kind::Data:
            s->notify.OnStreamData(item.channelId, item.bytes.data(), static_cast<int>(item.bytes.size()));
            break;
        }
        lock.lock();
        m_delivering = nullptr;
        m_cv.notify_all();
    }
}

}  // namespace mediafixture
