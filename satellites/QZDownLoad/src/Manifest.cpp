/*
 * Reads a small text manifest that describes an update package, checks its Ed25519 signature and
 * compares a file on disk with it. ParseManifest judges form alone; VerifyManifest then decides
 * whether one of the keys from ParseKeys signed the canonical text built by SignedText, so both
 * must succeed before the fields can be relied on. MatchesManifest ties those fields to real bytes
 * through FileSha256. Digests, keys and signatures are kept in lower-case hex, and CompareVersions
 * orders dotted version strings.
 */
#include "qzdownload/Manifest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace qzdl {

namespace {

bool IsHex(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::string LowerHex(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// An empty string decodes to zero bytes and returns true, so callers check the decoded length
// themselves.
bool FromHex(std::string_view hex, std::vector<unsigned char>& out) {
    if (hex.size() % 2 || !IsHex(hex)) return false;
    // Correct for hex digits alone, which IsHex has just ensured: 'A' is 0x41, OR with 0x20 gives
    // 'a', and minus 'a' plus 10 yields 10.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

// Blank lines are skipped, but an unknown line, a repeated key or a malformed value rejects the
// whole text. Size and digest are required; version and signature may be absent here, and
// VerifyManifest is what insists on them.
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
            // Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of about
            // 1.8e19, so the sum below cannot overflow.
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
        } else if (line.substr(0, 8) == "version=") {
            std::string_view v = line.substr(8);
            // Empty values are refused, so a non-empty m.version means the line was already seen;
            // the signature branch detects repeats the same way.
            if (!m.version.empty() || v.empty() || v.size() > 64) return std::nullopt;
            for (unsigned char c : v)
                if (c <= 0x20 || c >= 0x7f) return std::nullopt;
            m.version = std::string(v);
        } else if (line.substr(0, 10) == "signature=") {
            std::string_view hex = line.substr(10);
            if (!m.signature.empty() || hex.size() != 128 || !IsHex(hex)) return std::nullopt;
            m.signature = LowerHex(hex);
        } else {
            return std::nullopt;
        }
    }
    if (!haveSize || !haveDigest) return std::nullopt;
    return m;
}

// The signature covers these bytes, not the manifest as received, so line order, blank lines and
// hex case in the received text do not affect it. Changing a label, the field order or a newline
// here would invalidate signatures already made.
std::string SignedText(const Manifest& m) {
    return "qzupdate\nsize=" + std::to_string(m.size) + "\nsha256=" + m.sha256 + "\nversion=" + m.version + "\n";
}

// Words that are not exactly 64 hex digits are dropped silently, including the empty ones between
// adjacent separators, so the result may be empty.
std::vector<std::string> ParseKeys(std::string_view text) {
    std::vector<std::string> keys;
    while (!text.empty()) {
        const size_t end = text.find_first_of(", \t;");
        std::string_view word = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (word.size() == 64 && IsHex(word)) keys.push_back(LowerHex(word));
    }
    return keys;
}

bool VerifyManifest(const Manifest& m, const std::vector<std::string>& keys) {
    std::vector<unsigned char> sig;
    // An absent signature decodes to zero bytes and is caught by the length test; 64 bytes are the
    // 128 hex digits the parser accepts.
    if (m.version.empty() || !FromHex(m.signature, sig) || sig.size() != 64) return false;
    const std::string text = SignedText(m);
    for (const std::string& hex : keys) {
        std::vector<unsigned char> raw;
        // A key that cannot be decoded or loaded is skipped, so a bad entry does not hide a good
        // one after it. With no keys the answer is false.
        if (!FromHex(hex, raw) || raw.size() != 32) continue;
        std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()), &EVP_PKEY_free);
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // Ed25519 does its own hashing, so the digest argument stays null and the whole text goes
        // into a single EVP_DigestVerify call.
        if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) continue;
        if (EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(text.data()),
                             text.size()) == 1)
            return true;
    }
    return false;
}

int CompareVersions(std::string_view a, std::string_view b) {
    auto next = [](std::string_view& s) {
        const size_t end = s.find_first_of(".-_");
        std::string_view part = s.substr(0, end);
        s = end == std::string_view::npos ? std::string_view() : s.substr(end + 1);
        return part;
    };
    auto numeric = [](std::string_view p) {
        // The side that runs out of parts yields empty ones, which count as zero; this makes 2.1
        // equal to 2.1.0.
        if (p.empty()) return true;
        for (char c : p)
            if (c < '0' || c > '9') return false;
        return true;
    };
    while (!a.empty() || !b.empty()) {
        std::string_view x = next(a), y = next(b);
        if (numeric(x) && numeric(y)) {
            while (!x.empty() && x.front() == '0') x.remove_prefix(1);
            while (!y.empty() && y.front() == '0') y.remove_prefix(1);
            // Without leading zeros the longer number is the larger, and equal lengths compare as
            // text, so no conversion can overflow: in 2.10 against 2.9, "10" has two digits and
            // wins.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        }
        if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

// Returns an empty string on failure and writes size only on success. An empty file is not a
// failure: it gives a full digest and size 0.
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
    // fread returns 0 both at the end and on an error; without this test the digest of a truncated
    // read would pass as the file's.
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
