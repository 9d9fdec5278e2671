// The company directory of a signed-in module window over the loopback server: one window
// however often it is opened, a contact moved to another group reaching the server, the
// address book's operations handed to it, and its groups-changed notice reloading the tree.
#include <QMenu>
#include <QTreeWidget>

#include "CompanyContact.h"
#include "SessionFixture.h"
#include "srvlink/DBManager.h"
#include "qzui/CoolMenu.h"
#include "qzui/MultiTree.h"
#include "TreeDepart.h"
#include "skin/TabSheet.h"

using namespace thtest;
using talkhub::org::CCompanyContact;

namespace {

tagContactTypeInfo Group(int32_t id, const char* name) {
    tagContactTypeInfo g;
    g.typeid_ = id;
    g.typenamechs = name;
    return g;
}

// The phone number is made from the id, so contact 1 gets "13800001" and contacts can be told
// apart.
tagContactInfo Contact(uint32_t id, uint32_t group, const char* name) {
    tagContactInfo c;
    c.ulContactID = id;
    c.ulContactGroupID = group;
    c.chinesename = name;
    c.mobilephone = "1380000" + std::to_string(id);
    return c;
}

// Searches depth first and returns the first action with this command id, or null when there is
// none. An action that opens a submenu is only descended into; its own id is not compared.
QAction* Command(QMenu& menu, unsigned id) {
    for (QAction* a : menu.actions()) {
        if (QMenu* sub = a->menu()) {
            if (QAction* found = Command(*sub, id)) return found;
        } else if (CoolActionCommand(a) == id) {
            return a;
        }
    }
    return nullptr;
}

class CompanySession : public SessionFixture {
protected:
    // Signed in, with the organisation in the store as the server's burst would bring it.
    void SignInWithOrg() {
        // Signing in comes first because the download is applied to the store that sign-in works
        // on. ASSERT_TRUE needs a function returning void, so this helper hands nothing back.
        SignInOnStore();
        ASSERT_TRUE(orgfixture::ApplyDownload(*CDBManager::GetInstance(), org, userFolder + "structural.db"));
    }
    // Returns the company window on its personal tab with contact 1 selected, ready for a menu
    // command. The address book, its groups and its contacts are set on the host before Open, so
    // the window finds them when it fills its lists.
    CCompanyContact& OpenPersonal() {
        SignInWithOrg();
        S().SetAddressBookPresent(true);
        host.SetContactGroups({Group(0, "Friends"), Group(7, "Clients")});
        host.SetContacts({}, {{0, {Contact(1, 0, "Wang")}}, {7, {Contact(3, 7, "Zhao")}}});
        window->CompanyViews().Open();
        CCompanyContact* w = window->CompanyViews().WindowIfAny();
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_NE(w, nullptr);
        w->Tabs()->SetCurSel(1);
        // The tab handler is called by hand after the selection is set, so the personal list is
        // filled before its first row is taken.
        w->OnTabChange(0);
        w->PersonalList()->setCurrentItem(w->PersonalList()->topLevelItem(0));
        // Stands in for the user's click. The lambda reads pick when a menu is tracked, not now,
        // so a test may set it after OpenPersonal returns.
        w->SetMenuTracker([this](QMenu& menu, QPoint) { return Command(menu, pick); });
        return *w;
    }
    unsigned pick = 0;
};

// Hiding the window between the two calls shows that the second Open brings the same object back
// into view instead of making another.
TEST_F(CompanySession, OpenedTwiceIsOneWindow) {
    SignInWithOrg();
    window->CompanyViews().Open();
    CCompanyContact* first = window->CompanyViews().WindowIfAny();
    ASSERT_NE(first, nullptr);
    first->hide();
    window->CompanyViews().Open();
    EXPECT_EQ(window->CompanyViews().WindowIfAny(), first);
    EXPECT_TRUE(first->isVisible());
    // The organisation's top departments are in its tree.
    EXPECT_GT(first->CompanyTree()->topLevelItemCount(), 0);
}

TEST_F(CompanySession, MoveSendsTheContactWithItsNewGroup) {
    CCompanyContact& w = OpenPersonal();
    // The move entries are numbered from PM_MOVE_FIRST by group id, so adding 7 picks "Clients".
    // The contact starts in group 0, and the packet must carry 7.
    pick = talkhub::org::PM_MOVE_FIRST + 7;
    w.OnPersonalRightClick({});
    // The packet reaches the loopback server through the event loop, so the test pumps events
    // until it has arrived.
    ASSERT_TRUE(PumpUntil([&] { return !Sent("C2S_ADD_CONTACT_INFO").empty(); }));
    const CCmdPacket p = Sent("C2S_ADD_CONTACT_INFO").at(0);
    EXPECT_EQ(p.GetAttribUL("ulContactGroupID"), 7u);
    EXPECT_EQ(p.GetAttribUL("ulContactID"), 1u);
    EXPECT_EQ(p.GetAttrib("chinesename"), "Wang");
    EXPECT_EQ(p.GetXns(), "XNS_QZ_CONTACT");
}

TEST_F(CompanySession, AddressBookOperationsCarryTheirContact) {
    host.SetInt(1068, 1);
    host.SetInt(1069, 1);
    CCompanyContact& w = OpenPersonal();
    struct Row {
        unsigned entry;
        int op;
    };
    // Each row pairs a menu entry with the operation number the host must receive; the two differ,
    // as entry 2 gives operation 4.
    for (const Row& r : {Row{1, 1}, Row{2, 4}, Row{5, 3}, Row{9, 5}, Row{10, 6}}) {
        pick = r.entry;
        w.OnPersonalRightClick({});
    }
    // A double click must send operation 1, the same as menu entry 1, which is why the expected
    // list ends with another 1.
    w.OnPersonalDoubleClick();
    std::vector<int> ops;
    for (const auto& s : host.Sent()) {
        // The host may have received other module messages as well; only those of the address book
        // are compared.
        if (s.msg.msgId != 4130) continue;
        EXPECT_STREQ(s.msg.target, "contact");
        EXPECT_EQ(s.msg.sync, 0);
        ASSERT_TRUE(s.hasContact);
        EXPECT_EQ(s.contact.ulContactID, 1u);
        ops.push_back(int(s.msg.param1));
    }
    EXPECT_EQ(ops, (std::vector<int>{1, 4, 3, 5, 6, 1}));
}

TEST_F(CompanySession, GroupsChangedNoticeReloadsThePersonalTree) {
    CCompanyContact& w = OpenPersonal();
    ASSERT_EQ(w.PersonalTree()->topLevelItemCount(), 2);
    host.SetContactGroups({Group(0, "Friends"), Group(7, "Clients"), Group(8, "Suppliers")});
    // Only contacts changed: the tree stays.
    tagModuleMsg m = Msg(QZ_IM_CARD_WINDOW, 0, 0);
    module->DealModuleMsg(&m);
    // Nothing is expected to happen, so there is no condition to wait for. A few rounds of events
    // give a wrong reload the chance to show.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(w.PersonalTree()->topLevelItemCount(), 2);
    // The first parameter is now 1 instead of 0, and this time the tree must grow from two groups
    // to three.
    m = Msg(QZ_IM_CARD_WINDOW, 1, 0);
    module->DealModuleMsg(&m);
    EXPECT_TRUE(PumpUntil([&] { return w.PersonalTree()->topLevelItemCount() == 3; }));
}

}  // namespace
