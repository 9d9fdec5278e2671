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
    if (out && size > length) {
        std::memcpy(out, encoded.data(), encoded.size());
        out[length] = '\0';
    }
    return length;
}
