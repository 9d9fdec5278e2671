#pragma once
// Bookmark files in the "NETSCAPE-Bookmark-file-1" form: written from the site types and
// sites of the library, read back by a tolerant reader (the form is not XML).
#include <string>
#include <string_view>
#include <vector>

#include "global/DBRecords.h"

class CDBProcess;

namespace sitemarks {

// The whole file, line ends "\r\n", UTF-8 without a byte-order mark. Sub-types come before
// a type's own sites; names and URLs are written with &, <, > and " as references.
std::string WriteBookmarks(const std::vector<stSiteTypeInfo>& types, const std::vector<stSiteInfo>& sites);

struct BookmarkFolder {
    std::u16string name;
    int parent = -1;  // index of the enclosing folder, -1 at the top
};
struct BookmarkLink {
    std::u16string name, url;
    int folder = -1;  // index of its folder, -1 at the top
};
struct BookmarkTree {
    std::vector<BookmarkFolder> folders;  // parents come before their children
    std::vector<BookmarkLink> links;
};

// The file's text: UTF-8 when its bytes are valid UTF-8, else the ANSI code page.
std::u16string DecodeBookmarkBytes(std::string_view bytes);
// An H3 names a folder whose list is the next DL; an A belongs to the folder of the
// innermost open DL. Entities are decoded, inner texts trimmed; nothing is refused.
BookmarkTree ReadBookmarks(std::u16string_view text);

inline constexpr long long kMaxBookmarkFile = 32LL * 1024 * 1024;

struct ExchangeCount {
    int types = 0;    // folders matched or added
    int sites = 0;    // links stored (found or added)
    int skipped = 0;  // links with another scheme than http, https, ftp
    bool ok = true;   // false: the file could not be read or is too large
};
// Reads the file whole (at most kMaxBookmarkFile bytes) into the library: folders become
// site types under their parent (matched by name), links sites (matched by name, URL and type).
ExchangeCount ImportBookmarkFile(CDBProcess& store, const std::u16string& path);
// Writes every site type and site; false when the file cannot be written.
bool ExportBookmarkFile(CDBProcess& store, const std::u16string& path);

}  // namespace sitemarks
