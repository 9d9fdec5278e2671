// Requests into a reader and blocks into a writer. The input is a run of messages, each a
// 2-byte big-endian length and that many bytes; even messages go to the reader of a
// 200,000-byte file, odd ones to a writer of a file of the same size. Every block the
// reader sends must carry the file's bytes at its stated position; the writer's file never
// grows past the announced size and holds only blocks it accepted.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "diskio/BlockFormat.h"
#include "diskio/FileReader.h"
#include "diskio/FileWriter.h"
#include "qzbase/QZText.h"

namespace {

constexpr uint32_t kSize = 200000;

const std::string& Dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/fuzz_blocks-XXXXXX";
        std::string d = ::mkdtemp(tmpl);
        std::string content(kSize, '\0');
        for (uint32_t i = 0; i < kSize; ++i) content[i] = static_cast<char>(i * 7 + (i >> 8));
        std::ofstream(d + "/src", std::ios::binary).write(content.data(), kSize);
        return d;
    }();
    return dir;
}

char Expected(uint32_t i) { return static_cast<char>(i * 7 + (i >> 8)); }

class Reader : public CFileReader {
public:
    void OnFileSendSessionFinished() override {}
    void OnFileSendSessionSendData(const char* m, int n) override {
        if (n < 8) std::abort();
        const uint32_t pos = diskio::GetLE32(m), len = diskio::GetLE32(m + 4);
        if (len == 0 || len > diskio::kBlockSize || uint64_t(len) + 8 != uint64_t(n) || uint64_t(pos) + len > kSize)
            std::abort();
        for (uint32_t i = 0; i < len; ++i)
            if (m[8 + i] != Expected(pos + i)) std::abort();
    }
    void OnFileSendSessionProgress(uint64_t p) override {
        if (p > kSize) std::abort();
    }
};

class Writer : public COffFileWriter {
public:
    void OnOffRecvSendData(const char*, int n, uint32_t pos, uint32_t len) override {
        if (n != 8 || uint64_t(pos) + len > kSize || len == 0) std::abort();
    }
    void OnOffRecvProgress(uint64_t p) override {
        if (p > kSize) std::abort();
    }
    void OnOffRecvFinished() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = Dir();
    Reader reader;
    if (!reader.Connect(QZ_Base::Utf8ToUnicode(dir + "/src"))) std::abort();
    Writer writer;
    const std::u16string out = QZ_Base::Utf8ToUnicode(dir + "/out");
    if (!writer.Connect(kSize, 0, out, 0)) std::abort();
    writer.PrepareDownload();
    size_t pos = 0;
    for (int k = 0; pos + 2 <= size; ++k) {
        size_t len = (size_t(data[pos]) << 8) | data[pos + 1];
        pos += 2;
        if (len > size - pos) len = size - pos;
        const char* m = reinterpret_cast<const char*>(data + pos);
        pos += len;
        if (k % 2 == 0)
            reader.PushReceivedData(m, static_cast<int>(len));
        else
            writer.PushReceivedData(m, static_cast<int>(len), 0, 0);
    }
    struct stat st {};
    if (::stat((dir + "/out").c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kSize) std::abort();
    if (writer.GetPosition() > kSize) std::abort();
    return 0;
}
