#pragma once
// The compression flag of a link's frames: byte 0 is 0 (the body as it is) or 1 (the body
// is one sync-flushed deflate output of the sender's persistent stream). Each direction of
// a link keeps one stream for its whole life. Returned buffers are new[] arrays that the
// caller frees with delete[].
#include <cstdint>

struct z_stream_s;

class CZip {
public:
    CZip();
    virtual ~CZip();
    CZip(const CZip&) = delete;
    CZip& operator=(const CZip&) = delete;

    void EnableCompress(bool enable) { m_enabled = enable; }
    // Flag byte and body in *out; returns their size, 0 for no input or no memory.
    // With compression on, inputs of more than 16 bytes are deflated. Once the stream has
    // taken an input its whole output is sent, so the peer's stream never falls out of step;
    // after a stream error every later payload goes out uncompressed.
    unsigned long ZipData(const unsigned char* src, unsigned long len, unsigned char** out);
    // Ends the stream; the peer must start a new one at the same point.
    void ResetZip();

private:
    // Deflates into *buf (new[], room for `capacity`, grown when the output needs more),
    // writing from `offset`; `size` gets the bytes produced. Returns the zlib result.
    int Zip(const unsigned char* data, unsigned long len, unsigned char*& buf, unsigned long& capacity,
            unsigned long offset, unsigned long& size);

    z_stream_s* m_stream = nullptr;
    bool m_enabled = false;
    bool m_failed = false;
};

class CUnZip {
public:
    // Largest decoded payload; a frame that inflates to more ends the link.
    static constexpr int kMaxOutput = 16 << 20;
    // First output room for a deflated frame: twice the frame, at most this.
    static constexpr int kFirstCapacity = 184620;
    // Result of UnzipData when the stream can no longer be trusted.
    static constexpr int kStreamError = -1;

    CUnZip() = default;
    virtual ~CUnZip();
    CUnZip(const CUnZip&) = delete;
    CUnZip& operator=(const CUnZip&) = delete;

    // Decoded body in *out (new[]); returns its size. 0: nothing to deliver (no data, an
    // unknown flag, an empty body). kStreamError: an inflate error or an output over
    // kMaxOutput; the link must be closed.
    int UnzipData(const char* data, int len, char** out);

private:
    int Inflate(const unsigned char* in, unsigned inlen, char*& out, int& capacity, int& produced);

    z_stream_s* m_stream = nullptr;
    bool m_failed = false;
};
