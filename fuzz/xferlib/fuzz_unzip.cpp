// Frames of the file-server link through the flag byte and the persistent inflate stream,
// then into a command packet. The input is a run of frames, each a 2-byte big-endian length
// and that many bytes. No frame may decode past the cap; an error ends the run as it ends
// the link.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qzbase/CmdPacket.h"
#include "xferlib/Zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xferlib::CUnZip unzip;
    size_t pos = 0;
    while (pos + 2 <= size) {
        size_t len = (size_t(data[pos]) << 8) | data[pos + 1];
        pos += 2;
        if (len > size - pos) len = size - pos;
        char* out = nullptr;
        const int n = unzip.UnzipData(reinterpret_cast<const char*>(data + pos), static_cast<int>(len), &out);
        pos += len;
        if (n == xferlib::CUnZip::kStreamError) {
            if (out) std::abort();
            break;
        }
        if (n < 0 || n > xferlib::CUnZip::kMaxOutput || (n == 0) != (out == nullptr)) std::abort();
        if (n > 0) {
            CCmdPacket packet(out, n);
            int dl = 0;
            (void)packet.GetAttribDT(dl);
            (void)packet.GetCmd();
        }
        delete[] out;
    }
    return 0;
}
