// A stored hot-key number as the hot keys page reads it.
#include <cstddef>
#include <cstdint>

#include "setting/RegHotKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const setting::tagHotKey key = setting::DecodeHotKey(text);
    if (key.vk < 0 || key.vk > 255) __builtin_trap();
    // A decoded key stores a number that decodes to the same text.
    const int number = setting::HotKeyNumber(key);
    if (setting::HotKeyText(setting::DecodeHotKey(QString::number(number))) != setting::HotKeyText(key))
        __builtin_trap();
    return 0;
}
