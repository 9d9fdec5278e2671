// One test module; FAKE_MODULE_NAME names it. As "talkhub" it also plays the IM module's
// part of the sign-in.
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <sstream>
#include <string>

#include "fakehub/FakeHub.h"
#include "qzbase/CmdPacket.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZHostTypes.h"
#include "qzmodule/QZModule.h"
#include "skin/TaskbarNotifier.h"

namespace {

constexpr const char* kName = FAKE_MODULE_NAME;
const bool kIsHub = std::strcmp(kName, "talkhub") == 0;

// Compares whole words and does not trim them: "refused" is found in "failure,refused" but not in
// "failure, refused", and "fail" is found in neither.
bool HasWord(const std::string& script, const std::string& word) {
    std::stringstream s(script);
    std::string w;
    while (std::getline(s, w, ','))
        if (w == word) return true;
    return false;
}

class FakeModule final : public IQZModule {
public:
    explicit FakeModule(IQZApp* host) : m_host(host) {
        // The environment gives the first script; a later kSetScript replaces it whole.
        if (const char* s = std::getenv("FAKEHUB_SCRIPT")) m_script = s;
    }

    int Init() override { return Record("Init"); }
    const char* GetName(char* buffer) override {
        if (buffer) std::memcpy(buffer, kName, std::strlen(kName));
        return kName;
    }
    int ShowWnd(QWidget* parent) override {
        Record("ShowWnd");
        // The first call only creates the window, hidden; a later call shows it. Without a
        // QApplication the cast gives null and no widget is made, so GetWnd stays null.
        if (!m_window && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            m_window = new QWidget(parent);
            m_window->hide();
        } else if (m_window) {
            m_window->show();
        }
        return 0;
    }
    QWidget* GetWnd() override { return m_window; }
    int Start() override {
        Record("Start");
        std::lock_guard<std::mutex> g(m_queueLock);
        // A second Start must not assign over the running thread, which would end the program.
        // Messages posted before Start wait in m_queue and are handled once the pump runs.
        if (!m_running) {
            m_running = true;
            m_pump = std::thread([this] { Pump(); });
        }
        return 0;
    }
    bool PreTranslateMessage(QObject*, QEvent* event) override {
        ++m_filterCount;
        return m_consume != 0 && event && int(event->type()) == m_consume;
    }
    int Query(int id, void*, void* out) override {
        if (!out) return 0;
        if (id == fakehub::kQueryCalls) {
            // Calls are recorded from several threads, so the caller gets a copy made under the
            // lock.
            std::lock_guard<std::mutex> g(m_callLock);
            *static_cast<std::vector<fakehub::Call>*>(out) = m_calls;
            return 1;
        }
        if (id == fakehub::kQueryFilterCount) {
            *static_cast<int*>(out) = m_filterCount;
            return 1;
        }
        if (id == fakehub::kQueryQueueDone) {
            std::lock_guard<std::mutex> g(m_queueLock);
            *static_cast<int*>(out) = m_queueDone;
            return 1;
        }
        return 0;
    }
    int Set(int id, void*, void* value) override {
        // Comes before the null check because a null value is how recording to a sink is ended.
        if (id == fakehub::kSetSink) {
            m_sink = static_cast<fakehub::Sink*>(value);
            return 1;
        }
        if (!value) return 0;
        if (id == fakehub::kSetScript) {
            m_script = *static_cast<std::string*>(value);
            return 1;
        }
        if (id == fakehub::kSetConsumeEvent) {
            m_consume = *static_cast<int*>(value);
            return 1;
        }
        return 0;
    }
    // Handles the message on the caller's thread before returning, whereas PostModuleMsg leaves it
    // to the pump thread.
    int DealModuleMsg(tagModuleMsg* msg) override {
        if (!msg) return 0;
        Record("DealModuleMsg", msg->msgId);
        Handle(*msg);
        return 1;
    }
    int PostModuleMsg(tagModuleMsg* msg) override {
        if (!msg) return 0;
        Record("PostModuleMsg", msg->msgId);
        {
            std::lock_guard<std::mutex> g(m_queueLock);
            // Copies the struct but not what param1 and param2 may point to. Handle reads only
            // msgId and target, so a posted message needs nothing of the sender's afterwards.
            m_queue.push_back(*msg);
        }
        m_wake.notify_all();
        return 1;
    }
    int Stop() override {
        Record("Stop");
        {
            std::lock_guard<std::mutex> g(m_queueLock);
            m_running = false;
            // Messages still waiting are dropped, not handled.
            m_queue.clear();
        }
        m_wake.notify_all();
        // Joined outside the lock, since Pump needs m_queueLock to see that m_running is false.
        // The pump goes before m_answer because a message it is still handling can start a new
        // answer thread.
        if (m_pump.joinable()) m_pump.join();
        if (m_answer.joinable()) m_answer.join();
        return 1;
    }
    int Close() override {
        Record("Close");
        // If the host's window has already deleted this child, the QPointer is null and the delete
        // does nothing.
        delete m_window;
        m_window = nullptr;
        return 0;
    }

private:
    int Record(const char* op, int id = 0) {
        {
            // The lock ends with this block, before the sink takes its own, so the two are not
            // held together.
            std::lock_guard<std::mutex> g(m_callLock);
            m_calls.push_back({op, id, std::this_thread::get_id()});
        }
        if (fakehub::Sink* sink = m_sink) sink->Add(std::string(kName) + ":" + op);
        return 0;
    }

    void Pump() {
        std::unique_lock<std::mutex> lock(m_queueLock);
        while (true) {
            m_wake.wait(lock, [this] { return !m_running || !m_queue.empty(); });
            // Stopping is checked before the queue, so a wake-up from Stop ends the loop whatever
            // is left.
            if (!m_running) return;
            tagModuleMsg msg = m_queue.front();
            m_queue.pop_front();
            // Handling runs unlocked, because it calls into the host and PostModuleMsg must be
            // able to queue more meanwhile. m_queueDone rises only afterwards, so a test that sees
            // the count knows Handle has returned; an answer thread may still be running.
            lock.unlock();
            Record("Queued", msg.msgId);
            Handle(msg);
            lock.lock();
            ++m_queueDone;
        }
    }

    int SendToHost(int id, intptr_t p1, intptr_t p2) {
        // Zeroed first, so the copies below, one byte short of each field, stay terminated. The
        // message lives on this stack, as do the blocks callers pass in p2, so the pointers hold
        // only during the call.
        tagModuleMsg msg{};
        msg.msgId = id;
        std::strncpy(msg.source, kName, sizeof msg.source - 1);
        std::strncpy(msg.target, QZ_HOST_NAME, sizeof msg.target - 1);
        msg.param1 = p1;
        msg.param2 = p2;
        return m_host->SendModuleMsg(&msg);
    }

    void Handle(const tagModuleMsg& msg) {
        // An empty target marks a broadcast. If the host held a lock over its broadcast that Query
        // also needs, the join below would not return. The fetched calls are thrown away; the
        // "ThreadQueried" record is what shows that the query came back.
        if (msg.target[0] == 0 && HasWord(m_script, "broadcast-query")) {
            // A module thread asks another module while the broadcast is still running.
            std::thread t([this] {
                std::vector<fakehub::Call> calls;
                m_host->Query(kIsHub ? "contact" : "talkhub", fakehub::kQueryCalls, nullptr, &calls);
                Record("ThreadQueried");
            });
            t.join();
        }
        if (!kIsHub) return;
        if (msg.msgId == QZ_IM_LOGIN) Answer([this] { AnswerLogin(); });
        else if (msg.msgId == QZ_IM_LOGIN_OFFLINE) Answer([this] {
            tagStatusBlock status{0, QZ_STATUS_OFFLINE};
            SendToHost(QZ_MESSAGE_TRAY, 0, reinterpret_cast<intptr_t>(&status));
        });
    }

    template <typename F>
    void Answer(F f) {
        // The script is read at each message, so a changed one applies to the next sign-in.
        // "silence" outranks "thread".
        if (HasWord(m_script, "silence")) return;
        if (!HasWord(m_script, "thread")) {
            f();
            return;
        }
        // An earlier answer must be finished first: assigning over a joinable std::thread ends the
        // program.
        if (m_answer.joinable()) m_answer.join();
        m_answer = std::thread([this, f] {
            Record("AnswerThread");
            f();
        });
    }

    void AnswerLogin() {
        // This report comes in addition to the outcome below. Of the outcomes, "failure" outranks
        // "portal", and "refused" has no effect without "failure".
        if (HasWord(m_script, "download")) SendToHost(QZ_MESSAGE_LOGIN, QZ_LOGIN_DOWNLOAD, 0);
        if (HasWord(m_script, "failure")) {
            // The IM module's notice with the server's reason, valid for the call.
            tagNotifier notice;
            notice.nID = 2002;
            notice.strTitle = QStringLiteral("System notice");
            notice.strText = QStringLiteral("The account or the password is wrong");
            SendToHost(QZ_MESSAGE_LOGIN, QZ_LOGIN_FAILED, reinterpret_cast<intptr_t>(&notice));
            // "refused": the IM module then reports the user off-line, as after a wrong password.
            if (HasWord(m_script, "refused")) {
                tagStatusBlock status{0, QZ_STATUS_OFFLINE};
                SendToHost(QZ_MESSAGE_TRAY, 0, reinterpret_cast<intptr_t>(&status));
            }
            return;
        }
        if (HasWord(m_script, "portal")) {
            tagYrbLoginInfo info;
            info.loginurl = "http://127.0.0.1:1/login";
            info.username = "user";
            info.password = "pass";
            info.cookie = "PORTALSESSION";
            info.forwardurl = "http://127.0.0.1:1/forward";
            SendToHost(QZ_MESSAGE_LOGIN, QZ_LOGIN_PORTAL, reinterpret_cast<intptr_t>(&info));
            return;
        }
        // The order is tabs, reply, presence: the host has its tab list before it hears that the
        // sign-in succeeded.
        std::vector<tagTabPanel> tabs(2);
        tabs[0].id = 1;
        tabs[0].name = u"Documents";
        tabs[0].kind = 1;
        tabs[0].shown = 1;
        tabs[1].id = 2;
        tabs[1].name = u"Contacts";
        tabs[1].kind = 2;
        tabs[1].shown = 1;
        tabs[1].target = u"contact.dll";
        m_host->Set(QZ_HOST_NAME, QZ_PARAM_TABLIST, nullptr, &tabs);
        CCmdPacket reply("XNS_QZ_LOGIN", "LOGIN_OK", 0, 0);
        reply.PutAttrib("company", "Velmora Test Works");
        reply.PutAttrib("userpermission", "1110511111111111111100111001111100000");
        reply.PutAttrib("defultpermission", "");
        SendToHost(QZ_MESSAGE_LOGIN, QZ_LOGIN_SUCCESS, reinterpret_cast<intptr_t>(&reply));
        tagStatusBlock status{0, QZ_STATUS_ONLINE};
        SendToHost(QZ_MESSAGE_TRAY, 0, reinterpret_cast<intptr_t>(&status));
    }

    IQZApp* m_host;
    std::string m_script;
    QPointer<QWidget> m_window;  // a child of the host's window, which may go first
    std::mutex m_callLock;
    std::vector<fakehub::Call> m_calls;
    // Not owned; a test must set it to null before its Sink goes.
    fakehub::Sink* m_sink = nullptr;
    int m_consume = 0;
    int m_filterCount = 0;

    // Guards m_queue, m_running and m_queueDone, and is the lock m_wake waits with.
    std::mutex m_queueLock;
    std::condition_variable m_wake;
    std::deque<tagModuleMsg> m_queue;
    bool m_running = false;
    int m_queueDone = 0;
    std::thread m_pump;
    std::thread m_answer;
};

FakeModule* g_module = nullptr;

}  // namespace

// Creates one module per loaded library and returns it again on later calls, whose host argument
// is then ignored. Nothing here deletes it, so Stop is what ends its threads.
extern "C" __attribute__((visibility("default"))) IQZModule* GetModule(IQZApp* host) {
    if (!g_module) g_module = new FakeModule(host);
    return g_module;
}
