/*
 * Packs a media block with its type and length into an attribute packet, and unpacks it again,
 * refusing a packet whose stated length differs from the data it carries.
 */
#include "avengine/MediaPacket.h"

namespace qzavengine {

std::vector<char> CMediaPacket::Build(uint32_t type, const uint8_t* block, int length) {
    CMediaPacket p;
    p.PutAttribUL("PacketType", type);
    p.PutAttribUL("MediaDataLen", static_cast<uint32_t>(length));
    p.PutAttribDT(reinterpret_cast<const char*>(block), length);
    return p.GetData();
}

bool CMediaPacket::Read(uint32_t* type, const uint8_t** block, int* length) const {
    // The checks come before the outputs are written, so on false the caller's variables keep
    // their values.
    if (!HasAttrib("PacketType") || !HasAttrib("MediaDataLen")) return false;
    int n = 0;
    const char* data = GetAttribDT(n);
    if (n < 0 || GetAttribUL("MediaDataLen") != static_cast<uint32_t>(n)) return false;
    *type = GetAttribUL("PacketType");
    *block = reinterpret_cast<const uint8_t*>(data);
    *length = n;
    return true;
}

}  // namespace qzavengine
