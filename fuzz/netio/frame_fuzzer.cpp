// Frame parser: the input is cut into blocks by its own first bytes and fed in order; a
// second parser fed the same stream in one block must make the same deliveries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Frame.h"

namespace {
class Recorder : public netio::CFrame {
public:
    std::vector<std::string> got;

protected:
    bool OnFrame(const char* data, int len) override {
        got.emplace_back(data, size_t(len));
        return got.size() % 97 != 0;  // refuse now and then
    }
    bool OnValidate(uint32_t type, const char* data, int len) override {
        got.push_back(std::to_string(type) + ":" + std::string(data, size_t(len)));
        return type != 0xDEADBEEF;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t step = 1 + data[0] % 64;
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const size_t len = size - 1;

    Recorder split;
    bool splitOk = true;
    for (size_t pos = 0; pos < len && splitOk; pos += step)
        splitOk = split.Append(stream + pos, int(std::min(step, len - pos)));

    Recorder whole;
    const bool wholeOk = len == 0 || whole.Append(stream, int(len));
    // With every unit accepted, the split cannot change what is delivered.
    if (splitOk && wholeOk && split.got != whole.got) std::abort();
    return 0;
}
