// A fuzz target with a planted fault, for the harness's own tests: an input that begins
// with "PAST" makes it read one byte beyond the input. Every other input is harmless.
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum = sum + data[i];
    if (size >= 4 && std::memcmp(data, "PAST", 4) == 0) sum = sum + data[size];
    return sum == 0 && size > 1 << 30;
}
