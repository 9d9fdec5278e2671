#pragma once
// Finds what a page needs beside itself: the pictures, style sheets and scripts an HTML
// document references, and the url() and @import references of a style sheet.
#include <string>
#include <string_view>
#include <vector>

namespace qz::mht {

struct PageRefs {
    std::vector<std::string> refs;  // as written (entities decoded), in document order
    std::string baseHref;           // the first <base href>, if any
    std::string title;              // the <title> text, blanks collapsed, entities decoded
    std::string metaCharset;        // from <meta charset> or <meta content="...charset=...">
};

PageRefs ScanHtml(std::string_view html);
std::vector<std::string> ScanCss(std::string_view css);

// `ref` resolved against the absolute `base` (RFC 3986), without its fragment; "" when the
// result is not an http or https address or is longer than a header line allows.
std::string ResolveHttpUrl(std::string_view base, std::string_view ref);

}  // namespace qz::mht
