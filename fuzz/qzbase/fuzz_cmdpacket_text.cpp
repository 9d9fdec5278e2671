// The command packet's text form "<key=value>...": whatever it reads, writing it out and
// reading that again gives the same attributes, and every typed read copes with any value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qzbase/CmdPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CCmdPacket packet;
    packet.SetString(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& [key, value] : packet.Attribs()) {
        if (!CCmdPacket::IsValidKey(key)) std::abort();
        (void)packet.GetAttrib(key);
        (void)packet.GetAttribUL(key);
        (void)packet.GetAttribUS(key);
        (void)packet.GetAttribUC(key);
        (void)packet.GetAttribBL(key);
        (void)packet.GetAttrib(std::u16string(key.begin(), key.end()));
    }
    CCmdPacket again;
    again.SetString(packet.GetString());
    if (again.Attribs() != packet.Attribs()) std::abort();
    return 0;
}
