/*
 * Joins the video objects of one group to the group's datagrams and to the callers that create
 * them. A received datagram is checked for length by its first byte, then handed by the id behind
 * that byte to a receiver, sink or sender; a connect request makes a new sink instead. Pump drives
 * sending for the three member tables, and OnTimer clears out sinks that have gone. The factory
 * functions at the end find the group's relay where they need one, build the member and connect it
 * before handing it out.
 */
#include <new>

#include "McuLog.h"
#include "VideoMembers.h"
#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/MediaRelay.h"
#include "mcuchan/P2P.h"

namespace mc = mcuchan;
using mc::Get32;

// The group is looked up and its relay copied into a shared_ptr under the group lock, so the
// caller keeps the relay alive after the lock is gone. Null when no group is found, which callers
// must check.
std::shared_ptr<CLocalMCUVideo> CLocalMCUVideo::GetInstance(CLocalMCUManager* group) {
    CAutoLock g(&mc::detail::GroupLock());
    CLocalMCUManager* m = mc::detail::GroupOf(group);
    return m ? m->VideoRelay() : nullptr;
}

void CLocalMCUVideo::AddVideoChannel(CVideoChannel* channel) { PutChannel(channel->GetVideoChannelID(), channel); }

// The channel leaves the table before its sinks are removed. The other way round, a connect
// arriving between the two steps could still find the channel and add a sink that nobody then
// removes.
void CLocalMCUVideo::RemoveVideoChannel(uint32_t channelId) {
    EraseChannel(channelId);
    RemoveVideoSinksOfChannel(channelId);
}

void CLocalMCUVideo::ReleaseVideoChannels() { ReleaseChannels(); }

void CLocalMCUVideo::AddVideoSink(uint32_t sinkId, CVideoSink* sink) { PutSink(sinkId, sink); }

void CLocalMCUVideo::RemoveVideoSink(uint32_t sinkId) { EraseSink(sinkId); }

// Run from OnTimer; a sink that has lost its far side stays in the table until the next timer
// call.
void CLocalMCUVideo::CheckVideoSinks() {
    RemoveSinks([](CVideoSink* s) { return s->IsSinkDisconnected(); });
}

void CLocalMCUVideo::ReleaseVideoSinks() {
    RemoveSinks([](CVideoSink*) { return true; });
}

void CLocalMCUVideo::RemoveVideoSinksOfChannel(uint32_t channelId) {
    RemoveSinks([channelId](CVideoSink* s) { return s->GetChannelID() == channelId; });
}

void CLocalMCUVideo::AddVideoReceiver(mc::CVideoReceiverDgram* receiver) {
    PutReceiver(receiver->GetReceiverID(), receiver);
}

void CLocalMCUVideo::RemoveVideoReceiver(uint32_t receiverId) { EraseReceiver(receiverId); }

void CLocalMCUVideo::OnTimer() { CheckVideoSinks(); }

// Sinks go first because each UDP sink is built on a channel; releasing the channels first would
// leave sinks pointing at channels already gone.
void CLocalMCUVideo::ReleaseAll() {
    ReleaseVideoSinks();
    ReleaseVideoChannels();
}

// Gives each datagram member one step and tells whether at least one of them reported work. The
// three tables are locked one after another, never together, so no lock order arises between them.
bool CLocalMCUVideo::Pump() {
    bool sent = false;
    {
        CAutoLock g(&m_sinkLock);
        // The table can also hold sinks of other kinds, which the cast skips. PumpStep stands left
        // of the || on purpose: with sent first, the members after the first busy one would get no
        // step in this round.
        for (auto& [id, s] : m_sinks)
            if (auto* u = dynamic_cast<mc::CVideoSinkUDP*>(s)) sent = u->PumpStep() || sent;
    }
    // Own receivers too, so that a key-frame request lost on the way is sent again.
    {
        CAutoLock g(&m_receiverLock);
        for (auto& [id, r] : m_receivers) sent = r->PumpStep() || sent;
    }
    {
        CAutoLock g(&m_senderLock);
        for (auto& [id, s] : m_senders) sent = s->PumpStep() || sent;
    }
    return sent;
}

namespace {

// Lengths count the command byte. Each id or value takes 4 bytes, so 13 is 1 + 3 * 4, 9 is 1 + 2 *
// 4 and 5 is 1 + 4. Every accepted length is at least 5, which the router relies on when it reads
// the first id before looking at the command.
bool VideoLengthFits(uint8_t c, int len) {
    switch (c) {
        case mc::kVideoConnect:
        case mc::kVideoSourceConnectAck: return len == 13;
        case mc::kVideoConnectAck:
        case mc::kVideoStartAck:
        case mc::kVideoStopAck:
        case mc::kVideoSend: return len == 9;
        // Exactly 9 passes too and means a frame packet with an empty body.
        case mc::kVideoFrame: return len >= 9;
        // Command, id and at least one byte of payload, so an empty packet does not reach the
        // reliable session.
        case mc::kVideoReceiverPacket:
        case mc::kVideoRelayPacket: return len >= 6;
        case mc::kVideoStart:
        case mc::kVideoStop:
        case mc::kVideoDisconnect:
        case mc::kVideoNoSend: return len == 5;
        default: return false;  // relay-server sub-commands and unknown ones
    }
}

}  // namespace

// Entry point for the group's video datagrams. What does not fit is dropped without an answer, so
// the sending side has to repeat or time out by itself.
void CLocalMCUVideo::OnUdpClientNotifyReceivedFrame(const char* data, int len, uint32_t ip, uint16_t port) {
    if (!data || len < 2) return;
    const uint8_t cmd = uint8_t(data[0]);
    if (!VideoLengthFits(cmd, len)) return;
    const char* d = data + 1;
    // For kVideoConnect this is the far receiver's id; for the other commands it is the id of the
    // member here that the datagram is meant for.
    const uint32_t id = Get32(d);
    using Receiver = mc::CVideoReceiverDgram;
    using Sender = mc::CVideoSenderUDP;
    switch (cmd) {
        case mc::kVideoConnect: return OnSinkConnect(d, ip, port);
        case mc::kVideoConnectAck:
            return WithReceiver(id, [&](Receiver& r) { r.OnConnectAck(Get32(d + 4), ip, port); });
        case mc::kVideoFrame:
            // Behind the command come the receiver id and a second id, 9 bytes in all: a datagram
            // of 20 bytes carries 11 bytes of frame data starting at d + 8.
            return WithReceiver(id, [&](Receiver& r) { r.OnFramePacket(Get32(d + 4), d + 8, len - 9, ip, port); });
        case mc::kVideoStartAck:
        case mc::kVideoStopAck:
            return WithReceiver(id, [&](Receiver& r) { r.OnStateAck(Get32(d + 4), ip, port); });
        // For sinks the source address is part of the lookup, so OnStart, OnStop and OnPacket take
        // no address. Receivers and senders get it passed to their handlers instead.
        case mc::kVideoStart: return WithSinkFrom<mc::CVideoSinkUDP>(id, ip, port, [](auto& s) { s.OnStart(); });
        case mc::kVideoStop: return WithSinkFrom<mc::CVideoSinkUDP>(id, ip, port, [](auto& s) { s.OnStop(); });
        case mc::kVideoReceiverPacket:
            // Only one id stands before the payload here, so it starts at d + 4 and is 5 bytes
            // shorter than the datagram.
            return WithSinkFrom<mc::CVideoSinkUDP>(id, ip, port, [&](auto& s) { s.OnPacket(d + 4, len - 5); });
        case mc::kVideoDisconnect: return DisconnectSink<mc::CVideoSinkUDP>(id, ip, port);
        case mc::kVideoSourceConnectAck:
            return WithSender(id, [&](Sender& s) { s.OnConnectAck(Get32(d + 4), ip, port); });
        case mc::kVideoSend: return WithSender(id, [&](Sender& s) { s.OnSend(ip, port); });
        case mc::kVideoNoSend: return WithSender(id, [&](Sender& s) { s.OnNoSend(ip, port); });
        case mc::kVideoRelayPacket:
            return WithSender(id, [&](Sender& s) { s.OnRelayPacket(d + 4, len - 5, ip, port); });
        default: return;
    }
}

void CLocalMCUVideo::OnSinkConnect(const char* d, uint32_t ip, uint16_t port) {
    // The order on the wire is receiver, channel, value, while ConnectSink takes the channel
    // first.
    const uint32_t receiverId = Get32(d), channelId = Get32(d + 4), value = Get32(d + 8);
    ConnectSink<mc::CVideoSinkUDP>(channelId, receiverId, ip, port, [&](CVideoChannel& ch) -> mc::CVideoSinkUDP* {
        auto* sink = new (std::nothrow) mc::CVideoSinkUDP(Self(), ch, ip, port, receiverId, value);
        // A sink that cannot start is released and deleted here, so ConnectSink gets either a
        // started sink or null and has nothing to clean up.
        if (sink && !sink->Start()) {
            sink->ReleaseSink();
            delete sink;
            return nullptr;
        }
        return sink;
    });
}

mc::CVideoSenderUDP* CLocalMCUVideo::CreateVideoSenderUDP(IVideoSenderNotify& notify, uint32_t channelId) {
    return MakeSender<mc::CVideoSenderUDP>(channelId, true, [&](CVideoChannel& ch) {
        return new (std::nothrow) mc::CVideoSenderUDP(Self(), ch, notify);
    });
}

mc::CVideoSenderTCP* CLocalMCUVideo::CreateVideoSenderTCP(IVideoSenderNotify& notify, uint32_t channelId) {
    return MakeSender<mc::CVideoSenderTCP>(channelId, false, [&](CVideoChannel& ch) {
        return new (std::nothrow) mc::CVideoSenderTCP(Self(), ch, notify);
    });
}

// ---- factories ----

IVideoReceiver* CreateVideoReceiverP2P(IVideoReceiverNotify& notify, uint32_t channelId, uint32_t peerUserId,
                                       CLocalMCUManager* group) {
    auto relay = CLocalMCUVideo::GetInstance(group);
    if (!relay) return nullptr;
    // The relay is handed to the receiver, and the last argument, the value that the UDP and TCP
    // factories take from their caller, is fixed at 0.
    auto* r = new (std::nothrow) mc::CVideoReceiverP2P(relay, notify, channelId, 0);
    // The r && covers a failed allocation, as new (std::nothrow) gives null; Connect is then not
    // called.
    return mc::Kept(r, r && r->Connect(peerUserId));
}

IVideoReceiver* CreateVideoReceiverTCP(IVideoReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                       uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                       uint32_t own1, uint32_t own2, uint16_t ownPort, uint32_t value,
                                       int proxyType, const std::string& proxyHost, uint16_t proxyPort,
                                       const std::string& proxyUser, const std::string& proxyPassword,
                                       CLocalMCUManager*) {
    // No relay is looked up and the group parameter is unnamed: this receiver runs without the
    // group's datagram endpoint.
    auto* r = new (std::nothrow) mc::CVideoReceiverTCP(notify, channelId, value);
    return mc::Kept(r, r && r->ConnectRelay(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort, proxyType,
                                            proxyHost, proxyPort, proxyUser, proxyPassword));
}

IVideoReceiver* CreateVideoReceiverUDP(IVideoReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                       uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                       uint32_t own1, uint32_t own2, uint16_t ownPort, uint32_t value,
                                       CLocalMCUManager* group) {
    auto relay = CLocalMCUVideo::GetInstance(group);
    if (!relay) return nullptr;
    auto* r = new (std::nothrow) mc::CVideoReceiverUDP(relay, notify, channelId, value);
    return mc::Kept(r, r && r->Connect(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort));
}

// Only relay0 is used; the second and third relay address are accepted to match the other
// factories and ignored.
IVideoSender* CreateVideoSenderTCP(IVideoSenderNotify& notify, uint32_t channelId, uint32_t relay0, uint32_t,
                                   uint32_t, uint16_t relayPort, int proxyType, const std::string& proxyHost,
                                   uint16_t proxyPort, const std::string& proxyUser, const std::string& proxyPassword,
                                   CLocalMCUManager* group) {
    auto relay = CLocalMCUVideo::GetInstance(group);
    // Without a group relay s stays null and Connect is skipped, so both failures end in the same
    // Kept call.
    auto* s = relay ? relay->CreateVideoSenderTCP(notify, channelId) : nullptr;
    return mc::Kept(s, s && s->Connect(relay0, relayPort, proxyType, proxyHost, proxyPort, proxyUser, proxyPassword));
}

IVideoSender* CreateVideoSenderUDP(IVideoSenderNotify& notify, uint32_t channelId, uint32_t relay0,
                                   uint32_t relay1, uint32_t relay2, uint16_t relayPort, CLocalMCUManager* group) {
    auto relay = CLocalMCUVideo::GetInstance(group);
    auto* s = relay ? relay->CreateVideoSenderUDP(notify, channelId) : nullptr;
    return mc::Kept(s, s && s->Connect(relay0, relay1, relay2, relayPort));
}
