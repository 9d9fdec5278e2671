// Bookmark files: any bytes through the decoder and the reader; every link and folder
// points at a folder that exists and comes before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sitemarks/Bookmarks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text = sitemarks::DecodeBookmarkBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    sitemarks::BookmarkTree tree = sitemarks::ReadBookmarks(text);
    const int folders = static_cast<int>(tree.folders.size());
    for (int i = 0; i < folders; ++i)
        if (tree.folders[static_cast<size_t>(i)].parent < -1 || tree.folders[static_cast<size_t>(i)].parent >= i)
            std::abort();
    for (const auto& link : tree.links)
        if (link.folder < -1 || link.folder >= folders) std::abort();
    return 0;
}
