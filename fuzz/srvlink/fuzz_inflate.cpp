// Received frames of the messaging link through the compression flag and the persistent
// inflate stream, then into a command packet. The input is a run of frames, each a 2-byte
// big-endian length and that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Zip.h"
#include "qzbase/CmdPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CUnZip unzip;
    size_t pos = 0;
    while (pos + 2 <= size) {
        size_t len = (size_t(data[pos]) << 8) | data[pos + 1];
        pos += 2;
        if (len > size - pos) len = size - pos;
        char* out = nullptr;
        const int n = unzip.UnzipData(reinterpret_cast<const char*>(data + pos), static_cast<int>(len), &out);
        pos += len;
        if (n == CUnZip::kStreamError) {
            if (out) std::abort();  // an error hands out nothing
            break;                   // the link would close here
        }
        if (n < 0 || n > CUnZip::kMaxOutput || (n == 0) != (out == nullptr)) std::abort();
        if (n > 0) {
            CCmdPacket packet(out, n);
            (void)packet.GetXns();
            (void)packet.GetCmd();
        }
        delete[] out;
    }
    return 0;
}
