#pragma once
// The messages between the remote-control host and viewer. Every message is one unit of a
// message channel: a type byte, a version byte, then big-endian fields; each is under 64 KiB.
//
// Picture channel ("refresh"):
//   host -> viewer  ScreenInfo  u16 width, u16 height; starts a full update and resets the
//                               zlib stream on both sides
//                   Tile        u16 x, u16 y, u8 w, u8 h, u8 quality, deflated pixels
//                               (one zlib stream for the session, each tile sync-flushed)
//                   UpdateEnd   u16 number of tiles in the update
//   viewer -> host  UpdateRequest u8 full (1: send every tile)
// Input channel ("wm"):
//   viewer -> host  Pointer     u16 x, u16 y, u8 buttons (1 left, 2 middle, 4 right),
//                               i8 wheel (up > 0), i8 horizontal wheel (right > 0)
//                   Key         u32 X keysym, u8 down
//                   Quality     u8 level
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rctl {

constexpr uint8_t kVersion = 1;
constexpr size_t kMaxMessage = 65535;
constexpr int kTileSize = 64;
// The largest screen a viewer takes (wide multi-monitor desktops fit; the host sends at
// most this much of a larger one).
constexpr int kMaxScreenSide = 16384;
constexpr int64_t kMaxScreenPixels = int64_t(1) << 26;
constexpr bool ValidScreen(int w, int h) {
    return w > 0 && h > 0 && w <= kMaxScreenSide && h <= kMaxScreenSide && int64_t(w) * h <= kMaxScreenPixels;
}

enum MsgType : uint8_t {
    kScreenInfo = 0x01,
    kTile = 0x02,
    kUpdateEnd = 0x03,
    kUpdateRequest = 0x10,
    kPointer = 0x20,
    kKey = 0x21,
    kQuality = 0x22,
};

// Quality levels: the colour depth of the tiles.
enum Quality : uint8_t { kQualityLow = 0, kQualityNormal = 1, kQualityHigh = 2 };
constexpr bool ValidQuality(int q) { return q >= 0 && q <= 2; }
// Bytes per pixel of a level: 1 (RGB 3-3-2), 2 (RGB 5-6-5), 3 (RGB 8-8-8).
constexpr int BytesPerPixel(int quality) { return quality + 1; }

constexpr int kTileHeader = 9;  // type, version, x, y, w, h, quality

using Bytes = std::vector<uint8_t>;

Bytes MakeScreenInfo(int width, int height);
Bytes MakeUpdateEnd(int tiles);
Bytes MakeUpdateRequest(bool full);
Bytes MakePointer(int x, int y, uint8_t buttons, int wheel = 0, int hwheel = 0);
Bytes MakeKey(uint32_t keysym, bool down);
Bytes MakeQuality(int level);

// What the host reads from the picture channel: an update request's full flag.
std::optional<bool> ParseUpdateRequest(const uint8_t* data, size_t len);

struct InputMessage {
    enum Kind { Pointer, Key, Quality } kind = Pointer;
    uint16_t x = 0, y = 0;
    uint8_t buttons = 0;
    int8_t wheel = 0, hwheel = 0;
    uint32_t keysym = 0;
    bool down = false;
    uint8_t level = 0;
};
// What the host reads from the input channel; nullopt for anything malformed.
std::optional<InputMessage> ParseInputMessage(const uint8_t* data, size_t len);

// Pixels are 0x00RRGGBB words. Converting to a level and back:
void PackPixel(uint32_t px, int quality, uint8_t* out);
uint32_t UnpackPixel(const uint8_t* in, int quality);

// Host side: the deflate stream and the tile messages.
class CTileEncoder {
public:
    CTileEncoder();
    ~CTileEncoder();
    CTileEncoder(const CTileEncoder&) = delete;
    CTileEncoder& operator=(const CTileEncoder&) = delete;

    // Starts a new stream (with each ScreenInfo).
    void Reset();
    // The tile message for the w x h block at (x, y) of a picture with `stride` words a row.
    bool Encode(const uint32_t* pixels, int stride, int x, int y, int w, int h, int quality,
                Bytes& out);

private:
    struct Z;
    Z* m_z;
    Bytes m_raw;
};

// Viewer side: the picture and the reading of host messages.
class CPictureDecoder {
public:
    enum class Result {
        Screen,     // a new screen size; the picture is black
        Tile,       // a tile was drawn
        UpdateEnd,  // an update is complete: time for the next request
        Dropped,    // a bad message, ignored; the picture is unchanged
        Broken,     // the compressed stream is corrupt: nothing more can be read
    };

    CPictureDecoder();
    ~CPictureDecoder();
    CPictureDecoder(const CPictureDecoder&) = delete;
    CPictureDecoder& operator=(const CPictureDecoder&) = delete;

    Result Feed(const uint8_t* data, size_t len);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Width() * Height() words, row after row.
    const uint32_t* Pixels() const { return m_pixels.data(); }
    // True until a ScreenInfo has started a stream in step with the host, and after a
    // message that left the stream out of step: the next request should ask for all.
    bool NeedFull() const { return m_needFull; }
    bool IsBroken() const { return m_broken; }

private:
    Result OnTile(const uint8_t* data, size_t len);

    struct Z;
    Z* m_z;
    int m_width = 0, m_height = 0;
    std::vector<uint32_t> m_pixels;
    Bytes m_scratch;
    bool m_needFull = true;
    bool m_broken = false;
};

}  // namespace rctl
