/*
 * Keeps the ids of channels and their members unique within the process and fans channel data out
 * to the attached outlets. A channel holds any number of sinks by id and at most one receiver,
 * each group under its own lock. Outlets add themselves to the channel and take themselves out
 * again, so the channel must outlive them. The channel in turn registers with a relay in Connect
 * and leaves it in ReleaseConnections or its destructor.
 */
#include "mcuchan/FileChannel.h"

#include <sys/random.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "mcuchan/FileRelay.h"

namespace mcuchan {

namespace {

// An id is in the map only while its count is above zero, so mere presence means it is held.
struct Space {
    std::mutex lock;
    std::map<uint32_t, int> held;  // id -> live holders
};

Space& SpaceOf(IdSpace s) {
    // Two separate tables let a channel and a member carry the same number without a clash. As
    // function statics they are built on first use, even if that happens during static
    // initialisation elsewhere.
    static Space channels, members;
    return s == IdSpace::kChannel ? channels : members;
}

uint32_t RandomWord() {
    uint32_t v = 0;
    for (;;) {
        const ssize_t n = getrandom(&v, sizeof v, 0);
        // Anything but a full 4-byte read, an error included, is tried again, so a partly filled
        // value is not returned.
        if (n == static_cast<ssize_t>(sizeof v)) return v;
    }
}

}  // namespace

uint32_t NewId(IdSpace space) {
    Space& s = SpaceOf(space);
    std::lock_guard<std::mutex> g(s.lock);
    for (;;) {
        const uint32_t id = RandomWord();
        // Zero is skipped because the CFileChannel constructor reads it as a request for a fresh
        // id. The lock spans test and insert, so two threads cannot draw the same number.
        if (id == 0 || s.held.count(id)) continue;
        s.held[id] = 1;
        return id;
    }
}

void HoldId(IdSpace space, uint32_t id) {
    Space& s = SpaceOf(space);
    std::lock_guard<std::mutex> g(s.lock);
    // Several holders may share an id. After two holds the count is 2, and the first release
    // leaves the id taken.
    ++s.held[id];
}

void ReleaseId(IdSpace space, uint32_t id) {
    Space& s = SpaceOf(space);
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.held.find(id);
    // Releasing an id that is not held does nothing.
    if (it != s.held.end() && --it->second <= 0) s.held.erase(it);
}

bool IsIdHeld(IdSpace space, uint32_t id) {
    Space& s = SpaceOf(space);
    std::lock_guard<std::mutex> g(s.lock);
    return s.held.count(id) != 0;
}

}  // namespace mcuchan

using mcuchan::IdSpace;

// ---- CFileChannel ----

CFileChannel::CFileChannel(uint32_t channelId) : m_id(channelId) {
    if (m_id == 0)
        m_id = mcuchan::NewId(IdSpace::kChannel);
    else
        mcuchan::HoldId(IdSpace::kChannel, m_id);
}

CFileChannel::~CFileChannel() {
    if (m_relay) m_relay->RemoveFileChannel(m_id);  // never left registered once gone
    mcuchan::ReleaseId(IdSpace::kChannel, m_id);
}

std::shared_ptr<CLocalMCUFile> CFileChannel::FindRelay() { return CLocalMCUFile::GetInstance(m_group); }

bool CFileChannel::Connect() {
    // A repeated call keeps the relay found earlier and registers with it again.
    if (!m_relay) m_relay = FindRelay();
    if (m_relay) m_relay->AddFileChannel(this);
    return true;
}

void CFileChannel::ReleaseConnections() {
    // The move leaves m_relay null, so a second call or the destructor does not unregister twice.
    if (auto relay = std::move(m_relay)) relay->RemoveFileChannel(m_id);
}

bool CFileChannel::IsEmpty() {
    // A channel that nobody has joined yet does not count as empty; otherwise a new one could be
    // taken for abandoned before its first outlet arrives.
    if (!m_dirty) return false;
    {
        CAutoLock lock(&m_sinkLock);
        if (!m_sinks.empty()) return false;
    }
    CAutoLock lock(&m_receiverLock);
    return m_receiver == nullptr;
}

void CFileChannel::AddFileSink(uint32_t sinkId, CFileSink* sink) {
    CAutoLock lock(&m_sinkLock);
    m_sinks[sinkId] = sink;
    m_dirty = true;
}

void CFileChannel::RemoveFileSink(uint32_t sinkId) {
    CAutoLock lock(&m_sinkLock);
    m_sinks.erase(sinkId);
}

void CFileChannel::OnFileChannelData(const char* data, int len) {
    {
        CAutoLock lock(&m_sinkLock);
        // Delivery runs under the lock, so a sink being destroyed on another thread waits in
        // RemoveFileSink until this pass is over.
        for (auto& [id, sink] : m_sinks) sink->OnFileChannelData(data, len);
    }
    CAutoLock lock(&m_receiverLock);
    if (m_receiver) m_receiver->OnFileChannelData(data, len);
}

uint32_t CFileChannel::GetFileChannelID() const { return m_id; }

int CFileChannel::GetFileSinkCount() {
    CAutoLock lock(&m_sinkLock);
    return static_cast<int>(m_sinks.size());
}

bool CFileChannel::IsDirty() const { return m_dirty; }

int CFileChannel::GetBufferingFrameCount() {
    // The result is the smallest backlog among the outlets, capped at kMaxBacklog. Sinks at 4 and
    // 7 with a counted receiver at 2 give 2. One idle sink gives 0 at once, and so does a channel
    // without counted outlets.
    int backlog = kMaxBacklog;
    bool any = false;
    {
        CAutoLock lock(&m_sinkLock);
        for (auto& [id, sink] : m_sinks) {
            const int n = sink->GetBufferingFrameCount();
            if (n == 0) return 0;
            backlog = std::min(backlog, n);
            any = true;
        }
    }
    CAutoLock lock(&m_receiverLock);
    if (m_receiver && m_receiverBacklog) {
        backlog = std::min(backlog, m_receiver->GetBufferingFrameCount());
        any = true;
    }
    return any ? backlog : 0;
}

void CFileChannel::AttachFileReceiver(CFileReceiver* receiver) {
    CAutoLock lock(&m_receiverLock);
    m_receiver = receiver;
    m_dirty = true;
}

void CFileChannel::DetachFileReceiver(CFileReceiver* receiver) {
    CAutoLock lock(&m_receiverLock);
    // A late detach from a replaced receiver must not remove its successor.
    if (m_receiver == receiver) m_receiver = nullptr;
}

bool CFileChannel::HasFileReceiver() {
    CAutoLock lock(&m_receiverLock);
    return m_receiver != nullptr;
}

// ---- outlets ----

CFileSink::CFileSink(CFileChannel& channel, bool joinNow)
    : m_channel(channel), m_id(mcuchan::NewId(IdSpace::kMember)) {
    // Derived sinks pass false and call Join at the end of their own constructor, since data may
    // arrive as soon as the sink is in the map.
    if (joinNow) Join();
}

void CFileSink::Join() {
    if (m_joined) return;
    m_joined = true;
    m_channel.AddFileSink(m_id, this);
}

CFileSink::~CFileSink() {
    if (m_joined) m_channel.RemoveFileSink(m_id);
    mcuchan::ReleaseId(IdSpace::kMember, m_id);
}

void CFileSink::ReleaseSink() {
    // Leaving the channel first means no more channel data reaches the sink while its connection
    // is taken down.
    if (m_joined) m_channel.RemoveFileSink(m_id);
    m_joined = false;
    DropConnection();
}

uint32_t CFileSink::GetSinkID() const { return m_id; }
uint32_t CFileSink::GetChannelID() const { return m_channel.GetFileChannelID(); }

CFileReceiver::CFileReceiver(CFileChannel& channel, IFileReceiverNotify& notify)
    : m_channel(channel), m_notify(notify), m_id(mcuchan::NewId(IdSpace::kMember)) {
    m_channel.AttachFileReceiver(this);
}

CFileReceiver::~CFileReceiver() {
    Detach();
    mcuchan::ReleaseId(IdSpace::kMember, m_id);
}

void CFileReceiver::Detach() {
    // The flag makes repeated calls harmless, as Release detaches and the destructor does so
    // again.
    if (m_attached) m_channel.DetachFileReceiver(this);
    m_attached = false;
}

uint32_t CFileReceiver::GetChannelID() const { return m_channel.GetFileChannelID(); }
uint32_t CFileReceiver::GetReceiverID() const { return m_id; }
