/*
 * Builds and reads the channel messages, and carries screen tiles through one zlib stream that
 * lasts for the session. CTileEncoder packs a block's pixels to the quality's depth and deflates
 * them behind a tile header; CPictureDecoder inflates the same bytes and draws them into its
 * picture. Each tile depends on the ones before it, so tiles have to be fed in the order they were
 * encoded, and both streams start afresh together at a ScreenInfo. Whenever the decoder loses its
 * place it sets m_needFull and drops tiles until the next valid ScreenInfo.
 */
#include "rctlwire/Wire.h"

#include <zlib.h>

#include <cstring>

namespace rctl {

namespace {

// Keeps the low 16 bits only, so callers bound the value first: 70000 would go out as 4464.
void Put16(Bytes& b, int v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, int(v >> 16));
    Put16(b, int(v & 0xFFFF));
}
uint16_t Get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t* p) { return (uint32_t(Get16(p)) << 16) | Get16(p + 2); }

Bytes Header(MsgType t) { return Bytes{uint8_t(t), kVersion}; }

// A message of type t and exactly `len` bytes in all.
bool Is(const uint8_t* data, size_t n, MsgType t, size_t len) {
    // The length is compared before the bytes are read, so a short message is never read past its
    // end.
    return data && n == len && data[0] == t && data[1] == kVersion;
}

// Upper bound of what one tile may inflate to beyond its size before the rest of its
// input is abandoned (a compression bomb).
constexpr size_t kMaxOverrun = 1 << 20;

}  // namespace

Bytes MakeScreenInfo(int width, int height) {
    Bytes b = Header(kScreenInfo);
    Put16(b, width);
    Put16(b, height);
    return b;
}

Bytes MakeUpdateEnd(int tiles) {
    Bytes b = Header(kUpdateEnd);
    // Saturates, because 65536 tiles would otherwise wrap to 0.
    Put16(b, tiles > 0xFFFF ? 0xFFFF : tiles);
    return b;
}

Bytes MakeUpdateRequest(bool full) {
    Bytes b = Header(kUpdateRequest);
    b.push_back(full ? 1 : 0);
    return b;
}

Bytes MakePointer(int x, int y, uint8_t buttons, int wheel, int hwheel) {
    auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
    Bytes b = Header(kPointer);
    // A position left of or above the picture becomes 0; without the clamp -5 would arrive as
    // 65531.
    Put16(b, clamp(x, 0, 0xFFFF));
    Put16(b, clamp(y, 0, 0xFFFF));
    // ParseInputMessage refuses a whole message with other button bits set, so they are cleared
    // here.
    b.push_back(buttons & 7);
    b.push_back(uint8_t(int8_t(clamp(wheel, -128, 127))));
    b.push_back(uint8_t(int8_t(clamp(hwheel, -128, 127))));
    return b;
}

Bytes MakeKey(uint32_t keysym, bool down) {
    Bytes b = Header(kKey);
    Put32(b, keysym);
    b.push_back(down ? 1 : 0);
    return b;
}

Bytes MakeQuality(int level) {
    Bytes b = Header(kQuality);
    b.push_back(uint8_t(level));
    return b;
}

std::optional<bool> ParseUpdateRequest(const uint8_t* data, size_t len) {
    if (!Is(data, len, kUpdateRequest, 3) || data[2] > 1) return std::nullopt;
    return data[2] == 1;
}

// The type byte and the exact length select the kind, and fields that the kind does not carry keep
// their defaults.
std::optional<InputMessage> ParseInputMessage(const uint8_t* data, size_t len) {
    InputMessage m;
    if (Is(data, len, kPointer, 9)) {
        if (data[6] & ~7) return std::nullopt;
        m.kind = InputMessage::Pointer;
        m.x = Get16(data + 2);
        m.y = Get16(data + 4);
        m.buttons = data[6];
        m.wheel = int8_t(data[7]);
        m.hwheel = int8_t(data[8]);
        return m;
    }
    if (Is(data, len, kKey, 7)) {
        if (data[6] > 1) return std::nullopt;
        m.kind = InputMessage::Key;
        m.keysym = Get32(data + 2);
        m.down = data[6] == 1;
        return m;
    }
    if (Is(data, len, kQuality, 3)) {
        if (!ValidQuality(data[2])) return std::nullopt;
        m.kind = InputMessage::Quality;
        m.level = data[2];
        return m;
    }
    return std::nullopt;
}

// Keeps the top bits of each channel. 0x00FF8040 packs to 0xF1 at the low level (7, 4, 1) and to
// the bytes FC 08 at the normal one (31, 32, 8).
void PackPixel(uint32_t px, int quality, uint8_t* out) {
    const uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
    switch (quality) {
    case kQualityLow:
        out[0] = uint8_t((r & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6));
        break;
    case kQualityNormal: {
        const uint32_t v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        out[0] = uint8_t(v >> 8);
        out[1] = uint8_t(v);
        break;
    }
    default:
        out[0] = uint8_t(r);
        out[1] = uint8_t(g);
        out[2] = uint8_t(b);
    }
}

// Fills the lost low bits by repeating the kept ones, so that full intensity comes back as 255 and
// zero as 0. The low-level byte 0xF1 gives red 7 -> 255, green 4 -> 146 and blue 1 -> 85.
uint32_t UnpackPixel(const uint8_t* in, int quality) {
    uint32_t r, g, b;
    switch (quality) {
    case kQualityLow: {
        const uint32_t v = in[0];
        r = v >> 5, g = (v >> 2) & 7, b = v & 3;
        r = (r << 5) | (r << 2) | (r >> 1);
        g = (g << 5) | (g << 2) | (g >> 1);
        b = (b << 6) | (b << 4) | (b << 2) | b;
        break;
    }
    case kQualityNormal: {
        const uint32_t v = Get16(in);
        r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
        r = (r << 3) | (r >> 2);
        g = (g << 2) | (g >> 4);
        b = (b << 3) | (b >> 2);
        break;
    }
    default:
        r = in[0], g = in[1], b = in[2];
    }
    return (r << 16) | (g << 8) | b;
}

// ---------------------------------------------------------------------------------------
struct CTileEncoder::Z {
    // Zeroed, because the init call reads the allocator fields and null there selects zlib's own
    // allocator.
    z_stream s{};
};

CTileEncoder::CTileEncoder() : m_z(new Z) {
    deflateInit(&m_z->s, Z_BEST_SPEED);
}

CTileEncoder::~CTileEncoder() {
    deflateEnd(&m_z->s);
    delete m_z;
}

// Has to go with a ScreenInfo to the viewer, whose decoder resets its inflate stream on that
// message.
void CTileEncoder::Reset() { deflateReset(&m_z->s); }

// Arguments refused at the top leave the stream untouched. After a later false the stream has
// already taken in this tile, so a viewer that does not get it can follow again only after Reset
// and a ScreenInfo.
bool CTileEncoder::Encode(const uint32_t* pixels, int stride, int x, int y, int w, int h,
                          int quality, Bytes& out) {
    if (w <= 0 || h <= 0 || w > kTileSize || h > kTileSize || !ValidQuality(quality)) return false;
    const int bpp = BytesPerPixel(quality);
    m_raw.resize(size_t(w) * h * bpp);
    uint8_t* p = m_raw.data();
    for (int row = 0; row < h; ++row) {
        const uint32_t* src = pixels + size_t(y + row) * stride + x;
        for (int col = 0; col < w; ++col, p += bpp) PackPixel(src[col], quality, p);
    }
    out = Header(kTile);
    Put16(out, x);
    Put16(out, y);
    out.push_back(uint8_t(w));
    out.push_back(uint8_t(h));
    out.push_back(uint8_t(quality));
    z_stream& s = m_z->s;
    s.next_in = m_raw.data();
    s.avail_in = uInt(m_raw.size());
    size_t used = out.size();
    do {
        // Output is appended behind the header in steps of half the raw size plus 64: a 64 x 64
        // tile of 4096 raw bytes gets room for 2112 at first. A completely filled buffer means
        // more may be waiting, so the loop goes on until some room is left over.
        out.resize(used + m_raw.size() / 2 + 64);
        s.next_out = out.data() + used;
        s.avail_out = uInt(out.size() - used);
        if (deflate(&s, Z_SYNC_FLUSH) == Z_STREAM_ERROR) return false;
        used = out.size() - s.avail_out;
    } while (s.avail_out == 0);
    out.resize(used);
    // The largest tile is 64 * 64 * 3 = 12288 raw bytes, which stays far below the limit even when
    // it does not compress.
    return out.size() <= kMaxMessage;
}

// ---------------------------------------------------------------------------------------
struct CPictureDecoder::Z {
    z_stream s{};
    uint8_t discard[4096];
};

CPictureDecoder::CPictureDecoder() : m_z(new Z) { inflateInit(&m_z->s); }

CPictureDecoder::~CPictureDecoder() {
    inflateEnd(&m_z->s);
    delete m_z;
}

CPictureDecoder::Result CPictureDecoder::Feed(const uint8_t* data, size_t len) {
    // Final for this decoder: not even a new ScreenInfo is read after corruption.
    if (m_broken) return Result::Broken;
    if (!data || len < 2) return Result::Dropped;
    const bool tile = data[0] == kTile;
    if (len > kMaxMessage || data[1] != kVersion) {
        // A tile that is not read leaves the stream behind the host's.
        if (tile) m_needFull = true;
        return Result::Dropped;
    }
    switch (data[0]) {
    case kScreenInfo: {
        if (len != 6) return Result::Dropped;
        const int w = Get16(data + 2), h = Get16(data + 4);
        if (!ValidScreen(w, h)) {
            // The host restarted its stream with this message and this side did not, so the tiles
            // that follow cannot be read.
            m_needFull = true;
            return Result::Dropped;
        }
        inflateReset(&m_z->s);
        // At an unchanged size the old pixels stay until new tiles cover them; only another size
        // blanks the picture.
        if (w != m_width || h != m_height) {
            m_width = w;
            m_height = h;
            m_pixels.assign(size_t(w) * h, 0);
        }
        m_needFull = false;
        return Result::Screen;
    }
    case kTile:
        return OnTile(data, len);
    case kUpdateEnd:
        // Only the length is checked; the tile count is not compared with what was drawn.
        return len == 4 ? Result::UpdateEnd : Result::Dropped;
    default:
        return Result::Dropped;
    }
}

CPictureDecoder::Result CPictureDecoder::OnTile(const uint8_t* data, size_t len) {
    if (m_needFull) return Result::Dropped;  // no stream in step: wait for the next screen
    if (len < size_t(kTileHeader)) {
        m_needFull = true;
        return Result::Dropped;
    }
    const int x = Get16(data + 2), y = Get16(data + 4), w = data[6], h = data[7], q = data[8];
    const bool sane = w > 0 && h > 0 && w <= kTileSize && h <= kTileSize && ValidQuality(q);
    const bool inside = sane && x + w <= m_width && y + h <= m_height;
    // Stays 0 for a nonsensical header, which sends all the output to the discard buffer and keeps
    // the stream in step without trusting the sizes.
    const size_t expected = sane ? size_t(w) * h * BytesPerPixel(q) : 0;

    // The chunk is always read to its end, so that the stream stays in step with the
    // host's even when the tile itself is refused.
    m_scratch.resize(expected);
    z_stream& s = m_z->s;
    // The cast is for zlib's non-const field; inflate only reads its input.
    s.next_in = const_cast<uint8_t*>(data + kTileHeader);
    s.avail_in = uInt(len - kTileHeader);
    size_t produced = 0;
    for (;;) {
        uint8_t* out;
        size_t room;
        // Fills the tile first; anything beyond its size is inflated into the discard buffer just
        // to move the stream on.
        if (produced < expected) {
            out = m_scratch.data() + produced;
            room = expected - produced;
        } else {
            out = m_z->discard;
            room = sizeof m_z->discard;
        }
        s.next_out = out;
        s.avail_out = uInt(room);
        const int ret = inflate(&s, Z_SYNC_FLUSH);
        const size_t got = room - s.avail_out;
        produced += got;
        if (ret == Z_STREAM_END) {  // the host never ends its stream
            m_needFull = true;
            return Result::Dropped;
        }
        // Z_BUF_ERROR only says that no progress was possible, which is normal once the input is
        // used up.
        if (ret != Z_OK && ret != Z_BUF_ERROR) {
            m_broken = true;
            return Result::Broken;
        }
        // A 64 x 64 tile at high quality expects 12288 bytes and is given up above 1060864. Its
        // unread input leaves the stream out of step, hence the full request.
        if (produced > expected + kMaxOverrun) {
            m_needFull = true;
            return Result::Dropped;
        }
        // Spare output room shows that inflate has nothing more to give. A tile that exactly fills
        // its buffer leaves none, so one more round runs into the discard buffer to find out.
        if (s.avail_in == 0 && s.avail_out != 0) break;
        if (ret == Z_BUF_ERROR && got == 0) break;
    }
    if (produced < expected) {
        // The chunk ended early: the rest of this tile is missing from the stream.
        m_needFull = true;
        return Result::Dropped;
    }
    // The chunk was read to its end here, so a tile outside the picture costs only itself and
    // m_needFull stays false.
    if (!inside || produced != expected) return Result::Dropped;

    const int bpp = BytesPerPixel(q);
    const uint8_t* p = m_scratch.data();
    for (int row = 0; row < h; ++row) {
        uint32_t* dst = m_pixels.data() + size_t(y + row) * m_width + x;
        for (int col = 0; col < w; ++col, p += bpp) dst[col] = UnpackPixel(p, q);
    }
    return Result::Tile;
}

}  // namespace rctl
