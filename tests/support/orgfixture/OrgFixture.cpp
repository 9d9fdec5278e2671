/*
 * Builds a made-up organisation from a seed and loads it into a client store as a server download
 * would. Generate fills an Org with departments, groups, users and their links, drawing from one
 * generator, so the same spec gives the same data. The packet methods turn single rows into
 * command packets. ApplyDownload feeds these to the store in one transaction, corrects the user
 * states directly in the database, and then sends the presence values in a second transaction.
 */
#include "OrgFixture.h"

#include <algorithm>
#include <set>

namespace orgfixture {

namespace {

// A small deterministic generator, the same on every platform.
class Rand {
public:
    // The added 1 gives seed 0 a non-zero start.
    explicit Rand(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [0, n).
    uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(Next() % n) : 0; }

private:
    uint64_t m_state;
};

const char* const kGiven[] = {"Anna", "Bo", "Carl", "Dana", "Eva", "Finn", "Greta", "Hugo", "Ida", "Jon",
                              "Karin", "Leo", "Maja", "Nils", "Olga", "Per", "Rut", "Sven", "Tove", "Ulf"};
const char* const kFamily[] = {"Berg", "Dahl", "Ek", "Falk", "Holm", "Lind", "Lund", "Nord", "Sand", "Strand",
                               "Vik", "Wall", "Ahl", "Bro", "Hed", "Kvist", "Mark", "Ros", "Sjo", "Ting"};

// Repeated values weight the draw: 4 fills three of the nine places.
const uint8_t kPresence[] = {0, 1, 2, 3, 4, 4, 4, 10, 20};

}  // namespace

// The pointer leads into departs, so it is valid only until that vector changes. Null when the id
// is unknown.
const Department* Org::FindDepart(uint32_t id) const {
    for (const Department& d : departs)
        if (d.id == id) return &d;
    return nullptr;
}

// Higher sortid first, and equal ones by ascending id: ids 1, 2 and 3 with sortids 5, 9 and 9 come
// out as 2, 3, 1. Mirrors and group-backed departments are included.
std::vector<const Department*> Org::ActiveChildren(uint32_t parentid) const {
    std::vector<const Department*> out;
    for (const Department& d : departs)
        if (d.parentid == parentid && d.state == 1) out.push_back(&d);
    std::stable_sort(out.begin(), out.end(), [](const Department* a, const Department* b) {
        return a->sortid != b->sortid ? a->sortid > b->sortid : a->id < b->id;
    });
    return out;
}

// Needs at least one root, for the first parent, and at least one user, as the first is adjusted
// below. The draws come from one sequence, so adding, removing or moving one changes everything
// generated after it for the same seed.
Org Generate(const OrgSpec& spec) {
    Rand rand(spec.seed);
    Org org;
    uint32_t nextDepart = 100;
    // Plain departments: roots, then each under an earlier plain department.
    std::vector<uint32_t> plain;
    // departs is the total including the roots, and is raised to the number of roots if smaller:
    // 10 departments with 2 roots give 8 children.
    for (uint32_t i = 0; i < std::max(spec.departs, spec.roots); ++i) {
        Department d;
        d.id = nextDepart++;
        d.realid = d.id;
        d.sortid = rand.Below(1000);
        d.name = "Dept " + std::to_string(d.id);
        if (i < spec.roots) {
            d.parentid = 0;
            org.roots.push_back(d.id);
        } else {
            // The parent is drawn from departments already made, so the tree cannot contain a
            // cycle.
            d.parentid = plain[rand.Below(static_cast<uint32_t>(plain.size()))];
        }
        plain.push_back(d.id);
        org.departs.push_back(d);
    }
    // Inactive ones, never roots.
    for (uint32_t i = 0; i < spec.inactive && org.departs.size() > spec.roots; ++i) {
        // The roots fill the front of the vector, and the offset skips them. One department can be
        // drawn twice, so spec.inactive is an upper limit.
        size_t at = spec.roots + rand.Below(static_cast<uint32_t>(org.departs.size() - spec.roots));
        org.departs[at].state = 0;
    }
    auto parentOf = [&](uint32_t id) {
        for (const Department& d : org.departs)
            if (d.id == id) return d.parentid;
        return 0u;
    };
    auto isAncestorOrSelf = [&](uint32_t ancestor, uint32_t id) {
        // Climbs from id to the top, where the parent is 0. An unknown id also gives parent 0 and
        // ends the climb.
        for (int depth = 0; id != 0 && depth < 10000; ++depth, id = parentOf(id))
            if (id == ancestor) return true;
        return false;
    };
    // Mirrors: leaves under a plain department, showing a department that is not above them.
    for (uint32_t i = 0; i < spec.mirrors; ++i) {
        Department d;
        d.id = nextDepart++;
        d.virtualflag = 1;
        // Parents come from plain, and mirrors are not added to it, so they stay leaves.
        d.parentid = plain[rand.Below(static_cast<uint32_t>(plain.size()))];
        do {
            // Drawn again if the choice is the parent itself or lies above it, since such a mirror
            // would show a department inside itself.
            d.realid = plain[rand.Below(static_cast<uint32_t>(plain.size()))];
        } while (isAncestorOrSelf(d.realid, d.parentid) && plain.size() > spec.roots + 1);
        d.sortid = rand.Below(1000);
        d.name = "Mirror " + std::to_string(d.id);
        org.departs.push_back(d);
    }
    // Groups, and departments backed by some of them.
    for (uint32_t i = 0; i < spec.groups; ++i) {
        Group g;
        g.id = 5000 + i;
        g.name = "Group " + std::to_string(g.id);
        // Every tenth group is inactive: 5009, 5019 and so on.
        g.state = (i % 10 == 9) ? 0 : 1;
        org.groups.push_back(g);
    }
    for (uint32_t i = 0; i < spec.groupBacked && !org.groups.empty(); ++i) {
        Department d;
        d.id = nextDepart++;
        d.virtualflag = 2;
        d.parentid = plain[rand.Below(static_cast<uint32_t>(plain.size()))];
        // Wraps around when there are more such departments than groups: with three groups, the
        // fourth uses group 5000 again.
        d.realid = org.groups[i % org.groups.size()].id;
        d.sortid = rand.Below(1000);
        d.name = "Team " + std::to_string(d.id);
        org.departs.push_back(d);
    }
    // Users: a default department each, some a second one; a few inactive users and
    // memberships.
    for (uint32_t i = 0; i < spec.users; ++i) {
        User u;
        tagUserInfo& info = u.info;
        info.userid = 10000 + i;
        info.account = "user" + std::to_string(info.userid);
        // The 20 here and below is the length of the name arrays and must change with them.
        std::string given = kGiven[rand.Below(20)];
        std::string family = kFamily[rand.Below(20)];
        info.realname = given + " " + family + " " + std::to_string(i);
        info.pinyinname = given + family;
        // "Anna" and "Berg" become "annaberg".
        std::transform(info.pinyinname.begin(), info.pinyinname.end(), info.pinyinname.begin(), ::tolower);
        info.mobile = "138" + std::to_string(20000000 + info.userid);
        info.telephone = "010-" + std::to_string(600000 + i);
        info.email = info.account + "@example.com";
        info.position = (i % 5 == 0) ? "Manager" : "Engineer";
        info.sex = static_cast<uint8_t>(i % 2);
        info.password = "secret-" + std::to_string(i);
        info.updatetime = 100 + i;
        info.role = 5;
        info.status = kPresence[rand.Below(sizeof kPresence)];
        // With inactiveUserEvery at 10, users 9, 19, 29 and so on are inactive; 0 leaves them all
        // active.
        u.state = (spec.inactiveUserEvery && i % spec.inactiveUserEvery == spec.inactiveUserEvery - 1) ? 0 : 1;
        Membership m;
        m.userid = info.userid;
        m.departid = plain[rand.Below(static_cast<uint32_t>(plain.size()))];
        m.sortid = rand.Below(500);
        m.isdefault = 1;
        info.departid = m.departid;
        info.depart = "Dept " + std::to_string(m.departid);
        org.members.push_back(m);
        // With secondDepartEvery at 4, users 1, 5, 9 and so on get a second membership, and every
        // fifth of those, users 1, 21, 41, gets an inactive one. 0 turns this off, and so does 1,
        // as no remainder is then 1.
        if (spec.secondDepartEvery && i % spec.secondDepartEvery == 1) {
            Membership second = m;
            second.isdefault = 0;
            second.sortid = rand.Below(500);
            // Drawn again until it differs from the default department; with a single department
            // that cannot happen, so the loop stops.
            do {
                second.departid = plain[rand.Below(static_cast<uint32_t>(plain.size()))];
            } while (second.departid == m.departid && plain.size() > 1);
            second.state = (i % (spec.secondDepartEvery * 5) == 1) ? 0 : 1;
            org.members.push_back(second);
        }
        org.users.push_back(u);
    }
    // Overrides what the loop drew, so the first user is active under any spec.
    org.users.front().state = 1;
    org.users.front().info.status = 0;
    // Group members: the creator, a manager or two, ordinary members, one row that is not a user.
    for (Group& g : org.groups) {
        std::set<uint32_t> taken;
        for (uint32_t k = 0; k < spec.membersPerGroup && !org.users.empty(); ++k) {
            uint32_t userid = org.users[rand.Below(static_cast<uint32_t>(org.users.size()))].info.userid;
            // Repeated draws are skipped, so membersPerGroup is an upper limit on the group's
            // users.
            if (!taken.insert(userid).second) continue;
            GroupMember m;
            m.groupid = g.id;
            m.userid = userid;
            // taken already includes this user, so the first is the creator, the second and third
            // are managers, and the rest have no role.
            m.role = taken.size() == 1 ? "creator" : taken.size() <= 3 ? "manager" : "";
            m.state = (k % 11 == 10) ? 0 : 1;
            // Both assignments belong to the if, so a group's creator is always an active member.
            if (taken.size() == 1) g.creator = userid, m.state = 1;
            org.groupMembers.push_back(m);
        }
        GroupMember outside;
        outside.groupid = g.id;
        // Above the range of generated users, for instance 905000 for group 5000, so no user row
        // matches it.
        outside.userid = 900000 + g.id;
        outside.type = 1;
        org.groupMembers.push_back(outside);
    }
    // A few visibility relations between departments.
    for (size_t i = 0; i + 1 < plain.size() && i < 20; i += 2) org.relations.push_back({plain[i], plain[i + 1], 1});
    return org;
}

// The packet methods send the state as "valid", so inactive rows are sent too, marked as such,
// instead of being left out.
CCmdPacket Org::DepartPacket(const Department& d) const {
    CCmdPacket p;
    p.PutAttribUL("departid", d.id);
    p.PutAttrib("departname", d.name);
    p.PutAttribUL("parentid", d.parentid);
    p.PutAttribUL("sortid", d.sortid);
    p.PutAttribUC("virtualflag", d.virtualflag);
    p.PutAttribUL("realdepartid", d.realid);
    p.PutAttribUC("valid", d.state);
    p.PutAttrib("address", "Street " + std::to_string(d.id));
    p.PutAttrib("postcode", "1" + std::to_string(d.id));
    p.PutAttrib("fax", "");
    p.PutAttribUL("updatetime", structTime);
    return p;
}

CCmdPacket Org::MemberPacket(const Membership& m) const {
    CCmdPacket p;
    p.PutAttribUL("departid", m.departid);
    p.PutAttribUL("userid", m.userid);
    p.PutAttribUL("sortid", m.sortid);
    p.PutAttribUC("default", m.isdefault);
    p.PutAttribUC("valid", m.state);
    return p;
}

CCmdPacket Org::RelationPacket(const Relationship& r) const {
    CCmdPacket p;
    p.PutAttribUL("departid", r.departid);
    p.PutAttribUL("visibledepartid", r.visibleid);
    p.PutAttribUL("updatetime", structTime);
    p.PutAttribUC("valid", r.state);
    return p;
}

CCmdPacket Org::GroupPacket(const Group& g) const {
    CCmdPacket p;
    p.PutAttribUL("groupid", g.id);
    p.PutAttrib("groupname", g.name);
    p.PutAttribUL("groupcreator", g.creator);
    p.PutAttrib("groupusername", "");
    p.PutAttribUL("grouptype", 1);
    p.PutAttrib("groupbulletin", "Bulletin of " + g.name);
    p.PutAttrib("grouptheme", "Theme of " + g.name);
    p.PutAttribUC("groupmode", 0);
    p.PutAttribUL("domainid", 1);
    p.PutAttribUL("grouptime", 50);
    p.PutAttribUL("updatetime", structTime);
    p.PutAttribUC("valid", g.state);
    return p;
}

CCmdPacket Org::GroupMemberPacket(const GroupMember& m) const {
    CCmdPacket p;
    p.PutAttribUL("groupid", m.groupid);
    p.PutAttribUL("userid", m.userid);
    p.PutAttrib("membertype", m.role);
    p.PutAttribUL("updatetime", structTime);
    p.PutAttribUC("valid", m.state);
    p.PutAttribUC("type", m.type);
    return p;
}

// The order matters: the rows must be committed before the states are updated through a second
// connection, and the visibility is computed again after that. Returns false when a transaction or
// that direct update fails; the results of the single store updates are not looked at.
bool ApplyDownload(CDBManager& store, const Org& org, const std::string& structurePath) {
    store.SetLocalUserInfo(org.LocalUser());
    if (!store.BeginStruct()) return false;
    for (const Department& d : org.departs) {
        CCmdPacket p = org.DepartPacket(d);
        store.UpdateDepartItem(p);
    }
    for (uint32_t root : org.roots) store.InsertRootDepart(root);
    // Passes only the info part, so an inactive state does not reach the store here.
    for (const User& u : org.users) store.UpdateUserItem(u.info);
    for (const Membership& m : org.members) {
        CCmdPacket p = org.MemberPacket(m);
        store.UpdateDepartMemberItem(p);
    }
    for (const Relationship& r : org.relations) {
        CCmdPacket p = org.RelationPacket(r);
        store.UpdateDepartRelationship(p);
    }
    for (const Group& g : org.groups) {
        CCmdPacket p = org.GroupPacket(g);
        store.UpdateGroupItem(p);
    }
    for (const GroupMember& m : org.groupMembers) {
        CCmdPacket p = org.GroupMemberPacket(m);
        store.UpdateGroupMemberItem(p);
    }
    store.UpdateTimeStamp(0, 0, org.structTime);
    store.UpdateTimeStamp(3, 3, org.userTime);
    store.ResetAllUserRelation();
    if (!store.CommitStruct()) return false;

    // The state column belongs to the server's full records: the download never writes it.
    CDBBase db;
    // Must name the database that the store has just committed to, or the updates find no rows.
    if (!db.Connect(structurePath.c_str()) || !db.Begin()) return false;
    bool ok = true;
    for (const User& u : org.users)
        if (u.state != 1) ok = db.ExecuteSql("UPDATE user_info SET state = ? WHERE userid = ?;", {u.state, u.info.userid}) && ok;
    // ok comes second here and in the loop above, so the calls still run after an earlier failure
    // and the connection is closed in either case.
    ok = db.Commit() && ok;
    db.Close();
    if (!ok) return false;
    // The presence batch; visibility again, now that the inactive users are known.
    if (!store.BeginStruct()) return false;
    store.ResetAllUserRelation();
    for (const User& u : org.users) store.UpdateUserStatus(u.info.userid, u.info.status);
    return store.CommitStruct();
}

}  // namespace orgfixture
