// The search panel, the user-information window and the change-password dialog against the
// loopback session service: the server search found a second later, a user's current record,
// and a password change with its answers.
#include <QLineEdit>
#include <QTest>

#include "DlgChangePassword.h"
#include "DlgDepartFilter.h"
#include "DlgUserInfo.h"
#include "ImLang.h"
#include "OrgSessionFixture.h"
#include "talkhub/ImModuleWindow.h"

using namespace thtest;
using talkhub::org::CDlgChangePassword;
using talkhub::org::CDlgDepartFilter;
using talkhub::org::COrgSearch;

namespace {

// Runs the client's windows against a service in the test. A test sets the service's records and
// answers, acts on the client, then waits for the service's count or the store's content, because
// the answers arrive asynchronously.
class OrgServerTest : public OrgSessionFixture {
protected:
    // Looks only at what the client already has, so it tells whether a server's answer has reached
    // the store.
    bool Found(const QString& text, uint32_t userid) {
        COrgSearch search(S());
        for (const tagQueryUser& u : search.Search(text).users)
            if (u.userid == userid) return true;
        return false;
    }
    // A user whom the client does not know after signing in. The mobile number serves as the
    // keyword of one test and the account as that of another.
    static tagUserInfo Stranger() {
        tagUserInfo u;
        u.userid = 900;
        u.account = "far.away";
        u.realname = "Faraway";
        u.mobile = "5551234";
        u.position = "Scout";
        u.departid = 2;
        return u;
    }
};

}  // namespace

TEST_F(OrgServerTest, ServerSearchOfANumberIsFoundASecondLater) {
    service.SetSystemType(3, false);
    service.SetUserRecord(Stranger());
    SignInReady();
    ASSERT_EQ(S().SystemType(), 3u);
    // The service has the record but the client does not, so finding it later proves that the
    // server search brought it.
    EXPECT_FALSE(Found("5551234", 900));

    CDlgDepartFilter panel(S(), timers);
    QStringList prompts;
    panel.SetPrompter([&](QWidget*, const QString& t) { prompts << t; });
    panel.show();
    QTest::keyClicks(panel.Edit(), "555");
    QTest::keyClick(panel.Edit(), Qt::Key_Return);
    // Three digits are too few in this system type: the panel prompts and sends nothing.
    EXPECT_EQ(prompts.size(), 1);
    // The refusal leaves the text in the edit, so these keys complete it to "5551234".
    QTest::keyClicks(panel.Edit(), "1234");
    QTest::keyClick(panel.Edit(), Qt::Key_Return);
    ASSERT_TRUE(service.WaitCount("SEARCH_USER", 1));
    // The first request received already has the full number, which also shows that "555" was not
    // sent.
    EXPECT_EQ(service.Received("SEARCH_USER")[0].GetAttrib("keyword"), "5551234");
    // The server's record is stored; the timer's search shows it.
    ASSERT_TRUE(PumpUntil([&] { return Found("5551234", 900); }));
    // The panel's timer is fired by hand instead of waiting out the second. It has to stop itself
    // when it fires, or the search would repeat.
    EXPECT_TRUE(timers.Running(CDlgDepartFilter::TIMER_RESEARCH));
    panel.OnTimer(CDlgDepartFilter::TIMER_RESEARCH);
    EXPECT_FALSE(timers.Running(CDlgDepartFilter::TIMER_RESEARCH));
    ASSERT_FALSE(panel.Nodes().empty());
    EXPECT_EQ(panel.Nodes()[0].member.userinfo.userid, 900u);
    EXPECT_TRUE(panel.Nodes()[0].title.startsWith("Faraway"));
}

TEST_F(OrgServerTest, ServerSearchMatchesAccountsOnlyWhenAllowed) {
    service.SetUserRecord(Stranger());
    SignInReady();
    // Sends one search request directly and tells whether user 900 is in the store afterwards. The
    // count taken beforehand makes the wait apply to this request and not to an earlier one.
    auto ask = [&](const std::string& keyword, uint32_t browse) {
        const size_t asked = service.Count("SEARCH_USER");
        CCmdPacket p("XNS_IM", "SEARCH_USER", me.userid, me.userid);
        p.PutAttrib("keyword", keyword);
        p.PutAttribUL("browseraccount", browse);
        EXPECT_TRUE(S().SendData(p));
        EXPECT_TRUE(service.WaitCount("SEARCH_USER", asked + 1));
        // Sits between the request's arrival and the look into the store, so that false means no
        // record came and not that the test looked too soon.
        Barrier();
        tagUserInfo stored;
        return Store().GetUserInfo(900, stored, true);
    };
    // The order matters: once a record is stored it would be found after any later request, so the
    // search that succeeds comes last. An empty keyword finds nobody, even with the permission.
    EXPECT_FALSE(ask("", 1));
    EXPECT_FALSE(ask("FAR.AW", 0));  // the account is not searched without the permission
    EXPECT_TRUE(ask("FAR.AW", 1));   // letter case ignored
}

TEST_F(OrgServerTest, RefreshBringsTheUsersCurrentRecord) {
    SignInReady();
    tagUserInfo bob = org.users[2].info;
    talkhub::org::CDlgUserInfo dlg(S());
    dlg.Create();
    // The window gets the old record; the position and signature change afterwards and go to the
    // service alone, so the store can learn them only through the refresh.
    dlg.SetUserInfo(bob);
    bob.position = "Chief Tester";
    bob.signature = "fresh";
    service.SetUserRecord(bob);
    ASSERT_TRUE(dlg.OnRefresh());
    ASSERT_TRUE(service.WaitCount("GET_USER_ITEM", 1));
    EXPECT_EQ(service.Received("GET_USER_ITEM")[0].GetAttribUL("userid"), bob.userid);
    ASSERT_TRUE(PumpUntil([&] {
        tagUserInfo stored;
        return Store().GetUserInfo(bob.userid, stored, true) && stored.position == "Chief Tester";
    }));
    // An unknown user gets no answer and changes nothing.
    tagUserInfo nobody;
    nobody.userid = 4242;
    dlg.SetUserInfo(nobody);
    ASSERT_TRUE(dlg.OnRefresh());
    // The second request in all, since the refresh for Bob was the first.
    ASSERT_TRUE(service.WaitCount("GET_USER_ITEM", 2));
    Barrier();
    tagUserInfo stored;
    EXPECT_FALSE(Store().GetUserInfo(4242, stored, true));
}

TEST_F(OrgServerTest, PasswordChangeAtTheServer) {
    imstore::LogCapture log;
    SignInReady();
    // The old password must be the one used to sign in, because the dialog compares it on the
    // client before sending anything.
    const std::string oldPassword = "pw-" + me.account, newPassword = "nEw-Secret7";
    S().WindowMessage(talkhub::WM_IM_CHANGEPASSWORD, 0, 0);
    talkhub::org::CPasswordViews* views = window->PasswordViews();
    ASSERT_NE(views, nullptr);
    // This pointer is kept to the end, through the closing and the second opening, so the views
    // have to reuse the same dialog object.
    CDlgChangePassword* dlg = views->Dialog();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->isVisible());
    QStringList prompts;
    dlg->SetPrompter([&](QWidget*, const QString& t) { prompts << t; });
    // Types the new password into the confirmation too, so that check always passes and only the
    // old password or the server can refuse.
    auto fill = [&](const std::string& o, const std::string& n) {
        dlg->Edit(CDlgChangePassword::IDC_OLD)->setText(QString::fromStdString(o));
        dlg->Edit(CDlgChangePassword::IDC_NEW)->setText(QString::fromStdString(n));
        dlg->Edit(CDlgChangePassword::IDC_CONFIRM)->setText(QString::fromStdString(n));
        dlg->OnOk();
    };

    // A wrong old password never leaves the client.
    fill("not-mine", newPassword);
    EXPECT_EQ(prompts, QStringList{talkhub::LangText("talkhub.changepsw.pswnotmatched")});
    // The count is read at once, without waiting, because the refusal happens inside OnOk.
    EXPECT_EQ(service.Count("CHANGE_PASSWORD"), 0u);

    // The server's codes: 2 says nothing, 1 is a refusal; both leave the dialog open.
    for (uint32_t code : {2u, 1u}) {
        prompts.clear();
        service.SetPasswordAnswer(code);
        // Each pass adds one request, so the wait is measured from the count before it.
        const size_t asked = service.Count("CHANGE_PASSWORD");
        fill(oldPassword, newPassword);
        ASSERT_TRUE(service.WaitCount("CHANGE_PASSWORD", asked + 1));
        // A refusal can be awaited through its prompt. Code 2 shows nothing that could be awaited,
        // so a barrier has to come before the check that no prompt appeared.
        if (code == 1) {
            ASSERT_TRUE(PumpUntil([&] { return !prompts.isEmpty(); }));
            EXPECT_EQ(prompts, QStringList{talkhub::LangText("talkhub.changepsw.changefailed")});
        } else {
            Barrier();
            EXPECT_TRUE(prompts.isEmpty());
        }
        EXPECT_TRUE(dlg->isVisible()) << code;
        // Neither code may change the password at the service, which is why the next pass can
        // submit the same old one again.
        EXPECT_EQ(service.PasswordOf(me.account), oldPassword);
    }

    // 0: the server took it, the host holds it, the dialog closed.
    service.SetPasswordAnswer(std::nullopt);
    prompts.clear();
    fill(oldPassword, newPassword);
    // The dialog closes only when the answer has come back, so the checks of the prompt and the
    // service wait for that.
    ASSERT_TRUE(PumpUntil([&] { return !dlg->isVisible(); }));
    EXPECT_EQ(prompts, QStringList{talkhub::LangText("talkhub.changepsw.changeok")});
    EXPECT_EQ(service.PasswordOf(me.account), newPassword);
    const auto sent = service.Received("CHANGE_PASSWORD");
    // The two refused attempts are in the list as well; the last entry is the accepted one.
    EXPECT_EQ(sent.back().GetAttrib("oldpassword"), oldPassword);
    EXPECT_EQ(sent.back().GetAttrib("newpassword"), newPassword);

    // Opened again, the previous password is refused on the client.
    const size_t asked = service.Count("CHANGE_PASSWORD");
    S().WindowMessage(talkhub::WM_IM_CHANGEPASSWORD, 0, 0);
    ASSERT_TRUE(dlg->isVisible());
    prompts.clear();
    // The old password was right until the change a moment ago. Its refusal shows that the client
    // now compares with the new one, and the unchanged count shows that nothing was sent.
    fill(oldPassword, "third-One");
    EXPECT_EQ(prompts, QStringList{talkhub::LangText("talkhub.changepsw.pswnotmatched")});
    EXPECT_EQ(service.Count("CHANGE_PASSWORD"), asked);
    dlg->reject();
    // Capturing began before signing in, so this covers the sign-in with the old password as well
    // as every attempt to change it.
    EXPECT_FALSE(log.Contains(newPassword));
    EXPECT_FALSE(log.Contains(oldPassword));
}
