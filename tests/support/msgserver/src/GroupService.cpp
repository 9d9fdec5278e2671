// The work groups of the session service.
#include <algorithm>

#include "msgserver/ImService.h"

namespace msgserver {

// The twelve commands share one handler, which compares the command text branch by branch. A name
// added to this list without a matching branch there would be recorded and then go unanswered.
void ImService::RegisterGroups() {
    for (const char* cmd : {"ADD_GROUP", "MODIFY_GROUP", "DELETE_GROUP", "EXIT_GROUP", "ADD_GROUP_MEMBER",
                            "DELETE_GROUP_MEMBER", "FETCH_GROUP_TYPE", "GET_GROUP_MEMBER", "SEARCH_GROUP",
                            "JOIN_GROUP", "JOIN_GROUP_ACK", "SET_MEMBER_TYPE"})
        m_server.On("XNS_GROUP", cmd, [this](Session& s, const CCmdPacket& p) { OnGroupRequest(s, p); });
    m_server.On("XNS_GROUP", "GET_DEPART_USER_COUNT", [this](Session& s, const CCmdPacket& p) { OnDepartUserCount(s, p); });
}

// Counts the distinct users of several departments. The ids are gathered in a set, so someone who
// belongs to departments 3 and 5 counts once for the list "3,5". The list and the request id are
// sent back unchanged, which lets the asker match the answer to its question.
void ImService::OnDepartUserCount(Session& s, const CCmdPacket& p) {
    Record(p);
    const std::string list = p.GetAttrib("departlist");
    std::set<uint32_t> users;
    {
        std::lock_guard<std::mutex> g(m_lock);
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            const std::string part = list.substr(start, end - start);
            // Empty or non-numeric parts are skipped, so "3,,x,5" reads departments 3 and 5. At
            // most nine digits are let through: 999999999 still fits in 32 bits and std::stoul
            // cannot throw on it.
            if (!part.empty() && part.find_first_not_of("0123456789") == std::string::npos && part.size() < 10) {
                // Looked up with find, since operator[] would add an empty department for each
                // unknown id.
                auto it = m_departUsers.find(uint32_t(std::stoul(part)));
                if (it != m_departUsers.end()) users.insert(it->second.begin(), it->second.end());
            }
            start = end + 1;
        }
    }
    CCmdPacket answer("XNS_GROUP", "GET_DEPART_USER_COUNT", 0, p.GetFromUID());
    answer.PutAttribUL("requestid", p.GetAttribUL("requestid"));
    answer.PutAttribUL("usercount", static_cast<uint32_t>(users.size()));
    answer.PutAttrib("departlist", list);
    answer.PutAttribUL("issingledlg", p.GetAttribUL("issingledlg"));
    s.Reply(answer);
}

void ImService::SetGroupTypes(std::vector<GroupType> types) {
    std::lock_guard<std::mutex> g(m_lock);
    m_groupTypes = std::move(types);
}

// Creates the group or overwrites the one with the same id. The user ids also go into
// m_groupUsers, the separate index that the presence query for a group reads, so the two have to
// be kept in step wherever members change.
void ImService::AddGroup(const GroupSpec& spec) {
    std::lock_guard<std::mutex> g(m_lock);
    GroupRecord& r = m_groups[spec.id];
    r.id = spec.id;
    r.name = spec.name;
    r.creator = spec.creator;
    r.bulletin = spec.bulletin;
    r.time = ServerTime();
    r.members = spec.members;
    // Set after the member list is copied, so the creator is a member with this role even if the
    // given list leaves it out or gives it another one.
    r.members[spec.creator] = "creator";
    r.departs = spec.departs;
    for (auto& [user, role] : r.members) m_groupUsers[spec.id].insert(user);
}

// Expands a group to single users: its direct members plus the current users of the departments
// attached to it. The set removes duplicates, so a member who also sits in an attached department
// appears once, and the result is sorted by id. An unknown group gives an empty list. It takes
// m_lock itself, so it must not be called with the lock held.
std::vector<uint32_t> ImService::GroupUsersOf(uint32_t groupid) {
    std::lock_guard<std::mutex> g(m_lock);
    std::set<uint32_t> users;
    auto it = m_groups.find(groupid);
    if (it == m_groups.end()) return {};
    for (auto& [user, role] : it->second.members) users.insert(user);
    for (uint32_t d : it->second.departs) {
        auto du = m_departUsers.find(d);
        if (du != m_departUsers.end()) users.insert(du->second.begin(), du->second.end());
    }
    return {users.begin(), users.end()};
}

// Ordinary members are stored with an empty role and so fail this test, as do users who are in the
// group only through a department. The caller holds m_lock, because the record lives in m_groups.
bool ImService::CanManage(const GroupRecord& g, uint32_t user) const {
    auto it = g.members.find(user);
    return it != g.members.end() && (it->second == "creator" || it->second == "manager");
}

std::map<uint32_t, std::string> ImService::GroupMembersOf(uint32_t groupid) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_groups.find(groupid);
    return it == m_groups.end() ? std::map<uint32_t, std::string>() : it->second.members;
}

bool ImService::HasGroup(uint32_t groupid) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_groups.count(groupid) != 0;
}

// ConnOf takes m_lock and lets go of it before the push, so this must be called without the lock.
// A recipient already set in the packet is kept; the user id is filled in only where there is
// none. False means the user has no connection and nothing was sent.
bool ImService::PushTo(uint32_t userid, const CCmdPacket& packet) {
    size_t conn = 0;
    if (!ConnOf(userid, conn)) return false;
    CCmdPacket p = packet;
    if (!p.HasAttrib("touid")) p.SetToUID(userid);
    m_server.Push(conn, p);
    return true;
}

// Builds the description of a group that is used for creation, modification and search results. It
// reads m_realnames, so the caller holds m_lock. The recipient is left at 0 for sending to several
// members; the search sets it afterwards.
CCmdPacket ImService::GroupItem(const GroupRecord& g) {
    CCmdPacket p("XNS_GROUP", "GROUP_ITEM", 0, 0);
    p.PutAttribUL("groupid", g.id);
    p.PutAttrib("groupname", g.name);
    p.PutAttribUL("groupcreator", g.creator);
    auto name = m_realnames.find(g.creator);
    p.PutAttrib("groupusername", name == m_realnames.end() ? std::string() : name->second);
    p.PutAttribUL("grouptype", g.type);
    p.PutAttrib("groupbulletin", g.bulletin);
    p.PutAttrib("grouptheme", g.theme);
    p.PutAttribUL("grouptime", g.time);
    p.PutAttribUC("groupmode", 0);
    p.PutAttribUL("updatetime", ServerTime());
    p.PutAttribUC("valid", 1);
    return p;
}

// Connections of the direct members who are signed in; members without a connection are passed
// over, and so are users who belong only through a department. The caller holds m_lock, and the
// result reflects the member list at that moment, so it matters whether it is called before or
// after a change.
std::vector<size_t> ImService::MemberConns(const GroupRecord& g, uint32_t except) {
    std::vector<size_t> out;
    for (auto& [user, role] : g.members) {
        if (user == except) continue;
        auto it = m_userConn.find(user);
        if (it != m_userConn.end()) out.push_back(it->second);
    }
    return out;
}

// Runs one group command in two stages. Under the lock it changes the records and queues each
// outgoing packet with its connection; after the lock is released it pushes the queue in order. A
// command that needs a group is ignored without an answer when the group is unknown. Record comes
// first because it takes the same non-recursive lock.
void ImService::OnGroupRequest(Session& s, const CCmdPacket& p) {
    Record(p);
    const std::string cmd = p.GetCmd();
    std::vector<std::pair<size_t, CCmdPacket>> out;  // sent after the lock is released
    auto to = [&](const std::vector<size_t>& conns, const CCmdPacket& packet) {
        for (size_t c : conns) out.emplace_back(c, packet);
    };
    {
        std::lock_guard<std::mutex> g(m_lock);
        const uint32_t me = UserOf(s.Id());
        const uint32_t groupid = p.GetAttribUL("groupid");
        auto found = m_groups.find(groupid);
        GroupRecord* group = found == m_groups.end() ? nullptr : &found->second;
        if (cmd == "ADD_GROUP") {
            // Groups can also arrive with ids of their own through AddGroup or AddOrg, so the
            // counter is first raised to the highest id in use. With groups 1 and 5 present and a
            // counter of 0, the new group gets 6. The counter never goes down, so deleting group 6
            // makes the next one 7.
            for (auto& [gid, r] : m_groups) m_lastGroupId = std::max(m_lastGroupId, gid);
            const uint32_t id = ++m_lastGroupId;
            GroupRecord& r = m_groups[id];
            r.id = id;
            r.name = p.GetAttrib("groupname");
            r.creator = me;
            r.type = p.GetAttribUL("grouptype");
            r.bulletin = p.GetAttrib("groupbulletin");
            r.theme = p.GetAttrib("grouptheme");
            r.time = ServerTime();
            r.members[me] = "creator";
            m_groupUsers[r.id].insert(me);
            to(MemberConns(r), GroupItem(r));
        } else if (cmd == "MODIFY_GROUP" && group) {
            group->name = p.GetAttrib("groupname");
            group->type = p.GetAttribUL("grouptype");
            group->bulletin = p.GetAttrib("groupbulletin");
            group->theme = p.GetAttrib("grouptheme");
            to(MemberConns(*group), GroupItem(*group));
        } else if (cmd == "DELETE_GROUP" && group) {
            CCmdPacket d("XNS_GROUP", "DELETE_GROUP", 0, 0);
            d.PutAttribUL("groupid", groupid);
            // The connections are collected before the erase, which destroys the member list that
            // group points to.
            to(MemberConns(*group), d);
            m_groups.erase(found);
            m_groupUsers.erase(groupid);
        } else if (cmd == "EXIT_GROUP" && group && group->members.count(me)) {
            CCmdPacket d("XNS_GROUP", "DELETE_GROUP", 0, 0);
            d.PutAttribUL("groupid", groupid);
            // The member who leaves is told that the group is gone, while those who stay get a
            // member change below.
            out.emplace_back(s.Id(), d);
            group->members.erase(me);
            // Remembered so that GET_GROUP_MEMBER can still list this user, marked as not valid.
            group->removed.insert(me);
            m_groupUsers[groupid].erase(me);
            CCmdPacket m("XNS_GROUP", "DELETE_GROUP_MEMBER", 0, 0);
            m.PutAttribUL("groupid", groupid);
            m.PutAttribUL("membercount", 1);
            m.PutAttribUL("memberid0", me);
            m.PutAttribUL("departcount", 0);
            m.PutAttribUL("userid", me);
            m.PutAttribUC("type", 0);
            // Queued after the erase, so the leaver is no longer among the receivers.
            to(MemberConns(*group), m);
        } else if ((cmd == "ADD_GROUP_MEMBER" || cmd == "DELETE_GROUP_MEMBER") && group && CanManage(*group, me)) {
            const bool add = cmd == "ADD_GROUP_MEMBER";
            // Taken before the change, so that members about to be removed still hear of it.
            const std::vector<size_t> before = MemberConns(*group);
            std::vector<CCmdPacket> changes;
            // Builds one notice per changed entry, with type 0 for a user and 1 for a department.
            // The type also picks the attribute names: user 7 is sent as membercount 1 and
            // memberid0 7, department 7 as departcount 1 and departid0 7.
            auto change = [&](uint32_t id, uint8_t type, const std::string& role) {
                CCmdPacket c("XNS_GROUP", cmd, me, 0);
                c.PutAttribUL("groupid", groupid);
                c.PutAttribUL("userid", id);
                c.PutAttribUC("type", type);
                c.PutAttrib("membertype", role);
                c.PutAttribUL(type ? "departcount" : "membercount", 1);
                c.PutAttribUL(type ? "departid0" : "memberid0", id);
                changes.push_back(c);
            };
            const uint32_t n = p.GetAttribUL("membercount");
            // Stops at the first missing index as well as at the stated count. With membercount 3
            // but only memberid0 and memberid1 present, two entries are handled, so a large count
            // alone does not cause a long loop.
            for (uint32_t i = 0; i < n && p.HasAttrib("memberid" + std::to_string(i)); ++i) {
                const uint32_t u = p.GetAttribUL("memberid" + std::to_string(i));
                if (add == (group->members.count(u) != 0)) continue;   // nothing changes
                if (!add && group->members[u] == "creator") continue;  // the creator stays
                if (add) {
                    group->members[u] = "";
                    // A user who comes back must leave the removed set, or the member listing
                    // would show the same id both as valid and as not valid.
                    group->removed.erase(u);
                    m_groupUsers[groupid].insert(u);
                } else {
                    group->members.erase(u);
                    group->removed.insert(u);
                    m_groupUsers[groupid].erase(u);
                }
                change(u, 0, "");
                CCmdPacket item("XNS_GROUP", "GROUP_MEMBER_ITEM", 0, me);
                item.PutAttribUL("groupid", groupid);
                item.PutAttribUL("userid", u);
                item.PutAttrib("membertype", "");
                item.PutAttribUL("updatetime", ServerTime());
                item.PutAttribUC("valid", add ? 1 : 0);
                item.PutAttribUC("type", 0);
                // Goes to the asker only, and is queued ahead of the notices that are sent to the
                // whole group.
                out.emplace_back(s.Id(), item);
            }
            const uint32_t nd = p.GetAttribUL("departcount");
            for (uint32_t i = 0; i < nd && p.HasAttrib("departid" + std::to_string(i)); ++i) {
                const uint32_t d = p.GetAttribUL("departid" + std::to_string(i));
                // The test makes the change itself: insert reports false for a department already
                // attached and erase returns 0 for one that was not, and in both cases no notice
                // is made.
                if (add ? !group->departs.insert(d).second : group->departs.erase(d) == 0) continue;
                change(d, 1, "");
            }
            // Joins the receivers from before and after without duplicates. If connections 3 and 5
            // were there and the user on 7 is added, the notices go to 3, 5 and 7; if 7 is then
            // removed, the earlier list still includes it.
            std::vector<size_t> conns = before;
            for (size_t c : MemberConns(*group))
                if (std::find(conns.begin(), conns.end(), c) == conns.end()) conns.push_back(c);
            for (const CCmdPacket& c : changes) to(conns, c);
        } else if (cmd == "SET_MEMBER_TYPE" && group && CanManage(*group, me)) {
            const uint32_t member = p.GetAttribUL("memberid");
            const std::string type = p.GetAttrib("membertype");
            auto it = group->members.find(member);
            if (it != group->members.end() && it->second != "creator" && (type == "manager" || type == "normal")) {
                // "normal" is stored as the empty role that new members have, while the notice
                // carries the word as it was sent. The creator's role cannot be changed here.
                it->second = type == "manager" ? "manager" : "";
                CCmdPacket set("XNS_GROUP", "SET_MEMBER_TYPE", me, 0);
                set.PutAttribUL("groupid", groupid);
                set.PutAttribUL("memberid", member);
                set.PutAttrib("membertype", type);
                to(MemberConns(*group), set);
            }
        } else if (cmd == "FETCH_GROUP_TYPE") {
            for (const GroupType& t : m_groupTypes) {
                CCmdPacket item("XNS_GROUP", "GROUP_TYPE_ITEM", 0, me);
                item.PutAttribUL("typeid", t.id);
                item.PutAttrib("typename", t.name);
                item.PutAttribUL("parentid", t.parentid);
                out.emplace_back(s.Id(), item);
            }
        } else if (cmd == "GET_GROUP_MEMBER") {
            auto item = [&](uint32_t id, const std::string& role, uint8_t valid, uint8_t type) {
                CCmdPacket i("XNS_GROUP", "GROUP_MEMBER_ITEM", 0, me);
                i.PutAttribUL("groupid", groupid);
                i.PutAttribUL("userid", id);
                i.PutAttrib("membertype", role);
                i.PutAttribUL("updatetime", ServerTime());
                i.PutAttribUC("valid", valid);
                i.PutAttribUC("type", type);
                out.emplace_back(s.Id(), i);
            };
            if (group) {
                for (auto& [user, role] : group->members) item(user, role, 1, 0);
                for (uint32_t d : group->departs) item(d, "", 1, 1);
                // Former members are reported with valid 0, so a client that still holds them can
                // drop them.
                for (uint32_t user : group->removed) item(user, "", 0, 0);
            }
            // Sent for an unknown group too, so the asker sees an end to the list even when it has
            // no entries.
            CCmdPacket end("XNS_GROUP", "GET_GROUP_MEMBER_FINISH", 0, me);
            end.PutAttribUL("groupid", groupid);
            out.emplace_back(s.Id(), end);
        } else if (cmd == "SEARCH_GROUP") {
            const std::string keyword = p.GetAttrib("keyword");
            for (auto& [gid, r] : m_groups) {
                // An empty keyword finds nothing rather than every group. The match is a
                // case-sensitive substring: "ale" finds "Sales", "sale" does not.
                if (keyword.empty() || r.name.find(keyword) == std::string::npos) continue;
                CCmdPacket item = GroupItem(r);
                item.SetCmd("SEARCH_GROUP_ITEM");
                item.SetToUID(me);
                out.emplace_back(s.Id(), item);
            }
            out.emplace_back(s.Id(), CCmdPacket("XNS_GROUP", "SEARCH_GROUP_ITEM_FINISH", 0, me));
        } else if (cmd == "JOIN_GROUP" && group) {
            // The request is passed on to the creator and managers who are connected. Nothing is
            // stored, so one who signs in later does not see it. The sender is replaced by the
            // user bound to this connection.
            CCmdPacket ask = p;
            ask.SetFromUID(me);
            for (auto& [user, role] : group->members) {
                if (role != "creator" && role != "manager") continue;
                auto it = m_userConn.find(user);
                if (it == m_userConn.end()) continue;
                ask.SetToUID(user);
                out.emplace_back(it->second, ask);
            }
        } else if (cmd == "JOIN_GROUP_ACK" && group) {
            const uint32_t applicant = p.GetAttribUL("userid");
            if (p.GetAttrib("rec") == "1") {
                // emplace leaves an existing entry alone, so a manager who is approved again keeps
                // that role. The applicant gets the answer below whether or not "rec" is "1".
                group->members.emplace(applicant, "");
                m_groupUsers[groupid].insert(applicant);
            }
            auto it = m_userConn.find(applicant);
            if (it != m_userConn.end()) {
                CCmdPacket ack = p;
                ack.SetFromUID(me);
                ack.SetToUID(applicant);
                out.emplace_back(it->second, ack);
            }
        }
    }
    for (auto& [conn, packet] : out) m_server.Push(conn, packet);
}

}  // namespace msgserver
