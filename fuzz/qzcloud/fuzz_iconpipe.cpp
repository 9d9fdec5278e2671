// Requests of any length into the overlay pipe's request reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qzcloud/IconPipeWire.h"

namespace wire = qzcloud::iconpipe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string path;
    const bool ok = wire::ReadRequestPath(data, size, path);
    if (!ok && !path.empty()) std::abort();
    if (ok) {
        if (size > wire::kRequestSize || path.size() > wire::kPathBytes / 2) std::abort();
        if (path.find(u'\0') != std::u16string::npos) std::abort();
        // What a client would send for that path reads back the same.
        uint8_t again[wire::kRequestSize];
        std::u16string back;
        if (wire::MakeRequest(path, again) && (!wire::ReadRequestPath(again, sizeof again, back) || back != path))
            std::abort();
    }
    uint8_t reply[wire::kReplySize];
    wire::MakeReply(size % 5, reply);
    if (wire::ParseReply(reply, sizeof reply) != int(size % 5)) std::abort();
    return 0;
}
