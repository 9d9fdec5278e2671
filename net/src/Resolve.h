#pragma once
// Name resolution: the blocking system resolver and a cancellable resolution that does not
// hold up its I/O thread.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace netio {

using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

// getaddrinfo with the address-configured flag for stream sockets; an empty service leaves
// the port 0. Empty when nothing resolves.
Endpoints ResolveHost(const std::string& host, const std::string& service);

// Replaces the system resolver for names (not for numeric addresses) while set; tests use it
// to give a name several loopback addresses. Null restores the system resolver.
using ResolveHook = std::function<Endpoints(const std::string& host, const std::string& service)>;
void SetResolveHook(ResolveHook hook);

// A resolution running beside an I/O service; its result is posted to that service unless
// it was cancelled first.
class CResolveJob {
public:
    using Handler = std::function<void(Endpoints)>;
    // Numeric addresses are resolved at once; names on a helper thread, so that a slow
    // resolver never keeps the I/O thread (or a Release waiting for it) busy.
    static std::shared_ptr<CResolveJob> Start(boost::asio::io_context& io, const std::string& host,
                                              const std::string& service, Handler handler);
    // After Cancel returns, the handler is not posted any more.
    void Cancel();

private:
    std::mutex m_lock;
    boost::asio::io_context* m_io = nullptr;
};

}  // namespace netio
