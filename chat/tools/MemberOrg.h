#pragma once
// A small organisation for the member panes (tests, winshots, benchmark): a work group with a
// member of every role, a department member, mobile presences, departments two levels deep
// and, when asked, a department of many people.
#include <string>

#include "GroupMemList.h"
#include "OrgFixture.h"

namespace memberorg {

// Ids of the organisation.
enum : uint32_t {
    kGroup = 5000,
    kLocal = 10000,     // the local user, a normal member
    kCreator = 10001,
    kManager = 10002,
    kNormal = 10003,
    kAndroid = 10004,   // status 10
    kIphone = 10005,    // status 20
    kAway = 10006,      // status 1
    kOffline = 10007,   // status 4, not a group member
    kSales = 100,       // a group member, children 101 and 102
    kEast = 101,        // members kAway, kOffline; child 103
    kLongName = 102,    // a name of 12 characters
    kEastNorth = 103,   // member kNormal
    kBig = 104,         // the big department of MemberOrg(n): n members from 20000
};

// bigInGroup: the big department's people are members of the work group too.
inline orgfixture::Org MemberOrg(uint32_t bigDepart = 0, bool bigInGroup = false) {
    orgfixture::Org org;
    auto depart = [&](uint32_t id, const std::string& name, uint32_t parent) {
        orgfixture::Department d;
        d.id = id;
        d.name = name;
        d.parentid = parent;
        org.departs.push_back(d);
    };
    depart(kSales, "Sales", 0);
    depart(kEast, "Sales East", kSales);
    depart(kLongName, "Twelve chars", kSales);
    depart(kEastNorth, "North", kEast);
    org.roots = {kSales};
    auto user = [&](uint32_t id, const std::string& name, uint8_t status, uint32_t departid) {
        orgfixture::User u;
        u.info.userid = id;
        u.info.account = "acc" + std::to_string(id);
        u.info.realname = name;
        u.info.status = status;
        u.info.sex = id % 2;
        org.users.push_back(u);
        orgfixture::Membership m;
        m.departid = departid;
        m.userid = id;
        m.isdefault = 1;
        org.members.push_back(m);
    };
    user(kLocal, "Local Lee", 0, kSales);
    user(kCreator, "Creator Chen", 0, kSales);
    user(kManager, "Manager Ma", 0, kSales);
    user(kNormal, "Normal 50%_off", 0, kEastNorth);
    user(kAndroid, "Android An", 10, kSales);
    user(kIphone, "Iphone Ip", 20, kSales);
    user(kAway, "Away Au", 1, kEast);
    user(kOffline, "Offline Ou", 4, kEast);
    if (bigDepart) depart(kBig, "Big", kSales);
    for (uint32_t i = 0; i < bigDepart; ++i) user(20000 + i, "Big " + std::to_string(i), uint8_t(i % 5), kBig);
    orgfixture::Group g;
    g.id = kGroup;
    g.name = "Crew";
    g.creator = kCreator;
    org.groups.push_back(g);
    auto member = [&](uint32_t id, const std::string& role, uint8_t type = 0) {
        org.groupMembers.push_back({kGroup, id, role, type, 1});
    };
    member(kLocal, "");
    member(kCreator, "creator");
    member(kManager, "manager");
    member(kNormal, "");
    member(kAndroid, "");
    member(kIphone, "");
    member(kAway, "");
    member(kSales, "", 1);
    if (bigInGroup)
        for (uint32_t i = 0; i < bigDepart; ++i) member(20000 + i, i % 50 ? "" : "manager");
    return org;
}

// An owner that takes every request and does nothing (winshots, benchmark).
class QuietOwner : public IGroupMemberOwner {
public:
    uint32_t GetGroupID() const override { return kGroup; }
    uint32_t GetLocalUserID() const override { return kLocal; }
    void SendCmdPacket(CCmdPacket&) override {}
    void OpenUserMsgDlg(uint32_t) override {}
    void Request(uint32_t, uintptr_t, uintptr_t) override {}
    void SwitchBulletin() override {}
};

}  // namespace memberorg
