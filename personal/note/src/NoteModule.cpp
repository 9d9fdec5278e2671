// The notes module.
#include "note/NoteModule.h"

#include <atomic>
#include <cstring>

#include <QMessageBox>
#include <QMetaObject>

#include "NoteLog.h"
#include "note/NoteDB.h"
#include "note/NoteWnd.h"
#include "qzmodule/QZHostAsk.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZHostTypes.h"
#include "qzui/QZSkin.h"

namespace note {
namespace {

// Connects the notes panel to the host program: it creates the module, forwards host messages to
// the panel and turns notes into packets. Messages reach the panel directly through DealModuleMsg,
// or through PostModuleMsg and a queue whose handler passes them to the thread of m_relay.
// Outgoing packets and the registration share SendModuleMsg. Start touches the reminder and its
// timers only if ShowWnd has already built the panel, and teardown stops the queue before the
// objects it uses are deleted.
class BoxPrompter : public IPrompter {
public:
    void Show(QWidget* owner, const char* key) override {
        QMessageBox::information(owner, QStringLiteral("QZ"), LangText(key), QMessageBox::Ok);
    }
};

// Not owned here; while it is null, Prompter falls back to the message box.
IPrompter* g_prompter = nullptr;
std::mutex g_moduleLock;
CNoteModule* g_module = nullptr;
// Set by the constructor and read without g_moduleLock, which is why it is atomic.
std::atomic<CNoteModule*> g_current{nullptr};

std::string Utf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }
std::u16string Wide(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

}  // namespace

void SetPrompter(IPrompter* prompter) { g_prompter = prompter; }

IPrompter& Prompter() {
    static BoxPrompter box;
    return g_prompter ? *g_prompter : box;
}

// With no skin the key itself is returned, so the interface still shows some text.
QString LangText(const char* key) {
    CQZSkin* skin = CQZSkin::GetInstance();
    return skin ? skin->GetLangTextInfo(QString::fromLatin1(key)) : QString::fromLatin1(key);
}

// The host counts only on the call that creates the module; later calls return the existing one
// and ignore the argument.
CNoteModule* ModuleInstance(IQZApp* host) {
    std::lock_guard<std::mutex> g(g_moduleLock);
    if (!g_module) g_module = new CNoteModule(host);
    return g_module;
}

// The lock is held while the destructor runs, and std::mutex is not recursive, so nothing in that
// teardown may call ModuleInstance or DestroyModule.
void DestroyModule() {
    std::lock_guard<std::mutex> g(g_moduleLock);
    delete g_module;
    g_module = nullptr;
}

}  // namespace note

CNoteModule::CNoteModule(IQZApp* host) : m_host(host), m_relay(new QObject) { note::g_current = this; }

CNoteModule::~CNoteModule() {
    // The queue must stop before m_relay is deleted, since its handler posts to that object.
    Stop();
    delete m_relay;  // drops posts not yet delivered
    delete m_panel.data();
    CNoteModule* self = this;
    // Clears the pointer only if it still names this object, so a module built later keeps its
    // place.
    note::g_current.compare_exchange_strong(self, nullptr);
}

CNoteModule* CNoteModule::Instance() { return note::g_current.load(); }

int CNoteModule::Init() { return 0; }

const char* CNoteModule::GetName(char* buffer) {
    // A buffer that is not null needs room for 5 bytes. With null, the caller just gets the
    // constant.
    if (buffer) std::memcpy(buffer, note::kModuleName, 5);
    return note::kModuleName;
}

// The first call builds the panel and leaves it hidden; a later call shows it. The parent is used
// only when building.
int CNoteModule::ShowWnd(QWidget* parent) {
    if (m_panel) {
        m_panel->show();
        return 0;
    }
    m_panel = new CNoteWnd(this, parent);
    m_panel->setObjectName(QStringLiteral("note.panel"));
    m_panel->hide();
    return 0;
}

QWidget* CNoteModule::GetWnd() { return m_panel; }

int CNoteModule::Start() {
    note::NoteLog().info("note start!");
    if (m_panel) {
        m_panel->Remind().running = true;
        // Starts the reminder window at the present, so moments that passed before Start are not
        // fired.
        m_panel->Remind().Restart();
        m_panel->SetTimer(CNoteWnd::TIMER_REMIND, 900);
        m_panel->SetTimer(CNoteWnd::TIMER_SYNC, 10000);
    }
    tagXnsRegistration reg{u"note", u"XNS_NOTE"};
    // The registration lives on the stack, so its address is good only until this call returns.
    SendModuleMsg(QZ_IM_REGISTER_XNS, QZ_IM_MODULE_NAME, &reg);
    // The handler does not touch the panel itself but queues a call to the thread where m_relay
    // lives. The panel is tested on delivery, because it may have gone since the post. Only the id
    // and param1 travel; the last argument is 0.
    m_queue.Start("note-queue", [this](int32_t id, intptr_t param1) {
        QMetaObject::invokeMethod(
            m_relay,
            [this, id, param1] {
                if (m_panel) m_panel->WindowMessage(static_cast<uint32_t>(id), static_cast<uintptr_t>(param1), 0);
            },
            Qt::QueuedConnection);
    });
    return 0;
}

bool CNoteModule::PreTranslateMessage(QObject*, QEvent*) { return false; }

int CNoteModule::Query(int, void*, void*) { return 1; }

int CNoteModule::Set(int, void*, void* value) { return value ? 1 : 0; }

// Runs on the caller's thread and returns the panel's answer, or 0 without a message or a panel.
int CNoteModule::DealModuleMsg(tagModuleMsg* msg) {
    if (!msg || !m_panel) return 0;
    return static_cast<int>(
        m_panel->WindowMessage(static_cast<uint32_t>(msg->msgId), static_cast<uintptr_t>(msg->param1), msg->param2));
}

int CNoteModule::PostModuleMsg(tagModuleMsg* msg) { return m_queue.Post(msg); }

// The destructor calls this again after an explicit stop, so both steps have to bear being
// repeated.
int CNoteModule::Stop() {
    note::NoteLog().info("note stop!");
    if (m_panel) m_panel->StopAll();
    m_queue.Stop();
    return 1;
}

int CNoteModule::Close() {
    if (m_panel) m_panel->Remind().CloseDB();
    return 0;
}

uint32_t CNoteModule::GetMyUserID() { return qzhost::MyUserId(m_host); }

std::u16string CNoteModule::GetUserPath() { return qzhost::UserFolder(m_host); }

bool CNoteModule::IsOnline() { return qzhost::IsOnline(m_host); }

bool CNoteModule::GetUserInfo(uint32_t id, tagUserInfo& user) {
    return m_host && m_host->Query(QZ_IM_MODULE_NAME, QZ_IMQ_USERINFO, &id, &user) != 0;
}

bool CNoteModule::GetDepartNotifyObj(IDlgMultiUserNotify** notify) {
    if (!notify) return false;
    *notify = nullptr;
    return m_host && m_host->Query(QZ_IM_MODULE_NAME, QZ_IMQ_CLIENT, nullptr, notify) != 0;
}

int CNoteModule::SendModuleMsg(int id, const char* target, void* param2) {
    if (!m_host) return 0;
    // Zeroed so that the copies below, limited to one byte less than the arrays, stay terminated;
    // longer names are cut.
    tagModuleMsg msg{};
    msg.msgId = id;
    msg.sync = 1;
    std::strncpy(msg.source, GetName(nullptr), sizeof msg.source - 1);
    std::strncpy(msg.target, target, sizeof msg.target - 1);
    msg.param2 = reinterpret_cast<intptr_t>(param2);
    return m_host->SendModuleMsg(&msg);
}

int CNoteModule::SendCmdPacket(CCmdPacket& packet) { return SendModuleMsg(QZ_IM_SEND_PACKET, QZ_IM_MODULE_NAME, &packet); }

// The attribute names must match those in PacketToNote, and some differ from the fields: isremind
// travels as "noticetype" and icircle as "circletype". Text goes out as UTF-8.
void CNoteModule::NoteToPacket(const stNoteInfo& n, CCmdPacket& p) {
    p.PutAttrib("guid", note::Utf8(n.strGUID));
    p.PutAttribUL("noticetype", static_cast<uint32_t>(n.isremind));
    p.PutAttribUL("state", static_cast<uint32_t>(n.state));
    p.PutAttribUL("important", static_cast<uint32_t>(n.important));
    p.PutAttribUL("urgency", static_cast<uint32_t>(n.urgency));
    p.PutAttribUL("circletype", static_cast<uint32_t>(n.icircle));
    p.PutAttrib("weekcircle", note::Utf8(n.circle));
    p.PutAttribUL("remindtime", n.ulremindtime);
    p.PutAttrib("title", note::Utf8(n.theme));
    p.PutAttrib("content", note::Utf8(n.content));
    p.PutAttrib("reminduser", note::Utf8(n.remindobjectid));
}

// Overwrites just the fields that NoteToPacket writes; anything else in n keeps its value.
void CNoteModule::PacketToNote(const CCmdPacket& p, stNoteInfo& n) {
    n.strGUID = note::Wide(p.GetAttrib("guid"));
    n.isremind = static_cast<int>(p.GetAttribUL("noticetype"));
    n.state = static_cast<int>(p.GetAttribUL("state"));
    n.important = static_cast<int>(p.GetAttribUL("important"));
    n.urgency = static_cast<int>(p.GetAttribUL("urgency"));
    n.icircle = static_cast<int>(p.GetAttribUL("circletype"));
    n.circle = note::Wide(p.GetAttrib("weekcircle"));
    n.ulremindtime = p.GetAttribUL("remindtime");
    n.theme = note::Wide(p.GetAttrib("title"));
    n.content = note::Wide(p.GetAttrib("content"));
    n.remindobjectid = note::Wide(p.GetAttrib("reminduser"));
}

int CNoteModule::NetNoteToServer(const stNoteInfo& n) {
    const uint32_t me = GetMyUserID();
    CCmdPacket p(note::kXns, "NET_NOTE_INFO", me, me);
    NoteToPacket(n, p);
    note::NoteLog().info("CNoteModule::NetNoteToServer");
    return SendCmdPacket(p);
}

int CNoteModule::UpdateNote() {
    const uint32_t me = GetMyUserID();
    CCmdPacket p(note::kXns, "DOWNLOAD_NET_NOTE", me, me);
    uint32_t stamp = 0;
    if (CNoteDBManager* db = CNoteDBManager::GetInstance()) db->GetTimeStamp(1, &stamp);
    // The host is asked only when the database gave no stamp. If it has none either, 0 is sent.
    if (stamp == 0 && m_host) m_host->Query(QZ_IM_MODULE_NAME, QZ_IMQ_STAMP_NOTE, nullptr, &stamp);
    p.PutAttribUL("updatetime", stamp);
    note::NoteLog().info("CNoteModule::UpdateNote");
    return SendCmdPacket(p);
}
