// The server's notes.
#include "NoteBook.h"

namespace msgserver {
namespace {
const char* const kXns = "XNS_NOTE";
// Fields() copies exactly these keys, so a note saved by Handle holds each of them even when the
// packet lacks one. SmartNotices relies on that when it reads reminduser with at().
const char* const kFields[] = {"guid",       "noticetype", "state", "important", "urgency",   "circletype",
                               "weekcircle", "remindtime", "title", "content",   "reminduser"};

NoteBook::Attribs Fields(const CCmdPacket& p) {
    NoteBook::Attribs a;
    for (const char* k : kFields) a[k] = p.GetAttrib(k);
    return a;
}
}  // namespace

CCmdPacket NoteBook::Reply(uint32_t account, const char* cmd, const Attribs& attribs) const {
    CCmdPacket p(kXns, cmd, account, account);
    for (const auto& [k, v] : attribs) p.PutAttrib(k, v);
    return p;
}

// Saves or replaces the note under its guid and forces state 1, whatever the caller passed; a
// removed guid becomes live again. The clock is shared by all accounts and rises with each change.
void NoteBook::Put(uint32_t account, const Attribs& note) {
    Attribs a = note;
    a["state"] = "1";
    m_books[account][a["guid"]] = {a, ++m_clock, false};
}

// Keeps the entry as a marker instead of erasing it, so a later download can still report the
// deletion with state 0. An unknown guid gets a marker too.
void NoteBook::Remove(uint32_t account, const std::string& guid) {
    Entry& e = m_books[account][guid];
    e.attribs["guid"] = guid;
    e.attribs["state"] = "0";
    e.changed = ++m_clock;
    e.deleted = true;
}

std::vector<CCmdPacket> NoteBook::Handle(uint32_t account, const CCmdPacket& c) {
    const std::string cmd = c.GetCmd();
    std::vector<CCmdPacket> out;
    if (cmd == "NET_NOTE_INFO") {
        const std::string guid = c.GetAttrib("guid");
        if (guid.empty()) return out;
        if (c.GetAttribUL("state") == 1) Put(account, Fields(c));
        else Remove(account, guid);
        out.push_back(Reply(account, "UPLOAD_NOTE_OK", {{"updatetime", std::to_string(m_clock)}, {"guid", guid}}));
    } else if (cmd == "DOWNLOAD_NET_NOTE") {
        // With updatetime 5 the answer holds the entries stamped 6 and later, deletions included,
        // and DOWNLOAD_OVER carries the current clock.
        const uint32_t since = c.GetAttribUL("updatetime");
        for (const auto& [guid, e] : m_books[account])
            if (e.changed > since) out.push_back(Reply(account, "NET_NOTE_INFO", e.attribs));
        out.push_back(Reply(account, "DOWNLOAD_OVER", {{"updatetime", std::to_string(m_clock)}}));
    }
    return out;
}

std::vector<std::pair<uint32_t, CCmdPacket>> NoteBook::SmartNotices(uint32_t account, const std::string& guid) const {
    std::vector<std::pair<uint32_t, CCmdPacket>> out;
    auto book = m_books.find(account);
    if (book == m_books.end()) return out;
    auto it = book->second.find(guid);
    // Deleted entries must stop here: one made by Remove alone has no reminduser, and at() would
    // throw.
    if (it == book->second.end() || it->second.deleted) return out;
    const std::string& persons = it->second.attribs.at("reminduser");
    size_t start = 0;
    // An id counts only when a comma follows it: "12,0,15," gives notices to 12 and 15, and text
    // after the last comma is not read.
    for (size_t comma; (comma = persons.find(',', start)) != std::string::npos; start = comma + 1) {
        const uint32_t to = CCmdPacket::ParseUL(persons.substr(start, comma - start));
        if (to == 0) continue;
        CCmdPacket p = Reply(to, "SMART_NOTICE", it->second.attribs);
        p.PutAttribUL("fromuid", account);
        out.emplace_back(to, p);
    }
    return out;
}

std::map<std::string, NoteBook::Attribs> NoteBook::Notes(uint32_t account) const {
    std::map<std::string, Attribs> out;
    auto it = m_books.find(account);
    if (it != m_books.end())
        for (const auto& [guid, e] : it->second)
            if (!e.deleted) out[guid] = e.attribs;
    return out;
}

}  // namespace msgserver
