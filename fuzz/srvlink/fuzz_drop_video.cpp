// The "DropVideoData" drag block as a drop target reads it: a block accepted must re-encode
// to the same bytes and stay within the entry bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "srvlink/DropVideoData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<DropVideoEntry> entries;
    const bool ok = DecodeDropVideoData(data, size, entries);
    if (!ok) {
        if (!entries.empty()) std::abort();
        return 0;
    }
    if (entries.empty() || entries.size() > kDropVideoMaxEntries) std::abort();
    const std::string again = EncodeDropVideoData(entries);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
    return 0;
}
