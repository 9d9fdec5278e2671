// Clipboard texts of the disk format into the paste parser: a text it takes must be the
// canonical one of the numbers it gives back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "qzcloud/DiskCtrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint32_t folder = 0, item = 0;
    int code = -1;
    if (!CDiskCtrl::ParseClipboardText(text, folder, item, code)) return 0;
    if (code < 0 || code > 3) __builtin_trap();
    // Leading zeros are the one freedom of the text; the numbers must read back alike.
    char again[64];
    std::snprintf(again, sizeof again, "%u_%u_%d", folder, item, code);
    uint32_t f2 = 0, i2 = 0;
    int c2 = -1;
    if (!CDiskCtrl::ParseClipboardText(again, f2, i2, c2) || f2 != folder || i2 != item || c2 != code) __builtin_trap();
    return 0;
}
