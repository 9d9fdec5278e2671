// V4L2 cameras through libv4l2, which converts whatever the device gives to I420.
#include "camgrab/VideoCapture.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace camgrab {
namespace {

// A signal can interrupt the call, which is then repeated; any other failure comes back as -1 with
// errno set.
int Ioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = v4l2_ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

struct Camera {
    std::string path, name;
};

std::vector<Camera> ScanCameras() {
    std::vector<Camera> cameras;
    // Numbers may have gaps, so a missing or unusable node is skipped and the scan goes on. An
    // index in the result is therefore not the device number: with cameras at video0 and video2
    // only, video2 has index 1.
    for (int i = 0; i < 64; ++i) {
        std::string path = "/dev/video" + std::to_string(i);
        if (access(path.c_str(), F_OK) != 0) continue;
        int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) continue;
        v4l2_capability cap{};
        if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
            // capabilities covers the whole device, device_caps just this node. One camera can
            // have several nodes, and those that do not capture video must not be listed.
            uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            if (caps & V4L2_CAP_VIDEO_CAPTURE)
                cameras.push_back({path, std::string(reinterpret_cast<const char*>(cap.card),
                                                     strnlen(reinterpret_cast<const char*>(cap.card), sizeof(cap.card)))});
        }
        v4l2_close(fd);
    }
    return cameras;
}

class DeviceSource final : public Source {
public:
    ~DeviceSource() override { Close(); }

    // Also refreshes the list that Start indexes, so it has to be called first; until then Start
    // finds no camera and returns false.
    std::vector<std::string> Devices() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cameras = ScanCameras();
        std::vector<std::string> names;
        for (auto& c : m_cameras) names.push_back(c.name.empty() ? c.path : c.name);
        return names;
    }

    bool Start(int index, int width, int height, int fps) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Ends an earlier capture even when the new one then fails to start.
        CloseLocked();
        if (index < 0 || index >= static_cast<int>(m_cameras.size())) return false;
        int fd = v4l2_open(m_cameras[index].path.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) return false;
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = static_cast<uint32_t>(width);
        fmt.fmt.pix.height = static_cast<uint32_t>(height);
        fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
        fmt.fmt.pix.field = V4L2_FIELD_ANY;
        // The driver may change the format or size and still report success, so the values it
        // wrote back are checked and used from here on.
        if (Ioctl(fd, VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUV420 ||
            fmt.fmt.pix.width < 2 || fmt.fmt.pix.height < 2) {
            v4l2_close(fd);
            return false;
        }
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe.numerator = 1;
        parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(fps);
        Ioctl(fd, VIDIOC_S_PARM, &parm);  // a hint; cameras may keep their own rate
        // The pipe lets Stop wake a Read that is waiting in poll.
        if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            v4l2_close(fd);
            return false;
        }
        m_fd = fd;
        // Rounded down to even, since the colour planes have half the width and height: 641
        // becomes 640.
        m_width = static_cast<int>(fmt.fmt.pix.width) & ~1;
        m_height = static_cast<int>(fmt.fmt.pix.height) & ~1;
        m_imageBytes = fmt.fmt.pix.sizeimage ? fmt.fmt.pix.sizeimage : fmt.fmt.pix.width * fmt.fmt.pix.height * 3 / 2;
        m_stride = fmt.fmt.pix.bytesperline ? static_cast<int>(fmt.fmt.pix.bytesperline) : static_cast<int>(fmt.fmt.pix.width);
        m_stopped = false;
        return true;
    }

    // The lock is held only to copy the descriptors; kept during poll, it would block Stop. The
    // descriptors must stay open meanwhile, so Start and the destructor, which close them, must
    // not run until Read has returned.
    bool Read(Picture& picture) override {
        int fd, wake;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped || m_fd < 0) return false;
            fd = m_fd;
            wake = m_wake[0];
        }
        std::vector<uint8_t> raw(m_imageBytes);
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            int r = poll(fds, 2, -1);
            if (r < 0 && errno == EINTR) continue;
            // The wake pipe is looked at before the camera, so a stop wins over a waiting picture.
            if (r < 0 || (fds[1].revents & POLLIN)) return false;
            ssize_t n = v4l2_read(fd, raw.data(), raw.size());
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return false;
            // Rows may be padded: pack the planes.
            const int w = m_width, h = m_height, stride = m_stride;
            // With a stride of 672 and 480 rows this is 483840 bytes. A shorter picture is dropped
            // and the next one awaited.
            const size_t need = static_cast<size_t>(stride) * h * 3 / 2;
            if (static_cast<size_t>(n) < need) continue;
            picture.width = w;
            picture.height = h;
            picture.bytes.resize(static_cast<size_t>(w) * h * 3 / 2);
            uint8_t* out = picture.bytes.data();
            const uint8_t* in = raw.data();
            for (int y = 0; y < h; ++y) std::memcpy(out + y * w, in + y * stride, w);
            // Offsets into the input follow the stride, those into the output the width: at width
            // 640 and stride 672, colour rows are 336 bytes apart and 320 are copied.
            const uint8_t* inU = in + static_cast<size_t>(stride) * h;
            const uint8_t* inV = inU + static_cast<size_t>(stride / 2) * (h / 2);
            uint8_t* outU = out + static_cast<size_t>(w) * h;
            uint8_t* outV = outU + static_cast<size_t>(w / 2) * (h / 2);
            for (int y = 0; y < h / 2; ++y) {
                std::memcpy(outU + y * (w / 2), inU + y * (stride / 2), w / 2);
                std::memcpy(outV + y * (w / 2), inV + y * (stride / 2), w / 2);
            }
            return true;
        }
    }

    // Only sets the flag and wakes the reader; the camera stays open until the next Start or the
    // destructor. Before the first successful Start there is no pipe to write to.
    void Stop() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        if (m_wake[1] >= 0) {
            char c = 1;
            (void)!write(m_wake[1], &c, 1);
        }
    }

private:
    void Close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        CloseLocked();
    }
    // The caller must hold m_mutex, which is not recursive; Start already has it, hence the split
    // from Close. Resetting the descriptors to -1 makes a second call harmless.
    void CloseLocked() {
        if (m_fd >= 0) v4l2_close(m_fd);
        m_fd = -1;
        for (int& w : m_wake) {
            if (w >= 0) close(w);
            w = -1;
        }
    }

    std::mutex m_mutex;
    std::vector<Camera> m_cameras;
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    int m_width = 0, m_height = 0, m_stride = 0;
    size_t m_imageBytes = 0;
    // True from the beginning, so Read returns false before any Start.
    bool m_stopped = true;
};

}  // namespace

std::shared_ptr<Source> CreateDeviceSource() { return std::make_shared<DeviceSource>(); }

}  // namespace camgrab
