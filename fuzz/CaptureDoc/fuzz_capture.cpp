// Capture texts through the stripping and the INI reading: the stripped text holds no
// tag opener, and a capture read from a folder of its own gives well-formed texts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "capturedoc/CaptureDoc.h"
#include "shellmenu/Text.h"

using namespace capturedoc;

namespace {
const std::string& Folder() {
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "capturefuzz-XXXXXX").string();
        return std::string(::mkdtemp(pattern.data()));
    }();
    return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::u16string text;
    if (shellmenu::Utf8ToUtf16(bytes, text)) {
        const std::u16string out = StripText(text);
        if (out.find(u'<') != std::u16string::npos) std::abort();
        if (out.size() > text.size()) std::abort();
    }
    const std::string path = Folder() + "/page.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    Capture c;
    if (ReadCapture(path, Folder(), c)) {
        std::string u;
        for (const std::u16string* t : {&c.title, &c.url, &c.content})
            if (!shellmenu::Utf16ToUtf8(*t, u)) std::abort();
    }
    return 0;
}
