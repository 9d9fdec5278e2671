// The personal address books and the cards passed between users.
#include "msgserver/ImService.h"

namespace msgserver {

void ImService::RegisterPersonalContacts() {
    for (const char* cmd : {"C2S_ADD_CONTACT_INFO", "C2S_ADD_CONTACTTYPE_INFO", "C2S_DELETE_CONTACT_INFO",
                            "C2S_DELETE_CONTACTTYPE_INFO", "C2S_UPDATE_TIME", "C2S_ADD_CONTACT_CARD"})
        m_server.On("XNS_QZ_CONTACT", cmd, [this](Session& s, const CCmdPacket& p) { OnPersonalContact(s, p); });
}

// A card is passed on to other users and is not stored, while the other commands go to the
// sender's own book. Both paths collect connection and packet pairs, because the answers may go to
// different connections.
void ImService::OnPersonalContact(Session& s, const CCmdPacket& p) {
    Record(p);
    std::vector<std::pair<size_t, CCmdPacket>> out;  // sent after the lock is released
    {
        std::lock_guard<std::mutex> g(m_lock);
        const uint32_t me = UserOf(s.Id());
        // User id 0 gets no book and no answer, though the packet has already been recorded.
        if (!me) return;
        if (p.GetCmd() == "C2S_ADD_CONTACT_CARD") {
            ContactBook::Attribs card = p.Attribs();
            // The list of recipients is removed too, so a recipient does not see who else was
            // named.
            for (const char* k : {"xns", "cmd", "fromuid", "touid", "userid"}) card.erase(k);
            const std::string ids = p.GetAttrib("userid");
            size_t start = 0;
            // Walks a comma-separated list: "7,9" gives 7, then 9, and ends when start reaches 4,
            // past the size of 3.
            while (start <= ids.size()) {
                size_t end = ids.find(',', start);
                if (end == std::string::npos) end = ids.size();
                const uint32_t to = CCmdPacket::ParseUL(ids.substr(start, end - start));
                auto conn = m_userConn.find(to);
                // Recipients without a connection are skipped, and the card is not kept for them.
                if (to && conn != m_userConn.end()) {
                    CCmdPacket n("XNS_QZ_CONTACT", "S2C_CONTACT_CARD", me, to);
                    for (const auto& [k, v] : card) n.PutAttrib(k, v);
                    out.emplace_back(conn->second, n);
                }
                start = end + 1;
            }
        } else {
            for (CCmdPacket& answer : m_personal.Handle(me, p)) out.emplace_back(s.Id(), answer);
        }
    }
    for (auto& [conn, packet] : out) m_server.Push(conn, packet);
}

std::map<uint32_t, ContactBook::Attribs> ImService::PersonalContacts(uint32_t userid) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_personal.Contacts(userid);
}

// Takes the same path as a client's request, so ids and stamps are given out in the same way. The
// answer is dropped, so a connected client learns of the contact only when it next asks for
// changes.
void ImService::AddPersonalContact(uint32_t userid, const ContactBook::Attribs& fields) {
    CCmdPacket p("XNS_QZ_CONTACT", "C2S_ADD_CONTACT_INFO", userid, userid);
    for (const auto& [k, v] : fields) p.PutAttrib(k, v);
    std::lock_guard<std::mutex> g(m_lock);
    m_personal.Handle(userid, p);
}

}  // namespace msgserver
