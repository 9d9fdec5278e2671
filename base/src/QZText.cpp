/*
 * Converts text between UTF-8, UTF-16 and a configurable "ANSI" code page, and adds URL escaping,
 * replacing, counting and splitting. UTF-8 and UTF-16 are converted by the code here, while other
 * code pages go through iconv with UTF-8 as a middle step. Malformed input does not stop a
 * conversion: it is replaced and reading goes on. The code page name is shared state behind a
 * mutex, taken from the locale on first use unless it was set before.
 */
#include "qzbase/QZText.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace QZ_Base {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The value must be at most U+10FFFF and no surrogate. U+20AC takes the three-byte branch and
// gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // U+1F600 leaves 0xF600: the upper ten bits 0x3D give D83D, the lower ten bits 0x200 give
        // DE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// Decodes one well-formed UTF-8 sequence (at most 4 bytes, no overlong forms, no
// surrogates, at most U+10FFFF). Returns its length, or 0 when the bytes at p are invalid.
size_t DecodeUtf8(const unsigned char* p, size_t left, char32_t& c) {
    unsigned char b = p[0];
    if (b < 0x80) { c = b; return 1; }
    size_t len;
    char32_t min;
    // C0 and C1 are left out because they could only begin overlong forms. min is the smallest
    // value that needs the given length, for the check at the end.
    if (b >= 0xC2 && b <= 0xDF) { len = 2; c = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; c = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; c = b & 0x07; min = 0x10000; }
    else return 0;
    if (left < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // E0 80 80 builds 0, which is below 0x800 and so overlong; ED A0 80 builds the surrogate D800.
    // c may have been written even when 0 is returned, so callers must test the length first.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return len;
}

std::mutex g_cpLock;
// Empty means not chosen yet; guarded by g_cpLock.
std::string g_codePage;

std::string DefaultCodePage() {
    std::string name;
    // Reads the locale from the environment without changing the one the process uses. The name is
    // copied before freelocale because its storage may belong to loc.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc) {
        const char* cs = nl_langinfo_l(CODESET, loc);
        if (cs) name = cs;
        freelocale(loc);
    }
    // ASCII is a subset of UTF-8, so plain ASCII text reads the same and other characters can be
    // written too.
    if (name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII") name = "UTF-8";
    return name;
}

bool IsUtf8Name(const std::string& n) {
    return strcasecmp(n.c_str(), "UTF-8") == 0 || strcasecmp(n.c_str(), "UTF8") == 0;
}

// Converts with iconv; an unconvertible input unit becomes `fallback` and is skipped
// (`unit` bytes at a time).
std::string IconvConvert(const char* to, const char* from, const char* in, size_t inLen,
                         const char* fallback, size_t fallbackLen, size_t unit) {
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    char* src = const_cast<char*>(in);
    size_t srcLeft = inLen;
    char buf[4096];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == static_cast<size_t>(-1)) {
            // The buffer was full. Its content is already in out and src stands at the first
            // unconverted byte, so the loop just goes on.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: replace one unit and go on.
            out.append(fallback, fallbackLen);
            size_t skip = srcLeft < unit ? srcLeft : unit;
            src += skip;
            srcLeft -= skip;
            // Puts the converter back in its initial state, so the broken input does not affect
            // what follows.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    // Stateful encodings may need a closing shift sequence; this call writes it and must come
    // before iconv_close.
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, static_cast<size_t>(dst - buf));
    iconv_close(cd);
    return out;
}

}  // namespace

std::u16string Utf8ToUnicode(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t left = utf8.size();
    while (left) {
        if (*p < 0x80) {  // ASCII run
            out.push_back(static_cast<char16_t>(*p++));
            --left;
            continue;
        }
        char32_t c;
        size_t n = DecodeUtf8(p, left, c);
        if (n == 0) {
            out.push_back(kReplacement);
            // Skip the lead byte and any continuation bytes of the broken sequence.
            ++p;
            --left;
            // E2 82 41 gives one U+FFFD and then 'A', because the stray 82 is skipped together
            // with its lead byte.
            while (left && (*p & 0xC0) == 0x80) { ++p; --left; }
            continue;
        }
        AppendUtf16(out, c);
        p += n;
        left -= n;
    }
    return out;
}

std::string UnicodeToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the increment then steps
                // over the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

void SetAnsiCodePage(const std::string& iconvName) {
    std::lock_guard<std::mutex> g(g_cpLock);
    // The name is not checked here; one that iconv does not know makes the conversions return
    // empty text. An empty name makes GetAnsiCodePage ask the locale again.
    g_codePage = iconvName;
}

std::string GetAnsiCodePage() {
    std::lock_guard<std::mutex> g(g_cpLock);
    if (g_codePage.empty()) g_codePage = DefaultCodePage();
    return g_codePage;
}

std::u16string AnsiToUnicode(std::string_view ansi) {
    if (ansi.empty()) return {};
    std::string cp = GetAnsiCodePage();
    if (IsUtf8Name(cp)) return Utf8ToUnicode(ansi);
    // The fallback is U+FFFD written in UTF-8, since this step's output is UTF-8. Bad input is
    // skipped one byte at a time.
    std::string utf8 = IconvConvert("UTF-8", cp.c_str(), ansi.data(), ansi.size(), "\xEF\xBF\xBD", 3, 1);
    return Utf8ToUnicode(utf8);
}

std::string UnicodeToAnsi(std::u16string_view text) {
    if (text.empty()) return {};
    std::string cp = GetAnsiCodePage();
    if (IsUtf8Name(cp)) return UnicodeToUtf8(text);
    // Go through UTF-32 so one unconvertible character is skipped as a whole.
    std::string utf8 = UnicodeToUtf8(text);
    std::string u32 = IconvConvert("UTF-32LE", "UTF-8", utf8.data(), utf8.size(), "", 0, 1);
    // Four bytes are one character in UTF-32, so a euro sign going to ISO-8859-1 gives one '?',
    // where its three UTF-8 bytes would give three.
    return IconvConvert(cp.c_str(), "UTF-32LE", u32.data(), u32.size(), "?", 1, 4);
}

std::string AnsiToUtf8(std::string_view ansi) { return UnicodeToUtf8(AnsiToUnicode(ansi)); }
std::string Utf8ToAnsi(std::string_view utf8) { return UnicodeToAnsi(Utf8ToUnicode(utf8)); }

// Tests the pattern of lead and continuation bytes, not the decoded values, so its answer can
// differ from DecodeUtf8; lead bytes from F0 up give false. A sequence cut off by the end of the
// buffer passes: E2 82 alone returns true. Empty input is true as well.
bool IsUTF8(const char* bytes, size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
        unsigned char b = p[i];
        if (b < 0x80) { ++i; continue; }
        if (b <= 0xBF) return false;
        if (b <= 0xDF) {
            if (i + 1 >= length) return true;
            if (p[i + 1] < 0x80 || p[i + 1] > 0xBF) return false;
            i += 2;
            continue;
        }
        if (b <= 0xEF) {
            if (i + 2 >= length) return true;
            if (p[i + 1] < 0x80 || p[i + 1] > 0xBF || p[i + 2] < 0x80 || p[i + 2] > 0xBF) return false;
            i += 3;
            continue;
        }
        return false;
    }
    return true;
}

std::u16string UrlEncode(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::u16string out;
    out.reserve(text.size() * 3);
    // Works on UTF-8 bytes, not characters; unsigned char keeps the index c >> 4 within 0 to 15.
    // "a b-" gives "a+b%2D".
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back(u'+');
        } else {
            out.push_back(u'%');
            out.push_back(static_cast<char16_t>(hex[c >> 4]));
            out.push_back(static_cast<char16_t>(hex[c & 0xF]));
        }
    }
    return out;
}

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::u16string UrlDecode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%') {
            // Both digits must be present: "%41" gives 'A', while "%4" at the end loses its '%'
            // and keeps the '4'. Bytes are gathered first because one character may span several
            // escapes.
            if (i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
                bytes.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
                i += 2;
            }
            // a lone '%' is dropped
        } else {
            bytes.push_back(c);
        }
    }
    // Only well-formed sequences decode; any other byte (including overlong, surrogate
    // and five- or six-byte forms) gives '?' and reading goes on with the next byte.
    std::u16string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    while (left) {
        char32_t c;
        size_t n = DecodeUtf8(p, left, c);
        if (n == 0) {
            out.push_back(u'?');
            ++p;
            --left;
            continue;
        }
        AppendUtf16(out, c);
        p += n;
        left -= n;
    }
    return out;
}

namespace {
template <typename S, typename V>
S ReplaceImpl(S& text, V from, V to) {
    // An empty search text would match at pos without moving on, and the loop would never end.
    if (from.empty()) return text;
    S out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(from.data(), pos, from.size());
        if (hit == S::npos) break;
        out.append(text, pos, hit - pos);
        out.append(to.data(), to.size());
        // Inserted text is not searched again: replacing "aa" by "a" in "aaa" gives "aa".
        pos = hit + from.size();
    }
    out.append(text, pos, S::npos);
    // text stays unchanged up to this swap, so from and to may be views into it.
    text.swap(out);
    return text;
}

template <typename V>
int OccurImpl(V text, V part) {
    if (part.empty()) return 0;
    int n = 0;
    // Moving on by one position counts overlapping hits: "aa" occurs 3 times in "aaaa", where
    // Replace would change 2.
    for (size_t pos = text.find(part); pos != V::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
}
}  // namespace

std::string Replace(std::string& text, std::string_view from, std::string_view to) {
    return ReplaceImpl(text, from, to);
}

std::u16string Replace(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    return ReplaceImpl(text, from, to);
}

int GetStringOccurNum(std::string_view text, std::string_view part) { return OccurImpl(text, part); }
int GetStringOccurNum(std::u16string_view text, std::u16string_view part) { return OccurImpl(text, part); }

std::vector<std::u16string> SplitString(std::u16string_view text, char16_t separator, int& count) {
    std::vector<std::u16string> pieces;
    if (!text.empty()) {
        size_t start = 0;
        for (;;) {
            size_t hit = text.find(separator, start);
            if (hit == std::u16string_view::npos) {
                pieces.emplace_back(text.substr(start));
                break;
            }
            pieces.emplace_back(text.substr(start, hit - start));
            // After a closing separator start equals the size, which substr accepts: "a,,b," split
            // at ',' gives "a", "", "b", "" and a count of 4.
            start = hit + 1;
        }
    }
    count = static_cast<int>(pieces.size());
    return pieces;
}

}  // namespace QZ_Base
