// The main program: the start-up sequence, the main window as the main loop, the shutdown.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <thread>

#include "global/DBProcess.h"
#include "global/KbPrompter.h"
#include "hotkeyx11/X11HotKey.h"
#include "qzbase/QZSystem.h"
#include "qzbase/QZPath.h"
#include "qzmain/DlgQZ.h"
#include "qzplatform/DataProtection.h"
#include "qzshell/QZApp.h"
#include "qzui/HtmlView.h"
#include "qzui/QZSkin.h"
#include "qzui/WindowRules.h"

namespace {
// QZ_QUIT_WHEN_SHOWN=1: the first dialog shown is named on stdout and closed, which ends
// the program through the shutdown (start-up timing and checks). =2: the same, once what
// loads after that dialog is on the screen (the IM module) has loaded.
class QuitWhenShown : public QObject {
public:
    explicit QuitWhenShown(std::function<bool()> ready) : m_ready(std::move(ready)) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* dlg = qobject_cast<QDialog*>(watched);
        if (e->type() == QEvent::Show && dlg && dlg->isWindow() && !m_done) {
            m_done = true;
            std::printf("shown %s\n", dlg->metaObject()->className());
            std::fflush(stdout);
            auto* poll = new QTimer(dlg);
            QObject::connect(poll, &QTimer::timeout, dlg, [dlg, poll, ready = m_ready] {
                if (ready && !ready()) return;
                poll->stop();
                dlg->reject();
            });
            poll->start(m_ready ? 5 : 0);
        }
        return false;
    }

private:
    std::function<bool()> m_ready;
    bool m_done = false;
};
}  // namespace

int main(int argc, char** argv) {
    // The secret store's thread starts now, while the application is made: the key's question,
    // asked once this instance holds its lock, does not wait for the thread to get going.
    qzplat::CDataProtection::StartThread();
    // Web views share contexts and need their flags before the application exists.
    qzui::PrepareWebEngine();
    QApplication qapp(argc, argv);
    qapp.setQuitOnLastWindowClosed(false);
    // A modal dialog blocks only its owner; new windows open placed.
    qzui::InstallWindowRules();
    // The library's message boxes show the skin's language texts, not their keys.
    KbPrompter::SetTextLookup([](const std::string& key) -> std::u16string {
        const QString text = CQZSkin::GetInstance()->GetLangTextInfo(QString::fromStdString(key));
        return (text.isEmpty() ? QString::fromStdString(key) : text).toStdU16String();
    });
    // System-wide hot keys on an X display; elsewhere their registration fails.
    std::unique_ptr<qzplat::CX11HotKeyRegistrar> hotKeys = qzplat::CX11HotKeyRegistrar::ForApplication();
    if (hotKeys) QZ_Base::SetHotKeyRegistrar(hotKeys.get());
    CQZApp app;
    const int quitWhenShown = qEnvironmentVariableIntValue("QZ_QUIT_WHEN_SHOWN");
    QuitWhenShown quit(quitWhenShown == 2 ? std::function<bool()>([&app] { return app.IMModule() != nullptr; })
                                          : std::function<bool()>());
    if (quitWhenShown == 1 || quitWhenShown == 2) qapp.installEventFilter(&quit);
    CQZAppHooks hooks;
    hooks.createMainWindow = [](CQZApp& host) -> std::unique_ptr<IQZMainWindow> {
        const QString folder = QString::fromStdU16String(QZ_Base::GetAppPath());
        qzmain::MainEnv env = qzmain::DefaultMainEnv(folder);
        env.prompter = qzmain::MessageBoxPrompter(&host);
        return std::make_unique<qzmain::CDlgQZ>(host, std::move(env));
    };
    // A new user's folder gets the library's templates before the store opens it. The store
    // opens beside the making of the main window and the sign-in dialog: the first window
    // that asks for it waits there until it is open.
    std::thread library;
    hooks.openKnowledgeLibrary = [&library](bool create) {
        if (!create || library.joinable()) return;
        library = std::thread([] {
            CDBProcess::CopyTemplates();
            CDBProcess::GetInstance(true);
        });
    };
    app.SetHooks(hooks);
    app.SetArgumentMemory(argc, argv);
    app.InitInstance(QCoreApplication::arguments());
    if (library.joinable()) library.join();
    int rc = 0;
    if (!app.Refused()) rc = app.ExitInstance();
    QZ_Base::SetHotKeyRegistrar(nullptr);
    return rc;
}
