// File bytes in any encoding decode without a crash; a UTF-16 text stops at its first NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::u16string text = smart::DecodeText(bytes);
    if (bytes.substr(0, 2) == "\xFF\xFE" && text.find(u'\0') != std::u16string::npos) std::abort();
    return 0;
}
