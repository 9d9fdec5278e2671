#pragma once
// The link object behind CSRVLINKManager: the hidden window on the UI thread, the sender
// and link-check thread, the connection-server session and the messaging link.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "C2NSession.h"
#include "ClientTCP.h"
#include "Zip.h"
#include "qzbase/CritSec.h"
#include "qzbase/DataPacket.h"
#include "qzbase/Thread.h"
#include "qzplatform/HiddenWindow.h"
#include "srvlink/LocalMcu.h"
#include "srvlink/SRVLINKManager.h"

class CCmdPacket;

namespace srvlink {

// Message of the hidden window and its wParam values.
inline constexpr uint32_t kMsgNotify = qzplat::WM_USER + 100;  // 1124
enum NotifyCode : uintptr_t {
    kNotifyConnected = 0,
    kNotifyDisconnected = 1,  // lParam: reason
    kNotifyDrain = 2,
    kNotifyConnectIM = 3,
    kNotifyRelease = 4,  // a Release asked for on another thread
};
// Milliseconds between two link checks.
inline constexpr uint32_t kCheckPeriodMs = 1000;

// Sets the client's server clock from the connection server's reply.
void SetServerClock(uint32_t seconds);
// What the log shows of a packet: namespace, command and sizes, never a value (values
// hold passwords, tokens and message texts).
std::string PacketSummary(const CCmdPacket& packet, size_t bytes);
// Bytes of the framed payload of a packet (flag byte included), without building it.
size_t PayloadSize(const CCmdPacket& packet);

}  // namespace srvlink

class SRVLINKRouter final : public CThread,
                            public CClientTCPNotify,
                            public CSRVLINKManager,
                            public CC2NSessionNotify {
public:
    explicit SRVLINKRouter(CSRVLINKManagerNotify& notify);

    bool Connect(const tagServerRecord& server) override;
    bool SendData(const CCmdPacket& packet) override;
    bool Release() override;
    void SetNatAddress(uint32_t natip, uint16_t natport) override;
    void SetSessionValues(uint32_t natip, uint16_t natport) override;
    void GetSessionInfo(tagSessionInfo& info) override;
    void GetAddressTexts(std::string& natText, std::string& localText) override;

    // For tests: link checks run so far, packets waiting to be written, received packets
    // waiting for the UI thread, the messaging link's idle count (-1 without a link).
    uint32_t LinkChecks() const { return m_checks.load(); }
    size_t QueuedPackets();
    int PooledPackets() { return m_pool.GetCount(); }
    int IdleCount();

private:
    class CWindow;
    ~SRVLINKRouter() override;

    // CClientTCPNotify, on the messaging link's I/O thread.
    bool CheckValidateData(const char* data, int len) override;
    void OnIMConnected() override;
    bool OnIMFrame(const char* data, int len) override;
    // CC2NSessionNotify, on the connection-server link's I/O thread.
    void OnServerAddress(const std::string& ip, uint16_t port, uint32_t time) override;
    // The router thread.
    void ThreadWork() override;
    bool CheckLink();
    bool SendStep();

    // UI thread: message 1124.
    intptr_t OnSRVLINKNotify(uintptr_t code, intptr_t reason);
    void NotifyStatus(uint32_t status, uint32_t reason);
    void DrainPool();
    void ConnectMessagingServer();
    void Dispatch(const CDataBuffer& buffer);
    void PostNotify(uintptr_t code, intptr_t reason = 0);
    bool OnWindowThread() const;
    void ReleaseLinks();
    // Deletes the connection-server session and the messaging link (UI thread).
    void DeleteSessions();
    void FinishRelease(bool insideWindow);

    CCritSec m_sessionLock;
    CC2NSession* m_session = nullptr;
    std::mutex m_linkLock;  // guards m_link; never held while a link is deleted
    CClientTCP* m_link = nullptr;
    CSRVLINKManagerNotify& m_notify;
    CBufferPool m_pool;

    std::mutex m_infoLock;  // the address texts, NAT values and the media relay
    std::string m_localText;
    std::string m_natText;
    uint32_t m_natIp = 0;
    uint16_t m_natType = 0;
    uint16_t m_natPort = 0;
    uint8_t m_upnp = 0;
    ILocalMcuMgr* m_mcu = nullptr;

    CUnZip m_unzip;  // messaging link's I/O thread only
    CZip m_zip;      // router thread only

    CCritSec m_sendLock;
    CListPtr m_sendList;  // CCmdPacket copies, first in first out

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_lost{false};
    std::mutex m_addrLock;  // host and port: the connection server, then the messaging server
    srvlink::LinkAddress m_address;
    std::atomic<uint32_t> m_serverTime{0};
    srvlink::ILinkClock* m_clock;
    uint32_t m_lastCheck = 0;  // router thread only
    std::atomic<uint32_t> m_checks{0};
    std::atomic<bool> m_draining{false};
    std::atomic<bool> m_drainPosted{false};

    std::unique_ptr<CWindow> m_window;  // UI thread
    qzplat::CWindowRef m_windowRef;    // set before any thread starts
    int m_handlerDepth = 0;            // UI thread: 1124 handlers running
    bool m_finishPending = false;      // Release ran inside a handler
};
