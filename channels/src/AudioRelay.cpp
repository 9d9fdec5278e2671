#include <new>

#include "AudioMembers.h"
#include "McuLog.h"
#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/MediaRelay.h"
#include "mcuchan/P2P.h"

namespace mc = mcuchan;
using mc::Get32;

std::shared_ptr<CLocalMCUAudio> CLocalMCUAudio::GetInstance(CLocalMCUManager* group) {
    CAutoLock g(&mc::detail::GroupLock());
    CLocalMCUManager* m = mc::detail::GroupOf(group);
    return m ? m->AudioRelay() : nullptr;
}

void CLocalMCUAudio::AddAudioChannel(CAudioChannel* channel) { PutChannel(channel->GetAudioChannelID(), channel); }

void CLocalMCUAudio::RemoveAudioChannel(uint32_t channelId) {
    EraseChannel(channelId);
    RemoveAudioSinksOfChannel(channelId);
}

void CLocalMCUAudio::ReleaseAudioChannels() { ReleaseChannels(); }

void CLocalMCUAudio::AddAudioSink(uint32_t sinkId, CAudioSink* sink) { PutSink(sinkId, sink); }

void CLocalMCUAudio::RemoveAudioSink(uint32_t sinkId) { EraseSink(sinkId); }

void CLocalMCUAudio::CheckAudioSinks() {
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
    ReleaseAudioSinks();
    ReleaseAudioChannels();
}

void CLocalMCUAudio::OnTimer() { CheckAudioSinks(); }

namespace {

// Lengths after the kind byte, sub-command included.
bool AudioLengthFits(uint8_t c, int len) {
    switch (c) {
        case mc::kAudioConnect:
        case mc::kAudioSourceConnectAck: return len == 13;
        case mc::kAudioConnectAck:
        case mc::kAudioStartAck:
        case mc::kAudioStopAck:
        case mc::kAudioSend: return len == 9;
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
    const char* d = data + 1;
    switch (cmd) {
        case mc::kAudioConnect:
            OnSinkConnect(d, ip, port);
            return;
        case mc::kAudioConnectAck:
        case mc::kAudioFrame:
        case mc::kAudioStartAck:
        case mc::kAudioStopAck: {
            CAutoLock g(&m_receiverLock);
            auto it = m_receivers.find(Get32(d));
            if (it == m_receivers.end()) return;
            const uint32_t sink = Get32(d + 4);
            if (cmd == mc::kAudioConnectAck)
                it->second->OnConnectAck(sink, ip, port);
            else if (cmd == mc::kAudioFrame)
                it->second->OnFrame(sink, d + 8, len - 9, ip, port);
            else
                it->second->OnStateAck(sink, ip, port);
            return;
        }
        case mc::kAudioStart:
        case mc::kAudioStop: {
            CAutoLock g(&m_sinkLock);
            auto it = m_sinks.find(Get32(d));
            if (it == m_sinks.end()) return;
            auto* s = dynamic_cast<mc::CAudioSinkUDP*>(it->second);
            if (!s || !s->From(ip, port)) return;
            if (cmd == mc::kAudioStart)
                s->OnStart();
            else
                s->OnStop();
            return;
        }
        case mc::kAudioDisconnect: {
            mc::CAudioSinkUDP* s = nullptr;
            {
                CAutoLock g(&m_sinkLock);
                auto it = m_sinks.find(Get32(d));
                if (it == m_sinks.end()) return;
                s = dynamic_cast<mc::CAudioSinkUDP*>(it->second);
                if (!s || !s->From(ip, port)) return;
                m_sinks.erase(it);
            }
            s->ReleaseSink();
            delete s;
            return;
        }
        case mc::kAudioSourceConnectAck:
        case mc::kAudioSend:
        case mc::kAudioNoSend: {
            CAutoLock g(&m_senderLock);
            auto it = m_senders.find(Get32(d));
            if (it == m_senders.end()) return;
            if (cmd == mc::kAudioSourceConnectAck)
                it->second->OnConnectAck(Get32(d + 4), ip, port);
            else if (cmd == mc::kAudioSend)
                it->second->OnSend(ip, port);
            else
                it->second->OnNoSend(ip, port);
            return;
        }
        default:
            return;
    }
}

void CLocalMCUAudio::OnSinkConnect(const char* d, uint32_t ip, uint16_t port) {
    const uint32_t receiverId = Get32(d), channelId = Get32(d + 4), value = Get32(d + 8);
    {
        CAutoLock g(&m_sinkLock);
        for (auto& [id, s] : m_sinks)
            if (auto* u = dynamic_cast<mc::CAudioSinkUDP*>(s))
                if (u->GetChannelID() == channelId && u->ReceiverID() == receiverId && u->From(ip, port)) {
                    u->SendConnectAck();
                    return;
                }
    }
    CAutoLock g(&m_channelLock);
    auto it = m_channels.find(channelId);
    if (it == m_channels.end()) return;
    auto* sink = new (std::nothrow) mc::CAudioSinkUDP(Self(), *it->second, ip, port, receiverId, value);
    if (!sink) return;
    // Entered while the channel is still registered, and answered under the sink table's lock:
    // once in the table, housekeeping on another thread may take it out and delete it.
    CAutoLock t(&m_sinkLock);
    m_sinks[sink->GetSinkID()] = sink;
    sink->SendConnectAck();
}

mc::CAudioSenderUDP* CLocalMCUAudio::CreateAudioSenderUDP(IAudioSenderNotify& notify, uint32_t channelId) {
    mc::CAudioSenderUDP* s = nullptr;
    {
        CAutoLock g(&m_channelLock);
        auto it = m_channels.find(channelId);
        if (it == m_channels.end()) return nullptr;
        s = new (std::nothrow) mc::CAudioSenderUDP(Self(), *it->second, notify);
    }
    if (s) PutSender(s->GetSinkID(), s);
    return s;
}

mc::CAudioSenderTCP* CLocalMCUAudio::CreateAudioSenderTCP(IAudioSenderNotify& notify, uint32_t channelId) {
    CAutoLock g(&m_channelLock);
    auto it = m_channels.find(channelId);
    if (it == m_channels.end()) return nullptr;
    return new (std::nothrow) mc::CAudioSenderTCP(Self(), *it->second, notify);
}

// ---- factories ----

IAudioReceiver* CreateAudioReceiverP2P(IAudioReceiverNotify& notify, uint32_t channelId, uint32_t peerUserId,
                                       CLocalMCUManager* group) {
    auto relay = CLocalMCUAudio::GetInstance(group);
    if (!relay) return nullptr;
    auto* r = new (std::nothrow) mc::CAudioReceiverP2P(relay, notify, channelId, 0);
    if (r) r->Connect(peerUserId);
    return r;
}

IAudioReceiver* CreateAudioReceiverTCP(IAudioReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                       uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                       uint32_t own1, uint32_t own2, uint16_t ownPort, uint32_t value,
                                       int proxyType, const std::string& proxyHost, uint16_t proxyPort,
                                       const std::string& proxyUser, const std::string& proxyPassword,
                                       CLocalMCUManager*) {
    auto* r = new (std::nothrow) mc::CAudioReceiverTCP(notify, channelId, value);
    if (r && !r->Connect(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort, proxyType, proxyHost, proxyPort,
                         proxyUser, proxyPassword)) {
        r->Release();
        return nullptr;
    }
    return r;
}

IAudioReceiver* CreateAudioReceiverUDP(IAudioReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                       uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                       uint32_t own1, uint32_t own2, uint16_t ownPort, uint32_t value,
                                       CLocalMCUManager* group) {
    auto relay = CLocalMCUAudio::GetInstance(group);
    if (!relay) return nullptr;
    auto* r = new (std::nothrow) mc::CAudioReceiverUDP(relay, notify, channelId, value);
    if (r && !r->Connect(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort)) {
        r->Release();
        return nullptr;
    }
    return r;
}

IAudioSender* CreateAudioSenderTCP(IAudioSenderNotify& notify, uint32_t channelId, uint32_t relay0,
                                   uint32_t relay1, uint32_t relay2, uint16_t relayPort, int proxyType,
                                   const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                                   const std::string& proxyPassword, CLocalMCUManager* group) {
    auto relay = CLocalMCUAudio::GetInstance(group);
    if (!relay) return nullptr;
    auto* s = relay->CreateAudioSenderTCP(notify, channelId);
    if (s && !s->Connect(relay0, relay1, relay2, relayPort, proxyType, proxyHost, proxyPort, proxyUser,
                         proxyPassword)) {
        s->Release();
        return nullptr;
    }
    return s;
}

IAudioSender* CreateAudioSenderUDP(IAudioSenderNotify& notify, uint32_t channelId, uint32_t relay0,
                                   uint32_t relay1, uint32_t relay2, uint16_t relayPort, CLocalMCUManager* group) {
    auto relay = CLocalMCUAudio::GetInstance(group);
    if (!relay) return nullptr;
    auto* s = relay->CreateAudioSenderUDP(notify, channelId);
    if (s && !s->Connect(relay0, relay1, relay2, relayPort)) {
        s->Release();
        return nullptr;
    }
    return s;
}
