/*
 * Reads a demo organisation from a text of bar-separated records and runs a set of services for it
 * on one messaging server. ParseDemoOrg checks the records and their references and hands over a
 * result only if the whole text is good; LoadDemoOrg does the same for a file. DemoServices
 * creates the services, adds an account for each user, and then connects them through callbacks
 * for sign-ins, closed connections and finished uploads. Its destructor takes down the file and
 * relay servers before it deletes their temporary folder.
 */
#include "msgserver/DemoOrg.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "datarelay/DataRelay.h"
#include "fileserver/FileServer.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/DemoPortal.h"
#include "msgserver/FileOffers.h"
#include "msgserver/ImService.h"
#include "msgserver/Rendezvous.h"
#include "msgserver/StructureService.h"

namespace msgserver {

namespace {

// Splits at each bar and keeps empty fields: "a||b" gives "a", "" and "b". There is at least one
// field even for an empty text, which is why the parser can read f[0] without a check.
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

// Accepts plain decimal digits only and leaves out unchanged on failure. The limit of ten digits
// keeps stoull from throwing; 4294967296 passes that limit and is then refused by the range check.
bool Number(const std::string& text, uint32_t& out) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long long v = std::stoull(text);
    if (v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

// Works on a local DemoOrg, so out is untouched when parsing fails. The first problem ends the
// parse, with its line number in error.
bool ParseDemoOrg(const std::string& text, DemoOrg& out, std::string& error) {
    DemoOrg demo;
    orgfixture::Org& org = demo.org;
    std::set<uint32_t> departs, users, groups;
    std::set<std::string> accounts;
    struct Later {
        size_t line;
        std::string what;
        uint32_t id;
        char kind;  // 'd' department, 'u' user, 'g' group
    };
    // References are collected here and checked after the last line, so a record may name a
    // department, user or group that is defined further down.
    std::vector<Later> refs;
    std::istringstream in(text);
    std::string line;
    size_t lineNo = 0;
    // Takes the number from lineNo at the time of the call and always returns false, so that
    // callers can return its result directly.
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // getline leaves the carriage return of a CRLF line in place, where it would become part
        // of the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = Fields(line);
        const std::string& kind = f[0];
        // A missing field fails like a malformed one, so the index needs no check of its own.
        auto num = [&](size_t i, uint32_t& v) { return i < f.size() && Number(f[i], v); };
        uint32_t a = 0, b = 0, c = 0, d = 0;
        if (kind == "stamps") {
            if (f.size() != 3 || !num(1, a) || !num(2, b)) return fail("stamps needs two numbers");
            org.structTime = a;
            org.userTime = b;
        } else if (kind == "depart" || kind == "inactive") {
            if (f.size() != 5 || !num(1, a) || !num(2, b) || !num(3, c) || f[4].empty())
                return fail(kind + " needs an id, a parent, a sort id and a name");
            // Active, inactive and mirror departments share this set, so an id can be used only
            // once among all three.
            if (!departs.insert(a).second) return fail("department " + f[1] + " is named twice");
            orgfixture::Department dep;
            // An ordinary department is its own real one; a mirror record names another department
            // here.
            dep.id = dep.realid = a;
            dep.parentid = b;
            dep.sortid = c;
            dep.name = f[4];
            dep.state = kind == "depart" ? 1 : 0;
            // Parent 0 marks a root and is not looked up; any other parent must turn up in the
            // file.
            if (b == 0) org.roots.push_back(a);
            else refs.push_back({lineNo, f[2], b, 'd'});
            org.departs.push_back(dep);
        } else if (kind == "mirror") {
            // Unlike a department, a mirror cannot be a root, so parent 0 is refused.
            if (f.size() != 6 || !num(1, a) || !num(2, b) || !num(3, c) || !num(4, d) || f[5].empty() || b == 0)
                return fail("mirror needs an id, a parent, a real id, a sort id and a name");
            if (!departs.insert(a).second) return fail("department " + f[1] + " is named twice");
            orgfixture::Department dep;
            dep.id = a;
            dep.parentid = b;
            dep.realid = c;
            dep.sortid = d;
            dep.virtualflag = 1;
            dep.name = f[5];
            refs.push_back({lineNo, f[2], b, 'd'});
            refs.push_back({lineNo, f[3], c, 'd'});
            org.departs.push_back(dep);
        } else if (kind == "user") {
            uint32_t sex = 0, presence = 0, sort = 0;
            // All eleven fields must be there, but the position and the mobile number may be empty
            // between their bars.
            if (f.size() != 11 || !num(1, a) || f[2].empty() || f[3].empty() || !num(4, sex) || sex > 1 ||
                !num(5, presence) || presence > 4 || !num(6, b) || !num(7, sort) || f[8].empty())
                return fail("user needs an id, an account, a password, a sex (0 or 1), a presence (0 to 4), "
                            "a department, a sort id, a name, a position and a mobile number");
            if (!users.insert(a).second) return fail("user " + f[1] + " is named twice");
            // Accounts are compared without regard to case, so "amy" and "AMY" clash, while the
            // account itself is stored as written.
            std::string upper = f[2];
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (!accounts.insert(upper).second) return fail("account " + f[2] + " is named twice");
            orgfixture::User u;
            tagUserInfo& info = u.info;
            info.userid = a;
            info.account = f[2];
            info.sex = static_cast<uint8_t>(sex);
            info.status = static_cast<uint8_t>(presence);
            info.departid = b;
            info.realname = f[8];
            info.position = f[9];
            info.mobile = f[10];
            info.email = f[2] + "@demo.example";
            info.domain = "corp";
            info.role = 5;
            info.updatetime = org.userTime;
            // The name in lower case without spaces: "Amy Lin" becomes "amylin".
            for (char ch : f[8])
                if (ch != ' ') info.pinyinname += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            refs.push_back({lineNo, f[6], b, 'd'});
            orgfixture::Membership m;
            m.departid = b;
            m.userid = a;
            m.sortid = sort;
            // The department in the user record is the default one; "also" records add further
            // memberships without setting this flag.
            m.isdefault = 1;
            org.members.push_back(m);
            // Passwords are kept beside the organisation, by user id, and DemoServices joins them
            // to the accounts.
            demo.passwords[a] = f[3];
            org.users.push_back(u);
        } else if (kind == "also") {
            if (f.size() != 4 || !num(1, a) || !num(2, b) || !num(3, c))
                return fail("also needs a department, a user id and a sort id");
            refs.push_back({lineNo, f[1], a, 'd'});
            refs.push_back({lineNo, f[2], b, 'u'});
            orgfixture::Membership m;
            m.departid = a;
            m.userid = b;
            m.sortid = c;
            org.members.push_back(m);
        } else if (kind == "group") {
            if (f.size() != 4 || !num(1, a) || !num(2, b) || f[3].empty())
                return fail("group needs an id, a creator and a name");
            if (!groups.insert(a).second) return fail("group " + f[1] + " is named twice");
            refs.push_back({lineNo, f[2], b, 'u'});
            orgfixture::Group g;
            g.id = a;
            g.creator = b;
            g.name = f[3];
            org.groups.push_back(g);
        } else if (kind == "member") {
            // The role may be empty, but its bar may not be missing: "member|3|7|" has four
            // fields, "member|3|7" only three.
            if (f.size() != 4 || !num(1, a) || !num(2, b) || (f[3] != "" && f[3] != "creator" && f[3] != "manager"))
                return fail("member needs a group, a user id and a role (creator, manager or empty)");
            refs.push_back({lineNo, f[1], a, 'g'});
            refs.push_back({lineNo, f[2], b, 'u'});
            orgfixture::GroupMember m;
            m.groupid = a;
            m.userid = b;
            m.role = f[3];
            org.groupMembers.push_back(m);
        } else {
            return fail("unknown record \"" + kind + "\"");
        }
    }
    for (const Later& r : refs) {
        const std::set<uint32_t>& known = r.kind == 'd' ? departs : r.kind == 'u' ? users : groups;
        if (!known.count(r.id)) {
            // fail reports lineNo, which by now is the last line, so it is set back to the record
            // that holds the reference.
            lineNo = r.line;
            return fail(std::string(r.kind == 'd' ? "department " : r.kind == 'u' ? "user " : "group ") + r.what +
                        " is not in the file");
        }
    }
    // The error carries the number of the last line read, or 0 for an empty text.
    if (org.users.empty()) return fail("the file has no users");
    // Names are filled in only now, because a department may come after its users in the text.
    for (orgfixture::User& u : org.users)
        if (const orgfixture::Department* dep = org.FindDepart(u.info.departid)) u.info.depart = dep->name;
    out = std::move(demo);
    return true;
}

bool LoadDemoOrg(const std::string& path, DemoOrg& out, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << f.rdbuf();
    if (!ParseDemoOrg(text.str(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// The ImService is given a reference to the relay, and members are initialised in the order of
// their declaration, so m_relay has to stay declared before m_service.
DemoServices::DemoServices(Server& messaging, const DemoOrg& demo, std::function<void(const std::string&)> log)
    : m_relay(std::make_unique<ChatRelay>(messaging)),
      m_service(std::make_unique<ImService>(messaging, *m_relay)),
      m_structure(std::make_unique<StructureService>(messaging, demo.org)),
      m_portal(std::make_shared<DemoPortal>()) {
    m_service->AddOrg(demo.org);
    std::error_code ec;
    std::string folder = (std::filesystem::temp_directory_path(ec) / "qz-demofiles-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place. If it fails, m_fileFolder
    // stays empty, the file server gets a path that is not expected to exist, and the destructor
    // has nothing to delete.
    if (::mkdtemp(folder.data())) m_fileFolder = folder;
    m_files = std::make_unique<fileserver::FileServer>(m_fileFolder.empty() ? "/nonexistent" : m_fileFolder,
                                                       fileserver::Script{}, false);
    m_fileOffers = std::make_unique<FileOffers>(messaging, *m_relay, "127.0.0.1", m_files->Port());
    m_dataRelay = std::make_unique<datarelay::Relay>();
    // Needs the port of the data relay, so that one has to be created first.
    m_rendezvous = std::make_unique<Rendezvous>(m_dataRelay->Port());
    const uint16_t relayPort = m_dataRelay->Port();
    FileOffers* offers = m_fileOffers.get();
    // Holds a plain pointer to the FileOffers object, which therefore has to outlive the file
    // server.
    m_files->OnUploadDone([offers](uint32_t fileId, const std::string&) { offers->UploadFinished(fileId); });
    for (const orgfixture::User& u : demo.org.users) {
        ImService::Account a;
        a.userid = u.info.userid;
        a.account = u.info.account;
        a.realname = u.info.realname;
        // at throws for a user without a password; ParseDemoOrg stores one for each user it
        // accepts.
        a.password = demo.passwords.at(u.info.userid);
        a.token = "tk-" + u.info.account;
        a.domain = u.info.domain;
        a.status = u.info.status;
        a.departid = u.info.departid;  // LOCAL_USER_INFO names the default department
        m_service->AddAccount(a);
    }
    std::vector<uint32_t> ids;
    for (const orgfixture::User& u : demo.org.users) ids.push_back(u.info.userid);
    // The callbacks below keep this plain pointer, so none of them may run after m_service is
    // gone.
    ImService* service = m_service.get();
    m_structure->SetPresenceOf([service] { return service->Presences(); });
    messaging.OnClosed([service, ids, log](size_t conn) {
        for (uint32_t id : ids) {
            size_t at = 0;
            // Only a user whose current connection is the one that closed goes off-line. A user
            // who is already at 4 is skipped, which avoids a second change and a second log line.
            if (service->ConnOf(id, at) && at == conn && service->PresenceOf(id) != 4) {
                service->SetPresence(id, 4);
                if (log) log("off-line " + std::to_string(id));
            }
        }
    });
    // A sign-in is a presence change for everybody else.
    m_service->OnSignedIn([service, log, offers = m_offers, portal = m_portal, relayPort](const ImService::Account& a) {
        // Writes back the presence the user already has; the call is made for its announcement,
        // not for a new value.
        service->SetPresence(a.userid, static_cast<uint8_t>(service->PresenceOf(a.userid)));
        // The media relay of this server.
        CCmdPacket mcu("XNS_IM", "MCU_ITEM", 0, a.userid);
        mcu.PutAttrib("ip0", "127.0.0.1");
        mcu.PutAttrib("ip1", "127.0.0.1");
        mcu.PutAttrib("ip2", "127.0.0.1");
        mcu.PutAttribUS("port", relayPort);
        service->PushTo(a.userid, mcu);
        // The enterprise index: the IM module's own pane on the page of the people, first, and
        // the offered panels and applications after it.
        struct Entry {
            uint32_t id;
            const char* name;
            uint8_t kind;  // 2: a panel on the page of the people; 4: the application bar
            const char* url;
            const char* icon;
        };
        std::vector<Entry> entries{{1, "消息", 2, "im.dll", "tab_im.png"}};
        // The offers are read at each sign-in, so a user gets the panels that are on offer at that
        // moment.
        if (offers->addressBook) entries.push_back({2, "通讯录", 2, "contact.dll", "tab_contact.png"});
        if (offers->notes) entries.push_back({3, "便签", 2, "note.dll", "tab_note.png"});
        if (offers->disk) entries.push_back({4, "网络硬盘", 4, "qzcloud.dll", "app_disk.png"});
        for (const Entry& e : entries) {
            CCmdPacket tab("XNS_DEPART", "ENTERPRISE_INDEX", 0, a.userid);
            tab.PutAttribUL("id", e.id);
            tab.PutAttrib("indexname", e.name);
            tab.PutAttribUC("moduletype", e.kind);
            tab.PutAttribUC("indextype", 1);  // a module, not a web page
            tab.PutAttrib("url", e.url);
            tab.PutAttrib("iconname", e.icon);
            // Turns the ids round so that the tabs appear in id order: id 1 gets 9 and id 4 gets
            // 6. The subtraction is unsigned, so an id above 10 would wrap to a huge value.
            tab.PutAttribUL("sortid", 10 - e.id);  // the tab strip shows the larger sort ids first
            tab.PutAttribUL("updatetime", 1);
            tab.PutAttribUC("valid", 1);
            service->PushTo(a.userid, tab);
        }
        // If the portal did not start, its Url is empty and KnowledgeTabs leaves out the web page
        // tab.
        for (const CCmdPacket& k : KnowledgeTabs(a.userid, portal->Url("/"))) service->PushTo(a.userid, k);
        if (log) log("signed in " + a.account + " " + std::to_string(a.userid));
    });
    // What follows only writes to the log, so set up anything that is needed without one above
    // this line.
    if (!log) return;
    m_structure->OnAnswered([log](uint32_t userid, size_t packets) {
        log("organisation for " + std::to_string(userid) + ": " + std::to_string(packets) + " packets");
    });
}

uint16_t DemoServices::PortalPort() const { return m_portal->Port(); }

DemoServices::~DemoServices() {
    // The file server goes first: it uses the folder deleted below, and its upload callback uses
    // m_fileOffers, which lives until the members are destroyed after this body.
    m_files.reset();
    m_rendezvous.reset();
    m_dataRelay.reset();
    std::error_code ec;
    // The overload with an error code does not throw when the removal fails, which matters in a
    // destructor.
    if (!m_fileFolder.empty()) std::filesystem::remove_all(m_fileFolder, ec);
}

}  // namespace msgserver
