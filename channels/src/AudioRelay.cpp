/*
 * Routes audio control and frame datagrams between the network and the sinks, receivers and
 * senders of one manager group. An incoming packet is first checked against the exact length of
 * its sub-command. Its first word then selects a member by id, and that member's handler gets the
 * remaining fields. Outgoing members are built by the factories at the end, which find the group's
 * relay, create the object, start its connection and pass both the pointer and the outcome to
 * Kept. Sinks also arise from connect requests off the wire, and OnTimer removes those that report
 * themselves disconnected.
 */
#include <new>

#include "AudioMembers.h"
#include "McuLog.h"
#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/MediaRelay.h"
#include "mcuchan/P2P.h"

namespace mc = mcuchan;
using mc::Get32;

std::shared_ptr<CLocalMCUAudio> CLocalMCUAudio::GetInstance(CLocalMCUManager* group) {
    // The lock covers both the manager lookup and the call that fetches its relay. The returned
    // shared_ptr then keeps the relay alive after the lock is gone. The result is null when the
    // group has no manager, so callers test it.
    CAutoLock g(&mc::detail::GroupLock());
    CLocalMCUManager* m = mc::detail::GroupOf(group);
    return m ? m->AudioRelay() : nullptr;
}

void CLocalMCUAudio::AddAudioChannel(CAudioChannel* channel) { PutChannel(channel->GetAudioChannelID(), channel); }

void CLocalMCUAudio::RemoveAudioChannel(uint32_t channelId) {
    EraseChannel(channelId);
    // Sinks are built on a reference to their channel, so those with this channel id go when it
    // goes.
    RemoveAudioSinksOfChannel(channelId);
}

void CLocalMCUAudio::ReleaseAudioChannels() { ReleaseChannels(); }

void CLocalMCUAudio::AddAudioSink(uint32_t sinkId, CAudioSink* sink) { PutSink(sinkId, sink); }

void CLocalMCUAudio::RemoveAudioSink(uint32_t sinkId) { EraseSink(sinkId); }

void CLocalMCUAudio::CheckAudioSinks() {
    // Runs on each timer tick, so a silent sink stays registered until the next tick after it
    // starts to report disconnected.
    RemoveSinks([](CAudioSink* s) { return s->IsSinkDisconnected(); });
}

void CLocalMCUAudio::ReleaseAudioSinks() {
    RemoveSinks([](CAudioSink*) { return true; });
}

void CLocalMCUAudio::RemoveAudioSinksOfChannel(uint32_t channelId) {
    RemoveSinks([channelId](CAudioSink* s) { return s->GetChannelID() == channelId; });
}

void CLocalMCUAudio::AddAudioReceiver(mc::CAudioReceiverDgram* receiver) {
    PutReceiver(receiver->GetReceiverID(), receiver);
}

void CLocalMCUAudio::RemoveAudioReceiver(uint32_t receiverId) { EraseReceiver(receiverId); }

void CLocalMCUAudio::ReleaseAll() {
    // Sinks go first because they refer to the channels released next. Receivers and senders are
    // not touched here.
    ReleaseAudioSinks();
    ReleaseAudioChannels();
}

void CLocalMCUAudio::OnTimer() { CheckAudioSinks(); }

namespace {

// Lengths after the kind byte, sub-command included.
bool AudioLengthFits(uint8_t c, int len) {
    // The dispatcher reads words at fixed offsets with no further checks, so this table and its
    // reads must change together. One sub-command byte plus three 4-byte words gives 13, two words
    // give 9 and one word gives 5.
    switch (c) {
        case mc::kAudioConnect:
        case mc::kAudioSourceConnectAck: return len == 13;
        case mc::kAudioConnectAck:
        case mc::kAudioStartAck:
        case mc::kAudioStopAck:
        case mc::kAudioSend: return len == 9;
        // A frame is the only kind of variable length. Exactly 9 bytes is accepted and leads to an
        // empty payload.
        case mc::kAudioFrame: return len >= 9;
        case mc::kAudioStart:
        case mc::kAudioStop:
        case mc::kAudioDisconnect:
        case mc::kAudioNoSend: return len == 5;
        default: return false;  // relay-server sub-commands and unknown ones
    }
}

}  // namespace

void CLocalMCUAudio::OnUdpClientNotifyReceivedFrame(const char* data, int len, uint32_t ip, uint16_t port) {
    if (!data || len < 2) return;
    const uint8_t cmd = uint8_t(data[0]);
    if (!AudioLengthFits(cmd, len)) return;
    // Past the sub-command byte, the first word is at d, the second at d + 4 and the third at d +
    // 8. Reading the id here stays in bounds because the shortest accepted packet has 5 bytes.
    const char* d = data + 1;
    const uint32_t id = Get32(d);
    switch (cmd) {
        case mc::kAudioConnect: return OnSinkConnect(d, ip, port);
        case mc::kAudioConnectAck:
            return WithReceiver(id, [&](mc::CAudioReceiverDgram& r) { r.OnConnectAck(Get32(d + 4), ip, port); });
        case mc::kAudioFrame:
            // The 9 bytes taken off are the sub-command and two words, so a len of 29 hands over
            // 20 bytes of payload.
            return WithReceiver(id, [&](mc::CAudioReceiverDgram& r) { r.OnFrame(Get32(d + 4), d + 8, len - 9, ip, port); });
        case mc::kAudioStartAck:
        case mc::kAudioStopAck:
            // Both acks share one handler, which gets the second word but not which of the two
            // sub-commands arrived.
            return WithReceiver(id, [&](mc::CAudioReceiverDgram& r) { r.OnStateAck(Get32(d + 4), ip, port); });
        // For sinks the source address goes into the lookup, since OnStart and OnStop take no
        // address. Receivers and senders get it in their handlers instead.
        case mc::kAudioStart: return WithSinkFrom<mc::CAudioSinkUDP>(id, ip, port, [](auto& s) { s.OnStart(); });
        case mc::kAudioStop: return WithSinkFrom<mc::CAudioSinkUDP>(id, ip, port, [](auto& s) { s.OnStop(); });
        case mc::kAudioDisconnect: return DisconnectSink<mc::CAudioSinkUDP>(id, ip, port);
        case mc::kAudioSourceConnectAck:
            return WithSender(id, [&](mc::CAudioSenderUDP& s) { s.OnConnectAck(Get32(d + 4), ip, port); });
        case mc::kAudioSend: return WithSender(id, [&](mc::CAudioSenderUDP& s) { s.OnSend(ip, port); });
        case mc::kAudioNoSend: return WithSender(id, [&](mc::CAudioSenderUDP& s) { s.OnNoSend(ip, port); });
        default: return;
    }
}

void CLocalMCUAudio::OnSinkConnect(const char* d, uint32_t ip, uint16_t port) {
    // The length check has already guaranteed these 12 bytes. The receiver id is kept because
    // replies to the far side have to name it.
    const uint32_t receiverId = Get32(d), channelId = Get32(d + 4), value = Get32(d + 8);
    ConnectSink<mc::CAudioSinkUDP>(channelId, receiverId, ip, port, [&](CAudioChannel& ch) { return new (std::nothrow) mc::CAudioSinkUDP(Self(), ch, ip, port, receiverId, value); });
}

mc::CAudioSenderUDP* CLocalMCUAudio::CreateAudioSenderUDP(IAudioSenderNotify& notify, uint32_t channelId) {
    return MakeSender<mc::CAudioSenderUDP>(channelId, true, [&](CAudioChannel& ch) {
        return new (std::nothrow) mc::CAudioSenderUDP(Self(), ch, notify);
    });
}

mc::CAudioSenderTCP* CLocalMCUAudio::CreateAudioSenderTCP(IAudioSenderNotify& notify, uint32_t channelId) {
    return MakeSender<mc::CAudioSenderTCP>(channelId, false, [&](CAudioChannel& ch) {
        return new (std::nothrow) mc::CAudioSenderTCP(Self(), ch, notify);
    });
}

// ---- factories ----

IAudioReceiver* CreateAudioReceiverP2P(IAudioReceiverNotify& notify, uint32_t channelId, uint32_t peerUserId,
                                       CLocalMCUManager* group) {
    auto relay = CLocalMCUAudio::GetInstance(group);
    if (!relay) return nullptr;
    auto* r = new (std::nothrow) mc::CAudioReceiverP2P(relay, notify, channelId, 0);
    // The && turns a failed allocation into a false outcome, so Connect is not called on null.
    return mc::Kept(r, r && r->Connect(peerUserId));
}

IAudioReceiver* CreateAudioReceiverTCP(IAudioReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                       uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                       uint32_t own1, uint32_t own2, uint16_t ownPort, uint32_t value,
                                       int proxyType, const std::string& proxyHost, uint16_t proxyPort,
                                       const std::string& proxyUser, const std::string& proxyPassword,
                                       CLocalMCUManager*) {
    // This receiver takes no relay, so the group argument is ignored and creation does not depend
    // on a manager being present.
    auto* r = new (std::nothrow) mc::CAudioReceiverTCP(notify, channelId, value);
    return mc::Kept(r, r && r->ConnectRelay(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort, proxyType,
                                            proxyHost, proxyPort, proxyUser, proxyPassword));
}

IAudioReceiver* CreateAudioReceiverUDP(IAudioReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                       uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                       uint32_t own1, uint32_t own2, uint16_t ownPort, uint32_t value,
                                       CLocalMCUManager* group) {
    auto relay = CLocalMCUAudio::GetInstance(group);
    if (!relay) return nullptr;
    auto* r = new (std::nothrow) mc::CAudioReceiverUDP(relay, notify, channelId, value);
    return mc::Kept(r, r && r->Connect(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort));
}

IAudioSender* CreateAudioSenderTCP(IAudioSenderNotify& notify, uint32_t channelId, uint32_t relay0, uint32_t,
                                   uint32_t, uint16_t relayPort, int proxyType, const std::string& proxyHost,
                                   uint16_t proxyPort, const std::string& proxyUser, const std::string& proxyPassword,
                                   CLocalMCUManager* group) {
    auto relay = CLocalMCUAudio::GetInstance(group);
    // A missing relay gives a null sender, which the && below turns into the same failure as a
    // sender that could not be made.
    auto* s = relay ? relay->CreateAudioSenderTCP(notify, channelId) : nullptr;
    // Only the first relay address is dialled; the other two parameters are accepted and ignored.
    return mc::Kept(s, s && s->Connect(relay0, relayPort, proxyType, proxyHost, proxyPort, proxyUser, proxyPassword));
}

IAudioSender* CreateAudioSenderUDP(IAudioSenderNotify& notify, uint32_t channelId, uint32_t relay0,
                                   uint32_t relay1, uint32_t relay2, uint16_t relayPort, CLocalMCUManager* group) {
    auto relay = CLocalMCUAudio::GetInstance(group);
    auto* s = relay ? relay->CreateAudioSenderUDP(notify, channelId) : nullptr;
    return mc::Kept(s, s && s->Connect(relay0, relay1, relay2, relayPort));
}
