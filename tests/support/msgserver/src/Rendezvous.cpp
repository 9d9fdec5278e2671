/*
 * Answers one-byte UDP probes on a loopback port with the sender's IPv4 address and port as the
 * socket saw them. The constructor binds, queues the first receive and starts a thread for the
 * handlers; each handler queues the next receive unless it was aborted. The destructor stops and
 * joins that thread.
 */
#include "msgserver/Rendezvous.h"

#include <array>
#include <atomic>
#include <thread>
#include <utility>

#include <boost/asio.hpp>

namespace msgserver {

namespace asio = boost::asio;
using asio::ip::udp;

struct Rendezvous::Impl {
    asio::io_context io;
    udp::socket socket{io};
    udp::endpoint from;
    std::array<char, 64> buffer{};
    std::atomic<size_t> answered{0};
    uint16_t port = 0;
    std::thread thread;

    void Receive() {
        socket.async_receive_from(asio::buffer(buffer), from, [this](boost::system::error_code ec, size_t n) {
            if (ec == asio::error::operation_aborted) return;
            if (!ec && n == 1 && buffer[0] == 7 && from.address().is_v4()) {
                const uint32_t ip = from.address().to_v4().to_uint();
                const uint16_t p = from.port();
                const char answer[7] = {7, char(ip >> 24), char(ip >> 16), char(ip >> 8), char(ip), char(p >> 8), char(p)};
                boost::system::error_code ignored;
                socket.send_to(asio::buffer(answer, sizeof answer), from, 0, ignored);
                if (!ignored) ++answered;
            }
            Receive();
        });
    }
};

Rendezvous::Rendezvous(uint16_t port) : m_impl(std::make_unique<Impl>()) {
    boost::system::error_code ec;
    m_impl->socket.open(udp::v4(), ec);
    if (!ec) m_impl->socket.bind(udp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    // After a failed open or bind, Port() stays 0 and no thread starts.
    if (ec) return;
    m_impl->port = m_impl->socket.local_endpoint(ec).port();
    // Queued before the thread starts, because run() returns at once when it has no work.
    m_impl->Receive();
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

Rendezvous::~Rendezvous() {
    m_impl->io.stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
}

uint16_t Rendezvous::Port() const { return m_impl->port; }
size_t Rendezvous::Answered() const { return m_impl->answered; }

}  // namespace msgserver
