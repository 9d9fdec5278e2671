// The downloader's argument text and a package manifest, from the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qzdownload/Manifest.h"
#include "qzdownload/Params.h"

// Gives the same bytes to both parsers and traps when one accepts a value that breaks its rules.
// Refused input simply passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qzdl::Params p;
    if (qzdl::ParseParams(text, p)) {
        for (const auto& url : p.urls) {
            if (!qzdl::IsAcceptableUrl(url)) __builtin_trap();
            (void)qzdl::LoggableUrl(url);
        }
        // The version may be missing, so an empty one is not checked.
        if (!p.version.empty() && !qzdl::IsAcceptableVersion(p.version)) __builtin_trap();
    }
    if (auto m = qzdl::ParseManifest(text); m && m->sha256.size() != 64) __builtin_trap();
    return 0;
}
