// The server's personal address books.
#include "ContactBook.h"

namespace msgserver {
namespace {
const char* const kXns = "XNS_QZ_CONTACT";

// Strips the routing attributes, so that what is left can be stored and later sent back under a
// reply's own header.
ContactBook::Attribs Fields(const CCmdPacket& p) {
    ContactBook::Attribs a = p.Attribs();
    for (const char* k : {"xns", "cmd", "fromuid", "touid"}) a.erase(k);
    return a;
}
}  // namespace

CCmdPacket ContactBook::Reply(uint32_t account, const char* cmd, const Attribs& attribs) const {
    CCmdPacket p(kXns, cmd, account, account);
    for (const auto& [k, v] : attribs) p.PutAttrib(k, v);
    return p;
}

// Applies one command to the account's book and returns the packets to send back, in order. Each
// change is stamped with the next value of m_clock, a counter shared by all books and not a time
// of day. A client that last saw 5 asks for changes since 5, gets the entries stamped 6 and above,
// and is told the current value for its next request.
std::vector<CCmdPacket> ContactBook::Handle(uint32_t account, const CCmdPacket& c) {
    Book& b = m_books[account];
    const std::string cmd = c.GetCmd();
    std::vector<CCmdPacket> out;
    if (cmd == "C2S_ADD_CONTACT_INFO") {
        Attribs a = Fields(c);
        uint32_t id = c.GetAttribUL("ulContactID");
        // Zero asks for a new id. A given id replaces any contact stored under it, and the next
        // line keeps the counter ahead of it: with nextContact at 4, an id of 9 moves it to 10.
        if (id == 0) id = b.nextContact++;
        if (id >= b.nextContact) b.nextContact = id + 1;
        a["ulContactID"] = std::to_string(id);
        a.erase("contactgroupname");
        b.contacts[id] = {a, ++m_clock};
        // Without this, a later C2S_UPDATE_TIME could send the contact and then its old deletion,
        // which would remove it again at the client.
        b.deletedContacts.erase(id);
        out.push_back(Reply(account, "S2C_CONTACT_INFO", a));
    } else if (cmd == "C2S_ADD_CONTACTTYPE_INFO") {
        Attribs a = Fields(c);
        uint32_t id = c.GetAttribUL("ultypeid");
        // Here the largest value asks for a new id, because 0 is itself a group: the one that
        // contacts fall back to when theirs is deleted.
        if (id == 0xFFFFFFFFu) id = b.nextGroup++;
        if (id != 0 && id >= b.nextGroup) b.nextGroup = id + 1;
        a["ultypeid"] = std::to_string(id);
        b.groups[id] = {a, ++m_clock};
        b.deletedGroups.erase(id);
        out.push_back(Reply(account, "S2C_CONTACTTYPE_INFO", a));
    } else if (cmd == "C2S_DELETE_CONTACT_INFO") {
        const uint32_t id = c.GetAttribUL("ulDeleteContactID");
        b.contacts.erase(id);
        b.deletedContacts[id] = ++m_clock;
        out.push_back(Reply(account, "S2C_DELETE_CONTACT_INFO", {{"ulDeleteContactID", std::to_string(id)}}));
    } else if (cmd == "C2S_DELETE_CONTACTTYPE_INFO") {
        const uint32_t id = c.GetAttribUL("ulDeleteContactTypeID");
        // Group 0 cannot be deleted; the request gets no answer and the clock does not move.
        if (id == 0) return out;
        b.groups.erase(id);
        b.deletedGroups[id] = ++m_clock;
        // Contacts of the deleted group move to group 0. They take the stamp of the deletion, so
        // the next C2S_UPDATE_TIME sends them too; the direct answer names only the group.
        for (auto& [cid, e] : b.contacts)
            if (CCmdPacket::ParseUL(e.attribs["ulContactGroupID"]) == id) {
                e.attribs["ulContactGroupID"] = "0";
                e.changed = m_clock;
            }
        out.push_back(Reply(account, "S2C_DELETE_CONTACTTYPE_INFO", {{"ulDeleteContactTypeID", std::to_string(id)}}));
    } else if (cmd == "C2S_UPDATE_TIME") {
        // Changes since the time: groups first, then contacts, then the deletions.
        const uint32_t since = c.GetAttribUL("updatetime");
        for (const auto& [id, e] : b.groups)
            if (e.changed > since) out.push_back(Reply(account, "S2C_CONTACTTYPE_INFO", e.attribs));
        for (const auto& [id, e] : b.contacts)
            if (e.changed > since) out.push_back(Reply(account, "S2C_CONTACT_INFO", e.attribs));
        // A client that starts from 0 gets the full book and has nothing to remove, so the
        // deletions are left out.
        if (since != 0) {
            for (const auto& [id, t] : b.deletedContacts)
                if (t > since)
                    out.push_back(Reply(account, "S2C_DELETE_CONTACT_INFO", {{"ulDeleteContactID", std::to_string(id)}}));
            for (const auto& [id, t] : b.deletedGroups)
                if (t > since)
                    out.push_back(Reply(account, "S2C_DELETE_CONTACTTYPE_INFO",
                                        {{"ulDeleteContactTypeID", std::to_string(id)}}));
        }
        // Sent last, and even when nothing has changed, so it also marks the end of the answer.
        out.push_back(Reply(account, "S2C_UPDATE_TIME", {{"updatetime", std::to_string(m_clock)}}));
    }
    return out;
}

// Looks the account up with find, so asking about an unknown one gives an empty map and creates no
// book.
std::map<uint32_t, ContactBook::Attribs> ContactBook::Contacts(uint32_t account) const {
    std::map<uint32_t, Attribs> out;
    auto it = m_books.find(account);
    if (it != m_books.end())
        for (const auto& [id, e] : it->second.contacts) out[id] = e.attribs;
    return out;
}

std::map<uint32_t, ContactBook::Attribs> ContactBook::Groups(uint32_t account) const {
    std::map<uint32_t, Attribs> out;
    auto it = m_books.find(account);
    if (it != m_books.end())
        for (const auto& [id, e] : it->second.groups) out[id] = e.attribs;
    return out;
}

}  // namespace msgserver
