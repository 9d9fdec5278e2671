/*
 * Turns host names into endpoint lists, through a replaceable hook or the system resolver. A job
 * does the blocking lookup on a detached helper thread and posts the result to an I/O service, so
 * its handler runs there. The job's lock decides between posting and cancelling: whichever takes
 * it first wins. A handler posted before Cancel can still run, so it has to check whether its
 * owner is still interested.
 */
#include "Resolve.h"

#include <netdb.h>

#include <cstring>
#include <thread>

#include <boost/asio/post.hpp>

#include "netio/TcpClient.h"

namespace asio = boost::asio;
using boost::asio::ip::tcp;

namespace netio {
namespace {

std::mutex g_hookLock;
ResolveHook g_hook;

bool IsNumeric(const std::string& host) {
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

Endpoints SystemResolve(const std::string& host, const std::string& service) {
    Endpoints out;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), service.empty() ? nullptr : service.c_str(), &hints, &list) != 0)
        return out;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
        tcp::endpoint ep;
        // Guards the copy below: an address larger than the endpoint's storage is skipped.
        if (ai->ai_addrlen > ep.capacity()) continue;
        std::memcpy(ep.data(), ai->ai_addr, ai->ai_addrlen);
        out.push_back(ep);
    }
    ::freeaddrinfo(list);
    return out;
}

}  // namespace

Endpoints ResolveHost(const std::string& host, const std::string& service) {
    if (host.empty()) return {};
    if (!IsNumeric(host)) {
        ResolveHook hook;
        {
            std::lock_guard<std::mutex> lock(g_hookLock);
            // Copied so that the hook runs without the lock; a slow hook then does not block
            // SetResolveHook.
            hook = g_hook;
        }
        if (hook) return hook(host, service);
    }
    return SystemResolve(host, service);
}

void SetResolveHook(ResolveHook hook) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_hook = std::move(hook);
}

std::shared_ptr<CResolveJob> CResolveJob::Start(asio::io_context& io, const std::string& host,
                                                const std::string& service, Handler handler) {
    auto job = std::make_shared<CResolveJob>();
    job->m_io = &io;
    if (IsNumeric(host) || host.empty()) {
        // Posted even though the result is ready, so the handler does not run before Start has
        // returned the job to its caller.
        asio::post(io, [handler = std::move(handler), eps = ResolveHost(host, service)]() mutable {
            handler(std::move(eps));
        });
        return job;
    }
    try {
        // The thread's own reference keeps the job alive if the owner drops it. The handler is
        // copied, not moved, so it is still usable below if the thread cannot start.
        std::thread([job, host, service, handler]() mutable {
            Endpoints eps = ResolveHost(host, service);
            // Held across the post: once Cancel has returned, this thread no longer touches the
            // service, which may then be destroyed.
            std::lock_guard<std::mutex> lock(job->m_lock);
            if (job->m_io)
                asio::post(*job->m_io, [handler = std::move(handler), eps = std::move(eps)]() mutable {
                    handler(std::move(eps));
                });
        }).detach();
    } catch (...) {
        asio::post(io, [handler = std::move(handler)]() mutable { handler({}); });
    }
    return job;
}

void CResolveJob::Cancel() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_io = nullptr;
}

}  // namespace netio

uint32_t GetIpAddr(const std::string& host) {
    netio::Endpoints eps = netio::ResolveHost(host, "");
    if (eps.empty() || !eps.front().address().is_v4()) return 0;
    return eps.front().address().to_v4().to_uint();
}

std::string GetIpAddr(uint32_t ip) { return asio::ip::address_v4(ip).to_string(); }
