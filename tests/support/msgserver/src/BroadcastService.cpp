// The session service's broadcasts and short messages: broadcasts relayed to their on-line
// recipients and kept for the off-line ones until their next leave-message fetch; short
// messages acknowledged per number as the mobile gateway would.
#include <algorithm>

#include "msgserver/ImService.h"

namespace msgserver {

namespace {

// Digits with an optional leading "+", as a gateway takes a number.
bool IsPhoneNumber(const std::string& n) {
    // A leading plus is skipped and not counted, so "+4912" has four digits.
    const size_t from = !n.empty() && n[0] == '+' ? 1 : 0;
    const size_t digits = n.size() - from;
    // Three to twenty digits pass: "+12" fails with two, and an empty string fails here with none
    // before the characters are looked at.
    return digits >= 3 && digits <= 20 &&
           std::all_of(n.begin() + long(from), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Cuts the text at commas, trims spaces around each piece and drops pieces that are blank, so "7,
// ,8 " gives "7" and "8". An empty text gives an empty list.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        // The last piece has no comma after it; taking the text's size as its end makes start pass
        // the size and ends the loop.
        const size_t end = std::min(text.find(',', start), text.size());
        std::string piece = text.substr(start, end - start);
        const size_t a = piece.find_first_not_of(' '), b = piece.find_last_not_of(' ');
        if (a != std::string::npos) out.push_back(piece.substr(a, b - a + 1));
        start = end + 1;
    }
    return out;
}

// Reads a decimal id, with 0 standing for anything that is not one. The limit of ten characters
// keeps std::stoull from throwing on overflow; "4294967296" still gets through to it and becomes 0
// below.
uint32_t Id(const std::string& text) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    const unsigned long long v = std::stoull(text);
    return v > 0xFFFFFFFFull ? 0 : uint32_t(v);
}

}  // namespace

void ImService::RegisterBroadcasts() {
    for (const char* cmd : {"SEND_USER_BROADCAST", "SEND_DEPARTMENT_BROADCAST"})
        m_server.On("XNS_IM", cmd, [this](Session& s, const CCmdPacket& p) { OnBroadcast(s, p); });
    m_server.On("XNS_IM", "SEND_SMS", [this](Session& s, const CCmdPacket& p) { OnSendSms(s, p); });
    // The relay calls this while it answers a leave-message fetch, with its own lock released. The
    // user's stored broadcasts are moved out and the entry erased, so each is handed over once.
    m_relay.SetLeaveExtras([this](uint32_t userid) {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<CCmdPacket> out;
        auto it = m_offlineBroadcasts.find(userid);
        if (it != m_offlineBroadcasts.end()) {
            out.swap(it->second);
            m_offlineBroadcasts.erase(it);
        }
        return out;
    });
}

// Returns a copy and leaves the broadcasts stored for the next fetch.
std::vector<CCmdPacket> ImService::WaitingBroadcasts(uint32_t userid) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_offlineBroadcasts.find(userid);
    return it == m_offlineBroadcasts.end() ? std::vector<CCmdPacket>() : it->second;
}

// Collects the users of a department and of everything under it; the caller holds m_lock, as the
// maps are read without locking. A department with a mirror entry also brings in the department it
// points to, with that one's children. The seen set ends the walk when mirrors or parents form a
// loop.
std::set<uint32_t> ImService::UsersBelow(uint32_t departid) {
    std::set<uint32_t> users, seen;
    std::vector<uint32_t> todo{departid};
    while (!todo.empty()) {
        const uint32_t d = todo.back();
        todo.pop_back();
        if (!seen.insert(d).second) continue;
        if (auto m = m_departUsers.find(d); m != m_departUsers.end()) users.insert(m->second.begin(), m->second.end());
        if (auto mirror = m_departMirror.find(d); mirror != m_departMirror.end()) todo.push_back(mirror->second);
        for (auto& [child, parent] : m_departParent)
            if (parent == d && child != d) todo.push_back(child);
    }
    return users;
}

// True only for a user whose connection is still open; the zero timeout asks for the state as it
// is now. After false, conn may still have been written.
bool ImService::OpenConnOf(uint32_t userid, size_t& conn) {
    if (!ConnOf(userid, conn)) return false;
    // A link that closed keeps its entry until the account signs in again.
    return !m_server.WaitClosed(conn, std::chrono::milliseconds(0));
}

// Works in two stages: the recipients and the stamped packet are settled under m_lock, then each
// recipient's copy is either queued for sending or stored. A link with no signed-in user gets no
// further than being recorded.
void ImService::OnBroadcast(Session& s, const CCmdPacket& in) {
    Record(in);
    CCmdPacket p = in;
    std::set<uint32_t> to;
    uint32_t sender = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        sender = UserOf(s.Id());
        if (!sender) return;
        if (p.GetCmd() == "SEND_USER_BROADCAST") {
            const uint32_t user = p.GetAttribUL("userid");
            // A user without an entry in m_realnames is left out, so the broadcast then reaches
            // nobody.
            if (m_realnames.count(user)) to.insert(user);
        } else {
            to = UsersBelow(p.GetAttribUL("departmentid"));
        }
        to.erase(sender);
        // The sender is who the link signed in as, not what the packet says.
        p.SetFromUID(sender);
        if (auto name = m_realnames.find(sender); name != m_realnames.end()) p.PutAttrib("username", name->second);
        if (auto r = m_records.find(sender); r != m_records.end()) {
            if (!r->second.depart.empty()) p.PutAttrib("depart", r->second.depart);
            p.PutAttribUC("sex", r->second.sex);
        }
        p.PutAttribUL("time", ServerTime());
    }
    // Only type 2 is stored for recipients who have no open connection; for other types they miss
    // the broadcast.
    const bool keep = p.GetAttribUL("type") == 2;
    std::vector<std::pair<size_t, CCmdPacket>> out;
    for (uint32_t user : to) {
        CCmdPacket copy = p;
        copy.SetToUID(user);
        size_t conn = 0;
        if (OpenConnOf(user, conn)) {
            out.emplace_back(conn, copy);
        } else if (keep) {
            copy.PutAttribUL("offlineflag", 1);
            // The lock is taken again for each stored copy, which works only because the block
            // above has released it: the mutex is not recursive.
            std::lock_guard<std::mutex> g(m_lock);
            m_offlineBroadcasts[user].push_back(copy);
        }
    }
    for (auto& [conn, packet] : out) m_server.Push(conn, packet);
}

// Gathers the numbers from user ids, departments and plain phone numbers, then answers the sender
// with one SMS_STATUS for each. Repeats are kept: a user named both by id and through a department
// gets two statuses.
void ImService::OnSendSms(Session& s, const CCmdPacket& p) {
    Record(p);
    std::vector<std::string> numbers;
    uint32_t sender = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        sender = UserOf(s.Id());
        if (!sender) return;
        // Users without a record or a mobile number are skipped without any status.
        auto mobileOf = [&](uint32_t user) {
            auto r = m_records.find(user);
            if (r != m_records.end() && !r->second.mobile.empty()) numbers.push_back(r->second.mobile);
        };
        for (const std::string& id : SplitList(p.GetAttrib("userid"))) mobileOf(Id(id));
        for (const std::string& id : SplitList(p.GetAttrib("departid")))
            if (const uint32_t d = Id(id))
                for (uint32_t user : UsersBelow(d)) mobileOf(user);
    }
    for (const std::string& n : SplitList(p.GetAttrib("userphone"))) numbers.push_back(n);
    const std::string text = p.GetAttrib("msg");
    for (const std::string& number : numbers) {
        CCmdPacket status("XNS_IM", "SMS_STATUS", 0, sender);
        status.PutAttrib("phone", number);
        status.PutAttrib("msg", text);
        // Error 0 is a well-formed number and 2 a malformed one, so "12ab" is answered with 2.
        status.PutAttribUL("error", IsPhoneNumber(number) ? 0 : 2);
        s.Reply(status);
    }
}

}  // namespace msgserver
