// MHT archives: any bytes give the root page's text or none.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)smart::MhtText(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
