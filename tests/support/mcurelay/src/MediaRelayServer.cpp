/*
 * Relays audio (kind 0) and video (kind 1) from the sources of a channel to its receivers, by UDP
 * or framed TCP. Both transports end in the same Member records: receivers switch active on and
 * off, Tell passes the outcome to the sources, and Forward copies a frame to the active receivers.
 * Audio over UDP goes as bare datagrams, while video over UDP runs through a RudpEnd session in
 * each member. Several sources and receivers may share a channel; a newcomer replaces nobody.
 */
#include "mcurelay/MediaRelayServer.h"

#include <unistd.h>

#include "mcurelay/McuRelay.h"
#include "mcurelay/Rudp.h"

namespace mcurelay {

namespace {

uint32_t Get32(const char* p) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}
void Put32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(char(v >> (8 * i)));
}
std::string Dgram(int kind, uint8_t cmd, std::initializer_list<uint32_t> words) {
    std::string d{char(kind), char(cmd)};
    for (uint32_t w : words) Put32(d, w);
    return d;
}
std::string Frame(const std::string& body) {
    std::string f;
    Put32(f, uint32_t(body.size()));
    return f + body;
}

// Sub-commands per kind: [kind][name].
struct Cmds {
    uint8_t connect, connectAck, start, startAck, stop, stopAck, frame, receiverPacket, disconnect;
    uint8_t sourceConnect, sourceConnectAck, send, noSend, sourceFrame, relayPacket, sourceDisconnect;
};
// Values meet the fields of Cmds by position, so both rows must keep that order; the row index is
// the kind.
constexpr Cmds kCmds[2] = {
    {0, 1, 4, 5, 6, 7, 2, 0xFF, 8, 18, 19, 20, 22, 25, 0xFF, 24},
    {9, 10, 11, 12, 13, 14, 15, 16, 17, 27, 28, 29, 31, 33, 34, 35},
};
// TCP validation types: source, receiver; and the control bytes of each kind.
constexpr uint32_t kSourceType[2] = {2, 7}, kReceiverType[2] = {3, 8};
constexpr uint8_t kWants[2] = {0, 4}, kWantsNone[2] = {1, 5}, kKeyFrame = 6;

}  // namespace

struct MediaRelayServer::Member {
    int kind = 0;
    bool source = false;
    bool udp = true;
    uint32_t channel = 0;
    uint32_t clientId = 0;  // the client's source or receiver id
    uint32_t relayId = 0;   // the relay's source id or sink id
    uint32_t ip = 0;
    uint16_t port = 0;
    int fd = -1;
    std::string in, out;
    bool active = false;  // receivers: wants media
    // Starts at a value that equals neither state, so the first Tell gets through.
    int told = -1;        // sources: last send (1) / do-not-send (0)
    bool gone = false;
    RudpEnd session;  // video over UDP

    // Leads each session packet sent to this member: a source is addressed by its own id, a
    // receiver by its own and the relay's.
    std::string Prefix() const {
        const Cmds& c = kCmds[kind];
        return source ? Dgram(kind, c.relayPacket, {clientId}) : Dgram(kind, c.frame, {clientId, relayId});
    }
};

MediaRelayServer::MediaRelayServer() { Launch(); }

MediaRelayServer::~MediaRelayServer() {
    Halt();
    for (auto& m : m_members)
        if (m->fd >= 0) close(m->fd);
}

int MediaRelayServer::Sources(int kind, uint32_t channel) {
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    for (auto& m : m_members) n += !m->gone && m->source && m->kind == kind && m->channel == channel;
    return n;
}

int MediaRelayServer::Receivers(int kind, uint32_t channel, bool activeOnly) {
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    for (auto& m : m_members)
        n += !m->gone && !m->source && m->kind == kind && m->channel == channel && (!activeOnly || m->active);
    return n;
}

std::string MediaRelayServer::LastReceiverConnect() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lastConnect;
}

std::vector<std::string> MediaRelayServer::Tells() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_tells;
}

void MediaRelayServer::SendSession(Member& m, bool resend) {
    for (auto& p : m.session.Due(resend)) SendUdp(m.Prefix() + p, m.ip, m.port);
}

// Send while any receiver of the channel is active, otherwise not; told only on a change.
void MediaRelayServer::Tell(Member& s) {
    bool any = false;
    for (auto& m : m_members) any = any || (!m->gone && !m->source && m->kind == s.kind && m->channel == s.channel && m->active);
    // With two active receivers, one stopping leaves any true and nothing is sent; when the second
    // stops, the source gets one do-not-send.
    if (s.told == int(any)) return;
    s.told = int(any);
    const Cmds& c = kCmds[s.kind];
    m_tells.push_back(std::string(s.kind ? "video " : "audio ") + (any ? "send" : "do-not-send"));
    if (s.udp) {
        SendUdp(any ? Dgram(s.kind, c.send, {s.clientId, 0}) : Dgram(s.kind, c.noSend, {s.clientId}), s.ip, s.port);
    } else {
        s.out += Frame(std::string(1, char(any ? kWants[s.kind] : kWantsNone[s.kind])));
    }
}

// Call it after a receiver's active or gone has changed, since Tell works from the present state
// of the members.
void MediaRelayServer::Retell(int kind, uint32_t channel) {
    for (auto& m : m_members)
        if (!m->gone && m->source && m->kind == kind && m->channel == channel) Tell(*m);
}

// Asks the channel's sources for a key frame, by UDP as a one-byte zero message in the session and
// by TCP as a framed control byte. m_keyRequests goes up once per call, however many sources there
// are.
void MediaRelayServer::KeyFrameToSources(int kind, uint32_t channel) {
    ++m_keyRequests;
    for (auto& m : m_members) {
        if (m->gone || !m->source || m->kind != kind || m->channel != channel) continue;
        if (m->udp) {
            m->session.Queue(std::string(1, '\0'));
            SendSession(*m, false);
        } else {
            m->out += Frame(std::string(1, char(kKeyFrame)));
        }
    }
}

// m_in counts a frame once and m_out once per active receiver, so one frame to three of them adds
// 1 and 3. Nothing is kept for inactive receivers; they get frames from the time they start.
void MediaRelayServer::Forward(Member& from, const std::string& frame) {
    ++m_in[from.kind];
    for (auto& m : m_members) {
        if (m->gone || m->source || m->kind != from.kind || m->channel != from.channel || !m->active) continue;
        ++m_out[from.kind];
        if (!m->udp) {
            m->out += Frame(frame);
        } else if (from.kind == 0) {
            SendUdp(Dgram(0, kCmds[0].frame, {m->clientId, m->relayId}) + frame, m->ip, m->port);
        } else {
            m->session.Queue(frame);
            SendSession(*m, false);
        }
    }
}

void MediaRelayServer::OnDatagram(const std::string& d, uint32_t ip, uint16_t port) {
    // The kind indexes kCmds and the counters, so other values must stop here.
    if (d.size() < 2 || (d[0] != 0 && d[0] != 1)) return;
    const int kind = d[0];
    const Cmds& c = kCmds[kind];
    const uint8_t cmd = uint8_t(d[1]);
    const char* p = d.data() + 2;
    const size_t n = d.size() - 2;
    auto find = [&](uint32_t relayId, bool source) -> Member* {
        for (auto& m : m_members)
            if (!m->gone && m->udp && m->kind == kind && m->source == source && m->relayId == relayId && m->ip == ip &&
                m->port == port)
                return m.get();
        return nullptr;
    };
    auto join = [&](bool source, uint32_t channel, uint32_t clientId) -> Member* {
        for (auto& m : m_members)
            if (!m->gone && m->udp && m->kind == kind && m->source == source && m->clientId == clientId &&
                m->ip == ip && m->port == port)
                return m.get();
        auto m = std::make_unique<Member>();
        m->kind = kind;
        m->source = source;
        m->channel = channel;
        m->ip = ip;
        m->port = port;
        m->clientId = clientId;
        m->relayId = ++m_nextId;
        m_members.push_back(std::move(m));
        return m_members.back().get();
    };
    if (cmd == c.sourceConnect && n == 8) {
        Member* m = join(true, Get32(p), Get32(p + 4));
        SendUdp(Dgram(kind, c.sourceConnectAck, {m->clientId, m->relayId, 0}), ip, port);
        // A repeated connect finds its old member, which may have been told already; without the
        // reset Tell would stay silent.
        m->told = -1;
        Tell(*m);
    } else if (cmd == c.connect && n == 26) {
        // Kept whole, with the kind and command bytes in front; OnValidated stores just the data
        // of a TCP request.
        m_lastConnect = d;
        Member* m = join(false, Get32(p + 4), Get32(p));
        for (int i = 0; i < 2; ++i) SendUdp(Dgram(kind, c.connectAck, {m->clientId, m->relayId}), ip, port);
    } else if ((cmd == c.start || cmd == c.stop) && n == 4) {
        if (Member* m = find(Get32(p), false)) {
            // A new viewer needs a key frame.
            if (kind == 1 && cmd == c.start && !m->active) KeyFrameToSources(1, m->channel);
            // Set after the check above, which needs the old value so that a repeated start asks
            // for no second key frame, and before Retell, which needs the new one.
            m->active = cmd == c.start;
            SendUdp(Dgram(kind, cmd == c.start ? c.startAck : c.stopAck, {m->clientId, m->relayId}), ip, port);
            Retell(kind, m->channel);
        }
    } else if ((cmd == c.disconnect || cmd == c.sourceDisconnect) && n == 4) {
        if (Member* m = find(Get32(p), cmd == c.sourceDisconnect)) {
            // Marked before Retell, so a leaving receiver no longer counts as active.
            m->gone = true;
            Retell(kind, m->channel);
        }
    } else if (cmd == c.sourceFrame && n >= 4) {
        Member* m = find(Get32(p), true);
        if (!m) return;
        if (kind == 0) {
            // Audio from a source that was not told to send is dropped before it is counted.
            if (m->told == 1) Forward(*m, std::string(p + 4, n - 4));
            return;
        }
        std::vector<std::string> done;
        const std::string ack = m->session.OnPacket(p + 4, n - 4, done);
        if (!ack.empty()) SendUdp(m->Prefix() + ack, ip, port);
        SendSession(*m, false);
        for (auto& f : done)
            if (f.size() > 3) Forward(*m, f);
    } else if (kind == 1 && cmd == c.receiverPacket && n >= 4) {
        Member* m = find(Get32(p), false);
        if (!m) return;
        std::vector<std::string> done;
        const std::string ack = m->session.OnPacket(p + 4, n - 4, done);
        if (!ack.empty()) SendUdp(m->Prefix() + ack, ip, port);
        SendSession(*m, false);
        // A single zero byte is a receiver's request for a key frame, the same message
        // KeyFrameToSources queues for UDP sources.
        for (auto& msg : done)
            if (msg.size() == 1 && msg[0] == 0) KeyFrameToSources(1, m->channel);
    }
}

void MediaRelayServer::OnTcpClosed(int fd) {
    if (Member* m = CloseLink(m_members, fd)) Retell(m->kind, m->channel);
}

// What a frame means depends on the side: media from a source, one control byte from a receiver.
// Frames from a source that was not told to send are dropped.
void MediaRelayServer::OnTcpFrame(Member& m, const std::string& f) {
    if (m.source) {
        if (f.size() > 1 && m.told == 1) Forward(m, f);  // one byte: keep-alive
        return;
    }
    if (f.size() != 1) return;
    const uint8_t b = uint8_t(f[0]);
    // Control bytes differ by kind, 0 and 1 for audio, 4 and 5 for video. A 4 from an audio
    // receiver matches nothing and is ignored.
    if (b == kWants[m.kind] || b == kWantsNone[m.kind]) {
        if (m.kind == 1 && b == kWants[1] && !m.active) KeyFrameToSources(1, m.channel);
        m.active = b == kWants[m.kind];
        Retell(m.kind, m.channel);
    } else if (m.kind == 1 && b == kKeyFrame) {
        KeyFrameToSources(1, m.channel);
    }
}

// A source sends the 4-byte channel, a receiver 22 bytes that begin with it. The UDP connect puts
// a 4-byte client id in front, which makes 26 there.
bool MediaRelayServer::Acceptable(uint32_t type, uint32_t len) {
    for (int k = 0; k < 2; ++k)
        if ((type == kSourceType[k] && len == 4) || (type == kReceiverType[k] && len == 22)) return true;
    return false;
}

// Answers with type, length and channel, and for a receiver the relay id too, hence a length of 8
// and not 4. The answer goes into out before Tell can add a control frame, so it comes first on
// the stream. rest is handled last, because OnTcpBytes looks the member up by fd.
void MediaRelayServer::OnValidated(int fd, uint32_t type, const std::string& data, const std::string& rest) {
    int kind = 0;
    bool source = false;
    for (int k = 0; k < 2; ++k) {
        if (type == kSourceType[k]) kind = k, source = true;
        if (type == kReceiverType[k]) kind = k;
    }
    auto m = std::make_unique<Member>();
    m->kind = kind;
    m->source = source;
    m->udp = false;
    m->fd = fd;
    m->channel = Get32(data.data());
    m->relayId = ++m_nextId;
    Put32(m->out, type);
    Put32(m->out, source ? 4 : 8);
    Put32(m->out, m->channel);
    if (!source) {
        Put32(m->out, m->relayId);
        m_lastConnect = data;
    }
    m_members.push_back(std::move(m));
    if (source) Tell(*m_members.back());
    OnTcpBytes(fd, rest.data(), rest.size());
}

void MediaRelayServer::OnTcpBytes(int fd, const char* data, size_t n) {
    for (auto& m : m_members)
        if (m->fd == fd) {
            m->in.append(data, n);
            // A length over 1048576 closes the link. The return follows at once, as CloseLink
            // works on the same list this loop walks.
            if (!TakeFrames(m->in, 1 << 20, [&](const std::string& f) { OnTcpFrame(*m, f); })) OnTcpClosed(fd);
            return;
        }
}

void MediaRelayServer::Sweep(std::vector<pollfd>& fds) { SweepMembers(m_members, fds); }

// TCP leftovers stay in out and are tried again each round. Resending concerns video over UDP
// alone, since audio datagrams are sent once and not kept.
void MediaRelayServer::AfterPoll(bool resendDue) {
    for (auto& m : m_members) WriteSome(m->fd, m->out);
    if (resendDue)
        for (auto& m : m_members)
            if (m->udp && m->kind == 1 && !m->gone) SendSession(*m, true);
}

}  // namespace mcurelay
