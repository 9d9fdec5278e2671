// The context menus of the organisation windows: which entries are enabled under each rule
// set, what every command asks of the engine, and the sub-menus of groups and types.
#include <QAction>
#include <QMenu>

#include <set>

#include "OrgMenus.h"
#include "OrgWindowFixture.h"

using namespace talkhub::org;

namespace {

// Two helpers serve the menu tests. One boils a built menu down to the set of command numbers a
// user could trigger, so a whole menu can be compared in one step; the other makes a state for a
// kind and a rule set and leaves every other field at its default for the test to change.
class OrgMenus : public orgwin::OrgWindowTest {
protected:
    // The commands that are enabled, sub-menus included.
    static std::set<unsigned> Enabled(const QMenu& menu) {
        // A set, so the order of the entries is not checked and entries that share a command, such
        // as several groups of one sub-menu, count once.
        std::set<unsigned> out;
        for (QAction* a : menu.actions()) {
            if (QMenu* sub = a->menu()) {
                // Entries below a disabled sub-menu cannot be reached, so they are left out even
                // if their own flag says enabled. The sub-menu itself adds no command, just what
                // the recursion finds in it.
                if (a->isEnabled())
                    for (unsigned c : Enabled(*sub)) out.insert(c);
            } else if (a->isEnabled() && !a->isSeparator()) {
                out.insert(CoolActionCommand(a));
            }
        }
        return out;
    }
    static MenuState State(MenuKind kind, MenuRules rules) {
        MenuState s;
        s.kind = kind;
        s.rules = rules;
        return s;
    }
};

// Each row compares the full set, so an entry that is wrongly on fails as well as one that is
// wrongly off. Read the rows against each other: for a colleague, all rights add 2036, 4 and 3032
// to the set without rights, while the address book without the contacts right adds nothing. Under
// the tree rules the own node loses 2035, 2038 and 2042, which the online-members rules keep.
TEST_F(OrgMenus, EnabledEntriesFollowTheRules) {
    struct Case {
        const char* what;
        MenuKind kind;
        MenuRules rules;
        // The rows fill these flags by position, so a change of their order here has to be made in
        // every row too.
        bool own, sms, phone, book, contacts, signedIn;
        std::set<unsigned> enabled;
    } cases[] = {
        {"colleague, no rights", MenuKind::Colleague, MenuRules::Tree, false, false, false, false, false, true,
         {2035, 2038, 2037, 2040, 2041, 2063, 2042}},
        {"colleague, all rights", MenuKind::Colleague, MenuRules::Tree, false, true, true, true, true, true,
         {2035, 2038, 2036, 2037, 2040, 2041, 2063, 4, 2042, 3032}},
        {"own node", MenuKind::Colleague, MenuRules::Tree, true, true, true, false, false, true,
         {2036, 2037, 2040, 2041, 2063, 3032}},
        {"book without 1067", MenuKind::Colleague, MenuRules::Tree, false, false, false, true, false, true,
         {2035, 2038, 2037, 2040, 2041, 2063, 2042}},
        {"online members, own, no phone right", MenuKind::Colleague, MenuRules::OnlineMembers, true, false, false,
         false, false, true, {2035, 2038, 2037, 2041, 2063, 2042, 3032}},
        {"company list, signed out", MenuKind::Colleague, MenuRules::CompanyList, false, true, false, false, false,
         false, {2041, 2042, 3032}},
        {"department, no rights", MenuKind::Department, MenuRules::Tree, false, false, false, false, false, true,
         {2046, 2050, 2047, 2052, 2053, 2063, 2074, 2075}},
        {"department, all rights", MenuKind::Department, MenuRules::Tree, false, true, true, true, true, true,
         {2046, 2050, 2047, 2048, 2052, 2053, 2063, 4, 2074, 2075, 3032}},
        {"several, no sms right", MenuKind::Multiple, MenuRules::Tree, false, false, false, false, false, true,
         {2035, 2038, 2037, 3032}},
        {"several in the company list", MenuKind::Multiple, MenuRules::CompanyList, false, true, false, false, false,
         true, {2035, 2038, 2036, 2037, 3032}},
    };
    for (const Case& c : cases) {
        MenuState s = State(c.kind, c.rules);
        s.ownNode = c.own, s.smsAllowed = c.sms, s.phoneAllowed = c.phone, s.addressBook = c.book;
        s.contactsAllowed = c.contacts, s.signedIn = c.signedIn;
        // Both lists are filled in every row, also where rights are missing, so a difference
        // between two rows comes from the flags, the kind or the rules and not from an empty list.
        s.commonGroups = {{7, "Friends"}};
        s.contactTypes = {{3, "Partners"}};
        std::unique_ptr<QMenu> menu = BuildOrgMenu(s);
        ASSERT_TRUE(menu) << c.what;
        EXPECT_EQ(Enabled(*menu), c.enabled) << c.what;
        // The department mail entry is never on.
        if (c.kind == MenuKind::Department) {
            // An entry that is missing would also be absent from the enabled set. Finding it first
            // proves that it is in the menu and switched off, and guards the dereference that
            // follows.
            ASSERT_NE(orgwin::Find(*menu, 2049), nullptr);
            EXPECT_FALSE(orgwin::Find(*menu, 2049)->isEnabled()) << c.what;
        }
    }
}

// Picker mode takes the menu away from a department but not from a colleague, so the same state is
// built twice with just the kind changed.
TEST_F(OrgMenus, NoMenuWithoutTheSkinsMenuOrInPickerMode) {
    MenuState s = State(MenuKind::Department, MenuRules::Tree);
    s.picker = true;
    EXPECT_EQ(BuildOrgMenu(s), nullptr);
    s.kind = MenuKind::Colleague;
    EXPECT_NE(BuildOrgMenu(s), nullptr);  // the colleague menu stays in picker mode
    // This has to come last, because it empties the shared skin. The state that gave a menu one
    // step earlier now gives null, so the cause is the skin and not the kind or the picker flag.
    CSkin::GetInstance()->Clear();
    EXPECT_EQ(BuildOrgMenu(s), nullptr);
}

// Fourteen groups with ids 100 to 113 are built, and the id is read back from each action through
// its choice. An id that was derived from a command number or cut off after the tenth entry would
// show up here.
TEST_F(OrgMenus, GroupEntriesCarryTheirIdsBeyondNine) {
    MenuState s = State(MenuKind::Colleague, MenuRules::Tree);
    for (uint32_t i = 0; i < 14; ++i) s.commonGroups.push_back({100 + i, QString("group %1").arg(i)});
    std::unique_ptr<QMenu> menu = BuildOrgMenu(s);
    ASSERT_TRUE(menu);
    std::vector<uint32_t> groups;
    for (QAction* a : orgwin::Actions(*menu)) {
        const MenuChoice c = ChoiceOf(a);
        if (c.command == CMD_COMMON_GROUP) groups.push_back(c.group);
        // No group entry takes a fixed command.
        if (a->text().startsWith("group")) EXPECT_EQ(c.command, unsigned(CMD_COMMON_GROUP));
    }
    // Stops the test before the indexed reads below. The ids were collected in menu order, so
    // index 9 is the tenth group, 100 + 9 = 109, and index 13 the last one, 113.
    ASSERT_EQ(groups.size(), 14u);
    EXPECT_EQ(groups[9], 109u);
    EXPECT_EQ(groups[13], 113u);
}

// What each command asks of the engine, for its target.
class Recorder : public IOrgMenuActions {
public:
    // Each callback leaves one text, a word for its kind followed by its arguments, in the order
    // of the calls: adding user 11 under type 7 gives "contact 11 7". Comparing the whole vector
    // thus checks arguments, order and that nothing else was called.
    std::vector<std::string> calls;
    void ShowUserCardNow(const tagUserInfo& u) override { calls.push_back("card " + std::to_string(u.userid)); }
    void ShowDepartCardNow(const tagDEPART_ITEM& d) override { calls.push_back("dcard " + std::to_string(d.departmentid)); }
    void OpenOnlineMembers(uint32_t id) override { calls.push_back("online " + std::to_string(id)); }
    void OpenBroadcast(uint32_t id, uint32_t sender) override {
        calls.push_back("broadcast " + std::to_string(id) + " " + std::to_string(sender));
    }
    // Keeps just the number of users, so a test on this text shows how many were passed on, not
    // which ones.
    void OpenSmsForUsers(const std::vector<tagUserInfo>& users) override {
        calls.push_back("sms " + std::to_string(users.size()));
    }
    void AddUserToContacts(const tagUserInfo& u, uint32_t type) override {
        calls.push_back("contact " + std::to_string(u.userid) + " " + std::to_string(type));
    }
    void AddDepartToContacts(uint32_t id) override { calls.push_back("dcontacts " + std::to_string(id)); }
};

// The id is signed so that a group can be given -1, which the menu state is expected to drop,
// whereas 0 is a group like the others.
tagContactTypeInfo BookGroup(int32_t id, const char* name) {
    tagContactTypeInfo g;
    g.typeid_ = id;
    g.typenamechs = name;
    return g;
}

// The address book's groups come from the book, only where it is there and the right is granted.
TEST_F(OrgMenus, AddressBookGroupsFromTheEngine) {
    // Of these three groups the ids 0 and 7 should come through, in this order. A filter that
    // dropped 0 together with -1 would fail the first two rows.
    host.SetContactGroups({BookGroup(0, "My contacts"), BookGroup(-1, "not stored"), BookGroup(7, "Partners")});
    struct Case {
        const char* what;
        MenuKind kind;
        bool book;
        int right;
        std::vector<uint32_t> types;
    } cases[] = {
        {"colleague", MenuKind::Colleague, true, 1, {0, 7}},
        {"department", MenuKind::Department, true, 1, {0, 7}},
        {"no right", MenuKind::Colleague, true, 0, {}},
        {"no address book", MenuKind::Colleague, false, 1, {}},
        {"several", MenuKind::Multiple, true, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine.addressBook = c.book;
        host.SetPermission(1067, c.right);
        // The host's query log grows from row to row. Remembering its length before the state is
        // built lets the loop below look at this row's queries alone.
        const size_t asked = host.Queries().size();
        const MenuState s = EngineMenuState(engine, c.kind, MenuRules::Tree);
        std::vector<uint32_t> types;
        for (const MenuEntry& e : s.contactTypes) types.push_back(e.id);
        EXPECT_EQ(types, c.types);
        if (!c.types.empty()) EXPECT_EQ(s.contactTypes.back().name, "Partners");
        // The book is not asked for what is not shown.
        bool bookAsked = false;
        const auto queries = host.Queries();
        for (size_t i = asked; i < queries.size(); ++i) bookAsked |= queries[i].target == "contact";
        // Checked in both directions: the book must be asked where groups are expected, and must
        // not be asked without the right, without a book or for several users.
        EXPECT_EQ(bookAsked, !c.types.empty());
    }

    // The colleague's sub-menu offers the groups; the chosen one adds the colleague under its id,
    // in the tree and in the online-members window alike.
    engine.addressBook = true;
    host.SetPermission(1067, 1);
    // The sub-menu is recognised by the same language text the skin supplies, so the search does
    // not depend on the wording of one language.
    const QString title = CQZSkin::GetInstance()->GetLangTextInfo("talkhub.menu.addtocontact");
    for (MenuRules rules : {MenuRules::Tree, MenuRules::OnlineMembers}) {
        std::unique_ptr<QMenu> menu = BuildOrgMenu(EngineMenuState(engine, MenuKind::Colleague, rules));
        ASSERT_TRUE(menu);
        QAction* partners = nullptr;
        for (QAction* a : menu->actions())
            if (QMenu* sub = a->menu(); sub && a->isEnabled() && sub->title() == title)
                for (QAction* e : sub->actions())
                    if (e->text() == "Partners") partners = e;
        ASSERT_NE(partners, nullptr);
        EXPECT_TRUE(partners->isEnabled());
        Recorder rec;
        MenuTarget target;
        target.user.userid = 11;
        // The choice is read from the action itself, which closes the path from the book's group
        // to the menu entry to the callback: 11 comes from the target, 7 from the group named
        // "Partners".
        ASSERT_TRUE(HandleOrgMenu(engine, rec, MenuKind::Colleague, ChoiceOf(partners), target));
        EXPECT_EQ(rec.calls, std::vector<std::string>{"contact 11 7"});
    }
}

TEST_F(OrgMenus, CommandsReachTheEngineWithTheirArguments) {
    Recorder rec;
    MenuTarget user;
    user.user.userid = 11;
    MenuTarget depart;
    depart.depart.departmentid = 2;
    MenuTarget several;
    several.users.resize(2);
    several.users[0].userid = 11, several.users[1].userid = 13;

    // One message can serve several kinds and is told apart by its parameters. 1975 carries 3 and
    // 11 for the colleague, 0 and 2 for the department, and 200 with a user list for several. 2046
    // and 2050 both send 1947 for department 2 and differ in the last parameter, 0 or 1.
    struct Case {
        MenuKind kind;
        unsigned command;
        uint32_t msg;  // 0: no window message
        uintptr_t w;
        intptr_t l;
    } cases[] = {
        {MenuKind::Colleague, 2035, 1950, 11, 0},   {MenuKind::Colleague, 2036, 1951, 3, 11},
        {MenuKind::Colleague, 2037, 1952, 3, 11},   {MenuKind::Colleague, 2038, 1953, 3, 11},
        {MenuKind::Colleague, 2041, 1954, 11, 0},   {MenuKind::Colleague, 2042, 1956, 1, 11},
        {MenuKind::Colleague, 3032, 1975, 3, 11},   {MenuKind::Department, 2046, 1947, 2, 0},
        {MenuKind::Department, 2050, 1947, 2, 1},   {MenuKind::Department, 2048, 1951, 0, 2},
        {MenuKind::Department, 2074, 1959, 0, 1},   {MenuKind::Department, 2075, 1960, 0, 1},
        {MenuKind::Department, 3032, 1975, 0, 2},   {MenuKind::Multiple, 2035, 1966, 0, 0},
        {MenuKind::Multiple, 2037, 1968, 0, 0},     {MenuKind::Multiple, 2038, 1967, 0, 0},
        {MenuKind::Multiple, 3032, 1975, 200, 0},
    };
    for (const Case& c : cases) {
        // Without this the messages of earlier rows would still be there, and the check for
        // exactly one message per command would fail from the second row on.
        engine.Clear();
        const MenuTarget& t = c.kind == MenuKind::Colleague ? user : c.kind == MenuKind::Department ? depart : several;
        ASSERT_TRUE(HandleOrgMenu(engine, rec, c.kind, MenuChoice{c.command, 0, 0}, t)) << c.command;
        const auto msgs = engine.Messages();
        ASSERT_EQ(msgs.size(), 1u) << c.command;
        EXPECT_EQ(msgs[0].id, c.msg) << c.command;
        EXPECT_EQ(msgs[0].wParam, c.w) << c.command;
        // A selection of several travels as the list of users inside the message, so that list is
        // checked here in place of the second parameter.
        if (c.kind == MenuKind::Multiple) {
            ASSERT_EQ(msgs[0].users.size(), 2u);
            EXPECT_EQ(msgs[0].users[1].userid, 13u);
        } else {
            EXPECT_EQ(msgs[0].lParam, c.l) << c.command;
        }
    }
    // The recorder was shared by all rows, so this shows that none of these commands also went
    // through a callback.
    EXPECT_TRUE(rec.calls.empty());

    // The commands that open the engine's other windows.
    engine.Clear();
    HandleOrgMenu(engine, rec, MenuKind::Colleague, MenuChoice{2040, 0, 0}, user);
    HandleOrgMenu(engine, rec, MenuKind::Colleague, MenuChoice{CMD_CONTACT_TYPE, 0, 3}, user);
    HandleOrgMenu(engine, rec, MenuKind::Colleague, MenuChoice{2084, 0, 0}, user);
    HandleOrgMenu(engine, rec, MenuKind::Department, MenuChoice{2047, 0, 0}, depart);
    HandleOrgMenu(engine, rec, MenuKind::Department, MenuChoice{2052, 0, 0}, depart);
    HandleOrgMenu(engine, rec, MenuKind::Department, MenuChoice{2053, 0, 0}, depart);
    HandleOrgMenu(engine, rec, MenuKind::Department, MenuChoice{2084, 0, 0}, depart);
    HandleOrgMenu(engine, rec, MenuKind::Department, MenuChoice{CMD_CONTACT_TYPE, 0, 6}, depart);
    HandleOrgMenu(engine, rec, MenuKind::Multiple, MenuChoice{2036, 0, 0}, several);
    // Nine commands give eleven calls, because a contact type chosen for department 2 adds its
    // users 11, 12 and 13 one by one. Command 2084 on a colleague names no type and arrives as
    // type 0, while on a department it is handed over as a single call.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"card 11", "contact 11 3", "contact 11 0", "broadcast 2 10",
                                                   "online 2", "dcard 2", "dcontacts 2", "contact 11 6",
                                                   "contact 12 6", "contact 13 6", "sms 2"}));
    EXPECT_TRUE(engine.Messages().empty());

    // Common-contact groups: the packet names the group, the kind and the key.
    HandleOrgMenu(engine, rec, MenuKind::Colleague, MenuChoice{CMD_COMMON_GROUP, 109, 0}, user);
    HandleOrgMenu(engine, rec, MenuKind::Department, MenuChoice{CMD_COMMON_GROUP, 110, 0}, depart);
    const auto sent = SentCmd("ADD_COMMON_CONTACT");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].GetXns(), "XNS_COMMON_CONTACT");
    EXPECT_EQ(sent[0].GetAttribUL("groupid"), 109u);
    EXPECT_EQ(sent[0].GetAttribUL("type"), 0u);
    EXPECT_EQ(sent[0].GetAttribUL("keyid"), 11u);
    EXPECT_EQ(sent[1].GetAttribUL("groupid"), 110u);
    // The key is a user id for type 0 and a department id for type 1, so the number alone would
    // not say which of the two is meant.
    EXPECT_EQ(sent[1].GetAttribUL("type"), 1u);
    EXPECT_EQ(sent[1].GetAttribUL("keyid"), 2u);

    // A command that means nothing for the kind is refused.
    EXPECT_FALSE(HandleOrgMenu(engine, rec, MenuKind::Multiple, MenuChoice{2041, 0, 0}, several));
}

}  // namespace
