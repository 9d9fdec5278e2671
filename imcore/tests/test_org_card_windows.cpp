// The card windows over the signed-in module window: received cards in one pop-up per
// sender, shown one after the other, each taken into the personal address book through the
// server or all refused, the overwrite question for a name the address book holds; the
// send-card dialog, its receivers and one packet per card.
#include <QLabel>
#include <QTreeWidget>
#include <QPointer>
#include <QPushButton>

#include "DlgContactSendCard.h"
#include "DlgRsvCard.h"
#include "OrgPrompt.h"
#include "PromptRecorder.h"
#include "SessionFixture.h"
#include "qzui/QZSkin.h"
#include "talkhub/ImAccount.h"

using namespace thtest;
using talkhub::org::CDlgContactSendCard;
using talkhub::org::CDlgRsvCard;

namespace {

// Signs in over the shared session and feeds cards straight into the module window. Each test then
// reads the pop-ups through the window's card views and the packets through what the server
// received.
class RsvCardTest : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        CQZSkin* skin = CQZSkin::GetInstance();
        // The path is set before LoadSkin, and the skin is loaded before the sign-in, so the
        // windows opened later find their texts.
        skin->m_strAppPath = QString::fromUtf8(QZ_TEST_BIN);
        skin->LoadSkin();
        // Questions go to the recorder, which notes each one and gives the preset answer, so no
        // test waits for a user.
        talkhub::org::SetOrgPrompt(&prompt);
        SignInOnStore();
        a = org.users[3].info.userid;
        b = org.users[4].info.userid;
    }
    void TearDown() override {
        // The recorder is a member of this fixture, so the global pointer to it is taken back
        // before the fixture goes away.
        talkhub::org::SetOrgPrompt(nullptr);
        SessionFixture::TearDown();
    }
    static QString Lang(const char* key) { return talkhub::org::OrgLang(key); }
    // A card of the sender as the address book hands it over (module message 3227).
    void Arrive(uint32_t sender, const std::string& name, const std::string& mobile = "") {
        tagContactInfo card;
        // The sender travels in reserved1. The ids 900 and 9 are deliberately not 0, so that a
        // copy which took them over would show up in the packet checks.
        card.reserved1 = sender;
        card.ulContactID = 900;
        card.ulContactGroupID = 9;
        card.chinesename = name;
        card.mobilephone = mobile;
        card.company = "Co " + name;
        window->ShowReceivedCard(&card);
    }
    // Gives null when the sender has no open pop-up, which the tests use to see that one has
    // closed.
    CDlgRsvCard* Popup(uint32_t sender) { return window->CardViews().Popup(sender); }
    // The copies the server received, once n have come.
    std::vector<CCmdPacket> Copies(size_t n) {
        // Each poll overwrites this list, so after a timeout it holds whatever has come and the
        // caller's size check fails.
        std::vector<CCmdPacket> out;
        PumpUntil([&] { return (out = Sent("C2S_ADD_CONTACT_INFO")).size() >= n; }, n ? 5000 : 300);
        return out;
    }
    // Waits for the window to be deleted, not just hidden. The pointer must be null or still valid
    // at the call, since the guard is made from it here; null counts as closed. After a true
    // result the caller's pointer must not be used.
    template <typename W>
    bool Closed(W* window) {
        QPointer<W> guard(window);
        return PumpUntil([&] { return guard.isNull(); });
    }
    // No card packet reached the server before a copy sent after it.
    bool NoneSent() {
        // The mark must be the first contact copy of the test, because Copies(1) returns as soon
        // as one copy is there. Once it has arrived, a card packet sent earlier would have arrived
        // too.
        tagContactInfo mark;
        mark.chinesename = "mark";
        window->Account().SendAddContactInfo(mark);
        Copies(1);
        return Sent("C2S_ADD_CONTACT_CARD").empty();
    }
    thtest::PromptRecorder prompt;
    uint32_t a = 0, b = 0;
};

TEST_F(RsvCardTest, OneCardIsShownAloneAndReceivingItClosesThePopUp) {
    Arrive(a, "Ann", "555");
    CDlgRsvCard* popup = Popup(a);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->windowTitle(),
              Lang("contact.receivecard.title").replace("%s", QString::fromStdString(org.users[3].info.realname)));
    EXPECT_FALSE(popup->Button(CDlgRsvCard::IDC_PREVIOUS)->isEnabled());
    EXPECT_FALSE(popup->Button(CDlgRsvCard::IDC_NEXT)->isEnabled());
    // The counter takes the position, counted from 1, and then the total, so a single card reads
    // as 1 of 1.
    EXPECT_EQ(popup->CounterText(), Lang("contact.receivecard.cardinfo").arg(1).arg(1));
    EXPECT_EQ(popup->Value(CDlgRsvCard::IDC_NAME)->text(), "Ann");
    EXPECT_EQ(popup->Value(CDlgRsvCard::IDC_MOBILE)->text(), "555");
    EXPECT_EQ(popup->Value(CDlgRsvCard::IDC_COMPANY)->text(), "Co Ann");
    // Receiving the last card leaves the pop-up without one, so it closes and its sender is free
    // for a new pop-up.
    popup->OnReceive();
    EXPECT_TRUE(Closed(popup));
    EXPECT_EQ(Popup(a), nullptr);
    auto copies = Copies(1);
    ASSERT_EQ(copies.size(), 1u);
    // A new contact: both ids 0, the card's fields, from and to the signed-in user.
    EXPECT_EQ(copies[0].GetXns(), "XNS_QZ_CONTACT");
    // The card came in with the ids 900 and 9. Neither is passed on, because they mean nothing in
    // the receiver's address book.
    EXPECT_EQ(copies[0].GetAttribUL("ulContactID"), 0u);
    EXPECT_EQ(copies[0].GetAttribUL("ulContactGroupID"), 0u);
    EXPECT_EQ(copies[0].GetAttrib("chinesename"), "Ann");
    EXPECT_EQ(copies[0].GetAttrib("mobilephone"), "555");
    // The address book holds no Ann here, so there was nothing to overwrite and no question.
    EXPECT_TRUE(prompt.asked.empty());
    // The sender's next card opens a new pop-up.
    Arrive(a, "Again");
    ASSERT_NE(Popup(a), nullptr);
    // The new pop-up starts with its own list; the card received before is not in it.
    EXPECT_EQ(Popup(a)->Cards().size(), 1u);
}

TEST_F(RsvCardTest, TheNextCardMovesIntoTheReceivedOnesPlace) {
    // Three cards of one sender share a pop-up. Later arrivals leave the shown card alone, so it
    // still stands on One.
    for (const char* name : {"One", "Two", "Three"}) Arrive(a, name);
    CDlgRsvCard* popup = Popup(a);
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->Button(CDlgRsvCard::IDC_PREVIOUS)->isEnabled());
    EXPECT_TRUE(popup->Button(CDlgRsvCard::IDC_NEXT)->isEnabled());
    popup->OnNext();
    EXPECT_EQ(popup->Value(CDlgRsvCard::IDC_NAME)->text(), "Two");
    EXPECT_TRUE(popup->Button(CDlgRsvCard::IDC_PREVIOUS)->isEnabled());
    EXPECT_TRUE(popup->Button(CDlgRsvCard::IDC_NEXT)->isEnabled());
    // Receiving Two takes it out of the list and leaves One and Three. The index stays at 1, which
    // is now Three, so the counter reads 2 of 2 and there is no next card.
    popup->OnReceive();
    EXPECT_EQ(popup->Value(CDlgRsvCard::IDC_NAME)->text(), "Three");
    EXPECT_EQ(popup->CounterText(), Lang("contact.receivecard.cardinfo").arg(2).arg(2));
    EXPECT_TRUE(popup->Button(CDlgRsvCard::IDC_PREVIOUS)->isEnabled());
    EXPECT_FALSE(popup->Button(CDlgRsvCard::IDC_NEXT)->isEnabled());
    // Next stays on the last card; previous goes back to the first.
    popup->OnNext();
    EXPECT_EQ(popup->CurrentIndex(), 1);
    popup->OnPrevious();
    EXPECT_EQ(popup->Value(CDlgRsvCard::IDC_NAME)->text(), "One");
    auto copies = Copies(1);
    ASSERT_EQ(copies.size(), 1u);
    // Paging through the cards sends nothing; the one copy is of the card that was received.
    EXPECT_EQ(copies[0].GetAttrib("chinesename"), "Two");
}

TEST_F(RsvCardTest, SendersHaveTheirOwnPopUpsAndRefusingDiscardsAll) {
    Arrive(a, "One");
    Arrive(b, "Two");
    Arrive(a, "Three");
    // An id that the store has no user for, to see that such a card still gets a pop-up.
    const uint32_t stranger = 987654;
    Arrive(stranger, "Four");
    ASSERT_NE(Popup(a), nullptr);
    ASSERT_NE(Popup(b), nullptr);
    EXPECT_NE(Popup(a), Popup(b));
    // Four cards from three senders: the second card of the first sender joined the pop-up already
    // open.
    EXPECT_EQ(window->CardViews().PopupCount(), 3u);
    EXPECT_EQ(Popup(a)->Cards().size(), 2u);
    EXPECT_EQ(Popup(b)->Cards().size(), 1u);
    // A sender the store does not hold: a title without a name.
    EXPECT_EQ(Popup(stranger)->windowTitle(), Lang("contact.receivecard.title").replace("%s", ""));
    CDlgRsvCard* first = Popup(a);
    // Refusing drops One and Three together, not just the card on show, and leaves the other
    // senders' pop-ups open.
    first->OnRefuse();
    EXPECT_TRUE(Closed(first));
    EXPECT_EQ(Popup(a), nullptr);
    ASSERT_NE(Popup(b), nullptr);
    EXPECT_TRUE(Copies(0).empty());
}

TEST_F(RsvCardTest, ANameTheAddressBookHoldsIsOverwrittenOnlyWhenTheUserAgrees) {
    // Names map to contact ids. An agreed overwrite sends the id held here, so Ann's copy must
    // carry 42.
    host.SetContactNames({{u"Ann", 42}, {u"Bob", 43}});
    for (const char* name : {"Ann", "Bob", "Cy"}) Arrive(a, name);
    CDlgRsvCard* popup = Popup(a);
    ASSERT_NE(popup, nullptr);
    // Ann: overwrite; then receive all with Bob kept as a new contact; Cy asks nothing.
    prompt.answer = true;
    popup->OnReceive();
    // The answer is set before the call because the question is asked and answered inside it.
    prompt.answer = false;
    popup->OnReceiveAll();
    EXPECT_TRUE(Closed(popup));
    // Two questions for three cards: one for Ann, one for Bob, none for Cy.
    EXPECT_EQ(prompt.asked, (std::vector<QString>{Lang("contact.cover.contactwarning"),
                                                  Lang("contact.cover.contactwarning")}));
    auto copies = Copies(3);
    ASSERT_EQ(copies.size(), 3u);
    std::vector<std::pair<std::string, uint32_t>> got;
    for (auto& p : copies) got.emplace_back(p.GetAttrib("chinesename"), p.GetAttribUL("ulContactID"));
    // Declining does not drop the card. Bob is sent with id 0, which makes a second contact and
    // leaves number 43 as it is.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, uint32_t>>{{"Ann", 42}, {"Bob", 0}, {"Cy", 0}}));
}

// Builds an address book entry. The group id 3 is not 0 on purpose, so the packet checks can tell
// that it is not sent along.
tagContactInfo Card(uint32_t id, const char* name, const char* mobile, const char* sex = "") {
    tagContactInfo c;
    c.ulContactID = id;
    c.ulContactGroupID = 3;
    c.chinesename = name;
    c.mobilephone = mobile;
    c.sexinfo = sex;
    return c;
}

TEST_F(RsvCardTest, TheAddressBooksSendCardRequestOpensADialogWithItsCards) {
    host.SetContacts({{5, Card(5, "Ann", "555", "1")}, {7, Card(7, "Bob", "777")}}, {});
    // The request lists the contact ids separated by commas. Its order, 7 before 5, is the order
    // of the rows and not that of the ids.
    window->OnContactModuleMsg(false, u"7,5");
    CDlgContactSendCard* dlg = window->CardViews().LastSendCard();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(dlg->CardTree()->topLevelItemCount(), 2);
    EXPECT_EQ(dlg->CardTree()->topLevelItem(0)->text(0), "Bob(777)");
    EXPECT_EQ(dlg->CardTree()->topLevelItem(1)->text(0), "Ann(555)");
    // The row keeps the contact id in its user data, because the visible text is just name and
    // number.
    EXPECT_EQ(dlg->CardTree()->topLevelItem(1)->data(0, Qt::UserRole).toUInt(), 5u);
    EXPECT_TRUE(dlg->Receivers().empty());
    // A second request: a second dialog.
    window->OnContactModuleMsg(false, u"5");
    EXPECT_NE(window->CardViews().LastSendCard(), dlg);
}

TEST_F(RsvCardTest, OkSendsOnePacketPerCardToAllReceivers) {
    std::vector<std::list<tagUserInfo>> offered;
    std::list<tagUserInfo> choice;
    for (int i : {3, 4}) choice.push_back(org.users[size_t(i)].info);
    bool ok = false;
    // Stands in for the user picker. It notes the receivers it was offered and replaces them just
    // when the choice is accepted, so one function plays both the cancelled and the accepted run.
    auto pick = [&](QWidget*, std::list<tagUserInfo>& receivers) {
        offered.push_back(receivers);
        if (ok) receivers = choice;
        return ok;
    };
    auto* dlg = new CDlgContactSendCard(S(), pick, nullptr);
    QPointer<CDlgContactSendCard> guard(dlg);
    dlg->show();
    dlg->SetCardContacts({Card(5, "Ann", "555"), Card(7, "Bob", "777")});
    dlg->OnAddReceivers();  // cancelled
    EXPECT_TRUE(dlg->Receivers().empty());
    ok = true;
    dlg->OnAddReceivers();
    ASSERT_EQ(dlg->ReceiverTree()->topLevelItemCount(), 2);
    EXPECT_EQ(dlg->ReceiverTree()->topLevelItem(0)->text(0), QString::fromStdString(org.users[3].info.realname));
    dlg->OnAddReceivers();  // offered the current ones
    // The picker ran three times: cancelled, accepted, and once more with the two receivers chosen
    // before, which is what offered[2] holds.
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[2].size(), 2u);
    dlg->OnAddCards();  // no contact picker: nothing
    dlg->OnOk();
    // The dialog deletes itself after OK, so the test has no delete of its own.
    EXPECT_TRUE(Closed(guard.data()));
    std::vector<CCmdPacket> sent;
    PumpUntil([&] { return (sent = Sent("C2S_ADD_CONTACT_CARD")).size() >= 2; });
    ASSERT_EQ(sent.size(), 2u);
    // All receivers stand in one attribute, separated by commas. Two cards to two receivers
    // therefore make two packets, not four.
    const std::string ids = std::to_string(org.users[3].info.userid) + "," + std::to_string(org.users[4].info.userid);
    std::vector<std::string> names;
    for (auto& p : sent) {
        EXPECT_EQ(p.GetXns(), "XNS_QZ_CONTACT");
        EXPECT_EQ(p.GetAttrib("userid"), ids);
        // The cards were built with group 3, but the packet carries 0.
        EXPECT_EQ(p.GetAttribUL("ulContactGroupID"), 0u);
        names.push_back(p.GetAttrib("chinesename") + "/" + p.GetAttrib("mobilephone"));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Ann/555", "Bob/777"}));
}

TEST_F(RsvCardTest, WithoutReceiversOkSendsNothing) {
    auto* dlg = new CDlgContactSendCard(S(), nullptr, nullptr);
    QPointer<CDlgContactSendCard> guard(dlg);
    dlg->show();
    dlg->SetCardContacts({Card(5, "Ann", "555")});
    dlg->OnAddReceivers();  // no picker: nothing
    // Without receivers OK still closes the dialog, and no card packet goes out.
    dlg->OnOk();
    EXPECT_TRUE(Closed(guard.data()));
    EXPECT_TRUE(NoneSent());
    EXPECT_EQ(talkhub::org::CardReceiverList({}), "");
}

}  // namespace
