// The command packet's binary form (length, text, NUL, data block) as it arrives from a
// peer: reading, writing and reading again keeps the attributes and the data block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qzbase/CmdPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const CCmdPacket packet(reinterpret_cast<const char*>(data), static_cast<int>(size));
    (void)packet.GetXns();
    (void)packet.GetCmd();
    (void)packet.GetFromUID();
    (void)packet.GetToUID();
    int blockLength = -1;
    const char* block = packet.GetAttribDT(blockLength);
    if (blockLength < 0 || (blockLength > 0 && !block)) std::abort();

    const std::vector<char> bytes = packet.GetData();
    if (bytes.empty()) std::abort();
    const CCmdPacket again(bytes.data(), static_cast<int>(bytes.size()));
    if (again.Attribs() != packet.Attribs()) std::abort();
    int againLength = -1;
    const char* againBlock = again.GetAttribDT(againLength);
    if (againLength != blockLength || (blockLength > 0 && std::memcmp(block, againBlock, size_t(blockLength)) != 0))
        std::abort();
    return 0;
}
