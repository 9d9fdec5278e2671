// Count documents as an application's count address answers them: the reader gives a count
// or none, never crashes, and a document it reads twice gives the same count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "talkhub/AppIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    const auto first = talkhub::ParseCountDocument(xml);
    if (first != talkhub::ParseCountDocument(xml)) std::abort();
    if (size > talkhub::kMaxCountDocument && first) std::abort();
    talkhub::AddressForLog(std::string(xml.substr(0, 256)));
    return 0;
}
