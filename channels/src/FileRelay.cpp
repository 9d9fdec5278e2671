/*
 * Keeps the tables of a group's file channels, sinks, receivers and UDP senders, routes file
 * datagrams to them by id and turns incoming connects into sinks. A datagram arrives from the
 * manager without its kind byte, is mapped to the common sub-commands, checked for length and
 * handed to the member its first word names. The manager's worker calls Pump() to move the
 * sessions on and OnTimer() to clear out dead sinks, while FlushAcks() runs when the endpoint is
 * idle. Each table has its own lock; where they nest, the release lock or the channel lock is
 * taken before the sink lock. The factories at the end build receivers and senders, and enter the
 * datagram ones in their table before they connect.
 */
#include "mcuchan/FileRelay.h"
#include <algorithm>

#include "FileMembers.h"
#include "McuLog.h"
#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/MediaTables.h"
#include "mcuchan/P2P.h"

using mcuchan::Get32;
using mcuchan::detail::Log;
namespace mc = mcuchan;

// The family supplies the first sub-command, the session type, the name used in logs and the pump
// order, so this one class can serve any family with the same message layout.
CLocalMCUFile::CLocalMCUFile(CLocalMCUManager* manager, const mc::ChannelFamily& family)
    : CRelayLink(manager), m_family(family) {}

CLocalMCUFile::~CLocalMCUFile() = default;

// A null group means the manager created last; any other pointer counts only while it is still
// listed. The group lock covers both the look-up and the copy of the shared pointer, because a
// manager leaves the list under that lock before it is deleted. The caller's copy then keeps the
// relay alive even if the manager goes.
std::shared_ptr<CLocalMCUFile> CLocalMCUFile::GetInstance(CLocalMCUManager* group) {
    CAutoLock g(&mcuchan::detail::GroupLock());
    CLocalMCUManager* m = mcuchan::detail::GroupOf(group);
    return m ? m->FileRelay() : nullptr;
}

// ---- tables ----

void CLocalMCUFile::AddFileChannel(CFileChannel* channel) {
    CAutoLock g(&m_channelLock);
    // A second channel with the same id replaces the pointer of the first without deleting it.
    m_channels[channel->GetFileChannelID()] = channel;
}

// The order matters: once the channel is out of the table no new connect can find it, and only
// then are its sinks cleared. The other way round, a connect between the two steps could leave a
// sink on a channel that is going. On return, the channel's sinks in the table have been released
// and deleted.
void CLocalMCUFile::RemoveFileChannel(uint32_t channelId) {
    {
        CAutoLock g(&m_channelLock);
        m_channels.erase(channelId);
    }
    RemoveFileSinksOfChannel(channelId);
}

bool CLocalMCUFile::HasChannel(uint32_t channelId) {
    CAutoLock g(&m_channelLock);
    return m_channels.count(channelId) != 0;
}

// The table takes over the sink: RemoveSinks() or a disconnect datagram later deletes it.
void CLocalMCUFile::AddFileSink(uint32_t sinkId, CFileSink* sink) {
    CAutoLock g(&m_sinkLock);
    m_sinks[sinkId] = sink;
}

// Only drops the entry; the sink itself is neither released nor deleted here.
void CLocalMCUFile::RemoveFileSink(uint32_t sinkId) {
    CAutoLock g(&m_sinkLock);
    m_sinks.erase(sinkId);
}

void CLocalMCUFile::RemoveSinks(bool (*pick)(CFileSink*, uint32_t), uint32_t arg) {
    // One at a time: out of the table under its lock, released and deleted outside it but
    // under the release lock, so a channel going waits for a sink another thread took out.
    for (;;) {
        // Taken before the sink lock and held until the sink is deleted. Without it, a thread
        // removing a channel could find the table already empty and return while another thread
        // was still tearing down a sink that refers to that channel.
        CAutoLock r(&m_releaseLock);
        CFileSink* s = nullptr;
        {
            CAutoLock g(&m_sinkLock);
            // The scan starts afresh on each round, since the table may have changed while its
            // lock was free and an old iterator could not be trusted. pick runs with the table
            // locked.
            for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
                if (pick(it->second, arg)) {
                    s = it->second;
                    m_sinks.erase(it);
                    break;
                }
        }
        // Nothing matched in a full scan, which is the only way out of the loop.
        if (!s) return;
        s->ReleaseSink();
        delete s;
    }
}

void CLocalMCUFile::CheckFileSinks() {
    // Asking is part of the work here: each sink polls its own connection when it is asked. The
    // argument is not needed.
    RemoveSinks([](CFileSink* s, uint32_t) { return s->IsSinkDisconnected(); }, 0);
}

void CLocalMCUFile::ReleaseFileSinks() {
    RemoveSinks([](CFileSink*, uint32_t) { return true; }, 0);
}

void CLocalMCUFile::RemoveFileSinksOfChannel(uint32_t channelId) {
    // The lambda captures nothing, so that it converts to a plain function pointer; the channel id
    // travels as the argument instead.
    RemoveSinks([](CFileSink* s, uint32_t id) { return s->GetChannelID() == id; }, channelId);
}

int CLocalMCUFile::SinkCount() {
    CAutoLock g(&m_sinkLock);
    return int(m_sinks.size());
}

// Entered by receiver id, the first word of the datagrams meant for it. The table does not own
// receivers.
void CLocalMCUFile::AddFileReceiver(CFileReceiver* receiver) {
    Log().info("CLocalMCUFile::AddFileReceiver. FileReceiverID : %u", receiver->GetReceiverID());
    CAutoLock g(&m_receiverLock);
    m_receivers[receiver->GetReceiverID()] = receiver;
}

void CLocalMCUFile::RemoveFileReceiver(uint32_t receiverId) {
    Log().info("CLocalMCUFile::RemoveFileReceiver. FileReceiverID : %u", receiverId);
    CAutoLock g(&m_receiverLock);
    m_receivers.erase(receiverId);
}

int CLocalMCUFile::ReceiverCount() {
    CAutoLock g(&m_receiverLock);
    return int(m_receivers.size());
}

// Holds UDP senders only, so the code that walks this table needs no cast, unlike the sink and
// receiver tables.
void CLocalMCUFile::AddFileSender(uint32_t sourceId, mc::CFileSenderUDP* sender) {
    CAutoLock g(&m_senderLock);
    m_senders[sourceId] = sender;
}

void CLocalMCUFile::RemoveFileSender(uint32_t sourceId) {
    CAutoLock g(&m_senderLock);
    m_senders.erase(sourceId);
}

int CLocalMCUFile::SenderCount() {
    CAutoLock g(&m_senderLock);
    return int(m_senders.size());
}

// Leaves the channels alone: they stay registered and belong to their owners. ReleaseChannels() is
// the one that deletes them.
void CLocalMCUFile::ReleaseAll() { ReleaseFileSinks(); }

void CLocalMCUFile::ReleaseChannels() {
    mc::DrainOneByOne(m_channelLock, m_channels, [](CFileChannel* c) {
        // Connections go first, while the channel they refer to still exists.
        c->ReleaseConnections();
        delete c;
    });
}

void CLocalMCUFile::OnTimer() { CheckFileSinks(); }

// Gives each datagram member one step and tells whether anything was sent. The worker goes round
// again at once on true and waits for up to a millisecond on false, so a wrong false slows
// transfers and a wrong true keeps the thread spinning.
bool CLocalMCUFile::Pump() {
    bool sent = false;
    {
        CAutoLock g(&m_sinkLock);
        // TCP sinks share this table and are skipped by the cast. PumpStep() stands to the left of
        // the || on purpose: the other way round, the first member that sent something would keep
        // the rest from being stepped at all.
        for (auto& [id, s] : m_sinks)
            if (auto* u = dynamic_cast<mc::CFileSinkUDP*>(s)) sent = u->PumpStep() || sent;
    }
    // A lambda, so that the same step can run before or after the receivers, as the family asks.
    // It runs exactly once either way.
    auto senders = [&] {
        CAutoLock g(&m_senderLock);
        for (auto& [id, s] : m_senders) sent = s->PumpStep() || sent;
    };
    if (m_family.sendersBeforeReceivers) senders();
    {
        CAutoLock g(&m_receiverLock);
        for (auto& [id, r] : m_receivers)
            if (auto* u = dynamic_cast<mc::CFileReceiverDgram*>(r)) sent = u->PumpStep() || sent;
    }
    if (!m_family.sendersBeforeReceivers) senders();
    return sent;
}

// Sends out what acknowledgements the members hold back, for sinks, receivers and senders in turn.
// One table is locked at a time, so the locks never nest here.
void CLocalMCUFile::FlushAcks() {
    {
        CAutoLock g(&m_sinkLock);
        for (auto& [id, s] : m_sinks)
            if (auto* u = dynamic_cast<mc::CFileSinkUDP*>(s)) u->FlushAcks();
    }
    {
        CAutoLock g(&m_receiverLock);
        for (auto& [id, r] : m_receivers)
            if (auto* u = dynamic_cast<mc::CFileReceiverDgram*>(r)) u->FlushAcks();
    }
    CAutoLock g(&m_senderLock);
    for (auto& [id, s] : m_senders) s->FlushAcks();
}

// ---- router ----

namespace {

// The name after "UDP_<family>_" of a file sub-command.
const char* CmdName(uint8_t c) {
    // Indexed by the sub-command minus 57, so the order has to follow FileCmd exactly.
    static const char* const names[] = {
        "SINK_CONNECT",       "SINK_CONNECT_ACK",    "SINK_KEEP_ALIVE",   "SINK_KEEP_ALIVE_ACK",
        "SINK_FRAME",         "SINK_FRAME_ACK",      "SINK_DISCONNECT",   "SOURCE_CONNECT",
        "SOURCE_CONNECT_ACK", "SOURCE_FRAME",        "SOURCE_FRAME_ACK",  "SOURCE_KEEP_ALIVE",
        "SOURCE_KEEP_ALIVE_ACK", "SOURCE_DISCONNECT"};
    return c >= 57 && c <= 70 ? names[c - 57] : "";
}

// Exact lengths (from the sub-command byte) and the least for the packet-carrying kinds.
bool LengthFits(uint8_t c, int len) {
    // A length of 9 is the sub-command byte and two words, 5 is the byte and one word, and 13 the
    // byte and three. A sink frame may carry an empty packet, but the two acknowledgements need at
    // least one byte after their id. The default also turns away the source connect, frame and
    // disconnect, which this end does not accept.
    switch (c) {
        case mc::kSinkConnect:
        case mc::kSinkConnectAck:
        case mc::kSinkKeepAliveAck: return len == 9;
        case mc::kSinkKeepAlive:
        case mc::kSinkDisconnect:
        case mc::kSourceKeepAlive: return len == 5;
        case mc::kSinkFrame: return len >= 9;
        case mc::kSinkFrameAck:
        case mc::kSourceFrameAck: return len >= 6;
        case mc::kSourceConnectAck: return len == 13;
        default: return false;
    }
}

}  // namespace

// data starts at the family's sub-command, as the manager has already taken off the kind byte.
// Anything that does not fit is dropped without an answer. Handlers run with their table locked,
// so a member cannot be taken out of it halfway through a call.
void CLocalMCUFile::OnUdpClientNotifyReceivedFrame(const char* data, int len, uint32_t ip, uint16_t port) {
    // The data path logs at debug level only.
    Log().debug("CLocalMCUFile::OnUdpClientNotifyReceivedFrame");
    if (!data || len < 2) return;
    // The family's sub-commands, as the file ones.
    const int offset = int(uint8_t(data[0])) - m_family.firstCmd;
    if (offset < 0 || offset > mc::kSourceDisconnect - mc::kSinkConnect) return;
    const uint8_t cmd = uint8_t(mc::kSinkConnect + offset);
    // The Get32() reads below rely on this check: none of them tests the length again.
    if (!LengthFits(cmd, len)) return;
    Log().debug("UDP_%s_%s", m_family.word, CmdName(cmd));
    // Past the sub-command byte: the first word is at d and the second at d + 4.
    const char* d = data + 1;
    switch (cmd) {
        case mc::kSinkConnect:
            OnSinkConnect(d, ip, port);
            return;
        case mc::kSinkConnectAck:
        case mc::kSinkKeepAliveAck:
        case mc::kSinkFrame: {
            CAutoLock g(&m_receiverLock);
            // These three are addressed to a receiver of ours: the first word is its own id and
            // the second the id of the sink at the far end.
            auto it = m_receivers.find(Get32(d));
            if (it == m_receivers.end()) return;
            // The table is typed by the base class, and only datagram receivers can take these
            // messages.
            auto* r = dynamic_cast<mc::CFileReceiverDgram*>(it->second);
            if (!r) return;
            const uint32_t sink = Get32(d + 4);
            if (cmd == mc::kSinkConnectAck)
                r->OnConnectAck(sink, ip, port);
            else if (cmd == mc::kSinkKeepAliveAck)
                r->OnKeepAliveAck(sink, ip, port);
            else
                r->OnPacket(sink, d + 8, len - 9, ip, port);
            return;
        }
        case mc::kSinkKeepAlive:
        case mc::kSinkFrameAck: {
            CAutoLock g(&m_sinkLock);
            auto it = m_sinks.find(Get32(d));
            if (it == m_sinks.end()) return;
            auto* s = dynamic_cast<mc::CFileSinkUDP*>(it->second);
            // The id alone is not enough; the datagram also has to come from the address and port
            // the sink was opened for.
            if (!s || !s->From(ip, port)) return;
            if (cmd == mc::kSinkKeepAlive)
                s->OnKeepAlive();
            else
                s->OnFrameAck(d + 4, len - 5);
            return;
        }
        case mc::kSinkDisconnect: {
            // The same order as in RemoveSinks(): release lock first, then the table. It stays
            // held until the sink is deleted, so a channel being removed meanwhile waits for this
            // sink too.
            CAutoLock r(&m_releaseLock);
            mc::CFileSinkUDP* s = nullptr;
            {
                CAutoLock g(&m_sinkLock);
                auto it = m_sinks.find(Get32(d));
                if (it == m_sinks.end()) return;
                s = dynamic_cast<mc::CFileSinkUDP*>(it->second);
                if (!s || !s->From(ip, port)) return;
                // Out of the table before it is released, so no other thread can find the sink
                // while it is being destroyed.
                m_sinks.erase(it);
            }
            s->ReleaseSink();
            delete s;
            return;
        }
        case mc::kSourceConnectAck:
        case mc::kSourceFrameAck:
        case mc::kSourceKeepAlive: {
            CAutoLock g(&m_senderLock);
            // The first word is our source id. The address is not compared here but passed on, for
            // the sender to judge.
            auto it = m_senders.find(Get32(d));
            if (it == m_senders.end()) return;
            if (cmd == mc::kSourceConnectAck)
                it->second->OnConnectAck(Get32(d + 4), ip, port);
            else if (cmd == mc::kSourceFrameAck)
                it->second->OnFrameAck(d + 4, len - 5, ip, port);
            else
                it->second->OnKeepAlive(ip, port);
            return;
        }
        default:
            return;
    }
}

// Tells whether a receiver at this address may open the channel. A channel bound to a user admits
// only addresses the peer-to-peer object knows for that user; the port plays no part. An unknown
// channel is refused.
bool CLocalMCUFile::Admits(uint32_t channelId, uint32_t ip) {
    uint32_t user = 0;
    {
        // The channel's user is copied out and the lock dropped before the group lock is taken, so
        // the two are not held together. The channel may therefore go right after this, and the
        // callers look it up again.
        CAutoLock g(&m_channelLock);
        auto it = m_channels.find(channelId);
        if (it == m_channels.end()) return false;
        user = it->second->ReceiverUser();
    }
    // Zero means that the channel is not bound to a user, so any address will do.
    if (user == 0) return true;
    bool known = false;
    {
        // Held across the call, so the peer-to-peer object cannot go away during it. With no such
        // object, known stays false and a bound channel refuses everyone.
        CAutoLock g(&mcuchan::detail::GroupLock());
        CMTP2P* p2p = P2P();
        known = p2p && p2p->IsPeerAddress(user, ip);
    }
    if (!known)
        Log().notice("CLocalMCUFile: a receiver for channel %u from %s is not the user's", channelId,
                     mcuchan::detail::Dotted(ip).text);
    return known;
}

// Opens a sink for a receiver, or repeats the answer if it already has one.
void CLocalMCUFile::OnSinkConnect(const char* d, uint32_t ip, uint16_t port) {
    const uint32_t receiverId = Get32(d), channelId = Get32(d + 4);
    {
        CAutoLock g(&m_sinkLock);
        // A receiver whose answer got lost sends its connect again. The same channel, receiver id,
        // address and port mean the same receiver, so it gets the existing sink's id once more
        // instead of a second sink that would receive the data twice.
        for (auto& [id, s] : m_sinks)
            if (auto* u = dynamic_cast<mc::CFileSinkUDP*>(s))
                if (u->GetChannelID() == channelId && u->ReceiverID() == receiverId && u->From(ip, port)) {
                    u->SendConnectAck();
                    return;
                }
    }
    // Called with no table locked, since it takes the channel lock and then the group lock itself.
    if (!Admits(channelId, ip)) return;
    mc::CFileSinkUDP* sink = nullptr;
    {
        CAutoLock g(&m_channelLock);
        // Looked up afresh, because the channel may have been removed since Admits() saw it.
        auto it = m_channels.find(channelId);
        if (it == m_channels.end()) return;
        sink = new (std::nothrow) mc::CFileSinkUDP(Self(), *it->second, ip, port, receiverId);
        if (!sink) return;
        // A sink that cannot start never reached the table, so it is disposed of right here and
        // the receiver gets no answer.
        if (!sink->Start()) {
            sink->ReleaseSink();
            delete sink;
            return;
        }
        // Entered while the channel is still registered: a RemoveFileChannel racing with
        // this connect either finds no channel here or finds the sink in the table. The
        // answer goes out under the table's lock too: once in the table, housekeeping on
        // another thread may take the sink out and delete it.
        CAutoLock t(&m_sinkLock);
        m_sinks[sink->GetSinkID()] = sink;
        sink->SendConnectAck();
    }
}

// True means that the relay has taken the session over, false that it is refused. The data has to
// be exactly the four bytes of the channel id.
bool CLocalMCUFile::OnSessionValidate(ITcpSession* session, uint32_t type, const char* data, int len) {
    if (type != m_family.validateReceiver || !data || len != 4 || !session) return false;
    if (!Admits(Get32(data), session->GetPeerIp())) return false;
    mc::CFileSinkTCP* sink = nullptr;
    {
        CAutoLock g(&m_channelLock);
        auto it = m_channels.find(Get32(data));
        if (it == m_channels.end()) return false;
        // The turning point for ownership: up to here a refusal leaves the session with the
        // server, afterwards this relay has to close it. It fails when the relay is detached or
        // the server does not give the session up.
        if (!TakeTcpSession(session)) return false;
        // Answers with the family's own session type instead of the constructor's default, so the
        // far end sees the type it sent.
        sink = new (std::nothrow) mc::CFileSinkTCP(*it->second, session, m_family.validateReceiver);
        if (!sink) {
            session->Release();
            return true;  // ours now: closed here
        }
        AddFileSink(sink->GetSinkID(), sink);  // under the channel table's lock, as above
    }
    return true;
}

// ---- factories ----

namespace {

// The member once connected; a member that cannot connect is released.
template <class Member>
Member* Register(Member* m, bool ok) {
    // The TCP factories pass a null member together with a false ok; this test comes first so that
    // Release() is not called on null.
    if (!m) return nullptr;
    if (!ok) {
        m->Release();
        return nullptr;
    }
    return m;
}

}  // namespace

namespace mcuchan {

IFileReceiver* MakeReceiverP2P(const std::shared_ptr<CLocalMCUFile>& relay, IFileReceiverNotify& notify,
                               uint32_t channelId, uint32_t peerUserId) {
    auto* r = relay->Build<CFileReceiverP2P>(notify, channelId);
    if (!r) return nullptr;
    // Entered before Connect(), because the answer arrives on another thread and is routed through
    // the table. If it came before the entry was made, the router would drop it.
    relay->AddFileReceiver(r);
    return Register(r, r->Connect(peerUserId));
}

IFileReceiver* MakeReceiverP2PTCP(const std::shared_ptr<CLocalMCUFile>& relay, IFileReceiverNotify& notify,
                                  uint32_t channelId, uint32_t peerUserId) {
    auto* r = relay->Build<CFileReceiverP2PTCP>(notify, channelId);
    // No table entry here: a TCP member gets its data from its own link, not from the datagram
    // router. The r && guards the call when nothing was built.
    return Register(r, r && r->Connect(peerUserId));
}

IFileReceiver* MakeReceiverTCP(const std::shared_ptr<CLocalMCUFile>& relay, IFileReceiverNotify& notify,
                               uint32_t channelId, uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort,
                               uint32_t own0, uint32_t own1, uint32_t own2, uint16_t ownPort, int proxyType,
                               const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                               const std::string& proxyPassword) {
    auto* r = relay->Build<CFileReceiverTCP>(notify, channelId);
    return Register(r, r && r->Connect(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort, proxyType,
                                       proxyHost, proxyPort, proxyUser, proxyPassword));
}

IFileReceiver* MakeReceiverUDP(const std::shared_ptr<CLocalMCUFile>& relay, IFileReceiverNotify& notify,
                               uint32_t channelId, uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort,
                               uint32_t own0, uint32_t own1, uint32_t own2, uint16_t ownPort, bool direct) {
    auto* r = relay->Build<CFileReceiverUDP>(notify, channelId);
    if (!r) return nullptr;
    // Before Connect() for the same reason as with the peer-to-peer receiver: an early answer
    // needs the entry to be found.
    relay->AddFileReceiver(r);
    return Register(r, r->Connect(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort, direct));
}

IFileSender* MakeSenderTCP(const std::shared_ptr<CLocalMCUFile>& relay, IFileSenderNotify& notify, uint32_t channelId,
                           uint32_t relay0, uint32_t relay1, uint32_t relay2, uint16_t relayPort, int proxyType,
                           const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                           const std::string& proxyPassword) {
    auto* s = relay->Build<CFileSenderTCP>(notify, channelId);
    return Register(s, s && s->Connect(relay0, relay1, relay2, relayPort, proxyType, proxyHost, proxyPort, proxyUser,
                                       proxyPassword));
}

IFileSender* MakeSenderUDP(const std::shared_ptr<CLocalMCUFile>& relay, IFileSenderNotify& notify, uint32_t channelId,
                           uint32_t relay0, uint32_t relay1, uint32_t relay2, uint16_t relayPort) {
    auto* s = relay->Build<CFileSenderUDP>(notify, channelId);
    if (!s) return nullptr;
    // Filed under the source id, which the router looks up in the first word of the answers; it
    // too has to be in place before Connect().
    relay->AddFileSender(s->SourceID(), s);
    return Register(s, s->Connect(relay0, relay1, relay2, relayPort));
}

}  // namespace mcuchan

// Null when the group is no longer listed, when no manager exists, or when the receiver cannot be
// built or connected. The local shared pointer holds the relay for the whole call.
IFileReceiver* CreateFileReceiverP2P(IFileReceiverNotify& notify, uint32_t channelId, uint32_t peerUserId,
                                     CLocalMCUManager* group) {
    auto relay = CLocalMCUFile::GetInstance(group);
    if (!relay) return nullptr;
    Log().info("LocalMCUFile::CreateFileReceiverP2P. ulFileChannelID : %u", channelId);
    return mc::MakeReceiverP2P(relay, notify, channelId, peerUserId);
}

IFileReceiver* CreateFileReceiverP2PTCP(IFileReceiverNotify& notify, uint32_t channelId, uint32_t peerUserId,
                                        CLocalMCUManager* group) {
    auto relay = CLocalMCUFile::GetInstance(group);
    if (!relay) return nullptr;
    Log().info("CLocalMCUFile::CreateFileReceiverP2PTCP. ulFileChannelID : %u", channelId);
    Log().info("CCFileReceiverP2PTCP. ulFileChannelID : %u", channelId);
    return mc::MakeReceiverP2PTCP(relay, notify, channelId, peerUserId);
}

IFileReceiver* CreateFileReceiverTCP(IFileReceiverNotify& notify, uint32_t channelId, uint32_t peer0, uint32_t peer1,
                                     uint32_t peer2, uint16_t peerPort, uint32_t own0, uint32_t own1, uint32_t own2,
                                     uint16_t ownPort, int proxyType, const std::string& proxyHost,
                                     uint16_t proxyPort, const std::string& proxyUser,
                                     const std::string& proxyPassword, CLocalMCUManager* group) {
    auto relay = CLocalMCUFile::GetInstance(group);
    if (!relay) return nullptr;
    return mc::MakeReceiverTCP(relay, notify, channelId, peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort,
                               proxyType, proxyHost, proxyPort, proxyUser, proxyPassword);
}

// The relay is resolved once, at the start; the receiver stays with that relay even if a newer
// manager appears later.
IFileReceiver* CreateFileReceiverUDP(IFileReceiverNotify& notify, uint32_t channelId, uint32_t peer0, uint32_t peer1,
                                     uint32_t peer2, uint16_t peerPort, uint32_t own0, uint32_t own1, uint32_t own2,
                                     uint16_t ownPort, bool direct, CLocalMCUManager* group) {
    auto relay = CLocalMCUFile::GetInstance(group);
    if (!relay) return nullptr;
    return mc::MakeReceiverUDP(relay, notify, channelId, peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort,
                               direct);
}

IFileSender* CreateFileSenderTCP(IFileSenderNotify& notify, uint32_t channelId, uint32_t relay0, uint32_t relay1,
                                 uint32_t relay2, uint16_t relayPort, int proxyType, const std::string& proxyHost,
                                 uint16_t proxyPort, const std::string& proxyUser, const std::string& proxyPassword,
                                 CLocalMCUManager* group) {
    auto relay = CLocalMCUFile::GetInstance(group);
    if (!relay) return nullptr;
    return mc::MakeSenderTCP(relay, notify, channelId, relay0, relay1, relay2, relayPort, proxyType, proxyHost,
                             proxyPort, proxyUser, proxyPassword);
}

// A null group picks the newest manager, so a program that runs several groups has to name the one
// it means.
IFileSender* CreateFileSenderUDP(IFileSenderNotify& notify, uint32_t channelId, uint32_t relay0, uint32_t relay1,
                                 uint32_t relay2, uint16_t relayPort, CLocalMCUManager* group) {
    auto relay = CLocalMCUFile::GetInstance(group);
    if (!relay) return nullptr;
    return mc::MakeSenderUDP(relay, notify, channelId, relay0, relay1, relay2, relayPort);
}
