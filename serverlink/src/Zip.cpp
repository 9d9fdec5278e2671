/*
 * Turns payloads into frames and back, with a leading flag byte that tells a plain body from a
 * deflated one. ZipData chooses the form and has Zip run the body through one persistent deflate
 * stream; UnzipData reads the flag and has Inflate feed the matching stream. A deflated body can
 * refer back to earlier ones, so such frames must be decoded once each and in the order they were
 * made. On both sides m_failed takes a broken stream out of use, while plain frames still pass.
 */
#include "Zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {
constexpr unsigned long kMinCompressed = 16;
// Room beyond deflateBound for the sync-flush marker and bits left from earlier input.
constexpr unsigned long kFlushSlack = 16;
}  // namespace

CZip::CZip() { EnableCompress(false); }

CZip::~CZip() { ResetZip(); }

// Clearing m_failed along with the stream lets ZipData compress again; its next large payload
// creates a fresh stream.
void CZip::ResetZip() {
    if (!m_stream) return;
    deflateEnd(m_stream);
    delete m_stream;
    m_stream = nullptr;
    m_failed = false;
}

int CZip::Zip(const unsigned char* data, unsigned long len, unsigned char*& buf, unsigned long& capacity,
              unsigned long offset, unsigned long& size) {
    size = 0;
    if (!m_stream) return Z_STREAM_ERROR;
    m_stream->next_in = const_cast<unsigned char*>(data);
    m_stream->avail_in = static_cast<uInt>(len);
    // Counts from the start of the buffer, offset included. With offset 1, capacity 100 and 60
    // bytes left over, used is 40 and the reported size 39.
    unsigned long used = offset;
    for (;;) {
        m_stream->next_out = buf + used;
        m_stream->avail_out = static_cast<uInt>(capacity - used);
        int r = deflate(m_stream, Z_SYNC_FLUSH);
        used = capacity - m_stream->avail_out;
        if (r != Z_OK && r != Z_BUF_ERROR) return r;
        // Done once all input is taken and the output did not fill the room.
        if (m_stream->avail_in == 0 && m_stream->avail_out != 0) break;
        // Room was left but input remains and deflate made no progress, so a bigger buffer would
        // not help. With the room used up, the code below doubles the buffer and calls deflate
        // again.
        if (r == Z_BUF_ERROR && m_stream->avail_out != 0) return r;
        unsigned long grown = capacity * 2;
        auto* bigger = new (std::nothrow) unsigned char[grown];
        if (!bigger) return Z_MEM_ERROR;
        std::memcpy(bigger, buf, used);
        delete[] buf;
        buf = bigger;
        capacity = grown;
    }
    size = used - offset;
    return Z_OK;
}

unsigned long CZip::ZipData(const unsigned char* src, unsigned long len, unsigned char** out) {
    if (!out) return 0;
    *out = nullptr;
    if (!src || len == 0) return 0;
    // A 16-byte payload goes out plain as 17 bytes, while one of 17 bytes is deflated. Plain
    // payloads never touch the stream, so they can be mixed with deflated ones without upsetting
    // its history.
    if (m_enabled && !m_failed && len > kMinCompressed) {
        if (!m_stream) {
            m_stream = new (std::nothrow) z_stream{};
            if (m_stream && deflateInit(m_stream, 9) != Z_OK) {
                delete m_stream;
                m_stream = nullptr;
            }
        }
        // The leading 1 is for the flag byte, which is why Zip is told to write from offset 1.
        // Without a stream the capacity is 0, and the payload falls through to the plain copy.
        unsigned long capacity = m_stream ? 1 + deflateBound(m_stream, len) + kFlushSlack : 0;
        auto* buf = capacity ? new (std::nothrow) unsigned char[capacity] : nullptr;
        if (buf) {
            unsigned long size = 0;
            if (Zip(src, len, buf, capacity, 1, size) == Z_OK) {
                buf[0] = 1;
                *out = buf;
                return size + 1;
            }
            delete[] buf;
        }
        // The stream may have taken part of the input: it can no longer be used, and
        // this and every later payload go out plain so that the peer stays in step.
        m_failed = true;
    }
    auto* buf = new (std::nothrow) unsigned char[len + 1];
    if (!buf) return 0;
    buf[0] = 0;
    std::memcpy(buf + 1, src, len);
    *out = buf;
    return len + 1;
}

CUnZip::~CUnZip() {
    if (!m_stream) return;
    inflateEnd(m_stream);
    delete m_stream;
}

int CUnZip::Inflate(const unsigned char* in, unsigned inlen, char*& out, int& capacity, int& produced) {
    // The stream is created by the first deflated frame and then kept, since later frames depend
    // on what it has already decoded.
    if (!m_stream) {
        m_stream = new (std::nothrow) z_stream{};
        if (!m_stream) return Z_MEM_ERROR;
        int r = inflateInit(m_stream);
        if (r != Z_OK) {
            delete m_stream;
            m_stream = nullptr;
            return r;
        }
    }
    m_stream->next_in = const_cast<unsigned char*>(in);
    m_stream->avail_in = inlen;
    produced = 0;
    for (;;) {
        m_stream->next_out = reinterpret_cast<unsigned char*>(out) + produced;
        m_stream->avail_out = static_cast<uInt>(capacity - produced);
        int r = inflate(m_stream, Z_SYNC_FLUSH);
        produced = capacity - static_cast<int>(m_stream->avail_out);
        if (r == Z_STREAM_END) return m_stream->avail_in == 0 ? r : Z_DATA_ERROR;
        // Z_BUF_ERROR only says that no progress was possible. After output that exactly filled
        // the buffer, the next round can end this way with all input taken, and the check below
        // turns that into Z_OK.
        if (r != Z_OK && r != Z_BUF_ERROR) return r;
        if (m_stream->avail_out != 0) {
            // Room left: either everything is out, or the input ends inside a block (the
            // rest comes with the next frame).
            return m_stream->avail_in == 0 ? Z_OK : Z_DATA_ERROR;
        }
        if (capacity >= kMaxOutput) return Z_BUF_ERROR;
        // The cap limits the last step: from 184620, six doublings reach 11815680, and the next
        // gives 16777216 rather than 23631360.
        int grown = std::min(capacity * 2, kMaxOutput);
        auto* bigger = new (std::nothrow) char[grown];
        if (!bigger) return Z_MEM_ERROR;
        std::memcpy(bigger, out, produced);
        delete[] out;
        out = bigger;
        capacity = grown;
    }
}

int CUnZip::UnzipData(const char* data, int len, char** out) {
    if (!out) return 0;
    *out = nullptr;
    if (!data || len <= 0) return 0;
    const unsigned char flag = static_cast<unsigned char>(data[0]);
    // A plain body bypasses the stream, so it is delivered even after m_failed is set.
    if (flag == 0) {
        if (len == 1) return 0;
        auto* buf = new (std::nothrow) char[len - 1];
        if (!buf) return 0;
        std::memcpy(buf, data + 1, len - 1);
        *out = buf;
        return len - 1;
    }
    if (flag != 1) return 0;
    if (m_failed) return kStreamError;
    // The long long product keeps a large len from overflowing int. A 100-byte frame starts with
    // 200 bytes of room; from 92310 bytes on, the first room is 184620.
    int capacity = static_cast<int>(std::min<long long>(2LL * len, kFirstCapacity));
    auto* buf = new (std::nothrow) char[capacity];
    if (!buf) return 0;
    int produced = 0;
    int r = Inflate(reinterpret_cast<const unsigned char*>(data + 1), static_cast<unsigned>(len - 1), buf,
                    capacity, produced);
    if (r == Z_STREAM_END) {
        // The output of this last frame is still returned; it is the next deflated frame that gets
        // kStreamError.
        m_failed = true;  // the peer ended its stream: nothing deflated can follow
    } else if (r != Z_OK) {
        delete[] buf;
        // The stream has taken bytes it could not deliver: later frames cannot be trusted.
        m_failed = true;
        return kStreamError;
    }
    // A frame of just the flag byte 1 ends here: inflate gets no input, nothing is produced, and
    // the buffer is freed with *out left null.
    if (produced == 0) {
        delete[] buf;
        return 0;
    }
    *out = buf;
    return produced;
}
