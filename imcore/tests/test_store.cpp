// Answers to other modules' queries, the structure operations, the user records and the
// common contacts, all on a real IM store.
#include <set>

#include "OrgFixture.h"
#include "TalkhubTestSupport.h"

using namespace thtest;

namespace {

// Each test works on the real store of the ModuleFixture, with the packets and queries of other
// modules as input and the store, the host and the window's journal as evidence. Tests that need
// departments, users or groups call Load first, which fills the store from a generated
// organisation and keeps it in org as the source of the expected values. Tests that need packet
// handling or a window call MakeManager; without it the window queries answer 0. The journal
// collects the window's calls as text lines, so a test clears it just before the step it wants to
// count.
class StoreTest : public ModuleFixture {
protected:
    // Both databases are rebuilt empty of the new organisation before the download is applied. The
    // ASSERT at the end leaves only this helper, so after a failed download the test itself still
    // runs on.
    void Load(uint32_t groups) {
        orgfixture::OrgSpec shape;
        shape.departs = 20;
        shape.mirrors = 4;
        shape.groupBacked = 2;
        shape.inactive = 2;
        shape.users = 120;
        shape.groups = groups;
        shape.membersPerGroup = 6;
        org = orgfixture::Generate(shape);
        store->RebuildProDataBase();
        store->RebuildStructDataBase();
        ASSERT_TRUE(orgfixture::ApplyDownload(*store, org, files.structure));
    }
    std::u16string Text(int id, uint32_t in) {
        // The preset text shows whether the query wrote its answer: one that returns 1 without
        // touching out gives "untouched", which also differs from a legitimately empty answer.
        std::u16string out = u"untouched";
        EXPECT_EQ(module->Query(id, &in, &out), 1) << id;
        return out;
    }
    orgfixture::Org org;
};

// The answers are compared with the generated organisation or with the store's own lists, and some
// feed the next query, as the department id of 2030 does for the name query 2039.
TEST_F(StoreTest, QueriesOfOtherModules) {
    Load(5);
    const tagUserInfo& me = org.LocalUser();
    const uint32_t root = org.roots.front();

    std::list<tagDEPART_ITEM> children;
    EXPECT_EQ(module->Query(2025, const_cast<uint32_t*>(&root), &children), 1);
    std::vector<uint32_t> got, want;
    for (auto& c : children) got.push_back(c.departmentid);
    for (auto* d : org.ActiveChildren(root)) want.push_back(d->id);
    // Vectors are compared, so the order of the children counts as well as the set, and inactive
    // departments must be left out.
    EXPECT_EQ(got, want);

    tagUserInfo user;
    uint32_t id = me.userid;
    EXPECT_EQ(module->Query(2028, &id, &user), 1);
    EXPECT_EQ(user.realname, me.realname);

    uint32_t depart = 0;
    EXPECT_EQ(module->Query(2030, &id, &depart), 1);
    EXPECT_NE(depart, 0u);
    EXPECT_EQ(QZ_Base::UnicodeToUtf8(Text(2039, depart)), org.FindDepart(depart)->name);

    // 2036: the mirrors the store lists for the default department, then "," and its id.
    bool sawPlain = false, sawMirrored = false;
    // The walk looks for one user whose department has mirrors and one whose department has none,
    // and stops once both forms were checked. Only the plain one is required to turn up.
    for (const auto& u : org.users) {
        unsigned long d = 0;
        if (!store->GetUserDefaultDepart(u.info.userid, &d) || d == 0) continue;
        std::list<uint32_t> parents;
        store->GetAllDepartParentIDList(static_cast<uint32_t>(d), parents);
        std::string expect;
        for (uint32_t p : parents) expect += (expect.empty() ? "" : ",") + std::to_string(p);
        // The comma is added even when no mirror precedes it: mirrors 5 and 9 of department 12
        // give "5,9,12", and no mirrors give ",12".
        expect += "," + std::to_string(d);
        EXPECT_EQ(QZ_Base::UnicodeToUtf8(Text(2036, u.info.userid)), expect);
        (parents.empty() ? sawPlain : sawMirrored) = true;
        if (sawPlain && sawMirrored) break;
    }
    EXPECT_TRUE(sawPlain);

    std::list<tagGROUP_ITEM> groups;
    store->GetGroupItemList(0, groups);
    ASSERT_FALSE(groups.empty());
    std::string ids;
    // Unlike 2036, this list has no leading comma: groups 100 and 101 give "100,101", in the order
    // in which the store lists them.
    for (auto& g : groups) ids += (ids.empty() ? "" : ",") + std::to_string(g.groupid);
    EXPECT_EQ(QZ_Base::UnicodeToUtf8(Text(2037, 0)), ids);
    EXPECT_EQ(QZ_Base::UnicodeToUtf8(Text(2038, groups.front().groupid)), groups.front().groupname);

    std::list<tagGROUP_MEMBER_ITEM> members;
    uint32_t gid = groups.front().groupid;
    EXPECT_EQ(module->Query(2027, &gid, &members), 1);
    EXPECT_FALSE(members.empty());

    // An id that Query doesn't know returns 0, while Set returns 1 for the same unknown id.
    EXPECT_EQ(module->Query(2099, &id, &user), 0);
    EXPECT_EQ(module->Query(2040, nullptr, &user), 0);  // no window yet
    EXPECT_EQ(module->Query(2035, nullptr, &user), 0);
}

// The empty text must have been written by the query, since Text starts from "untouched" and also
// expects the result 1.
TEST_F(StoreTest, NoWorkGroupsGiveAnEmptyList) {
    Load(0);
    EXPECT_EQ(Text(2037, 0), u"");
}

// Two different values show that each id keeps its own stamp. Set takes the value through its last
// pointer and returns 0 when that is null, leaving the stamp for the later Query as it was.
TEST_F(StoreTest, TimeStampsOfTheAddressBookAndTheNotes) {
    uint32_t contact = 1234, note = 5678, out = 0;
    EXPECT_EQ(module->Set(2033, nullptr, &contact), 1);
    EXPECT_EQ(module->Set(2034, nullptr, &note), 1);
    EXPECT_EQ(module->Set(2033, nullptr, nullptr), 0);
    EXPECT_EQ(module->Set(2099, nullptr, &contact), 1);
    EXPECT_EQ(module->Query(2033, nullptr, &out), 1);
    EXPECT_EQ(out, 1234u);
    EXPECT_EQ(module->Query(2034, nullptr, &out), 1);
    EXPECT_EQ(out, 5678u);
}

TEST_F(StoreTest, WindowQueriesAfterTheWindowExists) {
    MakeManager();
    window->fileCache = u"/tmp/cache/";
    std::u16string dir;
    EXPECT_EQ(module->Query(2035, nullptr, &dir), 1);
    EXPECT_EQ(dir, u"/tmp/cache/");
    IDlgMultiUserNotify* picker = nullptr;
    EXPECT_EQ(module->Query(2040, nullptr, &picker), 1);
    // The caller gets the address of the client's own notify object, not of a copy.
    EXPECT_EQ(picker, window->client.PickerNotify());
}

TEST_F(StoreTest, UserRecordsKeepTheirOwnDepartmentAndTheOwnTakesTheHosts) {
    Load(0);
    MakeManager();
    tagUserInfo hostUser = org.LocalUser();
    hostUser.depart = "Head office";
    hostUser.departid = 77;
    host.SetUser(hostUser);
    LocalUserInfo(hostUser.userid);
    // The host's record is put in place again after LocalUserInfo, and the journal is emptied, so
    // that the checks below see the effects of the two packets alone.
    host.SetUser(hostUser);
    window->journal.Clear();

    const tagUserInfo& other = org.users[5].info;
    tagUserInfo stored;
    // Read before the packet arrives, because the stored department is what the notification must
    // still carry afterwards.
    ASSERT_TRUE(store->GetUserInfo(other.userid, stored, true));
    // The packet names no department, so whatever department the notification shows was filled in
    // by the module.
    CCmdPacket item = Packet("XNS_IM", "USER_ITEM", {{"realname", "Renamed"}});
    item.PutAttribUL("userid", other.userid);
    Receive(item);
    CCmdPacket own = Packet("XNS_IM", "USER_ITEM", {{"realname", "Me again"}});
    own.PutAttribUL("userid", hostUser.userid);
    Receive(own);

    const auto notified = window->Notified();
    ASSERT_EQ(notified.size(), 2u);
    EXPECT_EQ(notified[0].realname, "Renamed");
    EXPECT_EQ(notified[0].departid, stored.departid);
    EXPECT_EQ(notified[0].depart, stored.depart);
    // For the own user the department comes from the host's record, 77 and "Head office", while
    // the other user above keeps the one from the store.
    EXPECT_EQ(notified[1].departid, 77u);
    EXPECT_EQ(notified[1].depart, "Head office");
    // Two records came in, but only the own one sets up the face.
    EXPECT_EQ(window->journal.Count("SetupOwnFace"), 1u);
    EXPECT_EQ(host.User().realname, "Me again");
}

TEST_F(StoreTest, StructureEndStoresStampsAndResetsRelationsByKind) {
    Load(0);
    MakeManager();
    // Kind 3 has to run first: it expects the stamps of the download, which kind 0 then replaces
    // with 4242 and 4343.
    for (int kind : {3, 0}) {
        window->refreshKind = kind;
        window->journal.Clear();
        ASSERT_TRUE(manager->BeginStructure(Packet("XNS_DEPART", "UPDATE_STRUCTURE_BEGIN")));
        CCmdPacket end = Packet("XNS_DEPART", "UPDATE_STRUCTURE_END");
        end.PutAttribUL("updatetime", kind == 3 ? 0 : 4242);
        end.PutAttribUL("usertime", kind == 3 ? 0 : 4343);
        EXPECT_TRUE(manager->EndStructure(end));
        unsigned long s0 = 0, s3 = 0;
        // The updatetime of the end packet is kept under 0, 0 and its usertime under 3, 3.
        store->GetTimeStamp(0, 0, &s0);
        store->GetTimeStamp(3, 3, &s3);
        if (kind == 3) {
            // Zero stamps leave the stored ones.
            EXPECT_EQ(s0, org.structTime);
            EXPECT_EQ(s3, org.userTime);
        } else {
            EXPECT_EQ(s0, 4242u);
            EXPECT_EQ(s3, 4343u);
        }
        EXPECT_TRUE(window->journal.Has("AfterUpdateStructure"));
    }
}

TEST_F(StoreTest, StructureItemsAndIndexes) {
    Load(0);
    MakeManager();
    ASSERT_TRUE(manager->BeginStructure(Packet("XNS_DEPART", "ROOT_DEPART_ITEM_BEGIN")));
    CCmdPacket depart = Packet("XNS_DEPART", "DEPART_ITEM", {{"departname", "New unit"}});
    depart.PutAttribUL("departid", 9001);
    depart.PutAttribUL("parentid", 0);
    depart.PutAttribUC("valid", 1);
    EXPECT_TRUE(manager->StoreDepartItem(depart));
    // This packet carries only the id. The name comes from the DEPART_ITEM before it, and the root
    // list is checked separately from the department record.
    CCmdPacket root = Packet("XNS_DEPART", "ROOT_DEPART_ITEM");
    root.PutAttribUL("departid", 9001);
    EXPECT_TRUE(manager->StoreRootDepart(root));
    EXPECT_TRUE(manager->EndStructure(Packet("XNS_DEPART", "ROOT_DEPART_ITEM_END")));
    tagDEPART_ITEM item;
    ASSERT_TRUE(store->GetDepartItem(9001, item));
    EXPECT_EQ(item.departmentname, "New unit");
    std::list<uint32_t> roots;
    store->GetRootDepartIDList(roots);
    EXPECT_NE(std::find(roots.begin(), roots.end(), 9001u), roots.end());

    // Type "0" is stored under id 11 with origin set, type "2" under id 12 with origin clear.
    // Separate ids keep the second pass from finding the entry of the first.
    for (const char* indextype : {"0", "2"}) {
        window->journal.Clear();
        CCmdPacket e = Packet("XNS_DEPART", "ENTERPRISE_INDEX",
                              {{"indexname", "Mail"}, {"indextype", indextype}, {"iconname", "mail.png"}});
        const uint32_t eid = indextype[0] == '0' ? 11 : 12;
        e.PutAttribUL("id", eid);
        e.PutAttribUC("valid", 1);
        EXPECT_TRUE(manager->StoreEnterpriseIndex(e));
        // A stored index doesn't refresh the window at once but starts timer 111 with 2000 ms.
        EXPECT_TRUE(window->journal.Has("SetTimer 111 2000"));
        std::list<tagEnterpriseIndex> entries;
        store->SelectAllEnterpriseIndex(entries);
        auto it = std::find_if(entries.begin(), entries.end(), [&](auto& x) { return x.id == eid; });
        ASSERT_NE(it, entries.end());
        EXPECT_EQ(it->origin, indextype[0] == '0');
        EXPECT_EQ(it->img, "mail.png");
    }
    // With the state at 1 the timer is stopped before it is set again, so a further item starts
    // the 2000 ms anew.
    window->indexRefreshState = 1;
    window->journal.Clear();
    CCmdPacket link = Packet("XNS_DEPART", "DEPARTMENT_INDEX");
    link.PutAttribUL("id", 1);
    link.PutAttribUL("departmentid", 9001);
    // Refers to entry 11 from the first pass of the loop and to department 9001 stored above.
    link.PutAttribUL("enterpriseindex", 11);
    EXPECT_TRUE(manager->StoreDepartmentIndex(link));
    // The whole journal is compared, so the kill must come before the set and nothing else may be
    // called.
    EXPECT_EQ(window->journal.Lines(), (std::vector<std::string>{"KillTimer 111", "SetTimer 111 2000"}));
}

TEST_F(StoreTest, DatabaseDownloadAsksTheWindowAndTellsTheHost) {
    MakeManager();
    std::string remote, local;
    // The request is reachable only through l, so its names are copied out during the call and
    // compared afterwards.
    window->onMessage = [&](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
        if (msg == talkhub::WM_IM_DOWNLOAD && w == 2) {
            auto* r = reinterpret_cast<talkhub::tagImFileTransReq*>(l);
            remote = r->fileName;
            local = r->localPath;
            EXPECT_EQ(r->fileType, 4);
        }
        return 0;
    };
    manager->DatabaseDownload(Packet("XNS_DEPART", "UPDATE_STRUCTURE", {{"rec", "download"}}));
    EXPECT_EQ(remote, "structural.db");
    // rfind from position 0 is a prefix test. The time appended to the name depends on the clock,
    // so only its length is checked.
    EXPECT_EQ(local.rfind(userFolder + "structural.db", 0), 0u);
    EXPECT_EQ(local.size(), (userFolder + "structural.db").size() + 8);  // "%H-%M-%S"
    auto sent = host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].msg.msgId, 2135);
    EXPECT_STREQ(sent[0].msg.target, "QZ");
    EXPECT_EQ(sent[0].msg.param1, 2);
}

TEST_F(StoreTest, CommonContactsFollowTheServer) {
    MakeManager();
    // State 1 adds the group or renames a known one, state 0 removes it, whatever name the packet
    // has.
    auto group = [&](uint32_t id, const std::string& name, int state) {
        CCmdPacket p = Packet("XNS_COMMON_CONTACT", "COMMON_CONTACT_GROUP_ITEM", {{"groupname", name}});
        p.PutAttribUL("groupid", id);
        p.PutAttribUC("state", static_cast<uint8_t>(state));
        Receive(p);
    };
    auto member = [&](uint32_t id, uint32_t type, uint32_t key, int state) {
        CCmdPacket p = Packet("XNS_COMMON_CONTACT", "COMMON_CONTACT_MEMBER_ITEM");
        p.PutAttribUL("groupid", id);
        p.PutAttribUL("type", type);
        p.PutAttribUL("keyid", key);
        p.PutAttribUC("state", static_cast<uint8_t>(state));
        Receive(p);
    };
    group(3, "Friends", 1);
    group(3, "Close friends", 1);  // known: renamed
    std::list<tagCommonContact> list;
    store->GetCommonContactsList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(window->journal.Count("UpdateCommonGroupItem 3 Close friends 1"), 1u);

    // Members are told apart by type and key together: the three packets leave two rows, 0/10001
    // and 1/100, and the removal below leaves one.
    member(3, 0, 10001, 1);
    member(3, 0, 10001, 1);  // stored once, the tree told twice
    member(3, 1, 100, 1);
    std::list<tagCommonContactMember> members;
    store->GetCommonContactMemberList(3, members);
    EXPECT_EQ(members.size(), 2u);
    EXPECT_EQ(window->journal.Count("UpdateCommonMemberItem 3 0 10001 1"), 2u);
    member(3, 0, 10001, 0);
    // Emptied before the second read, so that rows of the first can't be counted again.
    members.clear();
    store->GetCommonContactMemberList(3, members);
    EXPECT_EQ(members.size(), 1u);
    group(3, "", 0);
    EXPECT_FALSE(store->IsCommonContactsGroupExist(3));

    CCmdPacket stamp = Packet("XNS_COMMON_CONTACT", "UPDATE_COMMON_CONTACT_LIST");
    stamp.PutAttribUL("updatetime", 999);
    Receive(stamp);
    unsigned long t = 0;
    store->GetTimeStamp(4, 4, &t);
    // The stamp of the common contacts is kept under 4, 4.
    EXPECT_EQ(t, 999u);
    window->journal.Clear();
    // A command the module doesn't know must not reach the window at all.
    Receive(Packet("XNS_COMMON_CONTACT", "UNKNOWN"));
    EXPECT_TRUE(window->journal.Lines().empty());
}

TEST_F(StoreTest, PresenceBatchAndTheWaitingMessagesTimer) {
    MakeManager();
    window->hasHandle = true;
    for (int kind : {0, 3}) {
        window->refreshKind = kind;
        window->journal.Clear();
        Receive(Packet("XNS_IM", "UPDATE_USER_STATUS_BEGIN"));
        CCmdPacket s = Packet("XNS_IM", "UPDATE_USER_STATUS", {{"fromuid", "10005"}});
        s.PutAttribUC("status", 2);
        s.PutAttribUL("online", 1);
        Receive(s);
        Receive(Packet("XNS_IM", "UPDATE_USER_STATUS_END"));
        // The status lines stand between the two SetStatusUpdating calls, and the journal shows
        // user, status and online in that order. Only kinds other than 3 refresh the online count
        // at the end.
        std::vector<std::string> want = {"SetStatusUpdating 1", "OnUpdateUserStatus 10005 2 1", "SetStatusUpdating 0"};
        if (kind != 3) want.push_back("UpdateOnlineCount");
        EXPECT_EQ(window->journal.Lines(), want) << kind;
    }
    // The waiting messages are read 100 ms after both replays ended, in either order.
    window->journal.Clear();
    // One of the two ends that must both be seen. Alone it must not start the timer;
    // OnReplayEnd(1) supplies the other.
    Receive(Packet("XNS_IM", "USER_LEAVE_MSG_END"));
    EXPECT_FALSE(window->journal.Has("SetTimer 101 100"));
    manager->OnReplayEnd(1);
    EXPECT_EQ(window->journal.Count("SetTimer 101 100"), 1u);
    // Clearing forgets both ends, so the next OnReplayEnd(1) is again only half and the count
    // stays at 1. The journal isn't cleared here, hence the total of 2 after the last packet.
    manager->ClearReplayMarks();
    manager->OnReplayEnd(1);
    EXPECT_EQ(window->journal.Count("SetTimer 101 100"), 1u);
    Receive(Packet("XNS_IM", "USER_LEAVE_MSG_END"));
    EXPECT_EQ(window->journal.Count("SetTimer 101 100"), 2u);
}

}  // namespace
