/*
 * Packs the sign-on values into one line of Base64 and turns Base64 text back into bytes. Encoding
 * checks the two texts, joins the four parts with line breaks and encodes the whole; decoding
 * checks length and padding, then gathers six bits per character. Both build the result in a
 * string before touching the caller's buffer, so a failed call leaves it unwritten.
 */
#include "basecvt/BaseCvt.h"

#include <cstring>
#include <string>

namespace {

std::string Base64(const std::string& in) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One byte left over gives two characters and "==", two give three and "=": "M" (0x4D) splits
    // into 19 and 16, hence "TQ==".
    if (i + 1 == in.size()) {
        const uint32_t v = uint8_t(in[i]) << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

bool OneLine(const char* text) { return text && !std::strpbrk(text, "\r\n"); }

}  // namespace

extern "C" __attribute__((visibility("default"))) int EncodeLoginParam(tagLoginParam param, char* out, int size) {
    if (!OneLine(param.url) || !OneLine(param.account)) return -1;
    const std::string plain = std::string(param.url) + "\n" + param.account + "\n" + std::to_string(param.servertime) +
                              "\n" + std::to_string(param.now);
    const std::string encoded = Base64(plain);
    const int length = static_cast<int>(encoded.size());
    // Strictly greater, to leave room for the NUL: 8 characters need a size of 9.
    if (out && size > length) {
        std::memcpy(out, encoded.data(), encoded.size());
        out[length] = '\0';
    }
    return length;
}

extern "C" __attribute__((visibility("default"))) int DecodeBase64(const char* in, char* out, int length) {
    if (!in || !out || length < 0) return -1;
    size_t n = size_t(length);
    // "TWE=" leaves n = 3 and pad = 1, and 4 - 3 matches. "TWFu=" fails, as its full length of 5
    // is no multiple of four.
    size_t pad = 0;
    while (n > 0 && pad < 2 && in[n - 1] == '=') --n, ++pad;
    // Padding only ever completes the last group of four.
    if (n % 4 == 1 || (pad && (size_t(length) % 4 != 0 || 4 - n % 4 != pad))) return -1;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string decoded;
    decoded.reserve(n / 4 * 3 + 3);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < n; ++i) {
        const int v = value(in[i]);
        if (v < 0) return -1;
        // Old bits may run off the top; only the lowest `bits` are still wanted. For "TQ", acc
        // becomes 19 * 64 + 16 = 1232 with 12 bits, and 1232 >> 4 is 77, "M".
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            decoded += char((acc >> bits) & 0xFF);
        }
    }
    std::memcpy(out, decoded.data(), decoded.size());
    out[decoded.size()] = '\0';
    return static_cast<int>(decoded.size());
}
