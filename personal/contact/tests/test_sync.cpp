// The server loop: packet sequences through DealModuleMsg(3029) checked in store and tree.
#include <QLineEdit>

#include "ContactTestSupport.h"

namespace {
// Builds a deletion as the server sends it. The attribute name is a parameter because contacts and
// groups use different ones, and one test passes a damaged name.
CCmdPacket Delete(const char* cmd, const char* key, uint32_t id) {
    CCmdPacket p("XNS_QZ_CONTACT", cmd, 77, 77);
    p.PutAttribUL(key, id);
    return p;
}
}  // namespace

TEST_F(ContactTest, ContactsArriveMoveAndLeave) {
    CContactWnd* panel = Show();
    EXPECT_EQ(Deliver(GroupPacket(5, "Work")), 1);
    HTREEITEM work = panel->FindTypeItem(5);
    ASSERT_TRUE(work);
    EXPECT_EQ(CContactWnd::ImageOf(work), 1);  // a new group comes collapsed, at the end
    // Position 0 belongs to the default group.
    EXPECT_EQ(panel->MainTree()->indexOfTopLevelItem(work), 1);

    EXPECT_EQ(Deliver(ContactPacket(Contact(10, 5, "Lin", "139", "1"))), 1);
    EXPECT_EQ(Deliver(ContactPacket(Contact(11, 5, "Ma"))), 1);
    ASSERT_EQ(work->childCount(), 2);
    HTREEITEM lin = work->child(0);
    EXPECT_EQ(lin->text(0), "Lin");
    EXPECT_EQ(CContactWnd::ImageOf(lin), 3);
    EXPECT_TRUE(panel->HasMobile(lin));
    // Kept for the move further down, where the contact must still have the same serial under its
    // new parent.
    const uint64_t serial = panel->SerialOf(lin);

    // Same group: renamed in place.
    Deliver(ContactPacket(Contact(10, 5, "Lin Li", "")));
    EXPECT_EQ(work->child(0)->text(0), "Lin Li");
    // A packet replaces the whole record: the number and the "1" it no longer carries are gone, so
    // the mobile mark goes and the image falls back to 2.
    EXPECT_FALSE(panel->HasMobile(work->child(0)));
    EXPECT_EQ(CContactWnd::ImageOf(work->child(0)), 2);

    // Another group: moved to its end, serial kept.
    Deliver(ContactPacket(Contact(10, 0, "Lin Li")));
    HTREEITEM home = panel->FindTypeItem(0);
    // The row is looked up again and the pointer from before the move is not used, so the test
    // does not depend on the item object surviving.
    HTREEITEM moved = panel->FindContactItem(10, 0);
    ASSERT_TRUE(moved);
    EXPECT_EQ(home->child(home->childCount() - 1), moved);
    EXPECT_EQ(panel->SerialOf(moved), serial);
    EXPECT_EQ(panel->FindContactItem(10, 5), nullptr);

    // A group without an item: stored, shown nowhere.
    Deliver(ContactPacket(Contact(10, 99, "Lin Li")));
    // The old row must go even though there is no new place to show the contact.
    EXPECT_EQ(panel->FindContactItem(10, 0), nullptr);
    tagContactInfo stored;
    ASSERT_TRUE(Db().GetContactInfoByID(&stored, 10));
    EXPECT_EQ(stored.ulContactGroupID, 99u);

    // A renamed group.
    Deliver(GroupPacket(5, "Works"));
    EXPECT_EQ(panel->FindTypeItem(5)->text(0), "Works");

    // Deletion of a contact.
    Deliver(Delete("S2C_DELETE_CONTACT_INFO", "ulDeleteContactID", 11));
    // Both have left the group: contact 10 by its move and contact 11 by this deletion.
    EXPECT_EQ(work->childCount(), 0);
    EXPECT_FALSE(Db().GetContactInfoByID(&stored, 11));

    // Every change told talkhub: contacts 0, groups 1.
    EXPECT_EQ(Count(3226, 0), 6);
    // Group 5 arriving and being renamed make two; changes to contacts do not count here.
    EXPECT_EQ(Count(3226, 1), 2);
}

TEST_F(ContactTest, GroupDeletionShowsItsContactsUnderTheDefaultGroup) {
    CContactWnd* panel = Show();
    Deliver(GroupPacket(5, "Work"));
    Deliver(ContactPacket(Contact(10, 5, "Lin")));
    Deliver(ContactPacket(Contact(11, 5, "Ma")));
    // No packets for the two contacts follow, so the panel and the store must move them to group 0
    // themselves.
    Deliver(Delete("S2C_DELETE_CONTACTTYPE_INFO", "ulDeleteContactTypeID", 5));
    EXPECT_EQ(panel->FindTypeItem(5), nullptr);
    ASSERT_TRUE(panel->FindContactItem(10, 0));
    ASSERT_TRUE(panel->FindContactItem(11, 0));
    tagContactInfo stored;
    ASSERT_TRUE(Db().GetContactInfoByID(&stored, 10));
    EXPECT_EQ(stored.ulContactGroupID, 0u);
    // A reload shows the same.
    panel->ReloadTree();
    // The reload builds the tree from the store again, which shows that the store and the rows
    // agreed.
    EXPECT_EQ(panel->FindTypeItem(0)->childCount(), 2);
    // The default group cannot be deleted from the server either, and a server packet shows no
    // box (it waited in its own loop for a person who asked nothing); nor does one whose id
    // attribute is missing.
    Deliver(Delete("S2C_DELETE_CONTACTTYPE_INFO", "ulDeleteContactTypeID", 0));
    // The damaged name means that no id is found under the expected key, and the default group
    // must survive this too.
    Deliver(Delete("S2C_DELETE_CONTACTTYPE_INFO", "ulDeleteContac\xff" "TypeID", 5));
    EXPECT_TRUE(panel->FindTypeItem(0));
    EXPECT_TRUE(prompter.keys.empty());
    EXPECT_TRUE(prompter.texts.empty());
}

TEST_F(ContactTest, RecordsWithoutServerIds) {
    CContactWnd* panel = Show();
    tagContactInfo fresh = Contact(0, 0, "New");
    // The record is passed as a pointer inside an integer, so it must stay alive until the call
    // returns.
    panel->WindowMessage(4125, 0, reinterpret_cast<intptr_t>(&fresh));
    HTREEITEM item = panel->CurrentItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(0), "New");
    // The record came with id 0, so the id of the new row is the one the store assigned.
    const uint32_t id = panel->NameOf(item).second;
    tagContactInfo stored;
    EXPECT_TRUE(Db().GetContactInfoByID(&stored, id));
    tagContactTypeInfo group;
    group.typenameen = group.typenamechs = group.typenamecht = "G";
    panel->WindowMessage(4126, 0, reinterpret_cast<intptr_t>(&group));
    // The default group and the new "G", which came with the id -1 of a fresh record.
    EXPECT_EQ(panel->MainTree()->topLevelItemCount(), 2);
    // 4127 stores without touching the tree.
    tagContactInfo quiet = Contact(50, 0, "Quiet");
    const int before = panel->FindTypeItem(0)->childCount();
    panel->WindowMessage(4127, 0, reinterpret_cast<intptr_t>(&quiet));
    EXPECT_TRUE(Db().GetContactInfoByID(&stored, 50));
    EXPECT_EQ(panel->FindTypeItem(0)->childCount(), before);
    // Here the first parameter is the contact id itself and not a pointer to a record.
    panel->WindowMessage(4128, 50, 0);
    EXPECT_FALSE(Db().GetContactInfoByID(&stored, 50));
}

TEST_F(ContactTest, NullPointersDoNothing) {
    CContactWnd* panel = Show();
    // Counted after Show(), so messages sent while the panel opens do not disturb the comparison.
    const size_t sent = host.Sent().size();
    // The 4 matters for message 4130, where it is the action that asks before deleting. With a
    // null record not even the question may appear.
    for (uint32_t msg : {3029u, 4125u, 4126u, 4127u, 4130u}) panel->WindowMessage(msg, 4, 0);
    panel->WindowMessage(4128, 0, 0);
    panel->WindowMessage(4129, 0, 0);
    EXPECT_EQ(host.Sent().size(), sent);
    EXPECT_TRUE(prompter.keys.empty());
    // The zero ids above must not remove the default group.
    EXPECT_EQ(panel->MainTree()->topLevelItemCount(), 1);
}

TEST_F(ContactTest, CardsTimeStampAndOtherCommands) {
    CContactWnd* panel = Show();
    tagContactInfo card = Contact(0, 0, "Card");
    // 42 is the sender and differs from the account's own 77, so the check of reserved1 below can
    // tell them apart.
    CCmdPacket p("XNS_QZ_CONTACT", "S2C_CONTACT_CARD", 42, 77);
    contact::PutContactInfoToCmdPacket(card, p);
    Deliver(p);
    // Stops the test if no card message was sent, since the loop below would then check nothing.
    ASSERT_EQ(Count(3227), 1);
    for (const auto& s : host.Sent()) {
        if (s.msg.msgId == 3227) {
            EXPECT_TRUE(s.hasContact);
            EXPECT_EQ(s.contact.chinesename, "Card");
            EXPECT_EQ(s.contact.reserved1, 42u);  // the sender, for its own window
        }
    }
    // A card is only passed on; it adds no row to the tree.
    EXPECT_EQ(panel->FindTypeItem(0)->childCount(), 0);

    CCmdPacket t("XNS_QZ_CONTACT", "S2C_UPDATE_TIME", 77, 77);
    t.PutAttribUL("updatetime", 1700000000);
    Deliver(t);
    // With false as the first argument the sync sends the stored time stamp, so this shows that
    // the packet above was kept.
    panel->SyncContacts(false, true);
    EXPECT_EQ(Packets().back().GetAttrib("updatetime"), "1700000000");
    // An unknown command still returns 1, as the known ones do.
    EXPECT_EQ(Deliver(CCmdPacket("XNS_QZ_CONTACT", "S2C_SOMETHING", 1, 1)), 1);
}

TEST_F(ContactTest, ActionGates) {
    CContactWnd* panel = Show();
    tagContactInfo c = Contact(10, 0, "Lin");
    // Sends message 4130 with the action number and the contact it applies to.
    auto act = [&](int action) { panel->WindowMessage(4130, action, reinterpret_cast<intptr_t>(&c)); };
    act(2);
    act(3);
    // One box for each of the two actions while the permissions are missing.
    EXPECT_EQ(prompter.keys, (std::vector<std::string>{"im.msg.noatcl", "im.msg.noatcl"}));
    host.SetPermission(1068, 1);
    host.SetPermission(1069, 1);
    // The prompter collects keys over the whole test, so it is emptied before each new
    // expectation.
    prompter.keys.clear();
    act(2);
    act(3);
    EXPECT_TRUE(prompter.keys.empty());
    // 4: asked; No sends nothing, Yes sends the deletion.
    prompter.answer = 0;
    // Comparing with a count taken beforehand leaves out the packets sent when the panel opened.
    const size_t before = Packets().size();
    act(4);
    EXPECT_EQ(Packets().size(), before);
    prompter.answer = 1;
    act(4);
    ASSERT_EQ(Packets().size(), before + 1);
    EXPECT_EQ(Packets().back().GetCmd(), "C2S_DELETE_CONTACT_INFO");
    EXPECT_EQ(Packets().back().GetAttrib("ulDeleteContactID"), "10");
    // 5 offline: the offline box, no short message.
    host.SetInt(1042, 0);
    prompter.keys.clear();
    act(5);
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"offline.do.waining"});
    EXPECT_EQ(Count(3025), 0);
    act(9);
}

TEST_F(ContactTest, SyncAndDownloadAnew) {
    CContactWnd* panel = Show();
    Deliver(GroupPacket(5, "Work"));
    Deliver(ContactPacket(Contact(10, 5, "Lin")));
    // Offline: nothing emptied, nothing sent.
    host.SetInt(1042, 0);
    const size_t before = Packets().size();
    // The first argument asks for a download anew. The connection has to be checked before the
    // store is emptied, or an offline user would lose the contacts with nothing to replace them.
    panel->SyncContacts(true, true);
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"contact.warning.notconnectserver"});
    EXPECT_EQ(Packets().size(), before);
    tagContactInfo stored;
    EXPECT_TRUE(Db().GetContactInfoByID(&stored, 10));
    // Online: the store and tree keep only the default group until the server answers.
    host.SetInt(1042, 1);
    panel->SyncContacts(true, true);
    // The emptying happens at once, without waiting for the server's first packet.
    EXPECT_FALSE(Db().GetContactInfoByID(&stored, 10));
    EXPECT_EQ(panel->MainTree()->topLevelItemCount(), 1);
    // Time 0 goes out in place of a stored stamp, because the emptied store needs the whole book
    // again.
    EXPECT_EQ(Packets().back().GetAttrib("updatetime"), "0");
}

TEST_F(ContactTest, MovesGoToTheServer) {
    CContactWnd* panel = Show();
    Deliver(GroupPacket(5, "Work"));
    for (uint32_t id : {10u, 11u, 12u}) Deliver(ContactPacket(Contact(id, 0, "c" + std::to_string(id))));
    HTREEITEM home = panel->FindTypeItem(0);
    // The selection matters because MoveToGroup with contact id 0 acts on the selected rows.
    for (int i = 0; i < home->childCount(); ++i) home->child(i)->setSelected(true);
    host.SetInt(1042, 0);
    panel->MoveToGroup(0, 5);
    EXPECT_EQ(prompter.keys.size(), 3u);  // once per contact
    EXPECT_EQ(home->childCount(), 3);     // nothing moves locally
    host.SetInt(1042, 1);
    const size_t before = Packets().size();
    // Only the dragged row is sent, one packet, although three rows were selected above.
    panel->MoveByDrop(panel->FindContactItem(10, 0), panel->FindTypeItem(5));
    ASSERT_EQ(Packets().size(), before + 1);
    EXPECT_EQ(Packets().back().GetAttrib("ulContactGroupID"), "5");
    EXPECT_EQ(Packets().back().GetAttrib("ulContactID"), "10");
    // An id other than 0 moves that contact alone. Had the selection been used, the last packet
    // would be for 12.
    panel->MoveToGroup(11, 5);
    EXPECT_EQ(Packets().back().GetAttrib("ulContactID"), "11");
}

TEST_F(ContactTest, SearchListFollowsTheServer) {
    CContactWnd* panel = Show();
    Deliver(ContactPacket(Contact(10, 0, "zhao")));
    Deliver(ContactPacket(Contact(11, 0, "zhou")));
    panel->SearchBox()->setText("zh");
    ASSERT_EQ(panel->SearchList()->topLevelItemCount(), 2);
    Deliver(ContactPacket(Contact(10, 0, "zhao", "139")));
    // The row is found by contact id, and its label is rebuilt with the new mobile number.
    EXPECT_EQ(panel->FindSearchItem(10)->text(0), CContactWnd::SearchLabel(Contact(10, 0, "zhao", "139")));
    panel->OnEditArrowDown();
    // Contact 10 is made current first, so that its deletion has to choose a successor.
    ASSERT_EQ(panel->CurrentItem(), panel->FindSearchItem(10));
    Deliver(Delete("S2C_DELETE_CONTACT_INFO", "ulDeleteContactID", 10));
    EXPECT_EQ(panel->FindSearchItem(10), nullptr);
    EXPECT_EQ(panel->SearchList()->topLevelItemCount(), 1);
    EXPECT_EQ(panel->CurrentItem(), panel->FindSearchItem(11));  // the next one
}

TEST_F(ContactTest, BadPacketsLeaveAConsistentStore) {
    CContactWnd* panel = Show();
    // A name of 64 KiB shows that length alone does not get a record refused.
    const std::string big(64 * 1024, 'x');
    CCmdPacket missing("XNS_QZ_CONTACT", "S2C_CONTACT_INFO", 77, 77);  // no attributes: id 0
    CCmdPacket bad = missing;
    bad.PutAttrib("ulContactID", "abc");
    bad.PutAttrib("ulContactGroupID", "-");
    bad.PutAttrib("chinesename", big);
    // Both packets come down to id 0, which means a new contact and not a replacement, so two rows
    // are expected below.
    Deliver(missing);
    Deliver(bad);
    CCmdPacket group("XNS_QZ_CONTACT", "S2C_CONTACTTYPE_INFO", 77, 77);
    group.PutAttrib("ultypeid", "zz");  // 0: the default group renamed, not a new one
    Deliver(group);
    std::vector<tagContactInfo*> all;
    Db().GetContactInfo(all, 0xFFFFFFFFu);
    EXPECT_EQ(all.size(), 2u);
    size_t shown = panel->FindTypeItem(0)->childCount();
    // "-" is no number and reads as group 0, so both contacts appear under the default group.
    EXPECT_EQ(shown, all.size());
    for (auto* c : all) delete c;
    EXPECT_EQ(panel->MainTree()->topLevelItemCount(), 1);
}
