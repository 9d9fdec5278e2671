/*
 * Captures from one camera at a time and hands the pictures to a callback as I420 in the size
 * asked for. A worker thread pulls pictures from a Source, drops malformed ones, scales those of
 * another size and calls the callback, until the source's Read returns false. The source is the
 * one put in by InstallSource or else the device source, chosen when the capture is created.
 * PatternSource draws its own pictures at the pace set by Emit; callers and the reading thread
 * share its state under m_mutex.
 */
#include "camgrab/VideoCapture.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace camgrab {
namespace {

// A static inside a function is built at first use, so InstallSource works even from another
// file's static initialiser. Installed() is read and written under this lock.
std::mutex& InstalledLock() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Source>& Installed() {
    static std::shared_ptr<Source> s;
    return s;
}

class Capture final : public IVideoCapture {
public:
    Capture(IVideoCallback* callback, std::shared_ptr<Source> source)
        : m_callback(callback), m_source(std::move(source)) {
        // The names are taken once, so an index keeps its meaning and the pointers from
        // GetDeviceName stay valid until Release.
        if (m_source) m_names = m_source->Devices();
    }

    int GetDeviceCount() override { return static_cast<int>(m_names.size()); }

    const char* GetDeviceName(int index) override {
        if (index < 0 || index >= static_cast<int>(m_names.size())) return nullptr;
        return m_names[index].c_str();
    }

    int Start(int index, int width, int height, int fps, int, IVideoCallback* callback) override {
        // Stopping first leaves no worker that could see m_callback change below. A refused Start
        // therefore still ends the running capture.
        Stop();
        // I420 halves both sides for its colour planes, hence even sizes only.
        if (!m_source || m_names.empty() || width <= 0 || height <= 0 || width % 2 || height % 2) return 0;
        if (index < 0) index = 0;
        if (index >= static_cast<int>(m_names.size())) return 0;
        if (callback) m_callback = callback;
        if (!m_source->Start(index, width, height, fps > 0 ? fps : 15)) return 0;
        // The thread starts only once the source has, so a joinable m_thread marks a started
        // capture, which Stop relies on.
        m_thread = std::thread([this, index, width, height] { Run(static_cast<uint32_t>(index), width, height); });
        return 1;
    }

    void Stop() override {
        if (!m_thread.joinable()) return;
        // The source goes first: its Stop makes a waiting Read return false, which ends Run and
        // lets join return. The worker cannot join itself, so the callback must not call Start,
        // Stop or Release.
        m_source->Stop();
        m_thread.join();
    }

    void Release() override {
        Stop();
        delete this;
    }

private:
    void Run(uint32_t index, int width, int height) {
        Picture picture;
        while (m_source->Read(picture)) {
            const size_t want = static_cast<size_t>(width) * height * 3 / 2;
            if (picture.width <= 0 || picture.height <= 0 ||
                picture.bytes.size() != static_cast<size_t>(picture.width) * picture.height * 3 / 2)
                continue;
            std::vector<uint8_t> scaled;
            const std::vector<uint8_t>* out = &picture.bytes;
            if (picture.width != width || picture.height != height) {
                scaled = ScaleI420(picture, width, height);
                out = &scaled;
            }
            if (out->size() != want || !m_callback) continue;
            // The bytes lie in this loop's buffers and are gone by the next round, so the callback
            // has to copy what it keeps.
            m_callback->OnVideoFrame(index, out->data(), static_cast<uint32_t>(out->size()),
                                     static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        }
    }

    IVideoCallback* m_callback;
    std::shared_ptr<Source> m_source;
    std::vector<std::string> m_names;
    std::thread m_thread;
};

}  // namespace

IVideoCapture* CreateVideoCapture(IVideoCallback* callback, std::shared_ptr<Source> source) {
    return new Capture(callback, std::move(source));
}

void InstallSource(std::shared_ptr<Source> source) {
    std::lock_guard<std::mutex> lock(InstalledLock());
    Installed() = std::move(source);
}

std::vector<uint8_t> ScaleI420(const Picture& in, int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3 / 2);
    if (in.width <= 0 || in.height <= 0 || width <= 0 || height <= 0 ||
        in.bytes.size() < static_cast<size_t>(in.width) * in.height * 3 / 2)
        return {};
    // Nearest sample by integer division, which rounds down and so keeps the source indexes below
    // iw and ih. From 640x480 to 320x240, output row 10 reads row 20 and column 7 reads column 14.
    auto plane = [&](size_t inOff, int iw, int ih, size_t outOff, int ow, int oh) {
        for (int y = 0; y < oh; ++y) {
            const uint8_t* row = in.bytes.data() + inOff + static_cast<size_t>(y * ih / oh) * iw;
            uint8_t* dst = out.data() + outOff + static_cast<size_t>(y) * ow;
            for (int x = 0; x < ow; ++x) dst[x] = row[x * iw / ow];
        }
    };
    const size_t inY = static_cast<size_t>(in.width) * in.height, outY = static_cast<size_t>(width) * height;
    plane(0, in.width, in.height, 0, width, height);
    plane(inY, in.width / 2, in.height / 2, outY, width / 2, height / 2);
    plane(inY + inY / 4, in.width / 2, in.height / 2, outY + outY / 4, width / 2, height / 2);
    return out;
}

// ---- test pattern ----

std::vector<std::string> PatternSource::Devices() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (int i = 0; i < m_cameras; ++i) names.push_back("Test pattern " + std::to_string(i + 1));
    return names;
}

bool PatternSource::Start(int index, int width, int height, int) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= m_cameras) return false;
    m_width = width;
    m_height = height;
    m_running = true;
    // Pictures released before this start don't count. m_next is left alone, so the numbering goes
    // on across restarts.
    m_pending = 0;
    ++m_starts;
    return true;
}

bool PatternSource::Read(Picture& picture) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return !m_running || m_pending > 0; });
    if (!m_running) return false;
    --m_pending;
    int n = m_next++;
    int w = m_width, h = m_height;
    // Drawing needs only the copies, so Emit and Stop aren't held up by it.
    lock.unlock();
    picture = Frame(n, w, h);
    return true;
}

void PatternSource::Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_pending = 0;
    m_cv.notify_all();
}

void PatternSource::SetCameras(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cameras = count;
}

bool PatternSource::Emit(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) return false;
    m_pending += static_cast<size_t>(count);
    m_cv.notify_all();
    return true;
}

Picture PatternSource::Frame(int n, int width, int height) {
    // Eight bars of the usual test colours, moved two pixels per frame, over a soft gradient.
    static const uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                        {106, 202, 222}, {81, 90, 240}, {41, 240, 110}, {16, 128, 128}};
    Picture p;
    p.width = width;
    p.height = height;
    p.bytes.resize(static_cast<size_t>(width) * height * 3 / 2);
    // At least 1, as a width below 8 would make bar divide by zero. At width 320 a bar is 40 wide,
    // so column 30 is in bar 0 for picture 0 and in bar 1 for picture 5.
    const int barWidth = std::max(1, width / 8);
    auto bar = [&](int x) { return ((x + 2 * n) / barWidth) % 8; };
    uint8_t* y = p.bytes.data();
    // The brightest bar gives 235 * 7 / 8 = 205 and the gradient adds at most 31, so the sum fits
    // a byte.
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) y[r * width + c] = static_cast<uint8_t>(kBars[bar(c)][0] * 7 / 8 + r * 32 / height);
    uint8_t* u = y + static_cast<size_t>(width) * height;
    uint8_t* v = u + static_cast<size_t>(width) * height / 4;
    for (int r = 0; r < height / 2; ++r)
        for (int c = 0; c < width / 2; ++c) {
            // A colour sample covers two columns, so 2 * c keeps the colour edges on the
            // brightness edges.
            u[r * (width / 2) + c] = kBars[bar(2 * c)][1];
            v[r * (width / 2) + c] = kBars[bar(2 * c)][2];
        }
    return p;
}

size_t PatternSource::Pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending;
}
bool PatternSource::Running() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}
int PatternSource::StartCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_starts;
}
int PatternSource::Width() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_width;
}
int PatternSource::Height() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_height;
}

}  // namespace camgrab

IVideoCapture* CreateVideoCapture(IVideoCallback* callback) {
    std::shared_ptr<camgrab::Source> source;
    {
        // Only the pointer copy needs the lock. The capture then owns its share, and a later
        // InstallSource doesn't change it.
        std::lock_guard<std::mutex> lock(camgrab::InstalledLock());
        source = camgrab::Installed();
    }
    if (!source) source = camgrab::CreateDeviceSource();
    return camgrab::CreateVideoCapture(callback, std::move(source));
}
