// The receiver choice of a short message: adding and removing by kind with the count, heads
// with and without the address book, department counts by message, the limit, the search
// results and the tabs; then over the signed-in module window and the loopback server.
#include <QApplication>
#include <QPointer>

#include "DepartMgr.h"
#include "DlgContactSel.h"
#include "DlgMobileMsg.h"
#include "ImLang.h"
#include "OrgSessionFixture.h"
#include "OrgWindowFixture.h"
#include "TreeDepart.h"
#include "qzplatform/HiddenWindow.h"
#include "qzbase/TreeIcons.h"
#include "qzui/MultiTree.h"
#include "skin/TabSheet.h"
#include "talkhub/ImModuleWindow.h"

using talkhub::org::CDlgContactSel;
using talkhub::org::SplitContactKey;

namespace {

// Texts come from the language table by key, so the assertions hold for whichever language is
// loaded and don't depend on a literal wording.
QString T(const char* key) { return talkhub::LangText(key); }

// Each test calls Make to build the dialog over the fixture's engine, works it through the button
// and tab handlers, and reads the outcome from the chosen tree, the count and the captured
// callbacks. No mouse input or server is involved here: Count plays the part of an arriving
// department count.
class ContactSelTest : public orgwin::OrgWindowTest {
protected:
    void SetUp() override {
        OrgWindowTest::SetUp();
        // The engine holds a pointer to the fixture's own registry, so Count can notify the dialog
        // directly and Handles shows whether the dialog is registered.
        engine.registry = &registry;
        // The id is part of the phone number, which makes the two records distinguishable: contact
        // 77 gets "139000077" and 78 gets "139000078".
        for (auto [id, sex] : {std::pair<uint32_t, const char*>{77, "1"}, {78, "0"}}) {
            tagContactInfo c;
            c.ulContactID = id;
            c.chinesename = id == 77 ? "Zed" : "Yan";
            c.mobilephone = "1390000" + std::to_string(id);
            c.sexinfo = sex;
            contacts[id] = c;
        }
        tagContactTypeInfo friends;
        friends.typeid_ = 5;
        friends.typenamechs = "Friends";
        host.SetContactGroups({friends});
        // Both contacts sit in group 5 as well as in the full list, so adding the group after one
        // of its contacts meets a duplicate.
        host.SetContacts(contacts, {{5, {contacts[77], contacts[78]}}});
    }
    void TearDown() override {
        // After OK or Cancel the dialog may already have deleted itself. The QPointer is null
        // then, and deleting null does nothing.
        delete dlg.data();
        OrgWindowTest::TearDown();
    }
    // Builds a shown dialog from the given start choice. The address-book flag is set before
    // construction and the choice before Create, so the heads and the entry count can be checked
    // right after this returns. A failed ASSERT in here ends only this helper, not the calling
    // test.
    void Make(bool book, std::list<tagUserInfo> users = {}, std::list<tagDEPART_ITEM> departs = {}) {
        delete dlg.data();
        engine.addressBook = book;
        dlg = new CDlgContactSel(engine);
        dlg->SetPrompter([this](QWidget*, const QString& t) { prompts << t; });
        // The handed-back lists are kept and the calls counted, so a refused OK or a Cancel shows
        // as an unchanged number in results.
        dlg->SetResult([this](const std::list<tagUserInfo>& u, const std::list<tagContactInfo>& c,
                              const std::list<tagDEPART_ITEM>& d) {
            gotUsers = u, gotContacts = c, gotDeparts = d;
            ++results;
        });
        dlg->SetChosen(std::move(users), {}, std::move(departs));
        ASSERT_TRUE(dlg->Create());
        dlg->show();
        // Enters the organisation tree in the registry. Without this step a department count sent
        // through Count would not reach the dialog.
        dlg->AddToDepartNotify();
    }
    // The mobile number is overwritten with the argument, so a user made without one has an empty
    // number whatever the store holds.
    tagUserInfo User(uint32_t id, const char* mobile = "") {
        tagUserInfo u;
        store->GetUserInfo(id, u, true);
        u.mobile = mobile;
        return u;
    }
    tagDEPART_ITEM Depart(uint32_t id) {
        tagDEPART_ITEM d;
        store->GetDepartItem(id, d);
        return d;
    }
    // The organisation tree's node of a department or member, made visible on the way.
    QTreeWidgetItem* OrgNode(const QString& text) {
        auto* tree = dlg->OrgTree();
        // A round first searches and then opens every closed department it passed. The openings of
        // three rounds are searched again, so a node on the fourth level is still found even if
        // all was closed at the start. If the text never turns up, the result is null.
        for (int round = 0; round < 4; ++round) {
            std::vector<QTreeWidgetItem*> closed;
            for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                // A prefix is enough, so text that follows the name in a node does not matter. The
                // first match in tree order wins.
                if ((*it)->text(0).startsWith(text)) return *it;
                if (tree->IsDepart(*it) && !(*it)->isExpanded()) closed.push_back(*it);
            }
            // The toggling waits until the iterator is done, because opening a department can
            // insert nodes under it and change the tree being walked.
            for (QTreeWidgetItem* c : closed) tree->Toggle(c);
        }
        return nullptr;
    }
    // Adds the way a user does: the node becomes the current item and the Add handler takes it
    // from there. The organisation tab has to be the active one.
    void AddOrg(const QString& text) {
        QTreeWidgetItem* node = OrgNode(text);
        ASSERT_NE(node, nullptr) << text.toStdString();
        dlg->OrgTree()->setCurrentItem(node);
        dlg->OnBnClickedAdd();
    }
    QTreeWidgetItem* Personal(const QString& text) {
        for (QTreeWidgetItemIterator it(dlg->PersonalTree()); *it; ++it)
            if ((*it)->text(0) == text) return *it;
        return nullptr;
    }
    // Lists the texts of one kind in tree order. The kind comes from the item itself and not from
    // its parent, so this works with heads and without them.
    QStringList Entries(CDlgContactSel::EntryKind kind) {
        QStringList out;
        for (QTreeWidgetItemIterator it(dlg->Chosen()); *it; ++it)
            if (CDlgContactSel::KindOf(*it) == kind) out << (*it)->text(0);
        return out;
    }
    QTreeWidgetItem* Entry(const QString& text) {
        for (QTreeWidgetItemIterator it(dlg->Chosen()); *it; ++it)
            if ((*it)->text(0) == text) return *it;
        return nullptr;
    }
    // Clears the old selection first, so exactly the given items are removed and nothing left
    // selected by an earlier step goes with them.
    void Remove(std::initializer_list<QTreeWidgetItem*> items) {
        dlg->Chosen()->SelectAll(false);
        for (QTreeWidgetItem* i : items) dlg->Chosen()->SetItemState(i, qzui::TVIS_SELECTED, qzui::TVIS_SELECTED);
        dlg->OnBnClickedRemove();
    }
    // Only the department id and the count are filled in; the dialog has to match the count to a
    // chosen department by the id alone.
    void Count(uint32_t depart, uint32_t n) {
        tagDEPART_ITEM d;
        d.departmentid = depart;
        d.usercount = n;
        registry.NotifyDepartUserCount(d);
    }
    // Builds the expected title from the same language text as the dialog, with the limit as text
    // because it can also be the "no limit" wording.
    QString Title(const QString& limit, int count) {
        return T("contact.selmember.showcount").replace("%s", limit).replace("%u", QString::number(count));
    }

    talkhub::CDepartMgrCImpl registry;
    std::map<uint32_t, tagContactInfo> contacts;
    // Becomes null when the dialog is destroyed, which is how the tests see that it deleted
    // itself.
    QPointer<CDlgContactSel> dlg;
    QStringList prompts;
    std::list<tagUserInfo> gotUsers;
    std::list<tagContactInfo> gotContacts;
    std::list<tagDEPART_ITEM> gotDeparts;
    int results = 0;
};

}  // namespace

TEST(ContactKey, SplitsAtTheFirstMarker) {
    struct Case {
        const char* key;
        const char* kind;
        uint32_t id;
    };
    // The text before the first "~*" is the kind and the number after it the id. "Contact~*7~*8"
    // therefore gives 7. A missing marker, a missing number and a number above 4294967295, the
    // largest 32-bit id, each give 0.
    const Case cases[] = {
        {"Contact~*77", "Contact", 77},
        {"ContactType~*5", "ContactType", 5},
        {"Contact~*7~*8", "Contact", 7},
        {"Contact", "Contact", 0},
        {"Contact~*", "Contact", 0},
        {"Contact~*99999999999", "Contact", 0},
    };
    for (const Case& c : cases) {
        const auto k = SplitContactKey(c.key);
        EXPECT_EQ(k.kind, c.kind) << c.key;
        EXPECT_EQ(k.id, c.id) << c.key;
    }
}

TEST_F(ContactSelTest, HeadsEntriesAndTheTitleOnEntry) {
    // User 11 has a number and user 12 has none, so of the two only the first can become an entry.
    Make(true, {User(11, "1"), User(12)}, {Depart(3)});
    ASSERT_EQ(dlg->Chosen()->topLevelItemCount(), 3);
    EXPECT_EQ(dlg->Chosen()->topLevelItem(0)->text(0), T("contacttab.company"));
    EXPECT_EQ(dlg->Chosen()->topLevelItem(1)->text(0), T("contacttab.personal"));
    EXPECT_EQ(dlg->Chosen()->topLevelItem(2)->text(0), T("contacttab.depart"));
    // Users without a number stay out; a department is listed at once and asks its count.
    EXPECT_EQ(Entries(CDlgContactSel::KIND_USER), QStringList{"Alice"});
    EXPECT_EQ(Entries(CDlgContactSel::KIND_DEPART), QStringList{"Dev"});
    const auto asks = SentCmd("GET_DEPART_ONLINE_COUNT");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].GetAttribUL("departid"), 3u);
    EXPECT_EQ(asks[0].GetFromUID(), 10u);
    EXPECT_EQ(asks[0].GetXns(), "XNS_DEPART");
    // Only Alice counts so far. Dev is listed, but its members are added when the answer to the
    // request arrives, and nobody answers in this test.
    EXPECT_EQ(dlg->ChosenCount(), 1);
    EXPECT_EQ(dlg->windowTitle(), Title(T("contact.selmember.nolimit"), 1));
    // Tabs with the address book; the personal tree by group, the first one open.
    ASSERT_NE(dlg->Tabs(), nullptr);
    EXPECT_TRUE(dlg->Tabs()->isVisible());
    EXPECT_EQ(dlg->Tabs()->GetTabCount(), 2);
    ASSERT_EQ(dlg->PersonalTree()->topLevelItemCount(), 1);
    EXPECT_EQ(dlg->PersonalTree()->topLevelItem(0)->text(0), "Friends");
    EXPECT_EQ(dlg->PersonalTree()->topLevelItem(0)->childCount(), 2);
    EXPECT_TRUE(dlg->PersonalTree()->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(dlg->UserResults()->isHidden());
    EXPECT_TRUE(dlg->ContactResults()->isHidden());
}

// One running count is followed through adding and removing: 1 for Alice, 3 with Sales, 4 with
// Zed, 5 with the rest of the group, 12 with Dev's seven, then back down to 0. Each step relies on
// the entries left by the one before, so a step put in between shifts the later numbers.
TEST_F(ContactSelTest, CountTable) {
    Make(true);
    // A user twice: one entry.
    AddOrg("Alice");
    AddOrg("Alice");
    EXPECT_EQ(Entries(CDlgContactSel::KIND_USER), QStringList{"Alice"});
    EXPECT_EQ(dlg->ChosenCount(), 1);
    // A department outside system type 3: its members (Alice again counts once).
    AddOrg("Sales");
    QStringList users = Entries(CDlgContactSel::KIND_USER);
    // Sorted because the test is about which members were added, not in what order the department
    // lists them.
    users.sort();
    EXPECT_EQ(users, (QStringList{"Alice", "Bob", "Carol"}));
    EXPECT_EQ(dlg->ChosenCount(), 3);
    // Contacts: one, then its group (the one again counts once).
    engine.Clear();
    dlg->Tabs()->SetCurSel(1);
    dlg->OnTabChange();
    ASSERT_TRUE(dlg->PersonalTab());
    // With the personal tab active the Add handler takes the current item of this tree and no
    // longer that of the organisation tree.
    dlg->PersonalTree()->setCurrentItem(Personal("Zed"));
    dlg->OnBnClickedAdd();
    EXPECT_EQ(dlg->ChosenCount(), 4);
    dlg->PersonalTree()->setCurrentItem(Personal("Friends"));
    dlg->OnBnClickedAdd();
    EXPECT_EQ(Entries(CDlgContactSel::KIND_CONTACT), (QStringList{"Zed", "Yan"}));
    EXPECT_EQ(dlg->ChosenCount(), 5);
    // A department in system type 3: itself at once, the count when it arrives.
    engine.systemType = 3;
    dlg->Tabs()->SetCurSel(0);
    dlg->OnTabChange();
    AddOrg("Dev");
    AddOrg("Dev");
    EXPECT_EQ(Entries(CDlgContactSel::KIND_DEPART), QStringList{"Dev"});
    // Still 5, because Dev's count is not known yet. Adding it a second time made neither a second
    // entry nor a second request.
    EXPECT_EQ(dlg->ChosenCount(), 5);
    EXPECT_EQ(SentCmd("GET_DEPART_ONLINE_COUNT").size(), 1u);
    // The seven members are added to the 5 already counted, which gives 12.
    Count(3, 7);
    EXPECT_EQ(dlg->OrgTree()->LastUserCount().usercount, 7u);
    EXPECT_EQ(dlg->ChosenCount(), 12);
    EXPECT_EQ(dlg->windowTitle(), Title(T("contact.selmember.nolimit"), 12));
    // A count for a department not chosen changes nothing.
    Count(2, 40);
    EXPECT_EQ(dlg->ChosenCount(), 12);
    // Removal with its count: exactly that much.
    Remove({Entry("Dev")});
    EXPECT_TRUE(Entries(CDlgContactSel::KIND_DEPART).isEmpty());
    EXPECT_TRUE(dlg->ChosenDeparts().empty());
    EXPECT_EQ(dlg->ChosenCount(), 5);
    // A department removed before its count arrived goes too.
    AddOrg("Tools");
    // No count was sent for Tools, so removing it takes off 0 while its entry still has to
    // disappear.
    Remove({Entry("Tools")});
    EXPECT_TRUE(Entries(CDlgContactSel::KIND_DEPART).isEmpty());
    EXPECT_EQ(dlg->ChosenCount(), 5);
    // The department head itself: nothing.
    Remove({dlg->Head(CDlgContactSel::KIND_DEPART)});
    EXPECT_EQ(dlg->ChosenCount(), 5);
    // The company head's children one by one and the personal head at once.
    Remove({Entry("Alice")});
    Remove({Entry("Bob"), Entry("Carol")});
    EXPECT_EQ(dlg->ChosenCount(), 2);
    // The head and one of its children are selected together. Both contacts go, and Zed must be
    // taken off once only: 2 less 2 is 0. The head itself stays in the tree.
    Remove({dlg->Head(CDlgContactSel::KIND_CONTACT), Entry("Zed")});
    EXPECT_EQ(dlg->Head(CDlgContactSel::KIND_CONTACT)->childCount(), 0);
    EXPECT_EQ(dlg->ChosenCount(), 0);
    // Never below 0.
    Remove({dlg->Head(CDlgContactSel::KIND_USER)});
    // The company head has no children left, so there is nothing to subtract and the count must
    // not wrap or turn negative.
    EXPECT_EQ(dlg->ChosenCount(), 0);
    EXPECT_EQ(dlg->windowTitle(), Title(T("contact.selmember.nolimit"), 0));
}

TEST_F(ContactSelTest, WithoutTheAddressBookEntriesKeepTheirKind) {
    engine.systemType = 3;
    Make(false, {User(11, "1")}, {Depart(2)});
    EXPECT_TRUE(dlg->Tabs()->isHidden());
    EXPECT_TRUE(dlg->PersonalTree()->isHidden());
    EXPECT_TRUE(dlg->OrgTree()->isVisible());
    // Without the address book there are no head items, so code that uses Head must expect null in
    // this mode.
    EXPECT_EQ(dlg->Head(CDlgContactSel::KIND_USER), nullptr);
    // Users and departments at the top level together.
    EXPECT_EQ(dlg->Chosen()->topLevelItemCount(), 2);
    // Department 2 and user 2 do not collide: both kinds are kept apart.
    AddOrg("Bob");
    EXPECT_EQ(Entries(CDlgContactSel::KIND_USER), (QStringList{"Alice", "Bob"}));
    EXPECT_EQ(dlg->ChosenCount(), 2);
    // Alice and Bob make 2, and the three members of department 2 bring the count to 5. Removing
    // the department below takes the same three off again.
    Count(2, 3);
    // Two users and the department's three: no heads taken off.
    EXPECT_EQ(dlg->ChosenCount(), 5);
    Remove({Entry("Sales")});
    EXPECT_EQ(dlg->ChosenCount(), 2);
    EXPECT_EQ(Entries(CDlgContactSel::KIND_USER), (QStringList{"Alice", "Bob"}));
    // No address-book query at all.
    for (const auto& q : host.Queries()) EXPECT_NE(q.target, "contact") << q.id;
}

TEST_F(ContactSelTest, TheLimitRefusesOkNotAdding) {
    // This permission value is the limit: the title shows "5" in place of the "no limit" text.
    host.SetPermission(1059, 5);
    Make(true);
    EXPECT_EQ(dlg->windowTitle(), Title("5", 0));
    AddOrg("Sales");
    AddOrg("Dev");
    AddOrg("Tools");  // Eve, the sixth
    // Sales brings three, and after Tools there are six. Going over the limit prompts but does not
    // keep the entry out, so the count can stand above the limit.
    EXPECT_EQ(dlg->ChosenCount(), 6);
    const QString limit = T("im.msg.limit").replace("%d", "5");
    EXPECT_EQ(prompts.back(), limit);
    prompts.clear();
    // OK is the place where the limit binds: it prompts once, calls no result callback and leaves
    // the dialog open for the user to remove someone.
    EXPECT_FALSE(dlg->OnBnClickedOk());
    EXPECT_EQ(prompts, QStringList{limit});
    EXPECT_EQ(results, 0);
    EXPECT_TRUE(dlg->isVisible());
    Remove({Entry("Eve")});
    prompts.clear();
    const size_t before = registry.Handles().size();
    EXPECT_EQ(before, 1u);
    // Five receivers with a limit of 5 pass, so the limit itself is still allowed.
    EXPECT_TRUE(dlg->OnBnClickedOk());
    EXPECT_TRUE(prompts.isEmpty());
    EXPECT_EQ(results, 1);
    EXPECT_EQ(gotUsers.size(), 5u);
    // The registry entry is gone as soon as OK returns, before the dialog is deleted, so no
    // notification can reach a dialog that is closing.
    EXPECT_TRUE(registry.Handles().empty());
    // Deleted once the loop runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
}

TEST_F(ContactSelTest, OkHandsTheRecordsBackCancelKeepsNothing) {
    engine.systemType = 3;
    Make(true, {}, {});
    AddOrg("Carol");
    // In system type 3 the department goes into the department list and not its members into the
    // user list, so exactly one user comes back below.
    AddOrg("Dev");
    dlg->Tabs()->SetCurSel(1);
    dlg->OnTabChange();
    dlg->PersonalTree()->setCurrentItem(Personal("Yan"));
    dlg->OnBnClickedAdd();
    ASSERT_TRUE(dlg->OnBnClickedOk());
    ASSERT_EQ(gotUsers.size(), 1u);
    EXPECT_EQ(gotUsers.front().userid, 13u);
    EXPECT_EQ(gotUsers.front().account, "carol");  // the complete record from the store
    ASSERT_EQ(gotContacts.size(), 1u);
    EXPECT_EQ(gotContacts.front().mobilephone, contacts[78].mobilephone);
    ASSERT_EQ(gotDeparts.size(), 1u);
    EXPECT_EQ(gotDeparts.front().departmentname, "Dev");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(dlg.isNull());

    Make(true);
    AddOrg("Alice");
    dlg->OnBnClickedCancel();
    // Still 1 from the OK above: Cancel never calls the result callback, though it leaves the
    // registry and deletes the dialog just as OK does.
    EXPECT_EQ(results, 1);
    EXPECT_TRUE(registry.Handles().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
}

TEST_F(ContactSelTest, SearchResultsTabsAndOfflineIcons) {
    Make(true);
    // Disconnected (1042 is 0): every hit offline.
    host.SetInt(1042, 0);
    std::vector<tagQueryUser> hits(2);
    hits[0].userid = 11, hits[1].userid = 15;
    dlg->ShowUserSearchResult(hits, true);
    EXPECT_TRUE(dlg->SearchShown());
    EXPECT_TRUE(dlg->OrgTree()->isHidden());
    ASSERT_EQ(dlg->UserResults()->topLevelItemCount(), 2);
    EXPECT_TRUE(dlg->UserResults()->isVisible());
    // The expected icon is worked out from a copy of user 11 with status 4. Both rows are compared
    // with it, so user 15 must show the offline icon too.
    tagUserInfo offline = User(11);
    offline.status = 4;
    const int offlineImage = QZ_Base::GetUserItemImage(offline);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(dlg->UserResults()->topLevelItem(i)->data(0, CSkinTree::ImageRole).toInt(), offlineImage) << i;
    // Selected hits are added.
    dlg->UserResults()->SetItemState(dlg->UserResults()->topLevelItem(1), qzui::TVIS_SELECTED, qzui::TVIS_SELECTED);
    dlg->OnBnClickedAdd();
    // Only the second row was selected, so user 11 is left out although it is among the hits.
    EXPECT_EQ(Entries(CDlgContactSel::KIND_USER), QStringList{"Eve"});
    // Connected: the stored status.
    host.SetInt(1042, 1);
    dlg->ShowUserSearchResult(hits, true);
    EXPECT_EQ(dlg->UserResults()->topLevelItem(0)->data(0, CSkinTree::ImageRole).toInt(), QZ_Base::GetUserItemImage(User(11)));
    // A tab switch hides the results, also with a search text standing.
    dlg->SearchPanel()->Edit()->setText("al");
    dlg->Tabs()->SetCurSel(1);
    dlg->OnTabChange();
    EXPECT_TRUE(dlg->UserResults()->isHidden());
    EXPECT_TRUE(dlg->ContactResults()->isHidden());
    EXPECT_TRUE(dlg->PersonalTree()->isVisible());
    EXPECT_TRUE(dlg->SearchPanel()->ContactMode());
    // Contact hits: copies, the selected ones added.
    dlg->ShowContactSearchResult(true, {contacts[78]});
    EXPECT_TRUE(dlg->PersonalTree()->isHidden());
    ASSERT_EQ(dlg->ContactResults()->topLevelItemCount(), 1);
    dlg->ContactResults()->SetItemState(dlg->ContactResults()->topLevelItem(0), qzui::TVIS_SELECTED, qzui::TVIS_SELECTED);
    dlg->OnBnClickedAdd();
    EXPECT_EQ(Entries(CDlgContactSel::KIND_CONTACT), QStringList{"Yan"});
    dlg->ShowContactSearchResult(false, {});
    EXPECT_TRUE(dlg->ContactResults()->isHidden());
    EXPECT_TRUE(dlg->PersonalTree()->isVisible());
    dlg->Tabs()->SetCurSel(0);
    dlg->OnTabChange();
    EXPECT_FALSE(dlg->SearchPanel()->ContactMode());
    EXPECT_TRUE(dlg->OrgTree()->isVisible());
}

// A double click on something that holds others (department, group, head) opens or closes it and
// leaves the count alone. On a single user or contact it adds, and on an entry in the chosen tree
// it removes.
TEST_F(ContactSelTest, DoubleClicksAddRemoveOrOnlyToggle) {
    Make(true);
    QTreeWidgetItem* sales = OrgNode("Sales");
    ASSERT_NE(sales, nullptr);
    const bool open = sales->isExpanded();
    dlg->OnDoubleClick(dlg->OrgTree(), sales);
    EXPECT_NE(sales->isExpanded(), open);
    EXPECT_EQ(dlg->ChosenCount(), 0);
    // Sales may just have been closed by the double click; OrgNode opens closed departments again
    // on its way to Bob.
    dlg->OnDoubleClick(dlg->OrgTree(), OrgNode("Bob"));
    EXPECT_EQ(Entries(CDlgContactSel::KIND_USER), QStringList{"Bob"});
    QTreeWidgetItem* group = Personal("Friends");
    dlg->OnDoubleClick(dlg->PersonalTree(), group);
    // The first group is open from the start, so one toggle closes it. Zed is still found below
    // because the item iterator also visits children of closed items.
    EXPECT_FALSE(group->isExpanded());
    EXPECT_TRUE(Entries(CDlgContactSel::KIND_CONTACT).isEmpty());
    dlg->OnDoubleClick(dlg->PersonalTree(), Personal("Zed"));
    EXPECT_EQ(Entries(CDlgContactSel::KIND_CONTACT), QStringList{"Zed"});
    EXPECT_EQ(dlg->ChosenCount(), 2);
    QTreeWidgetItem* head = dlg->Head(CDlgContactSel::KIND_USER);
    dlg->OnDoubleClick(dlg->Chosen(), head);
    EXPECT_FALSE(head->isExpanded());
    EXPECT_EQ(dlg->ChosenCount(), 2);
    // The head is closed at this point, and the entry under it can still be removed. The remaining
    // 1 is Zed.
    dlg->OnDoubleClick(dlg->Chosen(), Entry("Bob"));
    EXPECT_EQ(dlg->ChosenCount(), 1);
    EXPECT_TRUE(Entries(CDlgContactSel::KIND_USER).isEmpty());
}

// Over the module window: the composer's receivers button opens the dialog with its
// receivers; a department's count comes from the server in system type 3; OK fills the
// composer.
class ContactSelRoadTest : public thtest::OrgSessionFixture {};

TEST_F(ContactSelRoadTest, TheComposersButtonChoosesThroughTheServer) {
    // Set on the server before signing in, so that the session has type 3 by the time the composer
    // is opened.
    service.SetSystemType(3, false);
    SignInReady();
    ASSERT_EQ(S().SystemType(), 3u);
    const uint32_t depart = org.members.front().departid;
    uint32_t members = 0;
    // Members whose state is 0 are not counted; the rest is the number the server's answer must
    // bring into the dialog.
    for (const auto& m : org.members)
        if (m.departid == depart && m.state) ++members;
    // With 0 members the later wait for an equal count would be met at once, before any answer had
    // come.
    ASSERT_GT(members, 0u);
    // A composer for a department in system type 3 holds the department itself.
    talkhub::history::CMobileMsgViews& views = window->MobileMsgViews();
    talkhub::history::CDlgMobileMsg* composer = views.OpenMobileMsgDlg(0, depart, "");
    ASSERT_NE(composer, nullptr);
    ASSERT_EQ(composer->Departs().size(), 1u);
    // The button is looked up by its object name, which is the control id written as text.
    auto* button = composer->findChild<QPushButton*>(QString::number(talkhub::history::CDlgMobileMsg::IDC_TARGET));
    ASSERT_NE(button, nullptr);
    // The requests so far are the baseline, so the wait below is met only by a request made after
    // the click.
    const size_t asked = service.Count("GET_DEPART_ONLINE_COUNT");
    button->click();
    CDlgContactSel* sel = views.LastChooser();
    ASSERT_NE(sel, nullptr);
    EXPECT_TRUE(sel->isVisible());
    // Taken while the dialog is open. The check at the end compares with this size, so other
    // windows in the session's registry do not disturb it.
    const auto handles = S().DepartRegistry()->Handles();
    EXPECT_NE(std::find(handles.begin(), handles.end(), static_cast<QWidget*>(sel->OrgTree())), handles.end());
    // The department's member count comes from the server into the title's count.
    ASSERT_TRUE(service.WaitCount("GET_DEPART_ONLINE_COUNT", asked + 1));
    const CCmdPacket ask = service.Received("GET_DEPART_ONLINE_COUNT").back();
    EXPECT_EQ(ask.GetAttribUL("departid"), depart);
    EXPECT_EQ(ask.GetFromUID(), me.userid);
    ASSERT_TRUE(thtest::PumpUntil([&] { return sel->ChosenCount() == int(members); }));
    // OK hands the department back; the dialog goes and leaves the registry.
    QPointer<CDlgContactSel> held(sel);
    ASSERT_TRUE(sel->OnBnClickedOk());
    ASSERT_EQ(composer->Departs().size(), 1u);
    EXPECT_EQ(composer->Departs().front().departmentid, depart);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(held.isNull());
    EXPECT_EQ(views.LastChooser(), nullptr);
    EXPECT_EQ(S().DepartRegistry()->Handles().size(), handles.size() - 1);
    composer->OnClose();
}
