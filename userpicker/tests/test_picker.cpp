// The user picker over a real IM store: adding and removing picks, the everyone entry,
// results, the trees and the host's notifications, and the two list functions.
#include <QSignalSpy>
#include <QTest>

#include "PickerFixture.h"
#include <QTimer>

namespace pickertest {
namespace {

// Keeps order and duplicates, so the expectations below check both.
std::vector<uint32_t> Ids(const std::list<tagUserInfo>& users) {
    std::vector<uint32_t> out;
    for (const tagUserInfo& u : users) out.push_back(u.userid);
    return out;
}

// The last character typed chooses the form. A closing - or " is dropped and the rest is taken as
// typed; a closing ' or + puts % before each letter, so wang' gives %w%a%n%g. Without such an
// ending, consonants are set apart by %, as zhs becomes z%h%s, and capitals are lowered. Vowels
// alone and Chinese text stay as they are. Empty input gives kNoMatchPattern, while a lone ' gives
// an empty pattern.
TEST(PickerKeyword, PatternTable) {
    const struct {
        const char16_t* typed;
        const char16_t* pattern;
    } cases[] = {
        {u"zs", u"z%s"},       {u"zhs", u"z%h%s"}, {u"wang'", u"%w%a%n%g"}, {u"li-", u"li"},
        {u"wang*", u"wan%g%"}, {u"", kNoMatchPattern}, {u"ZS", u"z%s"}, {u"wang+", u"%w%a%n%g"},
        {u"li\"", u"li"},      {u"aeiou", u"aeiou"}, {u"张三", u"张三"}, {u"'", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeKeywordPattern(QString::fromUtf16(c.typed)), QString::fromUtf16(c.pattern))
            << QString::fromUtf16(c.typed).toStdString();
}

TEST_F(PickerTest, FilterMulitAndIsExistsUserInList) {
    ApplyOrg();
    tagDEPART_ITEM dev;
    dev.departmentid = kDev;
    tagGROUP_ITEM group;
    group.groupid = kGroup;
    tagUserInfo b, c;
    b.userid = kBob;
    c.userid = kCat;
    std::list<tagDEPART_ITEM> departs{dev};
    std::list<tagGROUP_ITEM> groups{group};
    std::list<tagUserInfo> users{b, c};
    // The group's members here are Me, Cat and Dan; Me is not under Dev either.
    FilterMulit(departs, groups, users);
    // Bob drops out because he is a member of Dev, and Cat stays. The group's members are then
    // appended without a look at who is already listed, so Cat appears twice.
    EXPECT_EQ(Ids(users), (std::vector<uint32_t>{kCat, kMe, kCat, kDan}));
    EXPECT_EQ(departs.size(), 1u);
    EXPECT_EQ(groups.size(), 1u);

    tagUserInfo other = c;
    other.realname = "Someone else";
    // Only the user id is compared: another name still matches, another id does not.
    EXPECT_TRUE(IsExistsUserInList(users, other));
    other.userid = 1;
    EXPECT_FALSE(IsExistsUserInList(users, other));
    EXPECT_FALSE(IsExistsUserInList({}, other));
}

TEST_F(PickerTest, OpensAtTheLocalUserAndNotifiesTheHostOnce) {
    ApplyOrg();
    TestDlg& dlg = Dialog();
    ASSERT_TRUE(dlg.Create());
    // A dialog window of its own, not a child of the window that opened it.
    EXPECT_TRUE(dlg.isWindow());
    EXPECT_EQ(dlg.windowType(), Qt::Dialog);
    EXPECT_EQ(m_notify.calls, std::vector<std::string>{"open"});
    EXPECT_EQ(m_notify.openedTree, &dlg.m_treeDepart);
    EXPECT_EQ(m_notify.openedCtrl, dlg.m_treeDepart.Ctrl());
    // OK starts disabled and is enabled by an add; AddRules shows which attempts count.
    EXPECT_FALSE(dlg.m_btnOk.isEnabled());
    EXPECT_TRUE(dlg.m_radioDepart.isChecked());
    EXPECT_TRUE(dlg.m_checkAllUser.isHidden());
    EXPECT_TRUE(dlg.m_checkOnlyAddMem.isHidden());
    // With no focus in it, the edit holds the placeholder as its real text, taken from the texts
    // written in SetUp.
    EXPECT_EQ(dlg.m_editFilter.text(), "Name, account or pinyin");
    // No department was opened by hand, so Create itself has loaded the tree as far as the local
    // user.
    const HTREEITEM me = Node(kMe, TREE_ITEM_DEPART_MEMBER);
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(dlg.m_treeDepart.Ctrl()->GetSelectedItem(), me);
    EXPECT_EQ(TopTexts(dlg.m_treeGroup).size(), 1u);

    dlg.OnBnClickedCancel();
    EXPECT_EQ(dlg.result(), IDCANCEL);
    // The close notification is checked only after the dialog is gone, so it has to arrive by the
    // end of its destruction. m_notify outlives the dialog and can still record it.
    m_dlg.reset();
    EXPECT_EQ(m_notify.calls, (std::vector<std::string>{"open", "close"}));
    EXPECT_EQ(m_notify.closedTree, m_notify.openedTree);
}

// Opened over another window, it is a dialog window of its own, not a child cut off by
// its owner's edges.
TEST_F(PickerTest, OverAnOwnerItIsAWindowOfItsOwn) {
    ApplyOrg();
    QWidget owner;
    owner.resize(200, 150);
    // Declared after its owner, the dialog is destroyed first. In the other order the owner's
    // destructor would try to delete a child that lives on the stack.
    TestDlg dlg(m_departs, m_groups, m_users, m_notify, &owner);
    dlg.SetLocalUser(kMe);
    ASSERT_TRUE(dlg.Create());
    EXPECT_TRUE(dlg.isWindow());
    EXPECT_EQ(dlg.windowType(), Qt::Dialog);
    EXPECT_EQ(dlg.parentWidget(), &owner);
    EXPECT_GT(dlg.width(), owner.width());
}

// One dialog goes through all the cases, so each step starts from the state the last one left. OK
// stays disabled for the local user and for no selection, and from the department attempt onwards
// it is enabled.
TEST_F(PickerTest, AddRules) {
    ApplyOrg();
    TestDlg& dlg = Dialog();
    // The options are set before Create, as in the other tests here.
    dlg.SetJustShowOnline(true);
    dlg.SetEnableDepart(false);
    ASSERT_TRUE(dlg.Create());
    ITreeCtrl* org = dlg.m_treeDepart.Ctrl();

    // The local user is selected at first and may not be picked.
    dlg.OnBnClickedAdd();
    EXPECT_TRUE(TopTexts(dlg.m_treeSelected).empty());
    EXPECT_FALSE(dlg.m_btnOk.isEnabled());

    org->SelectItem(nullptr);
    dlg.OnBnClickedAdd();
    EXPECT_FALSE(dlg.m_btnOk.isEnabled());

    // Departments may not be picked: nothing, but OK.
    org->SelectItem(Node(kSales, TREE_ITEM_DEPART));
    dlg.OnBnClickedAdd();
    EXPECT_TRUE(TopTexts(dlg.m_treeSelected).empty());
    EXPECT_TRUE(dlg.m_btnOk.isEnabled());

    // Loads the members of Sales into the tree; Node can find Cat and Dan only once they have
    // items there.
    dlg.m_treeDepart.Filler().InsertDepartTree(org, Node(kSales, TREE_ITEM_DEPART), true);
    org->SelectItem(Node(kCat, TREE_ITEM_DEPART_MEMBER));  // offline
    dlg.OnBnClickedAdd();
    EXPECT_TRUE(TopTexts(dlg.m_treeSelected).empty());
    org->SelectItem(Node(kDan, TREE_ITEM_DEPART_MEMBER));
    dlg.OnBnClickedAdd();
    dlg.OnBnClickedAdd();  // a second time updates the entry
    EXPECT_EQ(TopTexts(dlg.m_treeSelected), std::vector<QString>{"Dan"});

    // Groups: the group tree's entry.
    dlg.m_radioGroup.setChecked(true);
    // setChecked emits no clicked signal, so the handler is called by hand to switch the trees.
    dlg.OnRadio(CDlgMultiUser::IDC_RADIO_GROUP);
    EXPECT_FALSE(dlg.m_treeGroup.isHidden());
    EXPECT_TRUE(dlg.m_treeDepart.isHidden());
    // The root item is the group Project, the only group in the store.
    dlg.m_treeGroup.Ctrl()->SelectItem(dlg.m_treeGroup.Ctrl()->GetRootItem());
    dlg.OnBnClickedAdd();
    EXPECT_EQ(TopTexts(dlg.m_treeSelected), (std::vector<QString>{"Dan", "Project"}));

    dlg.OnBnClickedOk();
    EXPECT_EQ(dlg.result(), IDOK);
    // OK turns the picked entries into the result lists. Dan was added twice but is listed once,
    // and the refused department left nothing behind.
    EXPECT_EQ(Ids(dlg.m_listUser), std::vector<uint32_t>{kDan});
    ASSERT_EQ(dlg.m_listGroup.size(), 1u);
    EXPECT_EQ(dlg.m_listGroup.front().groupname, "Project");
    EXPECT_TRUE(dlg.m_listDepart.empty());
}

TEST_F(PickerTest, SelfPickWhenAllowedAndDepartments) {
    ApplyOrg();
    TestDlg& dlg = Dialog();
    dlg.SetCanSelectOneSelf(1);
    ASSERT_TRUE(dlg.Create());
    // Create has selected the local user, so this first add picks Me without a SelectItem.
    dlg.OnBnClickedAdd();
    dlg.m_treeDepart.Ctrl()->SelectItem(Node(kDev, TREE_ITEM_DEPART));
    dlg.OnBnClickedAdd();
    EXPECT_EQ(TopTexts(dlg.m_treeSelected), (std::vector<QString>{"Me", "Dev"}));
    // The local user is never removed.
    dlg.m_treeSelected.SelectAll(true);
    dlg.OnBnClickedRemove();
    EXPECT_EQ(TopTexts(dlg.m_treeSelected), std::vector<QString>{"Me"});
    dlg.OnBnClickedOk();
    EXPECT_EQ(Ids(dlg.m_listUser), std::vector<uint32_t>{kMe});
    EXPECT_TRUE(dlg.m_listDepart.empty());
}

TEST_F(PickerTest, EveryoneEntryAndInitialPicks) {
    ApplyOrg();
    tagUserInfo ann;
    ann.userid = kAnn;
    ann.realname = "Ann";
    // Entries put into the maps before the dialog is created show up as its initial picks.
    m_users[kAnn] = ann;
    tagDEPART_ITEM dev;
    dev.departmentid = kDev;
    dev.departmentname = "Dev";
    m_departs[kDev] = dev;
    TestDlg& dlg = Dialog();
    // The second argument decides whether the box starts checked, and with it whether the everyone
    // entry is there from the start.
    dlg.SetCanSelAllUser(true, true);
    ASSERT_TRUE(dlg.Create());
    EXPECT_FALSE(dlg.m_checkAllUser.isHidden());
    EXPECT_TRUE(dlg.m_checkAllUser.isChecked());
    // The order is fixed: the everyone entry, then departments, then users. The everyone text is
    // the built-in one, since the fixture's texts have none for it.
    EXPECT_EQ(TopTexts(dlg.m_treeSelected), (std::vector<QString>{QString::fromUtf8("所有人"), "Dev", "Ann"}));

    // Adding Ann again updates the entry, the everyone entry aside.
    ann.realname = "Ann Lee";
    // The entry is found by user id, so the new name replaces the old one instead of adding a
    // second Ann.
    dlg.m_treeSelected.AddUser(ann);
    EXPECT_EQ(TopTexts(dlg.m_treeSelected), (std::vector<QString>{QString::fromUtf8("所有人"), "Dev", "Ann Lee"}));

    dlg.OnBnClickedOk();
    EXPECT_TRUE(dlg.GetHasAllUser());
    // The everyone entry is reported through GetHasAllUser alone and never as a user in the list.
    EXPECT_EQ(Ids(dlg.m_listUser), std::vector<uint32_t>{kAnn});
    EXPECT_EQ(dlg.m_listUser.front().realname, "Ann Lee");
    EXPECT_EQ(dlg.m_listDepart.size(), 1u);
}

TEST_F(PickerTest, RemovingTheEveryoneEntryUnchecksTheBox) {
    ApplyOrg();
    TestDlg& dlg = Dialog();
    dlg.SetCanSelAllUser(true, false);
    ASSERT_TRUE(dlg.Create());
    EXPECT_FALSE(dlg.m_checkAllUser.isChecked());
    // Unlike setChecked, click() emits clicked as a real press does, so no handler has to be
    // called by hand.
    dlg.m_checkAllUser.click();  // the box's command reaches the dialog
    EXPECT_TRUE(dlg.m_bHasAllUser);
    EXPECT_EQ(dlg.m_pCurTree, &dlg.m_treeRecent);
    EXPECT_EQ(dlg.m_treeSelected.topLevelItemCount(), 1);
    dlg.m_treeSelected.SelectAll(true);
    // The box, the flag and the entry must agree: taking the entry away has to clear the other two
    // as well.
    dlg.OnBnClickedRemove();
    EXPECT_EQ(dlg.m_treeSelected.topLevelItemCount(), 0);
    EXPECT_FALSE(dlg.m_checkAllUser.isChecked());
    EXPECT_FALSE(dlg.GetHasAllUser());
}

// Ann and the everyone entry are picked from the start, so the lists would not be empty if they
// were filled before OK.
TEST_F(PickerTest, CancelLeavesTheListsEmpty) {
    ApplyOrg();
    tagUserInfo ann;
    ann.userid = kAnn;
    m_users[kAnn] = ann;
    TestDlg& dlg = Dialog();
    dlg.SetCanSelAllUser(true, true);
    dlg.SetCanSelEnableDepartOrMem(true);
    ASSERT_TRUE(dlg.Create());
    EXPECT_FALSE(dlg.m_checkOnlyAddMem.isHidden());
    EXPECT_FALSE(dlg.m_checkOnlyAddMem.isChecked());
    // Queued before the modal call, because that call returns only when the dialog closes. The
    // timer fires once the dialog's event loop runs and cancels it from inside.
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.OnBnClickedCancel(); });
    EXPECT_NE(DoModalMultiUserSelDlg(&dlg), 1);
    EXPECT_TRUE(dlg.m_listUser.empty());
    EXPECT_TRUE(dlg.m_listDepart.empty());
    EXPECT_TRUE(dlg.m_listGroup.empty());
}

TEST_F(PickerTest, DepartmentLoadsOnceAndIsReportedAtEveryOpening) {
    ApplyOrg();
    TestDlg& dlg = Dialog();
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    ITreeCtrl* org = dlg.m_treeDepart.Ctrl();
    const HTREEITEM sales = Node(kSales, TREE_ITEM_DEPART);
    ASSERT_NE(sales, nullptr);
    auto* item = CSkinTreeCtrl::ItemOf(sales);
    // The item is scrolled into view before it is measured, so that the point lies inside the
    // visible tree. The handler gets it directly, without a mouse event.
    const auto press = [&] {
        dlg.m_treeDepart.scrollToItem(item);
        dlg.m_treeDepart.OnLButtonDown(dlg.m_treeDepart.visualItemRect(item).center());
    };
    press();
    EXPECT_TRUE(org->IsExpanded(sales));
    // The two children are Cat and Dan. The count is still 2 after closing and opening again, so
    // the members are not inserted a second time.
    EXPECT_EQ(item->childCount(), 2);
    press();
    EXPECT_FALSE(org->IsExpanded(sales));
    press();
    EXPECT_TRUE(org->IsExpanded(sales));
    EXPECT_EQ(item->childCount(), 2);
    // Three presses give two reports: the one that closes the department is silent. Nothing else
    // is in the list, so Create has reported no department either.
    EXPECT_EQ(m_notify.expanded, (std::vector<uint32_t>{kSales, kSales}));
}

TEST_F(PickerTest, UserInformationMessageUpdatesTheUsersItems) {
    ApplyOrg();
    TestDlg& dlg = Dialog();
    ASSERT_TRUE(dlg.Create());
    // A changed copy of the local user, the first in m_org. The id stays the same, and that is
    // what ties the record to the item in the tree.
    tagUserInfo me = m_org.users.front().info;
    me.realname = "Me Renamed";
    // The message carries a pointer to a local variable, so the receiver may use it only during
    // the call.
    qzui::SendMessageTo(&dlg.m_treeDepart, WM_QZ_USERINFO, 0, reinterpret_cast<intptr_t>(&me));
    const HTREEITEM node = Node(kMe, TREE_ITEM_DEPART_MEMBER);
    EXPECT_TRUE(QString::fromStdU16String(dlg.m_treeDepart.Ctrl()->GetItemText(node)).startsWith("Me Renamed"));
    EXPECT_EQ(qzui::SendMessageResult(&dlg.m_treeDepart, WM_QZ_DEPARTINFO), 0);
}

TEST_F(PickerTest, RecentContactsKeepAUserAndAGroupWithOneIdApart) {
    // Gus gets the id of the group Project, 5000, so the id alone cannot tell the two contacts
    // apart.
    std::vector<orgfixture::User> extra{MakeUser(kGroup, "Gus", "gus")};
    extra.back().info.signature = "line one\r\nline two";
    ApplyOrg(extra);
    // The same key is stored twice, as 1 for the user and 2 for the group. If the kind were
    // ignored, one would replace the other and a single row would be left.
    m_store->UpdateRecentList(tagCmdPacketKey(kGroup), 1, "2013-05-10 10:00:00");
    m_store->UpdateRecentList(tagCmdPacketKey(kGroup), 2, "2013-05-10 10:01:00");
    TestDlg& dlg = Dialog();
    ASSERT_TRUE(dlg.Create());
    const HTREEITEM root = dlg.m_treeRecent.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(QString::fromStdU16String(dlg.m_treeRecent.Ctrl()->GetItemText(root)), "Recent");
    std::vector<QString> texts;
    std::vector<int> kinds;
    for (HTREEITEM c = dlg.m_treeRecent.Ctrl()->GetChildItem(root); c; c = dlg.m_treeRecent.Ctrl()->GetNextSiblingItem(c)) {
        texts.push_back(QString::fromStdU16String(dlg.m_treeRecent.Ctrl()->GetItemText(c)));
        kinds.push_back(dlg.m_treeRecent.EntryOf(c)->kind);
    }
    EXPECT_EQ(texts.size(), 2u);
    // The line break in the signature becomes one space, so the entry stays on a single line. The
    // search through the list leaves the order of the rows open.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Gus (line one line two)"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Project"), texts.end());
    // Sorting makes the check independent of the row order; the expected list is in ascending
    // order of the two constants.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<int>{CSelTreeUsers::KIND_GROUP, CSelTreeUsers::KIND_USER}));

    // Only a user entry is added from here.
    dlg.m_radioRecent.setChecked(true);
    dlg.OnRadio(CDlgMultiUser::IDC_RADIO_RECENT);
    // Both rows are tried, and the one for the group must add nothing.
    for (HTREEITEM c = dlg.m_treeRecent.Ctrl()->GetChildItem(root); c; c = dlg.m_treeRecent.Ctrl()->GetNextSiblingItem(c)) {
        dlg.m_treeRecent.Ctrl()->SelectItem(c);
        dlg.OnBnClickedAdd();
    }
    EXPECT_EQ(TopTexts(dlg.m_treeSelected), std::vector<QString>{"Gus"});
}

}  // namespace
}  // namespace pickertest

namespace pickertest {
namespace {

TEST_F(PickerTest, EnterInTheRecentTreesLabelEditorMovesOnLikeTab) {
    ApplyOrg();
    TestDlg& dlg = Dialog();
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    QTreeWidgetItem* root = CSkinTreeCtrl::ItemOf(dlg.m_treeRecent.Root());
    // Tree items are not editable by default, and without this flag editItem would open no editor.
    root->setFlags(root->flags() | Qt::ItemIsEditable);
    dlg.m_treeRecent.setFocus();
    dlg.m_treeRecent.editItem(root);
    auto* editor = dlg.m_treeRecent.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // The spy must be in place before the key is pressed. A Return that reached the editor would
    // emit returnPressed, so a count of 0 shows that the key was changed on the way.
    QSignalSpy enter(editor, &QLineEdit::returnPressed);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(enter.count(), 0);  // the editor saw Tab
    EXPECT_TRUE(dlg.isVisible());
}

}  // namespace
}  // namespace pickertest

namespace pickertest {
namespace {

TEST_F(PickerTest, DoubleClicksAddAndRemove) {
    ApplyOrg();
    TestDlg& dlg = Dialog();
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    // visualItemRect gives viewport coordinates, which is why the clicks below go to the viewport
    // and not to the tree itself.
    const auto centre = [](QTreeWidget& tree, QTreeWidgetItem* item) {
        tree.scrollToItem(item);
        return tree.visualItemRect(item).center();
    };
    QTreeWidgetItem* dev = CSkinTreeCtrl::ItemOf(Node(kDev, TREE_ITEM_DEPART));
    ASSERT_NE(dev, nullptr);
    // A department is not added by a double click; a member is.
    QTest::mouseDClick(dlg.m_treeDepart.viewport(), Qt::LeftButton, {}, centre(dlg.m_treeDepart, dev));
    EXPECT_TRUE(TopTexts(dlg.m_treeSelected).empty());
    dlg.m_treeDepart.Filler().InsertDepartTree(dlg.m_treeDepart.Ctrl(), Node(kDev, TREE_ITEM_DEPART), true);
    // Ann needs an open parent: an item under a closed one has no visible rectangle to click on.
    dev->setExpanded(true);
    QTreeWidgetItem* ann = CSkinTreeCtrl::ItemOf(Node(kAnn, TREE_ITEM_DEPART_MEMBER));
    ASSERT_NE(ann, nullptr);
    QTest::mouseDClick(dlg.m_treeDepart.viewport(), Qt::LeftButton, {}, centre(dlg.m_treeDepart, ann));
    ASSERT_EQ(TopTexts(dlg.m_treeSelected), std::vector<QString>{"Ann"});
    // A double click in the picked list removes the entry.
    QTreeWidgetItem* picked = dlg.m_treeSelected.topLevelItem(0);
    QTest::mouseDClick(dlg.m_treeSelected.viewport(), Qt::LeftButton, {}, centre(dlg.m_treeSelected, picked));
    EXPECT_TRUE(TopTexts(dlg.m_treeSelected).empty());
    // OK stays enabled although the list is empty again, so an empty selection can be confirmed.
    EXPECT_TRUE(dlg.m_btnOk.isEnabled());
}

// The function is static and reads the loaded texts, so no dialog or store content is needed. The
// texts are replaced in both languages and loaded again before the call.
TEST_F(PickerTest, EveryoneTextFromTheLanguage) {
    WriteInfo("chs", "<NormalText><TextInfo name=\"pickuser.mutiuser.alluser\" value=\"Everybody\"/></NormalText>");
    WriteInfo("en", "<NormalText><TextInfo name=\"pickuser.mutiuser.alluser\" value=\"Everybody\"/></NormalText>");
    Loaded();
    EXPECT_EQ(CSelTreeUserInfo::AllUserText(), "Everybody");
}

}  // namespace
}  // namespace pickertest
