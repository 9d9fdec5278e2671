#pragma once
// X errors of the host's own display connections are recorded instead of ending the
// process (Xlib's default); errors of other connections go to the handler before ours.
#include <X11/Xlib.h>

namespace rctl {

// Registers a connection of ours; Forget before closing it.
void WatchDisplay(Display* dpy);
void ForgetDisplay(Display* dpy);
// Syncs with the server and tells whether any error arrived since the last call.
bool SyncHadError(Display* dpy);

}  // namespace rctl
