/*
 * Plays the host for a disk module, with loopback servers behind it. Messages sent by the module
 * come to Route, which registers namespaces, puts packets on the server link, records notices or
 * passes the message on by target name. Packets from the link come to OnRecvCmdPacket, which
 * either updates the connected flag or looks up the module registered for the namespace and sends
 * the packet to it through the same messaging. A namespace therefore has to be registered before
 * its packets arrive, or they are dropped. m_lock guards the tables and is released before a
 * module is called.
 */
#include "diskserver/DiskHost.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"

namespace diskserver {

DiskHost::DiskHost(uint32_t userId, const std::u16string& userFolder) {
    tagUserInfo user;
    user.userid = userId;
    user.realname = "Disk User";
    SetUser(user);
    SetText(QZ_PARAM_USERFOLDER, userFolder);
    SetInt(QZ_PARAM_ONLINE, 1);
    // The handler captures `this`, so the destructor takes it off again.
    OnModuleMsg([this](tagModuleMsg* msg) { return Route(msg); });
}

DiskHost::~DiskHost() {
    // The link goes first, so that no packet comes in for this host while the servers are being
    // stopped.
    if (m_link) m_link->Release();
    // The disk service goes before the servers that call it: packets still on their way
    // (a request sent just before teardown) must find no freed service.
    m_im.Stop();
    m_c2n.Stop();
    OnModuleMsg(nullptr);
}

bool DiskHost::Connect() { return ConnectTo(Serve()); }

uint16_t DiskHost::Serve() {
    m_c2n.SetAnswer("127.0.0.1", m_im.Port(), 1000);
    return m_c2n.Port();
}

// The result tells only how the start went. Connected() turns true later, when a status packet
// reaches OnRecvCmdPacket.
bool DiskHost::ConnectTo(uint16_t port) {
    m_link = CreateSRVLINKManager(*this);
    if (!m_link) return false;
    tagServerRecord r;
    r.host = u"127.0.0.1";
    r.port = port;
    return m_link->Connect(r);
}

// With m_link null, packets the module still sends are dropped in Route. The flag is cleared by
// hand, since no status packet is to be expected from a released link.
void DiskHost::Disconnect() {
    if (m_link) m_link->Release();
    m_link = nullptr;
    m_connected = false;
}

void DiskHost::DropSession() { m_im.Close(0); }

// The library is opened once: a second call with another path keeps the first one and just asks
// GetModule again. RTLD_NOW resolves the functions at once, so a missing one shows up here as an
// error instead of at its first call.
IQZModule* DiskHost::Load(const std::string& path) {
    if (!m_library) m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        m_error = dlerror();
        return nullptr;
    }
    auto get = reinterpret_cast<PFN_GetModule>(dlsym(m_library, "GetModule"));
    if (!get) {
        m_error = "no GetModule";
        return nullptr;
    }
    m_module = get(this);
    return m_module;
}

void* DiskHost::Symbol(const char* name) { return m_library ? dlsym(m_library, name) : nullptr; }

void DiskHost::SetUserRecord(const tagUserInfo& user) {
    std::lock_guard<std::mutex> g(m_lock);
    m_users[user.userid] = user;
}

void DiskHost::SetTalkhubText(int id, uint32_t in, const std::u16string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    m_texts[{id, in}] = text;
}

std::vector<tagXnsRegistration> DiskHost::Registrations() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_registrations;
}

std::vector<tagNotifier> DiskHost::Notices() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_notices;
}

// `out` has to point to a tagUserInfo for QZ_IMQ_USERINFO and to a u16string for other ids, as the
// casts check nothing. A null `in` looks up key 0, and a missing entry or null `out` gives 0.
int DiskHost::Query(const char* target, int id, void* in, void* out) {
    if (target && std::strcmp(target, "talkhub") == 0) {
        std::lock_guard<std::mutex> g(m_lock);
        const uint32_t key = in ? *static_cast<const uint32_t*>(in) : 0;
        if (id == QZ_IMQ_USERINFO) {
            auto it = m_users.find(key);
            if (it == m_users.end() || !out) return 0;
            *static_cast<tagUserInfo*>(out) = it->second;
            return 1;
        }
        auto it = m_texts.find({id, key});
        if (it == m_texts.end() || !out) return 0;
        *static_cast<std::u16string*>(out) = it->second;
        return 1;
    }
    return FakeHost::Query(target, id, in, out);
}

int DiskHost::Route(tagModuleMsg* msg) {
    const std::string target = msg->target;
    if (target == "talkhub") {
        if (msg->msgId == QZ_IM_REGISTER_XNS) {
            const auto* reg = reinterpret_cast<const tagXnsRegistration*>(msg->param2);
            if (!reg) return 0;
            std::lock_guard<std::mutex> g(m_lock);
            for (const auto& r : m_registrations) {
                // Either match refuses: a module cannot take a second namespace, nor a namespace a
                // second module. Calling RegisterDisk twice gives 1, then 0 with Refused() at 1.
                if (r.module == reg->module || r.xns == reg->xns) {
                    ++m_refused;
                    return 0;
                }
            }
            m_registrations.push_back(*reg);
            return 1;
        }
        if (msg->msgId == QZ_IM_SEND_PACKET) {
            const auto* p = reinterpret_cast<const CCmdPacket*>(msg->param2);
            // Without a link the packet is dropped, yet the sender still gets 1.
            if (p && m_link) m_link->SendData(*p);
            return 1;
        }
        return 0;
    }
    if (target == QZ_HOST_NAME) {
        if (msg->msgId == QZ_MESSAGE_NOTIFIER) {
            // Copied during the call, as the main window does.
            const auto* notice = reinterpret_cast<const tagNotifier*>(msg->param2);
            std::lock_guard<std::mutex> g(m_lock);
            if (notice) m_notices.push_back(*notice);
        }
        return 1;
    }
    // Comes after the fixed targets, so a module cannot take messages meant for "talkhub" or the
    // host itself.
    if (m_module && target == m_module->GetName(nullptr)) return m_module->DealModuleMsg(msg);
    if (m_relay && msg->msgId == QZ_IM_RELAY_PACKET && msg->param2) {
        m_relay(*reinterpret_cast<const CCmdPacket*>(msg->param2));
        return 1;
    }
    return 0;
}

void DiskHost::OnRecvCmdPacket(CCmdPacket& packet, uint32_t, uint32_t) {
    // A packet with the status key speaks of the link itself and is not handed on. States other
    // than connected and disconnected leave the flag alone.
    if (packet.HasAttrib(kSrvlinkStatusKey)) {
        if (packet.GetAttribUL(kSrvlinkStatusKey) == kSrvlinkConnected) m_connected = true;
        if (packet.GetAttribUL(kSrvlinkStatusKey) == kSrvlinkDisconnected) m_connected = false;
        return;
    }
    // The name is copied out and the lock released before the module is called: handling the
    // packet may bring it back to Query or Route, which take the same non-recursive mutex.
    std::string module;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const auto& r : m_registrations)
            if (QZ_Base::UnicodeToUtf8(r.xns) == packet.GetXns()) module = QZ_Base::UnicodeToUtf8(r.module);
    }
    if (module.empty()) return;
    tagModuleMsg msg{};
    msg.msgId = QZ_IM_RELAY_PACKET;
    msg.sync = 1;
    std::snprintf(msg.source, sizeof msg.source, "%s", "talkhub");
    std::snprintf(msg.target, sizeof msg.target, "%s", module.c_str());
    // Passed by address, so a receiver has to copy whatever it keeps beyond the call.
    msg.param2 = reinterpret_cast<intptr_t>(&packet);
    ++m_relayed;
    SendModuleMsg(&msg);
}

int DiskHost::RegisterDisk() {
    tagXnsRegistration reg{u"qzcloud", u"XNS_DISK"};
    tagModuleMsg msg{};
    msg.msgId = QZ_IM_REGISTER_XNS;
    std::snprintf(msg.target, sizeof msg.target, "talkhub");
    // `reg` lives on this stack; Route stores a copy of it.
    msg.param2 = reinterpret_cast<intptr_t>(&reg);
    return SendModuleMsg(&msg);
}

}  // namespace diskserver
