/*
 * Stands in for the chat engine: it writes calls to a journal as text, keeps copies of packets and
 * messages, and answers queries from public fields or through the fake host. m_lock guards the
 * copies only; the public fields are read without it, so a test should set them before other
 * threads use the engine. Recording methods write the journal line first and store the copy after,
 * so a thread that sees a line may not find the copy yet. The callbacks run with m_lock free and
 * may call back into the engine.
 */
#include "FakeEngine.h"

#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"

namespace imkit {

namespace {
// Takes an unsigned value, so a bool prints as 0 or 1. Signed values such as lParam go through
// std::to_string instead, or -1 would print as a huge number.
std::string N(uint64_t v) { return std::to_string(v); }
}  // namespace

// Returns a copy made under the lock, so the caller can walk it while other threads go on sending;
// the getters below do the same.
std::vector<CCmdPacket> FakeEngine::Sent() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sent;
}

std::vector<talkhub::tagEngineMsg> FakeEngine::Messages() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_messages;
}

std::vector<FakeEngine::Waiting> FakeEngine::Queued() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_queued;
}

std::vector<FakeEngine::ChatEvent> FakeEngine::ChatEvents() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_chat;
}

std::vector<CCmdPacket> FakeEngine::Packets(const std::string& name) const {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<CCmdPacket> out;
    for (auto& [n, p] : m_packets)
        if (n == name) out.push_back(p);
    return out;
}

// The journal and the lists are emptied under separate locks, so a call made meanwhile can leave
// its trace in just one of them. The public state fields are kept.
void FakeEngine::Clear() {
    journal.Clear();
    std::lock_guard<std::mutex> g(m_lock);
    m_sent.clear();
    m_messages.clear();
    m_queued.clear();
    m_chat.clear();
    m_packets.clear();
}

void FakeEngine::KeepPacket(const std::string& name, const CCmdPacket& packet) {
    journal.Add(name + " " + packet.GetCmd());
    std::lock_guard<std::mutex> g(m_lock);
    m_packets.emplace_back(name, packet);
}

uint32_t FakeEngine::OwnUserId() { return ownId; }
uint32_t FakeEngine::SystemType() { return systemType; }
bool FakeEngine::HasAddressBook() { return addressBook; }
bool FakeEngine::IsSignedIn() { return signedIn; }

bool FakeEngine::SendData(const CCmdPacket& packet) {
    journal.Add("SendData " + packet.GetXns() + " " + packet.GetCmd() + (linked ? "" : " dropped"));
    // With the link down the journal line ends in " dropped" and the packet does not reach Sent().
    if (!linked) return false;
    std::lock_guard<std::mutex> g(m_lock);
    m_sent.push_back(packet);
    return true;
}

intptr_t FakeEngine::SendEngineMsg(const talkhub::tagEngineMsg& msg) {
    journal.Add("SendEngineMsg " + N(msg.id) + " " + N(msg.wParam) + " " + std::to_string(msg.lParam));
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_messages.push_back(msg);
    }
    // Runs after the message is stored and the lock released, so the callback can already find it
    // in Messages(). Without a callback the result is 0.
    return onMessage ? onMessage(msg) : 0;
}

// Posted messages join the same list as sent ones, but onMessage is not called for them.
void FakeEngine::PostEngineMsg(talkhub::tagEngineMsg msg) {
    journal.Add("PostEngineMsg " + N(msg.id) + " " + N(msg.wParam) + " " + std::to_string(msg.lParam));
    std::lock_guard<std::mutex> g(m_lock);
    m_messages.push_back(std::move(msg));
}

int FakeEngine::HostQuery(int id, void* in, void* out) {
    journal.Add("HostQuery " + std::to_string(id));
    // Without a host the result is 0, the same as for an unanswered query, and `out` is left as it
    // was.
    return host ? host->Query(QZ_HOST_NAME, id, in, out) : 0;
}

int FakeEngine::QueryContact(int id, void* in, void* out) {
    journal.Add("QueryContact " + std::to_string(id));
    return host ? host->Query("contact", id, in, out) : 0;
}

int FakeEngine::HostSet(int id, void* in, void* value) {
    journal.Add("HostSet " + std::to_string(id));
    return host ? host->Set(QZ_HOST_NAME, id, in, value) : 0;
}

// Writes no journal line of its own, though the host logs the query. Without a host the user is
// default-constructed.
tagUserInfo FakeEngine::LocalUser() {
    tagUserInfo user;
    if (host) host->Query(QZ_HOST_NAME, QZ_PARAM_USERINFO, nullptr, &user);
    return user;
}

int FakeEngine::PermissionValue(int item) {
    journal.Add("PermissionValue " + std::to_string(item));
    if (!host) return 0;
    int32_t block[2] = {item, 0};
    int32_t value = 0;
    // The item goes in through the first int of the block. `value` starts at 0, so an unanswered
    // query reads as 0.
    host->Query(QZ_HOST_NAME, QZ_PARAM_PERMISSION, &block[0], &value);
    return value;
}

// Falls back to a member object, so callers get a valid reference even when no views are set.
talkhub::IModuleViews& FakeEngine::Views() { return views ? *views : m_noViews; }

int FakeEngine::SendToChatMsgManager(uint32_t kind, void* data, void* value) {
    ChatEvent e;
    e.kind = kind;
    e.value = reinterpret_cast<uintptr_t>(value);
    // The kind decides what `data` points at: a packet for 1 to 3, an id for 4 to 19; for other
    // kinds it is not read. Kind 5 with an id of 42 gives "Chat 5 42", kind 20 gives "Chat 20 0".
    if (kind >= 1 && kind <= 3 && data) {
        e.hasPacket = true;
        e.packet = *static_cast<const CCmdPacket*>(data);
    } else if (kind >= 4 && kind <= 19 && data) {
        e.id = *static_cast<const uint32_t*>(data);
    }
    journal.Add("Chat " + N(kind) + (e.hasPacket ? " " + e.packet.GetCmd() : " " + N(e.id)));
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_chat.push_back(e);
    }
    // The callback gets the raw pointers, so it can write an answer through them.
    return onChatEvent ? onChatEvent(kind, data, value) : 0;
}

void FakeEngine::AddCmdPacketToVector(const CCmdPacket& packet, uint32_t key, const std::string& text,
                                      uint32_t kind, bool popup, bool store) {
    // The text is left out of the journal line; a test finds it through Queued().
    journal.Add("AddCmdPacketToVector " + packet.GetCmd() + " " + N(key) + " " + N(kind) + " " + N(popup) + " " +
                N(store));
    std::lock_guard<std::mutex> g(m_lock);
    m_queued.push_back({packet, key, text, kind, popup, store});
}

bool FakeEngine::SendOk(uint32_t msgid, int kind) {
    journal.Add("SendOk " + N(msgid) + " " + std::to_string(kind));
    return true;
}

void FakeEngine::PlayMsgSound() { journal.Add("PlayMsgSound"); }

uint32_t FakeEngine::Now() { return now; }

void FakeEngine::AddStatusArrived(int kind, uint32_t id) {
    journal.Add("AddStatusArrived " + std::to_string(kind) + " " + N(id));
}

bool FakeEngine::IsGroupStatusFetched(uint32_t groupid) {
    // A group counts as fetched only if the test listed it in fetchedGroups.
    for (uint32_t id : fetchedGroups)
        if (id == groupid) return true;
    return false;
}

// These three share one list, told apart by the name that Packets() filters on.
void FakeEngine::OnDepartOnlineCount(const CCmdPacket& packet) { KeepPacket("OnDepartOnlineCount", packet); }
void FakeEngine::OnDepartUserCount(const CCmdPacket& packet) { KeepPacket("OnDepartUserCount", packet); }
void FakeEngine::MailToDepartUsers(const CCmdPacket& packet) { KeepPacket("MailToDepartUsers", packet); }

void FakeEngine::CountAppUse(const std::u16string& name) {
    journal.Add("CountAppUse " + QZ_Base::UnicodeToUtf8(name));
}

}  // namespace imkit
