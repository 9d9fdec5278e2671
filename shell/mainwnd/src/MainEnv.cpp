#include "qzmain/MainEnv.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>

#include "qzbase/HttpRequest.h"
#include "qzmain/MainParts.h"
#include "qzmain/MainTray.h"
#include "qzmain/ShellDialogs.h"
#include "qzshell/QZApp.h"
#include "qzui/DialogCodes.h"
#include <QCheckBox>
#include "qzshell/YRB.h"
#include "qzui/QZSkin.h"

namespace qzmain {

namespace {
class CProcessLauncher : public ILauncher {
public:
    bool StartDetached(const QString& program, const QStringList& arguments) override {
        return QProcess::startDetached(program, arguments);
    }
};

class CMessageBoxPrompter : public IPrompter {
public:
    int Message(QWidget* owner, const QString& text, const QString& caption, Buttons buttons) override {
        if (buttons == YesNo)
            return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes ? 1 : 0;
        QMessageBox::information(owner, caption, text);
        return 1;
    }
    explicit CMessageBoxPrompter(CQZApp* app) : m_app(app) {}
    // The close confirmation; a choice kept for later is written by the dialog itself.
    bool ConfirmClose(QWidget* owner, bool* minimise, bool* remember) override {
        CDlgConfirmClose dlg(owner, m_app, m_app ? &m_app->m_isExit : nullptr);
        if (dlg.DoModal() != IDOK) return false;
        if (minimise) *minimise = !dlg.ExitChosen();
        if (remember) *remember = dlg.NoAskBox() && dlg.NoAskBox()->isChecked();
        return true;
    }

private:
    CQZApp* m_app;
};
}  // namespace

std::shared_ptr<ILauncher> ProcessLauncher() { return std::make_shared<CProcessLauncher>(); }
std::shared_ptr<IPrompter> MessageBoxPrompter(CQZApp* app) { return std::make_shared<CMessageBoxPrompter>(app); }

MainEnv DefaultMainEnv(const QString& appFolder) {
    MainEnv env;
    env.logon = DefaultLogonStep();
    env.launcher = ProcessLauncher();
    env.prompter = MessageBoxPrompter();
    env.makeTray = [appFolder] { return CreateSystemTrayIcon(appFolder); };
    env.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    env.http = [](const std::string& url, const std::string& body, bool post) {
        std::string response, cookie;
        // Only the request counts: the answer is read no further than a short page.
        QZ_Base::HttpRequestData(url, body, response, "", cookie, post, 64 * 1024);
    };
    env.portal = CYRB::GetInstance();
    // The office documents in tabs; 1245, 1249 and 1250 come back to the main window.
    env.makeEditor = [](QWidget* parent) -> QWidget* {
        const MainParts* parts = LoadMainParts();
        return parts ? parts->makeDocEditor(parent) : new QWidget(parent);
    };
    // The rule the office tabs open by: the kit in the office program folder.
    env.officeInstalled = [] {
        const MainParts* parts = LoadMainParts();
        return parts && parts->officeAvailable();
    };
    return env;
}

}  // namespace qzmain
