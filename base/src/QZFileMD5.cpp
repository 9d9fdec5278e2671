// MD5 digests of texts and file fingerprints.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "BaseInternal.h"
#include "qzbase/QZPath.h"

namespace QZ_Base {

namespace {

// Each byte gives two lowercase digits, high half first: 0xAF splits into 10 and 15 and becomes
// "af".
std::string Hex(const unsigned char* digest, unsigned len) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 0x0F]);
    }
    return out;
}

std::string Md5(const void* data, size_t size) {
    // The unique_ptr frees the context on every return path. A failed OpenSSL step gives an empty
    // string, which cannot equal a digest, since those have 32 digits.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data, size) != 1 || EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
        return std::string();
    return Hex(digest, len);
}

}  // namespace

std::string GetMD5(std::string_view bytes) { return Md5(bytes.data(), bytes.size()); }

std::string GetFileMD5(const std::u16string& path) {
    int fd = ::open(detail::Narrow(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    struct stat st {};
    char buf[512];
    ssize_t got = 0;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::string();
    }
    do {
        // The digest covers at most 512 bytes from the middle: a 10000-byte file is read from
        // offset 5000, a 100-byte file gives its last 50 bytes. An empty file hashes no bytes.
        got = ::pread(fd, buf, sizeof buf, st.st_size / 2);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    return Md5(buf, got > 0 ? static_cast<size_t>(got) : 0);
}

std::string GetFileAttributeMD5(const std::u16string& path) {
    const std::string narrow = detail::Narrow(path);
    const std::string found = detail::FindFirstMatch(narrow);
    struct stat st {};
    if (found.empty() || ::stat(found.c_str(), &st) != 0) return std::string();
    // The name comes from the caller's path, not from the match, so a pattern stays in the text as
    // written. Without a slash, npos + 1 wraps to 0 and keeps the whole path.
    const std::string name = narrow.substr(narrow.rfind('/') + 1);
    // Local wall-clock seconds, as the stored fingerprints were made from local file times.
    std::tm local {};
    localtime_r(&st.st_mtime, &local);
    const int64_t localSeconds = static_cast<int64_t>(st.st_mtime) + local.tm_gmtoff;
    const uint32_t size = S_ISDIR(st.st_mode) ? 0u : static_cast<uint32_t>(st.st_size);
    // A file "a.txt" of 10 bytes with local seconds 4600 gives "a.txt104600". Size and time are
    // cut to 32 bits, and a folder counts as size 0.
    const std::string text = name + std::to_string(size) + std::to_string(static_cast<uint32_t>(localSeconds));
    return GetMD5(text);
}

}  // namespace QZ_Base
