// The short-message status window (status texts, who a report is for, reports before the
// first show) and the received-SMS pop-up (stacked messages, the reply, the close), alone
// and behind the signed-in module window's receive road.
#include "DlgMobileMsgStatus.h"
#include "DlgRsvMobileMsg.h"
#include "ImLang.h"
#include "LangTexts.h"
#include "NoticeViews.h"
#include "OrgWindowFixture.h"
#include "SessionFixture.h"

using talkhub::history::CDlgMobileMsgStatus;
using talkhub::history::CDlgRsvMobileMsg;

namespace {

QString T(const char* key) { return talkhub::LangText(key); }

class SmsWindowTest : public orgwin::OrgWindowTest {
protected:
    void SetUp() override {
        OrgWindowTest::SetUp();
        // Alice has a mobile number.
        tagUserInfo alice;
        ASSERT_TRUE(store->GetUserInfo(11, alice, true));
        alice.mobile = kAlice;
        ASSERT_TRUE(store->UpdateUserItem(alice));
    }
    // The status window is one shared instance and keeps its rows, so it is released after each
    // test. The road test below waits for exactly one row and would never see it with rows left
    // over.
    void TearDown() override {
        CDlgMobileMsgStatus::ReleaseInstance();
        OrgWindowTest::TearDown();
    }
    static constexpr const char* kAlice = "13800000011";
};

}  // namespace

TEST_F(SmsWindowTest, StatusRowsByReceiver) {
    // The code is the index into keys, so the order of this table is the mapping under test. A
    // code outside it, such as 99, reads as "sending".
    for (uint32_t s = 0; s <= 7; ++s) {
        static const char* keys[] = {"sendok", "networkfailed", "wrongnumber", "nomoney", "sensitivewords",
                                     "blacklist", "othererror", "sending"};
        const std::string key = std::string("talkhub.mobilemsgstatus.") + keys[s];
        EXPECT_EQ(CDlgMobileMsgStatus::StatusText(s), T(key.c_str())) << s;
        // A text equal to its own key would mean that the language has no entry for it.
        EXPECT_NE(CDlgMobileMsgStatus::StatusText(s), QString::fromStdString(key)) << "the language has " << key;
    }
    EXPECT_EQ(CDlgMobileMsgStatus::StatusText(99), T("talkhub.mobilemsgstatus.sending"));

    CDlgMobileMsgStatus* w = CDlgMobileMsgStatus::GetInstance();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(CDlgMobileMsgStatus::GetInstance(), w);
    EXPECT_FALSE(w->isVisible());
    int lookups = 0;
    // Claims to know any number and counts how often it is asked. The count shows whether the
    // organisation was searched first.
    w->SetContactLookup([&](const std::string& number, tagContactInfo& c) {
        ++lookups;
        c.ulContactID = 77;
        c.chinesename = "Contact of " + number;
        return true;
    });
    w->SetClock([] { return 1700000000u; });
    // An organisation user before the address book; a contact before the number.
    w->AddSmsStatus(0, kAlice, "hello");
    w->AddSmsStatus(3, "13900000001", "hi");
    // This lookup says yes but gives the contact id 0. That must count as not found, so the row
    // falls back to the number.
    w->SetContactLookup([](const std::string&, tagContactInfo& c) {
        c.ulContactID = 0;
        return true;
    });
    // Code 9 lies outside the table and must show the "sending" text.
    w->AddSmsStatus(9, "13900000002", "hey");
    // An empty function means no address book at all; the row then shows the number.
    w->SetContactLookup({});
    w->AddSmsStatus(1, "13900000003", "yo");
    ASSERT_EQ(w->List()->topLevelItemCount(), 4);
    auto row = [&](int i) { return w->List()->topLevelItem(i); };
    EXPECT_EQ(row(0)->text(0), "Alice");
    EXPECT_EQ(row(0)->data(0, Qt::UserRole).toUInt(), 11u);
    EXPECT_TRUE(row(0)->text(3).isEmpty());
    EXPECT_EQ(row(0)->text(4), "hello");
    EXPECT_EQ(row(0)->text(5), "0");
    // Alice was found in the organisation without a lookup, so the one call belongs to the second
    // report. The later reports used other lookups, which do not count.
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(row(1)->text(0), "Contact of 13900000001");
    EXPECT_EQ(row(1)->data(0, Qt::UserRole).toUInt(), 77u);
    EXPECT_EQ(row(1)->text(2), T("talkhub.mobilemsgstatus.nomoney"));
    EXPECT_EQ(row(2)->text(0), "13900000002");
    EXPECT_EQ(row(2)->text(3), "13900000002");
    EXPECT_EQ(row(2)->data(0, Qt::UserRole).toUInt(), 0u);
    EXPECT_EQ(row(2)->text(2), T("talkhub.mobilemsgstatus.sending"));
    EXPECT_EQ(row(3)->text(0), "13900000003");
    // The time is checked by its length alone, not by its digits.
    EXPECT_EQ(row(0)->text(1).size(), 19);
    // Shown later, every report is there.
    w->show();
    EXPECT_EQ(w->List()->topLevelItemCount(), 4);
}

TEST_F(SmsWindowTest, ReceivedMessagesAndTheReply) {
    CDlgRsvMobileMsg dlg(engine);
    dlg.Create();
    std::vector<std::string> numberReplies, closed;
    // Set before SetSenderPhone(), which asks it for the name when it builds the caption.
    dlg.SetNameOf([](const std::string& n) { return n == kAlice ? QString("Sales - Alice") : QString::fromStdString(n); });
    dlg.SetNumberReply([&](const std::string& n) { numberReplies.push_back(n); });
    dlg.SetCloser([&](const std::string& n) { closed.push_back(n); });
    dlg.SetSenderPhone(kAlice);
    EXPECT_EQ(dlg.windowTitle(), talkhub::LangFill("talkhub.rsvmobilemsg.title", {"Sales - Alice"}));
    dlg.AppendTitle(1700000000);
    dlg.AppendText("first");
    dlg.AppendTitle(1700000060);
    dlg.AppendText("second");
    const QString text = dlg.View()->toPlainText();
    // Each AppendTitle() writes the caption into the view as a heading, so two messages show it
    // twice.
    EXPECT_EQ(text.count(dlg.windowTitle()), 2);
    EXPECT_LT(text.indexOf("first"), text.indexOf("second"));
    // A user's number: the composer for the user through the engine.
    dlg.OnReply();
    auto sms = Msgs(talkhub::EM_MOBILEMSG);
    ASSERT_EQ(sms.size(), 1u);
    // 3 is the kind that the composer's InitRecipients() takes for a single user, and 11 is
    // Alice's id: the reply names the user, not the number.
    EXPECT_EQ(sms[0].wParam, 3u);
    EXPECT_EQ(sms[0].lParam, 11);
    EXPECT_TRUE(numberReplies.empty());
    // Another number: the composer with the number.
    dlg.SetSenderPhone("13900000009");
    dlg.OnReply();
    EXPECT_EQ(numberReplies, std::vector<std::string>{"13900000009"});
    // Still the one message from the first reply; the second went to the number callback instead.
    EXPECT_EQ(Msgs(talkhub::EM_MOBILEMSG).size(), 1u);
    dlg.OnClose();
    // The closer gets the number set last, not the one the pop-up started with.
    EXPECT_EQ(closed, std::vector<std::string>{"13900000009"});
}

namespace {

class SmsRoadTest : public thtest::SessionFixture {
protected:
    void SignInNow() {
        RecordHost();
        SignInOnStore();
        other = org.users[3].info;
        ASSERT_FALSE(other.mobile.empty());
    }
    talkhub::history::CNoticeViews& V() { return window->NoticeViews(); }
    std::vector<talkhub::tagWaitPopMsg> Items() { return window->Waiting().Items(); }
    // Plays the server's part: pushes a received message to the signed-in user. It arrives through
    // the socket, so the caller has to pump events before looking for it.
    void Sms(const std::string& phone, const char* msg) {
        CCmdPacket p("XNS_IM", "RECIVE_SMS", 0, me.userid);
        p.PutAttrib("userphone", phone);
        p.PutAttrib("msg", msg);
        ASSERT_TRUE(service.PushTo(me.userid, p));
    }
    // Gives an empty text while there is no pop-up for the number, so it can be polled.
    QString PopupText(const std::string& phone) {
        CDlgRsvMobileMsg* dlg = V().SmsWindow(phone);
        return dlg ? dlg->View()->toPlainText() : QString();
    }
    tagUserInfo other;
};

}  // namespace

TEST_F(SmsRoadTest, PopupsPerNumberAndStatusReports) {
    // Fixed texts for the two keys, so the caption and the status can be compared with known
    // words.
    thtest::LangTexts lang({{"talkhub.rsvmobilemsg.title", "SMS from %s"}, {"talkhub.mobilemsgstatus.wrongnumber", "Wrong"}});
    SignInNow();
    // No pop-up is open for this number yet, so the message goes to the waiting list. Opening the
    // conversation moves it into the pop-up.
    Sms(other.mobile, "first");
    ASSERT_TRUE(thtest::PumpUntil([&] { return Items().size() == 1; }));
    talkhub::tagConversation conv{0, 4, other.mobile};
    S().WindowMessage(talkhub::WM_IM_OPEN_CONVERSATION, reinterpret_cast<uintptr_t>(&conv), 0);
    ASSERT_NE(V().SmsWindow(other.mobile), nullptr);
    // The caption names the organisation user of the number.
    const QString title = V().SmsWindow(other.mobile)->windowTitle();
    EXPECT_TRUE(title.startsWith("SMS from ") && title.contains(QString::fromStdString(other.realname)))
        << title.toStdString();
    Sms(other.mobile, "second");
    ASSERT_TRUE(thtest::PumpUntil([&] { return PopupText(other.mobile).contains("second"); }));
    EXPECT_TRUE(PopupText(other.mobile).contains("first"));
    // With the pop-up open, the second message went straight into it and did not wait.
    EXPECT_TRUE(Items().empty());
    V().SmsWindow(other.mobile)->OnClose();
    EXPECT_EQ(V().SmsWindow(other.mobile), nullptr);
    // After the close a message waits again as the first one did, and the next pop-up starts with
    // it alone; the old texts do not come back.
    Sms(other.mobile, "third");
    ASSERT_TRUE(thtest::PumpUntil([&] { return Items().size() == 1; }));
    S().WindowMessage(talkhub::WM_IM_OPEN_CONVERSATION, reinterpret_cast<uintptr_t>(&conv), 0);
    EXPECT_TRUE(PopupText(other.mobile).contains("third"));
    EXPECT_FALSE(PopupText(other.mobile).contains("first"));

    // Reports go to the one status window without showing it.
    CCmdPacket status("XNS_IM", "SMS_STATUS", 0, me.userid);
    status.PutAttrib("phone", other.mobile);
    status.PutAttrib("msg", "sent text");
    // 2 is the place of "wrongnumber" in the status table, which the replaced language text shows
    // as "Wrong".
    status.PutAttribUL("error", 2);
    ASSERT_TRUE(service.PushTo(me.userid, status));
    ASSERT_TRUE(thtest::PumpUntil([&] {
        CDlgMobileMsgStatus* w = CDlgMobileMsgStatus::GetInstance();
        return w && w->List()->topLevelItemCount() == 1;
    }));
    CDlgMobileMsgStatus* w = CDlgMobileMsgStatus::GetInstance();
    // A report fills the window but must not bring it up; the person opens it from the composer's
    // link.
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->List()->topLevelItem(0)->text(0), QString::fromStdString(other.realname));
    EXPECT_EQ(w->List()->topLevelItem(0)->text(2), "Wrong");
}
