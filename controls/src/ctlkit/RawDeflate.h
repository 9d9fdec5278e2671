#pragma once
// Memory-to-memory codecs for raw deflate data (no zlib header or trailer), the form a ZIP
// archive stores a compressed entry in. Internal to the library.
#include <zlib.h>

#include <cstddef>
#include <memory>
#include <unordered_set>

namespace ctlkit {

// The blocks handed to zlib by one stream; whatever is still held is freed with the owner.
class ZMemList {
public:
    ZMemList() = default;
    ZMemList(const ZMemList&) = delete;
    ZMemList& operator=(const ZMemList&) = delete;
    ~ZMemList();
    void Bind(z_stream& strm);
    std::size_t Count() const { return m_blocks.size(); }

private:
    static voidpf Alloc(voidpf self, uInt items, uInt size);
    static void Free(voidpf self, voidpf block);
    std::unordered_set<void*> m_blocks;
};

// Compresses into a fixed output buffer and keeps the CRC-32 of the input.
class CZip {
public:
    CZip();
    CZip(const CZip&) = delete;
    CZip& operator=(const CZip&) = delete;
    virtual ~CZip();

    // A fresh output buffer of `size` bytes and a fresh stream; false when either fails.
    bool Begin(unsigned size);
    // False when the output buffer ran full (or no stream was begun).
    bool Add(const unsigned char* data, unsigned length);
    // Ends the stream: the zlib result of ending it, or Z_BUF_ERROR when the output buffer ran
    // full (what fitted is kept and counted; nothing is overwritten).
    int Finish();

    const unsigned char* GetBuffer() const { return m_buffer.get(); }
    unsigned GetBufferSize() const { return m_size; }
    unsigned GetCompressedSize() const { return m_compressed; }
    unsigned long GetCrc() const { return m_crc; }
    bool Overflowed() const { return m_overflow; }

private:
    void End();

    std::unique_ptr<unsigned char[]> m_buffer;
    unsigned m_size = 0;
    unsigned m_compressed = 0;
    ZMemList m_mem;
    z_stream m_strm{};
    bool m_open = false;
    bool m_overflow = false;
    unsigned long m_crc = 0;
};

// Inflates raw deflate data from a memory block, in chunks, and keeps the CRC-32 of the output.
class CRawDeflateReader {
public:
    static constexpr unsigned kChunkBuffer = 32768;
    static constexpr unsigned kChunk = 16384;

    CRawDeflateReader();
    CRawDeflateReader(const CRawDeflateReader&) = delete;
    CRawDeflateReader& operator=(const CRawDeflateReader&) = delete;
    ~CRawDeflateReader();

    // `data` (not owned, `length` bytes) inflates to `size` bytes; false when inflation cannot start.
    bool Open(const unsigned char* data, unsigned length, unsigned size);
    // Up to `size` bytes into `out`: the number produced, 0 on error, at the end or when nothing
    // is asked. A damaged stream, or input that ends before the stream does, gives 0.
    unsigned Read(unsigned char* out, unsigned size);
    void Close();

    unsigned long GetCrc() const { return m_crc; }
    unsigned Remaining() const { return m_remaining; }

private:
    const unsigned char* m_data = nullptr;
    unsigned m_length = 0;
    unsigned m_pos = 0;
    z_stream m_strm{};
    bool m_open = false;
    unsigned long m_crc = 0;
    ZMemList m_mem;
    unsigned m_remaining = 0;
    std::unique_ptr<unsigned char[]> m_chunk;
};

}  // namespace ctlkit
