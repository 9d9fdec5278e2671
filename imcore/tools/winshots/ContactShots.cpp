/*
 * Renders the group, contact and company directory pages, their dialogs and their context menus
 * with sample data, and returns each as a label holding a pixmap. ContactShots() lists names with
 * closures; a closure builds its window, brings it into the wanted state through the window's own
 * handlers and grabs it. Most scenes draw on one shared data set whose store, host and engine are
 * filled once, on first use. Some scenes then change the host, the engine or the stored users, so
 * a scene should set up whatever it depends on.
 */
#include "ContactShots.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "qzui/MultiTree.h"
#include "skin/SmallControls.h"
#include "skin/TabSheet.h"

#include "CompanyContact.h"
#include "DlgAllGroup.h"
#include "DlgCommonContacts.h"
#include "DlgContactSendCard.h"
#include "DlgMobileMsgSelMem.h"
#include "DlgRsvCard.h"
#include "DlgDepartFilter.h"
#include "DlgGroup.h"
#include "DlgRecentContacts.h"
#include "FakeEngine.h"
#include "GroupDialogs.h"
#include "ImKit.h"
#include "ImStoreFixture.h"
#include "OrgFixture.h"
#include "msgserver/ImService.h"
#include "qzmodule/QZHostIds.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImReceive.h"

namespace {

using namespace talkhub::org;

// A store with work groups, recent conversations and common contacts of the first user.
struct ContactData {
    // Declared first, so it is destroyed after the other members.
    imstore::TempFolder folder;
    imstore::StoreFiles files;
    orgfixture::Org org;
    imkit::FakeHost host;
    imkit::FakeEngine engine;
    // Built from engine and declared after it, so it is destroyed before the engine it was given.
    std::unique_ptr<talkhub::CGroupMgrCImpl> windows;
    bool ready = false;

    ContactData() {
        CDBManager* store = CDBManager::GetInstance();
        // Short-circuit order matters: the files are created first, then each database is
        // connected. A failure leaves engine.store and engine.groupWindows unset.
        if (!imstore::CreateStoreDatabases(folder.Path(), files) || !store->ConnectProDb(files.messages) ||
            !store->ConnectStructDb(files.structure))
            return;
        store->RebuildProDataBase();
        store->RebuildStructDataBase();
        org = msgserver::SmallOrg();
        const uint32_t me = org.LocalUser().userid;
        const char* names[] = {"Sales team", "Release crew", "Lunch club"};
        // Group 7001 is created by the signed-in user, 7002 and 7003 by user 1. Besides the
        // signed-in user the groups get users 1 to 3, 1 to 4 and 1 to 5, so they have 4, 5 and 6
        // members.
        for (uint32_t i = 0; i < 3; ++i) {
            orgfixture::Group g;
            g.id = 7001 + i, g.name = names[i], g.creator = i == 0 ? me : org.users[1].info.userid;
            org.groups.push_back(g);
            org.groupMembers.push_back({g.id, me, i == 0 ? "creator" : "", 0, 1});
            // User 1 is marked as creator when i is not 0. With the row above, each group ends up
            // with exactly one creator row that agrees with g.creator.
            for (uint32_t u = 1; u < 4 + i; ++u) org.groupMembers.push_back({g.id, org.users[u].info.userid, u == 1 && i ? "creator" : "", 0, 1});
        }
        // The groups and members have to be in org by now, because this call is what brings them
        // into the store.
        if (!orgfixture::ApplyDownload(*store, org, files.structure)) return;
        engine.store = store;
        engine.ownId = me;
        engine.host = &host;
        host.SetUser(org.LocalUser());
        for (int p : {1058, 1061, 1089}) host.SetPermission(p, 1);
        windows = std::make_unique<talkhub::CGroupMgrCImpl>(engine);
        // Settings() relies on type 9 being registered here, since it gives its group that type.
        windows->AddGroupType({4, "Projects", 0});
        windows->AddGroupType({9, "Teams", 0});
        // The engine gets a plain pointer; windows keeps the ownership.
        engine.groupWindows = windows.get();
        // Recent conversations.
        store->UpdateRecentList(tagCmdPacketKey(7001), 2, "2013-05-20 09:00:00");
        for (uint32_t u = 1; u < 4; ++u)
            store->UpdateRecentList(tagCmdPacketKey(org.users[u].info.userid), 1, "2013-05-21 1" + std::to_string(u) + ":00:00");
        // Common contacts.
        std::string friends = "Friends", project = "Project";
        store->AddCommonContactsGroup(0, friends);
        store->AddCommonContactsGroup(1, project);
        // The first argument is the number the group was added under. Group 0 needs both users and
        // a department, because Common() takes its user and department menus from the first root.
        store->AddCommonContactsMember(0, COMMON_CONTACT_USER, org.users[1].info.userid);
        store->AddCommonContactsMember(0, COMMON_CONTACT_USER, org.users[2].info.userid);
        store->AddCommonContactsMember(0, COMMON_CONTACT_DEPART, org.departs[1].id);
        store->AddCommonContactsMember(1, COMMON_CONTACT_USER, org.users[3].info.userid);
        ready = true;
    }
};

// The data set lives until the program ends, so a value that one scene leaves in the host or
// engine is seen by the next.
ContactData& Data() {
    static ContactData data;
    return data;
}

// The label keeps a pixmap and no link to the window, so the caller may destroy the window as soon
// as this returns.
std::unique_ptr<QWidget> Grab(QWidget& w, QSize size) {
    w.resize(size);
    w.show();
    QCoreApplication::processEvents();
    auto label = std::make_unique<QLabel>();
    label->setPixmap(w.grab());
    label->resize(w.size());
    w.hide();
    return label;
}

// Takes over the menu and deletes it on return. popup() comes back at once, whereas exec() would
// wait for a choice and the grab would not be reached. A null menu gives an empty label.
std::unique_ptr<QWidget> GrabMenu(std::unique_ptr<QMenu> menu) {
    auto label = std::make_unique<QLabel>();
    if (!menu) return label;
    menu->popup(QPoint(40, 40));
    QCoreApplication::processEvents();
    label->setPixmap(menu->grab());
    label->resize(label->pixmap().size());
    menu->hide();
    return label;
}

std::unique_ptr<QWidget> GroupPanel(bool menu) {
    ContactData& d = Data();
    CDlgGroup panel(d.engine);
    panel.ReloadGroups();
    // The menu is asked for directly from the first top-level item, so no mouse event has to be
    // simulated.
    if (menu) return GrabMenu(panel.Tree().MenuFor(panel.Tree().topLevelItem(0)));
    return Grab(panel, QSize(240, 360));
}

std::unique_ptr<QWidget> CreateGroup() {
    CDlgAddGroupMgr dlg(Data().engine);
    dlg.Name()->setText("Quarterly figures");
    dlg.Bulletin()->setPlainText("Meeting every Monday at ten.");
    dlg.Theme()->setPlainText("Figures of the second quarter.");
    return Grab(dlg, dlg.size());
}

std::unique_ptr<QWidget> Settings() {
    ContactData& d = Data();
    tagGROUP_ITEM g;
    // Reads group 7001 into a local copy. The fields set below change the copy and not the store,
    // so the other scenes still see the original group.
    CDBManager::GetInstance()->GetGroupInfo(7001, g);
    g.grouptype = 9;
    g.groupbulletin = "Meeting every Monday at ten.";
    g.groupmemo = "The sales team of the north region.";
    g.createtime = 1369000000;
    CDlgGroupSetting dlg(d.engine);
    dlg.ShowGroup(g, true);
    return Grab(dlg, dlg.size());
}

std::unique_ptr<QWidget> SetType() {
    CDlgSetGroupType dlg(Data().engine);
    return Grab(dlg, dlg.size());
}

// Makes a sample card with the given fields, one fixed position and a mail address derived from
// the name. Fields not set here keep their defaults.
tagContactInfo ShotCard(uint32_t id, const char* name, const char* mobile, const char* company, const char* sex) {
    tagContactInfo c;
    c.ulContactID = id;
    c.chinesename = name;
    c.mobilephone = mobile;
    c.company = company;
    c.position = "Buyer";
    c.emailaddr = std::string(name) + "@example.com";
    c.sexinfo = sex;
    return c;
}

std::unique_ptr<QWidget> ReceivedCards() {
    ContactData& d = Data();
    // The dialog is on the heap, so it is deleted by hand once the label holds its picture.
    auto* dlg = new CDlgRsvCard(d.engine, {});
    dlg->SetSender(d.org.users[1].info.userid);
    dlg->AddCard(ShotCard(1, "Li Ming", "13800000001", "North Trading", ""));
    dlg->AddCard(ShotCard(2, "Wang Fang", "13800000002", "East Port", "1"));
    dlg->AddCard(ShotCard(3, "Zhao Lei", "13800000003", "West Works", ""));
    dlg->OnNext();
    std::unique_ptr<QWidget> shot = Grab(*dlg, dlg->size());
    delete dlg;
    return shot;
}

std::unique_ptr<QWidget> SendCards() {
    ContactData& d = Data();
    auto* dlg = new CDlgContactSendCard(d.engine, nullptr, nullptr);
    std::list<tagUserInfo> receivers;
    // The loop stops at index 3 or at the end of the users, whichever comes first, so a smaller
    // organisation gives fewer receivers. Index 0 is left out.
    for (size_t i = 1; i < 4 && i < d.org.users.size(); ++i) receivers.push_back(d.org.users[i].info);
    dlg->SetReceivers(receivers);
    dlg->SetCardContacts({ShotCard(1, "Li Ming", "13800000001", "North Trading", ""),
                          ShotCard(2, "Wang Fang", "13800000002", "East Port", "1")});
    std::unique_ptr<QWidget> shot = Grab(*dlg, dlg->size());
    delete dlg;
    return shot;
}

// The contact picker searching "wang" in a small address book, one contact chosen.
std::unique_ptr<QWidget> ContactPicker() {
    // Called for its effect alone: it sets up the shared store if no earlier scene has done so.
    Data();
    // Being static, the list can be used in the lambda below without a capture.
    static const std::vector<tagContactInfo> cards = {
        ShotCard(1, "Li Ming", "13800000001", "North Trading", ""), ShotCard(2, "Wang Fang", "13800000002", "East Port", "1"),
        ShotCard(3, "Wang Lei", "13800000003", "West Works", ""), ShotCard(4, "Zhao Lei", "", "West Works", "")};
    // Answers the dialog's requests in place of a real address book. The request number decides
    // what in and out point to, so each cast must match the type the dialog passes for that
    // number; a mismatch would be undefined behaviour. A return of 1 means answered, 0 means no
    // result.
    auto query = [](int id, void* in, void* out) -> int {
        switch (id) {
        case 3025:
            for (int32_t g : {1, 2}) {
                // The entries are allocated here and handed over through the list; this function
                // keeps no pointer to them.
                auto* t = new tagContactTypeInfo;
                t->typeid_ = g;
                t->typenamechs = g == 1 ? "Customers" : "Suppliers";
                static_cast<std::vector<tagContactTypeInfo*>*>(out)->push_back(t);
            }
            return 1;
        case 3026:
            *static_cast<std::u16string*>(out) =
                QString::fromStdString(static_cast<tagContactTypeInfo*>(in)->typenamechs).toStdU16String();
            return 1;
        case 3027:
            // Cards 1 and 2 belong to group 1, the others to group 2. For card 3 and group 2 both
            // sides of the comparison are false, so they are equal and the card is added.
            for (const tagContactInfo& c : cards)
                if ((c.ulContactID <= 2) == (*static_cast<uint32_t*>(in) == 1))
                    static_cast<std::vector<tagContactInfo*>*>(out)->push_back(new tagContactInfo(c));
            return 1;
        // Looks up one contact by its id and copies it out. An unknown id returns 0 and leaves out
        // untouched.
        case 3028:
            for (const tagContactInfo& c : cards)
                if (c.ulContactID == *static_cast<uint32_t*>(in)) {
                    *static_cast<tagContactInfo*>(out) = c;
                    return 1;
                }
            return 0;
        // The search result is fixed and does not look at the search text. It holds the two cards
        // named Wang, so it fits the text "wang" typed below; change both together.
        case 3029:
            *static_cast<std::list<tagContactInfo>*>(out) = {cards[1], cards[2]};
            return 1;
        default:
            return 0;
        }
    };
    talkhub::history::CDlgMobileMsgSelMem dlg(query);
    dlg.SetSelectedContacts({cards[0]});
    dlg.SearchEdit()->setText("wang");
    return Grab(dlg, dlg.size());
}

std::unique_ptr<QWidget> AddCommonGroup() {
    CDlgAddGroup dlg(nullptr);
    dlg.Edit()->setText("Customers");
    return Grab(dlg, dlg.size());
}

std::unique_ptr<QWidget> Search() {
    ContactData& d = Data();
    CDlgAllGroup w(d.engine);
    // The result packets are built here and given straight to the window, so no server is needed.
    // Result i names user i + 1 as its creator, which gives three different creators.
    for (uint32_t i = 0; i < 3; ++i) {
        CCmdPacket p("XNS_GROUP", "SEARCH_GROUP_ITEM", 0, d.engine.ownId);
        p.PutAttribUL("groupid", 7001 + i);
        p.PutAttrib("groupname", i == 0 ? "Sales team" : i == 1 ? "Release crew" : "Lunch club");
        p.PutAttribUL("groupcreator", d.org.users[i + 1].info.userid);
        p.PutAttrib("groupusername", d.org.users[i + 1].info.realname);
        w.AddSearchResult(p);
    }
    // The results are collected first and shown by this call, so it must follow the loop.
    w.ShowSearchResults();
    w.List()->setCurrentItem(w.List()->topLevelItem(1));
    return Grab(w, w.size());
}

std::unique_ptr<QWidget> Join(bool request) {
    talkhub::tagJoinGroupPopup p;
    p.request = request;
    p.groupName = u"Sales team";
    p.userName = u"Ann Example";
    p.rec = 1;
    CDlgJoinGroup* dlg = ShowJoinGroupPopup(p, nullptr);
    // The popup must not delete itself on close, because the unique_ptr below becomes its owner
    // and a second delete would follow.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    std::unique_ptr<CDlgJoinGroup> owned(dlg);
    return Grab(*dlg, dlg->size());
}

// A menu value of 0 gives the whole panel, 1 the menu of the first entry and 2 the menu of the
// last, which is the group's because its entry is the oldest.
std::unique_ptr<QWidget> Recent(int menu) {
    CDlgRecentContacts panel(Data().engine);
    panel.Tree().Reload();
    QTreeWidgetItem* root = panel.Tree().Root();
    if (menu == 1) return GrabMenu(panel.Tree().MenuFor(root->child(0)));
    if (menu == 2) return GrabMenu(panel.Tree().MenuFor(root->child(root->childCount() - 1)));
    return Grab(panel, QSize(240, 360));
}

std::unique_ptr<QWidget> Common(int menu) {
    CDlgCommonContacts panel(Data().engine);
    panel.LoadTree();
    CTreeCommonContacts& t = panel.Tree();
    QTreeWidgetItem* first = t.topLevelItem(0);
    // Stays null if the first root holds no department. The search goes by kind and not by
    // position, so it does not depend on how the tree sorts its rows.
    QTreeWidgetItem* depart = nullptr;
    for (int i = 0; i < first->childCount(); ++i)
        if (CTreeCommonContacts::KindOf(first->child(i)) == CTreeCommonContacts::KIND_DEPART) depart = first->child(i);
    // Toggled before the switch, so the panel and the menus are taken from the tree in the same
    // state.
    if (depart) t.ToggleDepartment(depart);
    switch (menu) {
    // A null item asks for the menu of the empty area, where no row is hit.
    case 1: return GrabMenu(t.MenuFor(nullptr));
    case 2: return GrabMenu(t.MenuFor(first));
    case 3: return GrabMenu(t.MenuFor(depart));
    case 4: return GrabMenu(t.MenuFor(first->child(0)));
    default: break;
    }
    return Grab(panel, QSize(240, 360));
}

// Ignores timer requests, so nothing in the search panel runs on a delay. OrgSearch() calls the
// text handler itself instead.
struct NoTimers : talkhub::ITimerHost {
    void SetTimer(uint32_t, int) override {}
    void KillTimer(uint32_t) override {}
};

// The search panel with a typed text: its result tree, or the no-result panel of the
// community.
std::unique_ptr<QWidget> OrgSearch(bool found) {
    ContactData& d = Data();
    NoTimers timers;
    // Set before the panel is constructed. The value 1 belongs to the community's no-result panel,
    // and 0 is put back at the end for the scenes that follow.
    d.host.SetInt(QZ_PARAM_MICROBLOG, found ? 0 : 1);
    CDlgDepartFilter panel(d.engine, timers);
    panel.resize(240, 360);
    panel.show();
    // substr() counts bytes, so the search text is a whole letter when the name starts with an
    // ASCII character.
    const QString text = found ? QString::fromStdString(d.org.users[2].info.realname.substr(0, 1)) : "nobody here";
    panel.Edit()->setText(text);
    panel.OnEditTextChange(text);
    auto shot = Grab(panel, QSize(240, 360));
    d.host.SetInt(QZ_PARAM_MICROBLOG, 0);
    return shot;
}


// The company directory over the store's organisation and a small address book: a tab with
// its rows, or (menu) the menu of a row of that tab grabbed as it opens.
std::unique_ptr<QWidget> Company(bool personal, int menu) {
    ContactData& d = Data();
    d.engine.addressBook = true;
    d.host.SetInt(1042, 1);
    d.host.SetPermission(1067, 1);
    tagContactTypeInfo friends, clients;
    friends.typeid_ = 0, friends.typenamechs = "Friends";
    clients.typeid_ = 7, clients.typenamechs = "Clients";
    d.host.SetContactGroups({friends, clients});
    // The first map stays empty here; the cards are given by group, three in group 0 and one in
    // group 7, matching the two groups set above.
    d.host.SetContacts({}, {{0,
                             {ShotCard(1, "Li Ming", "13800000001", "North Trading", ""),
                              ShotCard(2, "Wang Fang", "13800000002", "East Port", "1"),
                              ShotCard(3, "Zhao Lei", "", "West Works", "")}},
                            {7, {ShotCard(4, "Sun Hua", "13800000004", "South Bank", "1")}}});
    CDBManager* store = CDBManager::GetInstance();
    for (size_t i = 0; i < d.org.users.size(); ++i) {
        tagUserInfo u;
        // A user who is not in the store is skipped, so no new user is written.
        if (!store->GetUserInfo(d.org.users[i].info.userid, u, true)) continue;
        // The index makes the values differ from row to row: the first user gets mobile
        // 13900001000, short number 600 and the position Manager, the second 13900001001, 601 and
        // Engineer.
        u.mobile = "1390000" + std::to_string(1000 + i);
        u.email = u.account + "@corp.example";
        u.telephone = "010-8888" + std::to_string(1000 + i);
        u.shortno = std::to_string(600 + i);
        u.position = i % 2 ? "Engineer" : "Manager";
        store->UpdateUserItem(u);
    }
    talkhub::org::tagCompanyRoad road;
    CCompanyContact w(d.engine, road);
    w.Create();
    // Declared before the tracker, which captures it by reference and fills it.
    std::unique_ptr<QWidget> grabbed;
    // Takes the place of running the menu, which would wait for a choice. The grab happens inside
    // the callback, while the menu is sure to exist, and the null result stands for no action
    // chosen.
    w.SetMenuTracker([&](QMenu& m, QPoint) -> QAction* {
        m.popup(QPoint(40, 40));
        QCoreApplication::processEvents();
        auto label = std::make_unique<QLabel>();
        label->setPixmap(m.grab());
        label->resize(label->pixmap().size());
        m.hide();
        grabbed = std::move(label);
        return nullptr;
    });
    w.resize(780, 460);
    // The whole organisation from its first top department, with full department names.
    w.CheckBox(CCompanyContact::IDC_SUBMEMBER)->setChecked(true);
    // The handler is called by hand after the box is ticked, as a click would do, so that the list
    // follows the new setting.
    w.OnCheckBox(CCompanyContact::IDC_SUBMEMBER);
    w.CheckBox(CCompanyContact::IDC_LONGDEPART)->setChecked(true);
    w.OnCheckBox(CCompanyContact::IDC_LONGDEPART);
    if (!d.org.roots.empty()) w.ShowDepartMembers(d.org.roots.front());
    if (personal) {
        w.Tabs()->SetCurSel(1);
        w.OnTabChange(0);
    }
    QTreeWidget* list = personal ? w.PersonalList() : w.CompanyList();
    // Ticks the second row and makes the first one current, so the picture shows both states. The
    // count is checked because the list may have a single row.
    if (list->topLevelItemCount() > 1) list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    list->setCurrentItem(list->topLevelItem(0));
    if (menu) {
        // For menu 2 the ticked row becomes the current one; for menu 1 the current row stays the
        // unticked first row.
        if (menu == 2 && list->topLevelItemCount() > 1) list->setCurrentItem(list->topLevelItem(1));
        if (personal) w.OnPersonalRightClick({});
        else w.OnListRightClick({});
        // The tracker has run by now if a menu was opened. If none was, an empty label is returned
        // instead of null.
        return grabbed ? std::move(grabbed) : std::make_unique<QLabel>();
    }
    return Grab(w, w.size());
}

}  // namespace

// The numbers in the closures choose the menu, with 0 for the page itself, so they must stay in
// step with the branches of Company(), Recent() and Common().
std::vector<winshots::Shot> ContactShots() {
    return {{"company_tab", [] { return Company(false, 0); }},
            {"menu_company_colleague", [] { return Company(false, 1); }},
            {"menu_company_multiple", [] { return Company(false, 2); }},
            {"company_personal_tab", [] { return Company(true, 0); }},
            {"menu_personal_contact", [] { return Company(true, 1); }},
            {"menu_personal_ticked", [] { return Company(true, 2); }},
            {"org_search_results", [] { return OrgSearch(true); }},
            {"org_search_noresult", [] { return OrgSearch(false); }},
            {"group_panel", [] { return GroupPanel(false); }},
            {"menu_group", [] { return GroupPanel(true); }},
            {"group_create", [] { return CreateGroup(); }},
            {"group_settings", [] { return Settings(); }},
            {"group_settype", [] { return SetType(); }},
            {"common_addgroup", [] { return AddCommonGroup(); }},
            {"card_received", [] { return ReceivedCards(); }},
            {"card_send", [] { return SendCards(); }},
            {"card_picker_search", [] { return ContactPicker(); }},
            {"group_search", [] { return Search(); }},
            {"group_join_request", [] { return Join(true); }},
            {"group_join_answer", [] { return Join(false); }},
            {"recent_panel", [] { return Recent(0); }},
            {"menu_recent_user", [] { return Recent(1); }},
            {"menu_recent_group", [] { return Recent(2); }},
            {"common_panel", [] { return Common(0); }},
            {"menu_common_null", [] { return Common(1); }},
            {"menu_common_root", [] { return Common(2); }},
            {"menu_common_depart", [] { return Common(3); }},
            {"menu_common_user", [] { return Common(4); }}};
}
