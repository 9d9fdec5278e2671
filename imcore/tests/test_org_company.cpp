// The company directory over a real IM store: the department list with its columns, check
// boxes, sorting and menus, the search panel as its consumer, the layout; the personal tab
// from the address book's answers with its menus and moves.
#include <QHeaderView>
#include <QTreeWidget>

#include "CompanyContact.h"
#include "OrgWindowFixture.h"
#include "TreeDepart.h"
#include "qzbase/ImageList.h"
#include "qzbase/TreeIcons.h"
#include "qzui/MultiTree.h"
#include "qzui/SkinTreeCtrl.h"
#include "qzui/Splitters.h"
#include "skin/SmallControls.h"
#include "skin/TabSheet.h"

using namespace orgwin;
using talkhub::org::CCompanyContact;

namespace {

// Collects what the window sends out through its callbacks and menu actions, so a test can check a
// call after it has returned. The contacts are kept as copies. Nothing here is reset between two
// windows built in the same test, so tests that loop or count entries clear the field they need
// first.
struct RoadRecord {
    std::vector<std::pair<int, tagContactInfo>> ops;  // 4130
    std::vector<tagContactInfo> added;
    std::vector<std::u16string> cards, mobiles;
    std::vector<std::pair<uint32_t, uint32_t>> toContacts;  // user, group
    std::vector<size_t> smsUsers;
};

// Stands in for the host's side of the menu actions. Just the two overrides with a body leave a
// trace in the record; the empty ones let an entry run without effect. It keeps a reference, so
// the record has to outlive it.
class RecordActions : public talkhub::org::IOrgMenuActions {
public:
    explicit RecordActions(RoadRecord& r) : r(r) {}
    void ShowUserCardNow(const tagUserInfo&) override {}
    void ShowDepartCardNow(const tagDEPART_ITEM&) override {}
    void OpenOnlineMembers(uint32_t) override {}
    void OpenBroadcast(uint32_t, uint32_t) override {}
    void OpenSmsForUsers(const std::vector<tagUserInfo>& users) override { r.smsUsers.push_back(users.size()); }
    void AddUserToContacts(const tagUserInfo& u, uint32_t group) override { r.toContacts.emplace_back(u.userid, group); }
    void AddDepartToContacts(uint32_t) override {}
    RoadRecord& r;
};

tagContactInfo Contact(uint32_t id, uint32_t group, const char* name, const char* mobile, const char* sex = "") {
    tagContactInfo c;
    c.ulContactID = id;
    c.ulContactGroupID = group;
    c.chinesename = name;
    c.mobilephone = mobile;
    c.emailaddr = std::string(name) + "@mail.test";
    c.company = std::string("firm ") + name;
    c.sexinfo = sex;
    return c;
}

tagContactTypeInfo Group(int32_t id, const char* name) {
    tagContactTypeInfo g;
    g.typeid_ = id;
    g.typenamechs = name;
    return g;
}

// The fixture prepares the store and the host's answers first, and a test then calls Make for the
// window. A test that wants another sign-in state, role or system type sets it before Make; one
// that changes the contact groups afterwards has to reopen the menu or ask for a reload to see
// them.
class CompanyTest : public OrgWindowTest {
protected:
    void SetUp() override {
        OrgWindowTest::SetUp();
        host.SetInt(1042, 1);  // signed in
        host.SetPermission(1058, 1);
        // Mobile numbers, mails and roles for the rows.
        for (uint32_t id : {10u, 11u, 12u, 13u, 14u, 15u}) {
            tagUserInfo u;
            ASSERT_TRUE(store->GetUserInfo(id, u, true));
            u.mobile = "139" + std::to_string(id);
            u.email = std::string(1, char('z' - (id - 10))) + "@corp.test";
            u.position = "pos" + std::to_string(id);
            u.role = 5;
            ASSERT_TRUE(store->UpdateUserItem(u));
        }
        tagUserInfo me;
        // User 10 is read again after the loop so that the local copy already carries the mobile,
        // mail and role written above. Department 3 is then set on that copy and becomes the
        // department a new window opens on.
        ASSERT_TRUE(store->GetUserInfo(10, me, true));
        me.departid = 3;
        store->SetLocalUserInfo(me);
        host.SetContactGroups({Group(0, "Friends"), Group(7, "Clients")});
        // Li has neither a number nor a sex on purpose: the joined number list has to skip her,
        // and her row has to fall back to the male picture.
        host.SetContacts({}, {{0, {Contact(1, 0, "Wang", "1381", "1"), Contact(2, 0, "Li", "", "")}},
                              {7, {Contact(3, 7, "Zhao", "1383", "Female")}}});
    }
    // Builds the window on the shared engine with every outgoing call led into the record. The
    // address book switch is set before construction, since it decides whether the tabs exist. The
    // callbacks capture the fixture, so the window must not outlive the test body.
    std::unique_ptr<CCompanyContact> Make(bool book = true) {
        engine.addressBook = book;
        talkhub::org::tagCompanyRoad road;
        road.contactMsg = [this](int op, tagContactInfo& c) {
            rec.ops.emplace_back(op, c);
            return 1;
        };
        road.addContact = [this](const tagContactInfo& c) {
            rec.added.push_back(c);
            return true;
        };
        road.sendCards = [this](const std::u16string& ids) { rec.cards.push_back(ids); };
        road.sendMobile = [this](const std::u16string& n) { rec.mobiles.push_back(n); };
        road.actions = &actions;
        auto w = std::make_unique<CCompanyContact>(engine, road);
        w->Create();
        // Replaces the popup, which would otherwise wait for a user. The fixture's fields are read
        // when a menu opens, not when Make runs, so a test can change pick between two right
        // clicks on the same window. Returning null acts as a menu closed without a choice.
        w->SetMenuTracker([this](QMenu& menu, QPoint) -> QAction* {
            menuTexts.clear();
            for (QAction* a : Actions(menu)) menuTexts.push_back(a->text().toStdString());
            if (inspect) inspect(menu);
            return pick ? Find(menu, pick) : nullptr;
        });
        return w;
    }
    static std::vector<std::string> Names(QTreeWidget* list) {
        std::vector<std::string> out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(0).toStdString());
        return out;
    }
    static std::vector<std::string> Column(QTreeWidget* list, int c) {
        std::vector<std::string> out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(c).toStdString());
        return out;
    }
    static QTreeWidgetItem* Node(CCompanyContact& w, uint32_t departid) {
        return talkhub::org::CTreeDepart::ItemOf(
            w.CompanyTree()->Filler().GetTreeItem(&w.CompanyTree()->Ctrl(), TVI_ROOT, departid, 2));
    }
    // Makes the row current and leaves its check box alone. The menus look at both states
    // separately, so tests set them with Select and Tick independently.
    void Select(QTreeWidget* list, int row) { list->setCurrentItem(list->topLevelItem(row)); }
    void Tick(QTreeWidget* list, int row) { list->topLevelItem(row)->setCheckState(0, Qt::Checked); }
    // The tab is selected first because OnTabChange is not told which tab it is. Its argument is
    // no tab index: the tests pass the same 0 on the way back to tab 0, and 1 when the contact
    // groups have to be loaded again.
    void PersonalTab(CCompanyContact& w) {
        w.Tabs()->SetCurSel(1);
        w.OnTabChange(0);
    }
    QTreeWidgetItem* PersonalNode(CCompanyContact& w, int i) { return w.PersonalTree()->topLevelItem(i); }

    // Declared before actions, which holds a reference to it, so it is built earlier and destroyed
    // later.
    RoadRecord rec;
    RecordActions actions{rec};
    // Command id the menu tracker chooses; 0 chooses nothing. It keeps its value until changed, so
    // a test that just wants to look at a menu sets it back to 0.
    unsigned pick = 0;
    std::function<void(QMenu&)> inspect;
    std::vector<std::string> menuTexts;
};

TEST_F(CompanyTest, OpensOnTheOwnDepartmentWithTabsOnlyForTheAddressBook) {
    for (bool book : {true, false}) {
        SCOPED_TRACE(book);
        auto w = Make(book);
        EXPECT_EQ(w->CurrentDepart(), 3u);
        // The own user comes first although the name sorts after "Dan". Eve is missing because she
        // sits in a department below 3 and the sub-member box is off.
        EXPECT_EQ(Names(w->CompanyList()), (std::vector<std::string>{"Me Myself", "Dan"}));
        EXPECT_EQ(w->CompanyList()->columnCount(), 7);
        EXPECT_EQ(w->Tabs()->GetTabCount(), book ? 2 : 0);
        EXPECT_EQ(w->Tabs()->isVisibleTo(w.get()), book);
        EXPECT_EQ(w->PersonalTree()->topLevelItemCount(), book ? 2 : 0);
        EXPECT_TRUE(w->CompanyTree()->isVisibleTo(w.get()));
        // Departments only: no member nodes under the expanded department.
        QTreeWidgetItem* dev = Node(*w, 3);
        ASSERT_NE(dev, nullptr);
        for (int i = 0; i < dev->childCount(); ++i)
            EXPECT_TRUE(w->CompanyTree()->IsDepart(dev->child(i)));
        EXPECT_TRUE(w->CompanyTree()->IsPicker());
        // Checkable rows.
        EXPECT_TRUE(w->CompanyList()->topLevelItem(0)->flags() & Qt::ItemIsUserCheckable);
    }
}

TEST_F(CompanyTest, MobileColumnByRoleAndOfflineImagesWhileNotSignedIn) {
    struct Row {
        uint8_t myRole;
        bool shown;
    };
    // The members have role 5 from the set-up. With an own role of 5 or 7 their numbers are shown,
    // with 3 the cell is empty, while the mail column is filled in all three cases. The user is
    // set before Make because the rows are filled when the window is created.
    for (const Row& r : {Row{5, true}, Row{7, true}, Row{3, false}}) {
        SCOPED_TRACE(int(r.myRole));
        tagUserInfo me = org.LocalUser();
        me.role = r.myRole;
        host.SetUser(me);
        auto w = Make();
        // Row 1 is Dan, user 14, so the number is "139" followed by "14".
        EXPECT_EQ(w->CompanyList()->topLevelItem(1)->text(1).toStdString(), r.shown ? "13914" : "");
        EXPECT_EQ(w->CompanyList()->topLevelItem(1)->text(2).toStdString(), "v@corp.test");
    }
    // Not signed in: each member the offline picture of its sex.
    host.SetInt(1042, 0);
    auto w = Make();
    // The expected picture comes from the same image list the trees use, at the index
    // GetUserItemImage returns for an offline user. The lambda is there because the list is filled
    // through an out parameter. Both sides are turned into QImage, which compares pixel by pixel.
    const QImage offline = QZImageListToPixmaps([] {
                               QZ_Base::CImageList l;
                               QZ_Base::GetTreeItemImageList(l);
                               return l;
                           }())
                               .at(QZ_Base::GetUserItemImage(0, 4))
                               .toImage();
    for (int i = 0; i < w->CompanyList()->topLevelItemCount(); ++i)
        EXPECT_EQ(w->CompanyList()->topLevelItem(i)->icon(0).pixmap(16, 16).toImage(), offline) << i;
}

TEST_F(CompanyTest, SubDepartmentMembersAndFullDepartmentNames) {
    auto w = Make();
    w->CheckBox(CCompanyContact::IDC_SUBMEMBER)->setChecked(true);
    // The handler receives just the id of the box, so the new state has to be on the box before
    // the call.
    w->OnCheckBox(CCompanyContact::IDC_SUBMEMBER);
    std::vector<std::string> names = Names(w->CompanyList());
    // Sorted here because the test makes no claim about the order in which members of
    // sub-departments are merged in.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Dan", "Eve", "Me Myself"}));
    w->CheckBox(CCompanyContact::IDC_LONGDEPART)->setChecked(true);
    w->OnCheckBox(CCompanyContact::IDC_LONGDEPART);
    for (int i = 0; i < w->CompanyList()->topLevelItemCount(); ++i) {
        const tagUserInfo* u = w->RowUser(i);
        std::string full;
        // The expected name is asked for per row, since Eve's department differs from that of the
        // other two.
        store->GetUserDefaultDepartLongName(u->userid, full);
        EXPECT_EQ(w->CompanyList()->topLevelItem(i)->text(6).toStdString(), full);
        // A backslash separates the levels of a long name; finding one proves the column shows a
        // path and not the plain department name.
        EXPECT_NE(full.find('\\'), std::string::npos) << full;
    }
}

TEST_F(CompanyTest, RootClickRefusedInSystemType3WithSubMembers) {
    struct Row {
        uint32_t type;
        bool sub;
        uint32_t after;
    };
    // Clicking the root, department 1, is refused just when both conditions meet: type 3 with the
    // box ticked stays on 3, while type 3 without the box and type 0 with it both move to 1. The
    // trace values are 31, 30 and 1.
    for (const Row& r : {Row{3, true, 3}, Row{3, false, 1}, Row{0, true, 1}}) {
        SCOPED_TRACE(r.type * 10 + r.sub);
        engine.systemType = r.type;
        auto w = Make();
        w->CheckBox(CCompanyContact::IDC_SUBMEMBER)->setChecked(r.sub);
        w->OnCheckBox(CCompanyContact::IDC_SUBMEMBER);
        w->OnDepartClick(Node(*w, 1));
        EXPECT_EQ(w->CurrentDepart(), r.after);
        // Another department is always taken.
        w->OnDepartClick(Node(*w, 2));
        EXPECT_EQ(w->CurrentDepart(), 2u);
    }
}

TEST_F(CompanyTest, OneSortDirectionAcrossColumns) {
    auto w = Make();
    w->OnDepartClick(Node(*w, 2));  // Alice, Bob, Carol; mails y, x, w
    std::vector<std::string> names = Names(w->CompanyList());
    w->OnColumnClick(0);
    // The direction outlives a window, so its starting value depends on the tests that ran before.
    // It is read off the first row here, and the later expectations are expressed relative to it.
    const bool firstDescending = Names(w->CompanyList()).front() == "Carol";
    // Whatever the process's flag was, the next click on any column turns it.
    w->OnColumnClick(2);
    std::vector<std::string> mails = Column(w->CompanyList(), 2);
    // If the first click gave Carol, Bob, Alice, this one must sort ascending: w, x, y. A
    // direction kept per column would instead start afresh on the mail column.
    EXPECT_EQ(std::is_sorted(mails.begin(), mails.end()), firstDescending);
    EXPECT_EQ(std::is_sorted(mails.rbegin(), mails.rend()), !firstDescending);
    w->OnColumnClick(0);
    names = Names(w->CompanyList());
    EXPECT_EQ(names.front(), firstDescending ? "Carol" : "Alice");
    // The personal list's flag is its own: two clicks there leave the company flag alone.
    PersonalTab(*w);
    w->OnPersonalColumnClick(0);
    w->OnPersonalColumnClick(0);
    w->OnColumnClick(0);
    EXPECT_EQ(Names(w->CompanyList()).front(), firstDescending ? "Alice" : "Carol");
}

TEST_F(CompanyTest, DoubleClickOpensTheChat) {
    auto w = Make();
    Select(w->CompanyList(), 1);
    // The handler takes no row and works from the current one, here Dan with id 14.
    w->OnListDoubleClick();
    ASSERT_EQ(Msgs(talkhub::EM_OPEN_USER).size(), 1u);
    EXPECT_EQ(Msgs(talkhub::EM_OPEN_USER)[0].wParam, 14u);
}

TEST_F(CompanyTest, TickedAndSingleMenus) {
    auto w = Make();
    w->OnDepartClick(Node(*w, 2));
    QTreeWidget* list = w->CompanyList();
    // Selected and ticked: the several-colleagues menu; its chat to two ticked users.
    Tick(list, 0);
    Tick(list, 1);
    // The selected row has to be one of the ticked ones to get the menu for several colleagues.
    // That menu is recognised by the missing CMD_INFO entry.
    Select(list, 1);
    pick = talkhub::org::CMD_CHAT;
    w->OnListRightClick({});
    ASSERT_TRUE(w->LastMenu());
    EXPECT_EQ(Find(*w->LastMenu(), talkhub::org::CMD_INFO), nullptr);
    ASSERT_EQ(Msgs(talkhub::EM_USERS_TEMPGROUP).size(), 1u);
    EXPECT_EQ(Msgs(talkhub::EM_USERS_TEMPGROUP)[0].users.size(), 2u);
    // One ticked row: its chat.
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    // Row 1 is still current and ticked, and pick is still the chat command. With a single user
    // left the chat goes out as EM_OPEN_USER instead of a temporary group.
    w->OnListRightClick({});
    ASSERT_EQ(Msgs(talkhub::EM_OPEN_USER).size(), 1u);
    EXPECT_EQ(Msgs(talkhub::EM_OPEN_USER)[0].wParam, w->RowUser(1)->userid);
    // An unticked selected row while another is ticked: the single menu for that row.
    Select(list, 2);
    pick = talkhub::org::CMD_INFO;
    w->OnListRightClick({});
    ASSERT_TRUE(w->LastMenu());
    EXPECT_NE(Find(*w->LastMenu(), talkhub::org::CMD_INFO), nullptr);
    ASSERT_EQ(Msgs(talkhub::EM_USERINFO).size(), 1u);
    EXPECT_EQ(Msgs(talkhub::EM_USERINFO)[0].wParam, w->RowUser(2)->userid);
    // No selected row: nothing.
    list->setCurrentItem(nullptr);
    w->OnListRightClick({});
    // The count is still the one from the step before, so the last right click sent no message
    // although pick was left on CMD_INFO.
    EXPECT_EQ(Msgs(talkhub::EM_USERINFO).size(), 1u);
}

TEST_F(CompanyTest, ColleagueMenuSignedInOrNotWithOrWithoutTheAddressBook) {
    struct Row {
        bool signedIn, book, allowed;
        bool chat, addToContacts;
    };
    // Chat and mail depend on being signed in alone. Adding to the contacts needs the address book
    // and permission 1067 together and works signed out as well, as the last row shows. The trace
    // values are 111, 110, 101 and 11.
    for (const Row& r : {Row{true, true, true, true, true}, Row{true, true, false, true, false},
                         Row{true, false, true, true, false}, Row{false, true, true, false, true}}) {
        SCOPED_TRACE(r.signedIn * 100 + r.book * 10 + r.allowed);
        host.SetInt(1042, r.signedIn ? 1 : 0);
        host.SetPermission(1067, r.allowed ? 1 : 0);
        auto w = Make(r.book);
        w->OnDepartClick(Node(*w, 2));
        Select(w->CompanyList(), 0);
        pick = 0;
        w->OnListRightClick({});
        ASSERT_TRUE(w->LastMenu());
        QMenu& m = *w->LastMenu();
        EXPECT_EQ(Find(m, talkhub::org::CMD_CHAT)->isEnabled(), r.chat);
        EXPECT_EQ(Find(m, talkhub::org::CMD_MAIL)->isEnabled(), r.chat);
        EXPECT_FALSE(Find(m, talkhub::org::CMD_CARD)->isEnabled());
        // The submenu entry is taken by its position in the menu, so inserting an entry before it
        // means changing this index.
        QAction* book = m.actions().at(7);
        ASSERT_TRUE(book->menu());
        EXPECT_EQ(book->isEnabled(), r.addToContacts);
        if (r.addToContacts) {
            EXPECT_EQ(book->menu()->actions().size(), 2);
        }
    }
    // An address-book group entry copies the user into that group.
    host.SetInt(1042, 1);
    // The last row of the loop left the user signed out, so the sign-in state and the permission
    // are set again before the new window is built.
    host.SetPermission(1067, 1);
    auto w = Make(true);
    Select(w->CompanyList(), 1);
    // The offset is the position in the group list, not the group id: position 1 is "Clients",
    // whose id 7 then arrives in the record. The move menu of the personal tab counts differently
    // and adds the id itself.
    pick = talkhub::org::CMD_CONTACT_TYPE + 1;
    w->OnListRightClick({});
    EXPECT_EQ(rec.toContacts, (std::vector<std::pair<uint32_t, uint32_t>>{{14, 7}}));
    // The own row: no chat, file or history.
    Select(w->CompanyList(), 0);
    pick = 0;
    w->OnListRightClick({});
    EXPECT_FALSE(Find(*w->LastMenu(), talkhub::org::CMD_CHAT)->isEnabled());
    EXPECT_FALSE(Find(*w->LastMenu(), talkhub::org::CMD_HISTORY)->isEnabled());
}

TEST_F(CompanyTest, SearchShowsHitsAndClearingBringsTheDepartmentBack) {
    auto w = Make();
    w->OnDepartClick(Node(*w, 2));
    const std::vector<std::string> sales = Names(w->CompanyList());
    ASSERT_EQ(sales.size(), 3u);
    w->SearchPanel()->Edit()->setText("Eve");
    // Eve is not in department 2, so the hit shows that the search reaches beyond the department
    // on display.
    w->SearchPanel()->OnEditTextChange("Eve");
    EXPECT_TRUE(w->SearchShown());
    EXPECT_EQ(Names(w->CompanyList()), (std::vector<std::string>{"Eve"}));
    w->SearchPanel()->OnEditEscape();
    EXPECT_FALSE(w->SearchShown());
    // The search replaces the rows but leaves the current department untouched, which is how the
    // same list, in the same order, can come back.
    EXPECT_EQ(w->CurrentDepart(), 2u);
    EXPECT_EQ(Names(w->CompanyList()), sales);
}

TEST_F(CompanyTest, LayoutFromTheRectangles) {
    struct Row {
        QSize client;
        bool book;
    };
    for (const Row& r : {Row{{780, 520}, true}, Row{{1000, 700}, false}}) {
        talkhub::org::tagCompanyLayoutIn in;
        in.client = QRect(QPoint(0, 0), r.client);
        // Of the splitter's rectangle the position and width are kept, while the height of 100 is
        // replaced: 490 for a client height of 520 and 670 for 700.
        in.splitter = QRect(180, 28, 6, 100);
        in.caption = 26;
        in.tabHeight = 24;
        in.addressBook = r.book;
        const auto out = talkhub::org::CompanyLayout(in);
        const int W = r.client.width(), H = r.client.height();
        EXPECT_EQ(out.splitter, QRect(180, 28, 6, H - 26 - 4));
        // With tabs the trees start at 58, exactly where the tab strip ends (33 + 25). Without
        // them they move up to 33 and take over that space.
        EXPECT_EQ(out.trees.top(), r.book ? 28 + 24 + 6 : 28 + 5);
        EXPECT_EQ(out.trees.left(), 6);
        EXPECT_EQ(out.trees.width(), 174);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. Trees and splitter
        // end on the same line, 518 for a height of 520.
        EXPECT_EQ(out.trees.bottom() + 1, 28 + H - 26 - 4);
        if (r.book) {
            EXPECT_EQ(out.tabs, QRect(6, 33, 174, 25));
            EXPECT_EQ(out.tabWidth, 86);
        }
        EXPECT_EQ(out.search, QRect(W - 280, 28, 278, 30));
        // The boxes sit side by side without a gap: 187 + 129 = 316, where the second one starts.
        EXPECT_EQ(out.sub, QRect(187, 28, 129, 30));
        EXPECT_EQ(out.longName, QRect(316, 28, 129, 30));
        EXPECT_EQ(out.lists, QRect(186, 58, W - 6 - 186, H - 4 - 58));
        // The department column takes what the other columns leave of the list width: 588 - 530 =
        // 58 for a client width of 780, and 278 for 1000.
        EXPECT_EQ(out.departColumn, W - 6 - 186 - 530);
    }
    // The window follows the formula at two sizes.
    auto w = Make();
    for (QSize s : {QSize(780, 520), QSize(960, 640)}) {
        w->resize(s);
        w->RecalcLayout();
        const QRect sp = w->Splitter()->geometry();
        EXPECT_EQ(w->CompanyList()->geometry().left(), sp.right() + 1);
        // QRect::right() is the last column inside, so width - 7 leaves the same margin of 6 as
        // the formula above.
        EXPECT_EQ(w->CompanyList()->geometry().right(), s.width() - 7);
        EXPECT_EQ(w->CompanyList()->columnWidth(6), s.width() - 6 - (sp.right() + 1) - 530);
        EXPECT_EQ(w->SearchPanel()->geometry(), QRect(s.width() - 280, sp.top(), 278, 30));
    }
}

// ---------------------------------------------------------------------------- personal tab

TEST_F(CompanyTest, PersonalTreeListAndSexIcons) {
    auto w = Make();
    ASSERT_EQ(w->PersonalTree()->topLevelItemCount(), 2);
    EXPECT_EQ(PersonalNode(*w, 0)->text(0).toStdString(), "Friends");
    PersonalTab(*w);
    EXPECT_TRUE(w->SearchPanel()->ContactMode());
    EXPECT_FALSE(w->CheckBox(CCompanyContact::IDC_SUBMEMBER)->isVisibleTo(w.get()));
    EXPECT_TRUE(w->PersonalList()->isVisibleTo(w.get()));
    EXPECT_FALSE(w->CompanyList()->isVisibleTo(w.get()));
    // Entering the tab already shows the contacts of the first group, without a click in the tree.
    EXPECT_EQ(Names(w->PersonalList()), (std::vector<std::string>{"Wang", "Li"}));
    EXPECT_EQ(Column(w->PersonalList(), 3), (std::vector<std::string>{"firm Wang", "firm Li"}));
    w->OnPersonalClick(PersonalNode(*w, 1));
    EXPECT_EQ(Names(w->PersonalList()), (std::vector<std::string>{"Zhao"}));
    // Back to the company tab: its list and boxes again.
    w->Tabs()->SetCurSel(0);
    w->OnTabChange(0);
    EXPECT_FALSE(w->SearchPanel()->ContactMode());
    EXPECT_TRUE(w->CheckBox(CCompanyContact::IDC_SUBMEMBER)->isVisibleTo(w.get()));
    EXPECT_TRUE(w->CompanyList()->isVisibleTo(w.get()));

    // The language's word for female, as the skin's language has it.
    const std::string word = CQZSkin::GetInstance()->GetLangTextInfo("talkhub.userbaseinfo.female").toStdString();
    ASSERT_FALSE(word.empty());
    struct Row {
        std::string sex;
        bool female;
    };
    // The sex is matched exactly, against "1" or the word of the current language. The word with a
    // space behind it does not count, so nothing is trimmed, and any other text, empty included,
    // is treated as male.
    for (const Row& r : {Row{"1", true}, Row{word, true}, Row{"0", false}, Row{"", false}, Row{word + " ", false}}) {
        tagContactInfo c;
        c.sexinfo = r.sex;
        EXPECT_EQ(talkhub::org::IsFemaleContact(c), r.female) << r.sex;
    }
    // The rows: Wang ("1") the female picture, Li the male one.
    w->Tabs()->SetCurSel(1);
    w->OnTabChange(0);
    // The last click in this tree was on "Clients", so the first group has to be chosen again
    // before its two rows can be checked.
    w->OnPersonalClick(PersonalNode(*w, 0));
    ASSERT_EQ(w->PersonalList()->topLevelItemCount(), 2);
    QZ_Base::CImageList l;
    QZ_Base::GetTreeItemImageList(l);
    const QList<QPixmap> icons = QZImageListToPixmaps(l);
    EXPECT_EQ(w->PersonalList()->topLevelItem(0)->icon(0).pixmap(16, 16).toImage(), icons.at(1).toImage());
    EXPECT_EQ(w->PersonalList()->topLevelItem(1)->icon(0).pixmap(16, 16).toImage(), icons.at(0).toImage());
}

TEST_F(CompanyTest, PersonalSearchHitsAndTheirEnd) {
    auto w = Make();
    PersonalTab(*w);
    // Contact 9 is in none of the host's answers and belongs to another group than the one on
    // display, so the row can come from nothing but the passed hits. The call with false ignores
    // its list and restores the group shown before.
    w->ShowContactSearchResult(true, {Contact(9, 7, "Hit", "1")});
    EXPECT_EQ(Names(w->PersonalList()), (std::vector<std::string>{"Hit"}));
    w->ShowContactSearchResult(false, {});
    EXPECT_EQ(Names(w->PersonalList()), (std::vector<std::string>{"Wang", "Li"}));
}

TEST_F(CompanyTest, PersonalSingleMenuEntriesAndTheirOperations) {
    // Without these two answers sending a card and exporting stay disabled, as the next test
    // checks, so they are given before the entries are picked.
    host.SetInt(1068, 1);
    host.SetInt(1069, 1);
    auto w = Make();
    PersonalTab(*w);
    Select(w->PersonalList(), 0);
    struct Row {
        unsigned entry;
        int op;  // 4130 operation, 0: another road
    };
    // Entry ids and operation numbers differ, for example entry 2 sends operation 4. The
    // operations are all distinct, so an entry that sent nothing would leave the previous one at
    // the end of the record and fail the check.
    for (const Row& r : {Row{1, 1}, Row{2, 4}, Row{5, 3}, Row{9, 5}, Row{10, 6}}) {
        pick = r.entry;
        w->OnPersonalRightClick({});
        ASSERT_FALSE(rec.ops.empty()) << r.entry;
        EXPECT_EQ(rec.ops.back().first, r.op);
        EXPECT_EQ(rec.ops.back().second.ulContactID, 1u);
    }
    pick = 8;
    w->OnPersonalRightClick({});
    pick = 4;
    w->OnPersonalRightClick({});
    // The card goes out as the contact id in text form, the short message as the mobile number;
    // neither uses the 4130 operations.
    EXPECT_EQ(rec.cards, (std::vector<std::u16string>{u"1"}));
    EXPECT_EQ(rec.mobiles, (std::vector<std::u16string>{u"1381"}));
    // Cleared so that the size check below counts the double click alone. It sends operation 1,
    // the same as menu entry 1.
    rec.ops.clear();
    w->OnPersonalDoubleClick();
    ASSERT_EQ(rec.ops.size(), 1u);
    EXPECT_EQ(rec.ops[0].first, 1);
}

TEST_F(CompanyTest, SendCardAndExportStayDisabledWithoutTheHostsAnswers) {
    auto w = Make();
    PersonalTab(*w);
    Select(w->PersonalList(), 0);
    pick = 0;
    w->OnPersonalRightClick({});
    ASSERT_TRUE(w->LastMenu());
    QMenu& m = *w->LastMenu();
    EXPECT_FALSE(Find(m, talkhub::org::PM_SENDCARD)->isEnabled());
    EXPECT_FALSE(Find(m, talkhub::org::PM_EXPORT)->isEnabled());
    // This entry is left out of the menu altogether, unlike the two above, which are present but
    // disabled.
    EXPECT_EQ(Find(m, talkhub::org::PM_CARD_CONTACT), nullptr);
    EXPECT_TRUE(Find(m, talkhub::org::PM_EDIT)->isEnabled());
    EXPECT_TRUE(Find(m, talkhub::org::PM_SMS)->isEnabled());
}

TEST_F(CompanyTest, MoveSubMenuOffersTheOtherGroupsOnly) {
    auto w = Make();
    PersonalTab(*w);
    Select(w->PersonalList(), 0);
    // The command is the base plus the group id, so 7 means "Clients" even though that group is
    // second in the list.
    pick = talkhub::org::PM_MOVE_FIRST + 7;
    w->OnPersonalRightClick({});
    ASSERT_EQ(w->LastMenu()->actions().size(), 6);
    QMenu* move = w->LastMenu()->actions().at(5)->menu();
    ASSERT_TRUE(move);
    ASSERT_EQ(move->actions().size(), 1);
    EXPECT_EQ(move->actions()[0]->text().toStdString(), "Clients");
    ASSERT_EQ(rec.added.size(), 1u);
    // The move hands the contact over with its old id and the new group id through addContact, not
    // as a 4130 operation.
    EXPECT_EQ(rec.added[0].ulContactGroupID, 7u);
    EXPECT_EQ(rec.added[0].ulContactID, 1u);
    // The list is not changed by the move itself.
    EXPECT_EQ(Names(w->PersonalList()), (std::vector<std::string>{"Wang", "Li"}));

    // A single group: the entry is gone.
    host.SetContactGroups({Group(0, "Friends")});
    // The same window is used on purpose: the groups are read when the menu is built, so the
    // change shows without a reload. One entry fewer, five instead of six, since there is no other
    // group to move to.
    pick = 0;
    w->OnPersonalRightClick({});
    EXPECT_EQ(w->LastMenu()->actions().size(), 5);
    for (QAction* a : w->LastMenu()->actions()) EXPECT_FALSE(a->menu());
}

TEST_F(CompanyTest, TickedContactsMenu) {
    for (int sms : {1, 0}) {
        SCOPED_TRACE(sms);
        host.SetPermission(1058, sms);
        auto w = Make();
        PersonalTab(*w);
        Tick(w->PersonalList(), 0);
        Tick(w->PersonalList(), 1);
        Select(w->PersonalList(), 1);
        pick = 1;
        // The record lives through both passes, so the number from the first one would otherwise
        // be counted again.
        rec.mobiles.clear();
        w->OnPersonalRightClick({});
        QMenu& m = *w->LastMenu();
        ASSERT_EQ(m.actions().size(), 4);
        EXPECT_EQ(m.actions()[0]->isEnabled(), sms == 1);
        for (int i = 1; i < 4; ++i) EXPECT_FALSE(m.actions()[i]->isEnabled());
        // Li has no number: only Wang's.
        EXPECT_EQ(rec.mobiles, (std::vector<std::u16string>{u"1381"}));
        // Without 1058 the single menu's short message is off too.
        Select(w->PersonalList(), 0);
        // Row 1 stays ticked. As in the company list, an unticked selected row gets the single
        // menu even while another row is ticked.
        w->PersonalList()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        pick = 0;
        w->OnPersonalRightClick({});
        EXPECT_EQ(Find(*w->LastMenu(), talkhub::org::PM_SMS)->isEnabled(), sms == 1);
    }
    // A contact without a number leaves no empty place between the commas: "1", "" and "3" give
    // "1,3".
    EXPECT_EQ(talkhub::org::JoinMobileNumbers({Contact(1, 0, "a", "1"), Contact(2, 0, "b", ""), Contact(3, 0, "c", "3")}),
              u"1,3");
}

TEST_F(CompanyTest, GroupsChangedReloadsThePersonalTree) {
    auto w = Make();
    PersonalTab(*w);
    host.SetContactGroups({Group(0, "Friends"), Group(7, "Clients"), Group(8, "Suppliers")});
    // With 0 the tree keeps the groups it has, although the host already answers three; the 1
    // below is what makes the window fetch them again.
    w->OnTabChange(0);
    EXPECT_EQ(w->PersonalTree()->topLevelItemCount(), 2);
    w->OnTabChange(1);
    EXPECT_EQ(w->PersonalTree()->topLevelItemCount(), 3);
}

}  // namespace
