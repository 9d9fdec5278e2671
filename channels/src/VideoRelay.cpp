#include <new>

#include "McuLog.h"
#include "VideoMembers.h"
#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/MediaRelay.h"
#include "mcuchan/P2P.h"

namespace mc = mcuchan;
using mc::Get32;

std::shared_ptr<CLocalMCUVideo> CLocalMCUVideo::GetInstance(CLocalMCUManager* group) {
    CAutoLock g(&mc::detail::GroupLock());
    CLocalMCUManager* m = mc::detail::GroupOf(group);
    return m ? m->VideoRelay() : nullptr;
}

void CLocalMCUVideo::AddVideoChannel(CVideoChannel* channel) { PutChannel(channel->GetVideoChannelID(), channel); }

void CLocalMCUVideo::RemoveVideoChannel(uint32_t channelId) {
    EraseChannel(channelId);
    RemoveVideoSinksOfChannel(channelId);
}

void CLocalMCUVideo::ReleaseVideoChannels() { ReleaseChannels(); }

void CLocalMCUVideo::AddVideoSink(uint32_t sinkId, CVideoSink* sink) { PutSink(sinkId, sink); }

void CLocalMCUVideo::RemoveVideoSink(uint32_t sinkId) { EraseSink(sinkId); }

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

void CLocalMCUVideo::ReleaseAll() {
    ReleaseVideoSinks();
    ReleaseVideoChannels();
}

bool CLocalMCUVideo::Pump() {
    bool sent = false;
    {
        CAutoLock g(&m_sinkLock);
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

bool VideoLengthFits(uint8_t c, int len) {
    switch (c) {
        case mc::kVideoConnect:
        case mc::kVideoSourceConnectAck: return len == 13;
        case mc::kVideoConnectAck:
        case mc::kVideoStartAck:
        case mc::kVideoStopAck:
        case mc::kVideoSend: return len == 9;
        case mc::kVideoFrame: return len >= 9;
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

void CLocalMCUVideo::OnUdpClientNotifyReceivedFrame(const char* data, int len, uint32_t ip, uint16_t port) {
    if (!data || len < 2) return;
    const uint8_t cmd = uint8_t(data[0]);
    if (!VideoLengthFits(cmd, len)) return;
    const char* d = data + 1;
    switch (cmd) {
        case mc::kVideoConnect:
            OnSinkConnect(d, ip, port);
            return;
        case mc::kVideoConnectAck:
        case mc::kVideoFrame:
        case mc::kVideoStartAck:
        case mc::kVideoStopAck: {
            CAutoLock g(&m_receiverLock);
            auto it = m_receivers.find(Get32(d));
            if (it == m_receivers.end()) return;
            const uint32_t sink = Get32(d + 4);
            if (cmd == mc::kVideoConnectAck)
                it->second->OnConnectAck(sink, ip, port);
            else if (cmd == mc::kVideoFrame)
                it->second->OnFramePacket(sink, d + 8, len - 9, ip, port);
            else
                it->second->OnStateAck(sink, ip, port);
            return;
        }
        case mc::kVideoStart:
        case mc::kVideoStop:
        case mc::kVideoReceiverPacket: {
            CAutoLock g(&m_sinkLock);
            auto it = m_sinks.find(Get32(d));
            if (it == m_sinks.end()) return;
            auto* s = dynamic_cast<mc::CVideoSinkUDP*>(it->second);
            if (!s || !s->From(ip, port)) return;
            if (cmd == mc::kVideoStart)
                s->OnStart();
            else if (cmd == mc::kVideoStop)
                s->OnStop();
            else
                s->OnPacket(d + 4, len - 5);
            return;
        }
        case mc::kVideoDisconnect: {
            mc::CVideoSinkUDP* s = nullptr;
            {
                CAutoLock g(&m_sinkLock);
                auto it = m_sinks.find(Get32(d));
                if (it == m_sinks.end()) return;
                s = dynamic_cast<mc::CVideoSinkUDP*>(it->second);
                if (!s || !s->From(ip, port)) return;
                m_sinks.erase(it);
            }
            s->ReleaseSink();
            delete s;
            return;
        }
        case mc::kVideoSourceConnectAck:
        case mc::kVideoSend:
        case mc::kVideoNoSend:
        case mc::kVideoRelayPacket: {
            CAutoLock g(&m_senderLock);
            auto it = m_senders.find(Get32(d));
            if (it == m_senders.end()) return;
            if (cmd == mc::kVideoSourceConnectAck)
                it->second->OnConnectAck(Get32(d + 4), ip, port);
            else if (cmd == mc::kVideoSend)
                it->second->OnSend(ip, port);
            else if (cmd == mc::kVideoNoSend)
                it->second->OnNoSend(ip, port);
            else
                it->second->OnRelayPacket(d + 4, len - 5, ip, port);
            return;
        }
        default:
            return;
    }
}

void CLocalMCUVideo::OnSinkConnect(const char* d, uint32_t ip, uint16_t port) {
    const uint32_t receiverId = Get32(d), channelId = Get32(d + 4), value = Get32(d + 8);
    {
        CAutoLock g(&m_sinkLock);
        for (auto& [id, s] : m_sinks)
            if (auto* u = dynamic_cast<mc::CVideoSinkUDP*>(s))
                if (u->GetChannelID() == channelId && u->ReceiverID() == receiverId && u->From(ip, port)) {
                    u->SendConnectAck();
                    return;
                }
    }
    CAutoLock g(&m_channelLock);
    auto it = m_channels.find(channelId);
    if (it == m_channels.end()) return;
    auto* sink = new (std::nothrow) mc::CVideoSinkUDP(Self(), *it->second, ip, port, receiverId, value);
    if (!sink) return;
    if (!sink->Start()) {
        sink->ReleaseSink();
        delete sink;
        return;
    }
    CAutoLock t(&m_sinkLock);
    m_sinks[sink->GetSinkID()] = sink;
    sink->SendConnectAck();
}

mc::CVideoSenderUDP* CLocalMCUVideo::CreateVideoSenderUDP(IVideoSenderNotify& notify, uint32_t channelId) {
    mc::CVideoSenderUDP* s = nullptr;
    {
        CAutoLock g(&m_channelLock);
        auto it = m_channels.find(channelId);
        if (it == m_channels.end()) return nullptr;
        s = new (std::nothrow) mc::CVideoSenderUDP(Self(), *it->second, notify);
    }
    if (s) PutSender(s->GetSinkID(), s);
    return s;
}

mc::CVideoSenderTCP* CLocalMCUVideo::CreateVideoSenderTCP(IVideoSenderNotify& notify, uint32_t channelId) {
    CAutoLock g(&m_channelLock);
    auto it = m_channels.find(channelId);
    if (it == m_channels.end()) return nullptr;
    return new (std::nothrow) mc::CVideoSenderTCP(Self(), *it->second, notify);
}

// ---- factories ----

IVideoReceiver* CreateVideoReceiverP2P(IVideoReceiverNotify& notify, uint32_t channelId, uint32_t peerUserId,
                                       CLocalMCUManager* group) {
    auto relay = CLocalMCUVideo::GetInstance(group);
    if (!relay) return nullptr;
    auto* r = new (std::nothrow) mc::CVideoReceiverP2P(relay, notify, channelId, 0);
    if (r && !r->Connect(peerUserId)) {
        r->Release();
        return nullptr;
    }
    return r;
}

IVideoReceiver* CreateVideoReceiverTCP(IVideoReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                       uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                       uint32_t own1, uint32_t own2, uint16_t ownPort, uint32_t value,
                                       int proxyType, const std::string& proxyHost, uint16_t proxyPort,
                                       const std::string& proxyUser, const std::string& proxyPassword,
                                       CLocalMCUManager*) {
    auto* r = new (std::nothrow) mc::CVideoReceiverTCP(notify, channelId, value);
    if (r && !r->Connect(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort, proxyType, proxyHost, proxyPort,
                         proxyUser, proxyPassword)) {
        r->Release();
        return nullptr;
    }
    return r;
}

IVideoReceiver* CreateVideoReceiverUDP(IVideoReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                       uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                       uint32_t own1, uint32_t own2, uint16_t ownPort, uint32_t value,
                                       CLocalMCUManager* group) {
    auto relay = CLocalMCUVideo::GetInstance(group);
    if (!relay) return nullptr;
    auto* r = new (std::nothrow) mc::CVideoReceiverUDP(relay, notify, channelId, value);
    if (r && !r->Connect(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort)) {
        r->Release();
        return nullptr;
    }
    return r;
}

IVideoSender* CreateVideoSenderTCP(IVideoSenderNotify& notify, uint32_t channelId, uint32_t relay0,
                                   uint32_t relay1, uint32_t relay2, uint16_t relayPort, int proxyType,
                                   const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                                   const std::string& proxyPassword, CLocalMCUManager* group) {
    auto relay = CLocalMCUVideo::GetInstance(group);
    if (!relay) return nullptr;
    auto* s = relay->CreateVideoSenderTCP(notify, channelId);
    if (s && !s->Connect(relay0, relay1, relay2, relayPort, proxyType, proxyHost, proxyPort, proxyUser,
                         proxyPassword)) {
        s->Release();
        return nullptr;
    }
    return s;
}

IVideoSender* CreateVideoSenderUDP(IVideoSenderNotify& notify, uint32_t channelId, uint32_t relay0,
                                   uint32_t relay1, uint32_t relay2, uint16_t relayPort, CLocalMCUManager* group) {
    auto relay = CLocalMCUVideo::GetInstance(group);
    if (!relay) return nullptr;
    auto* s = relay->CreateVideoSenderUDP(notify, channelId);
    if (s && !s->Connect(relay0, relay1, relay2, relayPort)) {
        s->Release();
        return nullptr;
    }
    return s;
}
