/*
 * Plays a session server from memory: sign-in, presence, department queries, notes and stored
 * messages. The constructor binds packet commands to handlers; a handler here first records the
 * packet, which wakes waiting tests, then works on shared maps under m_lock and replies after
 * releasing it. Accept ties a user to a connection in m_userConn and m_connUser, and later
 * requests find their user through these. Fixture data and switches are set through the public
 * methods. The mutex is not recursive, so helpers that expect it held and methods that take it
 * must not be mixed up.
 */
#include "msgserver/ImService.h"

#include <ctime>

#include <algorithm>
#include <cctype>

#include "OrgFixture.h"
#include "msgserver/StructureService.h"

namespace msgserver {

namespace {

// Gives the key under which accounts are stored, so that "Ann" and "ANN" find the same one. The
// cast to unsigned char is needed because std::toupper is undefined for negative values.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Decoding stops at the first '='. A character outside the alphabet, including a line break, makes
// the whole result empty instead of cutting it short.
std::string DecodeBase64(const std::string& in) {
    static const std::string table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') break;
        const size_t v = table.find(c);
        if (v == std::string::npos) return {};
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // At most 6 bits are left over between characters, so one more character yields at most
        // one byte. For "TWFu" the values 19 and 22 give 12 bits, of which the upper 8 are 77, the
        // letter M, and 4 remain for the next byte. Older bits that shift out of acc have already
        // been written.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

orgfixture::Org SmallOrg() {
    orgfixture::OrgSpec spec;
    spec.departs = 6;
    spec.mirrors = 0;
    spec.groupBacked = 0;
    spec.inactive = 0;
    spec.users = 12;
    spec.groups = 1;
    spec.membersPerGroup = 4;
    spec.secondDepartEvery = 0;
    spec.inactiveUserEvery = 0;
    return orgfixture::Generate(spec);
}

namespace {

// Keeps empty lines and returns at least one element: an empty text gives one empty line, and "a"
// followed by a line break gives "a" and an empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

}  // namespace

ImService::ImService(Server& server, ChatRelay& relay) : m_server(server), m_relay(relay) {
    server.On("XNS_IM", "LOGIN", [this](Session& s, const CCmdPacket& p) { OnLogin(s, p); });
    server.On("XNS_IM", "LIFE", [this](Session& s, const CCmdPacket& p) { OnLife(s, p); });
    server.On("XNS_IM", "UPDATE_USER_STATUS", [this](Session& s, const CCmdPacket& p) { OnStatus(s, p); });
    // One handler serves the four namespaces; it reads the namespace from the packet to decide
    // whose status is asked for.
    for (const char* xns : {"XNS_IM", "XNS_DEPART", "XNS_GROUP", "XNS_TEMP_GROUP"})
        server.On(xns, "GET_USER_STATUS", [this](Session& s, const CCmdPacket& p) { OnGetStatus(s, p); });
    server.On("XNS_IM", "GET_OFFLINE_SMS", [this](Session& s, const CCmdPacket& p) { OnGetOfflineSms(s, p); });
    RegisterGroups();
    RegisterBroadcasts();
    // The relay gets its group recipients through this callback. GroupUsersOf takes m_lock, so the
    // relay must not be asked to expand a group while this service holds it.
    relay.SetGroupUsers([this](uint32_t groupid) { return GroupUsersOf(groupid); });
    RegisterCommonContacts();
    RegisterUserRecords();
    RegisterPersonalContacts();
    for (const char* cmd : {"NET_NOTE_INFO", "DOWNLOAD_NET_NOTE"})
        server.On("XNS_NOTE", cmd, [this](Session& s, const CCmdPacket& p) { OnNote(s, p); });
    server.On("XNS_DEPART", "UPDATE_DEPART", [this](Session& s, const CCmdPacket& p) { OnUpdateDepart(s, p); });
    server.On("XNS_DEPART", "GET_DEPART_ONLINE_COUNT",
              [this](Session& s, const CCmdPacket& p) { OnDepartOnlineCount(s, p); });
    server.On("XNS_DEPART", "GET_DEPART_ONLINE_LIST",
              [this](Session& s, const CCmdPacket& p) { OnDepartOnlineList(s, p); });
    // Packets without a handler of their own are still recorded, so Count and WaitCount see them
    // although nothing is answered.
    server.OnOther([this](Session&, const CCmdPacket& p) { Record(p); });
}

void ImService::NoteSilence(bool on) {
    std::lock_guard<std::mutex> g(m_lock);
    m_noteSilence = on;
}

// Arms a cut in the middle of note traffic. The number counts answers across requests, and 0
// leaves the connection alone.
void ImService::DropNotesAfter(size_t answers) {
    std::lock_guard<std::mutex> g(m_lock);
    m_noteDropAfter = answers;
}

void ImService::OnNote(Session& s, const CCmdPacket& p) {
    Record(p);
    std::vector<CCmdPacket> answers;
    bool drop = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const uint32_t user = UserOf(s.Id());
        // The packet is recorded already, but m_notes is not touched, so a request that meets the
        // silence changes no note state.
        if (!user || m_noteSilence) return;
        answers = m_notes.Handle(user, p);
        if (m_noteDropAfter) {
            // Armed with 5, a request with 3 answers leaves 2. If the next has 4 answers, the
            // first 2 are sent, the connection is closed and the counter returns to 0, so the cut
            // happens once.
            if (answers.size() >= m_noteDropAfter) {
                answers.resize(m_noteDropAfter);
                drop = true;
                m_noteDropAfter = 0;
            } else {
                m_noteDropAfter -= answers.size();
            }
        }
    }
    for (const CCmdPacket& a : answers) s.Reply(a);
    if (drop) s.Close();
}

// Returns how many notices were pushed, not how many were made: recipients without a connection
// are left out, and their notices are not kept.
size_t ImService::SendSmartNotices(uint32_t account, const std::string& guid) {
    std::vector<std::pair<size_t, CCmdPacket>> out;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (auto& [to, packet] : m_notes.SmartNotices(account, guid)) {
            auto it = m_userConn.find(to);
            if (it != m_userConn.end()) out.emplace_back(it->second, packet);
        }
    }
    for (const auto& [conn, packet] : out) m_server.Push(conn, packet);
    return out.size();
}

void ImService::AddOfflineSms(uint32_t userid, CCmdPacket sms) {
    std::lock_guard<std::mutex> g(m_lock);
    m_offlineSms[userid].push_back(std::move(sms));
}

// Hands out one stored message per request, oldest first, and answers with the finish command when
// none is left. With two messages stored, a client asks three times. A connection that is not
// signed in has user 0 and gets the finish at once.
void ImService::OnGetOfflineSms(Session& s, const CCmdPacket& p) {
    Record(p);
    CCmdPacket answer("XNS_IM", "GET_OFFLINE_SMS_FINISH", 0, 0);
    {
        std::lock_guard<std::mutex> g(m_lock);
        const uint32_t user = UserOf(s.Id());
        answer.SetToUID(user);
        auto& list = m_offlineSms[user];
        if (user && !list.empty()) {
            // The stored packet keeps its other attributes; only the namespace, command and
            // recipient are set for this answer.
            answer = list.front();
            answer.SetXns("XNS_IM");
            answer.SetCmd("GET_OFFLINE_SMS");
            answer.SetToUID(user);
            list.erase(list.begin());
        }
    }
    s.Reply(answer);
}

void ImService::AddDepartChange(CCmdPacket change) {
    std::lock_guard<std::mutex> g(m_lock);
    change.SetXns("XNS_DEPART");
    m_departChanges.push_back(std::move(change));
}

// Replays the stored changes of one department that are newer than the client's time. The
// comparison is strict: with updatetime 100, a change stamped 100 is left out and one stamped 101
// is sent. When nothing matches, no packet is sent.
void ImService::OnUpdateDepart(Session& s, const CCmdPacket& p) {
    Record(p);
    const uint32_t depart = p.GetAttribUL("departid"), since = p.GetAttribUL("updatetime");
    std::vector<CCmdPacket> out;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const CCmdPacket& c : m_departChanges) {
            // A department change is matched by its parent, so asking about a department yields
            // its direct children; a member change is matched by the department itself.
            const bool item = c.GetCmd() == "DEPART_ITEM" && c.GetAttribUL("parentid") == depart;
            const bool member = c.GetCmd() == "DEPART_MEMBER_ITEM" && c.GetAttribUL("departid") == depart;
            if ((item || member) && c.GetAttribUL("updatetime") > since) out.push_back(c);
        }
    }
    for (CCmdPacket& c : out) {
        c.SetToUID(p.GetFromUID());
        s.Reply(c);
    }
}

// The caller holds m_lock. Department 0 stands for all accounts. The accounts are returned as
// copies, in the fixed order of the map, which keeps the pages of the online list consistent while
// the data stays the same.
std::vector<ImService::Account> ImService::DepartAccounts(uint32_t departid) {
    std::vector<Account> out;
    const auto& members = m_departUsers[departid];
    for (auto& [name, a] : m_accounts)  // ordered by account
        if (departid == 0 || members.count(a.userid)) out.push_back(a);
    return out;
}

void ImService::OnDepartOnlineCount(Session& s, const CCmdPacket& p) {
    Record(p);
    const uint32_t depart = p.GetAttribUL("departid");
    uint32_t total = 0, online = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const Account& a : DepartAccounts(depart)) {
            ++total;
            // Status 3 and 4 count as not online. Three accounts with status 0, 3 and 4 give a
            // total of 3 and 1 online.
            if (a.status != 3 && a.status != 4) ++online;
        }
    }
    CCmdPacket answer("XNS_DEPART", "DEPART_ONLINE_COUNT", 0, p.GetFromUID());
    answer.PutAttribUL("departid", depart);
    answer.PutAttribUL("usercount", total);
    answer.PutAttribUL("onlinecount", online);
    s.Reply(answer);
}

// One page of "reccount" online users (page "currpage" from 1), each as an item, then the
// closing counts.
void ImService::OnDepartOnlineList(Session& s, const CCmdPacket& p) {
    Record(p);
    const uint32_t depart = p.GetAttribUL("departid");
    const uint32_t size = std::max<uint32_t>(1, p.GetAttribUL("reccount"));
    const uint32_t page = std::max<uint32_t>(1, p.GetAttribUL("currpage"));
    const uint32_t to = p.GetFromUID();
    std::vector<Account> online;
    uint32_t total = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const Account& a : DepartAccounts(depart)) {
            ++total;
            // In the list of all accounts (department 0) the asker is left out; in a real
            // department it is kept, as the comparison is then with user id 0. The total above
            // still includes the asker.
            if (a.status != 3 && a.status != 4 && a.userid != (depart == 0 ? to : 0)) online.push_back(a);
        }
    }
    // Page 3 with 20 per page starts at index 40; with 45 users online it sends 5 items. Widening
    // before the multiplication lets size_t carry products beyond 32 bits where it is wider. A
    // page past the end sends only the closing packet.
    const size_t first = size_t(page - 1) * size;
    for (size_t i = first; i < online.size() && i < first + size; ++i) {
        const Account& a = online[i];
        CCmdPacket item("XNS_DEPART", "DEPART_ONLINE_USER_ITEM", 0, to);
        item.PutAttribUL("userid", a.userid);
        item.PutAttrib("account", a.account);
        item.PutAttrib("realname", a.realname);
        item.PutAttribUL("status", a.status);
        item.PutAttribUL("departid", depart);
        s.Reply(item);
    }
    CCmdPacket end("XNS_DEPART", "DEPART_ONLINE_LIST", 0, to);
    // The counts cover the whole department, not just this page, so the client can work out how
    // many pages there are.
    end.PutAttribUL("onlinecount", uint32_t(online.size()));
    end.PutAttribUL("usercount", total);
    s.Reply(end);
}

// Loads a generated organisation: accounts first, then the membership indexes, department links,
// user records and groups. Entries with state 0 are skipped for members, departments and groups.
// The accounts go first because AddAccount takes m_lock itself, which would deadlock further down.
void ImService::AddOrg(const orgfixture::Org& org) {
    for (const auto& u : org.users) {
        Account a;
        a.userid = u.info.userid;
        a.account = u.info.account;
        a.realname = u.info.realname;
        // Both secrets follow from the account name: account "ann" signs in with "pw-ann" or with
        // the token "tk-ann".
        a.password = "pw-" + u.info.account;
        a.token = "tk-" + u.info.account;
        a.departid = u.info.departid;
        AddAccount(a);
    }
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& m : org.members)
        if (m.state) m_departUsers[m.departid].insert(m.userid);
    for (const auto& m : org.groupMembers)
        if (m.state && m.type == 0) m_groupUsers[m.groupid].insert(m.userid);
    for (const auto& d : org.departs) {
        if (!d.state) continue;
        m_departParent[d.id] = d.parentid;
        if (d.virtualflag == 1 && d.realid) m_departMirror[d.id] = d.realid;
    }
    for (const auto& u : org.users) {
        m_realnames[u.info.userid] = u.info.realname;
        tagUserInfo r = u.info;
        // The record is what Accept later builds the client's own user information from, so the
        // password is cleared in this copy.
        r.password.clear();
        m_records[r.userid] = r;
    }
    for (const auto& g : org.groups) {
        if (!g.state) continue;
        GroupRecord& r = m_groups[g.id];
        r.id = g.id;
        r.name = g.name;
        r.creator = g.creator;
        r.time = ServerTime();
    }
    for (const auto& m : org.groupMembers) {
        // The count test has to come before the operator[] calls below, which would otherwise
        // create a nameless record for a group that was skipped as inactive.
        if (!m.state || !m_groups.count(m.groupid)) continue;
        if (m.type == 0) m_groups[m.groupid].members[m.userid] = m.role;
        else m_groups[m.groupid].departs.insert(m.userid);
    }
}

// An account whose name differs only in case replaces the earlier one, since the key is in upper
// case.
void ImService::AddAccount(Account account) {
    std::lock_guard<std::mutex> g(m_lock);
    if (account.departid) m_departUsers[account.departid].insert(account.userid);
    m_realnames[account.userid] = account.realname;
    // Must stay the last use of the account: its fields are moved into the map here. The key is
    // still computed from the intact name, because std::move itself moves nothing before the
    // assignment runs.
    m_accounts[Upper(account.account)] = std::move(account);
}

void ImService::OnSignedIn(std::function<void(const Account&)> observer) {
    std::lock_guard<std::mutex> g(m_lock);
    m_signedIn = std::move(observer);
}

// A code other than 0 turns down each following sign-in before its type or account is looked at; 0
// lets sign-ins through again.
void ImService::Refuse(uint16_t code) {
    std::lock_guard<std::mutex> g(m_lock);
    m_refuse = code;
}

void ImService::AnswerLife(bool on) {
    std::lock_guard<std::mutex> g(m_lock);
    m_answerLife = on;
}

void ImService::SetSystemType(uint32_t type, bool updateStructure) {
    std::lock_guard<std::mutex> g(m_lock);
    m_systemType = type;
    m_updateStructure = updateStructure;
}

void ImService::SetPermission(std::string permission) {
    std::lock_guard<std::mutex> g(m_lock);
    m_permission = std::move(permission);
}

// The pointer refers into m_accounts, so the caller holds m_lock and copies what it needs before
// letting go.
const ImService::Account* ImService::Find(const std::string& account) {
    auto it = m_accounts.find(Upper(account));
    return it == m_accounts.end() ? nullptr : &it->second;
}

// Returns 0 for a connection that is not signed in, which the handlers treat as no user. The
// caller holds m_lock.
uint32_t ImService::UserOf(size_t conn) {
    auto it = m_connUser.find(conn);
    return it == m_connUser.end() ? 0 : it->second;
}

// Takes m_lock, so a handler calls it before locking. The notify lets WaitCount check its number
// again.
void ImService::Record(const CCmdPacket& p) {
    std::lock_guard<std::mutex> g(m_lock);
    m_received[p.GetCmd()].push_back(p);
    m_cond.notify_all();
}

// Checks a sign-in and hands the account to Accept. Type 0 compares the password, type 3 a token,
// and type 1 works in two rounds through a sign-on record. The refusal codes tell the cases apart:
// 3 for an unknown account, 4 for a secret that is empty or does not match, 1 for another type.
// The account is looked up before the type is judged, so an unknown name with an odd type gets 3.
void ImService::OnLogin(Session& s, const CCmdPacket& in) {
    Record(in);
    const CCmdPacket& p = in;
    const uint8_t type = p.GetAttribUC("logintype");
    const uint8_t status = p.GetAttribUC("status");
    std::unique_lock<std::mutex> l(m_lock);
    // Releases the lock before replying, so a caller must return straight away and not touch
    // account pointers afterwards.
    auto refuse = [&](uint16_t code) {
        l.unlock();
        CCmdPacket r("XNS_IM", "LOGIN", 0, 0);
        r.PutAttribUS("ret", code);
        s.Reply(r);
    };
    if (m_refuse) return refuse(m_refuse);
    if (type == 1) {
        const std::vector<std::string> lines = Lines(DecodeBase64(p.GetAttrib("logininfo")));
        // The second round is recognised by its content: the decoded text has the sign-on address
        // on line one and the account on line two. Anything else, including text that fails to
        // decode and so comes back empty, gets the record of the first round.
        if (lines.size() < 2 || lines[0] != SsoUrl()) {
            // First round: the sign-on record.
            l.unlock();
            CCmdPacket r("XNS_IM", "LOGIN", 0, 0);
            r.PutAttribUC("logintype", 1);
            r.PutAttrib("loginurl", SsoUrl());
            r.PutAttrib("username", "sso-user");
            r.PutAttrib("password", "sso-Secret-9");
            r.PutAttrib("other", "");
            r.PutAttrib("cookie", "sso-Cookie-7");
            r.PutAttrib("forwardurl", "https://portal.loopback/home");
            r.PutAttrib("failure", "");
            r.PutAttrib("hostname", "*");
            s.Reply(r);
            return;
        }
        const Account* a = Find(lines[1]);
        if (!a) return refuse(3);
        // Copied while the lock is held, because the pointer may go stale after the unlock, and
        // Accept takes the lock again.
        const Account copy = *a;
        l.unlock();
        return Accept(s, copy, status);
    }
    const Account* a = Find(p.GetAttrib("username"));
    if (!a) return refuse(3);
    const std::string secret = p.GetAttrib(type == 3 ? "logininfo" : "userpass");
    if (type != 0 && type != 3) return refuse(1);
    if (secret.empty() || secret != (type == 3 ? a->token : a->password)) return refuse(4);
    const Account copy = *a;
    l.unlock();
    Accept(s, copy, status);
}

// Completes a sign-in: binds the user to this connection, then sends the address packet, the
// user's own record and, last, the LOGIN answer with ret 0. Must be called without m_lock.
void ImService::Accept(Session& s, const Account& a, uint8_t status) {
    std::optional<size_t> older;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_userConn.find(a.userid);
        if (it != m_userConn.end() && it->second != s.Id()) {
            older = it->second;
            // Without this the old connection would still count as the user's, so its requests and
            // the presence broadcasts would go on being served for it. The kick itself is pushed
            // after the lock is released.
            m_connUser.erase(it->second);
        }
        m_userConn[a.userid] = s.Id();
        m_connUser[s.Id()] = a.userid;
        m_accounts[Upper(a.account)].status = status;
    }
    if (older) m_server.Push(*older, CCmdPacket("XNS_IM", "KICK_OUT", 0, a.userid));
    m_relay.BindUser(s.Id(), a.userid);

    CCmdPacket nat("XNS_IM", "LOCAL_NAT_ADDR", 0, a.userid);
    nat.PutAttribUL("natip", 0x7F000001);
    nat.PutAttribUS("natport", 4000);
    nat.PutAttribUL("time", ServerTime());
    s.Reply(nat);
    // The whole own record, as a company server sends it (the card's rules read its role).
    CCmdPacket info;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // A user added with AddAccount alone may have no record; info then starts as an empty
        // packet, and the lines below fill in the identity from the account.
        if (auto it = m_records.find(a.userid); it != m_records.end()) info = UserItemPacket(it->second);
    }
    info.SetXns("XNS_IM");
    info.SetCmd("LOCAL_USER_INFO");
    info.SetFromUID(0);
    info.SetToUID(a.userid);
    info.PutAttribUL("userid", a.userid);
    info.PutAttrib("account", a.account);
    info.PutAttrib("realname", a.realname);
    info.PutAttrib("domain", a.domain);
    if (a.departid) info.PutAttribUL("departid", a.departid);
    s.Reply(info);
    CCmdPacket ok("XNS_IM", "LOGIN", a.userid, a.userid);
    ok.PutAttribUS("ret", 0);
    {
        std::lock_guard<std::mutex> g(m_lock);
        ok.PutAttribUL("systemtype", m_systemType);
        ok.PutAttribUC("updatestructure", m_updateStructure ? 1 : 0);
        if (!m_permission.empty()) ok.PutAttrib("userpermission", m_permission);
    }
    ok.PutAttrib("logobig", "");
    ok.PutAttrib("logosmall", "");
    s.Reply(ok);
    std::function<void(const Account&)> signedIn;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The observer is copied out and called without the lock, so it may call back into this
        // service.
        signedIn = m_signedIn;
        m_cond.notify_all();
    }
    if (signedIn) signedIn(a);
}

// Fixed at 1700000000 unless m_systemClock is set, so packets carry the same time in each run. It
// takes no lock and can be called with m_lock held or not.
uint32_t ImService::ServerTime() const {
    return m_systemClock ? static_cast<uint32_t>(std::time(nullptr)) : 1700000000u;
}

void ImService::OnLife(Session& s, const CCmdPacket& p) {
    Record(p);
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_answerLife) return;
    }
    CCmdPacket r("XNS_IM", "LIFE", 0, p.GetFromUID());
    r.PutAttribUL("time", ServerTime());
    s.Reply(r);
}

void ImService::OnStatus(Session& s, const CCmdPacket& p) {
    Record(p);
    uint32_t user;
    {
        std::lock_guard<std::mutex> g(m_lock);
        user = UserOf(s.Id());
    }
    // The lock was released above because SetPresence takes it again. A status sent before sign-in
    // is recorded but changes nothing.
    if (user) SetPresence(user, p.GetAttribUC("status"));
}

// Stores the status and tells the connections bound to other users; the user's own connection gets
// no copy. The accounts are keyed by name, hence the scan for the id.
void ImService::SetPresence(uint32_t userid, uint8_t status, uint32_t online) {
    std::vector<size_t> others;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (auto& [name, a] : m_accounts)
            if (a.userid == userid) a.status = status;
        for (auto& [conn, user] : m_connUser)
            if (user != userid) others.push_back(conn);
    }
    CCmdPacket p("XNS_IM", "UPDATE_USER_STATUS", userid, 0);
    p.PutAttribUC("status", status);
    p.PutAttribUL("online", online);
    for (size_t conn : others) m_server.Push(conn, p);
}

// Answers with a begin packet, one status per user, an end packet and finally the request itself,
// sent back to the asker. The status packets use XNS_IM whichever namespace was asked.
void ImService::OnGetStatus(Session& s, const CCmdPacket& p) {
    Record(p);
    const std::string xns = p.GetXns();
    std::vector<std::pair<uint32_t, uint8_t>> members;
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::set<uint32_t> ids;
        if (xns == "XNS_IM") ids.insert(p.GetAttribUL("userid"));
        else if (xns == "XNS_DEPART") ids = m_departUsers[p.GetAttribUL("departid")];
        else ids = m_groupUsers[p.GetAttribUL("groupid")];
        for (auto& [name, a] : m_accounts)
            if (ids.count(a.userid)) members.emplace_back(a.userid, a.status);
    }
    const uint32_t to = p.GetFromUID();
    s.Reply(CCmdPacket("XNS_IM", "UPDATE_USER_STATUS_BEGIN", 0, to));
    for (auto& [user, status] : members) {
        CCmdPacket u("XNS_IM", "UPDATE_USER_STATUS", user, to);
        u.PutAttribUC("status", status);
        u.PutAttribUL("online", 0);
        s.Reply(u);
    }
    s.Reply(CCmdPacket("XNS_IM", "UPDATE_USER_STATUS_END", 0, to));
    CCmdPacket echo = p;
    echo.SetToUID(to);
    s.Reply(echo);
}

// Leaves conn untouched when it returns false, so callers must test the result first.
bool ImService::ConnOf(uint32_t userid, size_t& conn) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_userConn.find(userid);
    if (it == m_userConn.end()) return false;
    conn = it->second;
    return true;
}

uint32_t ImService::PresenceOf(uint32_t userid) {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& [name, a] : m_accounts)
        if (a.userid == userid) return a.status;
    // An unknown user gets 4, one of the two values that the department queries count as not
    // online.
    return 4;
}

std::map<uint32_t, uint8_t> ImService::Presences() {
    std::lock_guard<std::mutex> g(m_lock);
    std::map<uint32_t, uint8_t> out;
    for (auto& [name, a] : m_accounts) out[a.userid] = a.status;
    return out;
}

// Waits until the user is bound to a connection. With notOn set to 3, a user still on connection 3
// does not satisfy it, which allows waiting for a new sign-in after a reconnect. The binding is
// made early in Accept, so a true result does not prove that the LOGIN answer has been sent yet.
bool ImService::WaitSignedIn(uint32_t userid, std::optional<size_t> notOn, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(m_lock);
    return m_cond.wait_for(l, timeout, [&] {
        auto it = m_userConn.find(userid);
        return it != m_userConn.end() && (!notOn || it->second != *notOn);
    });
}

size_t ImService::Count(const std::string& cmd) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_received[cmd].size();
}

std::vector<CCmdPacket> ImService::Received(const std::string& cmd) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_received[cmd];
}

// The number is the total since the start, not new arrivals: to wait for one more, take Count
// first and pass that plus one. It returns at once if enough packets are already recorded, and
// false if the time runs out first.
bool ImService::WaitCount(const std::string& cmd, size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(m_lock);
    return m_cond.wait_for(l, timeout, [&] { return m_received[cmd].size() >= n; });
}

}  // namespace msgserver
