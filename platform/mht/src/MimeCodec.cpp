/*
 * Converts bytes to and from the two MIME transfer encodings, base64 and quoted-printable, as pure
 * functions that share nothing but constant tables. Both encoders track the output column so that
 * no line passes 76 characters before its CRLF. Both decoders are lenient: they report no error
 * and skip or keep what does not parse. Bytes put through an encoder and its matching decoder come
 * back unchanged.
 */
#include "mht/MimeCodec.h"

#include <cstdint>

namespace qz::mht {

namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";
constexpr size_t kLine = 76;

int B64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
    std::string out;
    // Each started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    const size_t chars = (bytes.size() + 2) / 3 * 4;
    out.reserve(chars + chars / kLine * 2 + 2);
    size_t col = 0;
    auto put = [&](char c) {
        out.push_back(c);
        if (++col == kLine) {
            out += "\r\n";
            col = 0;
        }
    };
    size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form one 24-bit number that is cut into four 6-bit indexes. "Man" is
        // 0x4D616E, whose top six bits are 19, so the first letter is T.
        const uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        put(kB64[v >> 18]);
        put(kB64[(v >> 12) & 63]);
        put(kB64[(v >> 6) & 63]);
        put(kB64[v & 63]);
    }
    if (const size_t rest = bytes.size() - i) {
        // One or two bytes remain, and the second is read only when it exists. A lone "M" gives
        // "TQ==", the missing bits being zero.
        const uint32_t v = (p[i] << 16) | (rest == 2 ? p[i + 1] << 8 : 0);
        put(kB64[v >> 18]);
        put(kB64[(v >> 12) & 63]);
        put(rest == 2 ? kB64[(v >> 6) & 63] : '=');
        put('=');
    }
    // A full last line was already ended by put, so col is 0 then, and also for empty input, which
    // encodes to nothing.
    if (col) out += "\r\n";
    return out;
}

std::string DecodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : text) {
        // Padding ends the data, and anything after it is ignored.
        if (c == '=') break;
        const int v = B64Value(c);
        // Line ends and other characters outside the alphabet are skipped.
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // At most 6 bits wait here before a new character adds 6, so one byte per character is
        // enough. Leftover bits at the end are dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::string EncodeQuotedPrintable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    size_t col = 0;
    // Room for `width` more characters on the line, keeping the soft break's "=".
    auto room = [&](size_t width) {
        // With col at 73, a three-character escape would reach 76, so the break comes first and
        // the escape is never split.
        if (col + width > kLine - 1) {
            out += "=\r\n";
            col = 0;
        }
    };
    auto escaped = [&](unsigned char c) {
        room(3);
        out.push_back('=');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
        col += 3;
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += "\r\n";
            col = 0;
            ++i;
            continue;
        }
        // A lone CR or LF is data, not a line break, so it is escaped. The soft break after it
        // vanishes in decoding.
        if (c == '\r' || c == '\n') {
            escaped(c);
            out += "=\r\n";
            col = 0;
            continue;
        }
        // A blank before a line end or the end of input is escaped, because mail transport may
        // strip trailing blanks.
        const bool atLineEnd = i + 1 == bytes.size() || bytes[i + 1] == '\r' || bytes[i + 1] == '\n';
        const bool blank = c == ' ' || c == '\t';
        if ((c < 32 && c != '\t') || c == '=' || c > 126 || (blank && atLineEnd)) {
            escaped(c);
        } else {
            room(1);
            out.push_back(static_cast<char>(c));
            ++col;
        }
    }
    return out;
}

std::string DecodeQuotedPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '=') {
            out.push_back(c);
            continue;
        }
        // Soft break: "=" then optional blanks then a line end.
        size_t j = i + 1;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        if (j < text.size() && (text[j] == '\r' || text[j] == '\n')) {
            if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
            i = j;
            continue;
        }
        if (j == text.size()) {  // "=" at the very end: a soft break without its line end
            i = j;
            continue;
        }
        if (i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
            continue;
        }
        // A "=" that starts neither a soft break nor two hex digits stays as it is: "=ZZ" decodes
        // to "=ZZ".
        out.push_back(c);
    }
    return out;
}

}  // namespace qz::mht
