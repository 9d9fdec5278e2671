#pragma once
// The listening server and its sessions.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "TcpLink.h"
#include "netio/TcpServer.h"

namespace netio {

class CTcpSession;

// The session list and the owner's validation, shared by a server and its sessions so that
// a session taken out of the list may outlive the server.
class CServerCore {
public:
    explicit CServerCore(ITcpServerNotify& notify) : m_notify(&notify) {}

    void Add(CTcpSession* session);
    bool Remove(ITcpSession* session);
    size_t Count();
    std::vector<CTcpSession*> TakeClosed();
    std::vector<CTcpSession*> TakeAll();

    // False once the server has gone.
    bool Validate(ITcpSession* session, uint32_t type, const char* data, int len);
    // No validation reaches the owner afterwards; waits for those under way on other threads.
    void StopValidating();

private:
    CCritSec m_lock;
    std::map<ITcpSession*, CTcpSession*> m_sessions;

    std::mutex m_notifyLock;
    std::condition_variable m_idle;
    ITcpServerNotify* m_notify;
    int m_validating = 0;
};

class CTcpSession final : public CTcpLink, public ITcpSession {
public:
    CTcpSession(std::shared_ptr<CServerCore> core, std::chrono::milliseconds validateTimeout);

    // Takes an accepted socket and starts reading on the session's own thread.
    bool Start(int fd);

    bool IsDisconnected() override { return LinkClosed() && Outstanding() == 0; }
    void Release() override;
    void Send(const char* data, int len, bool raw) override { QueueSend(data, len, raw); }
    void SetNotify(ITcpSessionNotify* notify) override { m_notify = notify; }
    int GetPendingCount() override { return GetCount(); }
    uint32_t GetPeerIp() override { return PeerIp(); }

private:
    void ThreadProc() override { RunLoop(); }
    void OnClosing() override { m_timer.cancel(); }
    bool OnValidate(uint32_t type, const char* data, int len) override;
    bool OnFrame(const char* data, int len) override;

    std::shared_ptr<CServerCore> m_core;
    std::atomic<ITcpSessionNotify*> m_notify{nullptr};
    boost::asio::steady_timer m_timer;
    const std::chrono::milliseconds m_validateTimeout;
};

class CTcpServer final : public CIoThread, public ITcpServer {
public:
    explicit CTcpServer(ITcpServerNotify& notify);
    ~CTcpServer() override;

    bool Open(uint16_t port);
    uint16_t GetPort() const { return m_port; }
    // Accepts that failed so far, and sessions listed now.
    int AcceptErrors() const { return m_acceptErrors.load(); }
    size_t SessionCount() { return m_core->Count(); }

    void Release() override { ReleaseObject(); }
    bool RemoveSession(ITcpSession* session) override { return m_core->Remove(session); }
    void ReleaseClosedSessions() override;

private:
    void ThreadProc() override { RunLoop(); }
    void CloseOnIoThread() override;
    void StartAccept();
    void OnAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket peer);
    void RetryLater();

    const TcpServerLimits m_limits;
    std::shared_ptr<CServerCore> m_core;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_retry;
    std::chrono::milliseconds m_retryDelay{0};
    std::atomic<int> m_acceptErrors{0};
    uint16_t m_port = 0;
};

}  // namespace netio
