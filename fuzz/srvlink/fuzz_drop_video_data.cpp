// Drag blocks of dragged people: decoded, and a decoded list coded again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "srvlink/DropVideoData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<srvlink::DropItem> items;
    if (srvlink::DecodeDropVideoData(reinterpret_cast<const char*>(data), size, items)) {
        const std::string again = srvlink::EncodeDropVideoData(items);
        if (again.size() != size || again.compare(0, size, reinterpret_cast<const char*>(data), size) != 0) std::abort();
    }
    return 0;
}
