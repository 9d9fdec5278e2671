/*
 * Runs the main window against recording doubles, so that a test can open it, drive it and read
 * back what it asked of its surroundings. MainFixture fills an environment with callbacks and
 * shared doubles that write into fixture members; Open() builds the window from it, and TearDown
 * takes the window down before the host. Changes to the environment belong before Open(), which
 * hands it over. The tray's record is kept apart from the tray object, so a test reads it without
 * holding the tray.
 */
#pragma once
// The main window over a real host with the test IM module (talkhub.so of fakehub), a
// recording tray icon, launcher and prompter.
#include <gtest/gtest.h>

#include <QRect>

#include <string>
#include <vector>

#include "ShellFixture.h"
#include "StandInLogon.h"
#include "qzbase/CmdPacket.h"
#include "qzmain/DlgQZ.h"
#include "qzmain/MainTray.h"

namespace qzmaintest {

struct TrayLog {
    bool added = false;
    std::vector<int> icons;
    QString tip;
    int removed = 0;
};

class FakeTray : public qzmain::ITrayIcon {
public:
    explicit FakeTray(TrayLog* log) : m_log(log) {}
    void Add(QObject*, int icon, uint32_t) override {
        m_log->added = true;
        m_log->icons.push_back(icon);
    }
    void SetIcon(int icon) override { m_log->icons.push_back(icon); }
    void SetTooltip(const QString& text) override { m_log->tip = text; }
    void Remove() override {
        m_log->added = false;
        ++m_log->removed;
    }
    bool IsAdded() const override { return m_log->added; }

private:
    TrayLog* m_log;
};

class FakeLauncher : public qzmain::ILauncher {
public:
    bool StartDetached(const QString& program, const QStringList& arguments) override {
        started.push_back(program + QStringLiteral(" ") + arguments.join(u' '));
        return ok;
    }
    std::vector<QString> started;
    bool ok = true;
};

class FakePrompter : public qzmain::IPrompter {
public:
    int Message(QWidget*, const QString& text, const QString&, Buttons) override {
        messages.push_back(text);
        return answer;
    }
    // The third argument is left untouched; the outcome comes from closeOk and closeMinimise,
    // which a test sets beforehand.
    bool ConfirmClose(QWidget*, bool* minimise, bool*) override {
        ++confirms;
        *minimise = closeMinimise;
        return closeOk;
    }
    std::vector<QString> messages;
    int answer = 1;
    int confirms = 0;
    bool closeOk = true, closeMinimise = false;
};

// Counts the window messages of one id that reach a window (and, when set, of one wParam).
class MessageCounter : public QObject {
public:
    // A negative wParam, the default, matches every message of this id. The window must outlive
    // the counter, whose destructor still calls into it.
    MessageCounter(QObject* window, uint32_t msg, intptr_t wParam = -1) : m_window(window), m_msg(msg), m_w(wParam) {
        window->installEventFilter(this);
    }
    ~MessageCounter() override { m_window->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == qzplat::CMessageEvent::TypeFor(m_msg) &&
            (m_w < 0 || intptr_t(static_cast<qzplat::CMessageEvent*>(e)->wParam) == m_w))
            ++count;
        // False lets the event go on to the window, so counting does not change how it behaves.
        return false;
    }
    int count = 0;

private:
    QObject* m_window;
    uint32_t m_msg;
    intptr_t m_w;
};

class MainFixture : public ::testing::Test {
protected:
    void SetUp() override {
        shelltest::App();
        ::setenv("QZ_MODULE_DIR", QZ_FAKE_MODULE_DIR, 1);
        app = std::make_unique<CQZApp>();
        env.logon = StandInLogon();
        env.launcher = launcher;
        env.prompter = prompter;
        env.makeTray = [this] { return std::make_unique<FakeTray>(&tray); };
        env.tick = [this] { return now; };
        env.updateDelayMs = 0;
        env.watchPollMs = 1;
        env.http = [this](const std::string& url, const std::string& body, bool post) {
            // Locked so that requests may arrive from another thread. Each is kept as one string,
            // such as "POST url body", with no trailing space when the body is empty.
            std::lock_guard<std::mutex> g(httpLock);
            requests.push_back((post ? "POST " : "GET ") + url + (body.empty() ? "" : " " + body));
        };
        env.openUrl = [this](const QUrl& url) {
            opened.push_back(url.toString());
            return true;
        };
    }
    void TearDown() override {
        // Workers are joined while the window, the request list and its lock still exist; the
        // window then goes before the host it was built on.
        if (dlg) dlg->JoinWorkers();
        dlg.reset();
        shelltest::ReleaseHost(app);
    }
    // Creates and initialises the window (the sign-in step runs inside).
    qzmain::CDlgQZ& Open() {
        dlg = std::make_unique<qzmain::CDlgQZ>(*app, env);
        app->SetMainWindow(dlg.get());
        dlg->Create();
        // The condition never holds, so events are run for the whole 30 ms and start-up work that
        // was posted gets its turn.
        shelltest::PumpUntil([] { return false; }, 30);
        return *dlg;
    }
    std::vector<fakehub::Call> Calls() {
        std::vector<fakehub::Call> calls;
        app->Query(QZ_IM_MODULE_NAME, fakehub::kQueryCalls, nullptr, &calls);
        return calls;
    }
    int CountIM(int id) {
        int n = 0;
        // A direct and a posted delivery both count; other recorded operations with the same id do
        // not.
        for (auto& c : Calls())
            if ((c.op == "DealModuleMsg" || c.op == "PostModuleMsg") && c.msgId == id) ++n;
        return n;
    }
    void SetPermission(const std::string& perms) {
        CCmdPacket reply;
        reply.PutAttrib("userpermission", perms);
        reply.PutAttrib("defultpermission", perms);
        app->Paramter().Set(QZ_PARAM_LOGINREPLY, nullptr, &reply);
    }

    shelltest::Folders folders;
    std::unique_ptr<CQZApp> app;
    qzmain::MainEnv env;
    TrayLog tray;
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    std::shared_ptr<FakePrompter> prompter = std::make_shared<FakePrompter>();
    uint64_t now = 1000;
    std::mutex httpLock;
    std::vector<std::string> requests;
    std::vector<QString> opened;
    std::unique_ptr<qzmain::CDlgQZ> dlg;
};

}  // namespace qzmaintest
