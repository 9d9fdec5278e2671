#pragma once
// The flag byte of the file-server link's frames: 0 (the packet as it is) or 1 (one
// sync-flushed piece of the sender's deflate stream, which lasts as long as the link).
// Returned buffers are new[] arrays that the caller frees with delete[].
#include <cstdint>

struct z_stream_s;

namespace xferlib {

class CZip {
public:
    CZip();
    virtual ~CZip();
    CZip(const CZip&) = delete;
    CZip& operator=(const CZip&) = delete;

    // Flag byte and body in *out; the frame's length, 0 for no input. Inputs of more than
    // 16 bytes are deflated while compression is on; after a deflate error every later
    // frame goes out raw, so the peer's stream never falls out of step.
    unsigned long ZipData(const unsigned char* data, unsigned long length, unsigned char** out);
    // Deflates one block into buf (room *capacity); *capacity becomes the bytes produced
    // (0 on failure). The zlib result.
    int Zip(const unsigned char* data, unsigned long length, unsigned char* buf, unsigned long* capacity);
    void EnableCompress(bool enable) { m_enabled = enable; }
    // Ends the stream; the next deflated frame starts a new one.
    void ResetZip();

private:
    z_stream_s* m_stream = nullptr;
    bool m_enabled = true;
    bool m_failed = false;
};

class CUnZip {
public:
    // A packet holds one block: no frame may inflate to more than this.
    static constexpr int kMaxOutput = 128 * 1024;
    static constexpr int kFirstCapacity = 184620;
    // The stream can no longer be trusted: the link must end.
    static constexpr int kStreamError = -1;

    CUnZip() = default;
    virtual ~CUnZip();
    CUnZip(const CUnZip&) = delete;
    CUnZip& operator=(const CUnZip&) = delete;

    // Decoded bytes in *out; their count, 0 for nothing to deliver (no data, an unknown
    // flag, an empty body), kStreamError for an inflate error or an output over kMaxOutput.
    int UnzipData(const char* data, int length, char** out);

private:
    z_stream_s* m_stream = nullptr;
    bool m_failed = false;
};

}  // namespace xferlib
