// setting.xml as the settings dialog reads it: nodes, names and the library check.
#include <cstddef>
#include <cstdint>

#include <QStringList>

#include "setting/PageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto nodes = setting::ParsePageFile(reinterpret_cast<const char*>(data), size);
    const QStringList allowed{QStringLiteral("pages.so"), QStringLiteral("x.so")};
    for (const setting::tagPageNode& node : nodes) {
        const QString file = setting::PageLibraryName(node.library, allowed);
        if (!file.isEmpty() && !allowed.contains(file)) __builtin_trap();
        if (file.contains(u'/')) __builtin_trap();
    }
    return 0;
}
