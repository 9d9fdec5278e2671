/*
 * Carries messages between modules and the main window, keeping window calls on the UI thread.
 * Incoming module messages are handled at once when they arrive on that thread; from other threads
 * they go through a hidden window while the sender waits for a limited time. Window messages can
 * also be posted without waiting. InitInstance must come first, and until then or after Reset
 * incoming messages are dropped. In the other direction, PostMessageToIM builds a message for the
 * IM module and either delivers it directly or queues it.
 */
#include "qzshell/QZMessagePro.h"

#include <cstring>
#include <string>

#include "ShellLog.h"
#include "qzbase/CmdPacket.h"
#include "qzmodule/QZHostIds.h"
#include "qzplatform/HiddenWindow.h"
#include "qzshell/QZApp.h"

using qzshell::Log;

namespace {
// The hidden window's own messages.
constexpr uint32_t kHandleModuleMsg = qzplat::WM_USER + 1;   // lParam: tagModuleMsg*
constexpr uint32_t kWindowMessage = qzplat::WM_USER + 2;     // a posted window message
// Packs three values behind the single lParam of a posted message. It is allocated on the heap
// because the poster returns before the message is handled; after a successful post the receiver
// deletes it.
struct PostedWindowMessage {
    uint32_t msg;
    uintptr_t w;
    intptr_t l;
};
}  // namespace

CQZMessagePro::CQZMessagePro(CQZApp* app) : m_app(app) {}

CQZMessagePro::~CQZMessagePro() = default;

void CQZMessagePro::InitInstance(IQZMainWindow* window) {
    Log().notice("CQZMessagePro::InitInstance");
    m_window = window;
    // The calling thread is recorded as the UI thread, so this must be called there;
    // OnMessageQZModuleMsg relies on it to choose the direct path.
    m_uiThread = std::this_thread::get_id();
    m_hidden = std::make_unique<qzplat::CHiddenWindow>(
        QStringLiteral("QZMessagePro"), [this](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
            // This message still belongs to the waiting sender, so it is not deleted here, unlike
            // a posted one.
            if (msg == kHandleModuleMsg) return Handle(reinterpret_cast<tagModuleMsg*>(l));
            if (msg == kWindowMessage) {
                auto* posted = reinterpret_cast<PostedWindowMessage*>(l);
                if (m_window) m_window->OnWindowMessage(posted->msg, posted->w, posted->l);
                delete posted;
            }
            (void)w;
            return 0;
        });
}

// The window pointer is cleared first, so a message handled while the hidden window is torn down
// finds no window to call.
void CQZMessagePro::Reset() {
    m_window = nullptr;
    m_hidden.reset();
}

bool CQZMessagePro::IsReady() const { return m_window != nullptr && m_hidden != nullptr; }

int CQZMessagePro::OnMessageQZModuleMsg(tagModuleMsg* msg) {
    if (!msg || !IsReady()) return 0;
    // Already on the right thread: no trip through the hidden window, and the timeout does not
    // apply.
    if (std::this_thread::get_id() == m_uiThread) return Handle(msg);
    intptr_t result = 0;
    if (!m_hidden->SendMessage(kHandleModuleMsg, 0, reinterpret_cast<intptr_t>(msg), &result, m_timeout)) {
        Log().error("CQZMessagePro::OnMessageQZModuleMsg: msg %d not handled, the main window did not answer in time",
                    msg->msgId);
        return 0;
    }
    return 0;
}

// True means queued, not handled. Only the values are copied, so anything wParam or lParam points
// to must live until the window has handled the message.
bool CQZMessagePro::PostWindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (!IsReady()) return false;
    auto* posted = new PostedWindowMessage{msg, wParam, lParam};
    if (m_hidden->PostMessage(kWindowMessage, 0, reinterpret_cast<intptr_t>(posted))) return true;
    // A refused post never reaches the handler that would delete this, so it is freed here.
    delete posted;
    return false;
}

// On the UI thread.
int CQZMessagePro::Handle(tagModuleMsg* msg) {
    IQZMainWindow* w = m_window;
    if (!w) return 0;
    const intptr_t p1 = msg->param1, p2 = msg->param2;
    switch (msg->msgId) {
    case QZ_MESSAGE_OPENUR: {
        // The window gets its own copy of the address.
        std::u16string url = p2 ? std::u16string(reinterpret_cast<const char16_t*>(p2)) : std::u16string();
        Log().notice("CQZMessagePro::  QZ_MESSAGE_OPENUR");  // the address may carry a session; not logged
        // Both parameters carry the address of the same local string, which dies at the end of
        // this case; the window must copy it if it needs the address later.
        w->OnWindowMessage(QZ_WND_OPENPATH, reinterpret_cast<uintptr_t>(&url), reinterpret_cast<intptr_t>(&url));
        break;
    }
    case QZ_MESSAGE_SHOWSETTING:
        Log().notice("CQZMessagePro::  QZ_MESSAGE_SHOWSETTING type=%d", int(p1));
        w->OnWindowMessage(QZ_WND_SETTINGS, 1, p1);
        break;
    case QZ_MESSAGE_APPINDEX:
        Log().notice("CQZMessagePro::  QZ_MESSAGE_APPINDEX type=%d", int(p1));
        // p1 chooses the target: 0 goes to the index, 1 to the notice. Other values, or a null p2,
        // are dropped after the log line.
        if (p1 == 0 && p2) w->OnWindowMessage(QZ_WND_APPINDEX, 0, p2);
        else if (p1 == 1 && p2) w->OnWindowMessage(QZ_WND_APPNOTICE, 1, p2);
        break;
    case QZ_MESSAGE_NOTIFIER:
        if (p2) w->ShowNotifier(reinterpret_cast<const void*>(p2));
        break;
    case QZ_MESSAGE_TRAY:
        Log().notice("CQZMessagePro::  QZ_MESSAGE_TRAY type=%d", int(p1));
        w->OnWindowMessage(QZ_WND_TRAY, uintptr_t(p1), p2);
        break;
    case QZ_MESSAGE_PERMISSION:
        w->OnPermissionsChanged();
        break;
    case QZ_MESSAGE_IMAPPCOUNT:
        if (p2) w->ShowIMAppIndexCount(*reinterpret_cast<const tagStatusBlock*>(p2));
        break;
    case QZ_MESSAGE_APPICONS:
        w->RefreshAppIndexIcons();
        break;
    case QZ_MESSAGE_REFRESH_WINDOW:
        Log().notice("CQZMessagePro::  QZ_MESSAGE_REFRESH_WINDOW");
        w->RefreshUserCard();
        break;
    case QZ_MESSAGE_SHOW_WINDOW:
        Log().notice("CQZMessagePro::  QZ_MESSAGE_SHOW_WINDOW ");
        w->SysShow(false);
        break;
    case QZ_MESSAGE_LOGIN:
        Log().notice("CQZMessagePro::  QZ_MESSAGE_LOGIN type=%d", int(p1));
        if (p1 == QZ_LOGIN_SUCCESS) {
            Log().notice("CQZMessagePro::Login Success!");
            // The reply, status and sign-in state are set before the broadcast, so modules that
            // react to it can already read them. The window is told last.
            if (p2) m_app->Paramter().Set(QZ_PARAM_LOGINREPLY, nullptr, reinterpret_cast<CCmdPacket*>(p2));
            // The value broadcast if the query does not write a status.
            int status = 1;
            m_app->Paramter().Query(QZ_PARAM_STATUS, nullptr, &status);
            m_app->LoginState().SetIMSignedIn(true);
            m_app->BroadcastModuleMsg(QZ_BROADCAST_LOGINOK, status, 0);
            w->OnSignedIn();
        } else if (p1 == QZ_LOGIN_PORTAL) {
            m_app->InitConfig();
            // Copied into the application before OnPortalRequired, so the login data is in place
            // when the state changes.
            if (p2) m_app->m_portalLogin = *reinterpret_cast<const tagYrbLoginInfo*>(p2);
            m_app->LoginState().OnPortalRequired();
            Log().notice("CQZMessagePro::TurnToYrbLogin");
        } else if (p1 == QZ_LOGIN_DOWNLOAD) {
            Log().notice("CQZMessagePro::ShowDownLoadStruture");
            w->ShowDownloadStructure();
        } else if (p1 == QZ_LOGIN_FAILED) {
            w->LoginFail(reinterpret_cast<void*>(p2));
        }
        break;
    default:
        Log().error("CQZMessagePro::OnMessageQZModuleMsg have new msg !");
        break;
    }
    return 0;
}

// These ids are queued to the IM module; the rest are delivered synchronously. For QZ_IM_FETCHMSG
// this returns true, the overload below passes synchronous as false, and the message goes to
// PostModuleMsg.
bool CQZMessagePro::IsQueuedIMMsg(int id) {
    return id == QZ_IM_FETCHMSG || id == QZ_IM_MENU_FLAG || id == QZ_IM_WNDSHOWN;
}

int CQZMessagePro::PostMessageToIM(int id, intptr_t p1, intptr_t p2) {
    return PostMessageToIM(id, p1, p2, !IsQueuedIMMsg(id));
}

int CQZMessagePro::PostMessageToIM(int id, intptr_t p1, intptr_t p2, bool synchronous) {
    Log().notice("CQZMessagePro::PostMessageToIM  MsgID = %u", unsigned(id));
    // Gives a module still waiting to be loaded the chance to load before it is looked up. If
    // there is none even then, the message is dropped, and the result is 0 as it is after a
    // delivery.
    m_app->LoadPendingIM();
    IQZModule* im = m_app->IMModule();
    if (!im) return 0;
    // Zeroed first, and the copies below stop one byte short of each field, so source and target
    // stay terminated even when a name is cut. The message lives on this stack frame, so its
    // address is no good after the return.
    tagModuleMsg msg{};
    msg.msgId = id;
    std::strncpy(msg.source, QZ_HOST_NAME, sizeof msg.source - 1);
    const char* name = im->GetName(nullptr);
    if (name) std::strncpy(msg.target, name, sizeof msg.target - 1);
    msg.param1 = p1;
    msg.param2 = p2;
    if (synchronous) im->DealModuleMsg(&msg);
    else im->PostModuleMsg(&msg);
    return 0;
}

void CQZMessagePro::SendMessageLoginCancel() {
    Log().notice("CQZMessagePro::SendMessageLoginCancel");
    // Passes the mode explicitly, so a change to IsQueuedIMMsg cannot turn this into a queued
    // message.
    PostMessageToIM(QZ_IM_LOGIN_CANCEL, 0, 0, true);
}

void CQZMessagePro::SendMessageSnapselComplete() {
    Log().notice("CQZMessagePro::SendMessageSnapselComplete");
    PostMessageToIM(QZ_IM_SNAPSEL_DONE, 0, 1, true);
}
