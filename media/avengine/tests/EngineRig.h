/*
 * Builds a complete engine for a test and swaps its devices for ones the test controls. Rig hands
 * the engine functions that make the microphone, speaker, camera and video player, keeps the
 * shared far ends of them, and takes one interface of each part, which its destructor gives back
 * before it deletes the engine. The observers here are called on the engine's threads, so they
 * record under a mutex, and a test waits on a condition variable instead of sleeping. Create and
 * Join bring a rig as far as an open channel.
 */
#pragma once
// One engine on the in-memory relay, with a paced microphone and a recording speaker.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include <camgrab/VideoCapture.h>
#include <mediafixture/LoopbackRelay.h>
#include <mediafixture/Signals.h>
#include <micgrab/AudioCapture.h>
#include <vidshow/VideoPlay.h>
#include <waveplay/AudioPlayer.h>

#include "MediaEngineImpl.h"
#include "avengine/MediaPacket.h"

namespace enginetest {

using namespace qzavengine;

struct Event {
    uint32_t type, channelId;
    uintptr_t value;
    std::vector<uint8_t> bytes;  // the buffer of a media event
};

// Records channel events; answers `result`.
class EventLog : public ChannelObserver {
public:
    // Read on the thread that delivers events, so set it before any can arrive.
    bool result = true;
    bool OnChannelEvent(const ChannelEvent* e) override {
        if (!e) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        Event ev{e->type, e->channelId, e->value, {}};
        // Media events are copied inside the callback, so the log does not depend on the buffer
        // afterwards. The value is zeroed because it means nothing once the buffer is gone.
        if (e->type == MEDIA_EVENT_AUDIO || e->type == MEDIA_EVENT_VIDEO) {
            const MediaBuffer* b = e->Buffer();
            ev.bytes.assign(b->data, b->data + b->length);
            ev.value = 0;
        }
        m_events.push_back(std::move(ev));
        m_cv.notify_all();
        return result;
    }
    // `n` is the total since the log was made, not the number still to come: after three events
    // WaitFor(3) returns at once. False means ten seconds passed without reaching it.
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_events.size() >= n; });
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    size_t Count(uint32_t type) {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (auto& e : m_events) n += e.type == type;
        return n;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Event> m_events;
};

// Counts captured buffers or camera frames; registered after the engine, it sees one once
// the engine is done with it.
class CaptureCounter : public AudioCaptureObserver, public ViECaptureObserver {
public:
    bool OnCaptureData(const MediaBuffer* b) override { return Count(b); }
    bool OnCaptureFrame(const MediaBuffer* f) override { return Count(f); }
    // Both captures end up here, so a counter registered with the two of them gives one mixed
    // total.
    bool Count(const MediaBuffer* b) {
        if (!b) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_cv.notify_all();
        return true;
    }
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    size_t m_count = 0;
};

// Plays every decoded packet, as a call window does.
class Speaker : public ChannelObserver {
public:
    explicit Speaker(AudioPlay* play) : m_play(play) {}
    bool OnChannelEvent(const ChannelEvent* e) override {
        if (!e) return false;
        // Plays on the thread that delivers the event, while the buffer is still valid.
        if (e->type == MEDIA_EVENT_AUDIO) m_play->PlayData(e->Buffer()->data, static_cast<int>(e->Buffer()->length));
        return true;
    }

private:
    AudioPlay* m_play;
};

// A video player that keeps what it was given.
struct PlayRecord {
    // Guards the counts and the pictures; a test that reads them while the engine runs has to hold
    // it too.
    std::mutex mutex;
    int made = 0, released = 0;
    std::map<void*, std::vector<std::vector<uint8_t>>> shown;
};

class RecordingPlay : public IVideoPlay {
public:
    explicit RecordingPlay(std::shared_ptr<PlayRecord> r) : m_record(std::move(r)) {}
    bool Init(void* window, int, int, int) override {
        m_window = window;
        return window != nullptr;
    }
    bool Show(const uint8_t* data, int length) override {
        std::lock_guard<std::mutex> lock(m_record->mutex);
        // Copies the picture, as the caller's buffer may be reused after the call.
        m_record->shown[m_window].emplace_back(data, data + length);
        return true;
    }
    void Release() override {
        {
            // The inner block drops the lock before `delete this`: the player may hold the last
            // reference to the record, and deleting it would then destroy a mutex that is still
            // locked.
            std::lock_guard<std::mutex> lock(m_record->mutex);
            ++m_record->released;
        }
        delete this;
    }

private:
    std::shared_ptr<PlayRecord> m_record;
    void* m_window = nullptr;
};

struct Rig {
    // Streams from the in-memory relay, or from any factory with the relay's address.
    explicit Rig(MediaStreamFactory* streams, tagMcuServerAddr relayAddress = {}) : server(relayAddress) {
        EngineParts parts;
        parts.streams = streams;
        // These functions capture the rig's address, so a rig must not be copied or moved while
        // its engine lives. The callback is kept so that a test can also hand audio straight to
        // the engine; a later capture replaces it.
        parts.makeCapture = [this](IAudioCaptureCallback* cb) {
            ++capturesMade;
            callback = cb;
            return micgrab::CreateAudioCapture(cb, mic);
        };
        parts.makePlayer = [this] {
            ++playersMade;
            return waveplay::CreatePlayer(std::make_unique<waveplay::RecordingSink>(sink));
        };
        parts.makeVideoCapture = [this](IVideoCallback* cb) { return camgrab::CreateVideoCapture(cb, camera); };
        parts.makeVideoPlay = [this]() -> IVideoPlay* {
            std::lock_guard<std::mutex> lock(video->mutex);
            // Counted where the player is made, so a test can compare it with `released` to see
            // that no player was left over.
            ++video->made;
            return new RecordingPlay(video);
        };
        handle = CreateEngine(parts);
        base = MediaBase::GetInterface(handle);
        capture = AudioCapture::GetInterface(handle);
        play = AudioPlay::GetInterface(handle);
        vcapture = ViECapture::GetInterface(handle);
        vplay = ViEPlay::GetInterface(handle);
    }
    ~Rig() {
        // Each interface taken in the constructor is released once, and only then is the handle
        // deleted; the test fails if Delete does not answer true.
        if (base) base->Release();
        if (capture) capture->Release();
        if (play) play->Release();
        if (vcapture) vcapture->Release();
        if (vplay) vplay->Release();
        EXPECT_TRUE(CmediaEngine::Delete(handle));
    }
    // The cast is not checked at run time; it relies on CreateEngine making a MediaEngineImpl.
    MediaEngineImpl* Impl() { return static_cast<MediaEngineImpl*>(handle); }

    // Init, observers and a channel created (caller) or joined (callee).
    uint32_t Create(EventLog& log) {
        base->Init();
        // Registered before the channel is asked for, so the opening event cannot be missed. The
        // log stays registered on return, so it must outlive the rig or be removed first.
        base->AddChannelObserver(&log);
        EXPECT_EQ(base->CreateChannel(server, tagHostParamInfo{}), 1);
        // Needs a log with no events yet; an older event would end the wait at once and be taken
        // for this one.
        EXPECT_TRUE(log.WaitFor(1));
        auto ev = log.Events().back();
        EXPECT_EQ(ev.type, MEDIA_EVENT_CREATED);
        EXPECT_EQ(ev.value, 1u);
        return ev.channelId;
    }
    void Join(EventLog& log, uint32_t channelId) {
        base->Init();
        base->AddChannelObserver(&log);
        // Success is 0 here, while CreateChannel above answers 1.
        EXPECT_EQ(base->JoinChannel(server, tagHostParamInfo{}, channelId), 0);
        EXPECT_TRUE(log.WaitFor(1));
        auto ev = log.Events().back();
        EXPECT_EQ(ev.type, MEDIA_EVENT_JOINED);
        EXPECT_EQ(ev.value, 1u);
    }

    tagMcuServerAddr server;
    CmediaEngine* handle = nullptr;
    MediaBase* base = nullptr;
    AudioCapture* capture = nullptr;
    AudioPlay* play = nullptr;
    ViECapture* vcapture = nullptr;
    ViEPlay* vplay = nullptr;
    // Shared with the devices the engine makes. They exist before the constructor's body runs and
    // outlast the engine, which the destructor's body deletes before the members go.
    std::shared_ptr<camgrab::PatternSource> camera = std::make_shared<camgrab::PatternSource>(1);
    std::shared_ptr<PlayRecord> video = std::make_shared<PlayRecord>();
    std::shared_ptr<micgrab::PushSource> mic = std::make_shared<micgrab::PushSource>();
    std::shared_ptr<waveplay::RecordingSink::State> sink = std::make_shared<waveplay::RecordingSink::State>();
    IAudioCaptureCallback* callback = nullptr;
    int capturesMade = 0;
    int playersMade = 0;
};

inline std::vector<char> AudioPacket(const uint8_t* block, int length) {
    return CMediaPacket::Build(CMediaPacket::kAudio, block, length);
}

// Type and block of a sent packet.
inline bool ParseSent(const std::vector<char>& bytes, uint32_t* type, std::vector<uint8_t>* block) {
    CMediaPacket p(bytes.data(), static_cast<int>(bytes.size()));
    const uint8_t* b = nullptr;
    int n = 0;
    if (!p.Read(type, &b, &n)) return false;
    // Copied while `p` still exists, since the pointer from Read may refer to its storage.
    block->assign(b, b + n);
    return true;
}

}  // namespace enginetest
