// Datagram fragment parser and reassembly: the input is a series of datagrams, each given
// as a two-byte length and its bytes, fed from two senders with a clock that moves on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "UdpFragment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    netio::UdpReassemblyLimits limits;
    limits.maxMessages = 8;
    limits.maxBytes = 32 * 1024;
    limits.timeout = std::chrono::milliseconds(50);
    netio::CFragmentAssembler assembler(limits);
    auto now = netio::CFragmentAssembler::Clock::time_point() + std::chrono::hours(1);
    std::string message;
    size_t pos = 0;
    for (unsigned i = 0; pos + 2 <= size; ++i) {
        const size_t len = std::min<size_t>((size_t(data[pos]) << 8 | data[pos + 1]), size - pos - 2);
        const char* datagram = reinterpret_cast<const char*>(data + pos + 2);
        pos += 2 + len;
        now += std::chrono::milliseconds(i % 7);
        if (!netio::HasFragmentMagic(datagram, len)) continue;
        if (assembler.Feed(datagram, len, i % 2, 1000, now, message) &&
            (message.empty() || message.size() > size_t(65535) * netio::kFragmentPayload))
            std::abort();
        if (assembler.Pending() > limits.maxMessages || assembler.HeldBytes() > limits.maxBytes) std::abort();
    }
    return 0;
}
