// The idle time of the X display through the screen saver extension.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>
#include <memory>

#include "talkhub/ImSession.h"

namespace talkhub {

namespace {

// The X screen saver extension's idle time of the display.
class ScreenSaverClock : public IIdleClock {
public:
    ScreenSaverClock(ISteadyClock& clock, Display* display) : m_clock(clock), m_display(display) {}
    ~ScreenSaverClock() override {
        if (m_info) XFree(m_info);
        XCloseDisplay(m_display);
    }
    uint64_t LastInputMs() override {
        if (!m_info) m_info = XScreenSaverAllocInfo();
        const uint64_t now = m_clock.NowMs();
        if (!m_info || !XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), m_info)) return now;
        const uint64_t idle = m_info->idle;
        // Rounded to seconds, so that the same moment reads the same between checks.
        const uint64_t last = now > idle ? now - idle : 0;
        return last / 1000 * 1000;
    }

private:
    ISteadyClock& m_clock;
    Display* m_display;
    XScreenSaverInfo* m_info = nullptr;
};

}  // namespace

std::unique_ptr<IIdleClock> MakeScreenSaverClock(ISteadyClock& clock) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    Display* d = XOpenDisplay(name);
    if (!d) return nullptr;
    int event = 0, error = 0;
    if (XScreenSaverQueryExtension(d, &event, &error)) return std::make_unique<ScreenSaverClock>(clock, d);
    XCloseDisplay(d);
    return nullptr;
}

}  // namespace talkhub
