#pragma once
// System-wide hot keys on an X display: key grabs on the root window over Qt's xcb
// connection. A grab is made four times, with and without NumLock and CapsLock, so that
// the key works whatever the lock state; a grab the server refuses (another client holds
// the combination) makes the registration fail and leaves nothing behind.
//
// The window value of a registration is a QObject*; a pressed hot key is posted to it as
// window message 0x0312 with the id as wParam and (key code << 16 | modifiers) as lParam.
// A receiver that is gone is skipped.
//
// UI thread only.
#include <QAbstractNativeEventFilter>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

#include "qzbase/QZSystem.h"

struct xcb_connection_t;

namespace qzplat {

constexpr uint32_t WM_HOTKEY = 0x0312;

// The X key symbol of a virtual-key code, 0 when there is none.
uint32_t VirtualKeyToKeysym(uint32_t vk);

class CX11HotKeyRegistrar : public QZ_Base::IHotKeyRegistrar, public QAbstractNativeEventFilter {
public:
    // On an explicit connection and root window (the tests' own).
    CX11HotKeyRegistrar(xcb_connection_t* connection, uint32_t root);
    ~CX11HotKeyRegistrar() override;
    CX11HotKeyRegistrar(const CX11HotKeyRegistrar&) = delete;
    CX11HotKeyRegistrar& operator=(const CX11HotKeyRegistrar&) = delete;

    // The registrar of the running application when it is on the xcb platform, with its
    // event filter installed; null elsewhere.
    static std::unique_ptr<CX11HotKeyRegistrar> ForApplication();

    int Register(uintptr_t window, int id, uint32_t modifiers, uint32_t keyCode) override;
    int Unregister(uintptr_t window, int id) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // Handles one key press; true when it was a registered hot key.
    bool OnKeyPress(uint8_t keycode, uint16_t state);

private:
    struct Entry {
        QObject* key = nullptr;  // the window value, for Unregister
        QPointer<QObject> receiver;
        int id = 0;
        uint32_t modifiers = 0, vk = 0;
        uint8_t keycode = 0;
        uint16_t mask = 0;
    };
    uint8_t KeycodeFor(uint32_t keysym);
    void Ungrab(uint8_t keycode, uint16_t mask);

    xcb_connection_t* m_conn;
    uint32_t m_root;
    bool m_installed = false;
    std::vector<Entry> m_entries;
};

}  // namespace qzplat
