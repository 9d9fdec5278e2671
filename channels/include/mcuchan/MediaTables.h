#pragma once
// The four tables of a media relay: channels, sinks, receivers and senders, each an ordered
// map from a 32-bit id to an object it does not own, under a lock of its own. Objects taken
// out are released and deleted only after the table's lock is let go, and no two table locks
// are held together. Sinks are taken out and released under one more lock, so whoever
// removes a channel's sinks also waits for a sink another thread took out to be done with
// that channel.
#include <cstdint>
#include <map>
#include <type_traits>

#include "qzbase/CritSec.h"

namespace mcuchan {

// Empties `map` one entry at a time: each object is taken out under `lock` and handed to
// `done` after the lock is let go.
template <class T, class Done>
void DrainOneByOne(CCritSec& lock, std::map<uint32_t, T*>& map, Done done) {
    for (;;) {
        T* o = nullptr;
        {
            CAutoLock g(&lock);
            if (map.empty()) return;
            o = map.begin()->second;
            map.erase(map.begin());
        }
        done(o);
    }
}

template <class Channel, class Sink, class Receiver, class Sender>
class MediaTables {
public:
    void PutChannel(uint32_t id, Channel* c) {
        CAutoLock g(&m_channelLock);
        m_channels[id] = c;
    }
    void EraseChannel(uint32_t id) {
        CAutoLock g(&m_channelLock);
        m_channels.erase(id);
    }
    bool HasChannel(uint32_t id) {
        CAutoLock g(&m_channelLock);
        return m_channels.count(id) != 0;
    }
    // Empties the channel table; each channel is released and deleted.
    void ReleaseChannels() {
        DrainOneByOne(m_channelLock, m_channels, [](Channel* c) {
            c->ReleaseConnections();
            delete c;
        });
    }

    void PutSink(uint32_t id, Sink* s) {
        CAutoLock g(&m_sinkLock);
        m_sinks[id] = s;
    }
    void EraseSink(uint32_t id) {
        CAutoLock g(&m_sinkLock);
        m_sinks.erase(id);
    }
    // Removes, one at a time, every sink `pick` chooses: out of the table under its lock,
    // released and deleted outside it.
    template <class Pick>
    void RemoveSinks(Pick pick) {
        for (;;) {
            CAutoLock r(&m_releaseLock);
            Sink* s = nullptr;
            {
                CAutoLock g(&m_sinkLock);
                for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
                    if (pick(it->second)) {
                        s = it->second;
                        m_sinks.erase(it);
                        break;
                    }
            }
            if (!s) return;
            s->ReleaseSink();
            delete s;
        }
    }

    void PutReceiver(uint32_t id, Receiver* r) {
        CAutoLock g(&m_receiverLock);
        m_receivers[id] = r;
    }
    void EraseReceiver(uint32_t id) {
        CAutoLock g(&m_receiverLock);
        m_receivers.erase(id);
    }
    void PutSender(uint32_t id, Sender* s) {
        CAutoLock g(&m_senderLock);
        m_senders[id] = s;
    }
    void EraseSender(uint32_t id) {
        CAutoLock g(&m_senderLock);
        m_senders.erase(id);
    }

    // The connect of a peer's receiver: the UDP sink of that channel, receiver and address
    // answers again; otherwise `make` builds one on the registered channel (null: none),
    // which is entered and answers under the tables' locks, so housekeeping cannot delete it
    // meanwhile and a channel removed at the same time takes it along.
    template <class SinkUDP, class Make>
    void ConnectSink(uint32_t channelId, uint32_t receiverId, uint32_t ip, uint16_t port, Make make) {
        {
            CAutoLock g(&m_sinkLock);
            for (auto& [id, s] : m_sinks)
                if (auto* u = dynamic_cast<SinkUDP*>(s))
                    if (u->GetChannelID() == channelId && u->ReceiverID() == receiverId && u->From(ip, port)) {
                        u->SendConnectAck();
                        return;
                    }
        }
        CAutoLock g(&m_channelLock);
        auto it = m_channels.find(channelId);
        if (it == m_channels.end()) return;
        SinkUDP* sink = make(*it->second);
        if (!sink) return;
        CAutoLock t(&m_sinkLock);
        m_sinks[sink->GetSinkID()] = sink;
        sink->SendConnectAck();
    }
    // `f` on the UDP sink `sinkId` when ip:port is its receiver's, under the table's lock.
    template <class SinkUDP, class F>
    void WithSinkFrom(uint32_t sinkId, uint32_t ip, uint16_t port, F f) {
        CAutoLock g(&m_sinkLock);
        auto it = m_sinks.find(sinkId);
        if (it == m_sinks.end()) return;
        if (auto* s = dynamic_cast<SinkUDP*>(it->second); s && s->From(ip, port)) f(*s);
    }
    // The UDP sink `sinkId` goes, when ip:port is its receiver's.
    template <class SinkUDP>
    void DisconnectSink(uint32_t sinkId, uint32_t ip, uint16_t port) {
        CAutoLock r(&m_releaseLock);
        SinkUDP* s = nullptr;
        {
            CAutoLock g(&m_sinkLock);
            auto it = m_sinks.find(sinkId);
            if (it == m_sinks.end()) return;
            s = dynamic_cast<SinkUDP*>(it->second);
            if (!s || !s->From(ip, port)) return;
            m_sinks.erase(it);
        }
        s->ReleaseSink();
        delete s;
    }
    template <class F>
    void WithReceiver(uint32_t id, F f) {
        CAutoLock g(&m_receiverLock);
        auto it = m_receivers.find(id);
        if (it != m_receivers.end()) f(*it->second);
    }
    template <class F>
    void WithSender(uint32_t id, F f) {
        CAutoLock g(&m_senderLock);
        auto it = m_senders.find(id);
        if (it != m_senders.end()) f(*it->second);
    }
    // A sender on the registered channel, made by `make` under the channel table's lock and
    // entered in the sender table when `listed`; null when the channel is not registered.
    template <class S, class Make>
    S* MakeSender(uint32_t channelId, bool listed, Make make) {
        S* s = nullptr;
        {
            CAutoLock g(&m_channelLock);
            auto it = m_channels.find(channelId);
            if (it == m_channels.end()) return nullptr;
            s = make(*it->second);
        }
        if constexpr (std::is_same_v<S, Sender>)
            if (s && listed) PutSender(s->GetSinkID(), s);
        return s;
    }

    // The sink under `id`, or null; it stays valid only while nothing removes it.
    Sink* FindSink(uint32_t id) {
        CAutoLock g(&m_sinkLock);
        auto it = m_sinks.find(id);
        return it == m_sinks.end() ? nullptr : it->second;
    }

    int SinkCount() {
        CAutoLock g(&m_sinkLock);
        return int(m_sinks.size());
    }
    int ReceiverCount() {
        CAutoLock g(&m_receiverLock);
        return int(m_receivers.size());
    }
    int SenderCount() {
        CAutoLock g(&m_senderLock);
        return int(m_senders.size());
    }

protected:
    CCritSec m_releaseLock;  // taken before m_sinkLock, never inside another table's lock
    CCritSec m_channelLock;
    std::map<uint32_t, Channel*> m_channels;
    CCritSec m_sinkLock;
    std::map<uint32_t, Sink*> m_sinks;
    CCritSec m_receiverLock;
    std::map<uint32_t, Receiver*> m_receivers;
    CCritSec m_senderLock;
    std::map<uint32_t, Sender*> m_senders;
};

}  // namespace mcuchan
