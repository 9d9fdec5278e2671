#pragma once
// Segmented sends and coalesced receives of datagrams (the system's UDP_SEGMENT and UDP_GRO):
// the control message that makes one send of a run of equal datagrams, and the one that
// tells the datagram size of a coalesced receive.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace netio {

inline constexpr int kUdpSegmentOption = 103;  // UDP_SEGMENT
inline constexpr int kUdpGroOption = 104;      // UDP_GRO
inline constexpr size_t kSegmentControlSize = CMSG_SPACE(sizeof(uint16_t));

// Makes `h` one send of datagrams of `segment` bytes each (the last may be shorter), its
// control message in `control` (kSegmentControlSize bytes).
inline void SetSegmentSize(msghdr& h, char* control, uint16_t segment) {
    h.msg_control = control;
    h.msg_controllen = kSegmentControlSize;
    cmsghdr* c = CMSG_FIRSTHDR(&h);
    c->cmsg_level = IPPROTO_UDP;
    c->cmsg_type = kUdpSegmentOption;
    c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
    std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
}

// The datagram size of a coalesced receive; 0 when the buffer holds one datagram.
inline size_t SegmentSizeOf(msghdr& h) {
    size_t segment = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c))
        if (c->cmsg_level == IPPROTO_UDP && c->cmsg_type == kUdpGroOption) {
            uint16_t v = 0;
            std::memcpy(&v, CMSG_DATA(c), sizeof v);
            segment = v;
        }
    return segment;
}

// An IPv4 socket address from a host-order address and port.
inline sockaddr_in Ipv4Address(uint32_t ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

}  // namespace netio
