// MHT archives and other MIME messages as found on disk: any bytes are read without a crash,
// and every part's body survives the writer's encodings unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mht/MimeCodec.h"
#include "mht/MimeReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    qz::mht::MimeMessage message;
    std::string error;
    if (!qz::mht::ReadMime(input, message, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    (void)qz::mht::HeaderParam(message.Header("Content-Type"), "start");
    for (const auto& part : message.parts) {
        (void)part.MediaType();
        (void)qz::mht::HeaderParam(part.Header("Content-Type"), "charset");
        if (part.body.size() > 65536) continue;
        if (qz::mht::DecodeQuotedPrintable(qz::mht::EncodeQuotedPrintable(part.body)) != part.body) std::abort();
        if (qz::mht::DecodeBase64(qz::mht::EncodeBase64(part.body)) != part.body) std::abort();
    }
    return 0;
}
