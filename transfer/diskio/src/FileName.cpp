/*
 * Cuts a path down to its last component, with both kinds of slash as separators, and accepts a
 * received name only if that component passes a few checks.
 */
#include "diskio/FileName.h"

#include "qzbase/QZText.h"

std::u16string AfxGetFilePathName(const std::u16string& path) {
    std::u16string p = path;
    for (auto& c : p)
        if (c == u'/') c = u'\\';
    while (!p.empty() && p.back() == u'\\') p.pop_back();
    const size_t slash = p.rfind(u'\\');
    // "a/b/c/" has become "a\b\c" and yields "c"; a path of separators alone yields an empty name.
    return slash == std::u16string::npos ? p : p.substr(slash + 1);
}

namespace diskio {

bool MakePlainFileName(const std::u16string& received, std::u16string& name) {
    name.clear();
    std::u16string n = AfxGetFilePathName(received);
    if (n.empty() || n == u"." || n == u"..") return false;
    for (char16_t c : n)
        if (c < 0x20 || c == 0x7F) return false;
    // The limit counts UTF-8 bytes, not UTF-16 units.
    if (QZ_Base::UnicodeToUtf8(n).size() > kMaxNameBytes) return false;
    name = std::move(n);
    return true;
}

}  // namespace diskio
