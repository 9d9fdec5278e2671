#pragma once
// The sign-in dialog over a real host: the test IM module (fakehub), a stand-in main window
// whose presence switch (1451) and failure report drive the sign-in state, the shipped
// skin, real INI files and pass.db, and a private secret store.
#include <QTest>

#include "ShellFixture.h"
#include "qzbase/IniFile.h"
#include "qzshell/DlgLogon.h"
#include "qzshell/YRB.h"
#include "qzui/QZSkin.h"
#include "secretsvc/SecretService.h"
#include "skin/TaskbarNotifier.h"

namespace shelltest {

// The main window's widget: records the window messages the dialog sends it.
class MainWidget : public QWidget {
public:
    std::vector<uint32_t> messages;
    QString noticeText, noticeTitle;
    int noticeKind = 0;
    bool event(QEvent* e) override {
        if (auto* m = qzui::AsMessage(e)) {
            messages.push_back(m->msg);
            if (m->msg == QZ_WND_NOTICE && m->lParam) {
                auto* n = reinterpret_cast<const tagNotifier*>(m->lParam);
                noticeText = n->strText;
                noticeTitle = n->strTitle;
                noticeKind = n->nType;
            }
            return true;
        }
        return QWidget::event(e);
    }
    int Count(uint32_t msg) const { return int(std::count(messages.begin(), messages.end(), msg)); }
};

// The main window as far as the sign-in needs it.
class StandInWindow : public RecordingWindow {
public:
    CQZApp* app = nullptr;
    CDlgLogon* dialog = nullptr;
    MainWidget widget;
    QWidget* Widget() override { return &widget; }
    intptr_t OnWindowMessage(uint32_t msg, uintptr_t w, intptr_t l) override {
        RecordingWindow::OnWindowMessage(msg, w, l);
        // The presence switch: a presence reported by the IM module.
        if (msg == QZ_WND_TRAY && w == 0 && l) app->LoginState().OnPresence(reinterpret_cast<tagStatusBlock*>(l)->second);
        return 0;
    }
    void LoginFail(void* reason) override {
        RecordingWindow::LoginFail(reason);
        app->LoginState().OnPresence(QZ_STATUS_OFFLINE);  // the IM module reports offline
    }
    void ShowDownloadStructure() override {
        RecordingWindow::ShowDownloadStructure();
        if (dialog) dialog->ShowDownLoadStructure();
    }
};

class LogonFixture : public ::testing::Test {
protected:
    static constexpr const char* kServerSection = "[Setting]\nServerIP=im.example.test\n";
    void SetUp() override {
        App();
        ASSERT_TRUE(qztest::SecretService::Start());
        ::setenv("QZ_MODULE_DIR", QZ_FAKE_MODULE_DIR, 1);
        CQZSkin::UnLoadSkin();
        CQZSkin* skin = CQZSkin::GetInstance();
        skin->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
        skin->LoadSkin();
        QZ_Base::SetAppPath(U16(std::filesystem::path(QZ_TEST_BIN)));
        app = std::make_unique<CQZApp>();
        window.app = app.get();
        app->SetMainWindow(&window);
        app->MessagePro().InitInstance(&window);
        // The server as the configuration names it (the host reads it again on some reports).
        WriteFile(folders.user / "conf/config.ini", kServerSection);
        app->InitConfig();
        ASSERT_TRUE(app->LoadIMModule());
        portal.SetRetryDelay(std::chrono::milliseconds(10));
    }
    void TearDown() override {
        dlg.reset();
        portal.Cancel();
        portal.Join();
        ReleaseHost(app);
        CQZSkin::UnLoadSkin();
        QZ_Base::SetAppPath(std::u16string());
    }

    void Script(const std::string& words) {
        app->Set("talkhub", fakehub::kSetScript, nullptr, const_cast<std::string*>(&words));
    }
    // The saved-account list and an account's own file.
    void SaveAccounts(const std::vector<std::string>& accounts) {
        std::string text = std::string(kServerSection) + "[Login]\nUserCount=" + std::to_string(accounts.size()) + "\n";
        for (size_t i = 0; i < accounts.size(); ++i) text += "userid_" + std::to_string(i) + "=" + accounts[i] + "\n";
        WriteFile(folders.user / "conf/config.ini", text);
    }
    void AccountFile(const std::string& account, const std::string& login) {
        WriteFile(folders.user / ("Account/" + account + "/Config.ini"), "[Login]\n" + login);
    }
    std::vector<std::u16string> SavedList() {
        CIniFile ini(U16(folders.user / "conf/config.ini"));
        std::vector<std::u16string> list;
        const int n = ini.GetIntKeyValue(u"UserCount", u"Login");
        for (int i = 0; i < n; ++i)
            list.push_back(ini.GetStringKeyValue(u"userid_" + QZ_Base::Utf8ToUnicode(std::to_string(i)), u"Login"));
        return list;
    }
    int IMCalls(int id) {
        std::vector<fakehub::Call> calls;
        app->Query("talkhub", fakehub::kQueryCalls, nullptr, &calls);
        int n = 0;
        for (auto& c : calls) n += c.op == "DealModuleMsg" && c.msgId == id;
        return n;
    }

    // Opens the dialog (not blocking) and waits for the saved accounts.
    CDlgLogon* Open() {
        dlg = std::make_unique<CDlgLogon>(&window.widget, app.get());
        window.dialog = dlg.get();
        CDlgLogon::Timing t;
        t.accountsMs = 1;
        t.autoLoginMs = 1;
        t.enterMs = 1;
        t.roundMs = 5;
        dlg->SetTiming(t);
        dlg->SetClock([this] { return now; });
        dlg->SetPortal(&portal);
        dlg->SetHooks({nullptr, nullptr, [this](const QString& text) { warnings.push_back(text); }, nullptr, nullptr});
        dlg->open();
        Pump(30);
        return dlg.get();
    }
    static void Pump(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    void Type(const QString& account, const QString& password) {
        dlg->AccountBox()->setEditText(account);
        dlg->PasswordEdit()->setText(password);
    }
    bool Ended() { return PumpUntil([&] { return !dlg->isVisible(); }, 5000); }
    bool Idle() {
        return PumpUntil([&] { return !dlg->IsSigningIn() && dlg->AccountBox()->isEnabled(); }, 5000);
    }
    QString T(const char* key) { return dlg->Text(key); }

    Folders folders;
    StandInWindow window;
    std::unique_ptr<CQZApp> app;
    CYRB portal;
    std::unique_ptr<CDlgLogon> dlg;
    qint64 now = 0;
    std::vector<QString> warnings;
};

}  // namespace shelltest
