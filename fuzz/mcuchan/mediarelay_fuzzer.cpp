// The audio and video relays' routers: the input is a series of records, each a two-byte
// length, a one-byte kind (even: audio, odd: video), the sender's last address byte and the
// datagram after its kind byte, against a group without sockets that has one channel of each
// medium registered.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/MediaRelay.h"

namespace {
struct World {
    CLocalMCUManager* manager = new CLocalMCUManager;
    CAudioChannel* audio = new CAudioChannel(0x01020304, manager);
    CVideoChannel* video = new CVideoChannel(0x01020304, manager);
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    auto audio = world->manager->AudioRelay();
    auto video = world->manager->VideoRelay();
    size_t pos = 0;
    while (pos + 4 <= size) {
        const size_t len = std::min<size_t>((size_t(data[pos]) << 8 | data[pos + 1]), size - pos - 4);
        const uint8_t kind = data[pos + 2];
        const char* body = reinterpret_cast<const char*>(data + pos + 4);
        const uint32_t ip = 0x7F000000u | data[pos + 3];
        if (kind & 1)
            video->OnUdpClientNotifyReceivedFrame(body, int(len), ip, uint16_t(pos));
        else
            audio->OnUdpClientNotifyReceivedFrame(body, int(len), ip, uint16_t(pos));
        pos += 4 + len;
    }
    world->audio->OnAudioChannelData("frame", 5);
    const char key[] = {1, 0, 0, 'k', 'e', 'y'};
    world->video->OnVideoChannelData(key, int(sizeof key));
    world->video->IsKeyFrameWanted();
    video->Pump();
    audio->OnTimer();
    video->OnTimer();
    audio->ReleaseAudioSinks();
    video->ReleaseVideoSinks();
    return 0;
}
