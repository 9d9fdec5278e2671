/*
 * Packs and unpacks raw deflate data between memory blocks with zlib. CZip goes through Begin, Add
 * calls and Finish, after which its buffer, sizes and CRC stay readable; CRawDeflateReader goes
 * through Open, repeated Read calls and Close. Both bind their own ZMemList as zlib's allocator
 * before the stream is initialised.
 */
#include "RawDeflate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ctlkit {

ZMemList::~ZMemList() {
    for (void* b : m_blocks) std::free(b);
}

void ZMemList::Bind(z_stream& strm) {
    strm.zalloc = &ZMemList::Alloc;
    strm.zfree = &ZMemList::Free;
    // zlib passes this pointer back with each request, which is how the static functions find
    // their list. The list must therefore not move while the stream is open.
    strm.opaque = this;
}

// Each request is served with twice the room asked for.
voidpf ZMemList::Alloc(voidpf self, uInt items, uInt size) {
    const std::size_t n = items, s = size;
    // The limit is tested by division, because the product 2 * n * s could itself overflow.
    if (n == 0 || s == 0 || n > std::numeric_limits<std::size_t>::max() / 2 / s) return Z_NULL;
    void* b = std::calloc(2 * n, s);
    if (!b) return Z_NULL;
    static_cast<ZMemList*>(self)->m_blocks.insert(b);
    return b;
}

void ZMemList::Free(voidpf self, voidpf block) {
    // Only a block still on record is freed; an unknown or already returned one is ignored.
    if (static_cast<ZMemList*>(self)->m_blocks.erase(block)) std::free(block);
}

CZip::CZip() = default;

CZip::~CZip() { End(); }

void CZip::End() {
    if (m_open) deflateEnd(&m_strm);
    m_open = false;
}

bool CZip::Begin(unsigned size) {
    End();
    // A size of 0 still gets one byte, so a null buffer can only mean that the allocation failed.
    m_buffer.reset(new (std::nothrow) unsigned char[size ? size : 1]);
    m_size = m_buffer ? size : 0;
    m_crc = crc32(0L, Z_NULL, 0);
    m_compressed = 0;
    m_overflow = false;
    if (!m_buffer) return false;
    m_strm = z_stream{};
    m_mem.Bind(m_strm);
    m_strm.next_out = m_buffer.get();
    m_strm.avail_out = size;
    // Negative window bits ask zlib for raw deflate, here with a 32 KB window; the reader has to
    // use the same value.
    if (deflateInit2(&m_strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    m_open = true;
    return true;
}

bool CZip::Add(const unsigned char* data, unsigned length) {
    if (!m_open) return false;
    if (length == 0) return true;
    if (!data) return false;
    m_crc = crc32(m_crc, data, length);
    m_strm.next_in = const_cast<Bytef*>(data);
    m_strm.avail_in = length;
    while (m_strm.avail_in > 0) {
        // Input left with no room for output is an overflow. A buffer that fills just as the last
        // input byte is taken is left for Finish to judge.
        if (m_strm.avail_out == 0) {
            m_overflow = true;
            return false;
        }
        const unsigned before = m_strm.avail_out;
        const int rc = deflate(&m_strm, Z_NO_FLUSH);
        m_compressed += before - m_strm.avail_out;
        if (rc != Z_OK) return false;
    }
    return true;
}

int CZip::Finish() {
    if (!m_open) return Z_STREAM_ERROR;
    m_strm.next_in = Z_NULL;
    m_strm.avail_in = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (m_strm.avail_out == 0) {
            // Full: keep what fits rather than deflating over the start of the buffer. A
            // one-byte probe tells an exact fit from a stream that still has output.
            unsigned char probe = 0;
            m_strm.next_out = &probe;
            m_strm.avail_out = 1;
            rc = deflate(&m_strm, Z_FINISH);
            if (rc == Z_STREAM_END && m_strm.avail_out == 1) break;
            m_overflow = true;
            break;
        }
        const unsigned before = m_strm.avail_out;
        rc = deflate(&m_strm, Z_FINISH);
        m_compressed += before - m_strm.avail_out;
    }
    // deflateEnd returns Z_DATA_ERROR for a stream cut short, so an overflow is given its own code
    // below.
    const int end = deflateEnd(&m_strm);
    m_open = false;
    if (m_overflow) return Z_BUF_ERROR;
    return end;
}

CRawDeflateReader::CRawDeflateReader() : m_chunk(new unsigned char[kChunkBuffer]) {}

CRawDeflateReader::~CRawDeflateReader() { Close(); }

bool CRawDeflateReader::Open(const unsigned char* data, unsigned length, unsigned size) {
    // Comes first because Close also clears the data pointer and positions set below.
    Close();
    m_data = data;
    m_length = data ? length : 0;
    m_pos = 0;
    m_crc = crc32(0L, Z_NULL, 0);
    m_strm = z_stream{};
    m_mem.Bind(m_strm);
    m_strm.next_in = Z_NULL;
    m_strm.avail_in = 0;
    if (inflateInit2(&m_strm, -15) != Z_OK) return false;
    m_open = true;
    m_remaining = size;
    return true;
}

unsigned CRawDeflateReader::Read(unsigned char* out, unsigned size) {
    if (!out || size == 0 || !m_open) return 0;
    // Output is capped by the size given to Open: with 10 bytes remaining, a request for 100
    // yields at most 10, and with none remaining it yields 0.
    const unsigned room = std::min(size, m_remaining);
    m_strm.next_out = out;
    m_strm.avail_out = room;
    unsigned produced = 0;
    for (;;) {
        if (m_strm.avail_out == 0) return produced;
        if (m_strm.avail_in == 0) {
            // Input is fed in pieces: 40000 bytes arrive as 16384, 16384 and 7232.
            const unsigned n = std::min(kChunk, m_length - m_pos);
            if (n == 0) break;
            std::memcpy(m_chunk.get(), m_data + m_pos, n);
            m_pos += n;
            m_strm.next_in = m_chunk.get();
            m_strm.avail_in = n;
        }
        const unsigned before = m_strm.avail_out;
        const int rc = inflate(&m_strm, Z_SYNC_FLUSH);
        const unsigned got = before - m_strm.avail_out;
        // Just the bytes from this step are added, so the CRC runs on across Read calls.
        m_crc = crc32(m_crc, out + produced, got);
        produced += got;
        m_remaining -= got;
        if (rc == Z_STREAM_END) return produced;
        // Bytes from earlier steps may already be in the caller's buffer; a result of 0 means they
        // must not be used.
        if (rc != Z_OK) return 0;
    }
    return 0;  // the input ended before the stream did
}

// The CRC is left alone and can be read after closing; the next Open resets it.
void CRawDeflateReader::Close() {
    if (m_open) inflateEnd(&m_strm);
    m_open = false;
    m_data = nullptr;
    m_length = m_pos = 0;
}

}  // namespace ctlkit
