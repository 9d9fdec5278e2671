/*
 * Puts known pixels on an X server and reads back the screen and the clicks, over one Xlib
 * connection per window. The constructor returns only once the window is mapped, and Ok must hold
 * before anything is drawn or awaited. Paint draws the colours PatternAt computes, so a test can
 * work out what GrabRoot should find at a given spot.
 */
#include "xvfb/XTestWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>

namespace qztest {

CXTestWindow::CXTestWindow(const std::string& display, int x, int y, int w, int h)
    : m_w(w), m_h(h) {
    m_dpy = XOpenDisplay(display.c_str());
    if (!m_dpy) return;
    const int screen = DefaultScreen(m_dpy);
    XSetWindowAttributes attrs{};
    // Keeps a window manager from moving or decorating the window, so it stays at x, y.
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(m_dpy, screen);
    attrs.event_mask = ButtonPressMask | StructureNotifyMask | ExposureMask;
    const Window win = XCreateWindow(m_dpy, RootWindow(m_dpy, screen), x, y, unsigned(w), unsigned(h), 0,
                                     CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
    m_gc = XCreateGC(m_dpy, win, 0, nullptr);
    XMapRaised(m_dpy, win);
    XEvent ev;
    // Mapping is asynchronous and drawing to an unmapped window is lost, so this waits for
    // MapNotify, which StructureNotifyMask selects.
    do XWindowEvent(m_dpy, win, StructureNotifyMask, &ev);
    while (ev.type != MapNotify);
    m_window = win;
}

CXTestWindow::~CXTestWindow() {
    if (!m_dpy) return;
    if (m_gc) XFreeGC(m_dpy, static_cast<GC>(m_gc));
    if (m_window) XDestroyWindow(m_dpy, m_window);
    XCloseDisplay(m_dpy);
}

// Each channel wraps at 256. At (10, 3) red is 73, green 15 and blue (10 ^ 3) * 3 = 27, giving
// 0x490F1B.
uint32_t CXTestWindow::PatternAt(int x, int y) {
    const uint32_t r = uint32_t(x * 7 + y) & 0xFF, g = uint32_t(y * 5) & 0xFF,
                   b = uint32_t((x ^ y) * 3) & 0xFF;
    return (r << 16) | (g << 8) | b;
}

void CXTestWindow::Paint() {
    const int screen = DefaultScreen(m_dpy);
    // Must come from malloc: XDestroyImage releases the pixel buffer with free, together with the
    // image.
    char* data = static_cast<char*>(std::malloc(size_t(m_w) * m_h * 4));
    XImage* img = XCreateImage(m_dpy, DefaultVisual(m_dpy, screen), unsigned(DefaultDepth(m_dpy, screen)),
                               ZPixmap, 0, data, unsigned(m_w), unsigned(m_h), 32, 0);
    for (int y = 0; y < m_h; ++y)
        for (int x = 0; x < m_w; ++x) XPutPixel(img, x, y, PatternAt(x, y));
    XPutImage(m_dpy, m_window, static_cast<GC>(m_gc), img, 0, 0, 0, 0, unsigned(m_w), unsigned(m_h));
    XDestroyImage(img);
    XSync(m_dpy, False);
}

void CXTestWindow::Fill(int x, int y, int w, int h, uint32_t rgb) {
    XSetForeground(m_dpy, static_cast<GC>(m_gc), rgb);
    XFillRectangle(m_dpy, m_window, static_cast<GC>(m_gc), x, y, unsigned(w), unsigned(h));
    XSync(m_dpy, False);
}

std::optional<XClick> CXTestWindow::NextPress(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Drained before poll, because events Xlib has already read into its queue no longer make
        // the socket readable. Other events are dropped here.
        while (XPending(m_dpy)) {
            XEvent ev;
            XNextEvent(m_dpy, &ev);
            if (ev.type == ButtonPress && ev.xbutton.window == m_window)
                return XClick{ev.xbutton.x, ev.xbutton.y, int(ev.xbutton.button)};
        }
        // Recomputed on each pass, so unrelated events cannot stretch the total wait beyond limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{ConnectionNumber(m_dpy), POLLIN, 0};
        poll(&p, 1, int(left.count()));
    }
}

bool CXTestWindow::GrabRoot(int& width, int& height, std::vector<uint32_t>& pixels) {
    const int screen = DefaultScreen(m_dpy);
    width = DisplayWidth(m_dpy, screen);
    height = DisplayHeight(m_dpy, screen);
    XImage* img = XGetImage(m_dpy, RootWindow(m_dpy, screen), 0, 0, unsigned(width), unsigned(height),
                            AllPlanes, ZPixmap);
    // On failure width and height are already set, but pixels is untouched.
    if (!img) return false;
    pixels.resize(size_t(width) * height);
    // Rows are packed without padding: in a 1024-wide screen, (10, 2) lands at index 2058.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
    XDestroyImage(img);
    return true;
}

}  // namespace qztest
