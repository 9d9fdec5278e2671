// The top-level windows of an X display through xcb: the window manager's stacking list,
// or without one the root's children; captions, states and process ids from the windows'
// properties.
#include <xcb/xcb.h>

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "DesktopScanner.h"

namespace talkhub {

namespace {

class X11Desktop : public IDesktopScanner {
public:
    explicit X11Desktop(xcb_connection_t* c) : m_c(c) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        m_stacking = Atom("_NET_CLIENT_LIST_STACKING");
        m_name = Atom("_NET_WM_NAME");
        m_utf8 = Atom("UTF8_STRING");
        m_pid = Atom("_NET_WM_PID");
        m_state = Atom("_NET_WM_STATE");
        m_hidden = Atom("_NET_WM_STATE_HIDDEN");
        m_above = Atom("_NET_WM_STATE_ABOVE");
    }
    ~X11Desktop() override { xcb_disconnect(m_c); }

    std::vector<tagTopWindow> TopLevelWindows() override {
        std::vector<xcb_window_t> ids = Property<xcb_window_t>(m_root, m_stacking, XCB_ATOM_WINDOW);
        if (ids.empty()) ids = Children();
        std::reverse(ids.begin(), ids.end());  // both lists run bottom to top
        std::vector<tagTopWindow> out;
        for (xcb_window_t id : ids) {
            tagTopWindow w;
            w.id = id;
            xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, id), nullptr);
            w.visible = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            free(a);
            w.caption = Text(id, m_name, m_utf8);
            if (w.caption.isEmpty()) w.caption = Text(id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
            for (xcb_atom_t s : Property<xcb_atom_t>(id, m_state, XCB_ATOM_ATOM)) {
                if (s == m_hidden) w.minimised = true;
                if (s == m_above) w.topmost = true;
            }
            const std::vector<uint32_t> pid = Property<uint32_t>(id, m_pid, XCB_ATOM_CARDINAL);
            if (!pid.empty()) w.pid = pid.front();
            out.push_back(std::move(w));
        }
        return out;
    }

    QString ProgramOf(const tagTopWindow& window) override {
        if (!window.pid) return {};
        const QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(window.pid));
        return target.isEmpty() ? QString() : ProgramFromExePath(target);
    }

    // Linux keeps no list of browser tabs.
    bool GetIeList(std::vector<tagBrowserPage>& pages) override {
        pages.clear();
        return false;
    }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 1, strlen(name), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : XCB_ATOM_NONE;
        free(r);
        return atom;
    }
    template <typename T>
    std::vector<T> Property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
        std::vector<T> out;
        if (prop == XCB_ATOM_NONE) return out;
        xcb_get_property_reply_t* r = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, prop, type, 0, 4096), nullptr);
        if (r && r->format == 32 && r->type == type) {
            const T* v = static_cast<const T*>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        free(r);
        return out;
    }
    QString Text(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
        if (prop == XCB_ATOM_NONE || type == XCB_ATOM_NONE) return {};
        QString out;
        xcb_get_property_reply_t* r = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, prop, type, 0, 1024), nullptr);
        if (r && r->format == 8 && r->type == type) {
            const char* v = static_cast<const char*>(xcb_get_property_value(r));
            const int n = xcb_get_property_value_length(r);
            out = type == XCB_ATOM_STRING ? QString::fromLatin1(v, n) : QString::fromUtf8(v, n);
        }
        free(r);
        return out;
    }
    std::vector<xcb_window_t> Children() {
        std::vector<xcb_window_t> out;
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr);
        if (r) {
            const xcb_window_t* c = xcb_query_tree_children(r);
            out.assign(c, c + xcb_query_tree_children_length(r));
        }
        free(r);
        return out;
    }

    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
    xcb_atom_t m_stacking, m_name, m_utf8, m_pid, m_state, m_hidden, m_above;
};

}  // namespace

std::unique_ptr<IDesktopScanner> MakeX11DesktopScanner(const char* display) {
    xcb_connection_t* c = xcb_connect(display, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return nullptr;
    }
    return std::make_unique<X11Desktop>(c);
}

}  // namespace talkhub
