#include "qzdownload/Manifest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace qzdl {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<Manifest> ParseManifest(std::string_view text) {
    if (text.size() > kMaxManifestBytes) return std::nullopt;
    Manifest m;
    bool haveSize = false, haveDigest = false;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = Trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.empty()) continue;
        if (line.substr(0, 5) == "size=") {
            std::string_view digits = line.substr(5);
            if (haveSize || digits.empty() || digits.size() > 19) return std::nullopt;
            uint64_t v = 0;
            for (char c : digits) {
                if (c < '0' || c > '9') return std::nullopt;
                v = v * 10 + static_cast<uint64_t>(c - '0');
            }
            m.size = v;
            haveSize = true;
        } else if (line.substr(0, 7) == "sha256=") {
            std::string_view hex = line.substr(7);
            if (haveDigest || hex.size() != 64) return std::nullopt;
            for (char c : hex) {
                if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
                if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
                m.sha256.push_back(c);
            }
            haveDigest = true;
        } else {
            return std::nullopt;
        }
    }
    if (!haveSize || !haveDigest) return std::nullopt;
    return m;
}

std::string FileSha256(const std::string& path, uint64_t* size) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rbe"), &std::fclose);
    if (!f) return std::string();
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::string();
    unsigned char buf[65536];
    uint64_t total = 0;
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
        EVP_DigestUpdate(ctx.get(), buf, n);
        total += n;
    }
    if (std::ferror(f.get())) return std::string();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(kHex[md[i] >> 4]);
        out.push_back(kHex[md[i] & 15]);
    }
    if (size) *size = total;
    return out;
}

bool MatchesManifest(const std::string& path, const Manifest& m) {
    uint64_t size = 0;
    const std::string digest = FileSha256(path, &size);
    return !digest.empty() && size == m.size && digest == m.sha256;
}

}  // namespace qzdl
