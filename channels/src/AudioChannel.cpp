/*
 * Spreads the audio frames written into a channel over its sinks and keeps both ends registered
 * while they live. A sink draws an id when built, enters the channel's map through Join and leaves
 * it through ReleaseSink. The channel enters itself with the group's audio relay and withdraws
 * once, on ReleaseConnections or at the latest in its destructor.
 */
#include "mcuchan/AudioChannel.h"

#include "mcuchan/FileChannel.h"
#include "mcuchan/MediaRelay.h"

using mcuchan::IdSpace;

CAudioSink::CAudioSink(CAudioChannel& channel, uint32_t value)
    : m_channel(channel), m_id(mcuchan::NewId(IdSpace::kMember)), m_value(value) {}

void CAudioSink::Join() {
    if (m_joined) return;
    m_joined = true;
    m_channel.AddAudioSink(m_id, this);
}

CAudioSink::~CAudioSink() {
    // The id is given back only after the sink has left the map that lists it under that id.
    ReleaseSink();
    mcuchan::ReleaseId(IdSpace::kMember, m_id);
}

void CAudioSink::ReleaseSink() {
    if (!m_joined) return;
    m_joined = false;
    m_channel.RemoveAudioSink(m_id);
}

uint32_t CAudioSink::GetChannelID() const { return m_channel.GetAudioChannelID(); }

CAudioChannel::CAudioChannel(uint32_t channelId, CLocalMCUManager* group) : m_id(channelId) {
    // Ids are access tokens between the ends: random, never a clock value.
    if (m_id == 0)
        m_id = mcuchan::NewId(IdSpace::kChannel);
    else
        mcuchan::HoldId(IdSpace::kChannel, m_id);
    m_relay = CLocalMCUAudio::GetInstance(group);
    if (m_relay) m_relay->AddAudioChannel(this);
}

CAudioChannel::~CAudioChannel() {
    ReleaseConnections();
    mcuchan::ReleaseId(IdSpace::kChannel, m_id);
}

void CAudioChannel::ReleaseConnections() {
    if (m_released) return;
    m_released = true;
    if (m_relay) m_relay->RemoveAudioChannel(m_id);
}

// A channel that never had a sink does not count as empty, so a fresh one is not mistaken for a
// finished one.
bool CAudioChannel::IsEmpty() { return m_sinks.IsEmpty(); }

void CAudioChannel::AddAudioSink(uint32_t sinkId, CAudioSink* sink) { m_sinks.Add(sinkId, sink); }

void CAudioChannel::RemoveAudioSink(uint32_t sinkId) { m_sinks.Remove(sinkId); }

bool CAudioChannel::HasActiveSink() { return m_sinks.HasActive(); }

void CAudioChannel::OnAudioChannelData(const char* data, int len) {
    if (!data || len <= 0) return;
    // Idle sinks get the frame too; each one checks its own state and drops what it may not send.
    m_sinks.ForEach([&](CAudioSink& s) { s.OnAudioChannelData(data, len); });
}

int CAudioChannel::GetAudioSinkCount() { return m_sinks.Count(); }

int CAudioChannel::GetBufferingFrameCount() { return m_sinks.Backlog(kMaxBacklog); }
