/*
 * Turns requests for virtual-key hot keys into passive key grabs on the X root window, and posts
 * WM_HOTKEY to the receiver when a grabbed combination is pressed. Register goes from virtual key
 * to keysym to keycode, takes the grabs and records an entry; the native event filter later
 * compares incoming presses with those entries. Unregister and the destructor give the grabs back.
 * The connection is borrowed and not closed here. The entries have no lock, so calls belong on the
 * thread that runs the event filter.
 */
#include "hotkeyx11/X11HotKey.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

#include "qzplatform/HiddenWindow.h"

namespace qzplat {

namespace {

Q_LOGGING_CATEGORY(lcHotKey, "qz.hotkey")

constexpr uint16_t kLockMask = XCB_MOD_MASK_LOCK;
constexpr uint16_t kNumLockMask = XCB_MOD_MASK_2;
// A grab matches the modifier state exactly, so a combination needs one grab for each state of
// CapsLock and NumLock. Alt (0x08) is grabbed as 0x08, 0x0A, 0x18 and 0x1A.
constexpr uint16_t kLockVariants[4] = {0, kLockMask, kNumLockMask, kLockMask | kNumLockMask};
// The modifiers that tell hot keys apart. OnKeyPress drops all other state bits, the locks among
// them, before it compares.
constexpr uint16_t kRelevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

// Bits other than these three are ignored. With none of them set the mask is 0, which grabs the
// bare key.
uint16_t MaskFor(uint32_t modifiers) {
    uint16_t mask = 0;
    if (modifiers & QZ_Base::kHotKeyAlt) mask |= XCB_MOD_MASK_1;
    if (modifiers & QZ_Base::kHotKeyControl) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & QZ_Base::kHotKeyShift) mask |= XCB_MOD_MASK_SHIFT;
    return mask;
}

}  // namespace

// Returns 0 for a code without a mapping, which Register treats as a refusal. Letters become
// lower-case keysyms because that is what the unshifted column of the keyboard map holds: 90 ('Z')
// gives 0x7a.
uint32_t VirtualKeyToKeysym(uint32_t vk) {
    if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 'a';  // XK_a ... XK_z
    if (vk >= '0' && vk <= '9') return vk;              // XK_0 ... XK_9
    // Both ranges run in parallel, so the offset carries over: 0x7B is 11 past 0x70 and gives
    // 0xffc9, F12.
    if (vk >= 0x70 && vk <= 0x87) return 0xffbe + (vk - 0x70);  // F1 ... F24
    if (vk >= 0x60 && vk <= 0x69) return 0xffb0 + (vk - 0x60);  // keypad 0 ... 9
    switch (vk) {
    case 0x08: return 0xff08;  // BackSpace
    case 0x09: return 0xff09;  // Tab
    case 0x0D: return 0xff0d;  // Return
    case 0x13: return 0xff13;  // Pause
    case 0x1B: return 0xff1b;  // Escape
    case 0x20: return 0x0020;  // space
    case 0x21: return 0xff55;  // Prior
    case 0x22: return 0xff56;  // Next
    case 0x23: return 0xff57;  // End
    case 0x24: return 0xff50;  // Home
    case 0x25: return 0xff51;  // Left
    case 0x26: return 0xff52;  // Up
    case 0x27: return 0xff53;  // Right
    case 0x28: return 0xff54;  // Down
    case 0x2C: return 0xff61;  // Print
    case 0x2D: return 0xff63;  // Insert
    case 0x2E: return 0xffff;  // Delete
    case 0x6A: return 0xffaa;  // KP_Multiply
    case 0x6B: return 0xffab;  // KP_Add
    case 0x6D: return 0xffad;  // KP_Subtract
    case 0x6E: return 0xffae;  // KP_Decimal
    case 0x6F: return 0xffaf;  // KP_Divide
    // These punctuation codes follow the US layout. The keycode is then looked up by character,
    // wherever the current layout has it.
    case 0xBA: return 0x003b;  // semicolon
    case 0xBB: return 0x003d;  // equal
    case 0xBC: return 0x002c;  // comma
    case 0xBD: return 0x002d;  // minus
    case 0xBE: return 0x002e;  // period
    case 0xBF: return 0x002f;  // slash
    case 0xC0: return 0x0060;  // grave
    case 0xDB: return 0x005b;  // bracketleft
    case 0xDC: return 0x005c;  // backslash
    case 0xDD: return 0x005d;  // bracketright
    case 0xDE: return 0x0027;  // apostrophe
    default: return 0;
    }
}

CX11HotKeyRegistrar::CX11HotKeyRegistrar(xcb_connection_t* connection, uint32_t root)
    : m_conn(connection), m_root(root) {}

// The filter goes first, so that no event reaches a half-destroyed object. The ungrabs are only
// queued, hence the flush, and the connection must still be open here.
CX11HotKeyRegistrar::~CX11HotKeyRegistrar() {
    if (m_installed && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Entry& e : m_entries) Ungrab(e.keycode, e.mask);
    if (m_conn) xcb_flush(m_conn);
}

// Gives null unless a QGuiApplication runs on the xcb platform. Grabs go to the root of the first
// screen. Setting m_installed makes the destructor remove the filter again.
std::unique_ptr<CX11HotKeyRegistrar> CX11HotKeyRegistrar::ForApplication() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return nullptr;
    xcb_connection_t* c = x11->connection();
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (!it.rem) return nullptr;
    auto r = std::make_unique<CX11HotKeyRegistrar>(c, it.data->root);
    app->installNativeEventFilter(r.get());
    r->m_installed = true;
    return r;
}

// Reads the keyboard map from the server at each call, so a later registration sees a changed
// layout, while existing entries keep their keycode. Returns 0 when no key has the symbol; real X
// keycodes start at 8.
uint8_t CX11HotKeyRegistrar::KeycodeFor(uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply =
        xcb_get_keyboard_mapping_reply(m_conn, xcb_get_keyboard_mapping(m_conn, setup->min_keycode, uint8_t(count)), nullptr);
    if (!reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    const int total = xcb_get_keyboard_mapping_keysyms_length(reply);
    uint8_t found = 0;
    // The unshifted symbol first, then any column.
    for (int col = 0; col < per && !found; ++col)
        for (int k = 0; k < count && !found; ++k) {
            // The map has one row of `per` symbols for each keycode. With first 8 and per 7,
            // keycode 52 is row 44 and its unshifted symbol sits at index 308.
            const int i = k * per + col;
            if (i < total && syms[i] == keysym) found = uint8_t(first + k);
        }
    // syms points into the reply, so it can be freed only after the search.
    std::free(reply);
    return found;
}

// Only queues the requests; the caller has to flush or make a round trip.
void CX11HotKeyRegistrar::Ungrab(uint8_t keycode, uint16_t mask) {
    for (uint16_t lock : kLockVariants) xcb_ungrab_key(m_conn, keycode, m_root, uint16_t(mask | lock));
}

// Returns 1 when the hot key is held and 0 otherwise. It is all or nothing: an entry is recorded
// only after all four lock variants were granted. `window` must be the address of a live QObject.
int CX11HotKeyRegistrar::Register(uintptr_t window, int id, uint32_t modifiers, uint32_t keyCode) {
    auto* receiver = reinterpret_cast<QObject*>(window);
    if (!m_conn || !receiver) return 0;
    for (const Entry& e : m_entries)
        if (e.key == receiver && e.id == id) {
            qCWarning(lcHotKey) << "hot key id" << id << "already registered";
            return 0;
        }
    const uint32_t sym = VirtualKeyToKeysym(keyCode);
    const uint8_t keycode = sym ? KeycodeFor(sym) : 0;
    if (!keycode) {
        qCWarning(lcHotKey) << "no key for virtual-key code" << keyCode;
        return 0;
    }
    const uint16_t mask = MaskFor(modifiers);
    std::vector<uint16_t> done;
    bool refused = false;
    // Each grab is checked at once, since a variant may be taken on its own. If the third is
    // refused, `done` holds the first two and just those are released.
    for (uint16_t lock : kLockVariants) {
        xcb_void_cookie_t c = xcb_grab_key_checked(m_conn, 1, m_root, uint16_t(mask | lock), keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* err = xcb_request_check(m_conn, c)) {
            std::free(err);
            refused = true;
            break;
        }
        done.push_back(lock);
    }
    if (refused) {
        for (uint16_t lock : done) xcb_ungrab_key(m_conn, keycode, m_root, uint16_t(mask | lock));
        xcb_flush(m_conn);
        qCWarning(lcHotKey) << "hot key" << id << "refused by the X server (held by another client)";
        return 0;
    }
    xcb_flush(m_conn);
    // The address is stored twice: `key` is what Register and Unregister compare, `receiver` is
    // what OnKeyPress tests and posts to.
    m_entries.push_back({receiver, receiver, id, modifiers, keyCode, keycode, mask});
    return 1;
}

int CX11HotKeyRegistrar::Unregister(uintptr_t window, int id) {
    auto* receiver = reinterpret_cast<QObject*>(window);
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const Entry& e) { return e.key == receiver && e.id == id; });
    if (it == m_entries.end()) return 0;
    // The focus is queried only for its reply. The server handles a connection's requests in
    // order, so the reply means the ungrabs have taken effect.
    Ungrab(it->keycode, it->mask);
    // Made sure of before another client tries the combination.
    free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    m_entries.erase(it);
    return 1;
}

// Alt+Z with CapsLock on arrives as state 0x0A and is reduced to 0x08, the entry's mask. lParam
// holds the virtual key above bit 16 and the modifiers below. A match counts as handled even when
// there is no receiver to post to.
bool CX11HotKeyRegistrar::OnKeyPress(uint8_t keycode, uint16_t state) {
    const uint16_t mods = state & kRelevant;
    for (const Entry& e : m_entries) {
        if (e.keycode != keycode || e.mask != mods) continue;
        if (e.receiver)
            QCoreApplication::postEvent(e.receiver, new CMessageEvent(WM_HOTKEY, uintptr_t(e.id),
                                                                      intptr_t((e.vk << 16) | e.modifiers)));
        return true;
    }
    return false;
}

bool CX11HotKeyRegistrar::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client through SendEvent; it is not part of the
    // type.
    const uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
        if (key->event != m_root) return false;
        return OnKeyPress(key->detail, key->state);
    }
    // Releases are matched by keycode alone, because Alt may be let go before the key and then is
    // missing from the state.
    if (type == XCB_KEY_RELEASE) {
        auto* key = reinterpret_cast<xcb_key_release_event_t*>(ev);
        if (key->event != m_root) return false;
        for (const Entry& e : m_entries)
            if (e.keycode == key->detail) return true;
    }
    return false;
}

}  // namespace qzplat
