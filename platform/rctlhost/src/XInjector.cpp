// Input injection through the XTest extension.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "XErrors.h"
#include "rctlhost/RctlHost.h"

namespace rctl {

namespace {

// Owns its display connection. Each event is sent on its own and nothing is remembered here about
// what is held down; CHost keeps that.
class CXInjector final : public IInjector {
public:
    explicit CXInjector(Display* dpy) : m_dpy(dpy) {
        WatchDisplay(m_dpy);
        m_screen = DefaultScreen(m_dpy);
    }
    ~CXInjector() override {
        ForgetDisplay(m_dpy);
        XCloseDisplay(m_dpy);
    }

    void Inject(const InputEvent& e) override {
        switch (e.type) {
        case InputEvent::Motion:
            XTestFakeMotionEvent(m_dpy, m_screen, e.x, e.y, CurrentTime);
            break;
        case InputEvent::Button:
            if (e.button < 1 || e.button > 7) return;
            XTestFakeButtonEvent(m_dpy, unsigned(e.button), e.down, CurrentTime);
            break;
        case InputEvent::Key: {
            // Only the key itself is sent, so a modifier such as Shift has to arrive as a key
            // event of its own.
            const KeyCode code = XKeysymToKeycode(m_dpy, KeySym(e.keysym));
            if (!code) return;  // no key makes this symbol on this keyboard
            XTestFakeKeyEvent(m_dpy, code, e.down, CurrentTime);
            break;
        }
        }
        // Xlib buffers requests; without the flush an event could wait there until some later
        // call.
        XFlush(m_dpy);
    }

private:
    Display* m_dpy;
    int m_screen;
};

}  // namespace

std::unique_ptr<IInjector> CreateXInjector(const char* display) {
    Display* dpy = XOpenDisplay(display);
    if (!dpy) return nullptr;
    int event, error, major, minor;
    // No injector owns the connection yet, so it is closed by hand when XTest is missing.
    if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    return std::make_unique<CXInjector>(dpy);
}

}  // namespace rctl
