#pragma once
// The context menus of the organisation trees, the online-members window and the company
// list: the skin's menu of the kind, its items enabled by the rule set of the window that
// shows it, the sub-menus of common-contact groups and address-book types built in, and the
// handling of the chosen command. Each sub-menu action carries its own group or type id, so
// any number of groups can be offered without meeting the fixed commands.
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "srvlink/DBOrgRecords.h"

class QAction;
class QMenu;
class QWidget;

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

// Commands of the skin menus.
enum OrgMenuCommand : unsigned {
    CMD_CHAT = 2035,
    CMD_SMS = 2036,
    CMD_MAIL = 2037,
    CMD_SENDFILE = 2038,
    CMD_CARD = 2040,
    CMD_INFO = 2041,
    CMD_HISTORY = 2042,
    CMD_DEPART_TEMPGROUP = 2046,
    CMD_DEPART_BROADCAST = 2047,
    CMD_DEPART_SMS = 2048,
    CMD_DEPART_MAIL = 2049,
    CMD_DEPART_TEMPGROUP2 = 2050,
    CMD_DEPART_ONLINE = 2052,
    CMD_DEPART_CARD = 2053,
    CMD_COMMON_GROUP = 2063,   // every common-contact group entry; its group id rides on the action
    CMD_REFRESH_ORG = 2074,
    CMD_RELOAD_ORG = 2075,
    CMD_CONTACTS = 2084,       // the personal contacts under type 0
    CMD_PHONE = 3032,
    CMD_CONTACT_TYPE = 4,      // every address-book type entry (4, 5, ...); its type id rides on the action
};

enum class MenuKind { Colleague, Department, Multiple };
// Whose rules: the organisation tree, the online-members window or the company list.
enum class MenuRules { Tree, OnlineMembers, CompanyList };

struct MenuEntry {
    uint32_t id = 0;
    QString name;
};

struct MenuState {
    MenuKind kind = MenuKind::Colleague;
    MenuRules rules = MenuRules::Tree;
    bool ownNode = false;       // the node is the signed-in user
    bool signedIn = true;
    bool smsAllowed = false;    // host permission item 1058
    bool phoneAllowed = false;  // host permission item 1089
    bool addressBook = false;   // the address-book module is present
    bool contactsAllowed = false;  // host permission item 1067
    bool picker = false;        // the tree picks people: no department menu
    std::vector<MenuEntry> commonGroups;  // in store order
    std::vector<MenuEntry> contactTypes;  // the address book's types
};

// The state of a menu from the engine: the rights, the sign-in, the address book, the
// common-contact groups of the store and, for one colleague or a department where the address
// book is there and permission item 1067 is granted, the address book's groups; the node's own
// flags are the caller's.
MenuState EngineMenuState(IImEngine& engine, MenuKind kind, MenuRules rules);

// The skin's menu names of the kinds.
QString MenuName(MenuKind kind);

// The menu to show: a copy of the skin's menu with the rules applied; null when the skin has
// no such menu or the state shows none (a department in picker mode).
std::unique_ptr<QMenu> BuildOrgMenu(const MenuState& state, QWidget* parent = nullptr);

// What a chosen action means.
struct MenuChoice {
    unsigned command = 0;
    uint32_t group = 0;        // CMD_COMMON_GROUP: the group id
    uint32_t contactType = 0;  // CMD_CONTACT_TYPE: the address-book type id
};
MenuChoice ChoiceOf(const QAction* action);

// The object of a menu.
struct MenuTarget {
    tagUserInfo user;                // colleague
    tagDEPART_ITEM depart;           // department
    std::vector<tagUserInfo> users;  // several colleagues, in selection order
};

// What a command does beyond the engine's window messages and packets.
class IOrgMenuActions {
public:
    virtual ~IOrgMenuActions() = default;
    virtual void ShowUserCardNow(const tagUserInfo& user) = 0;       // 2040
    virtual void ShowDepartCardNow(const tagDEPART_ITEM& depart) = 0;  // 2053
    virtual void OpenOnlineMembers(uint32_t departid) = 0;          // 2052
    virtual void OpenBroadcast(uint32_t departid, uint32_t sender) = 0;  // 2047
    virtual void OpenSmsForUsers(const std::vector<tagUserInfo>& users) = 0;
    virtual void AddUserToContacts(const tagUserInfo& user, uint32_t contactType) = 0;
    virtual void AddDepartToContacts(uint32_t departid) = 0;
};

// Carries out a command on its target; false when the command means nothing for the kind.
bool HandleOrgMenu(IImEngine& engine, IOrgMenuActions& actions, MenuKind kind, const MenuChoice& choice,
                   const MenuTarget& target);

// A copy of the skin's menu of that name (texts, commands, sub-menus); null when the skin
// has none.
std::unique_ptr<QMenu> CopySkinMenu(const QString& name, QWidget* parent = nullptr);
// Disables every entry of the command, sub-menus included.
void DisableCommand(QMenu& menu, unsigned command);
// Replaces the entry at pos with the sub-menu of the store's common-contact groups (each
// CMD_COMMON_GROUP with its group id); null when there is no entry there.
QMenu* AddCommonGroupSubMenu(QMenu& menu, int pos, IImEngine& engine);

// The common-contact packet "ADD_COMMON_CONTACT" (type 0 user, 1 department).
void SendAddCommonContact(IImEngine& engine, uint32_t groupid, uint32_t type, uint32_t keyid);

}  // namespace talkhub::org
