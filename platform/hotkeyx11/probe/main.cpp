// Runs one hot-key case on the display of $DISPLAY and exits 0 when it went as expected.
//   press    Alt+Z is grabbed; XTest presses it, also with CapsLock on: two 1888 messages
//   held     another client holds Alt+Z: registration fails
//   release  after Unregister another client can grab Alt+Z
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hotkeyx11/X11HotKey.h"
#include "qzplatform/HiddenWindow.h"

namespace {

// Collects the wParam of each WM_HOTKEY event in order of arrival, which is the hot-key id that
// OnKeyPress puts there. Other events go on to QObject.
class Receiver : public QObject {
public:
    std::vector<uintptr_t> ids;
    bool event(QEvent* e) override {
        if (e->type() == qzplat::CMessageEvent::TypeFor(qzplat::WM_HOTKEY)) {
            ids.push_back(static_cast<qzplat::CMessageEvent*>(e)->wParam);
            return true;
        }
        return QObject::event(e);
    }
};

// Another X client, on a connection of its own.
struct OtherClient {
    // A separate connection matters because the X server refuses a grab only when a different
    // client holds the combination. It is declared before root, whose initialiser reads it.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    ~OtherClient() { xcb_disconnect(c); }
    xcb_keycode_t AltZKeycode(Display* d) { return XKeysymToKeycode(d, XK_z); }
    // Waits for the server's answer; no error means the grab was granted. Only plain Alt is asked
    // for, which is enough to collide with the registrar's variant without lock bits.
    bool Grab(xcb_keycode_t key) {
        xcb_generic_error_t* err = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, XCB_MOD_MASK_1, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(err);
        return err == nullptr;
    }
};

// Presses the key with the modifier held around it, so that the key event carries the modifier's
// state. NoSymbol has no keycode, so m is 0 and the key is tapped alone.
void Tap(Display* d, KeySym modifier, KeySym key) {
    const KeyCode m = XKeysymToKeycode(d, modifier), k = XKeysymToKeycode(d, key);
    if (m) XTestFakeKeyEvent(d, m, True, 0);
    XTestFakeKeyEvent(d, k, True, 0);
    XTestFakeKeyEvent(d, k, False, 0);
    if (m) XTestFakeKeyEvent(d, m, False, 0);
    XFlush(d);
}

// Counts messages since the start of the run, not new ones, so successive waits ask for 1, 2 and
// 3. The running guard timer also ends the loop when no message ever comes.
bool WaitFor(Receiver& r, size_t count) {
    QTimer guard;  // a bound on a broken run only
    guard.setSingleShot(true);
    guard.start(10000);
    while (r.ids.size() < count && guard.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return r.ids.size() >= count;
}

int Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Fail("no case");
    // Must come before the application object, which chooses its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    // Declared after app and so destroyed before it, while the connection borrowed from Qt is
    // still open.
    auto registrar = qzplat::CX11HotKeyRegistrar::ForApplication();
    if (!registrar) return Fail("not on xcb");
    Display* d = XOpenDisplay(nullptr);
    if (!d) return Fail("no display");
    Receiver receiver;
    // Register takes the receiver as a number and casts it back to a QObject pointer.
    const auto window = reinterpret_cast<uintptr_t>(&receiver);
    const char* what = argv[1];
    int rc = 0;
    if (!std::strcmp(what, "press")) {
        if (!registrar->Register(window, 1888, QZ_Base::kHotKeyAlt, 90)) rc = Fail("Alt+Z refused");
        else {
            Tap(d, XK_Alt_L, XK_z);
            if (!WaitFor(receiver, 1)) rc = Fail("no message");
            // With CapsLock on.
            Tap(d, NoSymbol, XK_Caps_Lock);
            // This press arrives with the Lock bit set, so only a grab that includes that bit can
            // match it. The CapsLock tap after it switches the lock off again.
            Tap(d, XK_Alt_L, XK_z);
            Tap(d, NoSymbol, XK_Caps_Lock);
            if (!rc && !WaitFor(receiver, 2)) rc = Fail("no message with CapsLock");
            // Z without Alt is no hot key.
            Tap(d, NoSymbol, XK_z);
            Tap(d, XK_Alt_L, XK_z);
            if (!rc && !WaitFor(receiver, 3)) rc = Fail("no third message");
            if (!rc && receiver.ids != std::vector<uintptr_t>{1888, 1888, 1888}) rc = Fail("wrong ids");
        }
    } else if (!std::strcmp(what, "held")) {
        OtherClient other;
        if (!other.Grab(other.AltZKeycode(d))) rc = Fail("the other client could not grab");
        else if (registrar->Register(window, 1888, QZ_Base::kHotKeyAlt, 90)) rc = Fail("a held key was registered");
        // Nothing was left grabbed: once the other client lets go the key can be taken.
        else {
            // The focus query after the ungrab is a round trip: its reply shows that the server
            // has already handled the ungrab. Registering id 1888 again also proves that the
            // refused attempt recorded no entry.
            xcb_ungrab_key(other.c, other.AltZKeycode(d), other.root, XCB_MOD_MASK_1);
            xcb_flush(other.c);
            free(xcb_get_input_focus_reply(other.c, xcb_get_input_focus(other.c), nullptr));
            if (!registrar->Register(window, 1888, QZ_Base::kHotKeyAlt, 90)) rc = Fail("free key refused");
        }
    } else if (!std::strcmp(what, "release")) {
        // The steps build on each other: the grab must be refused while the key is registered, and
        // the same request must pass once Unregister has returned.
        OtherClient other;
        if (!registrar->Register(window, 1888, QZ_Base::kHotKeyAlt, 90)) rc = Fail("Alt+Z refused");
        else if (other.Grab(other.AltZKeycode(d))) rc = Fail("the other client took a held key");
        else if (registrar->Unregister(window, 1888) != 1) rc = Fail("unregister failed");
        else if (registrar->Unregister(window, 1888) != 0) rc = Fail("second unregister succeeded");
        else if (!other.Grab(other.AltZKeycode(d))) rc = Fail("the other client could not take the freed key");
    } else {
        rc = Fail("unknown case");
    }
    XCloseDisplay(d);
    return rc;
}
