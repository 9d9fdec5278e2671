// The change-password dialog: the order of its checks, the request, the server's answers
// and where the passwords go (the store's and the host's record; never a log).
#include <QLineEdit>
#include <QTest>

#include "DlgChangePassword.h"
#include "OrgWindowFixture.h"
#include "qzmodule/QZHostIds.h"
#include "qzui/WndMsg.h"
#include "ImLang.h"

using talkhub::org::CDlgChangePassword;

namespace {

// The store's copy of the signed-in user's record.
struct StoreRecord : CDBManager {
    using CDBManager::GetLocalUserInfo;
};
// The using-declaration makes the getter public in StoreRecord, while the member pointer still has
// the type of a CDBManager member. It can therefore be applied to a plain CDBManager without a
// cast, and no StoreRecord object is made.
tagUserInfo StoredUser(CDBManager* store) { return (store->*(&StoreRecord::GetLocalUserInfo))(); }

// Replaces the two ways out of the dialog, the request and the prompt, with lists that the tests
// compare after each step. Nothing reaches a server here, so the tests play the server by handing
// in result codes themselves.
class PasswordTest : public orgwin::OrgWindowTest {
protected:
    void SetUp() override {
        OrgWindowTest::SetUp();
        host.SetText(QZ_PARAM_PASSWORD, u"old-Secret1");
        // Returning true tells the dialog that the request went out. The pair holds the old
        // password first, then the new one.
        dlg = std::make_unique<CDlgChangePassword>(engine, [this](const std::string& o, const std::string& n) {
            requests.push_back({o, n});
            return true;
        });
        dlg->SetPrompter([this](QWidget*, const QString& text) { prompts << text; });
        dlg->Create();
    }
    void Fill(const QString& o, const QString& n, const QString& c) {
        dlg->Edit(CDlgChangePassword::IDC_OLD)->setText(o);
        dlg->Edit(CDlgChangePassword::IDC_NEW)->setText(n);
        dlg->Edit(CDlgChangePassword::IDC_CONFIRM)->setText(c);
    }
    static QString T(const char* key) { return talkhub::LangText(key); }

    std::unique_ptr<CDlgChangePassword> dlg;
    std::vector<std::pair<std::string, std::string>> requests;
    QStringList prompts;
};

}  // namespace

// Each row passes the checks before its own and fails the next one, so the table fixes their
// order. With all three edits empty, for instance, only the message for the old password may
// appear.
TEST_F(PasswordTest, ChecksInOrderAndNothingSentOnARefusal) {
    EXPECT_EQ(dlg->UserLabel()->text(), "Me Myself");
    struct Case {
        const char *o, *n, *c;
        const char* key;
        // The id of the edit that must hold the focus after the refusal, so the user can correct
        // the field at fault.
        int focus;
        // True where the dialog itself clears the confirmation. Only a mismatch does so: "New1"
        // against "new1" differs in letter case alone and still counts.
        bool confirmEmptied;
    } cases[] = {
        {"", "", "", "talkhub.changepsw.oldpswnull", CDlgChangePassword::IDC_OLD, false},
        {"wrong", "n1", "n1", "talkhub.changepsw.pswnotmatched", CDlgChangePassword::IDC_OLD, false},
        {"old-secret1", "n1", "n1", "talkhub.changepsw.pswnotmatched", CDlgChangePassword::IDC_OLD, false},
        {"old-Secret1", "", "x", "talkhub.changepsw.newpswnull", CDlgChangePassword::IDC_NEW, false},
        {"old-Secret1", "New1", "new1", "talkhub.changepsw.pswconfirmnotmatched", CDlgChangePassword::IDC_CONFIRM,
         true},
    };
    dlg->show();
    for (const Case& c : cases) {
        prompts.clear();
        Fill(c.o, c.n, c.c);
        dlg->OnOk();
        // Exactly one prompt: a dialog that went on checking after the first refusal would add a
        // second. The assertion also guards the index below.
        ASSERT_EQ(prompts.size(), 1) << c.key;
        EXPECT_EQ(prompts[0], T(c.key));
        EXPECT_NE(prompts[0], QString::fromLatin1(c.key)) << "the language has the key";
        // focusWidget() gives the child that last took the focus within the dialog, so the check
        // holds even when the test window is not the active one.
        EXPECT_EQ(dlg->focusWidget(), dlg->Edit(c.focus)) << c.key;
        // The confirmation is empty either because the dialog cleared it or because the row typed
        // nothing, as in the first row. The "x" typed beside an empty new password must stay.
        EXPECT_EQ(dlg->Edit(CDlgChangePassword::IDC_CONFIRM)->text().isEmpty(), c.confirmEmptied || !*c.c) << c.key;
    }
    EXPECT_TRUE(requests.empty());
}

TEST_F(PasswordTest, AnswersAndTheNewPasswordReplacesTheOld) {
    // Capturing starts before the first submit, so the scan at the end covers the requests, the
    // refusal, the success and the reopening.
    imstore::LogCapture log;
    dlg->show();
    // Enter anywhere submits.
    Fill("old-Secret1", "Neu-Pass2", "Neu-Pass2");
    QTest::keyClick(dlg->Edit(CDlgChangePassword::IDC_CONFIRM), Qt::Key_Return);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], std::make_pair(std::string("old-Secret1"), std::string("Neu-Pass2")));
    EXPECT_TRUE(prompts.isEmpty());

    // 2: nothing; 1: refused, still open; a second submit sends again.
    qzui::SendMessageTo(dlg.get(), CDlgChangePassword::WM_RESULT, 2, 0);
    EXPECT_TRUE(prompts.isEmpty());
    qzui::SendMessageTo(dlg.get(), CDlgChangePassword::WM_RESULT, 1, 0);
    EXPECT_EQ(prompts, QStringList{T("talkhub.changepsw.changefailed")});
    EXPECT_TRUE(dlg->isVisible());
    // The refusal left the edits as they were, so the same values pass the checks again and the
    // count goes from 1 to 2.
    dlg->OnOk();
    EXPECT_EQ(requests.size(), 2u);

    // 0: stored in the store's and the host's records, the edits wiped, the dialog closed.
    prompts.clear();
    qzui::SendMessageTo(dlg.get(), CDlgChangePassword::WM_RESULT, 0, 0);
    EXPECT_EQ(prompts, QStringList{T("talkhub.changepsw.changeok")});
    EXPECT_FALSE(dlg->isVisible());
    // The result message carries only a code, so the dialog has to keep the submitted password
    // until the answer comes and write it to both records then.
    EXPECT_EQ(StoredUser(store).password, "Neu-Pass2");
    EXPECT_EQ(host.User().password, "Neu-Pass2");
    // Only the password may change in the host's record; a record built anew would lose the name.
    EXPECT_EQ(host.User().realname, "Me Myself");
    for (int id : {CDlgChangePassword::IDC_OLD, CDlgChangePassword::IDC_NEW, CDlgChangePassword::IDC_CONFIRM})
        EXPECT_TRUE(dlg->Edit(id)->text().isEmpty());

    // Opened again: the previous password is refused, the new one accepted.
    prompts.clear();
    dlg->show();
    // The new password and its confirmation agree, so only the check of the old password can
    // refuse.
    Fill("old-Secret1", "x", "x");
    dlg->OnOk();
    EXPECT_EQ(prompts, QStringList{T("talkhub.changepsw.pswnotmatched")});
    Fill("Neu-Pass2", "x", "x");
    dlg->OnOk();
    // Two requests went out before the success. The refused attempt adds none and the accepted one
    // makes three.
    EXPECT_EQ(requests.size(), 3u);

    for (const auto& line : log.Lines())
        for (const char* secret : {"old-Secret1", "Neu-Pass2"})
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
}

TEST_F(PasswordTest, AnAnswerAfterCancelKeepsTheStoredPassword) {
    // Both records start from the same known password, so a write to either one by the late answer
    // would show below.
    tagUserInfo me = org.LocalUser();
    me.password = "old-Secret1";
    store->SetLocalUserInfo(me);
    host.SetUser(me);
    dlg->show();
    Fill("old-Secret1", "Neu-Pass2", "Neu-Pass2");
    dlg->OnOk();
    // The button is found by its object name, which is the control's id written in decimal.
    QTest::mouseClick(dlg->findChild<QPushButton*>(QString::number(CDlgChangePassword::IDC_CANCEL)), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    // Code 0 after a submit would normally store the new password, as the test above shows.
    // Cancelling has to drop the pending change so that this late success writes nothing.
    dlg->OnResult(0);
    EXPECT_EQ(StoredUser(store).password, "old-Secret1");
    EXPECT_EQ(host.User().password, "old-Secret1");
}

TEST_F(PasswordTest, AccountViewsOpenTheDialogAndRouteTheAnswer) {
    std::vector<std::string> sentNew;
    talkhub::org::CPasswordViews views(engine, [&](const std::string&, const std::string& n) {
        sentNew.push_back(n);
        return true;
    });
    EXPECT_FALSE(views.SendToPasswordDialog(CDlgChangePassword::WM_RESULT, 0));  // no dialog yet
    views.ShowChangePassword();
    ASSERT_NE(views.Dialog(), nullptr);
    EXPECT_TRUE(views.Dialog()->isVisible());
    EXPECT_TRUE(views.Dialog()->isModal());
    views.Dialog()->SetPrompter([](QWidget*, const QString&) {});
    views.Dialog()->Edit(CDlgChangePassword::IDC_OLD)->setText("old-Secret1");
    views.Dialog()->Edit(CDlgChangePassword::IDC_NEW)->setText("n2");
    views.Dialog()->Edit(CDlgChangePassword::IDC_CONFIRM)->setText("n2");
    views.Dialog()->OnOk();
    EXPECT_EQ(sentNew, std::vector<std::string>{"n2"});
    EXPECT_TRUE(views.SendToPasswordDialog(CDlgChangePassword::WM_RESULT, 0));
    // Dialog() is still used after the success: closing hides the dialog and does not destroy it.
    EXPECT_FALSE(views.Dialog()->isVisible());
    EXPECT_EQ(host.User().password, "n2");
}
