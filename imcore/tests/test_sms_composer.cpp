// The short-message composer: the counter and the number splitting, the packet and the
// history rows of a send, the refusals, the receivers of each target kind, numbers that
// become receivers; then over the signed-in module window and the loopback server.
#include <QApplication>

#include "DlgMobileMsg.h"
#include "ImLang.h"
#include "NoticeViews.h"
#include "OrgWindowFixture.h"
#include "SessionFixture.h"
#include "qzbase/DBBase.h"
#include "srvlink/DBManager.h"

using talkhub::history::CDlgMobileMsg;

namespace {

QString T(const char* key) { return talkhub::LangText(key); }

// The texts stand before type, so the initializer in Rows() gives column 3 last, out of the order
// of the SELECT.
struct StoredRow {
    std::string fromid, toid, message, fromname, topictitle;
    int type = 0;
};
// Waits for the queued writes before it opens the database, because a send stores its rows behind
// the caller's back. A database that does not open and a query that fails give an empty list, just
// like a table without rows. The order by uid is what lets a test check rows by position.
std::vector<StoredRow> Rows(const std::string& messages) {
    std::vector<StoredRow> out;
    CDBManager::GetInstance()->WaitWritten();
    CDBBase db;
    if (!db.Connect(messages.c_str())) return out;
    CDBQuery q;
    if (!db.SelectSql("SELECT fromid, toid, message, type, fromname, topictitle FROM res_msg ORDER BY uid;", {}, q))
        return out;
    for (; !q.Eof(); q.NextRow())
        out.push_back({q.GetStringField(0), q.GetStringField(1), q.GetStringField(2), q.GetStringField(4),
                       q.GetStringField(5), q.GetIntField(3)});
    return out;
}

constexpr const char* kAlice = "13800000011";
constexpr const char* kBob = "13800000012";
constexpr const char* kOwn = "13600000010";
constexpr const char* kContact = "13900000077";

// Alice (11) and Bob (12) get numbers here, while user 13 stays without one, and the tests lean on
// that difference. The own user gets a number too, because a message can be signed with it.
class SmsComposerTest : public orgwin::OrgWindowTest {
protected:
    void SetUp() override {
        OrgWindowTest::SetUp();
        for (auto [id, number] : {std::pair<uint32_t, const char*>{11, kAlice}, {12, kBob}}) {
            tagUserInfo u;
            ASSERT_TRUE(store->GetUserInfo(id, u, true));
            // The stored record is read first and only its number is changed, so the update keeps
            // the user's other fields.
            u.mobile = number;
            ASSERT_TRUE(store->UpdateUserItem(u));
        }
        tagUserInfo own = org.LocalUser();
        own.mobile = kOwn;
        host.SetUser(own);
        contact.ulContactID = 77;
        contact.chinesename = "Zed";
        contact.mobilephone = kContact;
        contact.sexinfo = "1";
        host.SetContacts({{77, contact}}, {});
        // Set before the composer is made. The test without the address book changes the flag and
        // then makes a new composer.
        engine.addressBook = true;
        Make();
    }
    // The new composer replaces the old one, so receivers, numbers and text start empty. The
    // prompts are kept across it; a test that compares the whole list has to clear them itself.
    void Make() {
        dlg = std::make_unique<CDlgMobileMsg>(engine);
        dlg->Create();
        // The prompts go into a list instead of a message box, which would hold up the test.
        dlg->SetPrompter([this](QWidget*, const QString& t) { prompts.push_back(t); });
        dlg->show();
    }
    tagUserInfo User(uint32_t id) {
        tagUserInfo u;
        store->GetUserInfo(id, u, true);
        return u;
    }
    // The texts of the tree entries under the top-level item i (or the top level).
    QStringList Branch(int head) {
        QStringList out;
        // topLevelItem() gives null for an index out of range, and the loop condition turns that
        // into an empty list.
        QTreeWidgetItem* h = dlg->Tree()->topLevelItem(head);
        for (int i = 0; h && i < h->childCount(); ++i) out << h->child(i)->text(0);
        return out;
    }
    QStringList TopLevel() {
        QStringList out;
        for (int i = 0; i < dlg->Tree()->topLevelItemCount(); ++i) out << dlg->Tree()->topLevelItem(i)->text(0);
        return out;
    }
    tagContactInfo contact;
    std::unique_ptr<CDlgMobileMsg> dlg;
    QStringList prompts;
};

}  // namespace

TEST_F(SmsComposerTest, CounterAndNumberSplitting) {
    // Up to 70 characters fit one message, and an empty text counts as one too. Beyond that each
    // piece holds 67: 71 needs two, 134 is exactly 2 * 67, and 135 starts a third.
    for (auto [n, pieces] : {std::pair{0, 1}, {70, 1}, {71, 2}, {134, 2}, {135, 3}}) {
        EXPECT_EQ(CDlgMobileMsg::Pieces(n), pieces) << n;
        dlg->Editor()->setPlainText(QString(n, QChar('x')));
        // The text holds two "%d". The first is replaced here by the character count; the search
        // two lines below then finds the second, which takes the number of pieces.
        const QString expect = T("talkhub.mobilemsg.mgscontent")
                                   .replace(T("talkhub.mobilemsg.mgscontent").indexOf("%d"), 2, QString::number(n));
        EXPECT_EQ(dlg->Counter()->text(), QString(expect).replace(expect.indexOf("%d"), 2, QString::number(pieces)));
    }
    using V = std::vector<std::string>;
    // A comma splits only when something stands before it in the rest of the text. "1,,2" gives
    // "1" and leaves ",2", which begins with a comma and so stays whole. A comma at the end adds
    // no empty number.
    const std::pair<const char*, V> cases[] = {
        {"", {}},
        {"1,2", {"1", "2"}},
        {",1,2", {",1,2"}},  // a leading comma is part of one number
        {"1,2,", {"1", "2"}},
        {"1,,2", {"1", ",2"}},
    };
    for (auto& [text, want] : cases) EXPECT_EQ(CDlgMobileMsg::SplitNumbers(text), want) << text;
    // At most 480 characters.
    dlg->Editor()->setPlainText(QString(500, QChar('y')));
    EXPECT_EQ(dlg->Editor()->toPlainText().size(), CDlgMobileMsg::MAX_CHARS);
}

// One send with every kind of receiver: two users, a contact, a department and two typed numbers.
// The packet, the stored rows and the state of the window are each checked against it.
TEST_F(SmsComposerTest, SendPacketRowsAndSentState) {
    dlg->SetUserRecipients({User(11), User(13)});  // Carol has no number
    dlg->SetContactRecipients({contact});
    tagDEPART_ITEM sales;
    ASSERT_TRUE(store->GetDepartItem(2, sales));
    dlg->SetDepartRecipients({sales});
    // Carol was handed over with Alice but does not show, since the tree leaves out users without
    // a number.
    EXPECT_EQ(Branch(0), QStringList{"Alice"});
    EXPECT_EQ(Branch(1), QStringList{"Zed"});
    EXPECT_EQ(Branch(2), QStringList{"Sales"});
    // The literal is cut in two after \x8C because a hex escape takes as many hex digits as
    // follow; joined, it would swallow the digits of the phone number.
    dlg->Numbers()->setText(QString::fromUtf8("13800000012\xEF\xBC\x8C" "13700000001"));  // full-width comma
    dlg->ShowNumber()->setChecked(true);
    dlg->Editor()->setPlainText("hi");
    ASSERT_TRUE(dlg->SendSms());
    EXPECT_TRUE(prompts.isEmpty()) << prompts.join("|").toStdString();
    auto sent = SentCmd("SEND_SMS");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetXns(), "XNS_IM");
    EXPECT_EQ(sent[0].GetAttrib("userid"), "11");
    // The full-width comma arrives as a plain one, and the contact's number follows the typed
    // ones. Bob's typed number stays a number here and does not move to userid, although his
    // history row is stored under his id.
    EXPECT_EQ(sent[0].GetAttrib("userphone"), std::string("13800000012,13700000001,") + kContact);
    // The bytes are the brackets U+3010 and U+3011. The name is signed without being asked for, as
    // ShowName is on from the start; the number follows because ShowNumber was checked above.
    const std::string msg = std::string("hi\xE3\x80\x90Me Myself\xE3\x80\x91\xE3\x80\x90") + kOwn + "\xE3\x80\x91";
    EXPECT_EQ(sent[0].GetAttrib("msg"), msg);
    EXPECT_EQ(sent[0].GetAttrib("departid"), "2");
    // Rows: the typed numbers (one is Bob's), the users, the contact's number.
    const auto rows = Rows(files.messages);
    ASSERT_EQ(rows.size(), 4u);
    // Two typed numbers, one user and one contact make four. The department travels in the packet
    // alone and gets no row. A number that belongs to nobody in the organisation stands as its own
    // id and title, and so does the contact's.
    const std::pair<const char*, const char*> want[] = {
        {"12", "Bob"}, {"13700000001", "13700000001"}, {"11", "Alice"}, {kContact, kContact}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].toid, want[i].first) << i;
        EXPECT_EQ(rows[i].topictitle, want[i].second) << i;
        EXPECT_EQ(rows[i].fromid, "10");
        EXPECT_EQ(rows[i].type, 4);
        EXPECT_EQ(rows[i].fromname, "Me Myself");
        EXPECT_EQ(rows[i].message, msg);
    }
    // Sent: read-only with the status link; shown again, editable.
    EXPECT_TRUE(dlg->IsSentState());
    EXPECT_FALSE(dlg->ResultLink()->isHidden());
    EXPECT_FALSE(dlg->SendButton()->isEnabled());
    EXPECT_TRUE(dlg->Editor()->isReadOnly());
    dlg->ResultLink()->click();
    ASSERT_NE(talkhub::history::CDlgMobileMsgStatus::GetInstance(), nullptr);
    EXPECT_TRUE(talkhub::history::CDlgMobileMsgStatus::GetInstance()->isVisible());
    EXPECT_EQ(Msgs(talkhub::EM_SETWINDOWTOP).size(), 1u);
    // The status window is a single shared instance that would outlive this test, so it is
    // released here.
    talkhub::history::CDlgMobileMsgStatus::ReleaseInstance();
    // Showing the window again ends the sent state but keeps the text, so the same message can go
    // to other receivers.
    dlg->hide();
    dlg->show();
    EXPECT_FALSE(dlg->IsSentState());
    EXPECT_TRUE(dlg->ResultLink()->isHidden());
    EXPECT_FALSE(dlg->Editor()->isReadOnly());
    EXPECT_EQ(dlg->Editor()->toPlainText(), "hi");
}

TEST_F(SmsComposerTest, RefusalsSendAndStoreNothing) {
    // This value is the limit on receivers; the prompt of the "above the limit" case shows it in
    // place of "%d".
    host.SetPermission(1059, 5);
    struct Case {
        const char* name;
        bool signedIn, linked;
        const char* text;
        const char* numbers;
        bool withUsers;
        QString prompt;
    };
    const Case cases[] = {
        {"not signed in", false, true, "hi", "1", true, T("offline.do.waining")},
        {"empty text", true, true, "", "1", true, T("talkhub.smssend.contentempty")},
        // 3 users (one without a number) + 1 contact + 2 typed against 5.
        {"above the limit", true, true, "hi", "1,2", true, T("im.msg.limit").replace("%d", "5")},
        {"no receiver", true, true, "hi", "", false, T("talkhub.smssend.userempty")},
        {"link took nothing", true, false, "hi", "1", true, T("offline.do.waining")},
    };
    // Each case gets a new composer and an emptied prompt list, so the one expected prompt must
    // come from that case. The packet and row checks also cover the cases before it, since those
    // lists are not reset.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        prompts.clear();
        engine.signedIn = c.signedIn;
        // With linked off the link does not take the packet. The rows must stay empty then as
        // well, so history may be written only after the link has accepted the send.
        engine.linked = c.linked;
        if (c.withUsers) {
            dlg->SetUserRecipients({User(11), User(12), User(13)});
            dlg->SetContactRecipients({contact});
        }
        dlg->Numbers()->setText(c.numbers);
        dlg->Editor()->setPlainText(c.text);
        EXPECT_FALSE(dlg->SendSms());
        EXPECT_EQ(prompts, QStringList{c.prompt});
        EXPECT_TRUE(SentCmd("SEND_SMS").empty());
        EXPECT_TRUE(Rows(files.messages).empty());
        EXPECT_FALSE(dlg->IsSentState());
        EXPECT_FALSE(dlg->Editor()->isReadOnly());
    }
    // Five in all pass.
    engine.signedIn = true, engine.linked = true;
    // This is still the composer of the last case: the refusal left its users, contact and text in
    // place. The count is 3 + 1 + 1 = 5, exactly the limit, whereas two typed numbers made 6.
    dlg->Numbers()->setText("1");
    ASSERT_TRUE(dlg->SendSms());
    // Carol counts towards the limit but is not sent to: userid leaves her out, and the rows are
    // one typed number, two users and one contact.
    EXPECT_EQ(SentCmd("SEND_SMS")[0].GetAttrib("userid"), "11,12");
    EXPECT_EQ(Rows(files.messages).size(), 4u);
}

TEST_F(SmsComposerTest, TargetsByKind) {
    // A department: its members, or itself in system type 3.
    dlg->InitRecipients(2, 0, "");
    // Users() holds all three members while the tree shows two, because a member without a number
    // is kept in the list but not displayed.
    EXPECT_EQ(dlg->Users().size(), 3u);
    EXPECT_EQ(Branch(0), (QStringList{"Alice", "Bob"}));
    Make();
    engine.systemType = 3;
    dlg->InitRecipients(2, 0, "");
    EXPECT_TRUE(dlg->Users().empty());
    EXPECT_EQ(Branch(2), QStringList{"Sales"});
    engine.systemType = 0;
    // A work group without the own user.
    orgfixture::Group g;
    g.id = 500, g.name = "Crew", g.creator = 10;
    CCmdPacket gp = org.GroupPacket(g);
    ASSERT_TRUE(store->UpdateGroupItem(gp));
    // User 10 is the own user. He is a member and the creator, yet must be missing from the
    // receivers below.
    for (uint32_t uid : {10u, 11u, 14u}) {
        CCmdPacket mp = org.GroupMemberPacket({500, uid, "", 0, 1});
        ASSERT_TRUE(store->UpdateGroupMemberItem(mp));
    }
    Make();
    dlg->InitRecipients(500, 1, "");
    std::vector<uint32_t> ids;
    for (auto& u : dlg->Users()) ids.push_back(u.userid);
    // Sorted first, so that the check does not depend on the order in which the store returns the
    // members.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{11, 14}));
    // A user without a number: the prompt, nothing added, the numbers keep.
    Make();
    dlg->InitRecipients(13, 3, "555");
    // The list still holds what earlier composers of this test may have prompted, so the last
    // entry is the one to look at.
    EXPECT_EQ(prompts.back(), T("talkhub.mobilemsg.nullnumber"));
    EXPECT_TRUE(dlg->Users().empty());
    EXPECT_EQ(dlg->Numbers()->text(), "555");
    // No target: only the number.
    Make();
    // With NO_TARGET the kind 3 has no user to look up, so no prompt for a missing number is
    // expected either.
    dlg->InitRecipients(CDlgMobileMsg::NO_TARGET, 3, "13900000009");
    EXPECT_EQ(dlg->Numbers()->text(), "13900000009");
    EXPECT_TRUE(dlg->Users().empty());
}

// Without the address book the receivers stand at the top level of the tree instead of under three
// branches. Each setter must then replace the entries of its own kind and leave the others: new
// users keep "Sales", and an empty department list removes "Sales" but keeps "Bob".
TEST_F(SmsComposerTest, WithoutTheAddressBookEntriesKeepTheirKind) {
    engine.addressBook = false;
    Make();
    tagDEPART_ITEM sales;
    ASSERT_TRUE(store->GetDepartItem(2, sales));
    dlg->SetDepartRecipients({sales});
    dlg->SetUserRecipients({User(11)});
    dlg->SetContactRecipients({contact});  // no address book: ignored
    EXPECT_EQ(TopLevel(), (QStringList{"Sales", "Alice"}));
    dlg->SetUserRecipients({User(12)});
    EXPECT_EQ(TopLevel(), (QStringList{"Sales", "Bob"}));
    dlg->SetDepartRecipients({});
    EXPECT_EQ(TopLevel(), QStringList{"Bob"});
}

TEST_F(SmsComposerTest, NumbersOfUsersAndContactsBecomeReceivers) {
    // Alice, the contact and Bob are recognised and taken out of the text along with the comma
    // after each. Bob's number comes last and has no comma after it, so the one before him stays
    // and "555," is left. SplitNumbers() reads that as the single number 555.
    const std::string text = std::string(kAlice) + "," + kContact + ",555," + kBob;
    dlg->SetRecipientNumbers(text, "see you");
    EXPECT_EQ(Branch(0), (QStringList{"Alice", "Bob"}));
    EXPECT_EQ(Branch(1), QStringList{"Zed"});
    EXPECT_EQ(dlg->Numbers()->text(), "555,");  // the last piece cut off
    EXPECT_EQ(dlg->Editor()->toPlainText(), "see you");
    Make();
    dlg->SetRecipientNumbers("555,666", "");
    EXPECT_EQ(dlg->Numbers()->text(), "555,666");
    EXPECT_TRUE(dlg->Users().empty());
}

namespace {

class SmsComposerRoadTest : public thtest::SessionFixture {
protected:
    void SignInNow() {
        RecordHost();
        SignInOnStore();
        other = org.users[3].info;
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_FALSE(other.mobile.empty());
    }
    talkhub::history::CMobileMsgViews& C() { return window->MobileMsgViews(); }
    tagUserInfo other;
};

}  // namespace

TEST_F(SmsComposerRoadTest, AnOpenRequestComposesToTheServer) {
    SignInNow();
    talkhub::tagMobileMsgRequest request;
    request.phone = QZ_Base::Utf8ToUnicode(other.mobile + ",13700000001");
    request.text = u"meeting at ten";
    request.openWindow = true;
    // The request is passed as a pointer to a local, so it has to be used up within the call. The
    // composer is looked for directly afterwards, without pumping events.
    S().WindowMessage(talkhub::WM_IM_MOBILEMSG, 7, reinterpret_cast<intptr_t>(&request));
    auto composers = C().Composers();
    ASSERT_EQ(composers.size(), 1u);
    CDlgMobileMsg* dlg = composers[0];
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(dlg->Users().size(), 1u);
    EXPECT_EQ(dlg->Users().front().userid, other.userid);
    // The first number belongs to a user, so it becomes a receiver and disappears with its comma,
    // leaving the unknown one.
    EXPECT_EQ(dlg->Numbers()->text(), "13700000001");
    // With the name off and the number never switched on, the message must reach the server
    // without any signature.
    dlg->ShowName()->setChecked(false);
    ASSERT_TRUE(dlg->SendSms());
    // The packet travels over a socket to the loopback server, so events are pumped until it has
    // arrived.
    ASSERT_TRUE(thtest::PumpUntil([&] { return Sent("SEND_SMS").size() == 1; }));
    const CCmdPacket p = Sent("SEND_SMS")[0];
    EXPECT_EQ(p.GetAttribUL("userid"), other.userid);
    EXPECT_EQ(p.GetAttrib("userphone"), "13700000001");
    EXPECT_EQ(p.GetAttrib("msg"), "meeting at ten");
    EXPECT_TRUE(dlg->IsSentState());
    // Closed, the composer releases itself.
    dlg->OnClose();
    // Deferred deletes normally wait for the event loop; this runs them at once. dlg must not be
    // used after this line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(C().Composers().empty());
}

TEST_F(SmsComposerRoadTest, ReplyToAnUnknownNumberOpensTheComposerWithIt) {
    SignInNow();
    CCmdPacket sms("XNS_IM", "RECIVE_SMS", 0, me.userid);
    sms.PutAttrib("userphone", "13900000009");
    sms.PutAttrib("msg", "who is this");
    ASSERT_TRUE(service.PushTo(me.userid, sms));
    // The message has to be in the waiting list before the conversation is opened, since opening
    // it is what brings up the pop-up.
    ASSERT_TRUE(thtest::PumpUntil([&] { return window->Waiting().Items().size() == 1; }));
    talkhub::tagConversation conv{0, 4, "13900000009"};
    S().WindowMessage(talkhub::WM_IM_OPEN_CONVERSATION, reinterpret_cast<uintptr_t>(&conv), 0);
    talkhub::history::CDlgRsvMobileMsg* popup = window->NoticeViews().SmsWindow("13900000009");
    ASSERT_NE(popup, nullptr);
    // The number belongs to no user, so the reply carries the number itself into a new composer
    // and adds no receiver.
    popup->OnReply();
    auto composers = C().Composers();
    ASSERT_EQ(composers.size(), 1u);
    EXPECT_EQ(composers[0]->Numbers()->text(), "13900000009");
    EXPECT_TRUE(composers[0]->Users().empty());
    EXPECT_TRUE(composers[0]->isVisible());
}
