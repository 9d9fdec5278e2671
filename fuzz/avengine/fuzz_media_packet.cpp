// Random bytes as media packets received on a channel: the engine raises at most one event per
// packet: an audio event of 480 bytes only for a well-formed audio packet of three frames, a
// video event of one 320 × 240 picture only for a well-formed video packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "avengine/MediaPacket.h"
#include "avengine/MediaStream.h"

namespace {

using namespace qzavengine;

// A stream that keeps the engine's notify so the input can be delivered through it.
class HeldStream final : public MediaStream {
public:
    bool Open(const tagMcuServerAddr&, const tagHostParamInfo&, uint32_t) override { return true; }
    void Start() override {}
    void SendData(const char*, int) override {}
    uint32_t GetChannelID() override { return 1; }
    float GetRecvRate() override { return 0; }
    float GetSendRate() override { return 0; }
};

class HeldFactory final : public MediaStreamFactory {
public:
    MediaStreamNotify* notify = nullptr;
    MediaStream* CreateCreater(MediaStreamNotify& n) override {
        notify = &n;
        return new HeldStream;
    }
    MediaStream* CreateParticipant(MediaStreamNotify& n) override { return CreateCreater(n); }
    void Destroy(MediaStream* s) override { delete s; }
};

class Checker final : public ChannelObserver {
public:
    int events = 0;
    uint32_t lastType = 0;
    bool OnChannelEvent(const ChannelEvent* e) override {
        if (!e) return false;
        ++events;
        if (e->channelId != 1) std::abort();
        if (e->type == MEDIA_EVENT_AUDIO && e->Buffer()->length != 480) std::abort();
        if (e->type == MEDIA_EVENT_VIDEO && e->Buffer()->length != 115200) std::abort();
        if (e->type != MEDIA_EVENT_AUDIO && e->type != MEDIA_EVENT_VIDEO) std::abort();
        lastType = e->type;
        return true;
    }
};

struct Rig {
    HeldFactory factory;
    Checker checker;
    CmediaEngine* engine = nullptr;
    MediaBase* base = nullptr;
    Rig() {
        EngineParts parts;
        parts.streams = &factory;
        engine = CreateEngine(parts);
        base = MediaBase::GetInterface(engine);
        base->Init();
        base->AddChannelObserver(&checker);
        base->CreateChannel(tagMcuServerAddr{}, tagHostParamInfo{});
        base->StartReceive();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size > 1 << 16) return 0;
    int before = rig.checker.events;
    rig.factory.notify->OnStreamData(1, reinterpret_cast<const char*>(data), static_cast<int>(size));
    int raised = rig.checker.events - before;
    CMediaPacket p(reinterpret_cast<const char*>(data), static_cast<int>(size));
    uint32_t type = 0;
    const uint8_t* block = nullptr;
    int length = 0;
    bool read = size > 0 && p.Read(&type, &block, &length);
    bool audio = read && type == CMediaPacket::kAudio && length == 30;
    bool video = read && type == CMediaPacket::kVideo && length > 0;
    if (audio && raised != 1) std::abort();
    if (video && raised > 1) std::abort();
    if (!audio && !video && raised != 0) std::abort();
    if (raised == 1 && rig.checker.lastType != (audio ? MEDIA_EVENT_AUDIO : MEDIA_EVENT_VIDEO)) std::abort();
    return 0;
}
