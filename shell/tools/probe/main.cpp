// Runs the start-up sequence with a stand-in main window, for tests that need two real
// processes. It writes one line per event to stdout ("running", "activated", "taken",
// "refused", "ended", "told <text>" for what the person is told) and ends its window when
// "quit" arrives on stdin.
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>

#include "qzshell/QZApp.h"

namespace {

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class ProbeWindow : public IQZMainWindow {
public:
    explicit ProbeWindow(CQZApp* app) : m_app(app) {}
    QWidget* Widget() override { return nullptr; }
    int RunModal() override {
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &m_loop, [this] {
            char buf[64];
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0 || std::string(buf, size_t(n)).find("quit") != std::string::npos) m_loop.quit();
        });
        // What others see of the command line, the token overwritten.
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("SSOTOKEN:s3cr3t")) Say("token visible");
        // A handed-over sign-on, as start-up took it.
        if (m_app && QCoreApplication::arguments().contains(CQZApp::kSsoHandOverFlag) && !m_app->m_ssoToken.empty()) {
            std::u16string user;
            m_app->Paramter().Query(QZ_PARAM_ACCOUNT, nullptr, &user);
            Say(("sso " + QString::fromStdU16String(user).toStdString() + " " +
                 QString::fromStdU16String(m_app->m_ssoToken).toStdString()).c_str());
        }
        Say("running");
        return m_loop.exec();
    }
    void Activate() override { Say("activated"); }
    bool IsShown() override { return true; }
    intptr_t OnWindowMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
    void ShowNotifier(const void*) override {}
    void OnPermissionsChanged() override {}
    void ShowIMAppIndexCount(const tagStatusBlock&) override {}
    void RefreshAppIndexIcons() override {}
    void RefreshUserCard() override {}
    void SysShow(bool) override {}
    void OnSignedIn() override {}
    void ShowDownloadStructure() override {}
    void LoginFail(void*) override {}

private:
    CQZApp* m_app;
    QEventLoop m_loop;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    CQZApp app;
    QObject::connect(&app, &CQZApp::instanceTaken, [] { Say("taken"); });
    CQZAppHooks hooks;
    hooks.createMainWindow = [](CQZApp& a) { return std::make_unique<ProbeWindow>(&a); };
    hooks.showError = [](const QString& text) { Say(("told " + text).toStdString().c_str()); };
    if (const char* wait = std::getenv("QZ_PROBE_SSO_WAIT_MS")) app.m_ssoWaitMs = std::atoi(wait);
    app.SetHooks(hooks);
    app.SetArgumentMemory(argc, argv);
    app.InitInstance(QCoreApplication::arguments());
    if (app.Refused()) {
        Say("refused");
        return 0;
    }
    app.ExitInstance();
    Say("ended");
    return 0;
}
