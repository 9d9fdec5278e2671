// The address-book module.
#include "contact/ContactModule.h"

#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>

#include "contact/ContactDB.h"
#include "contact/ContactPacket.h"
#include "contact/ContactWnd.h"
#include "qzmodule/QZHostAsk.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZHostTypes.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBOrgRecords.h"

namespace contact {
namespace {

// Stands in while no prompter has been set; it turns the key into text with LangText and leaves
// the box itself to ShowText.
class BoxPrompter : public IPrompter {
public:
    int Show(QWidget* owner, const char* key, Buttons buttons) override { return ShowText(owner, LangText(key), buttons); }
};

}  // namespace

// Callers compare the result with 1. A YesNo box gives 1 for Yes and 0 for No, and closing it or
// pressing Escape counts as No; any other button set shows a plain message and gives 1.
int IPrompter::ShowText(QWidget* owner, const QString& text, Buttons buttons) {
        if (buttons == YesNo)
            return QMessageBox::question(owner, QStringLiteral("QZ"), text, QMessageBox::Yes | QMessageBox::No) ==
                           QMessageBox::Yes
                       ? 1
                       : 0;
        QMessageBox::information(owner, QStringLiteral("QZ"), text, QMessageBox::Ok);
        return 1;
}

namespace {

IPrompter* g_prompter = nullptr;
std::mutex g_moduleLock;
ContactModule* g_module = nullptr;

QString FromUtf16(const void* p) { return QString::fromStdU16String(*static_cast<const std::u16string*>(p)); }
std::string Utf8(const void* p) { return FromUtf16(p).toStdString(); }

}  // namespace

// The pointer is kept without taking ownership, so the prompter must outlive its use here; passing
// null brings back the built-in box.
void SetPrompter(IPrompter* prompter) { g_prompter = prompter; }

IPrompter& Prompter() {
    static BoxPrompter box;
    return g_prompter ? *g_prompter : box;
}

QString LangText(const char* key) {
    CQZSkin* skin = CQZSkin::GetInstance();
    return skin ? skin->GetLangTextInfo(QString::fromLatin1(key)) : QString();
}

// Two results count as untranslated: an empty text, which LangText also gives when there is no
// skin, and the key itself coming back.
QString LangTextOr(const char* key, const QString& fallback) {
    const QString text = LangText(key);
    return text.isEmpty() || text == QLatin1String(key) ? fallback : text;
}

// The lock keeps two threads from creating two modules. The host counts on the creating call
// alone; while the module exists a different host is ignored.
ContactModule* ModuleInstance(IQZApp* host) {
    std::lock_guard<std::mutex> g(g_moduleLock);
    if (!g_module) g_module = new ContactModule(host);
    return g_module;
}

void DestroyModule() {
    std::lock_guard<std::mutex> g(g_moduleLock);
    delete g_module;
    g_module = nullptr;
}

}  // namespace contact

ContactModule::ContactModule(IQZApp* host) : m_relay(new QObject), m_host(host) {}

// The order matters: the queue's handler posts through m_relay, so the queue is stopped before the
// relay is deleted, and the panel goes last because posts delivered through the relay use it.
ContactModule::~ContactModule() {
    Stop();
    delete m_relay;  // drops posts not yet delivered
    delete m_panel.data();
}

int ContactModule::Init() { return 0; }

const char* ContactModule::GetName(char* buffer) {
    // Copies a fixed seven bytes, so a non-null buffer needs room for at least seven.
    if (buffer) std::memcpy(buffer, contact::kModuleName, 7);
    return contact::kModuleName;
}

int ContactModule::ShowWnd(QWidget* parent) {
    if (m_panel) return 0;
    m_panel = new CContactWnd(this, parent);
    m_panel->setObjectName(QStringLiteral("contact.panel"));
    SendUpdateTime(false);
    return 0;
}

QWidget* ContactModule::GetWnd() { return m_panel; }

int ContactModule::Start() {
    tagXnsRegistration reg{u"contact", u"XNS_QZ_CONTACT"};
    tagModuleMsg msg{};
    msg.msgId = QZ_IM_REGISTER_XNS;
    msg.sync = 0;
    std::strcpy(msg.source, contact::kModuleName);
    std::strcpy(msg.target, contact::kTalkhubName);
    msg.param2 = reinterpret_cast<intptr_t>(&reg);
    if (m_host) m_host->SendModuleMsg(&msg);
    // A queued record's parameters are not carried: what they point to may be gone.
    m_queue.Start("contact-queue", [this](int32_t id, intptr_t) {
        // The queued call runs in the thread that m_relay belongs to, whatever thread the queue's
        // handler runs in. The panel is tested at delivery rather than at posting, since it may be
        // gone by then.
        QMetaObject::invokeMethod(
            m_relay, [this, id] { if (m_panel) m_panel->WindowMessage(static_cast<uint32_t>(id), 0, 0); },
            Qt::QueuedConnection);
    });
    return 0;
}

bool ContactModule::PreTranslateMessage(QObject*, QEvent*) { return false; }

// The id decides what in and out are cast to, so a caller must pass exactly the types of that
// case. The answer is 1 for success and 0 for a missing pointer, an unknown id, a failed lookup or
// no store.
int ContactModule::Query(int id, void* in, void* out) {
    CContactDBManager* db = CContactDBManager::GetInstance();
    if (!db) return 0;
    switch (id) {
    case 3025: {
        if (!out) return 0;
        // The vector receives records the caller has to delete, as CContactWnd::LoadTree does.
        return db->GetContactTypeInfo(*static_cast<std::vector<tagContactTypeInfo*>*>(out)) ? 1 : 0;
    }
    case 3026: {
        if (!in || !out) return 0;
        *static_cast<std::u16string*>(out) = db->GetContactTypeName(static_cast<tagContactTypeInfo*>(in));
        return 1;
    }
    case 3027: {
        if (!in || !out) return 0;
        return db->GetContactInfo(*static_cast<std::vector<tagContactInfo*>*>(out), *static_cast<uint32_t*>(in)) ? 1
                                                                                                                 : 0;
    }
    case 3028: {
        if (!in || !out) return 0;
        return db->GetContactInfoByID(static_cast<tagContactInfo*>(out), *static_cast<uint32_t*>(in)) ? 1 : 0;
    }
    case 3029: {
        if (!in || !out) return 0;
        return db->FindContact(contact::Utf8(in), *static_cast<std::list<tagContactInfo>*>(out)) ? 1 : 0;
    }
    case 3030: {
        if (!in || !out) return 0;
        return db->GetContactInfoFromMobile(contact::Utf8(in), *static_cast<tagContactInfo*>(out)) ? 1 : 0;
    }
    case 3031: {
        if (!in || !out) return 0;
        return db->IsExist(contact::Utf8(in), *static_cast<uint32_t*>(out)) ? 1 : 0;
    }
    default:
        return 0;
    }
}

int ContactModule::Set(int, void*, void*) { return 0; }

// Delivers at once with both parameters intact, unlike PostModuleMsg, whose queue passes on the id
// alone. Without a panel the message is dropped and 0 returned.
int ContactModule::DealModuleMsg(tagModuleMsg* msg) {
    if (!msg || !m_panel) return 0;
    return static_cast<int>(m_panel->WindowMessage(static_cast<uint32_t>(msg->msgId),
                                                   static_cast<uintptr_t>(msg->param1), msg->param2));
}

int ContactModule::PostModuleMsg(tagModuleMsg* msg) { return m_queue.Post(msg); }

int ContactModule::Stop() {
    m_queue.Stop();
    return 1;
}

int ContactModule::Close() { return 0; }

// param2 travels as a bare address, often of an object on the caller's stack, so it has to be
// valid for the whole call. Without a host nothing is sent and the result is 0.
int ContactModule::SendToTalkhub(int id, intptr_t param1, void* param2) {
    if (!m_host) return 0;
    tagModuleMsg msg{};
    msg.msgId = id;
    msg.sync = 1;
    std::strcpy(msg.source, contact::kModuleName);
    std::strcpy(msg.target, contact::kTalkhubName);
    msg.param1 = param1;
    msg.param2 = reinterpret_cast<intptr_t>(param2);
    return m_host->SendModuleMsg(&msg);
}

int ContactModule::SendCmdPacket(CCmdPacket& packet) { return SendToTalkhub(QZ_IM_SEND_PACKET, 0, &packet); }

uint32_t ContactModule::GetLocalUserId() { return qzhost::MyUserId(m_host); }

std::u16string ContactModule::GetUserPath() { return qzhost::UserFolder(m_host); }

bool ContactModule::IsOnline() { return qzhost::IsOnline(m_host); }

bool ContactModule::HasPermission(int item) {
    // Stays 0 when there is no host or the query writes nothing, so permission is refused unless
    // the answer is exactly 1.
    int answer = 0;
    if (m_host) m_host->Query(QZ_HOST_NAME, QZ_PARAM_PERMISSION, &item, &answer);
    return answer == 1;
}

bool ContactModule::CheckOnline() {
    if (IsOnline()) return true;
    contact::Prompter().Show(m_panel, "offline.do.waining", contact::IPrompter::Ok);
    return false;
}

CCmdPacket ContactModule::NewPacket(const char* cmd) {
    const uint32_t uid = GetLocalUserId();
    return CCmdPacket(contact::kXns, cmd, uid, uid);
}

// Changes nothing locally. The store and the tree follow when a server packet reaches
// CContactWnd::OnServerPacket, and 0 is returned when offline.
int ContactModule::SendAddContactInfo(const tagContactInfo& record) {
    if (!CheckOnline()) return 0;
    CCmdPacket p = NewPacket("C2S_ADD_CONTACT_INFO");
    contact::PutContactInfoToCmdPacket(record, p);
    return SendCmdPacket(p);
}

int ContactModule::SendAddContactType(const tagContactTypeInfo& group) {
    if (!CheckOnline()) return 0;
    CCmdPacket p = NewPacket("C2S_ADD_CONTACTTYPE_INFO");
    contact::PutContactTypeToCmdPacket(group, p);
    return SendCmdPacket(p);
}

int ContactModule::SendDeleteContactInfo(uint32_t id) {
    if (!CheckOnline()) return 0;
    CCmdPacket p = NewPacket("C2S_DELETE_CONTACT_INFO");
    p.PutAttribUL("ulDeleteContactID", id);
    return SendCmdPacket(p);
}

int ContactModule::SendDeleteContactType(uint32_t id) {
    if (!CheckOnline()) return 0;
    CCmdPacket p = NewPacket("C2S_DELETE_CONTACTTYPE_INFO");
    p.PutAttribUL("ulDeleteContactTypeID", id);
    return SendCmdPacket(p);
}

// Has no online test, so ShowWnd can call it without raising the offline box. A full request sends
// stamp 0; otherwise the stored stamp goes out, for example 1500 if the store holds 1500.
int ContactModule::SendUpdateTime(bool full) {
    CCmdPacket p = NewPacket("C2S_UPDATE_TIME");
    uint32_t stamp = 0;
    if (!full) {
        // talkhub's stamp only for a book never synchronised (no stored stamp at all); a
        // stored 0 is a download anew that has not finished.
        CContactDBManager* db = CContactDBManager::GetInstance();
        if (!(db && db->GetTimeStamp(1, stamp)) && m_host)
            m_host->Query(contact::kTalkhubName, QZ_IMQ_STAMP_CONTACT, nullptr, &stamp);
    }
    p.PutAttribUL("updatetime", stamp);
    return SendCmdPacket(p);
}
