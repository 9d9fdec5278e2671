// Screen capture through the shared-memory extension, or XGetImage where it is missing or
// refused (a remote display, another IPC namespace).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "XErrors.h"
#include "rctlhost/RctlHost.h"

namespace rctl {

namespace {

// Position of the lowest set bit, so 0xFF00 gives 8. A zero mask gives 0, because the loop tests
// the mask before looking at its low bit.
int Shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

int Bits(unsigned long mask) {
    int n = 0;
    for (; mask; mask >>= 1) n += int(mask & 1);
    return n;
}

// The 8-bit value of one channel of a pixel.
uint32_t Channel(unsigned long px, unsigned long mask) {
    const int bits = Bits(mask);
    // A zero mask has no bits to scale; without this return max would be 0 and the last line would
    // divide by it.
    if (!bits) return 0;
    const unsigned long v = (px & mask) >> Shift(mask);
    // Wider channels keep their top eight bits: a 10-bit 1023 becomes 1023 >> 2 = 255.
    if (bits >= 8) return uint32_t(v >> (bits - 8));
    const unsigned long max = (1ul << bits) - 1;
    // Narrow channels are scaled with rounding, so that full brightness reaches 255. For 5 bits
    // max is 31: 31 gives 7920 / 31 = 255 and 16 gives 4095 / 31 = 132.
    return uint32_t((v * 255 + max / 2) / max);
}

// Owns its display connection and at most one shared segment, which is kept from grab to grab.
// Once a shared-memory step fails, m_useShm stays false and later grabs go straight to XGetImage.
class CXCapture final : public ICaptureSource {
public:
    CXCapture(Display* dpy, bool useShm) : m_dpy(dpy) {
        WatchDisplay(m_dpy);
        m_root = DefaultRootWindow(m_dpy);
        m_visual = DefaultVisual(m_dpy, DefaultScreen(m_dpy));
        m_depth = DefaultDepth(m_dpy, DefaultScreen(m_dpy));
        m_useShm = useShm && XShmQueryExtension(m_dpy);
    }

    ~CXCapture() override {
        // Detaching talks to the server, so it comes first, while the connection is open and its
        // errors are still recorded.
        DropShm();
        ForgetDisplay(m_dpy);
        XCloseDisplay(m_dpy);
    }

    bool Grab(Frame& frame) override {
        Window root;
        int x, y;
        unsigned w, h, border, depth;
        // The size is asked for on each grab, so a resized screen is noticed here.
        if (!XGetGeometry(m_dpy, m_root, &root, &x, &y, &w, &h, &border, &depth)) return false;
        XImage* img = nullptr;
        bool owned = false;
        if (m_useShm) {
            // A segment fits one screen size only; any other size needs a new one.
            if (!m_shmImg || unsigned(m_shmImg->width) != w || unsigned(m_shmImg->height) != h) {
                DropShm();
                MakeShm(w, h);
            }
            if (m_shmImg) {
                XShmGetImage(m_dpy, m_root, m_shmImg, 0, 0, AllPlanes);
                // A refusal arrives as an X error. The same grab then falls through to XGetImage,
                // so the caller still gets its frame.
                if (SyncHadError(m_dpy)) {
                    DropShm();
                    m_useShm = false;
                } else {
                    img = m_shmImg;
                }
            }
        }
        if (!img) {
            img = XGetImage(m_dpy, m_root, 0, 0, w, h, AllPlanes, ZPixmap);
            // The sync stands before the null test so that the error record is cleared even when
            // no image came back; otherwise the next check would report this old error.
            if (SyncHadError(m_dpy) && img) {
                XDestroyImage(img);
                img = nullptr;
            }
            if (!img) return false;
            owned = true;
        }
        Convert(img, frame);
        if (owned) XDestroyImage(img);
        return true;
    }

private:
    // Sets m_shmImg only when every step has succeeded. Each failure undoes the steps before it
    // and turns shared memory off.
    void MakeShm(unsigned w, unsigned h) {
        XImage* img = XShmCreateImage(m_dpy, m_visual, unsigned(m_depth), ZPixmap, nullptr,
                                      &m_shm, w, h);
        if (!img) {
            m_useShm = false;
            return;
        }
        // Rows may be padded, so the size comes from bytes_per_line and not from the width.
        m_shm.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * img->height, IPC_CREAT | 0600);
        if (m_shm.shmid < 0) {
            XDestroyImage(img);
            m_useShm = false;
            return;
        }
        m_shm.shmaddr = img->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
        if (m_shm.shmaddr == reinterpret_cast<char*>(-1)) {
            shmctl(m_shm.shmid, IPC_RMID, nullptr);
            // XDestroyImage frees the data pointer, which must never see memory that came from
            // shmat.
            img->data = nullptr;
            XDestroyImage(img);
            m_useShm = false;
            return;
        }
        m_shm.readOnly = False;
        XShmAttach(m_dpy, &m_shm);
        // XShmAttach only queues a request. The sync makes the server handle it before the segment
        // is marked for removal, after which a new attach could fail.
        const bool failed = SyncHadError(m_dpy);
        shmctl(m_shm.shmid, IPC_RMID, nullptr);  // freed once both sides detach
        if (failed) {
            shmdt(m_shm.shmaddr);
            img->data = nullptr;
            XDestroyImage(img);
            m_useShm = false;
            return;
        }
        m_shmImg = img;
    }

    void DropShm() {
        if (!m_shmImg) return;
        XShmDetach(m_dpy, &m_shm);
        // Lets the server finish detaching before our own mapping goes.
        XSync(m_dpy, False);
        shmdt(m_shm.shmaddr);
        m_shmImg->data = nullptr;
        XDestroyImage(m_shmImg);
        m_shmImg = nullptr;
    }

    static void Convert(XImage* img, Frame& frame) {
        frame.width = img->width;
        frame.height = img->height;
        frame.pixels.resize(size_t(img->width) * img->height);
        uint32_t* out = frame.pixels.data();
        // Pixels already laid out as 0xRRGGBB are copied with just the unused top byte cleared.
        // All other layouts go pixel by pixel through XGetPixel and the channel masks.
        const bool direct = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 &&
                            img->green_mask == 0xFF00 && img->blue_mask == 0xFF &&
                            img->byte_order == LSBFirst;
        // Source rows lie bytes_per_line apart, while the frame's rows are packed at exactly the
        // width.
        for (int y = 0; y < img->height; ++y, out += img->width) {
            if (direct) {
                const auto* row =
                    reinterpret_cast<const uint32_t*>(img->data + size_t(y) * img->bytes_per_line);
                for (int x = 0; x < img->width; ++x) out[x] = row[x] & 0xFFFFFF;
                continue;
            }
            for (int x = 0; x < img->width; ++x) {
                const unsigned long px = XGetPixel(img, x, y);
                out[x] = (Channel(px, img->red_mask) << 16) | (Channel(px, img->green_mask) << 8) |
                         Channel(px, img->blue_mask);
            }
        }
    }

    Display* m_dpy;
    Window m_root;
    Visual* m_visual;
    int m_depth;
    bool m_useShm;
    XShmSegmentInfo m_shm{};
    XImage* m_shmImg = nullptr;
};

}  // namespace

// Returns null when the display can't be opened. A null name makes Xlib use DISPLAY. On success
// the capture object closes the connection.
std::unique_ptr<ICaptureSource> CreateXCapture(const char* display, bool useShm) {
    Display* dpy = XOpenDisplay(display);
    if (!dpy) return nullptr;
    return std::make_unique<CXCapture>(dpy, useShm);
}

}  // namespace rctl
