/*
 * Packs and unpacks frames led by a flag byte: 0 for raw bytes, 1 for deflated ones. Each side
 * keeps one zlib stream across its frames, so deflated frames must be unpacked in the order they
 * were packed, with none left out. After a failure the packer sends raw frames only, and the
 * unpacker refuses deflated frames but still takes raw ones. Output buffers come from new[] and
 * belong to the caller.
 */
#include "xferlib/Zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace xferlib {

namespace {
// Inputs of up to 16 bytes go raw; 17 is the shortest length that is deflated.
constexpr unsigned long kRawLimit = 16;
// Beyond deflateBound: the sync-flush marker and bits pending from earlier input.
constexpr unsigned long kFlushRoom = 16;
}  // namespace

CZip::CZip() = default;
CZip::~CZip() { ResetZip(); }

void CZip::ResetZip() {
    if (!m_stream) return;
    deflateEnd(m_stream);
    delete m_stream;
    m_stream = nullptr;
}

// capacity brings in the room in buf and takes out the size produced, which is 0 on every failure.
int CZip::Zip(const unsigned char* data, unsigned long length, unsigned char* buf, unsigned long* capacity) {
    if (!capacity) return Z_STREAM_ERROR;
    const unsigned long room = *capacity;
    *capacity = 0;
    if (!m_stream) {
        m_stream = new (std::nothrow) z_stream{};
        if (!m_stream) return Z_MEM_ERROR;
        const int r = deflateInit(m_stream, 9);
        if (r != Z_OK) {
            delete m_stream;
            m_stream = nullptr;
            return r;
        }
    }
    m_stream->next_in = const_cast<unsigned char*>(data);
    m_stream->avail_in = static_cast<uInt>(length);
    m_stream->next_out = buf;
    m_stream->avail_out = static_cast<uInt>(room);
    // A sync flush puts out everything pending up to a byte boundary but keeps the stream open, so
    // this frame can be unpacked at once and the next can still refer back to it.
    const int r = deflate(m_stream, Z_SYNC_FLUSH);
    if (r != Z_OK) return r;
    // All input taken and room left over: the flush is complete.
    if (m_stream->avail_in != 0 || m_stream->avail_out == 0) return Z_BUF_ERROR;
    *capacity = room - m_stream->avail_out;
    return Z_OK;
}

unsigned long CZip::ZipData(const unsigned char* data, unsigned long length, unsigned char** out) {
    if (!out) return 0;
    *out = nullptr;
    if (!data || length == 0) return 0;
    if (m_enabled && !m_failed && length > kRawLimit) {
        // deflateBound needs an initialised stream and m_stream may not exist yet, so a throwaway
        // one gives the bound. If that fails, bound stays 0 and the frame goes raw.
        z_stream probe{};
        unsigned long bound = 0;
        if (deflateInit(&probe, 9) == Z_OK) {
            bound = deflateBound(&probe, length) + kFlushRoom;
            deflateEnd(&probe);
        }
        auto* buf = bound ? new (std::nothrow) unsigned char[bound + 1] : nullptr;
        if (buf) {
            unsigned long produced = bound;
            if (Zip(data, length, buf + 1, &produced) == Z_OK) {
                buf[0] = 1;
                *out = buf;
                return produced + 1;
            }
            delete[] buf;
        }
        // The stream may hold part of this input: it is never used again.
        m_failed = true;
    }
    // Raw form: 10 input bytes become a frame of 11, the first of them 0.
    auto* buf = new (std::nothrow) unsigned char[length + 1];
    if (!buf) return 0;
    buf[0] = 0;
    std::memcpy(buf + 1, data, length);
    *out = buf;
    return length + 1;
}

CUnZip::~CUnZip() {
    if (!m_stream) return;
    inflateEnd(m_stream);
    delete m_stream;
}

// Gives the number of bytes in out. Whenever the result is 0 or kStreamError, out is null and
// there is nothing to free.
int CUnZip::UnzipData(const char* data, int length, char** out) {
    if (!out) return 0;
    *out = nullptr;
    if (!data || length <= 0) return 0;
    const auto flag = static_cast<unsigned char>(data[0]);
    if (flag == 0) {
        if (length == 1) return 0;
        auto* buf = new (std::nothrow) char[length - 1];
        if (!buf) return 0;
        std::memcpy(buf, data + 1, length - 1);
        *out = buf;
        return length - 1;
    }
    if (flag != 1) return 0;
    if (m_failed) return kStreamError;
    if (!m_stream) {
        m_stream = new (std::nothrow) z_stream{};
        if (!m_stream || inflateInit(m_stream) != Z_OK) {
            delete m_stream;
            m_stream = nullptr;
            m_failed = true;
            return kStreamError;
        }
    }
    // A 100-byte frame starts with 200 bytes of room if kFirstCapacity allows it. The long long
    // product keeps the doubling of a large length from overflowing int.
    int capacity = static_cast<int>(std::min<long long>(2LL * length, kFirstCapacity));
    capacity = std::min(capacity, kMaxOutput);
    char* buf = new (std::nothrow) char[capacity];
    if (!buf) return 0;
    m_stream->next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(data + 1));
    m_stream->avail_in = static_cast<uInt>(length - 1);
    int produced = 0;
    for (;;) {
        m_stream->next_out = reinterpret_cast<unsigned char*>(buf) + produced;
        m_stream->avail_out = static_cast<uInt>(capacity - produced);
        // Z_BUF_ERROR only says that no progress was possible, for example after the last round
        // filled the buffer exactly, so the room and input left decide below.
        const int r = inflate(m_stream, Z_SYNC_FLUSH);
        produced = capacity - static_cast<int>(m_stream->avail_out);
        bool bad = false;
        if (r == Z_STREAM_END) {
            m_failed = true;  // nothing deflated can follow an ended stream
            if (m_stream->avail_in == 0) break;
            bad = true;
        } else if (r != Z_OK && r != Z_BUF_ERROR) {
            bad = true;
        } else if (m_stream->avail_out != 0) {
            // Room left: everything is out, unless input remains that inflate did not take.
            if (m_stream->avail_in == 0) break;
            bad = true;
        } else if (capacity >= kMaxOutput) {
            bad = true;  // a frame that would inflate past the cap
        }
        if (bad) {
            delete[] buf;
            m_failed = true;
            return kStreamError;
        }
        // Reached only with a full buffer below the cap. The stream keeps its place, so the next
        // round goes on right behind the copied bytes.
        const int grown = std::min(capacity * 2, kMaxOutput);
        char* bigger = new (std::nothrow) char[grown];
        if (!bigger) {
            delete[] buf;
            m_failed = true;
            return kStreamError;
        }
        std::memcpy(bigger, buf, produced);
        delete[] buf;
        buf = bigger;
        capacity = grown;
    }
    // A frame may hold no data, such as one made of the flag byte 1 alone.
    if (produced == 0) {
        delete[] buf;
        return 0;
    }
    *out = buf;
    return produced;
}

}  // namespace xferlib
