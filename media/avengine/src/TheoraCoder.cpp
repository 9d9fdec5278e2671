/*
 * Encodes packed I420 pictures into single Theora packets and decodes such packets back. Both
 * classes take their settings from FillTheoraInfo, and that is what lets the decoder make its own
 * headers: it runs a short-lived local encoder and feeds itself the three header packets. A change
 * to the settings therefore has to reach both ends, or the decoder is set up for a different
 * stream. Init must succeed before Encode or Decode does any work, and Clear may be called at any
 * time, even twice.
 */
#include "TheoraCoder.h"

#include <cstdlib>
#include <cstring>

namespace qzavengine {

void FillTheoraInfo(theora_info& info, int width, int height) {
    // Theora codes whole 16-pixel blocks, so the coded size is rounded up while the frame size
    // keeps the true one. A height of 240 stays 240; 180 becomes 192.
    info.width = static_cast<ogg_uint32_t>((width + 15) & ~15);
    info.height = static_cast<ogg_uint32_t>((height + 15) & ~15);
    info.frame_width = static_cast<ogg_uint32_t>(width);
    info.frame_height = static_cast<ogg_uint32_t>(height);
    info.offset_x = 0;
    info.offset_y = 0;
    info.fps_numerator = 15;
    info.fps_denominator = 1;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = OC_CS_UNSPECIFIED;
    info.target_bitrate = 150000;
    info.quality = 0;
    info.quick_p = 1;
    info.dropframes_p = 0;
    // With automatic key frames off the interval is fixed: 15 frames at 15 per second is one key
    // frame a second, which limits how long a lost packet can spoil the receiver's picture.
    info.keyframe_auto_p = 0;
    info.keyframe_frequency = 15;
    info.keyframe_frequency_force = 15;
    info.keyframe_data_target_bitrate = 450000;
    info.keyframe_auto_threshold = 80;
    info.keyframe_mindistance = 8;
    info.noise_sensitivity = 0;
    info.sharpness = 0;
    info.pixelformat = OC_PF_420;
}

// ---- encoder ----

bool TheoraEncoder::Init(int width, int height) {
    // Frees what an earlier Init set up, so a second Init does not leak it.
    Clear();
    m_width = width;
    m_height = height;
    theora_info_init(&m_info);
    FillTheoraInfo(m_info, width, height);
    if (theora_encode_init(&m_state, &m_info) != 0) {
        theora_info_clear(&m_info);
        return false;
    }
    ogg_packet header{};
    theora_comment_init(&m_comment);
    // The three headers are made in stream order and dropped; Init succeeds only if all of them
    // can be made.
    bool ok = theora_encode_header(&m_state, &header) == 0;
    if (ok) {
        ok = theora_encode_comment(&m_comment, &header) == 0;
        if (ok) _ogg_free(header.packet);  // the comment packet's bytes are the caller's
    }
    if (ok) ok = theora_encode_tables(&m_state, &header) == 0;
    if (!ok) {
        // Undone by hand, because Clear does nothing while m_ready is false.
        theora_comment_clear(&m_comment);
        theora_clear(&m_state);
        theora_info_clear(&m_info);
        return false;
    }
    m_ready = true;
    return true;
}

void TheoraEncoder::Clear() {
    if (!m_ready) return;
    theora_clear(&m_state);
    theora_comment_clear(&m_comment);
    theora_info_clear(&m_info);
    m_ready = false;
}

bool TheoraEncoder::Encode(const uint8_t* picture, int length, std::vector<uint8_t>& out) {
    out.clear();
    // The length must match exactly, since the plane pointers below are worked out from the size
    // alone: 320 x 240 needs 115,200 bytes.
    if (!m_ready || !picture || length != FrameBytes()) return false;
    yuv_buffer yuv{};
    yuv.y_width = m_width;
    yuv.y_height = m_height;
    yuv.y_stride = m_width;
    yuv.uv_width = m_width / 2;
    yuv.uv_height = m_height / 2;
    yuv.uv_stride = m_width / 2;
    auto* base = const_cast<unsigned char*>(picture);
    yuv.y = base;
    // The planes follow one another: at 320 x 240, U starts at byte 76,800 and V at 96,000.
    yuv.u = base + m_width * m_height;
    yuv.v = base + m_width * m_height * 5 / 4;
    if (theora_encode_YUVin(&m_state, &yuv) != 0) return false;
    ogg_packet packet{};
    if (theora_encode_packetout(&m_state, 0, &packet) != 1) return false;
    // An empty packet counts as a failure, just like one over the limit.
    if (packet.bytes <= 0 || packet.bytes > kVideoSendBytes) return false;
    // The packet's memory belongs to the encoder and is good only until its next call, so the
    // bytes are copied.
    out.assign(packet.packet, packet.packet + packet.bytes);
    return true;
}

// ---- decoder ----

bool TheoraDecoder::Init(int width, int height) {
    Clear();
    theora_info_init(&m_info);
    theora_comment_init(&m_comment);
    // Set before anything can fail, so that Clear frees the info and comment even after an Init
    // that returned false.
    m_infoSet = true;

    theora_info local{};
    theora_info_init(&local);
    FillTheoraInfo(local, width, height);
    theora_state encoder{};
    if (theora_encode_init(&encoder, &local) != 0) {
        theora_info_clear(&local);
        return false;
    }
    theora_comment localComment{};
    theora_comment_init(&localComment);
    bool ok = true;
    ogg_packet header{};
    if (ok && theora_encode_header(&encoder, &header) == 0) {
        // Only the first header may carry the start-of-stream mark; the decoder identifies the
        // stream by it, and the next two are sent with it cleared.
        header.b_o_s = 1;
        ok = theora_decode_header(&m_info, &m_comment, &header) == 0;
    } else {
        ok = false;
    }
    if (ok && theora_encode_comment(&localComment, &header) == 0) {
        header.b_o_s = 0;
        ok = theora_decode_header(&m_info, &m_comment, &header) == 0;
        _ogg_free(header.packet);  // the comment packet is ours to free
    } else {
        ok = false;
    }
    if (ok && theora_encode_tables(&encoder, &header) == 0) {
        header.b_o_s = 0;
        ok = theora_decode_header(&m_info, &m_comment, &header) == 0;
    } else {
        ok = false;
    }
    // Possible only now, as m_info is filled in by the three headers.
    if (ok) ok = theora_decode_init(&m_state, &m_info) == 0;
    // The local encoder is dropped on success and failure alike; the decoder keeps what it read
    // from the headers.
    theora_comment_clear(&localComment);
    theora_info_clear(&local);
    theora_clear(&encoder);
    m_ready = ok;
    return ok;
}

void TheoraDecoder::Clear() {
    // Two marks are needed because a failed Init leaves the info set but no decoder state to free.
    if (m_ready) theora_clear(&m_state);
    if (m_infoSet) {
        theora_comment_clear(&m_comment);
        theora_info_clear(&m_info);
    }
    m_ready = m_infoSet = false;
}

int TheoraDecoder::Decode(const uint8_t* data, int length, uint8_t* picture, int capacity, int* width,
                          int* height) {
    if (!m_ready || !data || length <= 0) return 0;
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char*>(data);
    packet.bytes = length;
    if (theora_decode_packetin(&m_state, &packet) != 0) return 0;
    yuv_buffer yuv{};
    if (theora_decode_YUVout(&m_state, &yuv) != 0) return 0;
    // The visible frame inside the coded one.
    const int w = static_cast<int>(m_info.frame_width), h = static_cast<int>(m_info.frame_height);
    const int ox = static_cast<int>(m_info.offset_x), oy = static_cast<int>(m_info.offset_y);
    // The chroma planes have half the width and height, so odd sizes or offsets cannot be halved
    // exactly. The last two tests keep the copies inside the planes the library returned.
    if (w <= 0 || h <= 0 || w % 2 || h % 2 || ox % 2 || oy % 2 || ox + w > yuv.y_width || oy + h > yuv.y_height)
        return 0;
    const long bytes = static_cast<long>(w) * h * 3 / 2;
    // Tested before the first write, so a picture that is too large leaves the buffer untouched.
    if (bytes > capacity) return 0;
    uint8_t* outU = picture + w * h;
    uint8_t* outV = picture + w * h * 5 / 4;
    // Two luma rows go with one chroma row. At width 320, row 2 copies luma to bytes 640 and 960
    // and chroma to byte 160 of its plane, just past the first 160-byte chroma row.
    for (int row = 0; row < h; row += 2) {
        std::memcpy(picture + row * w, yuv.y + (oy + row) * yuv.y_stride + ox, w);
        std::memcpy(picture + (row + 1) * w, yuv.y + (oy + row + 1) * yuv.y_stride + ox, w);
        const int crow = (oy + row) / 2;
        std::memcpy(outU + row * w / 4, yuv.u + crow * yuv.uv_stride + ox / 2, w / 2);
        std::memcpy(outV + row * w / 4, yuv.v + crow * yuv.uv_stride + ox / 2, w / 2);
    }
    *width = w;
    *height = h;
    return static_cast<int>(bytes);
}

}  // namespace qzavengine
