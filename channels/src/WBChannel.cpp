/*
 * Keeps a shared whiteboard in step between its sessions. A message is a 12-byte header of three
 * little-endian words, type, id and second, followed by a body; OnWBData changes the stored
 * objects accordingly and tells the other sessions. Objects spread by announcement: who lacks an
 * announced id asks for it, stores the reply and announces it onward. A joining session is put in
 * the channel's map first, then on the dispatcher's list, and is sent the ids already held. Locks
 * nest in the order list, then objects or session map, and sends happen with the object lock free
 * except for the join snapshot's list lock.
 */
#include "mcuchan/WBChannel.h"

#include <algorithm>

#include "mcuchan/FileChannel.h"
#include "mcuchan/WBRelay.h"

namespace {

// Read as unsigned bytes, since a plain char of 0x80 or more could be sign-extended and spoil the
// higher bytes. The bytes 01 02 00 00 give 513.
uint32_t Le32(const char* p) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}

void PutLe32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = char(v >> (8 * i));
}

// Adds `d` to the i32 at `at` when it lies wholly within `s`.
void Shift(std::string& s, size_t at, int32_t d) {
    if (at + 4 > s.size()) return;
    // Unsigned addition wraps, which makes negative moves work: 10 moved by -3 is 10 + 0xFFFFFFFD,
    // which wraps to 7.
    PutLe32(&s[at], Le32(&s[at]) + uint32_t(d));
}

void ShiftPoint(std::string& s, size_t at, int32_t dx, int32_t dy) {
    // Both halves are checked before either is changed, so a point cut off by the end of the
    // record is not moved in x alone.
    if (at + 8 > s.size()) return;
    Shift(s, at, dx);
    Shift(s, at + 4, dy);
}

// The values travel on the wire, so both ends must agree on them. A type not listed here is still
// passed on to the other sessions unchanged.
enum : uint32_t {
    kAnnounce = 1,
    kRequest = 2,
    kObject = 3,
    kErase = 4,
    kEraseAll = 5,
    kMove = 7,
    kReplaceAll = 15,
    kSnapshot = 18,
    kFlag = 19,
    kAnnounce2 = 20,
    kRequest2 = 21,
    kObject2 = 22,
};

}  // namespace

namespace mcuchan {

std::string WBMessage(uint32_t type, uint32_t id, uint32_t second, const std::string& data) {
    std::string m(12, '\0');
    PutLe32(&m[0], type);
    PutLe32(&m[4], id);
    PutLe32(&m[8], second);
    return m + data;
}

}  // namespace mcuchan

// ---- the dispatcher ----

void CWBDataTransCenter::SetStoreLimits(size_t objects, size_t bytes) {
    // Lowering a limit drops nothing already stored; it only makes Store refuse new objects.
    CAutoLock g(&m_objectLock);
    m_maxObjects = objects;
    m_maxBytes = bytes;
}

int CWBDataTransCenter::ObjectCount() {
    CAutoLock g(&m_objectLock);
    return int(m_objects.size());
}

bool CWBDataTransCenter::HasObject(uint32_t id) {
    CAutoLock g(&m_objectLock);
    return m_objects.count(id) != 0;
}

// Returns a copy, so the caller needs no lock. An unknown id and an object stored with no data
// both give an empty string; HasObject tells them apart.
std::string CWBDataTransCenter::ObjectData(uint32_t id) {
    CAutoLock g(&m_objectLock);
    auto it = m_objects.find(id);
    return it == m_objects.end() ? std::string() : it->second.data;
}

// The source is left out, otherwise it would get its own change back.
void CWBDataTransCenter::PassOn(uint32_t from, const char* data, int len) {
    CAutoLock g(&m_listLock);
    for (uint32_t id : m_sessions)
        if (id != from) SendToSession(id, data, len);
}

void CWBDataTransCenter::Answer(uint32_t to, uint32_t type, uint32_t id, uint32_t second, const std::string& data) {
    const std::string m = mcuchan::WBMessage(type, id, second, data);
    SendToSession(to, m.data(), int(m.size()));
}

bool CWBDataTransCenter::Store(uint32_t id, uint32_t second, const char* data, size_t len) {
    CAutoLock g(&m_objectLock);
    // The first version of an id stays; a second object with the same id is refused, not merged.
    if (m_objects.count(id)) return false;
    // The min keeps the subtraction from wrapping when the limit was lowered below what is held.
    // With a limit of 100 and 70 bytes stored, 30 more fit and 31 do not; with 120 stored, the
    // room is 0.
    if (m_objects.size() >= m_maxObjects || len > m_maxBytes - std::min(m_bytes, m_maxBytes)) return false;
    m_objects[id] = Record{id, second, std::string(data, len)};
    m_bytes += len;
    return true;
}

void CWBDataTransCenter::EraseAll() {
    CAutoLock g(&m_objectLock);
    m_objects.clear();
    m_bytes = 0;
}

// Moves the listed objects by changing coordinates inside their stored bytes, so that a later
// request gets them at the new place. Where the points lie depends on the kind in the record's
// first word; unknown ids and other kinds are left alone.
void CWBDataTransCenter::Move(int32_t dx, int32_t dy, const char* ids, size_t n) {
    CAutoLock g(&m_objectLock);
    for (size_t at = 0; at + 4 <= n; at += 4) {
        auto it = m_objects.find(Le32(ids + at));
        if (it == m_objects.end()) continue;
        std::string& s = it->second.data;
        if (s.size() < 4) continue;
        const uint32_t kind = Le32(s.data());
        if (kind >= 1 && kind <= 7) {
            ShiftPoint(s, 20, dx, dy);
            ShiftPoint(s, 28, dx, dy);
            if (kind <= 2 && s.size() >= 40) {
                const size_t fit = (s.size() - 40) / 8;
                // The count comes from the record itself and is capped by what the record can
                // hold: 60 bytes leave (60 - 40) / 8 = 2 points, even if the count says 5.
                const size_t count = std::min<size_t>(Le32(&s[36]), fit);
                for (size_t i = 0; i < count; ++i) ShiftPoint(s, 40 + 8 * i, dx, dy);
            }
        } else if (kind == 8) {
            ShiftPoint(s, 16, dx, dy);
            ShiftPoint(s, 24, dx, dy);
        } else if (kind == 9) {
            ShiftPoint(s, 12, dx, dy);
            ShiftPoint(s, 20, dx, dy);
        }
    }
}

void CWBDataTransCenter::OnWBData(uint32_t from, const char* data, int len) {
    if (!data || len < 12) return;
    const uint32_t type = Le32(data), id = Le32(data + 4), second = Le32(data + 8);
    const char* body = data + 12;
    const size_t n = size_t(len) - 12;
    switch (type) {
        case kAnnounce:
        case kAnnounce2:
            // The reply uses the request type that belongs to the announcement, so the object
            // comes back in the same form. Nothing is sent for an id already held.
            if (!HasObject(id)) Answer(from, type == kAnnounce ? kRequest : kRequest2, id, second, {});
            return;
        case kRequest:
        case kRequest2: {
            Record r;
            {
                CAutoLock g(&m_objectLock);
                auto it = m_objects.find(id);
                if (it == m_objects.end()) return;
                // Copied so that the object lock is released before sending.
                r = it->second;
            }
            Answer(from, type == kRequest ? kObject : kObject2, r.id, r.second, r.data);
            return;
        }
        case kObject:
        case kObject2: {
            // Stopping at a duplicate also ends the spreading: an object already held is not
            // announced again, so it cannot circle between boards.
            if (!Store(id, second, body, n)) return;
            // Only the header goes out; each session asks for the data if it lacks the id.
            const std::string m = mcuchan::WBMessage(type == kObject ? kAnnounce : kAnnounce2, id, second);
            PassOn(from, m.data(), int(m.size()));
            return;
        }
        case kErase: {
            {
                CAutoLock g(&m_objectLock);
                for (size_t at = 0; at + 4 <= n; at += 4) {
                    auto it = m_objects.find(Le32(body + at));
                    if (it == m_objects.end()) continue;
                    m_bytes -= it->second.data.size();
                    m_objects.erase(it);
                }
            }
            // Passed on even if nothing was erased here, as others may hold ids that this board
            // does not.
            PassOn(from, data, len);
            return;
        }
        case kEraseAll:
            EraseAll();
            PassOn(from, data, len);
            return;
        case kMove:
            // A body under 8 bytes has no full dx and dy, so the stored objects stay put.
            if (n >= 8) Move(int32_t(Le32(body)), int32_t(Le32(body + 4)), body + 8, n - 8);
            PassOn(from, data, len);
            return;
        case kReplaceAll: {
            {
                CAutoLock g(&m_objectLock);
                // Over the caps the board stays as it is and nobody hears of it.
                if (n > m_maxBytes || m_maxObjects == 0) return;
            }
            EraseAll();
            Store(id, second, body, n);
            PassOn(from, data, len);
            return;
        }
        case kSnapshot:
            for (size_t at = 0; at + 4 <= n; at += 4) {
                const uint32_t want = Le32(body + at);
                // The far side's list of ids is answered with one request for each object missing
                // here.
                if (!HasObject(want)) Answer(from, kRequest, want, 0, {});
            }
            return;
        case kFlag: {
            // An empty body clears the flag, just as a first byte of 0 does.
            m_flag = n > 0 && body[0] != 0;
            const std::string m = mcuchan::WBMessage(kFlag, id, second, std::string(body, n));
            PassOn(from, m.data(), int(m.size()));
            return;
        }
        default:
            PassOn(from, data, len);
            return;
    }
}

// The list lock is held to the end, so no PassOn can slip in between entering the list and sending
// the snapshot. Each id takes 4 bytes: three objects give a body of 12.
void CWBDataTransCenter::JoinList(uint32_t sessionId) {
    CAutoLock g(&m_listLock);
    if (std::find(m_sessions.begin(), m_sessions.end(), sessionId) == m_sessions.end())
        m_sessions.push_back(sessionId);
    std::string ids;
    {
        CAutoLock o(&m_objectLock);
        ids.resize(m_objects.size() * 4);
        size_t at = 0;
        for (auto& [id, r] : m_objects) {
            PutLe32(&ids[at], id);
            at += 4;
        }
    }
    if (!ids.empty()) Answer(sessionId, kSnapshot, 0, 0, ids);
    // Sent only when set; a newcomer that hears nothing takes the flag as off.
    if (m_flag) Answer(sessionId, kFlag, 0, 0, std::string(1, '\x01'));
}

void CWBDataTransCenter::LeaveList(uint32_t sessionId) {
    CAutoLock g(&m_listLock);
    m_sessions.erase(std::remove(m_sessions.begin(), m_sessions.end(), sessionId), m_sessions.end());
}

// ---- sessions ----

CWBSession::CWBSession(CWBChannel& channel)
    : m_channel(channel), m_id(mcuchan::NewId(mcuchan::IdSpace::kMember)) {}

CWBSession::~CWBSession() {
    // The session must be off the board before its id is given back, or a new session could get an
    // id that is still in the map.
    Leave();
    mcuchan::ReleaseId(mcuchan::IdSpace::kMember, m_id);
}

bool CWBSession::Start() {
    if (!m_joined) {
        // Start and Leave may be called repeatedly; this mark makes only the first call of each
        // count.
        m_joined = true;
        m_channel.AddSession(this);
    }
    return true;
}

void CWBSession::Leave() {
    if (!m_joined) return;
    m_joined = false;
    m_channel.RemoveSession(this);
}

uint32_t CWBSession::GetChannelID() const { return m_channel.GetChannelID(); }

void CWBSession::OnReceivedData(const char* data, int len) { m_channel.OnSessionData(m_id, data, len); }

// ---- the channel ----

CWBChannel::CWBChannel(uint32_t channelId) : m_id(channelId) {
    // An id of 0 asks for a fresh one; a given id is reserved instead, and the destructor gives
    // back either.
    if (m_id == 0)
        m_id = mcuchan::NewId(mcuchan::IdSpace::kChannel);
    else
        mcuchan::HoldId(mcuchan::IdSpace::kChannel, m_id);
}

CWBChannel::~CWBChannel() {
    ReleaseConnections();  // never left registered, nor its server sessions, once gone
    mcuchan::ReleaseId(mcuchan::IdSpace::kChannel, m_id);
}

bool CWBChannel::Connect() {
    // Succeeds without a relay as well; the board is then merely not registered for connects from
    // outside.
    if (!m_relay) m_relay = CLocalMCUWB::GetInstance(m_group);
    if (m_relay) m_relay->AddWBChannel(this);
    return true;
}

void CWBChannel::ReleaseConnections() {
    // Moving m_relay out leaves it null, so a second call, such as the one from the destructor,
    // does nothing.
    if (auto relay = std::move(m_relay)) relay->RemoveWBChannel(this);
}

void CWBChannel::SendToSession(uint32_t sessionId, const char* data, int len) {
    // The lock covers the send too: RemoveSession has to wait for it, so the session cannot be
    // deleted in the middle of SendData.
    CAutoLock g(&m_mapLock);
    auto it = m_map.find(sessionId);
    if (it != m_map.end()) it->second->SendData(data, len);
}

int CWBChannel::GetSessionCount() {
    CAutoLock g(&m_mapLock);
    return int(m_map.size());
}

// A board that has not yet had a session does not count as empty, so a new one is not taken for
// abandoned.
bool CWBChannel::IsEmpty() { return m_dirty && GetSessionCount() == 0; }

void CWBChannel::AddSession(CWBSession* session) {
    {
        CAutoLock g(&m_mapLock);
        m_map[session->GetSessionID()] = session;
    }
    m_dirty = true;
    // Must follow the map entry, because the snapshot goes out through SendToSession, which drops
    // data for ids it cannot find. The map lock is free by now, as that call takes it again.
    JoinList(session->GetSessionID());
}

void CWBChannel::RemoveSession(CWBSession* session) {
    // Off the list first, so PassOn stops choosing this session before its pointer leaves the map.
    LeaveList(session->GetSessionID());
    CAutoLock g(&m_mapLock);
    m_map.erase(session->GetSessionID());
}
