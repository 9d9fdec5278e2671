#pragma once
// The messaging server's personal address books, one per account: it answers each command
// of the "XNS_QZ_CONTACT" namespace with the packets the server sends back, to be delivered
// to every session of the account. Records are kept as their attributes; the clock is the
// book's own counter, so that time stamps are exact in tests.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qzbase/CmdPacket.h"

namespace msgserver {

class ContactBook {
public:
    // The server's answer to one client command of the account.
    std::vector<CCmdPacket> Handle(uint32_t account, const CCmdPacket& command);

    using Attribs = std::map<std::string, std::string>;
    // The account's contacts and groups by id.
    std::map<uint32_t, Attribs> Contacts(uint32_t account) const;
    std::map<uint32_t, Attribs> Groups(uint32_t account) const;

private:
    struct Entry {
        Attribs attribs;
        uint32_t changed = 0;
    };
    struct Book {
        std::map<uint32_t, Entry> contacts, groups;
        std::map<uint32_t, uint32_t> deletedContacts, deletedGroups;  // id -> time
        uint32_t nextContact = 1, nextGroup = 1;
    };
    CCmdPacket Reply(uint32_t account, const char* cmd, const Attribs& attribs) const;

    std::map<uint32_t, Book> m_books;
    uint32_t m_clock = 1000;
};

}  // namespace msgserver
