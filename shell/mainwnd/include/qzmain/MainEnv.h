#pragma once
// What the main window takes from outside, so that tests and the program can each give
// their own: the sign-in step, the program launcher, the prompts, the tray icon, the clock,
// the address opener and the micro-blog poster.
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CQZApp;
class CYRB;
class QWidget;

namespace qzmain {

class ITrayIcon;

// What the sign-in dialog leaves behind: its result (IDOK, IDCANCEL) and, after OK, the
// rectangle the main window takes.
struct tagLogonOutcome {
    int result = 2;
    QRect mainRect;
};
// Runs the sign-in dialog modally over the main window.
using LogonStep = std::function<tagLogonOutcome(QWidget* owner, CQZApp& app)>;
// The program's sign-in step (LogonStep.cpp).
LogonStep DefaultLogonStep();

class ILauncher {
public:
    virtual ~ILauncher() = default;
    // Starts a program of its own; false when it could not be started.
    virtual bool StartDetached(const QString& program, const QStringList& arguments) = 0;
};
std::shared_ptr<ILauncher> ProcessLauncher();

class IPrompter {
public:
    virtual ~IPrompter() = default;
    enum Buttons { Ok, YesNo };
    // 1 OK or Yes, 0 No.
    virtual int Message(QWidget* owner, const QString& text, const QString& caption, Buttons buttons) = 0;
    // The close confirmation: false for Cancel; `minimise` the choice made.
    virtual bool ConfirmClose(QWidget* owner, bool* minimise, bool* remember) = 0;
};
// The close confirmation keeps a remembered choice in `app` and its account's config.ini.
std::shared_ptr<IPrompter> MessageBoxPrompter(CQZApp* app = nullptr);

struct MainEnv {
    LogonStep logon;
    std::shared_ptr<ILauncher> launcher;
    std::shared_ptr<IPrompter> prompter;
    std::function<std::unique_ptr<ITrayIcon>()> makeTray;
    std::function<uint64_t()> tick;               // milliseconds, for sign-on expiry
    std::function<bool(const QUrl&)> openUrl;     // addresses opened for the user
    // (address, body, post); the micro-blog worker's requests.
    std::function<void(const std::string&, const std::string&, bool)> http;
    // The document editor window (control 104) under the main window; it takes the layout
    // message 1246 (0, mode) and the text message 1247 (file, argument).
    std::function<QWidget*(QWidget* parent)> makeEditor;
    // Whether the office suite that edits documents is installed.
    std::function<bool()> officeInstalled;
    // The skin dialog over the main window: the chosen skin, or -1 when cancelled.
    std::function<int(QWidget* owner, CQZApp& app)> runSkinDialog;
    // Told of each pop-up notifier the main window makes (tests drive its timers by hand).
    std::function<void(QWidget* notifier)> notifierMade;
    CYRB* portal = nullptr;  // the portal sign-on (the process's one in the program)
    int updateDelayMs = 4000;  // before the update folder left by an update is deleted
    int watchPollMs = 25;      // the online watch
};
// The program's environment (with `app`'s folder for pictures).
MainEnv DefaultMainEnv(const QString& appFolder);

}  // namespace qzmain
