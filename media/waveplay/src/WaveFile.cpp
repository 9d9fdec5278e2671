/*
 * Reads and writes WAV bytes and plays WAV files on an IAudioPlayer, looped or once. A file is
 * parsed in full before a player is opened in its format. The looper feeds the sound in short
 * chunks from its own thread, paced by the clock, while the one-shot hands it over in a single
 * write. Each makes its player on first use and keeps it for later sounds. The process shares one
 * looper as its ringer unless SetRinger puts another in its place.
 */
#include "waveplay/WaveFile.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <thread>

#include "waveplay/AudioPlayer.h"

namespace waveplay {

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

constexpr size_t kMaxWaveBytes = 16u * 1024 * 1024;
// Written ahead of the output at most, and the size of each write.
constexpr auto kAhead = std::chrono::milliseconds(300);
constexpr int kChunkMs = 100;

IAudioPlayer* DefaultPlayer() { return CreateAudioPlayer(nullptr); }

std::mutex g_ringerLock;
IRinger* g_ringer = nullptr;

}  // namespace

// Walks the chunks after the 12-byte RIFF header up to the data chunk, which must come after fmt.
// The size in the RIFF header is not checked. On false, out may already hold a format, so callers
// must not use it.
bool ParseWave(const uint8_t* d, size_t n, WavePcm* out) {
    if (!d || !out || n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) return false;
    bool haveFormat = false;
    size_t pos = 12;
    while (pos + 8 <= n) {
        const uint32_t size = Le32(d + pos + 4);
        const size_t body = pos + 8;
        const bool data = std::memcmp(d + pos, "data", 4) == 0;
        if (size > n - body && !data) return false;
        // The loop condition keeps body within n, so n - body cannot wrap; only a data chunk can
        // be cut short here.
        const size_t avail = std::min<size_t>(size, n - body);
        if (std::memcmp(d + pos, "fmt ", 4) == 0) {
            if (avail < 16 || Le16(d + body) != 1) return false;
            out->channels = Le16(d + body + 2);
            out->rate = int(Le32(d + body + 4));
            out->bits = Le16(d + body + 14);
            if ((out->channels != 1 && out->channels != 2) || (out->bits != 8 && out->bits != 16) ||
                out->rate < 1000 || out->rate > 192000)
                return false;
            haveFormat = true;
        } else if (data) {
            if (!haveFormat) return false;
            const size_t frame = size_t(out->channels * out->bits / 8);
            // A trailing part frame is cut off: with 16-bit stereo a frame is 4 bytes, so 10 bytes
            // keep 8. CWaveLooper counts on whole frames.
            out->samples.assign(d + body, d + body + (avail - avail % frame));
            return !out->samples.empty();
        }
        // Chunks are padded to an even length: a 5-byte body at 20 moves on to 26.
        pos = body + avail + (avail & 1);
    }
    return false;
}

bool ReadWaveFile(const std::string& path, WavePcm* out) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return false;
    const std::streamoff size = f.tellg();
    if (size <= 0 || size_t(size) > kMaxWaveBytes) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    f.seekg(0);
    if (!f.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
    return ParseWave(bytes.data(), bytes.size(), out);
}

std::vector<uint8_t> MakeWave(int channels, int rate, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> v;
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    // 36 is what follows this field before the samples: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header.
    Put32(v, 36 + dataBytes);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(v, 16);
    Put16(v, 1);
    Put16(v, uint16_t(channels));
    Put32(v, uint32_t(rate));
    Put32(v, uint32_t(rate * channels * 2));
    Put16(v, uint16_t(channels * 2));
    Put16(v, 16);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    Put32(v, dataBytes);
    for (int16_t s : samples) Put16(v, uint16_t(s));
    return v;
}

struct CWaveLooper::Impl {
    std::function<IAudioPlayer*()> make = DefaultPlayer;
    IAudioPlayer* player = nullptr;
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::thread thread;
    bool stop = false;
    bool playing = false;

    // The join happens without the mutex, because Run needs it back to wake and see stop. The
    // player is closed after the join, so no write from Run can follow. stop stays true until the
    // next successful Loop.
    void Halt() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        cv.notify_all();
        if (thread.joinable()) thread.join();
        std::lock_guard<std::mutex> lock(mutex);
        playing = false;
        if (player) player->Close();
    }

    // Writes the sound again and again at the output's pace, a little ahead of it.
    void Run(WavePcm pcm) {
        const size_t frame = size_t(pcm.channels * pcm.bits / 8);
        // At 8000 Hz, 16-bit mono, a chunk is 800 frames or 1600 bytes, and chunkTime makes it 100
        // ms.
        const size_t chunk = std::max<size_t>(frame, size_t(pcm.rate) * kChunkMs / 1000 * frame);
        const auto chunkTime = [&](size_t bytes) {
            return std::chrono::microseconds(int64_t(bytes / frame) * 1000000 / pcm.rate);
        };
        auto due = std::chrono::steady_clock::now();
        size_t pos = 0;
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop) {
            const size_t n = std::min(chunk, pcm.samples.size() - pos);
            player->Write(pcm.samples.data() + pos, int(n));
            pos = (pos + n) % pcm.samples.size();
            due += chunkTime(n);
            // due is when the sound written so far should have been played. With 100 ms chunks the
            // first four writes go out at once, then one each 100 ms, well under the two seconds
            // at which the player drops audio. The wait gives up the mutex, which lets Halt set
            // stop.
            cv.wait_until(lock, due - kAhead, [&] { return stop; });
        }
    }
};

CWaveLooper::CWaveLooper() : m(std::make_unique<Impl>()) {}

CWaveLooper::CWaveLooper(std::function<IAudioPlayer*()> makePlayer) : m(std::make_unique<Impl>()) {
    if (makePlayer) m->make = std::move(makePlayer);
}

CWaveLooper::~CWaveLooper() {
    m->Halt();
    if (m->player) m->player->Release();
}

bool CWaveLooper::Loop(const std::string& path) {
    // Halted first, so a file that cannot be read also silences the old sound, and no thread is
    // running when a new one is assigned.
    m->Halt();
    WavePcm pcm;
    if (!ReadWaveFile(path, &pcm)) return false;
    std::lock_guard<std::mutex> lock(m->mutex);
    if (!m->player) m->player = m->make();
    if (!m->player || !m->player->Open(pcm.channels, pcm.bits, pcm.rate)) return false;
    m->stop = false;
    m->playing = true;
    m->thread = std::thread([this, pcm = std::move(pcm)]() mutable { m->Run(std::move(pcm)); });
    return true;
}

void CWaveLooper::Stop() { m->Halt(); }

bool CWaveLooper::IsPlaying() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->playing;
}

CWaveShot::CWaveShot() : m_make(DefaultPlayer) {}

CWaveShot::CWaveShot(std::function<IAudioPlayer*()> makePlayer)
    : m_make(makePlayer ? std::move(makePlayer) : std::function<IAudioPlayer*()>(DefaultPlayer)) {}

CWaveShot::~CWaveShot() {
    if (m_player) m_player->Release();
}

bool CWaveShot::Play(const std::string& path) {
    WavePcm pcm;
    if (!ReadWaveFile(path, &pcm)) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_player) m_player = m_make();
    // Opening again drops what the last sound had not played yet.
    if (!m_player || !m_player->Open(pcm.channels, pcm.bits, pcm.rate)) return false;
    // The 16 MiB file limit keeps the size within int, and the player keeps a lone buffer whatever
    // its length.
    return m_player->Write(pcm.samples.data(), int(pcm.samples.size())) == 1;
}

// AudioPlayer.cpp: the device of the output set with SetOutputDevices (chosen), else none.
std::unique_ptr<Device> OutputDevice(bool* chosen);

bool HasSoundOutput() {
    bool chosen = false;
    // A set output is asked on every call, as it can change; only the machine's own answer is
    // kept.
    const std::unique_ptr<Device> set = OutputDevice(&chosen);
    if (chosen) return set != nullptr;
    static const bool present = CreatePortAudioDevice() != nullptr;
    return present;
}

IRinger& Ringer() {
    static CWaveLooper looper;
    std::lock_guard<std::mutex> lock(g_ringerLock);
    return g_ringer ? *g_ringer : looper;
}

void SetRinger(IRinger* ringer) {
    std::lock_guard<std::mutex> lock(g_ringerLock);
    // Neither owned nor stopped here: the ringer must outlive its use, since Ringer hands out
    // references to it.
    g_ringer = ringer;
}

}  // namespace waveplay
