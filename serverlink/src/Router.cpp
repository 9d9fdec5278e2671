/*
 * Carries command packets between the consumer and the server in two phases: a session asks the
 * connection server for an address, then a messaging link is opened to it. SendData queues copies
 * of outgoing packets, which the router thread zips and sends; OnIMFrame unzips incoming frames
 * and hands them over directly or pools them for the hidden window. Work for the UI thread is
 * posted to that window and ends in OnSRVLINKNotify. Link, session, queue, address and info fields
 * have separate locks. Connect works once per object, and Release ends in the object deleting
 * itself, so its pointer must not be used afterwards.
 */
#include "Router.h"

#include <QThread>

#include <exception>
#include <new>
#include <vector>

#include "LinkLog.h"
#include "netio/TcpClient.h"
#include "qzbase/CmdPacket.h"
#include "qzbase/QZText.h"
#include "qzbase/ServerTime.h"

using srvlink::LinkLog;

namespace srvlink {

namespace {

class CSystemClock : public ILinkClock {
public:
    uint32_t Now() override { return QZ_Base::GetTimestamp(); }
};

CSystemClock g_systemClock;
// Read once in the router's constructor, so a new clock reaches only routers made after it was
// set. The pointer is not owned: the clock must outlive those routers.
std::atomic<ILinkClock*> g_clock{nullptr};
std::atomic<CreateLocalMcuMgrFn> g_mcuFactory{nullptr};

// The C library's wide atoi rule: blanks, an optional sign, the leading digits.
uint16_t WideAtoi(const std::u16string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    uint32_t v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) v = v * 10 + (text[i] - u'0');
    // Unsigned arithmetic wraps, and the low 16 bits are kept: " 8080x" gives 8080, "65537" gives
    // 1, "-1" gives 65535, and a text without digits gives 0.
    return static_cast<uint16_t>(negative ? 0u - v : v);
}

void LogPacket(const char* what, const CCmdPacket& packet, size_t bytes) {
    // The summary is made only for a log that keeps it: every packet passes here.
    if (!LinkLog().IsDebugEnabled()) return;
    LinkLog().debug("%s%s", what, PacketSummary(packet, bytes).c_str());
}

}  // namespace

// Gives the command, counts and sizes but no attribute values, so the contents of messages stay
// out of the log.
std::string PacketSummary(const CCmdPacket& packet, size_t bytes) {
    int dataLen = 0;
    packet.GetAttribDT(dataLen);
    return "<xns=" + packet.GetXns() + "><cmd=" + packet.GetCmd() + "> " + std::to_string(packet.AttribCount()) +
           " attributes, " + std::to_string(dataLen) + " data bytes, " + std::to_string(bytes) + " bytes";
}

void SetLinkClock(ILinkClock* clock) { g_clock = clock; }

void SetLocalMcuFactory(CreateLocalMcuMgrFn factory) { g_mcuFactory = factory; }
CreateLocalMcuMgrFn GetLocalMcuFactory() { return g_mcuFactory.load(); }

void SetServerClock(uint32_t seconds) { QZ_Base::AfxSetServerTime(seconds, true); }

size_t PayloadSize(const CCmdPacket& packet) {
    int dataLen = 0;
    packet.GetAttribDT(dataLen);
    // A packet with 100 bytes of text and 20 of data gives 1 + 4 + 100 + 1 + 20 = 126.
    return 1 + 4 + packet.TextSize() + 1 + static_cast<size_t>(dataLen);
}

}  // namespace srvlink

// The hidden window: message 1124 on the UI thread, for as long as the router is attached.
class SRVLINKRouter::CWindow : public qzplat::CHiddenWindow {
public:
    explicit CWindow(SRVLINKRouter* router) : CHiddenWindow(QStringLiteral("SRVLINKRouter")), m_router(router) {}
    // The window may outlive the router until its deferred deletion; after this call OnMessage
    // answers 0 instead of calling a deleted object.
    void Detach() { m_router = nullptr; }

protected:
    intptr_t OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        if (msg != srvlink::kMsgNotify || !m_router) return 0;
        return m_router->OnSRVLINKNotify(wParam, lParam);
    }

private:
    SRVLINKRouter* m_router;
};

CSRVLINKManager* CreateSRVLINKManager(CSRVLINKManagerNotify& notify) {
    return new (std::nothrow) SRVLINKRouter(notify);
}

SRVLINKRouter::SRVLINKRouter(CSRVLINKManagerNotify& notify) : m_notify(notify) {
    srvlink::ILinkClock* clock = srvlink::g_clock.load();
    m_clock = clock ? clock : &srvlink::g_systemClock;
}

SRVLINKRouter::~SRVLINKRouter() = default;

// Also true before Connect has made a window, so an unused router can be released from the thread
// it is on.
bool SRVLINKRouter::OnWindowThread() const { return !m_window || m_window->thread() == QThread::currentThread(); }

void SRVLINKRouter::PostNotify(uintptr_t code, intptr_t reason) {
    m_windowRef.PostMessage(srvlink::kMsgNotify, code, reason);
}

bool SRVLINKRouter::Connect(const tagServerRecord& server) {
    // The window stays even when a later step fails, so an attempt with an empty host or a zero
    // port is used up as well; trying again takes a new router.
    if (m_window || m_released) return false;  // one attempt per object
    m_window.reset(new (std::nothrow) CWindow(this));
    if (!m_window) return false;
    m_windowRef = m_window->Ref();

    srvlink::LinkAddress a;
    a.host = QZ_Base::UnicodeToUtf8(server.host);
    a.port = server.port;
    a.proxyType = server.proxyType;
    a.proxyHost = QZ_Base::UnicodeToUtf8(server.proxyHost);
    a.proxyPort = srvlink::WideAtoi(server.proxyPort);
    a.proxyUser = QZ_Base::UnicodeToUtf8(server.proxyUser);
    a.proxyPassword = QZ_Base::UnicodeToUtf8(server.proxyPassword);
    if (a.host.empty() || a.port == 0) return false;
    {
        std::lock_guard<std::mutex> g(m_addrLock);
        m_address = a;
    }
    LinkLog().debug("SRVLINKRouter::Connect %s:%u proxy type %d", a.host.c_str(), a.port, a.proxyType);

    auto* session = new (std::nothrow) CC2NSession(*this);
    if (!session) return false;
    // DeleteSessions takes the same lock, so the session cannot be deleted while its Connect is
    // still running.
    CAutoLock lock(&m_sessionLock);
    m_session = session;
    if (!m_session->Connect(a)) {
        delete m_session;
        m_session = nullptr;
        LinkLog().error("SRVLINKRouter::Connect no client for the connection server");
        return false;
    }
    return StartThread();
}

bool SRVLINKRouter::SendData(const CCmdPacket& packet) {
    if (m_stop || m_lost) return false;
    {
        std::lock_guard<std::mutex> g(m_linkLock);
        // No link yet is no reason to refuse: the packet is queued and waits until SendStep finds
        // the link up.
        if (m_link && m_link->IsDown()) return false;  // messaging link refused or lost
    }
    const size_t size = srvlink::PayloadSize(packet) + 1;  // with "utf-8" = 1 the text grows
    // Tested here because the caller can still be told; SendStep runs later on the router thread
    // and has no one to report to.
    if (size + 12 > netio::kMaxFrameLength) {
        LinkLog().error("SRVLINKRouter::SendData packet of %zu bytes over the frame bound", size);
        return false;
    }
    // The queue owns this copy until SendStep or ReleaseLinks frees it. The caller's packet stays
    // without the added attribute.
    auto* copy = new (std::nothrow) CCmdPacket(packet);
    if (!copy) return false;
    copy->PutAttribUC("utf-8", 1);
    srvlink::LogPacket("SendData:", *copy, srvlink::PayloadSize(*copy));
    {
        CAutoLock lock(&m_sendLock);
        m_sendList.push_back(copy);
    }
    Wake();
    return true;
}

bool SRVLINKRouter::Release() {
    if (!OnWindowThread()) {
        // Links and windows are torn down on the UI thread; nothing reaches the consumer
        // from now on.
        m_stop = true;
        RequestStop();
        // The posted code brings the release back in on the window's thread. If posting fails, the
        // release goes on here instead.
        if (m_windowRef.PostMessage(srvlink::kMsgNotify, srvlink::kNotifyRelease, 0)) return true;
    }
    // Only the first caller gets past this, which keeps FinishRelease from deleting the object
    // twice.
    if (m_released.exchange(true)) return true;
    LinkLog().debug("SRVLINKRouter ReleaseConnections.begin");
    m_stop = true;
    RequestStop();
    // The router thread must have ended before the links and the queue are taken apart, since
    // SendStep works on both.
    WaitForStop();
    ReleaseLinks();
    if (m_handlerDepth > 0) {
        // Called from a packet handler (or a loop nested in one): the running handler
        // finishes the release when it returns.
        m_finishPending = true;
        return true;
    }
    FinishRelease(false);
    return true;
}

void SRVLINKRouter::ReleaseLinks() {
    ILocalMcuMgr* mcu;
    {
        std::lock_guard<std::mutex> g(m_infoLock);
        // Taken out under the lock and released outside it. m_released is set by now, and
        // SetNatAddress tests it under this lock, so no new manager can take its place.
        mcu = m_mcu;
        m_mcu = nullptr;
    }
    if (mcu) mcu->Release();
    DeleteSessions();
    CAutoLock lock(&m_sendLock);
    if (!m_sendList.empty())
        LinkLog().notice("SRVLINKRouter released with %zu packets unsent", m_sendList.size());
    while (!m_sendList.empty()) {
        delete static_cast<CCmdPacket*>(m_sendList.front());
        m_sendList.pop_front();
    }
}

void SRVLINKRouter::FinishRelease(bool insideWindow) {
    if (m_window) {
        m_window->Detach();
        if (insideWindow)
            m_window.release()->deleteLater();  // its handler is still on the stack
        else
            m_window.reset();
    }
    LinkLog().debug("SRVLINKRouter ReleaseConnections.end");
    // No member may be touched after this, here or in the callers.
    delete this;
}

void SRVLINKRouter::SetNatAddress(uint32_t natip, uint16_t natport) {
    // The address stays 0 without a link. It is fetched before m_infoLock is taken, so the two
    // locks are not held together.
    uint32_t local = 0;
    {
        std::lock_guard<std::mutex> g(m_linkLock);
        if (m_link) local = m_link->GetLocalIP();
    }
    std::lock_guard<std::mutex> g(m_infoLock);
    m_localText = ::GetIpAddr(local);
    m_natIp = natip;
    m_natPort = natport;
    m_natText = ::GetIpAddr(natip);
    // Made with the first address that arrives; later calls keep the manager and only refresh the
    // values.
    if (!m_mcu && !m_released) {
        if (CreateLocalMcuMgrFn factory = srvlink::GetLocalMcuFactory()) m_mcu = factory(0);
    }
}

void SRVLINKRouter::SetSessionValues(uint32_t natip, uint16_t natport) {
    std::lock_guard<std::mutex> g(m_infoLock);
    // Only the numbers change; the text GetAddressTexts returns stays as SetNatAddress left it.
    m_natIp = natip;
    m_natPort = natport;
}

void SRVLINKRouter::GetSessionInfo(tagSessionInfo& info) {
    std::string local;
    {
        std::lock_guard<std::mutex> g(m_infoLock);
        local = m_localText;
        info.natip = m_natIp;
        info.natudpport = m_natPort;
        info.localudpport = m_mcu ? m_mcu->GetUdpPort() : 0;
        info.nattype = m_natType;
        info.upnp = m_upnp;
    }
    // Works on the copied text after the lock is gone; before the first SetNatAddress the text is
    // empty and the address is 0.
    info.localip = local.empty() ? 0 : ::GetIpAddr(local);
}

void SRVLINKRouter::GetAddressTexts(std::string& natText, std::string& localText) {
    std::lock_guard<std::mutex> g(m_infoLock);
    natText = m_natText;
    localText = m_localText;
}

size_t SRVLINKRouter::QueuedPackets() {
    CAutoLock lock(&m_sendLock);
    return m_sendList.size();
}

int SRVLINKRouter::IdleCount() {
    std::lock_guard<std::mutex> g(m_linkLock);
    // -1 stands for no link, which a count of 0 could not tell apart.
    return m_link ? m_link->IdleCount() : -1;
}

// ---- connection-server phase ----

void SRVLINKRouter::OnServerAddress(const std::string& ip, uint16_t port, uint32_t time) {
    {
        std::lock_guard<std::mutex> g(m_addrLock);
        // Replaces the connection server's address but leaves the proxy fields, so the messaging
        // link goes through the same proxy.
        m_address.host = ip;
        m_address.port = port;
    }
    m_serverTime = time;
    srvlink::SetServerClock(time);
    // ConnectMessagingServer deletes the session, so it is left to the window's thread rather than
    // run inside this call.
    PostNotify(srvlink::kNotifyConnectIM);
}

void SRVLINKRouter::DeleteSessions() {
    {
        CAutoLock lock(&m_sessionLock);
        delete m_session;  // its client is released: nothing more comes from it
        m_session = nullptr;
    }
    CClientTCP* link;
    {
        std::lock_guard<std::mutex> g(m_linkLock);
        link = m_link;
        m_link = nullptr;
    }
    delete link;  // outside the lock: its I/O thread may be waiting for it
}

void SRVLINKRouter::ConnectMessagingServer() {
    DeleteSessions();
    srvlink::LinkAddress a;
    {
        std::lock_guard<std::mutex> g(m_addrLock);
        a = m_address;
    }
    auto* link = new (std::nothrow) CClientTCP(*this);
    if (!link) return;
    // SendStep and CheckLink take this lock too, so they find either no link or one whose Connect
    // has succeeded.
    std::lock_guard<std::mutex> g(m_linkLock);
    if (!link->Connect(a)) {
        delete link;
        LinkLog().error("SRVLINKRouter no client for the messaging server %s:%u", a.host.c_str(), a.port);
        return;
    }
    m_link = link;
}

// ---- messaging link ----

bool SRVLINKRouter::CheckValidateData(const char* data, int len) {
    // One length-prefixed string, not used.
    CDataInPacket in(data, len);
    std::string text;
    in >> text;
    return true;
}

void SRVLINKRouter::OnIMConnected() {
    PostNotify(srvlink::kNotifyConnected);
    Wake();  // packets queued before the link stood go out now
}

// False is returned only for a stream that cannot be inflated. A frame that yields no bytes,
// cannot be stored or arrives during a stop is dropped with true, and the link goes on.
bool SRVLINKRouter::OnIMFrame(const char* data, int len) {
    if (m_stop) return true;
    char* decoded = nullptr;
    const int n = m_unzip.UnzipData(data, len, &decoded);
    if (n == CUnZip::kStreamError) {
        LinkLog().error("SRVLINKRouter::OnIMFrame inflate failed on a frame of %d bytes: closing the link", len);
        return false;
    }
    if (n <= 0) return true;
    auto* buffer = new (std::nothrow) CDataBuffer;
    const bool stored = buffer && buffer->StoreData(decoded, n);
    delete[] decoded;
    if (!stored) {
        delete buffer;
        return true;
    }
    // Here the consumer is called on the thread that brought the frame, without the pool or the
    // window.
    if (m_notify.CanDispatchDirect()) {
        if (!m_stop) Dispatch(*buffer);
        delete buffer;
        return true;
    }
    // The buffer must be in the pool before the flags are read. The other way round, a drain could
    // find the pool empty and end while this frame posted nothing.
    m_pool.SetDataBuffer(buffer);
    // One drain per burst: none is posted while one runs (it looks again before it ends)
    // or while one is already on its way.
    if (!m_draining && !m_drainPosted.exchange(true)) PostNotify(srvlink::kNotifyDrain);
    return true;
}

void SRVLINKRouter::Dispatch(const CDataBuffer& buffer) {
    CCmdPacket packet(buffer.GetData(), buffer.GetLen());
    int dataLen = 0;
    // A packet with neither attributes nor data carries nothing for the consumer.
    if (packet.AttribCount() == 0 && !packet.GetAttribDT(dataLen)) return;
    srvlink::LogPacket("OnDataArrived:", packet, static_cast<size_t>(buffer.GetLen()));
    m_notify.OnRecvCmdPacket(packet, 0, 0);
}

// ---- router thread ----

void SRVLINKRouter::ThreadWork() {
    while (!m_stop) {
        const uint32_t now = m_clock->Now();
        // Unsigned subtraction stays right when the clock wraps: from 4294967290 to 10 it gives
        // 16.
        if (static_cast<uint32_t>(now - m_lastCheck) > srvlink::kCheckPeriodMs) {
            m_lastCheck = now;
            const bool up = CheckLink();
            m_checks.fetch_add(1);
            if (!up) break;
        }
        // After a packet is taken the loop goes round at once, so a queue empties without pauses;
        // only an idle turn waits, until Wake or for a millisecond.
        if (!SendStep()) WaitForWake(std::chrono::milliseconds(1));
    }
}

bool SRVLINKRouter::CheckLink() {
    if (m_notify.SkipLinkCheck()) return true;
    bool down;
    {
        std::lock_guard<std::mutex> g(m_linkLock);
        if (!m_link) return true;  // still asking the connection server
        down = m_link->KeepAlive();
    }
    if (!down) return true;
    // Set before the post, so SendData already refuses when the consumer hears of the loss. The
    // false result then ends the router thread for good.
    m_lost = true;
    LinkLog().notice("SRVLINKRouter link lost, %zu packets unsent", QueuedPackets());
    PostNotify(srvlink::kNotifyDisconnected, 0);
    return false;
}

bool SRVLINKRouter::SendStep() {
    // Held for the whole step, so DeleteSessions cannot take the link away during Send. m_sendLock
    // is taken inside it; code needing both must keep that order.
    std::lock_guard<std::mutex> g(m_linkLock);
    if (!m_link || !m_link->IsUp()) return false;  // queued packets wait for the link
    CCmdPacket* packet;
    {
        CAutoLock lock(&m_sendLock);
        if (m_sendList.empty()) return false;
        packet = static_cast<CCmdPacket*>(m_sendList.front());
        m_sendList.pop_front();
    }
    // The packet has left the queue and is freed on every way out, so one that throws is not tried
    // again.
    std::unique_ptr<CCmdPacket> owned(packet);
    try {
        const std::vector<char> bytes = packet->GetData();
        if (bytes.empty()) return true;
        unsigned char* payload = nullptr;
        const unsigned long n = m_zip.ZipData(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              static_cast<unsigned long>(bytes.size()), &payload);
        // A result of 0 sends nothing, yet the step returns true and the loop moves on to the next
        // packet.
        if (n) m_link->Send(reinterpret_cast<const char*>(payload), static_cast<int>(n));
        delete[] payload;
    } catch (const std::exception& e) {
        LinkLog().error("__except SRVLINKRouter::SendStep %s", e.what());
        return false;
    }
    return true;
}

// ---- UI thread ----

intptr_t SRVLINKRouter::OnSRVLINKNotify(uintptr_t code, intptr_t reason) {
    // Nothing reaches the consumer once a release has begun.
    if ((m_released || m_stop) && code != srvlink::kNotifyRelease) return 0;
    // The consumer may run a nested message loop, so handlers can stack. A Release at depth 2 only
    // sets m_finishPending; the inner return leaves 1, and the outer one reaches 0 and finishes
    // the release.
    ++m_handlerDepth;
    switch (code) {
    case srvlink::kNotifyRelease:
        Release();
        break;
    case srvlink::kNotifyConnected:
        NotifyStatus(kSrvlinkConnected, 0);
        break;
    case srvlink::kNotifyDisconnected:
        LinkLog().debug("OnSRVLINKNotify.Disconnected = %d", static_cast<int>(reason));
        NotifyStatus(kSrvlinkDisconnected, static_cast<uint32_t>(reason));
        break;
    case srvlink::kNotifyDrain:
        DrainPool();
        break;
    case srvlink::kNotifyConnectIM:
        ConnectMessagingServer();
        break;
    default:
        break;
    }
    if (--m_handlerDepth == 0 && m_finishPending) FinishRelease(true);
    return 0;
}

void SRVLINKRouter::NotifyStatus(uint32_t status, uint32_t reason) {
    CCmdPacket packet;
    packet.SetXns(kSrvlinkStatusXns);
    packet.PutAttribUN(kSrvlinkStatusKey, status);
    // Link states reach the consumer through the same callback as server packets, told apart by
    // their xns.
    m_notify.OnRecvCmdPacket(packet, 0, reason);
}

void SRVLINKRouter::DrainPool() {
    // Cleared before the pool is read, so a frame that comes after this drain has ended can post
    // the next one.
    m_drainPosted = false;
    m_draining = true;
    try {
        for (;;) {
            // Tested before each buffer because the consumer may call Release from within
            // Dispatch.
            while (!m_stop) {
                std::unique_ptr<CDataBuffer> buffer(m_pool.GetDataBuffer());
                if (!buffer) break;
                Dispatch(*buffer);
            }
            m_draining = false;
            // A frame queued while the flag was still set posted nothing: look again.
            if (m_stop || m_pool.GetCount() == 0) break;
            m_draining = true;
        }
    } catch (const std::exception& e) {
        LinkLog().error("__except SRVLINKRouter::SRVLINK_ON_DATAARRIVED %s", e.what());
        m_draining = false;
        // The buffer that threw is already freed. Those behind it would otherwise wait for another
        // frame to arrive, so a new drain is posted unless one is on its way.
        if (!m_stop && m_pool.GetCount() > 0 && !m_drainPosted.exchange(true)) PostNotify(srvlink::kNotifyDrain);
    }
}
