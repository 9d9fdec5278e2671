/*
 * Scans HTML and CSS text for the addresses it refers to and turns such an address into an
 * absolute http or https one. ScanHtml walks from '<' to '<', has ReadTag split each tag into
 * decoded attributes, and passes style text to ScanCss, so both kinds of reference end in one
 * list. The scanners return addresses as written; ResolveHttpUrl later cleans one and joins it to
 * a base with libcurl's URL parser. Nothing here fails on malformed input: an unclosed comment,
 * quote or tag runs to the end of the text. No state is kept between calls.
 */
#include "HtmlRefs.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace qz::mht {

namespace {

constexpr size_t kMaxUrl = 900;  // keeps a Content-Location header within one line

// The cast to unsigned char is needed because tolower is undefined for the negative values that
// bytes above 0x7F have where char is signed.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Zero, surrogates and values past 0x10FFFF have no valid character to write, so they become
// U+FFFD. The rest is cut into groups of six bits from the low end: 0xE9 gives 0xC0|3 and
// 0x80|0x29, the bytes C3 A9.
void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The character references that appear in addresses and titles.
std::string DecodeEntities(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out.push_back(s[i]);
            continue;
        }
        const size_t semi = s.find(';', i);
        // A reference has at most nine characters between '&' and ';', enough for "#x10FFFF". The
        // limit keeps a bare '&' in an address from pairing with a ';' much further on.
        if (semi == std::string_view::npos || semi - i > 10) {
            out.push_back('&');
            continue;
        }
        // Names are matched with their case, and "nbsp" gives an ordinary blank, so that title
        // text can be collapsed later.
        const std::string_view name = s.substr(i + 1, semi - i - 1);
        static const struct { const char* name; char c; } kNamed[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};
        bool done = false;
        for (const auto& n : kNamed) {
            if (name == n.name) {
                out.push_back(n.c);
                done = true;
                break;
            }
        }
        if (!done && name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            unsigned long cp = 0;
            // "&#;" never gets here because its name is too short, but "&#x;" does and has no
            // digits, so it is not taken as a number.
            bool ok = !digits.empty();
            for (char c : digits) {
                const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : hex && std::isxdigit(static_cast<unsigned char>(c))
                                  ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                  : -1;
                if (v < 0) {
                    ok = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
                // Once out of range the value is pinned just above the limit, so further digits
                // cannot overflow it, and AppendUtf8 turns it into U+FFFD.
                if (cp > 0x10FFFF) cp = 0x110000;
            }
            if (ok) {
                AppendUtf8(out, cp);
                done = true;
            }
        }
        // An unknown reference loses nothing: only the '&' is written here and the loop copies the
        // characters after it one by one. "?a=1&b=2;" comes out unchanged.
        if (!done) {
            out.push_back('&');
            continue;
        }
        i = semi;
    }
    return out;
}

struct Tag {
    std::string name;  // lower case; "/x" for an end tag
    std::vector<std::pair<std::string, std::string>> attrs;  // names lower case, values decoded
    // The first attribute of a name wins when it is repeated. A missing attribute and one without
    // a value both give "", so callers that must tell them apart ask Has.
    std::string Attr(std::string_view n) const {
        for (const auto& [k, v] : attrs)
            if (k == n) return v;
        return {};
    }
    bool Has(std::string_view n) const {
        for (const auto& a : attrs)
            if (a.first == n) return true;
        return false;
    }
};

// Reads a tag whose '<' is at `pos`; `pos` moves past its '>'.
Tag ReadTag(std::string_view html, size_t& pos) {
    Tag tag;
    size_t i = pos + 1;
    const size_t nameStart = i;
    // The slash of an end tag is taken into the name, which is why "</style>" gives "/style" and
    // matches none of the start tag cases in ScanHtml.
    if (i < html.size() && html[i] == '/') ++i;
    while (i < html.size() && !IsSpace(html[i]) && html[i] != '>' && html[i] != '/') ++i;
    tag.name = Lower(html.substr(nameStart, i - nameStart));
    while (i < html.size() && html[i] != '>') {
        if (IsSpace(html[i]) || html[i] == '/') {
            ++i;
            continue;
        }
        const size_t an = i;
        while (i < html.size() && !IsSpace(html[i]) && html[i] != '>' && html[i] != '=' && html[i] != '/') ++i;
        std::string name = Lower(html.substr(an, i - an));
        while (i < html.size() && IsSpace(html[i])) ++i;
        std::string value;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && IsSpace(html[i])) ++i;
            // A quoted value runs to the same quote character, so it may hold '>', blanks and the
            // other kind of quote. Without a closing quote it takes the rest of the text.
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const char q = html[i++];
                const size_t end = html.find(q, i);
                const size_t stop = end == std::string_view::npos ? html.size() : end;
                value = DecodeEntities(html.substr(i, stop - i));
                i = end == std::string_view::npos ? html.size() : end + 1;
            } else {
                // Unlike a name, an unquoted value does not stop at '/', since src=img/a.png must
                // stay whole.
                const size_t vs = i;
                while (i < html.size() && !IsSpace(html[i]) && html[i] != '>') ++i;
                value = DecodeEntities(html.substr(vs, i - vs));
            }
        }
        // A stray "=x" has an empty name. Its value has been read, which moves the loop on, and is
        // then dropped.
        if (!name.empty()) tag.attrs.emplace_back(std::move(name), std::move(value));
    }
    pos = i < html.size() ? i + 1 : html.size();
    return tag;
}

// Position of the end tag "</name" (any case) from `pos`, or the end of the text.
size_t FindEndTag(std::string_view html, size_t pos, std::string_view name) {
    // Only the text is lowered, so `name` must be given in lower case. The result points at the
    // '<', and ScanHtml then reads the end tag as an ordinary tag.
    while ((pos = html.find("</", pos)) != std::string_view::npos) {
        const std::string_view rest = html.substr(pos + 2, name.size());
        if (rest.size() == name.size() && Lower(rest) == name) return pos;
        pos += 2;
    }
    return html.size();
}

// A run of blanks is only remembered and written as one blank when the next visible character
// comes. Text is trimmed first, so none is written at either end: " a \n b " gives "a b".
std::string CollapseBlanks(std::string_view s) {
    std::string out;
    bool blank = false;
    for (char c : Trim(s)) {
        if (IsSpace(c)) {
            blank = true;
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

// Compares whole words, so "shortcut icon" holds "icon" while "mask-icon" does not. `word` must be
// in lower case, as only the list is lowered.
bool HasWord(std::string_view list, std::string_view word) {
    const std::string l = Lower(list);
    size_t pos = 0;
    while (pos < l.size()) {
        while (pos < l.size() && IsSpace(l[pos])) ++pos;
        size_t end = pos;
        while (end < l.size() && !IsSpace(l[end])) ++end;
        if (std::string_view(l).substr(pos, end - pos) == word) return true;
        pos = end;
    }
    return false;
}

// The value starts eight characters on, after "charset=", with one opening quote skipped, and ends
// at the first character that is not part of a name. text/html; charset="UTF-8" gives "utf-8".
std::string CharsetOf(std::string_view contentType) {
    const std::string l = Lower(contentType);
    const size_t at = l.find("charset=");
    if (at == std::string::npos) return {};
    std::string_view v = std::string_view(l).substr(at + 8);
    if (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
    size_t end = 0;
    while (end < v.size() && (std::isalnum(static_cast<unsigned char>(v[end])) || v[end] == '-' || v[end] == '_' ||
                              v[end] == '.' || v[end] == ':'))
        ++end;
    return std::string(v.substr(0, end));
}

void AddRef(std::vector<std::string>& refs, std::string_view ref) {
    ref = Trim(ref);
    if (!ref.empty()) refs.emplace_back(ref);
}

}  // namespace

std::vector<std::string> ScanCss(std::string_view css) {
    std::vector<std::string> refs;
    // A quoted string at `q`, added as a reference; returns the position past its closing quote.
    auto quoted = [&](size_t q) {
        // An unclosed string runs to the end of the sheet. The position returned is always greater
        // than `q`, which the url() case below relies on.
        const size_t end = css.find(css[q], q + 1);
        const size_t stop = end == std::string_view::npos ? css.size() : end;
        AddRef(refs, css.substr(q + 1, stop - q - 1));
        return stop < css.size() ? stop + 1 : css.size();
    };
    size_t i = 0;
    while (i < css.size()) {
        const char c = css[i];
        // Comments go first, so that a quote or a url() inside one is not read as part of the
        // sheet.
        if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            const size_t end = css.find("*/", i + 2);
            i = end == std::string_view::npos ? css.size() : end + 2;
            continue;
        }
        if (c == '"' || c == '\'') {  // a string outside url() and @import is not a reference
            const size_t end = css.find(c, i + 1);
            i = end == std::string_view::npos ? css.size() : end + 1;
            continue;
        }
        // The character before must not be a letter, digit or '-', or the tail of a longer name
        // such as "myurl(" would count as url().
        if ((c == 'u' || c == 'U') && i + 4 <= css.size() && Lower(css.substr(i, 4)) == "url(" &&
            (i == 0 || !(std::isalnum(static_cast<unsigned char>(css[i - 1])) || css[i - 1] == '-'))) {
            size_t j = i + 4;
            while (j < css.size() && IsSpace(css[j])) ++j;
            size_t from = j;
            if (j < css.size() && (css[j] == '"' || css[j] == '\'')) {
                from = quoted(j);
            }
            const size_t close = css.find(')', from);
            // `from` still equals `j` only when no quoted string was read, so a quoted address is
            // not added a second time. An unquoted one ends at ')', and AddRef trims the blanks
            // before it.
            if (from == j) AddRef(refs, css.substr(j, (close == std::string_view::npos ? css.size() : close) - j));
            i = close == std::string_view::npos ? css.size() : close + 1;
            continue;
        }
        if (c == '@' && i + 7 <= css.size() && Lower(css.substr(i, 7)) == "@import") {
            size_t j = i + 7;
            while (j < css.size() && IsSpace(css[j])) ++j;
            // A quoted address; otherwise url(...) follows and is read as such.
            i = j < css.size() && (css[j] == '"' || css[j] == '\'') ? quoted(j) : j;
            continue;
        }
        ++i;
    }
    return refs;
}

// Each pass moves `i` forward past what it has handled. The elements with raw text (script, style,
// title) jump to their end tag, so that a '<' inside them does not start a tag.
PageRefs ScanHtml(std::string_view html) {
    PageRefs page;
    bool haveBase = false;
    bool haveTitle = false;
    size_t i = 0;
    while (i < html.size()) {
        const size_t lt = html.find('<', i);
        if (lt == std::string_view::npos) break;
        if (html.substr(lt, 4) == "<!--") {
            const size_t end = html.find("-->", lt + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        // A '<' before anything but a letter or '/' is plain text or a declaration such as a
        // doctype; only that one character is skipped.
        if (lt + 1 >= html.size() ||
            !(std::isalpha(static_cast<unsigned char>(html[lt + 1])) || html[lt + 1] == '/')) {
            i = lt + 1;
            continue;
        }
        size_t pos = lt;
        const Tag tag = ReadTag(html, pos);
        i = pos;
        // The attribute is looked at on every tag, before the cases by name, because an inline
        // background can sit on any element.
        if (tag.Has("style"))
            for (auto& r : ScanCss(tag.Attr("style"))) page.refs.push_back(std::move(r));
        const std::string& n = tag.name;
        if (n == "img" || (n == "input" && Lower(tag.Attr("type")) == "image")) {
            AddRef(page.refs, tag.Attr("src"));
        } else if (n == "script") {
            AddRef(page.refs, tag.Attr("src"));
            i = FindEndTag(html, i, "script");  // script text holds no references of ours
        } else if (n == "link") {
            const std::string rel = tag.Attr("rel");
            if (HasWord(rel, "stylesheet") || HasWord(rel, "icon")) AddRef(page.refs, tag.Attr("href"));
        } else if (n == "body" || n == "table" || n == "td" || n == "th") {
            AddRef(page.refs, tag.Attr("background"));
        } else if (n == "style") {
            // `end` is at least `i`, even when the end tag is missing, so the length below cannot
            // wrap.
            const size_t end = FindEndTag(html, i, "style");
            for (auto& r : ScanCss(html.substr(i, end - i))) page.refs.push_back(std::move(r));
            i = end;
        } else if (n == "base" && !haveBase && tag.Has("href")) {
            // Only a base with an href counts as the first; one that sets just a target leaves the
            // search open.
            page.baseHref = std::string(Trim(tag.Attr("href")));
            haveBase = true;
        } else if (n == "title" && !haveTitle) {
            const size_t end = FindEndTag(html, i, "title");
            // Entities are decoded before blanks are collapsed, so that a line break written as
            // "&#10;" also becomes a blank and cannot reach the title.
            page.title = CollapseBlanks(DecodeEntities(html.substr(i, end - i)));
            haveTitle = true;
            i = end;
        } else if (n == "meta" && page.metaCharset.empty()) {
            // The first meta that yields a name wins: while metaCharset stays empty, later ones
            // are still tried.
            if (tag.Has("charset"))
                page.metaCharset = Lower(Trim(tag.Attr("charset")));
            else if (Lower(tag.Attr("http-equiv")) == "content-type")
                page.metaCharset = CharsetOf(tag.Attr("content"));
        }
    }
    return page;
}

std::string ResolveHttpUrl(std::string_view base, std::string_view ref) {
    // Blanks, controls and non-ASCII bytes are percent-encoded first, as browsers do.
    std::string clean;
    // '%' is left alone, so escapes already in the address are not encoded twice. "a b%20c"
    // becomes "a%20b%20c".
    for (unsigned char c : Trim(ref)) {
        // Tabs and line ends inside an address are dropped, not encoded, so an address broken over
        // two lines joins up again.
        if (c == '\t' || c == '\r' || c == '\n') continue;
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\') {
            static const char hex[] = "0123456789ABCDEF";
            if (c == '\\') {
                clean.push_back('/');
                continue;
            }
            clean.push_back('%');
            clean.push_back(hex[c >> 4]);
            clean.push_back(hex[c & 15]);
        } else {
            clean.push_back(static_cast<char>(c));
        }
    }
    // The length is checked after encoding, where one byte may have grown to three.
    if (clean.empty() || clean.size() > kMaxUrl || base.size() > kMaxUrl) return {};
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u) return {};
    const std::string b(base);
    // With the base set first, the next curl_url_set resolves a relative address against it. An
    // empty base is allowed, but then the reference must be absolute by itself.
    if (!b.empty() && curl_url_set(u.get(), CURLUPART_URL, b.c_str(), 0) != CURLUE_OK) return {};
    // The flag lets libcurl parse schemes it does not know, so the choice is made by the explicit
    // scheme test below.
    if (curl_url_set(u.get(), CURLUPART_URL, clean.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
    char* scheme = nullptr;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return {};
    const std::string s = Lower(scheme);
    curl_free(scheme);
    if (s != "http" && s != "https") return {};
    // Addresses that differ only after '#' name the same resource; without this the writer would
    // fetch and store it once for each.
    curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
    char* full = nullptr;
    if (curl_url_get(u.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) return {};
    std::string out(full);
    curl_free(full);
    // Base and reference may each be within the limit and still join to a longer address.
    if (out.size() > kMaxUrl) return {};
    return out;
}

}  // namespace qz::mht
