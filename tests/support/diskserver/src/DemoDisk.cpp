/*
 * Reads a text of "folder", "file", "version" and "share" records, one per line with fields parted
 * by '|', and builds the disks it describes in a DiskService. Records name each other by keys kept
 * in a map, so an item's line has to come before the lines that refer to it. Folders, files and
 * versions go into the service as their lines are read, while shares are gathered and added after
 * the last line. Department and group members follow at the end, so that the shares reach the
 * right users. When a line fails, the items made before it stay in the service, so a failed load
 * calls for a fresh one.
 */
#include "diskserver/DemoDisk.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "diskserver/DiskService.h"
#include "qzbase/QZPath.h"

namespace diskserver {

namespace {

// Keeps empty fields: "a||b" gives three and an empty line gives one, so f[0] exists for the
// caller. A bar cannot be escaped; one inside a content makes a field too many, and the record's
// size check refuses the line.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t bar = line.find('|', start);
        out.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return out;
        start = bar + 1;
    }
}

// Turns a backslash followed by 'n' into a newline. Other backslashes stay as they are, also one
// at the very end, which the bound on i + 1 keeps from being read past.
std::string Content(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The digest the client takes of a file: the 512 bytes from its middle.
std::string WindowMd5(const std::string& bytes) { return QZ_Base::GetMD5(bytes.substr(bytes.size() / 2, 512)); }

// At most ten digits get as far as stoull, so it cannot throw. The range test is still needed:
// 4294967295 passes, while 4294967296 also has ten digits and is refused. On failure `out` keeps
// its value.
bool Number(const std::string& text, uint32_t& out) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long long v = std::stoull(text);
    if (v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

bool ParseDemoDisk(const std::string& text, const msgserver::DemoOrg& demo, DiskService& disk, std::string& error) {
    const orgfixture::Org& org = demo.org;
    // The maps hold pointers into `org`, which must not change while the text is parsed.
    std::map<std::string, const tagUserInfo*> accounts;
    for (const auto& u : org.users) accounts[u.info.account] = &u.info;
    std::map<uint32_t, const orgfixture::Department*> departs;
    for (const auto& d : org.departs) departs[d.id] = &d;
    std::set<uint32_t> groups;
    for (const auto& g : org.groups) groups.insert(g.id);

    struct Item {
        bool folder = false;
        uint32_t id = 0;
        uint32_t owner = 0;
        std::string name;
        uint64_t size = 0;
        std::string md5;
    };
    std::map<std::string, Item> items;
    std::vector<Share> shares;
    disk.SetOwnDisks(true);

    std::istringstream in(text);
    std::string line;
    size_t lineNo = 0;
    // Returns false so that a check can report and leave in one statement. The count goes up
    // before a line is looked at, so the first line is 1, and skipped comments and blank lines
    // count too.
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // The text may come from a file opened in binary mode, where lines ending in CR LF keep
        // their CR; it would otherwise end up in the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = Fields(line);
        const std::string& kind = f[0];
        auto owner = [&](const std::string& account, uint32_t& id) {
            auto it = accounts.find(account);
            if (it == accounts.end()) return fail("account " + account + " is not in the organisation");
            id = it->second->userid;
            return true;
        };
        // The folder an item goes in: 0 for the top, else one of the owner's.
        auto folderOf = [&](const std::string& key, uint32_t user, uint32_t& id) {
            if (key == "-") {
                id = 0;
                return true;
            }
            auto it = items.find(key);
            if (it == items.end() || !it->second.folder) return fail("folder " + key + " is not in the file");
            // A folder of another account is refused here, because the service's AddFolder and
            // AddFile do not compare the owner given with the parent's.
            if (it->second.owner != user) return fail("folder " + key + " belongs to another account");
            id = it->second.id;
            return true;
        };
        if (kind == "folder") {
            if (f.size() != 5 || f[1].empty() || f[4].empty()) return fail("folder needs key|owner|parent|name");
            if (items.count(f[1])) return fail("item " + f[1] + " is named twice");
            Item item;
            item.folder = true;
            uint32_t parent = 0;
            // The order matters: folderOf compares the folder's owner with item.owner, which the
            // call before it fills in.
            if (!owner(f[2], item.owner) || !folderOf(f[3], item.owner, parent)) return false;
            item.name = f[4];
            item.id = disk.AddFolder(item.name, parent, 0, item.owner);
            items[f[1]] = item;
        } else if (kind == "file") {
            // The name must not be empty, but the content may be: "file|k|bob|-|a.txt|" has six
            // fields and makes a file of 0 bytes.
            if (f.size() != 6 || f[1].empty() || f[4].empty()) return fail("file needs key|owner|folder|name|content");
            if (items.count(f[1])) return fail("item " + f[1] + " is named twice");
            Item item;
            uint32_t folder = 0;
            if (!owner(f[2], item.owner) || !folderOf(f[3], item.owner, folder)) return false;
            item.name = f[4];
            const std::string bytes = Content(f[5]);
            item.size = bytes.size();
            item.md5 = WindowMd5(bytes);
            item.id = disk.AddFile(item.name, folder, item.size, item.md5, item.owner);
            // Needs the id AddFile gave, and a store folder set on the service beforehand, since
            // the bytes are written to a file there.
            disk.SetContent(item.id, bytes, item.md5);
            items[f[1]] = item;
        } else if (kind == "version") {
            if (f.size() != 3) return fail("version needs file key|content");
            auto it = items.find(f[1]);
            if (it == items.end() || it->second.folder) return fail("file " + f[1] + " is not in the file");
            const std::string bytes = Content(f[2]);
            Item& item = it->second;
            item.size = bytes.size();
            item.md5 = WindowMd5(bytes);
            // The key moves on to the new version: a file made as 1000 may become 1001, and later
            // "version" and "share" lines of that key then use 1001. A share copies the id when
            // its line is read, so it belongs after the versions of its file.
            item.id = disk.AddVersion(item.id, item.size, item.md5);
            disk.SetContent(item.id, bytes, item.md5);
        } else if (kind == "share") {
            if (f.size() != 3) return fail("share needs item key|receiver");
            auto it = items.find(f[1]);
            if (it == items.end()) return fail("item " + f[1] + " is not in the file");
            const Item& item = it->second;
            Share s;
            // Kind 0 makes the service work out the lists from sharer and receiver, as for a share
            // that came by request.
            s.kind = 0;
            s.folder = item.folder;
            s.id = item.id;
            s.name = item.name;
            s.size = item.size;
            s.md5 = item.md5;
            s.sharer = item.owner;
            for (const auto& u : org.users)
                if (u.info.userid == item.owner) s.sharename = u.info.realname;
            const std::string& to = f[2];
            const size_t colon = to.find(':');
            // "user:bob" gives "user" and "bob". Without a colon `what` is the whole text and
            // `who` is empty, so a bare "group" fails at Number.
            const std::string what = to.substr(0, colon), who = colon == std::string::npos ? "" : to.substr(colon + 1);
            if (to == "everyone") {
                // friendId stays 0, which the service reads as everybody but the sharer.
                s.type = 3;
            } else if (what == "user") {
                auto u = accounts.find(who);
                if (u == accounts.end()) return fail("account " + who + " is not in the organisation");
                s.type = 0;
                s.friendId = u->second->userid;
                s.sharetoname = u->second->realname;
            } else if (what == "depart") {
                if (!Number(who, s.friendId) || !departs.count(s.friendId))
                    return fail("department " + who + " is not in the organisation");
                s.type = 1;
                s.sharetoname = departs[s.friendId]->name;
            } else if (what == "group") {
                if (!Number(who, s.friendId) || !groups.count(s.friendId))
                    return fail("group " + who + " is not in the organisation");
                s.type = 2;
                for (const auto& g : org.groups)
                    if (g.id == s.friendId) s.sharetoname = g.name;
            } else {
                return fail("share needs a receiver user:<account>, depart:<id>, group:<id> or everyone");
            }
            shares.push_back(s);
        } else {
            return fail("unknown record \"" + kind + "\"");
        }
    }
    // Added only once the whole text has parsed, so a bad line leaves no share behind.
    for (const Share& s : shares) disk.AddShare(s);
    // Who a department or group share reaches: members of the department or one below it.
    std::map<uint32_t, std::pair<std::set<uint32_t>, std::set<uint32_t>>> members;
    for (const auto& m : org.members) {
        if (m.state != 1) continue;
        // Climbs from the member's department to the top: with 3 below 2 below 1, a member of 3
        // gets {3, 2, 1}, so a share with department 1 reaches them too. The bound of 64 steps
        // ends the climb when parents form a ring.
        for (uint32_t d = m.departid, guard = 0; d != 0 && departs.count(d) && guard < 64; ++guard) {
            members[m.userid].first.insert(d);
            d = departs[d]->parentid;
        }
    }
    for (const auto& g : org.groupMembers)
        if (g.state == 1) members[g.userid].second.insert(g.groupid);
    // Indexing `members` makes an empty entry for a user without department or group, so their
    // membership is set as well, to nothing.
    for (const auto& u : org.users) disk.SetMembership(u.info.userid, members[u.info.userid].first, members[u.info.userid].second);
    return true;
}

bool LoadDemoDisk(const std::string& path, const msgserver::DemoOrg& org, DiskService& disk, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!ParseDemoDisk(text.str(), org, disk, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace diskserver
