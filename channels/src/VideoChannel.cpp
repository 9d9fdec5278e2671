/*
 * A channel passes each video frame to the sinks registered with it and combines their state, such
 * as key frame wishes and queued frames, into one answer for its caller. Sinks enter through Join
 * and leave through ReleaseSink. The channel itself is registered with the group's relay, if there
 * is one, from construction until ReleaseConnections.
 */
#include "mcuchan/VideoChannel.h"

#include "mcuchan/FileChannel.h"
#include "mcuchan/MediaRelay.h"

using mcuchan::IdSpace;

CVideoSink::CVideoSink(CVideoChannel& channel, uint32_t value)
    : m_channel(channel), m_id(mcuchan::NewId(IdSpace::kMember)), m_value(value) {}

// Registering hands out this, so a derived class calls Join in its constructor body, once its own
// fields are ready.
void CVideoSink::Join() {
    if (m_joined) return;
    m_joined = true;
    m_channel.AddVideoSink(m_id, this);
}

CVideoSink::~CVideoSink() {
    // The sink leaves the channel's list before its id is given back, so a reused id cannot meet
    // the old entry.
    ReleaseSink();
    mcuchan::ReleaseId(IdSpace::kMember, m_id);
}

void CVideoSink::ReleaseSink() {
    if (!m_joined) return;
    m_joined = false;
    m_channel.RemoveVideoSink(m_id);
}

uint32_t CVideoSink::GetChannelID() const { return m_channel.GetVideoChannelID(); }

CVideoChannel::CVideoChannel(uint32_t channelId, CLocalMCUManager* group) : m_id(channelId) {
    // Ids are access tokens between the ends: random, never a clock value.
    if (m_id == 0)
        m_id = mcuchan::NewId(IdSpace::kChannel);
    else
        mcuchan::HoldId(IdSpace::kChannel, m_id);
    m_relay = CLocalMCUVideo::GetInstance(group);
    if (m_relay) m_relay->AddVideoChannel(this);
}

CVideoChannel::~CVideoChannel() {
    ReleaseConnections();
    mcuchan::ReleaseId(IdSpace::kChannel, m_id);
}

void CVideoChannel::ReleaseConnections() {
    // The destructor calls this again, so the flag limits the relay removal to one time.
    if (m_released) return;
    m_released = true;
    if (m_relay) m_relay->RemoveVideoChannel(m_id);
}

bool CVideoChannel::IsEmpty() { return m_sinks.IsEmpty(); }

void CVideoChannel::AddVideoSink(uint32_t sinkId, CVideoSink* sink) { m_sinks.Add(sinkId, sink); }

void CVideoChannel::RemoveVideoSink(uint32_t sinkId) { m_sinks.Remove(sinkId); }

bool CVideoChannel::HasActiveSink() { return m_sinks.HasActive(); }

void CVideoChannel::OnVideoChannelData(const char* data, int len) {
    if (!data || len <= 0) return;
    m_sinks.ForEach([&](CVideoSink& s) { s.OnVideoChannelData(data, len); });
}

bool CVideoChannel::IsKeyFrameWanted() {
    return m_sinks.Any([](CVideoSink& s) { return s.TakeKeyFrameRequest(); });
}

int CVideoChannel::GetVideoSinkCount() { return m_sinks.Count(); }

int CVideoChannel::GetBufferingFrameCount() { return m_sinks.Backlog(kMaxBacklog); }
