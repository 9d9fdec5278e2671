// The address book's context menus.
#include "contact/ContactMenu.h"

namespace contact {
namespace {

// Builds the context menus as plain lists of entries, with no widgets involved. BuildMenu picks
// the entries by the kind of place clicked, asks the permission callback which ones are enabled,
// and uses the helpers for the card and move pop-ups. Command numbers are local to a kind: 1 adds
// a contact in the Empty menu but edits one in the Contact menu, so whoever handles a command must
// know which menu it came from.
MenuEntry Item(int command, const char* key, bool enabled = true) {
    MenuEntry e;
    e.command = command;
    e.key = key;
    e.enabled = enabled;
    return e;
}

MenuEntry Separator() { return MenuEntry{}; }

// Every group but the contact's own; no entry at all when that leaves none.
void AddMoveMenu(std::vector<MenuEntry>& out, const MenuInput& in) {
    MenuEntry pop;
    pop.key = "contact.menu.movetogroup";
    for (const MenuGroup& g : in.groups) {
        if (g.id == in.ownGroup) continue;
        MenuEntry e;
        // The targets share one command; groupId tells them apart.
        e.command = kMoveToGroupCommand;
        e.text = g.label;
        e.groupId = g.id;
        pop.sub.push_back(e);
    }
    if (!pop.sub.empty()) out.push_back(pop);
}

// With 1068 granted the card entry becomes a pop-up of three ways to send.
void CardEntry(std::vector<MenuEntry>& out, int command, bool granted, int base) {
    if (!granted) {
        // Without the permission the entry stays visible but disabled, and has no pop-up.
        out.push_back(Item(command, "contact.menu.sendcard", false));
        return;
    }
    MenuEntry pop;
    pop.key = "contact.menu.sendcard";
    // The base keeps these clear of the menu's other numbers: Contact passes 7 and gets 8 to 10,
    // Selection passes 5 and gets 6 to 8.
    pop.sub = {Item(base + 1, "contact.menu.qzcontact"), Item(base + 2, "contact.menu.sendcardsms"),
               Item(base + 3, "contact.menu.sendcardmail")};
    out.push_back(pop);
}

}  // namespace

std::vector<MenuEntry> BuildMenu(const MenuInput& in) {
    // With no callback set, each entry that needs a permission is disabled.
    auto allowed = [&](int item) { return in.permission && in.permission(item); };
    std::vector<MenuEntry> out;
    switch (in.kind) {
    case MenuKind::Empty:
        out = {Item(1, "contact.menu.addcontact"),
               Item(2, "contact.menu.addgroup"),
               Item(5, "contact.menu.sendSMS", allowed(1058)),
               Separator(),
               Item(3, "contact.import"),
               Item(4, "contact.export", allowed(1069)),
               Separator(),
               Item(6, "contact.synccontacts"),
               Item(7, "contact.redownloadcontacts")};
        break;
    case MenuKind::Group:
        out.push_back(Item(6, "contact.menu.addcontact"));
        out.push_back(Item(3, "contact.menu.addgroup"));
        // Group 0 can be neither edited nor deleted, so both entries are left out instead of
        // disabled.
        if (in.id != 0) out.push_back(Item(4, "contact.menu.editgroup"));
        out.push_back(Item(8, "contact.menu.sendcard", allowed(1068)));
        out.push_back(Item(9, "contact.export.cards", allowed(1069)));
        out.push_back(Item(7, "contact.menu.sendSMS", allowed(1058)));
        if (in.id != 0) {
            out.push_back(Separator());
            out.push_back(Item(5, "contact.menu.deletegroup"));
        }
        break;
    case MenuKind::Contact:
        out.push_back(Item(1, "contact.menu.changecontact"));
        CardEntry(out, 3, allowed(1068), 7);
        out.push_back(Item(5, "contact.export.card", allowed(1069)));
        out.push_back(Item(4, "contact.menu.sendSMS", allowed(1058)));
        out.push_back(Item(2, "contact.menu.deletecontact"));
        if (!in.searchMode) AddMoveMenu(out, in);
        break;
    case MenuKind::Selection:
        out.push_back(Item(1, "contact.menu.sendSMS", allowed(1058)));
        CardEntry(out, 2, allowed(1068), 5);
        out.push_back(Item(3, "contact.export.cards", allowed(1069)));
        // One command number serves both cases; only the text depends on what was clicked.
        out.push_back(Item(4, in.clickedIsContact ? "contact.menu.deletecontact" : "contact.menu.deletegroup"));
        if (in.clickedIsContact && !in.searchMode) AddMoveMenu(out, in);
        break;
    case MenuKind::Tools:
        // Repeats entries of the Empty menu under other numbers: import is 1 here and 3 there.
        out = {Item(1, "contact.import"), Item(2, "contact.export", allowed(1069)), Separator(),
               Item(3, "contact.synccontacts"), Item(4, "contact.redownloadcontacts")};
        break;
    }
    return out;
}

}  // namespace contact
