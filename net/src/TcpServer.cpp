/*
 * Listens on one port from the server's thread and gives each accepted connection a session with a
 * thread of its own. The accept loop keeps itself going: an outcome leads to the next accept or to
 * a timed retry until the acceptor closes. The session list and the pointer to the owner sit in a
 * core shared by server and sessions, under separate locks. Sessions are taken out of the list
 * under its lock and released after it is dropped.
 */
#include "TcpServer.h"

#include <unistd.h>

#include <boost/asio/post.hpp>

namespace asio = boost::asio;
using boost::asio::ip::tcp;

namespace netio {
namespace {
CProcessSetting<TcpServerLimits> g_limits;

// Validations under way on the calling thread (a server released from inside one).
thread_local int t_validating = 0;

void ReleaseAll(const std::vector<CTcpSession*>& sessions) {
    for (CTcpSession* s : sessions) s->Release();
}
}  // namespace

// A server copies the limits when it is constructed, so a change reaches servers created later.
void SetTcpServerLimits(const TcpServerLimits& limits) { g_limits.Set(limits); }
TcpServerLimits GetTcpServerLimits() { return g_limits.Get(); }

void CServerCore::Add(CTcpSession* session) {
    CAutoLock lock(m_lock);
    // Keyed by the interface pointer, which is what the owner holds and passes to Remove.
    m_sessions.emplace(static_cast<ITcpSession*>(session), session);
}

// A removed session is no longer found by TakeAll, so the server's destructor does not release it.
bool CServerCore::Remove(ITcpSession* session) {
    CAutoLock lock(m_lock);
    return m_sessions.erase(session) > 0;
}

size_t CServerCore::Count() {
    CAutoLock lock(m_lock);
    return m_sessions.size();
}

// Returns the sessions instead of releasing them here, because Release calls Remove, which needs
// this lock and changes this map.
std::vector<CTcpSession*> CServerCore::TakeClosed() {
    std::vector<CTcpSession*> out;
    CAutoLock lock(m_lock);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->second->IsDisconnected()) {
            out.push_back(it->second);
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

std::vector<CTcpSession*> CServerCore::TakeAll() {
    std::vector<CTcpSession*> out;
    CAutoLock lock(m_lock);
    for (auto& entry : m_sessions) out.push_back(entry.second);
    m_sessions.clear();
    return out;
}

bool CServerCore::Validate(ITcpSession* session, uint32_t type, const char* data, int len) {
    ITcpServerNotify* notify;
    {
        std::lock_guard<std::mutex> lock(m_notifyLock);
        notify = m_notify;
        if (!notify) return false;
        // Counted under the lock that guards the pointer: StopValidating either clears it before
        // this call reads it, or sees the call and waits.
        ++m_validating;
    }
    ++t_validating;
    const bool ok = notify->OnSessionValidate(session, type, data, len);
    --t_validating;
    {
        std::lock_guard<std::mutex> lock(m_notifyLock);
        --m_validating;
    }
    m_idle.notify_all();
    return ok;
}

void CServerCore::StopValidating() {
    std::unique_lock<std::mutex> lock(m_notifyLock);
    m_notify = nullptr;
    const int mine = t_validating;
    // Calls on this thread's own stack cannot end while it waits, so they are left out: with two
    // under way, one of them here, the wait ends at 1.
    m_idle.wait(lock, [&] { return m_validating <= mine; });
}

CTcpSession::CTcpSession(std::shared_ptr<CServerCore> core, std::chrono::milliseconds validateTimeout)
    : m_core(std::move(core)), m_timer(m_io), m_validateTimeout(validateTimeout) {}

// Takes over fd: it is closed here if assign fails, and belongs to m_socket afterwards.
bool CTcpSession::Start(int fd) {
    boost::system::error_code ec;
    m_socket.assign(tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return false;
    }
    LinkUp();
    if (m_validateTimeout.count() > 0) {
        m_timer.expires_after(m_validateTimeout);
        m_timer.async_wait([this](const boost::system::error_code& e) {
            // An expiry already queued when the timer is cancelled still arrives without an error,
            // hence the check for validation.
            if (!e && !IsValidated()) Close(false);
        });
    }
    StartRead();
    // Listed before the thread starts, so no handler runs for a session the server does not know.
    m_core->Add(this);
    if (!StartThread()) {
        m_core->Remove(this);
        return false;
    }
    return true;
}

void CTcpSession::Release() {
    // Unlisted first, so the server cannot take the same session and release it again.
    m_core->Remove(this);
    ReleaseLink();
}

bool CTcpSession::OnValidate(uint32_t type, const char* data, int len) {
    if (LinkClosed()) return false;
    if (!m_core->Validate(this, type, data, len)) {
        Close(false);
        return false;
    }
    m_timer.cancel();
    return !LinkClosed();
}

bool CTcpSession::OnFrame(const char* data, int len) {
    if (LinkClosed()) return false;
    // Loaded once, so a concurrent SetNotify cannot change it between test and call. With no
    // receiver set, frames are accepted and dropped.
    ITcpSessionNotify* notify = m_notify.load();
    if (notify && !notify->OnTcpSessionNotifyReceivedFrame(data, len)) {
        Close(false);
        return false;
    }
    return !LinkClosed();
}

CTcpServer::CTcpServer(ITcpServerNotify& notify)
    : m_limits(GetTcpServerLimits()),
      m_core(std::make_shared<CServerCore>(notify)),
      m_acceptor(m_io),
      m_retry(m_io) {}

CTcpServer::~CTcpServer() {
    // Stopped before the sessions are released, so the owner gets no validation call from here on.
    // Sessions the owner removed keep the core alive, and a later validation of theirs returns
    // false and closes them.
    m_core->StopValidating();
    ReleaseAll(m_core->TakeAll());
}

bool CTcpServer::Open(uint16_t port) {
    boost::system::error_code ec;
    m_acceptor.open(tcp::v4(), ec);
    if (!ec) m_acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) m_acceptor.bind(tcp::endpoint(asio::ip::address_v4::any(), port), ec);
    if (!ec) m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return false;
    // Reads back the port the system chose when 0 was asked for.
    m_port = m_acceptor.local_endpoint(ec).port();
    StartAccept();
    return true;
}

void CTcpServer::ReleaseClosedSessions() { ReleaseAll(m_core->TakeClosed()); }

void CTcpServer::CloseOnIoThread() {
    boost::system::error_code ec;
    m_acceptor.close(ec);
    m_retry.cancel();
    EndWork();
}

void CTcpServer::StartAccept() {
    m_acceptor.async_accept(
        [this](const boost::system::error_code& ec, tcp::socket peer) { OnAccept(ec, std::move(peer)); });
}

void CTcpServer::RetryLater() {
    ++m_acceptErrors;
    // Doubles with each failure in a row: limits of 100 and 1000 ms would give 100, 200, 400, 800,
    // 1000.
    m_retryDelay = m_retryDelay.count() == 0 ? m_limits.acceptRetryMin
                                              : std::min(m_retryDelay * 2, m_limits.acceptRetryMax);
    m_retry.expires_after(m_retryDelay);
    m_retry.async_wait([this](const boost::system::error_code& ec) {
        if (!ec && m_acceptor.is_open()) StartAccept();
    });
}

void CTcpServer::OnAccept(const boost::system::error_code& ec, tcp::socket peer) {
    if (!m_acceptor.is_open() || ec == asio::error::operation_aborted) return;
    if (ec) {
        // Such as too many open files: accepting resumes after a pause.
        RetryLater();
        return;
    }
    // Closed sessions count until released, so they make room first. A negative maximum acts as 0
    // and refuses every connection.
    if (m_core->Count() >= size_t(std::max(m_limits.maxSessions, 0))) ReleaseAll(m_core->TakeClosed());
    if (m_core->Count() >= size_t(std::max(m_limits.maxSessions, 0))) {
        boost::system::error_code ignored;
        peer.close(ignored);
        StartAccept();
        return;
    }
    CTcpSession* session = nullptr;
    try {
        session = new CTcpSession(m_core, m_limits.validateTimeout);
    } catch (...) {
        boost::system::error_code ignored;
        peer.close(ignored);
        RetryLater();
        return;
    }
    boost::system::error_code releaseEc;
    // The accepted socket is tied to the server's I/O service; passing the bare descriptor lets
    // the session attach it to its own.
    const int fd = peer.release(releaseEc);
    if (releaseEc || !session->Start(fd)) {
        session->Release();
        StartAccept();
        return;
    }
    // A session that started ends the run of failures, so the next pause begins at the minimum.
    m_retryDelay = std::chrono::milliseconds(0);
    StartAccept();
}

}  // namespace netio

ITcpServer* CreateTcpServer(ITcpServerNotify& notify, uint16_t port) {
    return netio::MakeStarted<netio::CTcpServer>([port](netio::CTcpServer& s) { return s.Open(port); }, notify);
}
