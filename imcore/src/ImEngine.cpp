// The engine operations of the session that the organisation and group windows call.
#include <ctime>

#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "srvlink/DBManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/ImReceive.h"
#include "talkhub/ImSession.h"
#include "talkhub/TalkhubModule.h"
#include "talkhub/UiThread.h"
#include "talkhub/UsageCount.h"

namespace talkhub {

namespace {

// Tells whether the handler expects the address of the whole message in lParam. For two ids this
// depends on wParam: EM_MOBILEMSG with 7 carries the message, with any other value just its plain
// lParam.
bool HasPayload(const tagEngineMsg& m) {
    switch (m.id) {
    case EM_SNS_POPUP:
    case EM_USERCARD:
    case EM_SETWINDOWTOP:
    case EM_USERS_TEMPGROUP:
    case EM_USERS_TEMPGROUP2:
    case EM_MAIL_USERS:
    case EM_OPEN_ADDRESS:
        return true;
    case EM_MOBILEMSG:
        return m.wParam == 7;
    case EM_PHONEMEETING:
        return m.wParam == 200;
    default:
        return false;
    }
}

}  // namespace

bool ImSession::SendData(const CCmdPacket& packet) { return m_manager ? m_manager->SendPacket(packet) : false; }

intptr_t ImSession::SendEngineMsg(const tagEngineMsg& msg) {
    if (msg.id == EM_SHOW_LEAVEMSG || msg.id == EM_DISCARD_LEAVEMSG) {
        // The conversation lives in this stack frame, so its address is good only until
        // WindowMessage returns. A handler that needs it longer must copy it.
        tagConversation conv;
        conv.cls = static_cast<int32_t>(msg.wParam);
        conv.id = static_cast<uint32_t>(msg.lParam);
        conv.keyText = QZ_Base::UnicodeToUtf8(msg.text1);
        return WindowMessage(msg.id, reinterpret_cast<uintptr_t>(&conv), 0);
    }
    // The window to bring forward travels as wParam, as the chat windows send it.
    if (msg.id == EM_SETWINDOWTOP && !msg.wParam)
        return WindowMessage(msg.id, reinterpret_cast<uintptr_t>(msg.widget), reinterpret_cast<intptr_t>(&msg));
    // EM_SETWINDOWTOP with a wParam already set also ends up here and keeps that wParam.
    if (HasPayload(msg)) return WindowMessage(msg.id, msg.wParam, reinterpret_cast<intptr_t>(&msg));
    return WindowMessage(msg.id, msg.wParam, msg.lParam);
}

// Takes the message by value so that it can move into the posted job. Without a UI thread object
// it is handled at once, on the caller's thread.
void ImSession::PostEngineMsg(tagEngineMsg msg) {
    UiThread* ui = m_module.Ui();
    if (!ui) {
        SendEngineMsg(msg);
        return;
    }
    // The weak pointer drops the job if the session has gone by then. Addresses held in wParam or
    // lParam are copied as plain numbers, so what they point to must outlive the wait.
    ui->Post([this, alive = std::weak_ptr<int>(m_alive), msg = std::move(msg)] {
        if (alive.lock()) SendEngineMsg(msg);
    });
}

int ImSession::HostQuery(int id, void* in, void* out) { return m_module.HostQuery(id, in, out); }
int ImSession::QueryContact(int id, void* in, void* out) { return m_module.QueryContact(id, in, out); }
int ImSession::HostSet(int id, void* in, void* value) { return m_module.HostSet(id, in, value); }
tagUserInfo ImSession::LocalUser() { return m_module.LocalUser(); }
int ImSession::PermissionValue(int item) { return m_module.PermissionValue(item); }
CDBManager* ImSession::Store() { return CDBManager::GetInstance(); }

// Gives 0 without a manager, so a caller testing for 1 takes that as a no.
int ImSession::SendToChatMsgManager(uint32_t kind, void* data, void* value) {
    return m_manager ? m_manager->SendToChatMsgManager(kind, data, value) : 0;
}

void ImSession::AddCmdPacketToVector(const CCmdPacket& packet, uint32_t key, const std::string& text, uint32_t kind,
                                     bool popup, bool store) {
    if (m_waiting) m_waiting->AddCmdPacketToVector(packet, key, text, kind, popup, store);
}

bool ImSession::SendOk(uint32_t msgid, int kind) { return m_client ? m_client->SendOk(msgid, 0, kind) : false; }

void ImSession::PlayMsgSound() {
    // Both the general sound switch and the one for messages must be on.
    if (!m_user.enableSound || !m_user.enableSoundMsg) return;
    if (m_client) m_client->PlaySound(m_user.soundMsg);
}

uint32_t ImSession::Now() {
    // A clock function that has been set takes precedence over the system time.
    return m_wallClock ? m_wallClock() : static_cast<uint32_t>(std::time(nullptr));
}

void ImSession::OnDepartOnlineCount(const CCmdPacket& packet) {
    m_views.UpdateDepartCard(packet.GetAttribUL("departid"), packet.GetAttribUL("usercount"),
                             packet.GetAttribUL("onlinecount"));
}

void ImSession::OnDepartUserCount(const CCmdPacket& packet) {
    m_views.OnDepartUserCount(packet);
    if (m_client) m_client->OnDepartUserCount(packet);
}

void ImSession::MailToDepartUsers(const CCmdPacket& packet) {
    // The window's account requests know which department list is pending.
    m_window.OnDepartUserEmail(packet);
}

// The namespace prefix is needed: inside the class the plain name finds this one-argument method,
// which hides the free function.
void ImSession::CountAppUse(const std::u16string& name) { talkhub::CountAppUse(m_module.UserConfigPath(), name); }

}  // namespace talkhub
