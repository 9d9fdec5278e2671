// Pages and style sheets from the web: the reference scanner reads any bytes, and what it
// resolves is always an http or https address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HtmlRefs.h"

namespace {

void CheckResolved(const std::string& ref) {
    const std::string url = qz::mht::ResolveHttpUrl("http://127.0.0.1:8080/dir/page.html", ref);
    if (!url.empty() && url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) std::abort();
    if (url.find_first_of("\r\n ") != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const qz::mht::PageRefs page = qz::mht::ScanHtml(input);
    size_t checked = 0;
    for (const std::string& ref : page.refs)
        if (checked++ < 64) CheckResolved(ref);
    if (!page.baseHref.empty()) CheckResolved(page.baseHref);
    checked = 0;
    for (const std::string& ref : qz::mht::ScanCss(input))
        if (checked++ < 64) CheckResolved(ref);
    return 0;
}
