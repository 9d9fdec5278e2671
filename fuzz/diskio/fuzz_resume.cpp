// A resume record of any content: the count it yields is 0 unless the record names this
// save path and identity, and afterwards the record is a whole 272-byte record of them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "diskio/BlockFormat.h"
#include "diskio/ResumeRecord.h"
#include "qzbase/QZText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once per process, so all inputs share one folder and overwrite the same r.temp.
    static std::string dir = [] {
        char tmpl[] = "/tmp/fuzz_resume-XXXXXX";
        return std::string(::mkdtemp(tmpl));
    }();
    const std::string path = dir + "/r.temp";
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before Connect opens the path; trunc drops the tail of a longer earlier input.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    const std::string save = "/save/file.bin";
    COffFileBKWriter bk;
    bk.SetBkSavePath(QZ_Base::Utf8ToUnicode(save), 100000, 55);
    uint32_t bytes = 0;
    if (!bk.Connect(QZ_Base::Utf8ToUnicode(path), bytes)) std::abort();
    bk.ReleaseConnection();
    // The size test comes first so that the reads stay inside the input. Comparing 15 bytes takes
    // in the closing NUL, so "/save/file.bin2" doesn't match.
    const bool matches = size >= 272 && diskio::GetLE32(reinterpret_cast<const char*>(data) + 4) == 100000 &&
                         diskio::GetLE32(reinterpret_cast<const char*>(data) + 8) == 55 &&
                         std::memcmp(data + 12, save.c_str(), save.size() + 1) == 0;
    if (!matches && bytes != 0) std::abort();
    // The stored count must come back unchanged, even one above 100000.
    if (matches && bytes != diskio::GetLE32(reinterpret_cast<const char*>(data))) std::abort();
    std::ifstream in(path, std::ios::binary);
    std::string now((std::istreambuf_iterator<char>(in)), {});
    // After a mismatch bytes is 0, so the first word on disk must be 0 too.
    if (now.size() < 272 || diskio::GetLE32(&now[0]) != bytes || diskio::GetLE32(&now[4]) != 100000 ||
        std::memcmp(&now[12], save.c_str(), save.size() + 1) != 0)
        std::abort();
    return 0;
}
