// The context menus as data, what their commands do, and the asking deletion flows.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include "ContactTestSupport.h"
#include "contact/ContactMenu.h"
#include "contact/DlgContactType.h"

namespace {

using contact::BuildMenu;
using contact::MenuEntry;
using contact::MenuInput;
using contact::MenuKind;

// "command key [x]" per entry, "-" for a separator, "key{...}" for a sub-menu; group entries
// as "15>id"; [x] marks a disabled entry.
std::string Shape(const std::vector<MenuEntry>& entries) {
    // The order of the checks matters. A sub-menu is written by its key and its entries, without a
    // command number, and a group entry is known by its empty key. Only plain entries show whether
    // they are enabled.
    std::string out;
    for (const MenuEntry& e : entries) {
        if (!out.empty()) out += " ";
        if (e.IsSeparator()) {
            out += "-";
        } else if (!e.sub.empty()) {
            out += e.key + "{" + Shape(e.sub) + "}";
        } else if (e.key.empty()) {
            out += std::to_string(e.command) + ">" + std::to_string(e.groupId);
        } else {
            out += std::to_string(e.command) + " " + e.key + (e.enabled ? "" : " [x]");
        }
    }
    return out;
}

TEST(ContactMenuBuilder, KindsSearchModePermissionsAndGroups) {
    // Group 0 is the own group in every row, so these three leave 15>3 and 15>70000 in the move
    // sub-menu. The third id doesn't fit into 16 bits.
    const std::vector<contact::MenuGroup> three = {{0, "Default"}, {3, "Work"}, {70000, "Big"}};
    const std::vector<contact::MenuGroup> own = {{0, "Default"}};
    // Command numbers hold only within their kind of menu: sendSMS is 5 on empty space, 7 on a
    // group, 4 on a contact and 1 on a selection. Whoever renumbers one menu must change its
    // command handling along with these rows.
    struct Case {
        MenuKind kind;
        // For a group menu the id decides about two entries: group 0 offers neither editgroup nor
        // deletegroup, while group 3 offers both.
        uint32_t id;
        // Search mode takes the move sub-menu away. In a selection, contactClicked decides whether
        // command 4 deletes contacts or groups, and only contacts can be moved.
        bool search, contactClicked;
        // The answer given for every permission asked. Without it the entries stay but are
        // disabled, and sendcard shrinks from a sub-menu to one plain entry: on a contact,
        // commands 8, 9 and 10 give way to a disabled 3.
        bool granted;
        // If the own group is the only one, there is nowhere to move to, and the sub-menu is
        // missing altogether instead of being empty.
        std::vector<contact::MenuGroup> groups;
        std::string shape;
    } cases[] = {
        {MenuKind::Empty, 0, false, true, false, {},
         "1 contact.menu.addcontact 2 contact.menu.addgroup 5 contact.menu.sendSMS [x] - 3 contact.import "
         "4 contact.export [x] - 6 contact.synccontacts 7 contact.redownloadcontacts"},
        {MenuKind::Empty, 0, false, true, true, {},
         "1 contact.menu.addcontact 2 contact.menu.addgroup 5 contact.menu.sendSMS - 3 contact.import "
         "4 contact.export - 6 contact.synccontacts 7 contact.redownloadcontacts"},
        {MenuKind::Group, 3, false, true, false, {},
         "6 contact.menu.addcontact 3 contact.menu.addgroup 4 contact.menu.editgroup 8 contact.menu.sendcard [x] "
         "9 contact.export.cards [x] 7 contact.menu.sendSMS [x] - 5 contact.menu.deletegroup"},
        {MenuKind::Group, 0, false, true, true, {},
         "6 contact.menu.addcontact 3 contact.menu.addgroup 8 contact.menu.sendcard 9 contact.export.cards "
         "7 contact.menu.sendSMS"},
        {MenuKind::Contact, 11, false, true, false, three,
         "1 contact.menu.changecontact 3 contact.menu.sendcard [x] 5 contact.export.card [x] "
         "4 contact.menu.sendSMS [x] 2 contact.menu.deletecontact contact.menu.movetogroup{15>3 15>70000}"},
        {MenuKind::Contact, 11, false, true, true, three,
         "1 contact.menu.changecontact contact.menu.sendcard{8 contact.menu.qzcontact 9 contact.menu.sendcardsms "
         "10 contact.menu.sendcardmail} 5 contact.export.card 4 contact.menu.sendSMS 2 contact.menu.deletecontact "
         "contact.menu.movetogroup{15>3 15>70000}"},
        {MenuKind::Contact, 11, false, true, false, own,
         "1 contact.menu.changecontact 3 contact.menu.sendcard [x] 5 contact.export.card [x] "
         "4 contact.menu.sendSMS [x] 2 contact.menu.deletecontact"},
        {MenuKind::Contact, 11, true, true, false, three,
         "1 contact.menu.changecontact 3 contact.menu.sendcard [x] 5 contact.export.card [x] "
         "4 contact.menu.sendSMS [x] 2 contact.menu.deletecontact"},
        {MenuKind::Selection, 11, false, true, true, three,
         "1 contact.menu.sendSMS contact.menu.sendcard{6 contact.menu.qzcontact 7 contact.menu.sendcardsms "
         "8 contact.menu.sendcardmail} 3 contact.export.cards 4 contact.menu.deletecontact "
         "contact.menu.movetogroup{15>3 15>70000}"},
        {MenuKind::Selection, 3, false, false, false, three,
         "1 contact.menu.sendSMS [x] 2 contact.menu.sendcard [x] 3 contact.export.cards [x] "
         "4 contact.menu.deletegroup"},
        {MenuKind::Selection, 11, true, true, false, three,
         "1 contact.menu.sendSMS [x] 2 contact.menu.sendcard [x] 3 contact.export.cards [x] "
         "4 contact.menu.deletecontact"},
        {MenuKind::Tools, 0, false, true, false, {},
         "1 contact.import 2 contact.export [x] - 3 contact.synccontacts 4 contact.redownloadcontacts"},
    };
    int row = 0;
    for (const Case& c : cases) {
        MenuInput in;
        in.kind = c.kind;
        in.id = c.id;
        in.searchMode = c.search;
        in.clickedIsContact = c.contactClicked;
        in.ownGroup = 0;
        in.groups = c.groups;
        const bool granted = c.granted;
        in.permission = [granted](int) { return granted; };
        // The table has no names for its rows, so a failure prints the row number, counted from 0.
        EXPECT_EQ(Shape(BuildMenu(in)), c.shape) << "row " << row;
        ++row;
    }
}

TEST(ContactMenuBuilder, ExportFollowsTheExportPermissionOnly) {
    for (int granted : {1068, 1069}) {
        // Only one permission is granted in each round. With 1069 alone the export entry is
        // enabled, with 1068 alone it is not, so a mix-up of the two shows.
        MenuInput in;
        in.permission = [granted](int item) { return item == granted; };
        // The kind is set inside the inner loop's comma expression, just before the menu is built
        // from the same input.
        for (MenuKind kind : {MenuKind::Empty, MenuKind::Tools})
            for (const MenuEntry& e : (in.kind = kind, BuildMenu(in)))
                if (e.key == "contact.export") EXPECT_EQ(e.enabled, granted == 1069);
    }
}

// A shown panel with Ann and Bo in the default group, Cy in group 3, and group 5 empty. All of it
// is delivered as server packets; the tests then look at what the panel sends and asks.
class MenuTest : public ContactTest {
protected:
    void SetUp() override {
        ContactTest::SetUp();
        panel = Show();
        Deliver(GroupPacket(3, "Work"));
        Deliver(GroupPacket(5, "Home"));
        Deliver(ContactPacket(Contact(11, 0, "Ann")));
        Deliver(ContactPacket(Contact(12, 0, "Bo")));
        Deliver(ContactPacket(Contact(13, 3, "Cy")));
        ClearSent();
        prompter.keys.clear();
    }
    // Looks for the contact under one given group, so a contact that has moved is no longer found
    // under its old group.
    HTREEITEM Item(uint32_t contact, uint32_t group) const { return panel->FindContactItem(contact, group); }
    CContactWnd* panel = nullptr;
};

TEST_F(MenuTest, ShownMenuCarriesTheGroupInTheActionData) {
    // The own-group entry is absent; choosing "Home" moves contact 11 with group 5.
    QStringList seen;
    // Replaces showing the menu, which would wait for a click. The returned action counts as the
    // user's choice. Only the top-level texts are collected; "Home" is looked for one level below.
    panel->trackMenu = [&](QMenu* menu, const QPoint&) -> QAction* {
        QAction* pick = nullptr;
        for (QAction* a : menu->actions()) {
            seen << a->text();
            if (a->menu())
                for (QAction* s : a->menu()->actions())
                    if (s->text() == "Home") pick = s;
        }
        return pick;
    };
    panel->ContextMenu(u"Contact", 11, false);
    EXPECT_TRUE(seen.contains(contact::LangText("contact.menu.movetogroup")));
    const auto sent = Since("C2S_ADD_CONTACT_INFO");
    ASSERT_EQ(sent.size(), 1u);
    tagContactInfo r;
    // The packet is read back into a record, which shows that the choice changed the group and
    // kept the contact's id.
    contact::GetContactInfoFromCmdPacket(sent[0], r);
    EXPECT_EQ(r.ulContactID, 11u);
    EXPECT_EQ(r.ulContactGroupID, 5u);
    // Nothing moves before the server answers.
    EXPECT_TRUE(Item(11, 0));
    // A group id past 16 bits still names its group.
    panel->RunMenuCommand(u"Contact", 11, false, contact::kMoveToGroupCommand, 70000);
    ASSERT_EQ(Since("C2S_ADD_CONTACT_INFO").size(), 2u);
    contact::GetContactInfoFromCmdPacket(Since("C2S_ADD_CONTACT_INFO")[1], r);
    // Cut to 16 bits, 70000 would arrive as 4464. No such group exists in this panel, yet the
    // packet carries the id as it was given.
    EXPECT_EQ(r.ulContactGroupID, 70000u);
}

TEST_F(MenuTest, GroupMenuCommandsOpenTheWindows) {
    // On a group, command 6 adds a contact and opens the edit window; command 4 below edits the
    // group itself and opens the group dialog. The numbers are those of the group menu in the
    // table above.
    panel->RunMenuCommand(u"ContactType", 3, false, 6, 0);
    ASSERT_EQ(panel->EditWindows().size(), 1u);
    panel->RunMenuCommand(u"ContactType", 3, false, 4, 0);
    ASSERT_EQ(panel->GroupDialogs().size(), 1u);
    EXPECT_EQ(panel->GroupDialogs().back()->NameBox()->text(), "Work");
    // Group 0 has no edit: the command does nothing.
    panel->RunMenuCommand(u"ContactType", 0, false, 4, 0);
    EXPECT_EQ(panel->GroupDialogs().size(), 1u);
    // Sending a card as a short message while offline: the box.
    host.SetInt(1042, 0);
    // On a contact, command 9 is the card by short message.
    panel->RunMenuCommand(u"Contact", 11, false, 9, 0);
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"offline.do.waining"});
}

TEST_F(MenuTest, DeleteOneContactAsksThenSends) {
    panel->MainTree()->SelectRange(Item(11, 0), Item(11, 0), true);
    prompter.answer = 0;
    // The last argument is false for this one contact; the next test passes true to delete the
    // whole selection. A declined question returns false and sends nothing.
    EXPECT_FALSE(panel->DeleteContact(Item(11, 0), 11, true, false));
    EXPECT_TRUE(Since("C2S_DELETE_CONTACT_INFO").empty());
    prompter.answer = 1;
    EXPECT_TRUE(panel->DeleteContact(Item(11, 0), 11, true, false));
    EXPECT_EQ(prompter.keys, (std::vector<std::string>{"contact.deltede.contactwarning", "contact.deltede.contactwarning"}));
    ASSERT_EQ(Since("C2S_DELETE_CONTACT_INFO").size(), 1u);
    EXPECT_EQ(Since("C2S_DELETE_CONTACT_INFO")[0].GetAttribUL("ulDeleteContactID"), 11u);
    EXPECT_TRUE(Item(11, 0));  // the tree waits for the server
}

TEST_F(MenuTest, DeleteSeveralAsksOnceWithTheCountAndStopsAtFailure) {
    CContactTree* tree = panel->MainTree();
    tree->SelectRange(Item(11, 0), Item(12, 0), true);
    panel->FindTypeItem(3)->setSelected(true);  // a group in the selection is skipped
    ASSERT_EQ(tree->selectedItems().size(), 3);
    EXPECT_TRUE(panel->DeleteContact(Item(11, 0), 11, true, true));
    ASSERT_EQ(prompter.texts.size(), 1u);
    // The number in the question is that of the selected rows, 11, 12 and the group, hence 3. The
    // packets are counted apart from it.
    EXPECT_EQ(prompter.texts[0], contact::LangText("contact.deltedes.contactwarning").replace("%d", "3"));
    EXPECT_EQ(Since("C2S_DELETE_CONTACT_INFO").size(), 2u);

    // Offline: the first send fails with the box and the run stops.
    ClearSent();
    host.SetInt(1042, 0);
    EXPECT_FALSE(panel->DeleteContact(Item(11, 0), 11, true, true));
    // The list still holds the deletion questions, so only the offline box is counted. A run that
    // went on after the first failure would show it twice.
    EXPECT_EQ(std::count(prompter.keys.begin(), prompter.keys.end(), "offline.do.waining"), 1);
    EXPECT_TRUE(Since("C2S_DELETE_CONTACT_INFO").empty());
}

TEST_F(MenuTest, SearchListDeleteKeyTakesOnlyTheCurrentResult) {
    panel->SearchBox()->setText("a");  // Ann and, by initials, others
    CContactTree* list = panel->SearchList();
    ASSERT_GE(list->topLevelItemCount(), 1);
    HTREEITEM first = list->topLevelItem(0);
    // All results are selected so that the test can tell the clicked row from the selection: the
    // Delete key must send one packet, for the row of the last click.
    list->selectAll();
    panel->OnSearchClick(first, Qt::ControlModifier);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // sendEvent handles the key before it returns, so the packet can be checked right away without
    // running the event loop.
    QApplication::sendEvent(list, &del);
    const auto sent = Since("C2S_DELETE_CONTACT_INFO");
    ASSERT_EQ(sent.size(), 1u);
    // Each result row keeps its contact id in the user data of column 0.
    EXPECT_EQ(sent[0].GetAttribUL("ulDeleteContactID"), first->data(0, Qt::UserRole).toUInt());
}

TEST_F(MenuTest, DefaultGroupIsRefusedUnlessQuiet) {
    EXPECT_FALSE(panel->DeleteGroup(panel->FindTypeItem(0), 0, true, false, false, false, false));
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"contact.deltedefaultgroup"});
    // With the last three flags set the default group is still refused, but without a second box,
    // so the number of prompts stays at 1.
    EXPECT_FALSE(panel->DeleteGroup(nullptr, 0, true, false, true, true, true));
    EXPECT_EQ(prompter.keys.size(), 1u);
    // A group of its own asks through the dialog.
    EXPECT_TRUE(panel->DeleteGroup(panel->FindTypeItem(3), 3, true, false, false, false, false));
    ASSERT_TRUE(panel->DelGroupDialog());
    EXPECT_EQ(panel->DelGroupDialog()->GroupIDs(), std::vector<uint32_t>{3});
    // Several: every selected group.
    panel->MainTree()->SelectRange(panel->FindTypeItem(0), panel->FindTypeItem(5), true);
    // With several groups the default one is not refused at this point: its id 0 goes into the
    // dialog's list with 3 and 5.
    EXPECT_TRUE(panel->DeleteGroup(panel->FindTypeItem(0), 0, true, true, false, false, false));
    EXPECT_EQ(panel->DelGroupDialog()->GroupIDs(), (std::vector<uint32_t>{0, 3, 5}));
    // A contact in the selection is no group: its id is not taken for one.
    Item(13, 3)->setSelected(true);
    EXPECT_TRUE(panel->DeleteGroup(panel->FindTypeItem(3), 3, true, true, false, false, false));
    EXPECT_EQ(panel->DelGroupDialog()->GroupIDs(), (std::vector<uint32_t>{0, 3, 5}));
}

}  // namespace
