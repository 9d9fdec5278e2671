/*
 * Relays messages between the two sides of a channel, sender and receiver, where either side may
 * come by framed TCP or by numbered datagrams that are acknowledged and resent. OnDatagram and
 * OnTcpBytes turn arrivals into whole messages, Deliver hands a message to the opposite Member or
 * parks it until Joined finds one, and AfterPoll sends what the round produced. Calls such as
 * DropTcpLinks and PassHeld just set flags, which the next Sweep carries out on the member list. A
 * UDP member that leaves is marked gone and not erased on the spot.
 */
#include "mcurelay/FileRelayServer.h"

#include <unistd.h>

#include <chrono>
#include <deque>

#include "mcurelay/McuRelay.h"

namespace mcurelay {

namespace {

using Clock = std::chrono::steady_clock;

uint32_t Get32(const char* p) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}
void Put32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(char(v >> (8 * i)));
}
// `cmd` in the file numbers, written in the family's.
std::string Dgram(const FileRelayServer::Numbers& n, uint8_t cmd, std::initializer_list<uint32_t> words) {
    // The distance from 57 is kept: with firstCmd 100, cmd 64 goes out as 107. OnDatagram does the
    // reverse.
    std::string d{char(n.kind), char(n.firstCmd + (cmd - 57))};
    for (uint32_t w : words) Put32(d, w);
    return d;
}

constexpr int kPayload = 1040;
constexpr size_t kWindow = 64;

}  // namespace

// One side of a channel at the relay, with its own reliable-UDP ends when it came by UDP.
struct FileRelayServer::Member {
    uint32_t channel = 0;
    bool sender = false;
    bool udp = false;
    uint32_t ip = 0;
    uint16_t port = 0;
    uint32_t clientId = 0;  // the client's source or receiver id
    uint32_t relayId = 0;   // the relay's source id or sink id
    int fd = -1;
    std::string in, out;
    bool gone = false;
    // Sending end of the session.
    struct Flight {
        uint16_t seq;
        std::string packet;
        Clock::time_point sent;
        bool acked = false;
        int later = 0;  // held acknowledgements of packets after this one
        bool fast = false;  // sent again on them already
    };
    uint16_t nextSeq = 0;
    // In sequence order, oldest first; acknowledgements rely on this to mark or count the packets
    // before a given one.
    std::deque<Flight> flight;
    Clock::time_point lastAck, lastProbe;
    std::deque<std::string> waiting;
    // Receiving end; acknowledgements go out once per batch of arrivals.
    bool started = false;
    // Last number taken in order. It starts one before 0, so that the first packet, number 0, is
    // exactly one ahead.
    uint16_t delivered = 0xFFFF;
    // Packets that came past a gap, by number; the last byte of each string holds the begin and
    // end bits and is not payload.
    std::map<uint16_t, std::string> held;
    std::string assembling;
    bool cumulativeDue = false;
    std::vector<uint16_t> heldDue;

    std::string prefix;  // of what this member is sent
    // Built once and kept, so sender, clientId and relayId must be final before the first packet
    // goes out.
    const std::string& Prefix(const Numbers& n) {
        if (prefix.empty()) prefix = sender ? Dgram(n, 67, {clientId}) : Dgram(n, 61, {clientId, relayId});
        return prefix;
    }
};

FileRelayServer::FileRelayServer(const Numbers& numbers) : m_numbers(numbers) { Launch(); }

FileRelayServer::~FileRelayServer() {
    Halt();
    for (auto& m : m_members)
        if (m->fd >= 0) close(m->fd);
}

void FileRelayServer::DropTcpLinks() { m_dropTcp = true; }

void FileRelayServer::PassHeld() {
    // The limit is lifted before the flag is raised: Sweep replays the held messages through
    // Deliver, and with the limit still at 0 they would be held again.
    m_passLimit = -1;
    m_passHeld = true;
}

size_t FileRelayServer::HeldCount() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_held.size();
}

void FileRelayServer::DropHeld() {
    std::lock_guard<std::mutex> g(m_lock);
    m_held.clear();
}
void FileRelayServer::DropUdpMembers() { m_dropUdp = true; }

std::vector<std::pair<uint32_t, std::string>> FileRelayServer::Joins() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_joins;
}

int FileRelayServer::Members(uint32_t channel) {
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    for (auto& m : m_members) n += m->channel == channel && !m->gone;
    return n;
}

// Finds the live member on the other side of the channel, whichever transport it uses, or null.
// Joining marks the old holder of a side gone, so there is at most one match.
FileRelayServer::Member* FileRelayServer::Peer(const Member& m) {
    for (auto& o : m_members)
        if (!o->gone && o->channel == m.channel && o->sender != m.sender) return o.get();
    return nullptr;
}

void FileRelayServer::SendUdp(const std::string& d, uint32_t ip, uint16_t port) {
    if (!m_udpSilent) RelayServerBase::SendUdp(d, ip, port);
}

// A message for the other side of `from`'s channel; it waits while that side is missing.
void FileRelayServer::Deliver(Member& from, const std::string& message) {
    if (message.size() <= 1) return;
    if (from.sender) {
        // Below zero the limit is off, at zero messages are held, and above zero it counts down:
        // at 2, with a receiver present, two messages from the sender pass and the third is held.
        // Messages from receivers are not counted.
        int64_t limit = m_passLimit.load();
        if (limit == 0) {
            m_held.push_back({from.channel, message});
            return;
        }
        if (limit > 0) m_passLimit = limit - 1;
        ++m_passed;
    }
    Member* to = Peer(from);
    if (!to) {
        // Keyed by the side that is to receive, which is how Joined looks it up for a newcomer.
        m_waiting[{from.channel, !from.sender}].push_back(message);
        return;
    }
    ++m_bridged;
    if (to->udp) {
        for (size_t off = 0; off < message.size(); off += kPayload) {
            const size_t n = std::min<size_t>(kPayload, message.size() - off);
            std::string p(12, '\0');
            p[0] = char(to->nextSeq >> 8);
            p[1] = char(to->nextSeq);
            ++to->nextSeq;
            // 4 marks the first piece and 2 the last. A 2500-byte message becomes pieces of 1040,
            // 1040 and 420 bytes with flags 4, 0 and 2; one that fits in a single piece gets 6.
            p[3] = char((off == 0 ? 4 : 0) | (off + n == message.size() ? 2 : 0));
            p.append(message, off, n);
            to->waiting.push_back(std::move(p));
        }
        Flush(*to);
    } else {
        Put32(to->out, uint32_t(message.size()));
        to->out.append(message);
    }
}

// Replays, in order of arrival, what was waiting for the side just taken, through Deliver as if
// the other side had sent it now. A sender's waiting messages therefore meet the pass limit here
// too.
void FileRelayServer::Joined(Member& m) {
    auto it = m_waiting.find({m.channel, m.sender});
    if (it == m_waiting.end()) return;
    std::vector<std::string> msgs = std::move(it->second);
    m_waiting.erase(it);
    Member* from = Peer(m);
    if (!from) return;
    for (auto& msg : msgs) Deliver(*from, msg);
}

void FileRelayServer::SendPacket(Member& m, const std::string& packet) {
    m_scratch.assign(m.Prefix(m_numbers));
    m_scratch.append(packet);
    SendUdp(m_scratch, m.ip, m.port);
}

// Moves the window on: drops acknowledged packets from the front, then sends waiting ones while
// fewer than 64 are in flight. An acknowledged packet behind an unanswered one stays and takes up
// room, so one gap at the front can stop new packets until it is answered.
void FileRelayServer::Flush(Member& m) {
    while (!m.flight.empty() && m.flight.front().acked) m.flight.pop_front();
    while (m.flight.size() < kWindow && !m.waiting.empty()) {
        std::string p = std::move(m.waiting.front());
        m.waiting.pop_front();
        const uint16_t seq = uint16_t((uint8_t(p[0]) << 8) | uint8_t(p[1]));
        SendPacket(m, p);
        m.flight.push_back({seq, std::move(p), Clock::now()});
    }
}

void FileRelayServer::Retransmit() {
    const auto now = Clock::now();
    for (auto& m : m_members) {
        if (!m->udp || m->gone) continue;
        // Nothing answered for a while: the newest goes again, and its answer shows the gaps.
        const auto quiet = std::chrono::milliseconds(3);
        // Both times must be past, so without answers the probe goes at most once per 3 ms. The
        // answer either covers everything before the probe or, if the probe is held, raises later
        // on the packets still missing. The probe leaves sent alone, so the timers below run on
        // undisturbed.
        if (now - m->lastAck > quiet && now - m->lastProbe > quiet)
            for (auto it = m->flight.rbegin(); it != m->flight.rend(); ++it)
                if (!it->acked) {
                    SendPacket(*m, it->packet);
                    m->lastProbe = now;
                    break;
                }
        for (auto& f : m->flight)
            if (!f.acked && f.later > 0 && now - f.sent > std::chrono::milliseconds(3)) {
                f.fast = true;  // a later one is held and this one not answered in a while
                SendPacket(*m, f.packet);
                f.sent = now;
            } else if (!f.acked && now - f.sent > std::chrono::milliseconds(150)) {
                SendPacket(*m, f.packet);
                f.sent = now;
            }
    }
}

// Answers a batch of arrivals per member: one cumulative acknowledgement up to delivered, then one
// for each packet still held past a gap. Ten packets that came in order cost a single answer.
void FileRelayServer::SendAcks() {
    std::string ack(12, '\0');
    auto send = [&](Member& m, uint16_t seq, bool cumulative) {
        ack[0] = char(seq >> 8);
        ack[1] = char(seq);
        ack[2] = char((cumulative ? 0x20 : 0) | 1);
        ack[3] = char(31 << 3);
        SendPacket(m, ack);
    };
    for (auto& m : m_members) {
        if (!m->udp || m->gone) continue;
        if (m->cumulativeDue) send(*m, m->delivered, true);
        m->cumulativeDue = false;
        // A packet held on arrival may have been delivered since. The packet that closed the gap
        // set cumulativeDue, so the cumulative answer covers both.
        for (uint16_t q : m->heldDue)
            if (m->held.count(q)) send(*m, q, false);
        m->heldDue.clear();
    }
}

// Handles one datagram: kind, command, then big-endian words. Control commands must have their
// exact length, and what does not fit is dropped without an answer. Members are looked up by relay
// id together with the source address, so an id sent from another address finds nothing.
void FileRelayServer::OnDatagram(const std::string& d, uint32_t ip, uint16_t port) {
    if (m_udpSilent || d.size() < 2 || uint8_t(d[0]) != m_numbers.kind) return;
    // The family's sub-commands, as the file ones.
    const int offset = int(uint8_t(d[1])) - m_numbers.firstCmd;
    if (offset < 0 || offset > 13) return;
    const uint8_t cmd = uint8_t(57 + offset);
    const char* p = d.data() + 2;
    const size_t n = d.size() - 2;
    auto find = [&](uint32_t relayId, bool sender) -> Member* {
        for (auto& m : m_members)
            if (!m->gone && m->udp && m->sender == sender && m->relayId == relayId && m->ip == ip && m->port == port)
                return m.get();
        return nullptr;
    };
    auto join = [&](bool sender, uint32_t channel, uint32_t clientId) -> Member* {
        // A repeated join from the same client and address gets its existing member and ids back.
        // This has to come before the replacing below, or a client asking twice would push itself
        // out.
        for (auto& m : m_members)
            if (!m->gone && m->udp && m->sender == sender && m->clientId == clientId && m->ip == ip && m->port == port)
                return m.get();
        for (auto& m : m_members)  // a newer member replaces the side it takes
            if (m->channel == channel && m->sender == sender) m->gone = true;
        auto m = std::make_unique<Member>();
        m->channel = channel;
        m->sender = sender;
        m->udp = true;
        m->ip = ip;
        m->port = port;
        m->clientId = clientId;
        m->relayId = ++m_nextId;
        m_joins.push_back({channel, sender ? "udp-sender" : "udp-receiver"});
        m_members.push_back(std::move(m));
        return m_members.back().get();
    };
    auto joinAndFlush = [&](bool sender, uint32_t channel, uint32_t clientId) {
        const size_t before = m_members.size();
        Member* m = join(sender, channel, clientId);
        // join marks replaced members gone and erases none, so the list grows exactly when a
        // member was made.
        return std::make_pair(m, m_members.size() != before);
    };
    switch (cmd) {
        case 64: {
            if (n != 8) return;
            auto [m, fresh] = joinAndFlush(true, Get32(p), Get32(p + 4));
            SendUdp(Dgram(m_numbers, 65, {m->clientId, m->relayId, 0}), ip, port);
            if (fresh) Joined(*m);
            return;
        }
        case 57: {
            // Here the client id comes first and the channel second, the other way round from
            // command 64.
            if (n != m_numbers.receiveLen + 4) return;
            auto [m, fresh] = joinAndFlush(false, Get32(p + 4), Get32(p));
            SendUdp(Dgram(m_numbers, 58, {m->clientId, m->relayId}), ip, port);
            if (fresh) Joined(*m);
            return;
        }
        case 59: {
            if (n != 4) return;
            if (Member* m = find(Get32(p), false)) SendUdp(Dgram(m_numbers, 60, {m->clientId, m->relayId}), ip, port);
            return;
        }
        case 63:
        case 70: {
            if (n != 4) return;
            if (Member* m = find(Get32(p), cmd == 70)) m->gone = true;
            return;
        }
        case 62:
        case 66: {
            // Relay id and packet header are the least there can be; this keeps len - 12 below
            // from wrapping.
            if (n < 4 + 12) return;
            Member* m = find(Get32(p), cmd == 66);
            if (!m) return;
            const char* pk = p + 4;
            const size_t len = n - 4;
            const uint16_t seq = uint16_t((uint8_t(pk[0]) << 8) | uint8_t(pk[1]));
            const uint8_t command = uint8_t(pk[2]) & 0x1F, flag = (uint8_t(pk[2]) >> 5) & 1;
            if (command == 1) {
                m->lastAck = Clock::now();
                for (auto it = m->flight.begin(); it != m->flight.end(); ++it)
                    if (it->seq == seq) {
                        if (flag) {
                            for (auto j = m->flight.begin(); j != it + 1; ++j) j->acked = true;
                        } else {
                            // With 5, 6 and 7 in flight, a held acknowledgement for 6 brings later
                            // on 5 to 1, one for 7 brings it to 2, and 5 is sent again. fast lets
                            // this happen once; after that the timers in Retransmit take over.
                            it->acked = true;
                            // Packets after a gap are held: the gap goes again at once.
                            for (auto j = m->flight.begin(); j != it; ++j)
                                if (!j->acked && ++j->later >= 2 && !j->fast) {
                                    j->fast = true;
                                    SendPacket(*m, j->packet);
                                    j->sent = Clock::now();
                                }
                        }
                        break;
                    }
                Flush(*m);
                return;
            }
            if (command != 0) return;
            if (!m->started) {
                if (seq != 0) return;
                m->started = true;
            }
            // The signed 16-bit difference survives the wrap: with delivered at 65535, number 2 is
            // 3 ahead, while 65534 gives -1 and is a duplicate.
            const int16_t ahead = int16_t(uint16_t(seq - m->delivered));
            std::vector<std::string> done;
            auto take = [&](const char* payload, size_t n, uint8_t bits) {
                // Must be called in number order, since it moves delivered on by one whatever it
                // is given.
                ++m->delivered;
                if (bits & 2) m->assembling.clear();  // begin
                m->assembling.append(payload, n);
                if (bits & 1) {  // end
                    done.push_back(std::move(m->assembling));
                    m->assembling.clear();
                }
            };
            if (ahead == 1 && m->held.empty()) {
                take(pk + 12, len - 12, (uint8_t(pk[3]) >> 1) & 3);  // the next one: no copy held
            } else if (ahead > 0 && ahead <= 256) {
                // Packets already delivered or more than 256 ahead are not stored; they fall
                // through to a cumulative answer, which repeats how far delivery has come.
                m->held.emplace(seq, std::string(pk + 12, len - 12) + char((uint8_t(pk[3]) >> 1) & 3));
            }
            for (auto it = m->held.find(uint16_t(m->delivered + 1)); it != m->held.end();
                 it = m->held.find(uint16_t(m->delivered + 1))) {
                std::string payload = std::move(it->second);
                m->held.erase(it);
                const uint8_t bits = uint8_t(payload.back());
                take(payload.data(), payload.size() - 1, bits);
            }
            // Answered after the batch: held ones on their own, the rest by one cumulative.
            if (m->held.count(seq))
                m->heldDue.push_back(seq);
            else
                m->cumulativeDue = true;
            // Passed on after the batch, once its acknowledgements are out.
            for (auto& msg : done) m_ready.emplace_back(m, std::move(msg));
            return;
        }
        default:
            return;
    }
}

void FileRelayServer::OnTcpClosed(int fd) {
    CloseLink(m_members, fd);
}

bool FileRelayServer::Acceptable(uint32_t type, uint32_t len) {
    return !m_tcpRefused && ((type == m_numbers.sendType && len == 4) ||
                             (type == m_numbers.receiveType && (len == m_numbers.receiveLen || len == 4)));
}

// Makes a validated link a member, replacing whoever held that side by either transport. rest is
// fed in as if just read, and only after push_back, because OnTcpBytes finds the member by its fd.
void FileRelayServer::OnValidated(int fd, uint32_t type, const std::string& data, const std::string& rest) {
    const uint32_t channel = Get32(data.data());
    for (auto& m : m_members)
        if (m->channel == channel && m->sender == (type == m_numbers.sendType)) m->gone = true;
    auto m = std::make_unique<Member>();
    m->channel = channel;
    m->sender = type == m_numbers.sendType;
    m->fd = fd;
    // The reply is queued first, so waiting messages added by Joined follow it on the stream.
    Put32(m->out, type);
    Put32(m->out, 4);
    Put32(m->out, channel);
    m_joins.push_back({channel, m->sender ? "tcp-sender" : "tcp-receiver"});
    m_members.push_back(std::move(m));
    Joined(*m_members.back());
    OnTcpBytes(fd, rest.data(), rest.size());
}

void FileRelayServer::OnTcpBytes(int fd, const char* data, size_t n) {
    for (auto& m : m_members)
        if (m->fd == fd) {
            m->in.append(data, n);
            if (!TakeFrames(m->in, 70000, [&](const std::string& msg) { Deliver(*m, msg); })) OnTcpClosed(fd);
            return;
        }
}

void FileRelayServer::Sweep(std::vector<pollfd>& fds) {
    if (m_dropTcp.exchange(false))
        for (auto& m : m_members)
            if (m->fd >= 0) {
                close(m->fd);
                m->fd = -1;
                m->gone = true;
            }
    if (m_passHeld.exchange(false)) {
        auto held = std::move(m_held);
        m_held.clear();
        for (auto& [channel, msg] : held) {
            // The real sender may have left by now. Deliver and Peer read just channel and sender
            // from this side, so a temporary member with those two is enough.
            Member probe;
            probe.channel = channel;
            probe.sender = true;
            Deliver(probe, msg);
        }
    }
    if (m_dropUdp.exchange(false))
        for (auto& m : m_members)
            if (m->udp) m->gone = true;
    SweepMembers(m_members, fds);
}

// The order matters. Acknowledgements go out before messages are passed on, TCP is written once
// Deliver has filled the out buffers, and Retransmit runs last, when the answers that came in this
// round have already been counted.
void FileRelayServer::AfterPoll(bool) {
    SendAcks();
    FlushOutbox();
    for (auto& [m, msg] : m_ready) Deliver(*m, msg);
    m_ready.clear();
    for (auto& m : m_members) WriteSome(m->fd, m->out);
    Retransmit();
}

}  // namespace mcurelay
