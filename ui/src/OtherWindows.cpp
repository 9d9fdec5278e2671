/*
 * Asks the X server for the window manager's client list and gives the root position of each
 * listed window that is viewable and not one of ours. Each request waits for its reply before the
 * next is sent, so a listed window costs up to two round trips. A failure on the way shortens or
 * empties the result and is not reported.
 */
#include "OtherWindows.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qzui::detail {

namespace {

// The 1 asks only for an atom that already exists, so a display without such a window manager
// gives XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    std::free(r);
    return a;
}

}  // namespace

std::vector<QPoint> OtherProgramsWindowCorners(const std::vector<unsigned long>& ours) {
    std::vector<QPoint> out;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return out;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return out;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return out;
    const xcb_atom_t list = Atom(c, "_NET_CLIENT_LIST");
    if (list == XCB_ATOM_NONE) return out;
    // The limit of 4096 counts 32-bit units. A property of another type comes back with no value,
    // so n is 0.
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(c, xcb_get_property(c, 0, screen->root, list, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (!p) return out;
    const int n = xcb_get_property_value_length(p) / int(sizeof(xcb_window_t));
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(p));
    for (int i = 0; i < n && i < 512; ++i) {
        if (std::find(ours.begin(), ours.end(), ids[i]) != ours.end()) continue;
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, ids[i]), nullptr);
        // A window can vanish after the list was read; its null reply counts as not viewable.
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        if (!viewable) continue;
        // Translating the window's own origin gives the root position even when a frame window is
        // its parent.
        xcb_translate_coordinates_reply_t* t =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, ids[i], screen->root, 0, 0), nullptr);
        if (t) out.emplace_back(t->dst_x, t->dst_y);
        std::free(t);
    }
    std::free(p);
    return out;
}

}  // namespace qzui::detail
