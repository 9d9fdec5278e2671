// The sign-in dialog: saved accounts, per-account settings, passwords and the sequence.
#include "LogonFixture.h"
#include "httppeers/HttpPeers.h"
#include "qzplatform/DataProtection.h"
#include "testfiles/GifWriter.h"

using namespace shelltest;

using Logon = LogonFixture;

// The fixture's config.ini names a server but no accounts, so the dialog opens with nothing to
// preselect.
TEST_F(Logon, NoSavedAccountDisablesOfflineAndAnEmptyBox) {
    Open();
    EXPECT_EQ(dlg->AccountBox()->count(), 0);
    EXPECT_TRUE(dlg->AccountBox()->currentText().isEmpty());
    EXPECT_FALSE(dlg->OfflineBox()->isEnabled());
    EXPECT_FALSE(dlg->OfflineBox()->isChecked());
    EXPECT_EQ(dlg->LogonButton()->text(), T("logon.logontext"));
}

TEST_F(Logon, SigningInPutsTheAccountFirst) {
    // Signing in as "c" moves it to the front and leaves the others in order: a b c d e becomes c
    // a b d e. An unknown name is put in front and nothing drops out, which gives six entries.
    SaveAccounts({"a", "b", "c", "d", "e"});
    Open();
    EXPECT_EQ(dlg->AccountBox()->count(), 5);
    EXPECT_EQ(dlg->AccountBox()->currentText(), "a") << "the most recent one is chosen";
    Type("c", "pw");
    dlg->OnBnClickedBlogon();
    // The sign-in finishes through the event loop, so the saved list is read only once the dialog
    // has gone.
    ASSERT_TRUE(Ended());
    EXPECT_EQ(dlg->result(), IDOK);
    EXPECT_EQ(SavedList(), (std::vector<std::u16string>{u"c", u"a", u"b", u"d", u"e"}));

    Open();
    Type("newbie", "pw");
    dlg->OnBnClickedBlogon();
    ASSERT_TRUE(Ended());
    EXPECT_EQ(SavedList(), (std::vector<std::u16string>{u"newbie", u"c", u"a", u"b", u"d", u"e"}));
    EXPECT_TRUE(std::filesystem::is_directory(folders.user / "Account/newbie/UserFace"));
    const std::string conf = ReadFile(folders.user / "Account/newbie/Config.ini");
    EXPECT_NE(conf.find("RememberPwd=0"), std::string::npos);
    // The search is case-sensitive, so the "Pwd" in the key RememberPwd does not count as a hit.
    EXPECT_EQ(conf.find("pw"), std::string::npos) << "no password in the account's file";
}

TEST_F(Logon, TheOlderListIsMigratedOnce) {
    // The fixture's config.ini has no UserCount yet, which is what lets the older list be taken
    // over. SavedList reads config.ini, so it sees the copy and not this file.
    WriteFile(folders.user / "Account/im_cfg.ini", "[Login]\nUserCount=2\nuserid_0=old1\nuserid_1=old2\n");
    Open();
    EXPECT_EQ(SavedList(), (std::vector<std::u16string>{u"old1", u"old2"}));
    EXPECT_EQ(dlg->AccountBox()->count(), 2);
    // Open builds the next dialog before the pointer frees the previous one, so the previous one
    // is closed first.
    dlg->close();
    WriteFile(folders.user / "Account/im_cfg.ini", "[Login]\nUserCount=1\nuserid_0=other\n");
    Open();
    EXPECT_EQ(SavedList(), (std::vector<std::u16string>{u"old1", u"old2"})) << "a list once there is kept";
}

TEST_F(Logon, SavedSettingsFillTheControls) {
    // Status 3 needs StatusHide=1 beside it; without that the dialog falls back to online. Busy
    // needs no permission.
    struct Case {
        std::string login;
        int status;
    } cases[] = {
        {"LoginStatus=3\n", QZ_STATUS_ONLINE},              // hidden without permission 1081
        {"LoginStatus=3\nStatusHide=1\n", QZ_STATUS_HIDDEN},
        {"LoginStatus=2\n", QZ_STATUS_BUSY},
    };
    for (const Case& c : cases) {
        // Both files are written before Open because the dialog reads them while it opens; each
        // round replaces what the round before left.
        SaveAccounts({"alice"});
        AccountFile("alice", c.login);
        Open();
        EXPECT_EQ(dlg->GetStatus(), c.status) << c.login;
        dlg->close();
    }
}

TEST_F(Logon, RememberPasswordDecidesWhatIsKept) {
    // The order matters: the first round stores a password, and the second must remove it again,
    // since pass.db carries over between the rounds.
    for (bool remember : {true, false}) {
        // This writes UserCount=0, so the account typed in the first round is not preselected in
        // the second.
        SaveAccounts({});
        Open();
        Type("alice", "s3cret");
        dlg->RememberBox()->setChecked(remember);
        dlg->OnBnClickedBlogon();
        ASSERT_TRUE(Ended());
        Open();
        EXPECT_EQ(dlg->AccountBox()->currentText(), "alice");
        EXPECT_EQ(dlg->RememberBox()->isChecked(), remember);
        EXPECT_EQ(dlg->PasswordEdit()->text(), remember ? QString("s3cret") : QString()) << remember;
        std::u16string stored;
        dlg->Setting().Passwords().LoadPassword(u"alice", dlg->Setting().ServerKey(), stored);
        EXPECT_EQ(stored, remember ? u"s3cret" : u"") << "nothing kept without remember";
        EXPECT_EQ(dlg->Setting().CheckOfflinePassword(u"alice", u"s3cret"), remember)
            << "the off-line check's verifier is kept only with the password";
        dlg->close();
    }
    EXPECT_EQ(ReadFile(folders.user / "Account/pass.db").find("s3cret"), std::string::npos);
}

TEST_F(Logon, OfflinePasswordCheck) {
    Open();
    Type("alice", "right");
    // Without this no verifier would be kept and even the right password would fail the off-line
    // check below.
    dlg->RememberBox()->setChecked(true);
    dlg->OnBnClickedBlogon();
    ASSERT_TRUE(Ended());
    Open();
    struct Case {
        // The refused rows differ from the good one in letter case, in an empty password and in an
        // account that never signed in.
        std::u16string account, password;
        bool ok;
    } cases[] = {{u"alice", u"right", true}, {u"alice", u"Right", false}, {u"alice", u"", false},
                 {u"nobody", u"right", false}};
    for (const Case& c : cases)
        EXPECT_EQ(dlg->Setting().CheckOfflinePassword(c.account, c.password), c.ok) << QString::fromStdU16String(c.password).toStdString();
}

TEST_F(Logon, OfflineSignInSends3129AndStoresNothing) {
    // "alice" stands second so that moving her to the front, as an on-line sign-in does, would
    // show in the list afterwards.
    SaveAccounts({"bob", "alice"});
    AccountFile("alice", "OfflineSignin=1\nLoginStatus=1\n");
    Open();
    // The verifier is written directly, so the off-line check has something to compare with
    // although no on-line sign-in took place.
    ASSERT_TRUE(dlg->Setting().Passwords().SaveVerifier(u"alice", u"pw", dlg->Setting().ServerKey()));
    dlg->AccountBox()->setCurrentIndex(1);
    // A combo box emits activated for a user's choice but not for setCurrentIndex, so the signal
    // is sent by hand to make the dialog take up alice's settings.
    emit dlg->AccountBox()->activated(1);
    ASSERT_TRUE(dlg->OfflineBox()->isEnabled());
    dlg->PasswordEdit()->setText("wrong");
    QTest::mouseClick(dlg->OfflineBox(), Qt::LeftButton, {}, QPoint(120, 10));  // on the caption
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetStatus() == QZ_STATUS_OFFLINE; })) << "the whole box is the command";
    dlg->OnBnClickedBlogon();
    // The check runs on the password store's worker; the dialog takes no input meanwhile.
    EXPECT_FALSE(dlg->LogonButton()->isEnabled());
    EXPECT_FALSE(dlg->PasswordEdit()->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return dlg->StatusText() == T("logon.passworderror"); }));
    EXPECT_TRUE(dlg->LogonButton()->isEnabled());
    EXPECT_TRUE(dlg->isVisible());
    // Taken after the refused attempt and before the accepted one, so the comparison at the end
    // covers the off-line sign-in that succeeds.
    const std::string before = ReadFile(folders.user / "Account/alice/Config.ini");
    dlg->PasswordEdit()->setText("pw");
    dlg->OnBnClickedBlogon();
    ASSERT_TRUE(Ended());
    EXPECT_EQ(dlg->result(), IDOK);
    EXPECT_EQ(IMCalls(QZ_IM_LOGIN_OFFLINE), 1);
    EXPECT_EQ(IMCalls(QZ_IM_LOGIN), 0);
    EXPECT_EQ(SavedList(), (std::vector<std::u16string>{u"bob", u"alice"})) << "no list change";
    EXPECT_EQ(ReadFile(folders.user / "Account/alice/Config.ini"), before) << "no settings";
}

TEST_F(Logon, BlankInputAndARefusedAccountStartNothing) {
    // An account names a folder under Account, so ".." and "a/b" would point outside a folder of
    // its own. They are refused on the click itself, which is why the loop checks the status
    // without pumping events.
    struct Case {
        QString account, password;
        const char* key;
    } cases[] = {{"", "pw", "logon.blankuser"}, {"alice", "", "logon.blankpassword"}, {"..", "pw", "logon.badaccount"},
                 {"a/b", "pw", "logon.badaccount"}};
    Open();
    for (const Case& c : cases) {
        Type(c.account, c.password);
        dlg->OnBnClickedBlogon();
        EXPECT_EQ(dlg->StatusText(), T(c.key)) << c.key;
        EXPECT_FALSE(dlg->IsSigningIn());
    }
    EXPECT_EQ(IMCalls(QZ_IM_LOGIN), 0);
    EXPECT_FALSE(std::filesystem::exists(folders.user / "Account/alice")) << "no account folder made";
}

TEST_F(Logon, AutoLoginAndEnterSignIn) {
    // AutoLogin on the most recent account, with its remembered password.
    SaveAccounts({"alice"});
    AccountFile("alice", "RememberPwd=1\nAutoLogin=1\n");
    {
        // The inner block destroys this database object before the dialog opens the same pass.db.
        CQZDBManager pass;
        ASSERT_TRUE(pass.Open(U16(folders.user / "Account/pass.db")));
        ASSERT_TRUE(pass.SavePassword(u"alice", u"pw", u"im.example.test"));  // the server key
    }
    Open();
    ASSERT_TRUE(PumpUntil([&] { return IMCalls(QZ_IM_LOGIN) == 1; }));
    // Real time passes here while the dialog's clock stays at 0, so the answer arrives but the 3 s
    // wait does not run down. At 2999 the dialog is still open; at 3001 it ends.
    Pump(50);
    EXPECT_TRUE(dlg->isVisible()) << "an automatic sign-in looks only after 3 s, though the answer is there";
    now = 2999;
    Pump(30);
    EXPECT_TRUE(dlg->isVisible());
    now = 3001;
    ASSERT_TRUE(Ended());
    EXPECT_EQ(dlg->result(), IDOK);

    // Enter in the password box starts the sign-in as the button does.
    AccountFile("alice", "RememberPwd=1\n");
    // The clock goes back to 0 for the second dialog. AutoLogin is gone from the file, so the
    // Enter key is what starts this sign-in.
    now = 0;
    Open();
    dlg->PasswordEdit()->setFocus();
    QTest::keyClick(dlg->PasswordEdit(), Qt::Key_Return);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(dlg->result(), IDOK);
    // The count is 2 because the IM module stays loaded for the whole test and still holds the
    // automatic sign-in's call.
    EXPECT_EQ(IMCalls(QZ_IM_LOGIN), 2);
}

TEST_F(Logon, SequenceOverTheIMModule) {
    // The key is read only for a row that stays open, so the rows ending with IDOK leave it null.
    struct Case {
        std::string script;
        int result;       // 0 still open, idle
        const char* key;  // the status line afterwards, "" for empty
    } cases[] = {
        {"", IDOK, nullptr},
        {"download", IDOK, nullptr},
        {"thread", IDOK, nullptr},
        {"failure", 0, "logon.qzfailed"},
    };
    for (const Case& c : cases) {
        Script(c.script);
        Open();
        Type("alice", "pw");
        dlg->OnBnClickedBlogon();
        if (c.result == IDOK) {
            ASSERT_TRUE(Ended()) << c.script;
            EXPECT_EQ(dlg->result(), IDOK);
            EXPECT_FALSE(dlg->GetKeptRect().isEmpty());
            // After a success the host itself must know the account that was typed, not just the
            // dialog.
            std::u16string account;
            app->Query("QZ", QZ_PARAM_ACCOUNT, nullptr, &account);
            EXPECT_EQ(account, u"alice");
        } else {
            // A failed sign-in leaves the dialog open, so the wait is for idle controls here and
            // not for the dialog to vanish.
            ASSERT_TRUE(Idle()) << c.script;
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_EQ(dlg->StatusText(), T(c.key));
            EXPECT_EQ(dlg->LogonButton()->text(), T("logon.logontext"));
            dlg->close();
        }
    }
}

// The sign-in button's click reaches the dialog once: one sign-in, no cancel.
TEST_F(Logon, OneClickOnTheButtonSignsInOnce) {
    // With this script the sign-in stays pending until it is cancelled. A click handled twice
    // would start and cancel at once, showing one cancel call where zero is expected.
    Script("silence");
    Open();
    Type("alice", "pw");
    dlg->LogonButton()->click();
    Pump(30);
    EXPECT_TRUE(dlg->IsSigningIn());
    EXPECT_EQ(IMCalls(QZ_IM_LOGIN), 1);
    EXPECT_EQ(IMCalls(QZ_IM_LOGIN_CANCEL), 0);
    dlg->LogonButton()->click();
    ASSERT_TRUE(Idle());
    // The extra pumping after the dialog is idle gives a late second cancel the time to show up in
    // the count.
    Pump(30);
    EXPECT_EQ(IMCalls(QZ_IM_LOGIN_CANCEL), 1);
}

TEST_F(Logon, ASecondClickCancelsWithOne3130) {
    Script("silence");
    Open();
    Type("alice", "pw");
    dlg->OnBnClickedBlogon();
    EXPECT_TRUE(dlg->IsSigningIn());
    EXPECT_EQ(dlg->LogonButton()->text(), T("idbtncancel"));
    // The account cannot be changed while the sign-in runs, but the button stays usable because it
    // is now the cancel button.
    EXPECT_FALSE(dlg->AccountBox()->isEnabled());
    dlg->OnBnClickedBlogon();
    ASSERT_TRUE(Idle());
    Pump(30);
    EXPECT_EQ(IMCalls(QZ_IM_LOGIN_CANCEL), 1);
    EXPECT_EQ(dlg->LogonButton()->text(), T("logon.logontext"));
    EXPECT_FALSE(dlg->IsAnimationShown());
}

TEST_F(Logon, SilenceTimesOut) {
    Script("silence");
    Open();
    Type("alice", "pw");
    dlg->OnBnClickedBlogon();
    // The sign-in began at clock 0, so 95000 is exactly the limit and must not end it; 95001 is
    // the first value past it. Pump(30) leaves room for several of the fixture's 5 ms rounds at
    // the unchanged time.
    now = 95000;
    Pump(30);
    EXPECT_TRUE(dlg->IsSigningIn()) << "not before 95 s";
    now = 95001;
    ASSERT_TRUE(Idle());
    EXPECT_EQ(window.widget.Count(QZ_WND_NOTICE), 1);
    EXPECT_EQ(window.widget.noticeKind, 7);
    EXPECT_EQ(window.widget.noticeText, T("logon.timeout"));
    // The timeout is told through the main window's notice, so the status line stays empty, unlike
    // after a failure reported by the IM module.
    EXPECT_TRUE(dlg->StatusText().isEmpty());
    EXPECT_EQ(IMCalls(QZ_IM_LOGIN_CANCEL), 1);
}

TEST_F(Logon, NoServerOrPortZeroWarns) {
    // The -1 is no port; it selects the round with a default server record. The other round has an
    // address but port 0, and both must be refused before the IM module is asked.
    for (int port : {-1, 0}) {
        tagServerInfo server;
        if (port == 0) {
            server.address = u"im.example.test";
            server.port = 0;
        }
        // The fixture has already loaded a usable server from config.ini, so the record under test
        // has to replace it before the dialog opens.
        app->Set("QZ", QZ_PARAM_SERVER, nullptr, &server);
        // Warnings and window messages pile up in the fixture, so they are emptied to make the
        // counts of 1 hold for each round.
        warnings.clear();
        window.widget.messages.clear();
        Open();
        Type("alice", "pw");
        dlg->OnBnClickedBlogon();
        ASSERT_EQ(warnings.size(), 1u) << port;
        EXPECT_EQ(warnings[0], T("logon.serverwarning"));
        EXPECT_EQ(window.widget.Count(QZ_WND_NETSETTING), 1);
        EXPECT_FALSE(dlg->IsSigningIn());
        EXPECT_EQ(IMCalls(QZ_IM_LOGIN), 0);
        dlg->close();
    }
}

TEST_F(Logon, TokenIsStoredProtectedAndSignsInWithKind2) {
    std::u16string account = u"alice";
    app->Set("QZ", QZ_PARAM_ACCOUNT, nullptr, &account);
    // An account and a token set before opening are enough: nothing is typed or clicked, and the
    // dialog signs in by itself.
    app->m_ssoToken = u"TOKEN-42";
    Open();
    ASSERT_TRUE(Ended());
    EXPECT_EQ(dlg->result(), IDOK);
    EXPECT_EQ(app->LoginState().Kind(), QZ_LOGINKIND_TOKEN);
    CIniFile ini(U16(folders.user / "Account/alice/Config.ini"));
    const QString stored = QString::fromStdU16String(ini.GetStringKeyValue(u"Token", u"Login"));
    EXPECT_FALSE(stored.contains("TOKEN-42"));
    QByteArray plain;
    // Decrypting the stored text back to the token shows that it was protected and not merely
    // dropped or damaged.
    ASSERT_TRUE(qzplat::CDataProtection::Unprotect(stored, plain));
    EXPECT_EQ(plain, "TOKEN-42");
}

TEST_F(Logon, PortalFirstThenTheIMSignIn) {
    qz::testpeers::LoopbackHttpServer server([](const qz::testpeers::HttpMessage&) {
        qz::testpeers::HttpReply r;
        r.headers.push_back({"Set-Cookie", "PORTALSESSION=abc; Path=/"});
        r.body = "welcome";
        return r;
    });
    ASSERT_TRUE(server.Start());
    std::vector<QString> buttonTexts;
    QObject::connect(&app->LoginState(), &CLoginState::changed, [&] {
        // The change to the portal state is the moment to supply the address, before the request
        // goes out. The script is cleared here as well, since otherwise the next IM sign-in would
        // be sent to the portal again.
        if (app->LoginState().State() == CLoginState::kPortal) {
            app->m_portalLogin.loginurl = server.Url("/login");
            Script("");  // the IM sign-in after the portal succeeds
        }
        if (dlg && dlg->IsSigningIn()) buttonTexts.push_back(dlg->LogonButton()->text());
    });
    Script("portal");
    Open();
    Type("alice", "pw");
    dlg->OnBnClickedBlogon();
    ASSERT_TRUE(Ended()) << dlg->StatusText().toStdString() << " state " << app->LoginState().State() << " kind "
                         << app->LoginState().Kind() << " finished " << portal.IsFinished() << " requests "
                         << server.Requests().size() << " 3128 " << IMCalls(QZ_IM_LOGIN);
    EXPECT_EQ(dlg->result(), IDOK);
    // The first call is the one answered with the portal, the second follows the portal's success.
    EXPECT_EQ(IMCalls(QZ_IM_LOGIN), 2) << "3128 again after the portal";
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].body, "user=alice&pass=pw");
    // Without this check the loop below would pass on an empty list and prove nothing about the
    // button.
    ASSERT_FALSE(buttonTexts.empty());
    for (const QString& t : buttonTexts) EXPECT_EQ(t, T("idbtncancel"));
    std::vector<tagSsoInfo> sso;
    app->Query("QZ", QZ_PARAM_SSOINFO, nullptr, &sso);
    ASSERT_EQ(sso.size(), 1u);
    // Just the name and value are kept: "PORTALSESSION=abc; Path=/" loses its Path attribute.
    EXPECT_EQ(sso[0].cookie, "PORTALSESSION=abc");
}

TEST_F(Logon, StatusMenuOffersTheSkinsStates) {
    Open();
    auto items = dlg->StatusMenuItems();
    ASSERT_EQ(items.size(), 3u) << "online, away, busy; hidden needs permission 1081";
    EXPECT_EQ(items[0].first, 10094);
    EXPECT_EQ(items[0].second, T("state.online"));
    SaveAccounts({"alice"});
    AccountFile("alice", "StatusHide=1\n");
    // The account was saved after the dialog had read its list, so it is added to the box by hand.
    // Choosing it brings in StatusHide=1 and with it the fourth entry.
    dlg->AccountBox()->addItem("alice");
    dlg->AccountBox()->setCurrentIndex(0);
    items = dlg->StatusMenuItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[3].first, 10097);
    dlg->OnBnClickedBlogon();  // nothing typed: blank password
    // The menu's commands run from 10094 to 10097, so 10096 is the third entry, busy. The two
    // numbers just outside that range come after it, so a wrong change of status would show.
    for (int cmd : {10096, 10093, 10098}) qzui::SendMessageTo(dlg.get(), qzui::WM_COMMAND, qzui::MakeWParam(unsigned(cmd), 0), 0);
    EXPECT_EQ(dlg->GetStatus(), QZ_STATUS_BUSY) << "10093 and 10098 leave the status";
}

TEST_F(Logon, AGifAnimationPlaysWhileSigningInAndASwfIsNot) {
    testfiles::GifWriter gif(8, 8, {Qt::red, Qt::blue});
    gif.Add(testfiles::GifFrame::Filled(8, 8, 0));
    gif.Add(testfiles::GifFrame::Filled(8, 8, 1));
    const auto path = folders.root / "logon.gif";
    WriteFile(path, gif.Bytes().toStdString());
    // The path has to be set on the shared skin object before Open, since the animation is already
    // there once the dialog is open.
    CQZSkin::GetInstance()->m_strLogoOnFlashPath = QString::fromStdString(path.string());
    Script("silence");
    Open();
    ASSERT_NE(dlg->Animation(), nullptr);
    EXPECT_EQ(dlg->Animation()->FrameCount(), 2);
    EXPECT_EQ(dlg->Animation()->Period(), 100u);
    EXPECT_FALSE(dlg->Animation()->isVisible());
    Type("alice", "pw");
    dlg->OnBnClickedBlogon();
    EXPECT_TRUE(dlg->Animation()->isVisible());
    dlg->OnBnClickedBlogon();
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(dlg->Animation()->isVisible());
    dlg->close();

    CQZSkin::GetInstance()->m_strLogoOnFlashPath = QStringLiteral("/nowhere/logo.swf");
    Open();
    EXPECT_EQ(dlg->Animation(), nullptr);
    Type("alice", "pw");
    dlg->OnBnClickedBlogon();
    // Animation() is null for this file, yet IsAnimationShown() is true, so the two answer
    // different questions and cannot replace each other.
    EXPECT_TRUE(dlg->IsAnimationShown()) << "the signing-in picture stands in";
}

TEST_F(Logon, LanguageAndSkinChoicesAreAppliedAndBroadcast) {
    Open();
    int language = -1, skinId = -1;
    app->Query("QZ", QZ_PARAM_LANGUAGE, nullptr, &language);
    app->Query("QZ", QZ_PARAM_SKIN, nullptr, &skinId);
    // The choice must differ from the present value whatever that is: 1 gives 0, anything else
    // gives 1. Otherwise the later comparison could pass without a change.
    const int otherLanguage = language == 1 ? 0 : 1, otherSkin = skinId == 1 ? 0 : 1;
    CDlgLogon::Hooks hooks;
    hooks.chooseLanguage = [&](QWidget*, int) { return otherLanguage; };
    hooks.chooseSkin = [&](QWidget*, int) { return otherSkin; };
    // This replaces the whole set of hooks, including the one with which the fixture collects
    // warnings.
    dlg->SetHooks(hooks);
    qzui::SendMessageTo(dlg.get(), qzui::WM_COMMAND, 10052, 0);
    qzui::SendMessageTo(dlg.get(), qzui::WM_COMMAND, 10053, 0);
    int now1026 = -1, now1027 = -1;
    app->Query("QZ", QZ_PARAM_LANGUAGE, nullptr, &now1026);
    app->Query("QZ", QZ_PARAM_SKIN, nullptr, &now1027);
    EXPECT_EQ(now1026, otherLanguage);
    EXPECT_EQ(now1027, otherSkin);
    // The IM module's log stands for the broadcast here: one language message and one skin message
    // must have reached it.
    EXPECT_EQ(IMCalls(QZ_BROADCAST_LANGUAGE), 1);
    EXPECT_EQ(IMCalls(QZ_BROADCAST_SKINCHANGED), 1);
    EXPECT_EQ(dlg->LogonButton()->text(), T("logon.logontext")) << "texts of the new language";
    qzui::SendMessageTo(dlg.get(), qzui::WM_COMMAND, 10054, 0);
    EXPECT_EQ(window.widget.Count(QZ_WND_NETSETTING), 1);
}

TEST_F(Logon, ClosingWhileSigningInCancelsAndEndsWithCancel) {
    Script("silence");
    Open();
    Type("alice", "pw");
    dlg->OnBnClickedBlogon();
    dlg->close();
    // Nothing is pumped between closing and checking, so the cancel call and the result must both
    // be in place when close() returns.
    EXPECT_EQ(dlg->result(), IDCANCEL);
    EXPECT_EQ(IMCalls(QZ_IM_LOGIN_CANCEL), 1);
}

TEST_F(Logon, CancelDuringTheOrganisationDownload) {
    Script("silence");
    Open();
    Type("alice", "pw");
    dlg->OnBnClickedBlogon();
    // Called directly, because the silent IM module never gets as far as the download. This step
    // changes the cancel path: the same click without it leads to one cancel call, here to two.
    dlg->ShowDownLoadStructure();
    EXPECT_EQ(dlg->StatusText(), T("logon.begindownloaddepart"));
    dlg->OnBnClickedBlogon();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(IMCalls(QZ_IM_LOGIN_CANCEL), 2) << "one at once, one from the ended sign-in";
}

TEST_F(Logon, APortalFailureKeepsItsTextAndIdles) {
    qz::testpeers::LoopbackHttpServer server([](const qz::testpeers::HttpMessage&) {
        qz::testpeers::HttpReply r;
        r.body = "no cookie here";
        return r;
    });
    ASSERT_TRUE(server.Start());
    QObject::connect(&app->LoginState(), &CLoginState::changed, [&] {
        if (app->LoginState().State() == CLoginState::kPortal) {
            // The cookie asked for is one this server never sends, so the portal sign-in cannot
            // succeed by finding one left in the store.
            app->m_portalLogin.loginurl = server.Url("/login");
            app->m_portalLogin.cookie = "FAILSESSION";  // the process's cookie store keeps earlier ones
        }
    });
    Script("portal");
    Open();
    Type("alice", "pw");
    dlg->OnBnClickedBlogon();
    // The failure is final only after a second request, which follows the first after the
    // fixture's 10 ms retry delay, so both conditions are awaited together.
    ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() == 2 && !dlg->IsSigningIn(); }));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(dlg->StatusText(), T("logon.passworderror")) << "the portal's own text stays";
    // A successful portal leads to two of these calls; here the one that led to the portal must
    // remain the last.
    EXPECT_EQ(IMCalls(QZ_IM_LOGIN), 1) << "no IM sign-in after a failed portal";
    EXPECT_TRUE(dlg->isVisible());
}
