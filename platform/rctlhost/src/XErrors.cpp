/*
 * Keeps one flag for each registered connection, which the process-wide Xlib error handler sets
 * and SyncHadError reads and clears. The first WatchDisplay creates the map and installs the
 * handler, so it has to run before SyncHadError, which uses the map without a null test. One lock
 * guards the map.
 */
#include "XErrors.h"

#include <map>
#include <mutex>

namespace rctl {

namespace {

std::mutex g_lock;
std::map<Display*, bool>* g_errors = nullptr;  // display -> an error arrived
XErrorHandler g_previous = nullptr;
std::once_flag g_installed;

int OnXError(Display* dpy, XErrorEvent* event) {
    {
        std::lock_guard lk(g_lock);
        if (g_errors) {
            auto it = g_errors->find(dpy);
            if (it != g_errors->end()) {
                it->second = true;
                return 0;
            }
        }
    }
    // Runs after the lock is released, so the earlier handler is not called with it held.
    return g_previous ? g_previous(dpy, event) : 0;
}

}  // namespace

void WatchDisplay(Display* dpy) {
    std::call_once(g_installed, [] {
        std::lock_guard lk(g_lock);
        g_errors = new std::map<Display*, bool>;
        g_previous = XSetErrorHandler(OnXError);
    });
    std::lock_guard lk(g_lock);
    (*g_errors)[dpy] = false;
}

void ForgetDisplay(Display* dpy) {
    std::lock_guard lk(g_lock);
    if (g_errors) g_errors->erase(dpy);
}

bool SyncHadError(Display* dpy) {
    // Must come before the lock: XSync can run OnXError on this very thread, and that takes the
    // same lock.
    XSync(dpy, False);
    std::lock_guard lk(g_lock);
    auto it = g_errors->find(dpy);
    if (it == g_errors->end()) return false;
    const bool had = it->second;
    it->second = false;
    return had;
}

}  // namespace rctl
