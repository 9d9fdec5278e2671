#include "sitemarks/Bookmarks.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "global/DBProcess.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "sitemarks/SiteRules.h"

namespace sitemarks {

namespace {

std::string Escape(const std::u16string& text) {
    std::string in = QZ_Base::UnicodeToUtf8(text), out;
    out.reserve(in.size());
    for (char c : in) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

struct Writer {
    const std::vector<stSiteTypeInfo>& types;
    const std::multimap<int, const stSiteInfo*>& sitesByType;
    std::string out;
    std::set<int> done;  // a parent loop in the library must not recurse for ever

    static std::string Indent(int depth) { return std::string(static_cast<size_t>(depth) * 4, ' '); }

    void Body(int typeId, int depth) {
        for (const auto& t : types) {
            if (t.ParentFolderID != typeId || t.FolderID == typeId || !done.insert(t.FolderID).second) continue;
            out += Indent(depth + 1) + "<DT><H3 >" + Escape(t.FolderName) + "</H3>\r\n";
            out += Indent(depth + 1) + "<DL><p>\r\n";
            Body(t.FolderID, depth + 1);
            out += Indent(depth + 1) + "</DL><p>\r\n";
        }
        auto range = sitesByType.equal_range(typeId);
        for (auto it = range.first; it != range.second; ++it)
            out += Indent(depth + 1) + "<DT><A HREF=\"" + Escape(it->second->qzpDocName) + "\">" +
                   Escape(it->second->DocName) + "</A>\r\n";
    }
};

// ---- the reader

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f'; }

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool SameName(std::u16string_view a, std::u16string_view lowerB) {
    if (a.size() != lowerB.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != lowerB[i]) return false;
    return true;
}

void AppendCode(std::u16string& out, unsigned long code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        out += u'\xFFFD';
    } else if (code >= 0x10000) {
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (code >> 10));
        out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
        out += static_cast<char16_t>(code);
    }
}

// Decodes references; whitespace runs become one space, the ends are trimmed.
std::u16string Clean(std::u16string_view raw) {
    static const std::pair<std::u16string_view, char16_t> named[] = {
        {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}, {u"nbsp", u'\xA0'}};
    std::u16string out;
    bool space = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        char16_t c = raw[i];
        if (IsSpace(c)) {
            space = !out.empty();
            continue;
        }
        if (space) out += u' ';
        space = false;
        if (c != u'&') {
            out += c;
            continue;
        }
        size_t end = raw.find(u';', i + 1);
        if (end == std::u16string_view::npos || end - i > 12) {
            out += c;
            continue;
        }
        std::u16string_view name = raw.substr(i + 1, end - i - 1);
        bool done = false;
        if (!name.empty() && name[0] == u'#') {
            bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
            std::u16string_view digits = name.substr(hex ? 2 : 1);
            unsigned long code = 0;
            bool good = !digits.empty();
            for (char16_t d : digits) {
                int v = d >= u'0' && d <= u'9' ? d - u'0'
                        : hex && Lower(d) >= u'a' && Lower(d) <= u'f' ? Lower(d) - u'a' + 10
                                                                       : -1;
                if (v < 0) good = false;
                if (!good) break;
                code = code * (hex ? 16 : 10) + static_cast<unsigned long>(v);
                if (code > 0x10FFFF) code = 0x110000;
            }
            if (good) {
                AppendCode(out, code);
                done = true;
            }
        } else {
            for (const auto& [n, ch] : named)
                if (SameName(name, n)) {
                    out += ch;
                    done = true;
                    break;
                }
        }
        if (done)
            i = end;
        else
            out += c;
    }
    return out;
}

struct Tag {
    std::u16string name;  // lower case
    bool closing = false;
    std::u16string_view attrs;
    size_t end = 0;  // index after '>'
};

// The tag starting at text[at] == '<'; false when it is not one.
bool ParseTag(std::u16string_view text, size_t at, Tag& tag) {
    size_t i = at + 1;
    tag.closing = i < text.size() && text[i] == u'/';
    if (tag.closing) ++i;
    size_t nameStart = i;
    while (i < text.size() && ((Lower(text[i]) >= u'a' && Lower(text[i]) <= u'z') || (text[i] >= u'0' && text[i] <= u'9')))
        ++i;
    if (i == nameStart) return false;
    tag.name.clear();
    for (size_t k = nameStart; k < i; ++k) tag.name += Lower(text[k]);
    size_t attrStart = i;
    char16_t quote = 0;
    while (i < text.size()) {
        char16_t c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            break;
        } else if (c == u'<') {
            break;  // an unclosed tag ends where the next one starts
        }
        ++i;
    }
    tag.attrs = text.substr(attrStart, i - attrStart);
    tag.end = i < text.size() && text[i] == u'>' ? i + 1 : i;
    return true;
}

std::u16string Attribute(std::u16string_view attrs, std::u16string_view lowerName) {
    size_t i = 0;
    while (i < attrs.size()) {
        while (i < attrs.size() && (IsSpace(attrs[i]) || attrs[i] == u'/')) ++i;
        size_t n = i;
        while (i < attrs.size() && !IsSpace(attrs[i]) && attrs[i] != u'=') ++i;
        std::u16string_view name = attrs.substr(n, i - n);
        while (i < attrs.size() && IsSpace(attrs[i])) ++i;
        std::u16string_view value;
        if (i < attrs.size() && attrs[i] == u'=') {
            ++i;
            while (i < attrs.size() && IsSpace(attrs[i])) ++i;
            if (i < attrs.size() && (attrs[i] == u'"' || attrs[i] == u'\'')) {
                char16_t q = attrs[i++];
                size_t v = i;
                while (i < attrs.size() && attrs[i] != q) ++i;
                value = attrs.substr(v, i - v);
                if (i < attrs.size()) ++i;
            } else {
                size_t v = i;
                while (i < attrs.size() && !IsSpace(attrs[i])) ++i;
                value = attrs.substr(v, i - v);
            }
        }
        if (name.empty()) {
            ++i;
            continue;
        }
        if (SameName(name, lowerName)) return Clean(value);
    }
    return {};
}

// The text up to the closing tag `name` (or the next tag that opens a list or a link),
// tags inside it dropped; `at` moves past it.
std::u16string InnerText(std::u16string_view text, size_t& at, std::u16string_view name) {
    std::u16string raw;
    size_t i = at;
    while (i < text.size()) {
        if (text[i] == u'<') {
            Tag t;
            if (ParseTag(text, i, t)) {
                if (t.closing && t.name == name) {
                    i = t.end;
                    break;
                }
                if (!t.closing && (t.name == u"dl" || t.name == u"dt" || t.name == u"a" || t.name == u"h3")) break;
                if (t.closing && t.name == u"dl") break;
                i = t.end;
                continue;
            }
        }
        raw += text[i++];
    }
    at = i;
    return Clean(raw);
}

}  // namespace

std::string WriteBookmarks(const std::vector<stSiteTypeInfo>& types, const std::vector<stSiteInfo>& sites) {
    std::multimap<int, const stSiteInfo*> byType;
    for (const auto& s : sites) byType.emplace(s.FolderID, &s);
    Writer w{types, byType, {}, {}};
    w.out =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n"
        "<!-- This is an automatically generated file.\r\n"
        "     It will be read and overwritten.\r\n"
        "     DO NOT EDIT! -->\r\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\r\n"
        "<TITLE>Bookmarks</TITLE>\r\n"
        "<H1>Bookmarks</H1>\r\n"
        "<DL><p>\r\n";
    w.done.insert(0);
    w.Body(0, 0);
    w.out += "</DL><p>\r\n";
    return w.out;
}

std::u16string DecodeBookmarkBytes(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (QZ_Base::IsUTF8(bytes.data(), bytes.size())) return QZ_Base::Utf8ToUnicode(bytes);
    return QZ_Base::AnsiToUnicode(bytes);
}

BookmarkTree ReadBookmarks(std::u16string_view text) {
    BookmarkTree tree;
    std::vector<int> lists;  // folder of each open DL
    int pending = -2;        // folder named by the last H3, waiting for its DL
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != u'<') {
            ++i;
            continue;
        }
        if (text.substr(i, 4) == u"<!--") {
            size_t end = text.find(u"-->", i + 4);
            i = end == std::u16string_view::npos ? text.size() : end + 3;
            continue;
        }
        Tag tag;
        if (!ParseTag(text, i, tag)) {
            ++i;
            continue;
        }
        i = tag.end;
        int current = lists.empty() ? -1 : lists.back();
        if (tag.name == u"dl") {
            if (tag.closing) {
                if (!lists.empty()) lists.pop_back();
            } else {
                lists.push_back(pending != -2 ? pending : current);
            }
            pending = -2;
        } else if (tag.closing) {
            continue;
        } else if (tag.name == u"h3") {
            tree.folders.push_back({InnerText(text, i, u"h3"), current});
            pending = static_cast<int>(tree.folders.size()) - 1;
        } else if (tag.name == u"a") {
            std::u16string url = Attribute(tag.attrs, u"href");
            std::u16string name = InnerText(text, i, u"a");
            tree.links.push_back({std::move(name), std::move(url), current});
        }
    }
    return tree;
}

ExchangeCount ImportBookmarkFile(CDBProcess& store, const std::u16string& path) {
    CAppLog log;
    log.inilog("sitemarks");
    ExchangeCount count;
    std::error_code ec;
    std::filesystem::path file(QZ_Base::UnicodeToUtf8(path));
    auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        count.ok = false;
        return count;
    }
    if (size > static_cast<uintmax_t>(kMaxBookmarkFile)) {
        log.error(u"Bookmark file %s is larger than 32 MiB; not imported", path.c_str());
        count.ok = false;
        return count;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        count.ok = false;
        return count;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));

    BookmarkTree tree = ReadBookmarks(DecodeBookmarkBytes(bytes));
    std::vector<int> typeOf(tree.folders.size(), 0);
    for (size_t k = 0; k < tree.folders.size(); ++k) {
        const auto& f = tree.folders[k];
        int parent = f.parent >= 0 ? typeOf[static_cast<size_t>(f.parent)] : 0;
        if (f.name.empty()) {
            typeOf[k] = parent;  // a nameless folder's links stay with its parent
            continue;
        }
        typeOf[k] = store.GetSiteTypeIDByName(f.name, parent, 1);
        if (typeOf[k] > 0) ++count.types;
    }
    for (const auto& link : tree.links) {
        if (link.url.empty() || !IsInternetUrl(link.url)) {
            ++count.skipped;
            continue;
        }
        int type = link.folder >= 0 ? typeOf[static_cast<size_t>(link.folder)] : 0;
        std::u16string name = link.name.empty() ? link.url : link.name;
        if (store.GetSiteIDByRec(name, link.url, type, 1) > 0) ++count.sites;
    }
    return count;
}

bool ExportBookmarkFile(CDBProcess& store, const std::u16string& path) {
    std::vector<stSiteTypeInfo> types;
    std::vector<stSiteInfo> sites;
    store.GetSiteTypeInfo(types);
    store.GetSiteInfo(sites, 0);
    std::string text = WriteBookmarks(types, sites);
    std::ofstream out(std::filesystem::path(QZ_Base::UnicodeToUtf8(path)), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace sitemarks
