// The bounded binary reader over a received buffer: the first input byte is a recipe that
// picks the reads, the rest is the buffer. No read may leave the buffer, and what is left
// only shrinks, except by a step back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qzbase/DataPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    const uint8_t recipe = data[0];
    // A copy of exactly the buffer's length, so a read past it is caught.
    const std::vector<char> buffer(data + 1, data + size);
    CDataInPacket in(buffer.data(), static_cast<int>(buffer.size()));
    int left = in.GetLeft();
    for (unsigned step = 0; step < 4096 && in.GetLeft() > 0; ++step) {
        switch (((recipe >> (step % 4 * 2)) ^ step) % 9) {
            case 0: (void)in.Read8(); break;
            case 1: (void)in.Read16(); break;
            case 2: (void)in.Read32(); break;
            case 3: {
                std::string s;
                in >> s;
                break;
            }
            case 4: {
                const char* s = nullptr;
                in >> s;
                break;
            }
            case 5: {
                char small[8];
                in >> small;
                if (small[sizeof small - 1] != '\0' && std::string(small, sizeof small).find('\0') == std::string::npos)
                    std::abort();
                break;
            }
            case 6: {
                int n = 0;
                const char* p = in.ReadData(n);
                if (n < 0 || n > in.GetLeft() || (n > 0 && !p)) std::abort();
                const int back = in.Forward(step % 5);
                if (back < 0 || back > static_cast<int>(step % 5) || in.GetLeft() != left + back) std::abort();
                left = in.GetLeft();
                break;
            }
            case 7: {
                unsigned long v = 0;
                bool b = false;
                in >> v >> b;
                break;
            }
            default: (void)in.Read64(); break;
        }
        if (in.GetLeft() < 0 || in.GetLeft() > left) std::abort();
        left = in.GetLeft();
    }
    return 0;
}
