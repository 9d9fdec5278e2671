#pragma once
// The rendezvous part of a media relay for the peer-to-peer path: a UDP endpoint on
// 127.0.0.1 that answers the single byte 7 with the address it came from (byte 7, the IPv4
// address and the port, both big-endian). Every other datagram is ignored.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace msgserver {

class Rendezvous {
public:
    // port 0 picks a free one; Port() is 0 when the port cannot be bound.
    explicit Rendezvous(uint16_t port = 0);
    ~Rendezvous();
    Rendezvous(const Rendezvous&) = delete;
    Rendezvous& operator=(const Rendezvous&) = delete;

    uint16_t Port() const;
    size_t Answered() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace msgserver
