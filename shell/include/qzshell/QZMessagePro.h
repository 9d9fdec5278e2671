#pragma once
// The host's end of the module messages: messages addressed to "QZ" become actions of the
// main window, on the UI thread; the host's own messages go to the IM module.
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "qzmodule/QZModule.h"

class CQZApp;
class IQZMainWindow;
namespace qzplat {
class CHiddenWindow;
}

class CQZMessagePro {
public:
    explicit CQZMessagePro(CQZApp* app);
    ~CQZMessagePro();

    // On the UI thread, when the main window initialises.
    void InitInstance(IQZMainWindow* window);
    // Forgets the window (it is being destroyed).
    void Reset();
    bool IsReady() const;

    // Messages addressed to "QZ", from any thread; always 0. A message from another thread
    // waits for the UI thread at most the send time-out; then it is dropped and logged.
    int OnMessageQZModuleMsg(tagModuleMsg* msg);
    void SetSendTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // To the IM module: through its queue unless `synchronous`. Without one it is dropped.
    int PostMessageToIM(int id, intptr_t p1, intptr_t p2, bool synchronous);
    // The same with the way the message table gives: 3127, 3137 and 3139 queued.
    int PostMessageToIM(int id, intptr_t p1 = 0, intptr_t p2 = 0);
    static bool IsQueuedIMMsg(int id);
    // Posts a window message to the main window, handled later on the UI thread.
    bool PostWindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void SendMessageLoginCancel();
    void SendMessageSnapselComplete();

private:
    int Handle(tagModuleMsg* msg);

    CQZApp* m_app;
    IQZMainWindow* m_window = nullptr;
    std::unique_ptr<qzplat::CHiddenWindow> m_hidden;
    std::thread::id m_uiThread;
    std::chrono::milliseconds m_timeout{5000};
};
