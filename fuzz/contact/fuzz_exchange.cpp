// The CSV/TXT exchange parser: the first byte picks the separator, the moving of the chosen
// columns and whether the header line goes in front; the rest is the file's bytes. What it
// parses is written again and parsed once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "contact/ContactExchange.h"

namespace ex = contact::exchange;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    const uint8_t flags = data[0];
    const ex::Format format = flags & 1 ? ex::Format::Txt : ex::Format::Csv;
    const bool moving = flags & 2;
    std::u16string text = ex::FromFileBytes(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), format);
    if (flags & 4) text = ex::ImportHeader() + text;
    ex::Choices choices;
    if (flags & 8) choices = {u"中文称谓", u"寻呼机", u"其他电话", u"电子邮件 3 地址"};
    std::vector<tagContactInfo> records;
    if (!ex::Parse(text, moving, choices, records)) return 0;
    choices = ex::Propose(records);
    std::vector<tagContactInfo*> batch;
    for (tagContactInfo& r : records) batch.push_back(&r);
    const std::string bytes = ex::ToFileBytes(ex::BatchText(batch, true, format, choices));
    std::vector<tagContactInfo> again;
    if (!ex::Parse(ex::FromFileBytes(bytes, format), true, choices, again)) std::abort();  // the header is there
    return 0;
}
