// The address book against the server's book: commands go out through talkhub's 3028,
// the server's answers come back as 3029, all of them or, for a dropped link, a part.
#include <deque>

#include "ContactBook.h"
#include "ContactTestSupport.h"

namespace {

class ServerBookTest : public ContactTest {
protected:
    void SetUp() override {
        ContactTest::SetUp();
        host.OnModuleMsg([this](tagModuleMsg* m) {
            if (m->msgId == 3028 && m->param2 && linkUp)
                for (CCmdPacket& p : book.Handle(77, *reinterpret_cast<const CCmdPacket*>(m->param2)))
                    pending.push_back(p);
            return 1;
        });
    }
    // Delivers the server's packets; with a limit, the link drops after that many.
    void Pump(size_t limit = SIZE_MAX) {
        for (size_t n = 0; !pending.empty() && n < limit; ++n) {
            CCmdPacket p = pending.front();
            pending.pop_front();
            Deliver(p);
        }
        pending.clear();
    }
    // A second session of the account changes the book; the server pushes to this one too.
    void FromOtherSession(const CCmdPacket& command) {
        for (CCmdPacket& p : book.Handle(77, command)) pending.push_back(p);
    }
    void ExpectStoreEqualsBook() {
        std::vector<tagContactInfo*> stored;
        Db().GetContactInfo(stored, 0xFFFFFFFFu);
        const auto server = book.Contacts(77);
        EXPECT_EQ(stored.size(), server.size());
        for (tagContactInfo* c : stored) {
            auto it = server.find(c->ulContactID);
            ASSERT_NE(it, server.end()) << c->ulContactID;
            EXPECT_EQ(it->second.at("chinesename"), c->chinesename);
            EXPECT_EQ(CCmdPacket::ParseUL(it->second.at("ulContactGroupID")), c->ulContactGroupID);
            EXPECT_TRUE(module->Panel()->FindContactItem(c->ulContactID, c->ulContactGroupID) ||
                        !module->Panel()->FindTypeItem(c->ulContactGroupID));
            delete c;
        }
    }
    static CCmdPacket AddCommand(uint32_t id, uint32_t group, const std::string& name) {
        CCmdPacket p("XNS_QZ_CONTACT", "C2S_ADD_CONTACT_INFO", 77, 77);
        contact::PutContactInfoToCmdPacket(Contact(id, group, name), p);
        return p;
    }

    msgserver::ContactBook book;
    std::deque<CCmdPacket> pending;
    bool linkUp = true;
};

}  // namespace

TEST_F(ServerBookTest, FollowsTheServer) {
    // The server's book before this client's first start.
    tagContactTypeInfo work;
    work.typenameen = work.typenamechs = work.typenamecht = "Work";
    CCmdPacket g("XNS_QZ_CONTACT", "C2S_ADD_CONTACTTYPE_INFO", 77, 77);
    contact::PutContactTypeToCmdPacket(work, g);
    book.Handle(77, g);
    for (int i = 0; i < 30; ++i) book.Handle(77, AddCommand(0, i % 2, "c" + std::to_string(i)));
    pending.clear();

    CContactWnd* panel = Show();  // the first start downloads
    Pump();
    ExpectStoreEqualsBook();
    ASSERT_TRUE(panel->FindTypeItem(1));

    // Sent here, and changed from a second session.
    module->SendAddContactInfo(Contact(0, 1, "from here"));
    FromOtherSession(AddCommand(3, 0, "renamed elsewhere"));
    Pump();
    ExpectStoreEqualsBook();

    // Changes while this link is down, then a sync that drops after three packets: nothing
    // stored is lost; the next sync catches up.
    linkUp = false;
    FromOtherSession(AddCommand(0, 0, "while away"));
    book.Handle(77, AddCommand(5, 1, "moved while away"));
    pending.clear();
    linkUp = true;
    panel->SyncContacts(false, true);
    Pump(3);
    std::vector<tagContactInfo*> stored;
    Db().GetContactInfo(stored, 0xFFFFFFFFu);
    EXPECT_GE(stored.size(), 31u);
    for (auto* c : stored) delete c;
    panel->SyncContacts(false, true);
    Pump();
    ExpectStoreEqualsBook();

    // A download anew broken after five packets, then a sync: the server's book again.
    panel->SyncContacts(true, true);
    Pump(5);
    panel->SyncContacts(false, true);
    Pump();
    ExpectStoreEqualsBook();

    // Offline nothing changes.
    host.SetInt(1042, 0);
    const size_t before = Packets().size();
    panel->SyncContacts(true, true);
    EXPECT_EQ(Packets().size(), before);
    ExpectStoreEqualsBook();
}

TEST_F(ServerBookTest, GroupDeletionAndNewIds) {
    CContactWnd* panel = Show();
    Pump();
    tagContactTypeInfo g;
    g.typenameen = "G";
    module->SendAddContactType(g);  // -1 goes out, the server gives the id
    Pump();
    ASSERT_TRUE(panel->FindTypeItem(1));
    module->SendAddContactInfo(Contact(0, 1, "a"));
    Pump();
    module->SendDeleteContactType(1);
    Pump();
    EXPECT_FALSE(panel->FindTypeItem(1));
    ExpectStoreEqualsBook();
    ASSERT_EQ(book.Contacts(77).size(), 1u);
    EXPECT_TRUE(panel->FindContactItem(book.Contacts(77).begin()->first, 0));
}
