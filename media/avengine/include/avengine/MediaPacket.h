#pragma once
// The media packet on a channel: a command packet with "PacketType" (0 video, 1 audio),
// "MediaDataLen" and the coded bytes as its data block.
#include <cstdint>
#include <vector>

#include <qzbase/CmdPacket.h>

namespace qzavengine {

class CMediaPacket : public CCmdPacket {
public:
    static constexpr uint32_t kVideo = 0;
    static constexpr uint32_t kAudio = 1;

    CMediaPacket() = default;
    CMediaPacket(const char* data, int length) : CCmdPacket(data, length) {}

    // The serialised packet of this type and block.
    static std::vector<char> Build(uint32_t type, const uint8_t* block, int length);

    // Type and block of a well-formed packet: both attributes present and the stated length that
    // of the block. False otherwise.
    bool Read(uint32_t* type, const uint8_t** block, int* length) const;
};

}  // namespace qzavengine
