// Markup removal: never longer than its input after unescaping, and no '<' survives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Readers.h"
#include "qzbase/QZText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string html = QZ_Base::Utf8ToUnicode(std::string_view(reinterpret_cast<const char*>(data), size));
    std::u16string text = smart::DeleteHtml(html);
    if (text.size() > html.size()) std::abort();
    if (text.find(u'<') != std::u16string::npos) std::abort();
    return 0;
}
