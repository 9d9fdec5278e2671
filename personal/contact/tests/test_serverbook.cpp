// The address book against the server's book: commands go out through talkhub's 3028,
// the server's answers come back as 3029, all of them or, for a dropped link, a part.
#include <deque>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include "ContactBook.h"
#include "ContactTestSupport.h"
#include "contact/ContactInfo.h"
#include "contact/DlgContactType.h"
#include "qzbase/ServerTime.h"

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

namespace {
struct StepClock : QZ_Base::ITimestampSource {
    uint32_t now = 5000;
    uint32_t Now() override { return now; }
};
}  // namespace

TEST_F(ServerBookTest, EditedFromThePanelShowsEachChangeWhenTheServerAnswers) {
    StepClock clock;
    QZ_Base::SetTimestampSource(&clock);
    CContactWnd* panel = Show();
    panel->resize(260, 400);
    panel->show();
    Pump();

    // A group through its dialog.
    panel->OpenGroupDialog(nullptr);
    panel->GroupDialogs().back()->NameBox()->setText("Work");
    ASSERT_TRUE(panel->GroupDialogs().back()->OnOK());
    EXPECT_FALSE(panel->FindTypeItem(1));
    Pump();
    ASSERT_TRUE(panel->FindTypeItem(1));

    // Added in the edit window: nothing before the answer, then the row.
    panel->OpenContactWindow(nullptr);
    CContactInfo* wnd = panel->EditWindows().back();
    wnd->BasePage()->Edit(1002)->setText("Nia");
    wnd->BasePage()->Edit(1003)->setText("13900000000");
    ASSERT_TRUE(wnd->OnOK());
    EXPECT_EQ(panel->FindTypeItem(0)->childCount(), 0);
    Pump();
    ASSERT_EQ(book.Contacts(77).size(), 1u);
    const uint32_t id = book.Contacts(77).begin()->first;
    HTREEITEM row = panel->FindContactItem(id, 0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(0), "Nia");

    // Renamed.
    tagContactInfo stored;
    ASSERT_TRUE(Db().GetContactInfoByID(&stored, id));
    panel->OpenContactWindow(&stored);
    wnd = panel->EditWindows().back();
    wnd->BasePage()->Edit(1002)->setText("Nia Li");
    ASSERT_TRUE(wnd->OnOK());
    EXPECT_EQ(panel->FindContactItem(id, 0)->text(0), "Nia");
    Pump();
    EXPECT_EQ(panel->FindContactItem(id, 0)->text(0), "Nia Li");

    // Dragged to the other group.
    panel->FindTypeItem(0)->setExpanded(true);
    CContactTree* tree = panel->MainTree();
    const QPoint from = tree->visualItemRect(panel->FindContactItem(id, 0)).center();
    const QPoint to = tree->visualItemRect(panel->FindTypeItem(1)).center();
    QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    clock.now += 100;
    for (const QPoint& p : {from + QPoint(0, 12), to}) {
        QMouseEvent move(QEvent::MouseMove, p, tree->viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &move);
    }
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_TRUE(panel->FindContactItem(id, 0));
    Pump();
    EXPECT_FALSE(panel->FindContactItem(id, 0));
    ASSERT_TRUE(panel->FindContactItem(id, 1));
    QZ_Base::SetTimestampSource(nullptr);

    // Deleted from its menu.
    panel->MainTree()->SelectRange(panel->FindContactItem(id, 1), panel->FindContactItem(id, 1), true);
    panel->OnMainClick(panel->FindContactItem(id, 1), Qt::NoModifier);
    panel->RunMenuCommand(u"Contact", id, false, 2, 0);
    EXPECT_TRUE(panel->FindContactItem(id, 1));
    Pump();
    EXPECT_FALSE(panel->FindContactItem(id, 1));
    EXPECT_TRUE(book.Contacts(77).empty());
    ExpectStoreEqualsBook();
}
