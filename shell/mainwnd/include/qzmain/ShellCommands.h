#pragma once
// Requests that the file-manager extension and the URL handler leave in named shared
// memory: one watch thread reads them, each becomes a window-message-like call on the UI
// thread, whose handlers open the attribute, tagging, monitoring and capture dialogs.
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CDBProcess;
class CFileViewShow;
class QWidget;
namespace qzshell {
class CPluginCall;
}

namespace qzmain {

class CPageSaveHost;

// Area names by command number; 0 is the trigger.
extern const char16_t* const kShellCommandAreas[11];
constexpr int kShellCommandCount = 10;
constexpr char16_t kShellCommandPrefix[] = u"QZ:";
constexpr char16_t kShellFieldSeparator[] = u"^^^&&&&*****$$";
// The text of a page command that hands over no page ("QZ:" cut off): the document in front is meant.
constexpr char16_t kShellFixedPageText[] = u"Velmora";

// The payload of a command text, or nothing without the case-sensitive prefix.
std::optional<std::u16string> CutCommandPrefix(const std::u16string& text);
// The first count-1 fields end at a separator each; the last is the rest. Missing fields
// are empty.
std::vector<std::u16string> SplitCommandFields(const std::u16string& payload, size_t count);

// Whether an area may be read: owned by this user and writable by nobody else.
bool IsTrustedArea(uid_t owner, mode_t mode, uid_t self);

struct tagShellCommand {
    int number = 0;
    std::u16string text;
};

// Reads one area with clearing; false when it is missing, not trusted or unreadable.
using ShellAreaReader = std::function<bool(const std::u16string& name, std::u16string& text)>;
// The areas of this user's session (QZ_Base::ReadDataFromShareMem after the trust check).
bool ReadTrustedArea(const std::u16string& name, std::u16string& text);

// One pass: nothing while the trigger is empty; else every command area read and cleared,
// and each filled one kept, in number order.
std::vector<tagShellCommand> ReadShareMemCommands(const ShellAreaReader& read);

// What the main window is asked to do for a command.
enum : uint32_t {
    kMsgSmartAss = 1044, kMsgAddMonitor = 1045, kMsgWebAddSite = 1053, kMsgWebAttrib = 1054,
    kMsgWebSmartAss = 1055, kMsgWebSaveAll = 1056, kMsgWebSaveSel = 1057, kMsgWebSmartTag = 1058,
    kMsgAttrib = 1555, kMsgSmartTag = 1556
};
struct tagShellRequest {
    uint32_t msg = 0;
    uint32_t wParam = 0;
    std::u16string text;
    bool posted = false;  // handed over without waiting for the handler
};
// The request of a command's payload, looked up in the store (files are added to it when
// their folder is monitored); nothing for a missing path.
std::optional<tagShellRequest> DispatchShellCommand(CDBProcess& store, int number, const std::u16string& payload);
// The library test: kind 0 a document in the store, kind 1 a folder under a monitored one.
bool IsDocOrFolderInMonitor(CDBProcess& store, int kind, const std::u16string& path);

// The watch thread. Each request runs on the receiver's thread through the handler; the
// thread waits until the handler returned (or the watch stops), except for posted ones.
struct tagWatchDelays {
    std::chrono::milliseconds start{5000};
    std::chrono::milliseconds idle{50};
    std::chrono::milliseconds afterCommand{200};
};

class CShellCommandWatch {
public:
    using Delays = tagWatchDelays;
    using Handler = std::function<void(const tagShellRequest&)>;
    CShellCommandWatch(QObject* receiver, Handler handler, std::function<CDBProcess*()> store,
                       ShellAreaReader read = ReadTrustedArea, Delays delays = {});
    ~CShellCommandWatch();
    void Start();
    // Ends the waits and joins the thread.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

private:
    void Run();
    bool Pause(std::chrono::milliseconds d);
    void Hand(const tagShellRequest& request);

    QPointer<QObject> m_receiver;
    Handler m_handler;
    std::function<CDBProcess*()> m_store;
    ShellAreaReader m_read;
    Delays m_delays;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::function<void()> m_waiting;  // ends the wait for a handler; under m_lock
    std::thread m_thread;
};

// The main window's handlers of the requests: plug-in dialogs with the main window as
// their parent, the tagging dialog, and the file-information pop-up with its timer 118.
class CShellCommandHandlers : public QObject {
    Q_OBJECT
public:
    enum : int { kInfoTimerMs = 3000 };
    CShellCommandHandlers(QWidget* mainWindow, std::shared_ptr<const qzshell::CPluginCall> calls,
                          std::function<CDBProcess*()> store);
    ~CShellCommandHandlers() override;
    void Handle(const tagShellRequest& request);
    // Where 1056 and 1057 go; without it they are only logged.
    void SetPageSave(CPageSaveHost* pages) { m_pages = pages; }

    // The pop-up of the last 1044 or 1055, null when none.
    CFileViewShow* InfoView() const { return m_info.get(); }
    bool InfoTimerActive() const { return m_infoTimer.isActive(); }
    // Timer 118: the pop-up stays while the cursor is in it or a plug-in dialog is open.
    void OnInfoTimer();
    // Where the pop-up of 1044 (site false) or 1055 (site true) goes for a cursor and screen height.
    static QRect InfoRect(const QPoint& cursor, int screenHeight, bool site);

private:
    void ShowQZAttrib(uint32_t kind, const std::u16string& text);
    void ShowSmartTag(uint32_t kind, const std::u16string& text);
    void ShowSmartAss(const std::u16string& path);
    void ShowAddMonitor(uint32_t always, const std::u16string& text);
    void ShowAddSite(const std::u16string& payload);
    // The site of "title, URL", added when missing; 0 when none can be had.
    int SiteOf(const std::u16string& payload);
    void ShowInfo(int kind, const std::u16string& id, const std::u16string& path, bool site);

    QWidget* m_main;
    std::shared_ptr<const qzshell::CPluginCall> m_calls;
    std::function<CDBProcess*()> m_store;
    std::unique_ptr<CFileViewShow> m_info;
    QTimer m_infoTimer;
    CPageSaveHost* m_pages = nullptr;
};

}  // namespace qzmain
