// TabPanel.xml as the tab layout pages read and rewrite it.
#include <cstddef>
#include <cstdint>

#include "setting/FaceLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<setting::tagTabRow> rows{{1, true}, {2, false}, {3, true}};
    QByteArray out;
    bool changed = false;
    for (int type = 0; type < 3; ++type) {
        if (!setting::ApplyTabLayout(bytes, type, rows, &out, &changed)) continue;
        // What was written reads again and, written once more, stays the same.
        QByteArray again;
        bool changedAgain = false;
        if (!setting::ApplyTabLayout(out, type, rows, &again, &changedAgain)) __builtin_trap();
        if (changedAgain != changed) __builtin_trap();
        if (again != out) __builtin_trap();
    }
    return 0;
}
