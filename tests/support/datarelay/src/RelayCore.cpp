/*
 * Decides what a frame means for the channels and cuts byte streams into frames, without touching
 * a socket. OnFrame and OnGone update the channel and link tables and append to outs, in order,
 * what is to be sent or closed; the caller carries that out. A link's channel is 0 while it is in
 * none, so 0 is not given out as a usable id. StreamReader keeps the state of one stream and
 * expects a single validation header before the frames.
 */
#include <sys/random.h>

#include "datarelay/DataRelay.h"

namespace datarelay {
namespace {
std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
uint32_t ReadBe32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}
enum : uint8_t { kCreate = 1, kJoin = 2, kData = 3, kKeepAlive = 4, kClose = 5, kCreated = 0x81, kJoined = 0x82, kPeerJoined = 0x83 };

uint32_t RandomId() {
    uint32_t v = 0;
    // getrandom may be interrupted or return fewer bytes, so the draw repeats until all four are
    // filled.
    while (getrandom(&v, sizeof v, 0) != ssize_t(sizeof v)) {
    }
    return v;
}
std::string CloseFrame(uint32_t code) { return std::string(1, char(kClose)) + Be32(code); }
}  // namespace

RelayCore::RelayCore() : idSource(RandomId) {}

void RelayCore::Refuse(uint64_t link, std::vector<Out>& outs) {
    std::vector<Out> more;
    OnGone(link, more);  // its channel ends as if it had left
    // With creator 1 and joiner 2, a bad frame from 2 gives code 0 for link 2 first, then code 1
    // for link 1.
    outs.push_back({link, CloseFrame(0), true});
    outs.insert(outs.end(), more.begin(), more.end());
}

void RelayCore::End(uint32_t id, uint64_t leaving, std::vector<Out>& outs) {
    auto it = m_channels.find(id);
    if (it == m_channels.end()) return;
    // A copy, since erase destroys the entry. The id stays in m_used and so is not drawn again.
    const Channel ch = it->second;
    m_channels.erase(it);
    for (uint64_t l : {ch.creator, ch.joiner}) {
        // joiner is 0 while nobody has joined, so callers must number links from 1.
        if (l == 0 || l == leaving) continue;
        m_links[l].channel = 0;
        outs.push_back({l, CloseFrame(1), true});
    }
}

void RelayCore::OnGone(uint64_t link, std::vector<Out>& outs) {
    auto it = m_links.find(link);
    if (it == m_links.end()) return;
    const uint32_t id = it->second.channel;
    m_links.erase(it);
    if (id) End(id, link, outs);
}

void RelayCore::OnFrame(uint64_t link, const char* data, size_t length, std::vector<Out>& outs) {
    if (length < 1) return Refuse(link, outs);
    // Refuse erases this entry, so me must not be used after calling it.
    Link& me = m_links[link];
    switch (static_cast<uint8_t>(data[0])) {
    case kCreate: {
        if (length != 1 || me.channel) return Refuse(link, outs);
        uint32_t id = 0;
        // If 7 is already used and the source gives 7 and then 9, the channel gets 9. After 64
        // draws without a fresh id, the answer carries id 0 and the link is closed.
        for (int tries = 0; tries < 64 && (id == 0 || m_used.count(id)); ++tries) id = idSource();
        if (id == 0 || m_used.count(id)) {
            outs.push_back({link, std::string(1, char(kCreated)) + Be32(0), true});
            return;
        }
        m_used.insert(id);
        m_channels[id].creator = link;
        me.channel = id;
        outs.push_back({link, std::string(1, char(kCreated)) + Be32(id)});
        return;
    }
    case kJoin: {
        if (length != 5 || me.channel) return Refuse(link, outs);
        const uint32_t id = ReadBe32(data + 1);
        auto it = m_channels.find(id);
        if (it == m_channels.end() || it->second.joined || it->second.creator == link) {
            outs.push_back({link, std::string(1, char(kJoined)) + '\0', true});
            return;
        }
        it->second.joined = true;
        it->second.joiner = link;
        me.channel = id;
        outs.push_back({link, std::string(1, char(kJoined)) + '\1'});
        outs.push_back({it->second.creator, std::string(1, char(kPeerJoined))});
        return;
    }
    case kData: {
        // A type byte, a byte of 0 or 1, then 1 to 65536 bytes. Testing for fewer than 3 first
        // keeps length - 2 from wrapping.
        if (length < 3 || length - 2 > 65536 || static_cast<uint8_t>(data[1]) > 1 || !me.channel)
            return Refuse(link, outs);
        auto it = m_channels.find(me.channel);
        if (it == m_channels.end() || !it->second.joined) return;  // nobody to hear it yet
        const uint64_t to = it->second.creator == link ? it->second.joiner : it->second.creator;
        outs.push_back({to, std::string(data, length)});
        return;
    }
    case kKeepAlive:
        if (length != 1) return Refuse(link, outs);
        ++m_keepAlives;
        outs.push_back({link, std::string(1, char(kKeepAlive))});
        return;
    default:
        return Refuse(link, outs);
    }
}

// The pointers given to frame hold only during that call: they lead into data or into m_held,
// which is trimmed afterwards.
bool StreamReader::Feed(const char* data, size_t length, const std::function<void(const char*, size_t)>& frame) {
    // Whole units straight from the new bytes while nothing is held; only a partial one is.
    if (m_held.empty()) {
        size_t pos = 0;
        const bool ok = Take(data, length, pos, frame);
        if (ok) m_held.assign(data + pos, length - pos);
        return ok;
    }
    m_held.append(data, length);
    size_t pos = 0;
    const bool ok = Take(m_held.data(), m_held.size(), pos, frame);
    m_held.erase(0, pos);
    return ok;
}

// pos moves only past whole units and never beyond size, so size - pos cannot wrap. Lengths are
// checked before their bytes are waited for, so what Feed keeps is always shorter than the largest
// frame with its prefix, 66564 bytes.
bool StreamReader::Take(const char* data, size_t size, size_t& pos,
                        const std::function<void(const char*, size_t)>& frame) {
    for (;;) {
        if (size - pos < 8 && !m_header) break;
        if (!m_header) {
            const uint32_t type = ReadBe32(data + pos);
            const uint32_t len = ReadBe32(data + pos + 4);
            if (type != kValidateType || len > 65536) return false;
            if (size - pos < 8 + size_t(len)) break;
            pos += 8 + len;
            m_header = true;
            continue;
        }
        if (size - pos < 4) break;
        const uint32_t len = ReadBe32(data + pos);
        if (len > kMaxFrame) return false;
        if (size - pos < 4 + size_t(len)) break;
        frame(data + pos + 4, len);
        pos += 4 + len;
    }
    return true;
}

}  // namespace datarelay
