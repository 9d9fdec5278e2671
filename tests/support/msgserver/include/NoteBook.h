#pragma once
// The messaging server's notes, one set per account: it answers each command of the
// "XNS_NOTE" namespace with the packets the server sends back to the account, and makes the
// message reminders for the persons a note names. The clock is the book's own counter, so
// that time stamps are exact in tests.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qzbase/CmdPacket.h"

namespace msgserver {

class NoteBook {
public:
    using Attribs = std::map<std::string, std::string>;

    // The server's answer to one client command of the account.
    std::vector<CCmdPacket> Handle(uint32_t account, const CCmdPacket& command);
    // The message reminders of the account's note: one "SMART_NOTICE" per person of its
    // "reminduser", with the person's id; none for an unknown or deleted note.
    std::vector<std::pair<uint32_t, CCmdPacket>> SmartNotices(uint32_t account, const std::string& guid) const;
    // A change made on the server side (another session of the account): stored as if sent.
    void Put(uint32_t account, const Attribs& note);
    void Remove(uint32_t account, const std::string& guid);

    // The account's live notes by id.
    std::map<std::string, Attribs> Notes(uint32_t account) const;
    uint32_t Clock() const { return m_clock; }

private:
    struct Entry {
        Attribs attribs;
        uint32_t changed = 0;
        bool deleted = false;
    };
    CCmdPacket Reply(uint32_t account, const char* cmd, const Attribs& attribs) const;

    std::map<uint32_t, std::map<std::string, Entry>> m_books;
    uint32_t m_clock = 5000;
};

}  // namespace msgserver
