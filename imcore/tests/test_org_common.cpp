// The common-contacts panel and its commands over the signed-in module window and the
// loopback server: every change goes to the server and the tree follows its notices.
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include "DlgCommonContacts.h"
#include "DlgRecentContacts.h"
#include "GroupDialogs.h"
#include "GroupPanelFixture.h"
#include "OrgMenus.h"
#include "qzui/CoolMenu.h"
#include "talkhub/ImReceive.h"
#include "talkhub/ImModuleWindow.h"

using namespace thtest;
using namespace talkhub::org;
using CC = CTreeCommonContacts;

namespace {

// Gives the position of a command among the menu's direct entries, or -1 when it is not there.
// Separators and submenus count towards the position, but a submenu is not a match itself and its
// entries are not searched.
int IndexOf(QMenu& menu, unsigned command) {
    const auto actions = menu.actions();
    for (int i = 0; i < actions.size(); ++i)
        if (!actions[i]->menu() && CoolActionCommand(actions[i]) == command) return i;
    return -1;
}

// Stands in for the picker dialog and hands back a prepared choice. It fills in the choice even
// when ok is false, so a panel that overlooked the cancelled result would send requests and be
// noticed. It also expects to be opened with nothing selected.
struct FakePicker : talkhub::IWorkGroupPicker {
    bool ok = true;
    std::list<tagDEPART_ITEM> departs;
    std::list<tagUserInfo> users;
    int runs = 0;
    bool Choose(std::map<unsigned long, tagDEPART_ITEM>& d, std::map<unsigned long, tagUserInfo>& u,
                talkhub::tagWorkGroupChoice& choice) override {
        ++runs;
        EXPECT_TRUE(d.empty() && u.empty());
        choice.departs = departs;
        choice.users = users;
        return ok;
    }
};

// Puts a panel of the test's own in place of the module window's, so that server notices reach a
// tree the test can drive. Commands run on this tree, and the helpers pump events until the notice
// has changed it.
class CommonTest : public GroupPanelFixture {
protected:
    void SetUp() override {
        GroupPanelFixture::SetUp();
        window->SetCommonContactsPanel(nullptr);  // the test's own panel takes the notices
        // The store is emptied while no panel is attached, so LoadTree below starts from a store
        // without groups.
        Store().ClearAllCommonContactInfo();
        dlg = std::make_unique<CDlgCommonContacts>(S());
        dlg->resize(240, 400);
        window->SetCommonContactsPanel(dlg.get());
        T().SetPicker(&picker);
        dlg->LoadTree();
    }
    void TearDown() override {
        // The window lets go of the panel before it is destroyed; otherwise a late notice would
        // reach a deleted panel.
        window->SetCommonContactsPanel(nullptr);
        dlg.reset();
        GroupPanelFixture::TearDown();
    }
    CC& T() { return dlg->Tree(); }
    // Looks the node up afresh on each call and gives null when the group has none. Notices can
    // delete nodes, so a pointer kept across a wait may be stale.
    QTreeWidgetItem* Group(uint32_t id) { return T().FindItem(nullptr, CC::KIND_GROUP, id); }
    // A new group through the create command and the server's notice.
    uint32_t MakeGroup(const QString& name) {
        // Runs in place of the modal loop of the name dialog. The name is captured by value
        // because the function stays in prompt after this method has returned.
        prompt.modal = [name](QDialog& d) {
            auto& add = static_cast<CDlgAddGroup&>(d);
            add.Edit()->setText(name);
            add.OnOk();
            return d.result();
        };
        // Counted before the command, because the node appears with the server's notice and not
        // with the command itself.
        const int before = T().topLevelItemCount();
        T().RunCommand(CMD_CC_CREATE, nullptr);
        EXPECT_TRUE(PumpUntil([&] { return T().topLevelItemCount() == before + 1; }));
        // A new group is appended, so the last top-level node is the one just made.
        QTreeWidgetItem* made = T().topLevelItem(T().topLevelItemCount() - 1);
        EXPECT_EQ(made->text(0), name);
        return CC::IdOf(made);
    }
    // Adds members through the picker and waits for their nodes.
    void AddMembers(uint32_t group, std::list<uint32_t> departs, std::list<uint32_t> users) {
        // Clears what an earlier call left behind, so the choice holds just this call's members.
        picker.departs.clear(), picker.users.clear();
        for (uint32_t d : departs) {
            tagDEPART_ITEM item;
            item.departmentid = d;
            picker.departs.push_back(item);
        }
        for (uint32_t u : users) {
            tagUserInfo item;
            item.userid = u;
            picker.users.push_back(item);
        }
        // The target is the present child count plus the new members, so each one must be new to
        // the group. With 1 child, 1 department and 2 users the wait ends at 4.
        const int want = Group(group)->childCount() + int(departs.size() + users.size());
        T().RunCommand(CMD_CC_ADDMEMBER, Group(group));
        EXPECT_TRUE(PumpUntil([&] { return Group(group)->childCount() == want; }));
    }
    // Finds a department that is valid, not virtual, below id 800 and has at least one direct
    // member, so that opening it yields rows. Gives 0 when there is none.
    uint32_t PlainDepart() {
        for (auto& d : org.departs)
            if (d.virtualflag == 0 && d.state && d.id < 800)
                for (auto& m : org.members)
                    if (m.departid == d.id) return d.id;
        return 0;
    }
    std::unique_ptr<CDlgCommonContacts> dlg;
    FakePicker picker;
};

TEST_F(CommonTest, AnEmptyStoreGetsTheDefaultGroup) {
    ASSERT_EQ(T().topLevelItemCount(), 1);
    QTreeWidgetItem* def = T().topLevelItem(0);
    // The default group has id 0, which the rename test relies on as well.
    EXPECT_EQ(CC::IdOf(def), 0u);
    EXPECT_EQ(def->text(0), Lang("im.frequently.contact"));
    // The default group is entered in the store too, not just drawn in the tree.
    EXPECT_TRUE(Store().IsCommonContactsGroupExist(0));
    // Asked in upper case, because the check for a taken group name is meant to ignore case.
    EXPECT_TRUE(T().IsGroupNameExist(Lang("im.frequently.contact").toUpper()));
    // A reload keeps one default group, the first one expanded.
    dlg->LoadTree();
    ASSERT_EQ(T().topLevelItemCount(), 1);
    EXPECT_TRUE(T().topLevelItem(0)->isExpanded());
}

TEST_F(CommonTest, ChangesGoToTheServerAndTheTreeFollowsItsNotices) {
    const uint32_t team = MakeGroup("Team");
    // Reading the requests also uses them up, so a later check for the same command sees just what
    // was sent after this point.
    auto add = AtServer("XNS_COMMON_CONTACT", "ADD_GROUP");
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].GetAttrib("groupname"), "Team");
    // A group reported twice keeps one node with the newer name.
    T().UpdateGroupItem(team, "Team B", true);
    T().UpdateGroupItem(team, "Team C", true);
    // The two nodes are the default group and the team; the second report renamed the node and
    // added none.
    EXPECT_EQ(T().topLevelItemCount(), 2);
    EXPECT_EQ(Group(team)->text(0), "Team C");

    // Members: departments first, then users, each as its own request.
    const uint32_t depart = PlainDepart();
    ASSERT_NE(depart, 0u);
    AddMembers(team, {depart}, {u1});
    // The last argument is how many requests to wait for. Type 1 marks a department and type 0 a
    // user, and keyid is the id within that type.
    auto members = AtServer("XNS_COMMON_CONTACT", "ADD_COMMON_CONTACT", 2);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].GetAttribUL("type"), 1u);
    EXPECT_EQ(members[0].GetAttribUL("keyid"), depart);
    EXPECT_EQ(members[1].GetAttribUL("type"), 0u);
    EXPECT_EQ(members[1].GetAttribUL("keyid"), u1);
    EXPECT_TRUE(Store().IsCommonContactMemberExist(team, COMMON_CONTACT_USER, u1));
    EXPECT_NE(T().FindItem(Group(team), CC::KIND_DEPART, depart), nullptr);
    EXPECT_TRUE(Group(team)->isExpanded());
    // A cancelled picker sends nothing.
    picker.ok = false;
    T().RunCommand(CMD_CC_ADDMEMBER, Group(team));
    EXPECT_TRUE(NoneAtServer("XNS_COMMON_CONTACT", "ADD_COMMON_CONTACT"));
    picker.ok = true;

    // Removing a member: the request, then the node goes with the notice.
    QTreeWidgetItem* colleague = T().FindItem(Group(team), CC::KIND_USER, u1);
    ASSERT_NE(colleague, nullptr);
    T().RunCommand(CMD_CC_REMOVE, colleague);
    auto del = AtServer("XNS_COMMON_CONTACT", "DELETE_COMMON_CONTACT");
    ASSERT_EQ(del.size(), 1u);
    EXPECT_EQ(del[0].GetAttribUL("groupid"), team);
    EXPECT_EQ(del[0].GetAttribUL("keyid"), u1);
    EXPECT_TRUE(PumpUntil([&] { return T().FindItem(Group(team), CC::KIND_USER, u1) == nullptr; }));

    // A member notice of a group without a node changes nothing in the tree.
    T().UpdateMemberItem(9999, 0, u1, true);
    EXPECT_EQ(T().topLevelItemCount(), 2);

    // Deleting the group: asked, sent, and gone with its children at the notice.
    prompt.answer = false;
    // The user says no first: the question is asked, but no request may leave.
    T().RunCommand(CMD_CC_DELETE, Group(team));
    EXPECT_TRUE(NoneAtServer("XNS_COMMON_CONTACT", "DELETE_GROUP"));
    prompt.answer = true;
    T().RunCommand(CMD_CC_DELETE, Group(team));
    EXPECT_EQ(prompt.asked.back(), Lang("talkhub.treecommoncontact.warning"));
    ASSERT_EQ(AtServer("XNS_COMMON_CONTACT", "DELETE_GROUP").size(), 1u);
    EXPECT_TRUE(PumpUntil([&] { return Group(team) == nullptr; }));
    // The default group is what remains.
    EXPECT_EQ(T().topLevelItemCount(), 1);
}

TEST_F(CommonTest, AColleagueInTwoGroupsAndTheDragBetweenThem) {
    // One colleague will stand in both groups, so the tree has two nodes for the same user id and
    // every update has to find both.
    const uint32_t a = MakeGroup("A"), b = MakeGroup("B");
    AddMembers(a, {}, {u1, u2});
    AddMembers(b, {}, {u1});
    // Uses up the three requests made while setting up, so that the checks after the drops count
    // just what the drops send.
    AtServer("XNS_COMMON_CONTACT", "ADD_COMMON_CONTACT", 3);
    QTreeWidgetItem* inA = T().FindItem(Group(a), CC::KIND_USER, u1);
    QTreeWidgetItem* inB = T().FindItem(Group(b), CC::KIND_USER, u1);
    ASSERT_TRUE(inA && inB);
    // Presence and title reach both nodes.
    tagUserInfo user;
    Store().GetUserInfo(u1, user, true);
    T().UpdateUserStatus(u1);
    // Comparing the two images with each other shows that the status update reached both nodes,
    // whatever the status is.
    EXPECT_EQ(inA->data(0, CSkinTree::ImageRole), inB->data(0, CSkinTree::ImageRole));
    T().UpdateUserTitle(u1);
    EXPECT_EQ(inA->text(0), ContactTitle(user));
    EXPECT_EQ(inB->text(0), ContactTitle(user));

    // The drag's block carries the member; only direct members are dragged.
    auto data = T().DragData(T().FindItem(Group(a), CC::KIND_USER, u2));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasFormat("DropVideoData"));
    // A group node gives no drag data, so a whole group cannot be dragged.
    EXPECT_EQ(T().DragData(Group(a)), nullptr);
    // Dropped on its own group (or nowhere): nothing goes out.
    T().DropOn(T().FindItem(Group(a), CC::KIND_USER, u2), Group(a));
    T().DropOn(T().FindItem(Group(a), CC::KIND_USER, u2), nullptr);
    EXPECT_TRUE(NoneAtServer("XNS_COMMON_CONTACT", "ADD_COMMON_CONTACT"));
    // Dropped on another group's member: added there, removed from the source only.
    T().DropOn(T().FindItem(Group(a), CC::KIND_USER, u2), T().FindItem(Group(b), CC::KIND_USER, u1));
    auto added = AtServer("XNS_COMMON_CONTACT", "ADD_COMMON_CONTACT");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].GetAttribUL("groupid"), b);
    EXPECT_EQ(added[0].GetAttribUL("keyid"), u2);
    // The adding and the removing are separate requests with separate notices, so the wait covers
    // both nodes.
    EXPECT_TRUE(PumpUntil([&] {
        return T().FindItem(Group(a), CC::KIND_USER, u2) == nullptr && T().FindItem(Group(b), CC::KIND_USER, u2);
    }));
    // u1 keeps both memberships.
    EXPECT_NE(T().FindItem(Group(a), CC::KIND_USER, u1), nullptr);
    EXPECT_TRUE(Store().IsCommonContactMemberExist(a, COMMON_CONTACT_USER, u1));
    // The store has followed the notice as well, not just the tree.
    EXPECT_FALSE(Store().IsCommonContactMemberExist(a, COMMON_CONTACT_USER, u2));
}

TEST_F(CommonTest, DepartmentsOpenByTheirVirtualFlag) {
    const uint32_t plain = PlainDepart();
    std::list<tagDEPART_ITEM> subs;
    std::list<tagDEPART_MEMBER_ITEM> people;
    Store().GetDepartItemList(plain, subs);
    Store().GetDepartMemberItemList(plain, people);
    struct Case {
        uint32_t depart;
        int children;
    };
    // The expected row counts. A plain department shows its direct sub-departments and its
    // members: 2 and 3 of them would make 5 rows. The other two are virtual departments, which
    // take their rows from elsewhere.
    const Case cases[] = {
        {plain, int(subs.size() + people.size())},
        {801, 0},                                 // the mirror of a department no longer valid
        {802, Store().GetGroupUserCount(ALPHA)},  // backed by a work group
    };
    const uint32_t group = MakeGroup("Departs");
    std::list<uint32_t> ids;
    for (const Case& c : cases) ids.push_back(c.depart);
    // All three are added in one go; they are closed nodes at first, and the loop below opens
    // them.
    AddMembers(group, ids, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depart);
        QTreeWidgetItem* node = T().FindItem(Group(group), CC::KIND_DEPART, c.depart);
        ASSERT_NE(node, nullptr);
        T().ToggleDepartment(node);
        EXPECT_TRUE(node->isExpanded());
        // The picture follows the state: 12 for an open department and 14 for a closed one. Even
        // the one without rows changes it.
        EXPECT_EQ(node->data(0, CSkinTree::ImageRole).toInt(), 12);
        EXPECT_EQ(node->childCount(), c.children);
        // People below a department have a kind of their own, because they are not direct members
        // of the group and must not offer the remove entry.
        if (c.depart == 802 && node->childCount()) EXPECT_EQ(CC::KindOf(node->child(0)), CC::KIND_DEPART_USER);
        T().ToggleDepartment(node);  // closed; opened again without reading twice
        EXPECT_EQ(node->data(0, CSkinTree::ImageRole).toInt(), 14);
        // Opening reads the rows just the first time. If it read them again, 5 rows would become
        // 10.
        T().ToggleDepartment(node);
        EXPECT_EQ(node->childCount(), c.children);
    }
    // Menus: the remove entry only for direct members; mail and file greyed for departments.
    QTreeWidgetItem* direct = T().FindItem(Group(group), CC::KIND_DEPART, plain);
    auto menu = T().MenuFor(direct);
    ASSERT_NE(menu, nullptr);
    // The position counts from 0 and includes separators.
    EXPECT_EQ(IndexOf(*menu, CMD_CC_REMOVE), 6);
    EXPECT_FALSE(FindAction(*menu, 2049)->isEnabled());
    EXPECT_FALSE(FindAction(*menu, 2050)->isEnabled());
    // The loop above toggled each department three times, so this one is open. PlainDepart chose
    // it for having a member, so there is at least one row to check.
    for (int i = 0; i < direct->childCount(); ++i) {
        QTreeWidgetItem* below = direct->child(i);
        auto m = T().MenuFor(below);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(IndexOf(*m, CMD_CC_REMOVE), -1) << CC::KindOf(below);
    }
}

TEST_F(CommonTest, RenamingSendsOnlyRealNewNames) {
    const uint32_t team = MakeGroup("Team");
    AtServer("XNS_COMMON_CONTACT", "ADD_GROUP");
    struct Case {
        uint32_t group;
        QString typed;
        bool sent;
        QString shown;
    };
    // An empty name, the old name and any name for the default group send nothing and leave the
    // old text. The last case types 21 letters, of which the edit takes 20, so the final u is
    // missing from the result.
    const Case cases[] = {
        {team, "", false, "Team"},
        {team, "Team", false, "Team"},
        {0, "Other", false, Lang("im.frequently.contact")},
        {team, "abcdefghijklmnopqrstu", true, "abcdefghijklmnopqrst"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QTreeWidgetItem* node = Group(c.group);
        // Opens an edit inside the tree instead of a dialog; it exists until the rename ends.
        T().RunCommand(CMD_CC_RENAME, node);
        QLineEdit* edit = T().RenameEdit();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->maxLength(), 20);
        // The node's own text is blank while the edit is open, so a rename that comes to nothing
        // has to put the old name back.
        EXPECT_TRUE(node->text(0).isEmpty());
        edit->clear();
        // Sent as single key presses, so the length limit acts as it does on a user's typing.
        QTest::keyClicks(edit, c.typed);
        QTest::keyClick(edit, Qt::Key_Return);  // Enter acts as Tab and ends the edit
        EXPECT_EQ(T().RenameEdit(), nullptr);
        // Read before any wait for the server: the node shows its name as soon as the edit ends.
        EXPECT_EQ(node->text(0), c.shown);
        if (c.sent) {
            auto mod = AtServer("XNS_COMMON_CONTACT", "MODIFY_GROUP");
            ASSERT_EQ(mod.size(), 1u);
            EXPECT_EQ(mod[0].GetAttrib("groupname"), c.shown.toStdString());
            EXPECT_EQ(mod[0].GetAttribUL("groupid"), team);
        } else {
            EXPECT_TRUE(NoneAtServer("XNS_COMMON_CONTACT", "MODIFY_GROUP"));
        }
    }
}

TEST_F(CommonTest, TemporaryChatsAndColleagueMenus) {
    const uint32_t empty = MakeGroup("Empty"), team = MakeGroup("Team");
    views.journal.Clear();
    // A group without members opens no chat at all.
    T().RunCommand(CMD_CC_CHAT, Group(empty));
    EXPECT_TRUE(views.journal.Starting("TempGroup").empty());
    const uint32_t depart = PlainDepart();
    AddMembers(team, {depart}, {u1, me.userid});
    T().RunCommand(CMD_CC_CHAT, Group(team));
    // Departments come first, then the users in member order, and the own user once more at the
    // end. With department 3, u1 12 and own id 11 the entry is "TempGroup d2:3 u2:12/12 u2:11/11
    // u2:11/11".
    const std::string want = "TempGroup d2:" + std::to_string(depart) + " u2:" + std::to_string(u1) + "/" +
                             std::to_string(u1) + " u2:" + std::to_string(me.userid) + "/" + std::to_string(me.userid) +
                             " u2:" + std::to_string(me.userid) + "/" + std::to_string(me.userid);
    EXPECT_TRUE(views.journal.Has(want)) << (views.journal.Starting("TempGroup").empty() ? "" : views.journal.Starting("TempGroup")[0]);
    // The own node offers no chat, file or history; the remove entry sits at position 10.
    host.SetPermission(1058, 1);
    auto own = T().MenuFor(T().FindItem(Group(team), CC::KIND_USER, me.userid));
    ASSERT_NE(own, nullptr);
    for (unsigned c : {2035u, 2038u, 2042u}) EXPECT_FALSE(FindAction(*own, c)->isEnabled()) << c;
    EXPECT_TRUE(FindAction(*own, 2036)->isEnabled());
    // A user's menu is longer than a department's, so the remove entry stands at 10 here and at 6
    // there.
    EXPECT_EQ(IndexOf(*own, CMD_CC_REMOVE), 10);
    auto other = T().MenuFor(T().FindItem(Group(team), CC::KIND_USER, u1));
    EXPECT_TRUE(FindAction(*other, 2035)->isEnabled());
    // A click on the empty part of the tree has no node but still gets a menu.
    EXPECT_NE(T().MenuFor(nullptr), nullptr);
    EXPECT_NE(FindAction(*T().MenuFor(Group(team)), CMD_CC_RENAME), nullptr);
}

}  // namespace

TEST_F(CommonTest, TheModuleWindowsTreeHasTheClientsUserPicker) {
    // This is the module window's own page and not the panel the fixture made, so the fake picker
    // was not set on it. It must have a picker from the start, or adding members would have
    // nothing to ask.
    CC& tree = window->CommonPage()->Tree();
    ASSERT_NE(tree.Picker(), nullptr);
    EXPECT_NE(tree.Picker(), &picker);
}
