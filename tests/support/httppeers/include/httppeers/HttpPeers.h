#pragma once
// Loopback peers for HTTP tests: an origin server, a forward proxy that speaks HTTP and SOCKS5
// on one port, and a listener that never completes a connect. Every peer binds 127.0.0.1 on a
// free port, serves each connection on a thread of its own, and connects onward only to
// loopback addresses.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qz::testpeers {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One HTTP request as a peer read it.
struct HttpMessage {
    std::string method;
    std::string target;  // as sent: origin form, or absolute form to a proxy
    std::string version;
    HeaderList headers;
    std::string body;

    // The first header of that name, compared without case; "" when there is none.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

struct HttpReply {
    int status = 200;
    HeaderList headers;  // Content-Length and Connection: close are added
    std::string body;
    bool hang = false;  // send nothing and hold the connection until the peer stops
    bool noLength = false;  // no Content-Length: the body ends when the connection closes
    // Send the head and this many body bytes, then hold the connection until the peer stops.
    size_t stallAfter = static_cast<size_t>(-1);
};

// Accepts on 127.0.0.1 and hands every connection to Serve on its own thread. Derived
// classes call Stop in their destructor.
class TcpPeer {
public:
    TcpPeer() = default;
    virtual ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    bool Start();
    // Closes the listener, breaks every open connection and joins every thread.
    void Stop();
    uint16_t Port() const { return m_port; }

protected:
    virtual void Serve(int fd) = 0;
    // A receive buffer size for accepted sockets; 0 keeps the system's.
    virtual int ReceiveBufferSize() const { return 0; }
    // Blocks until Stop.
    void WaitForStop();
    // Sockets registered here are shut down by Stop; unregister before closing.
    bool Register(int fd);
    void Unregister(int fd);

private:
    void AcceptLoop();

    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_acceptor;
    std::mutex m_lock;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
    std::set<int> m_open;
};

// An origin server: each connection carries one request and its answer.
class LoopbackHttpServer : public TcpPeer {
public:
    using Handler = std::function<HttpReply(const HttpMessage&)>;
    // Without a handler every request gets 200 with the body "ok".
    explicit LoopbackHttpServer(Handler handler = {});
    ~LoopbackHttpServer() override;

    void SetHandler(Handler handler);
    // Accept connections but never read them, through a small receive buffer (send stalls).
    void SetReadNothing(bool on) { m_readNothing = on; }
    std::string Url(std::string_view pathAndQuery = "/") const;
    std::vector<HttpMessage> Requests() const;

protected:
    void Serve(int fd) override;
    int ReceiveBufferSize() const override { return m_readNothing ? 4096 : 0; }

private:
    mutable std::mutex m_lock;
    Handler m_handler;
    std::vector<HttpMessage> m_requests;
    bool m_readNothing = false;
};

// A forward proxy: plain HTTP requests in absolute form (relayed with Connection: close) and
// SOCKS5 CONNECT (RFC 1928, with the user/password method of RFC 1929 when a login is set).
class LoopbackProxy : public TcpPeer {
public:
    struct Visit {
        bool socks = false;
        std::string target;  // the absolute URL, or host:port for SOCKS
        std::string user;    // the login the client offered, if any
        std::string password;
        bool admitted = false;
        std::string userAgent;  // HTTP only
    };

    LoopbackProxy() = default;
    ~LoopbackProxy() override;

    // Demand this login (Basic for HTTP, user/password for SOCKS5).
    void RequireLogin(std::string user, std::string password);
    std::vector<Visit> Visits() const;

protected:
    void Serve(int fd) override;

private:
    void ServeHttp(int fd, std::string& pending);
    void ServeSocks(int fd, std::string& pending);
    void Record(Visit visit);
    int ConnectLoopback(const std::string& host, uint16_t port);

    mutable std::mutex m_lock;
    std::string m_user;
    std::string m_password;
    bool m_loginRequired = false;
    std::vector<Visit> m_visits;
};

// A listener whose accept queue is kept full: a connect to it neither completes nor fails.
class StalledListener {
public:
    StalledListener() = default;
    ~StalledListener();
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;
    bool Start();
    uint16_t Port() const { return m_port; }

private:
    int m_listen = -1;
    int m_filler = -1;
    uint16_t m_port = 0;
};

}  // namespace qz::testpeers
