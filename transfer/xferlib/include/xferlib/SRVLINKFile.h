#pragma once
// The file-server link of one server-store transfer: validation, "XNS_FILE" packets sent one
// at a time from a queue by a sender thread, keep-alive, and every received packet handed
// to the owner on the owner's thread (the thread that called CreateWnd).
#include <atomic>
#include <deque>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "netio/TcpClient.h"
#include "qzbase/CmdPacket.h"
#include "qzbase/CritSec.h"
#include "qzbase/DataPacket.h"
#include "qzbase/Thread.h"
#include "qzplatform/Dispatcher.h"
#include "xferlib/Zip.h"

class CCmdPacket;

// On the owner's thread.
class ISRVLINKFileNotify {
public:
    virtual void OnConnected() = 0;
    virtual void OnDisconnected(uint32_t errorCode) = 0;
    // 1 when the owner is done with the link (it then releases itself after this drain).
    virtual int OnCmdPacket(const CCmdPacket& packet) = 0;

protected:
    virtual ~ISRVLINKFileNotify() = default;
};

namespace xferlib {
inline constexpr uint32_t kMsgLinkNotify = 1124;
inline constexpr uint32_t kMsgLinkConnect = 1125;
inline constexpr uint32_t kMsgClose = 0x0010;  // WM_CLOSE
enum LinkNotify : uintptr_t { kLinkValidated = 0, kLinkLost = 1, kLinkFrames = 2, kLinkReconnect = 3 };
// OnDisconnected codes of the link itself.
inline constexpr uint32_t kLostByCheck = 1;
inline constexpr uint32_t kNoClient = 2;
inline constexpr uint32_t kValidateType = 100;
inline constexpr uint32_t kCheckPeriodMs = 1000;
inline constexpr uint8_t kIdleChecks = 10;
}  // namespace xferlib

class SRVLINKFile : public CThread, public ITcpClientNotify {
public:
    // Makes the link's message target, owned by the calling thread; before Connect.
    virtual bool CreateWnd();
    // False for an empty host or port 0; otherwise makes the TCP client on the owner's
    // thread and starts the sender. Without a client the owner gets OnDisconnected.
    virtual bool Connect(const std::string& host, uint16_t port, uint32_t proxyType, const std::string& proxyHost,
                         uint32_t proxyPort, const std::string& proxyUser, const std::string& proxyPassword);
    // Forgets the owner (nothing reaches it afterwards), stops the sender, closes the
    // connection and frees the link once its target has handled what is queued. Owner's
    // thread; once.
    virtual void ReleaseConnections();
    // Queues a copy; never blocks on the network. False once the link is closing.
    virtual bool SendData(const CCmdPacket& packet);
    // Run by the sender thread every second: false when the connection is lost.
    virtual bool HealthCheck();

    // For tests: checks run so far, packets waiting to be sent, received packets waiting
    // for the owner's thread; WakeAll wakes the sender of every live link (after the test
    // clock has moved), LiveLinks counts them.
    uint32_t HealthChecks() const { return m_checks.load(); }
    size_t QueuedPackets();
    int PooledPackets();
    static void WakeAll();
    static size_t LiveLinks();

protected:
    friend SRVLINKFile* CreateYXFileClient(ISRVLINKFileNotify& notify);
    explicit SRVLINKFile(ISRVLINKFileNotify& notify);
    ~SRVLINKFile() override;

private:
    void ThreadWork() override;
    bool SendOne();
    // One packet to the connection as a plain frame; under the queue lock.
    void Transmit(const CCmdPacket& packet);
    intptr_t OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void MakeClient();
    void DropClient();
    // After a release, off the owner's thread: ends the sender and the connection, then has
    // the target free the link.
    void EndThreads();
    void Drain();
    void Close();

    void OnTcpClientNotifyConnected() override;
    void OnTcpClientNotifyDisconnected() override;
    bool OnTcpClientNotifyValidate(uint32_t type, const char* data, int len) override;
    bool OnTcpClientNotifyReceivedFrame(const char* data, int len) override;

    ISRVLINKFileNotify* m_notify;  // owner's thread
    qzplat::IDispatcher* m_dispatcher = nullptr;
    std::mutex m_clientLock;  // never held while a client is released
    ITcpClient* m_client = nullptr;
    std::atomic<uint8_t> m_idle{0};
    // Received packets for the owner's thread, decoded on the network thread.
    std::mutex m_inLock;
    std::deque<std::unique_ptr<CCmdPacket>> m_in;
    void DropReceived();
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_draining{false};
    std::atomic<bool> m_drainPosted{false};
    std::atomic<bool> m_validated{false};
    bool m_released = false;
    xferlib::CUnZip m_unzip;  // network thread
    std::vector<char> m_frame;  // the frame being sent, under m_sendLock
    CCritSec m_sendLock;
    CListPtr m_sendList;  // CCmdPacket copies
    std::string m_host;
    uint16_t m_port = 0;
    uint32_t m_proxyType = 0;
    std::string m_proxyHost;
    uint32_t m_proxyPort = 0;
    std::string m_proxyUser;
    std::string m_proxyPassword;
    uint32_t m_lastCheck = 0;  // sender thread
    std::atomic<uint32_t> m_checks{0};
};

// A new link bound to the owner, or null.
SRVLINKFile* CreateYXFileClient(ISRVLINKFileNotify& notify);
