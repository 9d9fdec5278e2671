#pragma once
// The address book's context menus as data: which entries a menu has, in what order, which
// are enabled, and their sub-menus. The panel shows them with its owner-drawn menu.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QString>

namespace contact {

enum class MenuKind { Empty, Contact, Group, Selection, Tools };

// Commands of the group sub-menu: the group id travels in the entry, not in the command.
inline constexpr int kMoveToGroupCommand = 15;

struct MenuEntry {
    int command = 0;     // 0: a separator, or the pop-up entry of a sub-menu
    std::string key;     // the language key of the text; empty for a group entry
    QString text;        // a group entry's label
    bool enabled = true;
    uint32_t groupId = 0;  // group sub-menu entries: the target group
    std::vector<MenuEntry> sub;
    bool IsSeparator() const { return command == 0 && key.empty() && sub.empty(); }
};

struct MenuGroup {
    uint32_t id = 0;
    QString label;
};

struct MenuInput {
    MenuKind kind = MenuKind::Empty;
    uint32_t id = 0;               // the group of the group menu
    bool searchMode = false;
    bool clickedIsContact = true;  // selection menu: the right-clicked item is a contact
    uint32_t ownGroup = 0;         // the right-clicked contact's group
    std::vector<MenuGroup> groups; // the store's groups in its order
    std::function<bool(int)> permission;  // host permission items (1058, 1068, 1069)
};

std::vector<MenuEntry> BuildMenu(const MenuInput& in);

}  // namespace contact
