// The work-group panel, its dialogs, and group search and joining, over the signed-in
// module window and the loopback server: titles, the role checks of the commands that wait
// for the member list, the dialogs' checks and requests, and the search and join road.
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "DlgAllGroup.h"
#include "DlgDepart.h"
#include "DlgGroup.h"
#include "GroupDialogs.h"
#include "GroupPanelFixture.h"
#include "OrgMenus.h"
#include "qzui/CoolMenu.h"
#include "talkhub/ImReceive.h"
#include "talkhub/ModuleWindow.h"

using namespace thtest;
using namespace talkhub::org;

namespace {

// Puts a real group panel in the place of the recorder and replaces its exits by records: the
// member chooser writes to chosen, and the messages for leaving, opening and short messages go to
// msgs. Tests run a tree command, end the member list with Finish and look at these records, the
// prompts and the server's packets.
class GroupPanelTest : public GroupPanelFixture {
protected:
    void SetUp() override {
        GroupPanelFixture::SetUp();
        dlg = std::make_unique<CDlgGroup>(S());
        dlg->CreateWnd(nullptr);
        dlg->resize(300, 400);
        // From here on the session's group notices reach this dialog and not the recorder of the
        // base fixture.
        S().SetGroupPanel(dlg.get());
        dlg->SetMemberChooser([this](const std::list<tagGROUP_MEMBER_ITEM>& members, const tagGROUP_ITEM& g) {
            // Notes the group and the number of members offered, so no chooser window opens.
            chosen.push_back({g.groupid, members.size()});
        });
        for (uint32_t id : {talkhub::EM_EXITGROUP, talkhub::EM_OPEN_GROUP, talkhub::EM_MOBILEMSG})
            S().RegisterHandler(id, [this, id](uintptr_t w, intptr_t l) -> intptr_t {
                // id is captured by value, because one handler is made for each message of the
                // loop. The parameters are cut to 32 bits to compare them with group ids.
                msgs.push_back({id, uint32_t(w), uint32_t(l)});
                return 0;
            });
        dlg->ReloadGroups();
    }
    void TearDown() override {
        // The recorder goes back in before the dialog is destroyed; otherwise the session would
        // keep a pointer to a dead panel while the base fixture shuts down.
        S().SetGroupPanel(&panel);
        dlg.reset();
        GroupPanelFixture::TearDown();
    }
    QTreeWidgetItem* Node(uint32_t id) {
        QTreeWidgetItem* item = dlg->Tree().FindGroup(id);
        if (!item) {  // a group the store does not list for the user
            tagGROUP_ITEM g;
            Store().GetGroupInfo(id, g);
            // The result of GetGroupInfo is not looked at, so the id is set by hand; the node can
            // then be found even if the store filled in nothing.
            g.groupid = id;
            dlg->UpdateGroupItem(g);
            item = dlg->Tree().FindGroup(id);
        }
        return item;
    }
    // The end of the group's member list: the server's answer to the command's request
    // when the store has an update time for the group (so that one was asked), else pushed.
    void Finish(uint32_t groupid) {
        uint32_t t = 0;
        // A known update time means that the command has already asked the server, whose answer is
        // on its way. Without one no answer would come, so the end of the list is pushed here.
        if (!Store().GetGroupUpdateTime(groupid, t)) {
            Push(FromServer("GET_GROUP_MEMBER_FINISH", groupid));
            Barrier();
        }
        // Waits for one finish more than were seen before, so an older one for the same group does
        // not count. If seen is 1 for ALPHA, the count must reach 2. A failed assertion leaves
        // only this helper, and the test goes on.
        ASSERT_TRUE(PumpUntil([&] { return Finishes(groupid) > seen[groupid]; }));
        seen[groupid] = Finishes(groupid);
    }
    size_t Finishes(uint32_t groupid) {
        size_t n = 0;
        // The chat manager's recorder gets the finish packets as well and so serves as the
        // counter.
        for (auto& p : chat.Packets())
            if (p.GetCmd() == "GET_GROUP_MEMBER_FINISH" && p.GetAttribUL("groupid") == groupid) ++n;
        return n;
    }
    // Finishes already used up, by group; a group not yet listed starts at 0.
    std::map<uint32_t, size_t> seen;
    CCmdPacket FromServer(const std::string& cmd, uint32_t groupid) {
        CCmdPacket p("XNS_GROUP", cmd, 0, me.userid);
        p.PutAttribUL("groupid", groupid);
        return p;
    }
    struct Msg {
        uint32_t id, w, l;
        bool operator==(const Msg& o) const { return id == o.id && w == o.w && l == o.l; }
    };
    std::unique_ptr<CDlgGroup> dlg;
    std::vector<std::pair<uint32_t, size_t>> chosen;
    std::vector<Msg> msgs;
};

// A node's title is the name with the member count, to which the online count is added once the
// members' statuses are known. Renaming and deleting take effect in the tree when the server's
// notice arrives.
TEST_F(GroupPanelTest, TitlesFollowTheStoreTheStatusesAndTheServer) {
    QTreeWidgetItem* alpha = dlg->Tree().FindGroup(ALPHA);
    ASSERT_NE(alpha, nullptr);
    EXPECT_NE(dlg->Tree().FindGroup(BETA), nullptr);
    EXPECT_EQ(alpha->text(0), "Alpha(3)");  // inserted with the store's count
    // Re-titled: with the members' statuses known, the online count too.
    {
        // A fake engine over the real store lets the test decide whether a group's statuses count
        // as fetched, so both forms of the title can be seen on the same data.
        imkit::FakeEngine fake;
        fake.store = &Store();
        fake.ownId = me.userid;
        CDlgGroup other(fake);
        other.ReloadGroups();
        QTreeWidgetItem* a = other.Tree().FindGroup(ALPHA);
        ASSERT_NE(a, nullptr);
        other.RefreshGroupItems();
        EXPECT_EQ(a->text(0), "Alpha(3)");  // statuses not known yet
        // This entry alone changes the title on the next refresh: with two of three members
        // online, "Alpha(3)" becomes "Alpha(2/3)".
        fake.fetchedGroups.push_back(ALPHA);
        other.RefreshGroupItems();
        EXPECT_EQ(a->text(0), QStringLiteral("Alpha(%1/3)").arg(Store().GetGroupOnLineUser(ALPHA)));
    }
    dlg->RefreshGroupItems();
    const int online = Store().GetGroupOnLineUser(ALPHA);
    EXPECT_EQ(alpha->text(0), QStringLiteral("Alpha(%1/3)").arg(online));
    EXPECT_EQ(alpha->data(0, CSkinTree::ImageRole).toInt(), 10);
    EXPECT_EQ(alpha->data(0, CSkinTree::SelectedImageRole).toInt(), 11);

    // "GROUP_ITEM" from the server renames the node, which keeps the bare name.
    tagGROUP_ITEM renamed = *dlg->Tree().Group(alpha);
    // Changes a copy of the node's data. The tree shows the new name only when the server's answer
    // comes back.
    renamed.groupname = "Alpha Two";
    S().GroupManager()->ModifyGroup(renamed);
    ASSERT_TRUE(PumpUntil([&] { return alpha->text(0) == "Alpha Two"; }));
    // The same item is still there, so the rename happened in place and did not replace the node.
    ASSERT_EQ(dlg->Tree().FindGroup(ALPHA), alpha);
    EXPECT_EQ(dlg->Tree().Group(alpha)->groupname, "Alpha Two");

    // The shield shows in the images: a plain group has 10 and, when selected, 11, while a
    // shielded one has 25 for both. The refresh is what puts them on the node.
    Store().ShieldGroup(1, BETA, true);
    dlg->RefreshGroupItems();
    QTreeWidgetItem* beta = dlg->Tree().FindGroup(BETA);
    EXPECT_EQ(beta->data(0, CSkinTree::ImageRole).toInt(), 25);
    EXPECT_EQ(beta->data(0, CSkinTree::SelectedImageRole).toInt(), 25);

    // "DELETE_GROUP" from the server removes the node.
    S().GroupManager()->DeleteGroup(BETA);
    // The node goes with the server's notice and not with the call, so the test pumps until the
    // lookup by id finds nothing.
    EXPECT_TRUE(PumpUntil([&] { return dlg->Tree().FindGroup(BETA) == nullptr; }));
    dlg->ClearTree();
    EXPECT_EQ(dlg->Tree().topLevelItemCount(), 0);
}

// Commands that depend on the user's role do nothing until the group's member list has ended; then
// the role decides between a refusal, a question, the chooser and the exit message.
TEST_F(GroupPanelTest, RolesDecideWhatTheWaitingCommandsDo) {
    struct Case {
        uint32_t group;
        unsigned command;
        const char* informed;  // null: no box
        bool asked;
        bool chooser;
        bool exitMsg;
    };
    // In BETA the user is a normal member and may only leave. ALPHA has the user as its last
    // manager, so leaving is refused while managing and deleting are allowed. In GAMMA the
    // membership comes through a department and cannot be given up. EPSILON has a second manager,
    // so leaving is possible. Deleting ALPHA comes last and is answered with no.
    const Case cases[] = {
        {BETA, CMD_GROUP_DELETE, "talkhub.group.nopermission", false, false, false},
        {BETA, CMD_GROUP_MEMBERS, "talkhub.group.nopermission", false, false, false},
        {BETA, CMD_GROUP_EXIT, nullptr, false, false, true},  // a normal member may leave
        {ALPHA, CMD_GROUP_MEMBERS, nullptr, false, true, false},
        {ALPHA, CMD_GROUP_EXIT, "imgroup.group.LastManaCannotExit", false, false, false},
        {GAMMA, CMD_GROUP_EXIT, "imgroup.group.departmemCannotdeleted", false, false, false},
        {EPSILON, CMD_GROUP_EXIT, nullptr, false, false, true},  // one of two managers
        {EPSILON, CMD_GROUP_MEMBERS, nullptr, false, true, false},
        {ALPHA, CMD_GROUP_DELETE, nullptr, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.group) + " " + std::to_string(c.command));
        prompt.informed.clear(), prompt.asked.clear(), chosen.clear(), msgs.clear();
        // The answer to any question is no, so the row that deletes ALPHA gets as far as the box
        // and leaves the group in place for the part after the loop.
        prompt.answer = false;
        dlg->Tree().RunCommand(c.command, Node(c.group));
        EXPECT_TRUE(prompt.informed.empty() && prompt.asked.empty() && chosen.empty());  // nothing before the list
        Finish(c.group);
        if (c.informed) EXPECT_EQ(prompt.informed, std::vector<QString>{Lang(c.informed)});
        else EXPECT_TRUE(prompt.informed.empty());
        EXPECT_EQ(prompt.asked.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(chosen.size(), c.chooser ? 1u : 0u);
        if (c.chooser) EXPECT_EQ(chosen[0].first, c.group);
        // Exactly one message with 0 first and the group second; a listener that ran twice would
        // fail here.
        const bool exitSent = std::count(msgs.begin(), msgs.end(), Msg{talkhub::EM_EXITGROUP, 0, c.group}) == 1;
        EXPECT_EQ(exitSent, c.exitMsg);
    }
    // Refused: nothing at the server; agreed: the deletion goes out.
    EXPECT_TRUE(NoneAtServer("XNS_GROUP", "DELETE_GROUP"));
    // The same command with the answer yes now sends the deletion.
    prompt.answer = true;
    prompt.asked.clear();
    dlg->Tree().RunCommand(CMD_GROUP_DELETE, Node(ALPHA));
    Finish(ALPHA);
    ASSERT_EQ(prompt.asked, std::vector<QString>{Lang("talkhub.group.deleteconfirm")});
    auto del = AtServer("XNS_GROUP", "DELETE_GROUP");
    ASSERT_EQ(del.size(), 1u);
    EXPECT_EQ(del[0].GetAttribUL("groupid"), ALPHA);
    // The node goes with the server's notice.
    EXPECT_TRUE(PumpUntil([&] { return dlg->Tree().FindGroup(ALPHA) == nullptr; }));
}

// Each kind of waiting command remembers one group, but the listener behind them is used up by the
// first member list that ends. Commands still waiting at that moment get no answer, even when
// their own list ends later.
TEST_F(GroupPanelTest, PendingCommandsWaitForTheirOwnGroup) {
    // Delete for A, then manage members for B: A's list asks only about A; B's is dropped.
    dlg->Tree().RunCommand(CMD_GROUP_DELETE, Node(ALPHA));
    dlg->Tree().RunCommand(CMD_GROUP_MEMBERS, Node(EPSILON));
    // Deleting and managing members are kept in separate places, so the second command does not
    // overwrite the first.
    EXPECT_EQ(dlg->Tree().Pending(CTreeGroup::WAIT_DELETE), ALPHA);
    EXPECT_EQ(dlg->Tree().Pending(CTreeGroup::WAIT_MEMBERS), EPSILON);
    prompt.answer = false;
    Finish(ALPHA);
    EXPECT_EQ(prompt.asked.size(), 1u);
    // The list of ALPHA answered the deletion only. The members command for EPSILON got nothing
    // from it, and the end of EPSILON's own list does not bring it back either.
    EXPECT_TRUE(chosen.empty());
    Finish(EPSILON);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(prompt.asked.size(), 1u);

    // A repeated choice replaces the pending group; one listener, one answer.
    prompt.asked.clear();
    dlg->Tree().RunCommand(CMD_GROUP_DELETE, Node(BETA));
    dlg->Tree().RunCommand(CMD_GROUP_DELETE, Node(ALPHA));
    // A second deletion takes over the place of the first: BETA is forgotten and ALPHA waits.
    EXPECT_EQ(dlg->Tree().Pending(CTreeGroup::WAIT_DELETE), ALPHA);
    Finish(BETA);  // the listener goes with the first end of a list, of any group
    Finish(ALPHA);  // so the answer for the pending group finds none
    EXPECT_TRUE(prompt.asked.empty() && prompt.informed.empty());
    // Giving the command again sets up a new listener, so this time the end of ALPHA's list leads
    // to the question.
    dlg->Tree().RunCommand(CMD_GROUP_DELETE, Node(ALPHA));
    Finish(ALPHA);
    EXPECT_EQ(prompt.asked.size(), 1u);
    // Short messages wait too; then 1951 (1, group).
    dlg->Tree().RunCommand(CMD_GROUP_SMS, Node(BETA));
    EXPECT_TRUE(msgs.empty());
    Finish(BETA);
    // The whole vector is compared, so the short message request must be the only message sent.
    // The user's plain membership in BETA is no obstacle here.
    EXPECT_EQ(msgs, (std::vector<Msg>{{talkhub::EM_MOBILEMSG, 1, BETA}}));
}

// Rights are read when a menu is built, so the test sets them first and asks for a new menu after
// each change.
TEST_F(GroupPanelTest, MenusAreGreyedByTheRightsAndTheDoubleClickOpensTheChat) {
    host.SetPermission(1061, 0);
    host.SetPermission(1058, 0);
    host.SetPermission(1089, 1);
    // A null item stands for the empty area of the tree, whose menu offers creating and searching
    // without a group.
    auto background = dlg->Tree().MenuFor(nullptr);
    ASSERT_NE(background, nullptr);
    ASSERT_NE(FindAction(*background, CMD_GROUP_CREATE), nullptr);
    EXPECT_FALSE(FindAction(*background, CMD_GROUP_CREATE)->isEnabled());
    EXPECT_TRUE(FindAction(*background, CMD_GROUP_SEARCH)->isEnabled());
    auto node = dlg->Tree().MenuFor(Node(ALPHA));
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(FindAction(*node, CMD_GROUP_CREATE)->isEnabled());
    EXPECT_FALSE(FindAction(*node, CMD_GROUP_SMS)->isEnabled());
    EXPECT_TRUE(FindAction(*node, CMD_GROUP_PHONE)->isEnabled());
    host.SetPermission(1061, 1);
    // A newly built menu shows the right that has just been granted.
    EXPECT_TRUE(FindAction(*dlg->Tree().MenuFor(nullptr), CMD_GROUP_CREATE)->isEnabled());

    // The tree must be visible for the item to have a place on the screen at which the mouse
    // events can be aimed.
    dlg->show();
    QTreeWidgetItem* alpha = Node(ALPHA);
    const QPoint at = dlg->Tree().visualItemRect(alpha).center();
    QTest::mouseDClick(dlg->Tree().viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(msgs, (std::vector<Msg>{{talkhub::EM_OPEN_GROUP, ALPHA, 0}}));
    // A menu chosen through the tracker: the chat command.
    dlg->Tree().SetMenuTracker([](QMenu& m, QPoint) { return FindAction(m, CMD_GROUP_CHAT); });
    // The tracker returns the chat action at once in place of showing the menu, which would wait
    // for a user. The second message is the result of that choice.
    QTest::mouseClick(dlg->Tree().viewport(), Qt::RightButton, {}, at);
    EXPECT_EQ(msgs.size(), 2u);
}

// The hook in prompt.modal takes the place of running the dialog: it fills in the fields, presses
// the button and returns the result. The first half goes through the refusals, the second a
// complete request.
TEST_F(GroupPanelTest, CreatingAWorkGroupChecksItsFields) {
    // No types known: the type is asked for.
    prompt.modal = [this](QDialog& d) {
        auto& add = static_cast<CDlgAddGroupMgr&>(d);
        // The name is checked before the type. The first click complains about the empty name
        // alone, the second, with a name, about the type.
        add.OnCreateClicked();  // empty name
        add.Name()->setText("Team");
        add.OnCreateClicked();  // no type
        return d.result();
    };
    dlg->OnCreateGroup();
    EXPECT_EQ(prompt.informed,
              (std::vector<QString>{Lang("talkhub.addgroupmgr.entergroup"), Lang("talkhub.addgroupmgr.selgrouptype")}));
    EXPECT_TRUE(NoneAtServer("XNS_GROUP", "ADD_GROUP"));

    // Added out of order on purpose. The box lists 4 and then 9, because it is sorted by id, and
    // leaves out 12, which has 4 as its parent.
    S().GroupWindows()->AddGroupType({9, "Projects", 0});
    S().GroupWindows()->AddGroupType({4, "Teams", 0});
    S().GroupWindows()->AddGroupType({12, "Sub", 4});
    prompt.informed.clear();
    prompt.modal = [](QDialog& d) {
        auto& add = static_cast<CDlgAddGroupMgr&>(d);
        EXPECT_EQ(add.Type()->count(), 2);  // top-level types, ascending, id as data
        EXPECT_EQ(add.Type()->itemData(0).toUInt(), 4u);
        add.Name()->setText("Team");
        // Index 1 is the second top-level type, id 9, which is the number the request must carry.
        add.Type()->setCurrentIndex(1);
        add.Bulletin()->setPlainText("news");
        add.Theme()->setPlainText("about");
        add.OnCreateClicked();
        return d.result();
    };
    dlg->OnCreateGroup();
    EXPECT_TRUE(prompt.informed.empty());
    auto add = AtServer("XNS_GROUP", "ADD_GROUP");
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].GetAttrib("groupname"), "Team");
    EXPECT_EQ(add[0].GetAttribUL("grouptype"), 9u);
    EXPECT_EQ(add[0].GetAttrib("groupbulletin"), "news");
    EXPECT_EQ(add[0].GetAttrib("grouptheme"), "about");
}

// A plain member sees the page but cannot change or send anything. For an editor the apply button
// follows the difference between the page and the last applied state.
TEST_F(GroupPanelTest, TheSettingsPageSendsOnlyRealChangesOfEditors) {
    S().GroupWindows()->AddGroupType({4, "Teams", 0});
    S().GroupWindows()->AddGroupType({9, "Projects", 0});
    tagGROUP_ITEM g;
    ASSERT_TRUE(Store().GetGroupInfo(BETA, g));
    // Only the local copy is changed. Time 0 brings out the page's substitute date, and type 4 has
    // a name registered above.
    g.createtime = 0;
    g.grouptype = 4;
    CDlgGroupSetting settings(S());
    settings.ShowGroup(g, false);  // a normal member
    CDlgGroupInfo& page = settings.Page();
    for (int id : {CDlgGroupInfo::IDC_ID, CDlgGroupInfo::IDC_CREATOR, CDlgGroupInfo::IDC_NAME, CDlgGroupInfo::IDC_TIME,
                   CDlgGroupInfo::IDC_TYPE})
        EXPECT_TRUE(page.Field(id)->isReadOnly()) << id;
    EXPECT_TRUE(page.Text(CDlgGroupInfo::IDC_BULLETIN)->isReadOnly());
    EXPECT_FALSE(page.SetTypeButton()->isEnabled());
    EXPECT_EQ(page.Field(CDlgGroupInfo::IDC_ID)->text(), QString::number(BETA));
    EXPECT_EQ(page.Field(CDlgGroupInfo::IDC_CREATOR)->text(), QString::fromStdString(org.users[1].info.realname));
    EXPECT_EQ(page.Field(CDlgGroupInfo::IDC_TYPE)->text(), "Teams");
    // Creation time 0: the engine's today.
    EXPECT_EQ(page.Field(CDlgGroupInfo::IDC_TIME)->text(),
              QDateTime::fromSecsSinceEpoch(wallClock).toLocalTime().toString("yyyy-MM-dd"));
    // Confirming a page that cannot be edited sends no request.
    settings.OnOk();
    EXPECT_TRUE(NoneAtServer("XNS_GROUP", "MODIFY_GROUP"));

    // An editor changes only the type: "MODIFY_GROUP" with the new type; apply goes grey.
    settings.ShowGroup(g, true);
    EXPECT_FALSE(page.Field(CDlgGroupInfo::IDC_NAME)->isReadOnly());
    // Showing a group is not a change, so there is nothing to apply yet.
    EXPECT_FALSE(settings.ApplyButton()->isEnabled());
    prompt.modal = [](QDialog& d) {
        auto& t = static_cast<CDlgSetGroupType&>(d);
        // The second entry is "Projects" with id 9.
        t.Type()->setCurrentIndex(1);
        t.OnOk();
        return d.result();
    };
    // The choice changes only the page. Nothing goes to the server before apply.
    page.OnSetType();
    EXPECT_EQ(page.Field(CDlgGroupInfo::IDC_TYPE)->text(), "Projects");
    EXPECT_TRUE(settings.ApplyButton()->isEnabled());
    settings.OnApply();
    EXPECT_FALSE(settings.ApplyButton()->isEnabled());
    auto mod = AtServer("XNS_GROUP", "MODIFY_GROUP");
    ASSERT_EQ(mod.size(), 1u);
    EXPECT_EQ(mod[0].GetAttribUL("groupid"), BETA);
    EXPECT_EQ(mod[0].GetAttribUL("grouptype"), 9u);
    // The request carries the whole group and not just the changed field, so the untouched name
    // goes along.
    EXPECT_EQ(mod[0].GetAttrib("groupname"), "Beta");
    // Unchanged since: apply sends nothing; an emptied name is refused.
    settings.OnApply();
    // An empty name differs from the stored one and would count as a change, but it is refused
    // with a box before anything is sent.
    page.Field(CDlgGroupInfo::IDC_NAME)->setText("");
    settings.OnApply();
    EXPECT_EQ(prompt.informed, std::vector<QString>{Lang("talkhub.groupinfo.entergroupname")});
    EXPECT_TRUE(NoneAtServer("XNS_GROUP", "MODIFY_GROUP"));
}

// The views own at most one settings window. Further requests reuse it with the new group and
// rights, and after it has closed the next request makes a new one.
TEST_F(GroupPanelTest, TheEngineViewsKeepOneSettingsWindowUntilItCloses) {
    OrgViews views;
    views.SetEngine(&S());
    tagGROUP_ITEM alpha, beta;
    ASSERT_TRUE(Store().GetGroupInfo(ALPHA, alpha));
    ASSERT_TRUE(Store().GetGroupInfo(BETA, beta));
    views.ShowGroupSettingDlg(alpha, true);
    // A QPointer turns null when its window is destroyed, which is how the test sees the end of
    // the window without touching freed memory.
    QPointer<CDlgGroupSetting> first = views.GroupSettingIfAny();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isWindow());
    EXPECT_TRUE(first->Editable());
    EXPECT_FALSE(first->ApplyButton()->isEnabled());
    EXPECT_EQ(first->Page().Field(CDlgGroupInfo::IDC_ID)->text(), QString::number(ALPHA));
    EXPECT_FALSE(first->Page().Field(CDlgGroupInfo::IDC_NAME)->isReadOnly());
    // A second group: the same window, now read-only for a normal member.
    first->Page().Field(CDlgGroupInfo::IDC_NAME)->setText("Alpha 2");
    EXPECT_TRUE(first->ApplyButton()->isEnabled());
    // The unsaved name "Alpha 2" is lost here: the page is filled again from BETA, and the apply
    // button goes grey with it.
    views.ShowGroupSettingDlg(beta, false);
    EXPECT_EQ(views.GroupSettingIfAny(), first.data());
    EXPECT_FALSE(first->Editable());
    EXPECT_FALSE(first->ApplyButton()->isEnabled());
    EXPECT_EQ(first->Page().Field(CDlgGroupInfo::IDC_NAME)->text(), "Beta");
    EXPECT_TRUE(first->Page().Field(CDlgGroupInfo::IDC_NAME)->isReadOnly());
    first->OnOk();
    EXPECT_TRUE(NoneAtServer("XNS_GROUP", "MODIFY_GROUP"));
    // Closing destroys it; the next request makes another, which a full sign-out takes away.
    EXPECT_TRUE(PumpUntil([&] { return first.isNull(); }));
    EXPECT_EQ(views.GroupSettingIfAny(), nullptr);
    // The first window is gone, so this makes a new one.
    views.ShowGroupSettingDlg(alpha, true);
    QPointer<CDlgGroupSetting> second = views.GroupSettingIfAny();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Page().Field(CDlgGroupInfo::IDC_ID)->text(), QString::number(ALPHA));
    views.CloseUserWindows();
    // Already null with no pumping in between, so CloseUserWindows destroys the window at once,
    // whereas after OnOk the test had to pump for it.
    EXPECT_TRUE(second.isNull());
    // Without an engine the request goes on to the next views.
    thtest::ViewRecorder next;
    // The views form a chain: a request that these cannot serve is handed to the next ones, with
    // the group and the editable flag unchanged.
    OrgViews bare(&next);
    bare.ShowGroupSettingDlg(beta, true);
    EXPECT_TRUE(next.journal.Has("GroupSetting " + std::to_string(BETA) + " 1"));
    EXPECT_EQ(bare.GroupSettingIfAny(), nullptr);
}

// Spaces around the name are cut off before it is tested, so a name of blanks counts as empty.
// Names differing only in case count as the same.
TEST_F(GroupPanelTest, TheCommonGroupNameIsTrimmedLimitedAndNew) {
    auto exists = [](const QString& name) { return name.compare("Friends", Qt::CaseInsensitive) == 0; };
    struct Case {
        QString typed;
        const char* refusal;  // null: accepted
        QString result;
    };
    // The last name has 21 letters, a to u; the field stops after t, so 20 are accepted without a
    // message. The existing name is "Friends", which "fRIENDS" matches.
    const Case cases[] = {
        {"", "talkhub.addgroup.nullgroupname", ""},
        {"   ", "talkhub.addgroup.nullgroupname", ""},
        {"fRIENDS", "talkhub.addgroup.groupexist", ""},
        {"  Team  ", nullptr, "Team"},
        {"abcdefghijklmnopqrstu", nullptr, "abcdefghijklmnopqrst"},  // the 21st character is not taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        prompt.informed.clear();
        CDlgAddGroup d(exists);
        // Types the keys one by one as a user would, so the length limit works during entry.
        QTest::keyClicks(d.Edit(), c.typed);
        d.OnOk();
        if (c.refusal) {
            EXPECT_EQ(prompt.informed, std::vector<QString>{Lang(c.refusal)});
            // After a refusal the dialog must not have been accepted.
            EXPECT_NE(d.result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(prompt.informed.empty());
            EXPECT_EQ(d.result(), QDialog::Accepted);
            EXPECT_EQ(d.Name(), c.result);
        }
    }
}

// Results are collected while they arrive and shown when the search ends, replacing the rows of
// the search before. The later parts use hand-made rows to test sorting and joining.
TEST_F(GroupPanelTest, SearchingListsEachSearchOnceAndJoinsOthersGroups) {
    dlg->ShowSearchWindow();
    CDlgAllGroup* w = dlg->SearchWindowIfAny();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // An empty keyword is sent as well (this server finds nothing for it).
    w->Search();
    auto s0 = AtServer("XNS_GROUP", "SEARCH_GROUP");
    ASSERT_EQ(s0.size(), 1u);
    EXPECT_EQ(s0[0].GetAttrib("keyword"), "");
    // A search is addressed to nobody in particular, so the target id is 0.
    EXPECT_EQ(s0[0].GetToUID(), 0u);
    w->OnEditTextChange("a");
    w->Search();
    ASSERT_EQ(AtServer("XNS_GROUP", "SEARCH_GROUP").size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return w->List()->topLevelItemCount() > 1; }));
    const int all = w->List()->topLevelItemCount();
    // The second search shows only its own results.
    w->OnEditTextChange("Alpha");
    w->OnEditReturn();
    auto s2 = AtServer("XNS_GROUP", "SEARCH_GROUP");
    ASSERT_EQ(s2.size(), 1u);
    EXPECT_EQ(s2[0].GetAttrib("keyword"), "Alpha");
    // One row can only be reached if the rows of the first search were removed, since there were
    // more than one.
    ASSERT_TRUE(PumpUntil([&] { return w->List()->topLevelItemCount() == 1; }));
    EXPECT_GT(all, 1);
    // Once the results are in the list nothing is left in the collection, so they cannot turn up
    // again in the next search.
    EXPECT_EQ(w->Collected(), 0u);
    EXPECT_EQ(w->Row(0)->groupid, ALPHA);

    // Fill rows by hand for the sort: creators' stored names, shared alternation.
    auto result = [&](uint32_t id, const char* name, uint32_t creator) {
        CCmdPacket p("XNS_GROUP", "SEARCH_GROUP_ITEM", 0, me.userid);
        p.PutAttribUL("groupid", id);
        p.PutAttrib("groupname", name);
        p.PutAttribUL("groupcreator", creator);
        // Differs from the creators' names in the store, so a sort that used the packet's text
        // would give the wrong order.
        p.PutAttrib("groupusername", "x");
        w->AddSearchResult(p);
    };
    result(1, "b", u2);
    result(2, "c", me.userid);
    result(3, "a", u1);
    w->ShowSearchResults();
    auto order = [&] {
        std::vector<uint32_t> ids;
        for (int i = 0; i < w->List()->topLevelItemCount(); ++i) ids.push_back(w->Row(i)->groupid);
        return ids;
    };
    // The map sorts the creators by stored name and so yields the expected order. The three names
    // must differ, because equal ones would share one key and drop a row.
    std::map<std::string, uint32_t> byName;
    for (uint32_t id : {u1, u2, me.userid}) {
        tagUserInfo u;
        Store().GetUserInfo(id, u, true);
        byName[u.realname] = id;
    }
    std::vector<uint32_t> up;
    // Translates creators back to the rows above: u2 made group 1, the user group 2 and u1 group
    // 3. The result is the order of the groups by ascending name.
    for (auto& [name, id] : byName) up.push_back(id == u2 ? 1 : id == me.userid ? 2 : 3);
    // The first sort runs downwards and each further one turns the direction round, whichever
    // column it is for. The third call, on the names, is therefore descending again: c, b, a,
    // which are groups 2, 1, 3.
    w->SortBy(0);
    EXPECT_EQ(order(), std::vector<uint32_t>(up.rbegin(), up.rend()));
    w->SortBy(0);  // twice: reversed
    EXPECT_EQ(order(), up);
    w->SortBy(1);  // the alternation is shared: names descending
    EXPECT_EQ(order(), (std::vector<uint32_t>{2, 1, 3}));

    // One's own group is not joined; another's is, and the button hides.
    EXPECT_FALSE(w->JoinRow(0));
    w->OnJoin();  // nothing selected
    EXPECT_EQ(prompt.informed, std::vector<QString>{Lang("talkhub.group.checkgroup")});
    // After the last sort row 0 is group 2, the user's own, and row 1 is group 1 by u2. The
    // request below must therefore name group 1.
    w->List()->setCurrentItem(w->List()->topLevelItem(1));
    // Made visible first, so that finding it hidden afterwards is the work of OnJoin.
    w->JoinButton()->show();
    w->OnJoin();
    EXPECT_TRUE(w->JoinButton()->isHidden());
    auto join = AtServer("XNS_GROUP", "JOIN_GROUP");
    ASSERT_EQ(join.size(), 1u);
    EXPECT_EQ(join[0].GetAttribUL("groupid"), 1u);
    EXPECT_EQ(join[0].GetAttribUL("userid"), me.userid);
    EXPECT_EQ(join[0].GetAttribUL("msgid"), 4025u);
    // The row menu joins too, under the same test.
    auto menu = w->RowMenu(0);
    ASSERT_NE(menu, nullptr);
    // Only three rows exist, so row 7 has no menu.
    EXPECT_EQ(w->RowMenu(7), nullptr);
    // Closing hides and empties; the next 3031 shows the same window.
    w->close();
    EXPECT_FALSE(w->isVisible());
    // Closing takes the rows away but keeps the window object, which is why the next search
    // command can show the same pointer again.
    EXPECT_EQ(w->List()->topLevelItemCount(), 0);
    dlg->Tree().RunCommand(CMD_GROUP_SEARCH, nullptr);
    EXPECT_EQ(dlg->SearchWindowIfAny(), w);
    EXPECT_TRUE(w->isVisible());
}

// One dialog serves two purposes: an answer is only displayed, with both buttons hidden, while a
// request offers them and reports the decision through the callback.
TEST_F(GroupPanelTest, TheJoinPopUpShowsRequestsAndAnswers) {
    talkhub::tagJoinGroupPopup answer;
    answer.request = false;
    answer.group = ALPHA;
    answer.rec = 0;
    answer.groupName = u"Alpha";
    // An answer needs no reply, so no callback is given.
    CDlgJoinGroup* refused = ShowJoinGroupPopup(answer, nullptr);
    // If the language texts were missing, the comparisons below could pass with empty strings on
    // both sides.
    ASSERT_FALSE(Lang("talkhub.joingroup.request").isEmpty()) << "no language texts";
    EXPECT_TRUE(refused->AgreeButton()->isHidden());
    EXPECT_TRUE(refused->RefuseButton()->isHidden());
    EXPECT_EQ(refused->DetailText()->text(), Lang("talkhub.joingroup.fail"));
    EXPECT_TRUE(refused->RequestText()->text().contains("Alpha")) << refused->RequestText()->text().toStdString();
    refused->close();

    talkhub::tagJoinGroupPopup request;
    // The request flag is left at its default, which must select the form with the buttons.
    request.applicant = u2;
    request.group = ALPHA;
    request.groupName = u"Alpha";
    request.userName = u"Applicant";
    // The dialog does not send anything itself. It passes applicant, group and decision to this
    // callback, which sends the acknowledgement; agreeing gives rec 1.
    CDlgJoinGroup* asking = ShowJoinGroupPopup(request, [this](uint32_t user, uint32_t group, uint32_t rec) {
        return window->ImClient().SendJoinGroupAck(user, group, rec);
    });
    EXPECT_FALSE(asking->AgreeButton()->isHidden());
    EXPECT_EQ(asking->RequestText()->text(), "Applicant" + Lang("talkhub.joingroup.applyjoingroup"));
    EXPECT_EQ(asking->DetailText()->text(), "Alpha");
    asking->OnAgree();
    auto ack = AtServer("XNS_GROUP", "JOIN_GROUP_ACK");
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].GetAttribUL("rec"), 1u);
    EXPECT_EQ(ack[0].GetAttribUL("userid"), u2);
    EXPECT_EQ(ack[0].GetAttribUL("groupid"), ALPHA);
}

}  // namespace
