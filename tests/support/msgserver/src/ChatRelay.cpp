/*
 * Relays chat lines, group messages and call commands between the connections of signed-in users.
 * LOGIN or BindUser ties a connection to a user, and this must come first, since packets from an
 * unbound connection are dropped. Lines are held for each recipient under a msgid of the relay's
 * own and pushed at once if the recipient has a connection; SEND_OK or a leave-message fetch takes
 * them out again. m_lock guards the shared maps, while callbacks, closes and pushes happen after
 * it is released. Changes to the held lines wake the waiters on m_cond.
 */
#include "msgserver/ChatRelay.h"

#include <algorithm>
#include <ctime>

namespace msgserver {

namespace {
// Seconds since 1970, as clients read a line's "time".
std::string NowText() { return std::to_string(static_cast<long long>(std::time(nullptr))); }
}  // namespace

// The handlers capture this and run on the server thread, so the server has to be stopped before
// the relay is destroyed.
ChatRelay::ChatRelay(Server& server) : m_server(server) {
    server.On("XNS_IM", "LOGIN", [this](Session& s, const CCmdPacket& p) { OnLogin(s, p); });
    server.On("XNS_IM", "MESSAGE", [this](Session& s, const CCmdPacket& p) { OnMessage(s, p); });
    server.On("XNS_IM", "SEND_OK", [this](Session& s, const CCmdPacket& p) { OnSendOk(s, p); });
    server.On("XNS_IM", "GET_USER_LEAVE_MSG", [this](Session& s, const CCmdPacket& p) { OnLeaveMsg(s, p); });
    server.On("XNS_IM", "USER_DATA", [this](Session& s, const CCmdPacket& p) { OnUserData(s, p); });
    // The commands of video calls travel like user data.
    for (const char* cmd : {"CALL", "CALL_ACK", "ANSWER", "HUANGUP"})
        server.On("XNS_IM", cmd, [this](Session& s, const CCmdPacket& p) { OnUserData(s, p); });
    server.On("XNS_GROUP", "GROUP_MSG", [this](Session& s, const CCmdPacket& p) { OnGroupMsg(s, p); });
    // One handler serves SEND_OK in all three namespaces because their msgids come from the same
    // counter.
    server.On("XNS_GROUP", "SEND_OK", [this](Session& s, const CCmdPacket& p) { OnSendOk(s, p); });
    server.On("XNS_TEMP_GROUP", "SEND_OK", [this](Session& s, const CCmdPacket& p) { OnSendOk(s, p); });
    for (const char* cmd : {"CREATE_TEMP_GROUP", "JOIN_TEMP_GROUP", "EXIT_TEMP_GROUP", "EDIT_GROUP_NAME",
                            "GET_TEMP_GROUP_MEMBER", "TEMP_GROUP_MSG"})
        server.On("XNS_TEMP_GROUP", cmd, [this](Session& s, const CCmdPacket& p) { OnTempGroup(s, p); });
}

void ChatRelay::SetDepartUsers(DepartUsers users) {
    std::lock_guard<std::mutex> g(m_lock);
    m_departUsers = std::move(users);
}

// Gives a copy of the group's entries as pairs of type and id, type 0 being a user and any other a
// department. An unknown group gives an empty list.
std::vector<std::pair<uint32_t, uint32_t>> ChatRelay::TempMembers(uint32_t groupid) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_temp.find(groupid);
    return it == m_temp.end() ? std::vector<std::pair<uint32_t, uint32_t>>() : it->second.members;
}

// Expands the entries to single users, each listed once. With entries {0,5} and {1,9}, where
// department 9 holds users 5 and 6, the result is 5, 6. It takes m_lock itself, so it must be
// called without it.
std::vector<uint32_t> ChatRelay::TempUsers(uint32_t groupid) {
    std::vector<std::pair<uint32_t, uint32_t>> members = TempMembers(groupid);
    DepartUsers departs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The callback is copied so that it can run with the lock released.
        departs = m_departUsers;
    }
    std::vector<uint32_t> out;
    auto add = [&](uint32_t id) {
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    };
    for (auto [type, id] : members) {
        if (type == 0) add(id);
        else if (departs)
            for (uint32_t u : departs(id)) add(u);
    }
    return out;
}

// Holds one copy for each member but the sender; the caller has m_lock. Every copy gets its own
// msgid, so two recipients may get 7 and 8 and each acknowledges only its own. Nothing is sent
// here: copies for members with a connection are added to out, for the caller to push once the
// lock is released.
void ChatRelay::Fan(const CCmdPacket& p, const std::vector<uint32_t>& members, uint32_t sender,
                    std::vector<std::pair<size_t, CCmdPacket>>& out) {
    for (uint32_t member : members) {
        if (member == sender) continue;
        CCmdPacket copy = p;
        copy.SetToUID(member);
        const uint32_t msgid = m_nextMsgId++;
        copy.PutAttribUL("msgid", msgid);
        auto it = m_userConn.find(member);
        const bool online = it != m_userConn.end();
        m_held[member].push_back({msgid, copy, online, online ? it->second : 0});
        if (online) out.emplace_back(it->second, copy);
    }
}

// Creating a group is open to any bound user; the other commands need membership. Messages are
// held and fanned out like group messages, while joins, exits and renames change the group and
// send a notice that is not held.
void ChatRelay::OnTempGroup(Session& s, const CCmdPacket& in) {
    CCmdPacket p = in;
    bool close = false, keep = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        keep = Prepare(s, p, &close);
    }
    if (!keep) {
        if (close) s.Close();
        return;
    }
    const std::string cmd = p.GetCmd();
    const uint32_t sender = p.GetFromUID();
    if (cmd == "CREATE_TEMP_GROUP") {
        uint32_t groupid = 0;
        {
            std::lock_guard<std::mutex> g(m_lock);
            groupid = m_nextTempGroup++;
            // The creator starts as the only member. The answer returns the client's own
            // clientgroupid beside the new groupid, so that the client can match the two.
            m_temp[groupid] = {p.GetAttrib("groupname"), {{0, sender}}};
        }
        CCmdPacket answer("XNS_TEMP_GROUP", "CREATE_TEMP_GROUP", 0, sender);
        answer.PutAttribUL("clientgroupid", p.GetAttribUL("clientgroupid"));
        answer.PutAttribUL("groupid", groupid);
        s.Reply(answer);
        return;
    }
    const uint32_t groupid = p.GetAttribUL("groupid");
    const auto members = TempMembers(groupid);
    // The sender needs a user entry of its own; being covered by a department entry is not enough.
    // An unknown group has no entries, so its packets are dropped here too.
    if (std::find(members.begin(), members.end(), std::pair<uint32_t, uint32_t>{0, sender}) == members.end()) {
        std::lock_guard<std::mutex> g(m_lock);
        m_dropped.push_back(p);  // only a member speaks for the group
        return;
    }
    if (cmd == "GET_TEMP_GROUP_MEMBER") {
        // Departments are listed as single entries with their type, not expanded to users. The
        // FINISH packet closes the list.
        for (auto [type, id] : members) {
            CCmdPacket item("XNS_TEMP_GROUP", "GET_TEMP_GROUP_MEMBER", 0, sender);
            item.PutAttribUL("groupid", groupid);
            item.PutAttribUL("userid", id);
            item.PutAttribUL("type", type);
            s.Reply(item);
        }
        CCmdPacket fin("XNS_TEMP_GROUP", "GET_TEMP_GROUP_MEMBER_FINISH", 0, sender);
        fin.PutAttribUL("groupid", groupid);
        s.Reply(fin);
        return;
    }
    // Taken before any change, so that someone who leaves is still told of it. For a message this
    // is the list of recipients.
    std::vector<uint32_t> before = TempUsers(groupid);
    std::vector<std::pair<size_t, CCmdPacket>> out;
    if (cmd == "TEMP_GROUP_MSG") {
        {
            std::lock_guard<std::mutex> g(m_lock);
            Fan(p, before, sender, out);
        }
        m_cond.notify_all();
        CCmdPacket ok("XNS_TEMP_GROUP", "SEND_OK", 0, sender);
        ok.PutAttrib("msgid", in.GetAttrib("msgid"));
        ok.PutAttribUL("groupid", groupid);
        s.Reply(ok);
    } else {
        CCmdPacket notice("XNS_TEMP_GROUP", cmd, sender, 0);
        notice.PutAttribUL("groupid", groupid);
        {
            std::lock_guard<std::mutex> g(m_lock);
            auto& list = m_temp[groupid].members;
            if (cmd == "JOIN_TEMP_GROUP") {
                // Any type other than 0 is stored as 1, so that equal entries compare equal.
                // Joining twice adds no second entry, but the notice still goes out.
                const std::pair<uint32_t, uint32_t> m{p.GetAttribUL("type") ? 1u : 0u, p.GetAttribUL("userid")};
                if (std::find(list.begin(), list.end(), m) == list.end()) list.push_back(m);
                notice.PutAttribUL("userid", m.second);
                notice.PutAttribUL("type", m.first);
            } else if (cmd == "EXIT_TEMP_GROUP") {
                // Removes only the sender's own user entry; a sender who also belongs to a listed
                // department stays among the recipients.
                list.erase(std::remove(list.begin(), list.end(), std::pair<uint32_t, uint32_t>{0, sender}), list.end());
                notice.PutAttribUL("fromuid", sender);
                notice.PutAttribUL("type", 0);
            } else {
                m_temp[groupid].name = p.GetAttrib("groupname");
                notice.PutAttrib("groupname", p.GetAttrib("groupname"));
            }
        }
        // TempUsers takes the lock itself, so it is called between the two locked blocks. The
        // notice goes to the users before and after the change: if 5 and 6 were in and 6 leaves,
        // after is 5 and the loop adds 6 back.
        std::vector<uint32_t> after = TempUsers(groupid);
        for (uint32_t u : before)
            if (std::find(after.begin(), after.end(), u) == after.end()) after.push_back(u);
        std::lock_guard<std::mutex> g(m_lock);
        for (uint32_t u : after) {
            auto it = m_userConn.find(u);
            // Users without a connection miss the notice, as it is not kept for them.
            if (it == m_userConn.end()) continue;
            CCmdPacket copy = notice;
            copy.SetToUID(u);
            out.emplace_back(it->second, copy);
        }
    }
    for (auto& [conn, packet] : out) m_server.Push(conn, packet);
}

// The newest binding receives the user's traffic. If user 5 signs in on connection 0 and then on
// 2, lines go to 2, while packets from 0 still count as sent by user 5.
void ChatRelay::BindUser(size_t conn, uint32_t userid) {
    BindHook hook;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_connUser[conn] = userid;
        m_userConn[userid] = conn;
        hook = m_bindHook;
    }
    // Called after the lock is released, so the hook may call back into the relay, for example
    // ConnOf.
    if (hook) hook(userid, conn);
}

void ChatRelay::SetBindHook(BindHook hook) {
    std::lock_guard<std::mutex> g(m_lock);
    m_bindHook = std::move(hook);
}

// Send type 3 means a temporary group; every other type goes to the group callback, and without
// one the list is empty. Call it without m_lock held.
std::vector<uint32_t> ChatRelay::GroupMembers(uint8_t sendType, uint32_t groupid) {
    if (sendType == 3) return TempUsers(groupid);
    GroupUsers users;
    {
        std::lock_guard<std::mutex> g(m_lock);
        users = m_groupUsers;
    }
    return users ? users(groupid) : std::vector<uint32_t>();
}

void ChatRelay::SetGroupUsers(GroupUsers users) {
    std::lock_guard<std::mutex> g(m_lock);
    m_groupUsers = std::move(users);
}

// Leaves conn untouched when it returns false. True means the user was bound to that connection,
// not that it is still open.
bool ChatRelay::ConnOf(uint32_t userid, size_t& conn) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_userConn.find(userid);
    if (it == m_userConn.end()) return false;
    conn = it->second;
    return true;
}

// Each call covers one packet, so calling it twice swallows the next two of that command. It takes
// effect in Prepare, so commands that do not pass through there, such as SEND_OK, are not
// affected.
void ChatRelay::SwallowNext(const std::string& cmd) {
    std::lock_guard<std::mutex> g(m_lock);
    m_swallow.push_back(cmd);
}

std::vector<CCmdPacket> ChatRelay::Held(uint32_t userid) {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<CCmdPacket> out;
    for (const Held_& h : m_held[userid]) out.push_back(h.packet);
    return out;
}

std::vector<CCmdPacket> ChatRelay::Dropped() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_dropped;
}

// Waits for exactly n held lines, not at least n: with three held, a wait for two succeeds only
// after one is taken out. Returns false on timeout.
bool ChatRelay::WaitHeldCount(uint32_t userid, size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(m_lock);
    return m_cond.wait_for(l, timeout, [&] { return m_held[userid].size() == n; });
}

// Stores a line as though it had arrived while the recipient was away. It is marked as not
// forwarded, so it goes out at the next leave-message fetch even if the user is connected. A
// "time" already in the line is kept.
void ChatRelay::Leave(CCmdPacket line) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!line.HasAttrib("time")) line.PutAttrib("time", NowText());
        const uint32_t msgid = m_nextMsgId++;
        line.PutAttribUL("msgid", msgid);
        m_held[line.GetToUID()].push_back({msgid, line, false, 0});
    }
    m_cond.notify_all();
}

void ChatRelay::CloseOnNext(const std::string& cmd) {
    std::lock_guard<std::mutex> g(m_lock);
    m_closeOn.push_back(cmd);
}

// Common gate for packets to be relayed; the caller holds m_lock. On false the packet is already
// in m_dropped and must not be handled further. On true it carries the bound user as sender and
// has a time.
bool ChatRelay::Prepare(Session& s, CCmdPacket& p, bool* close) {
    // A pending close is looked at before a pending swallow, and only for callers that pass close.
    // The connection is not closed here because the lock is held; the caller does it afterwards.
    if (auto c = std::find(m_closeOn.begin(), m_closeOn.end(), p.GetCmd()); close && c != m_closeOn.end()) {
        m_closeOn.erase(c);
        m_dropped.push_back(p);
        *close = true;
        return false;
    }
    auto it = std::find(m_swallow.begin(), m_swallow.end(), p.GetCmd());
    auto user = m_connUser.find(s.Id());
    // A pending swallow is used up even when the connection has no user, as either reason drops
    // the packet.
    if (it != m_swallow.end() || user == m_connUser.end()) {
        if (it != m_swallow.end()) m_swallow.erase(it);
        m_dropped.push_back(p);
        return false;
    }
    // The sender is the user bound to the connection, whatever the packet says.
    p.SetFromUID(user->second);
    if (!p.HasAttrib("time")) p.PutAttrib("time", NowText());
    return true;
}

// Only binds the connection; a missing or zero userid leaves it unbound.
void ChatRelay::OnLogin(Session& s, const CCmdPacket& p) {
    const uint32_t userid = p.GetAttribUL("userid");
    if (userid) BindUser(s.Id(), userid);
}

void ChatRelay::OnMessage(Session& s, const CCmdPacket& in) {
    CCmdPacket p = in;
    size_t to = 0;
    bool online = false;
    uint32_t sender = 0;
    bool close = false, keep = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        keep = Prepare(s, p, &close);
    }
    if (!keep) {
        if (close) s.Close();  // outside the lock: the close handlers ask the relay
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_lock);
        sender = p.GetFromUID();
        const uint32_t recipient = p.GetToUID();
        const uint32_t msgid = m_nextMsgId++;
        p.PutAttribUL("msgid", msgid);
        auto it = m_userConn.find(recipient);
        if (it != m_userConn.end()) {
            online = true;
            to = it->second;
        }
        // Held before it is pushed, so the recipient's SEND_OK finds the entry. The connection is
        // stored with it, as OnLeaveMsg later compares it; it has no meaning when online is false.
        m_held[recipient].push_back({msgid, p, online, to});
    }
    m_cond.notify_all();
    CCmdPacket ok("XNS_IM", "SEND_OK", 0, sender);
    // Read from the incoming packet because p now carries the relay's msgid, while the sender
    // knows the line by its own number.
    ok.PutAttrib("msgid", in.GetAttrib("msgid"));
    s.Reply(ok);
    if (online) m_server.Push(to, p);
}

void ChatRelay::OnGroupMsg(Session& s, const CCmdPacket& in) {
    CCmdPacket p = in;
    bool close = false, keep = false;
    GroupUsers users;
    {
        std::lock_guard<std::mutex> g(m_lock);
        keep = Prepare(s, p, &close);
        users = m_groupUsers;
    }
    if (!keep) {
        if (close) s.Close();
        return;
    }
    const uint32_t sender = p.GetFromUID();
    // The callback runs without the lock. With no callback set the list is empty, so the sender is
    // not found in it and the message is dropped.
    std::vector<uint32_t> members = users ? users(p.GetAttribUL("groupid")) : std::vector<uint32_t>();
    std::vector<std::pair<size_t, CCmdPacket>> out;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Only a member speaks in the group.
        if (std::find(members.begin(), members.end(), sender) == members.end()) {
            m_dropped.push_back(p);
            return;
        }
        Fan(p, members, sender, out);
    }
    m_cond.notify_all();
    CCmdPacket ok("XNS_GROUP", "SEND_OK", 0, sender);
    ok.PutAttrib("msgid", in.GetAttrib("msgid"));
    ok.PutAttribUL("groupid", p.GetAttribUL("groupid"));
    s.Reply(ok);
    for (auto& [conn, packet] : out) m_server.Push(conn, packet);
}

// Takes the acknowledged line off the list of the user bound to this connection, so nobody can
// acknowledge another user's line. An unknown msgid changes nothing.
void ChatRelay::OnSendOk(Session& s, const CCmdPacket& p) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto user = m_connUser.find(s.Id());
        if (user == m_connUser.end()) {
            m_dropped.push_back(p);
            return;
        }
        auto& held = m_held[user->second];
        const uint32_t msgid = p.GetAttribUL("msgid");
        held.erase(std::remove_if(held.begin(), held.end(), [&](const Held_& h) { return h.msgid == msgid; }),
                   held.end());
    }
    m_cond.notify_all();
}

void ChatRelay::SetLeaveExtras(LeaveExtras extras) {
    std::lock_guard<std::mutex> g(m_lock);
    m_leaveExtras = std::move(extras);
}

// Sends the waiting lines, then the extras, then USER_LEAVE_MSG_END, which is sent even when
// nothing was waiting. The lines leave the held list on being fetched, without a SEND_OK.
void ChatRelay::OnLeaveMsg(Session& s, const CCmdPacket& in) {
    std::vector<Held_> lines;
    uint32_t userid = 0;
    LeaveExtras extras;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto user = m_connUser.find(s.Id());
        if (user == m_connUser.end()) {
            m_dropped.push_back(in);
            return;
        }
        userid = user->second;
        extras = m_leaveExtras;
        auto& held = m_held[userid];
        std::vector<Held_> keep;
        // Lines already pushed on this same connection stay held until their SEND_OK, so they are
        // not delivered twice. A line pushed on connection 0 that was never acknowledged is sent
        // again when the user fetches from connection 2.
        for (Held_& h : held) (h.forwarded && h.conn == s.Id() ? keep : lines).push_back(h);
        held.swap(keep);
    }
    m_cond.notify_all();
    for (Held_& h : lines) {
        h.packet.SetCmd("FETCH_LEAVEWORD");
        h.packet.PutAttribUL("offlineflag", 1);
        s.Reply(h.packet);
    }
    // The extras callback may take locks of its own, so it is called with m_lock released.
    if (extras)
        for (const CCmdPacket& p : extras(userid)) s.Reply(p);
    s.Reply(CCmdPacket("XNS_IM", "USER_LEAVE_MSG_END", 0, userid));
}

// Passes the packet straight on without holding it or answering the sender. If the recipient has
// no connection it goes to m_dropped and is not delivered later.
void ChatRelay::OnUserData(Session& s, const CCmdPacket& in) {
    CCmdPacket p = in;
    size_t to = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // No close flag is passed, so a pending CloseOnNext has no effect on these commands.
        if (!Prepare(s, p)) return;
        auto it = m_userConn.find(p.GetToUID());
        if (it == m_userConn.end()) {
            m_dropped.push_back(p);
            return;
        }
        to = it->second;
    }
    m_server.Push(to, p);
}

}  // namespace msgserver
