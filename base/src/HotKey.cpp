/*
 * Turns a stored hot key text into modifiers and a key code, and passes registration to a
 * replaceable registrar. Without a registrar both calls return 0.
 */
#include <atomic>

#include "BaseInternal.h"
#include "qzbase/QZSystem.h"
#include "qzbase/QZText.h"

namespace QZ_Base {

namespace {
std::atomic<IHotKeyRegistrar*> g_registrar{nullptr};
}

// Characters 1 to 3 are flags and the number starts at 4; character 0 is ignored. "011065" gives
// Control, Shift and 65.
tagHotKey ParseHotKeyText(const std::u16string& text) {
    tagHotKey key;
    if (text.size() > 1 && text[1] == u'1') key.modifiers |= kHotKeyControl;
    if (text.size() > 2 && text[2] == u'1') key.modifiers |= kHotKeyShift;
    if (text.size() > 3 && text[3] == u'1') key.modifiers |= kHotKeyAlt;
    if (text.size() > 4) key.keyCode = static_cast<uint32_t>(detail::ParseLeadingInt(UnicodeToUtf8(text.substr(4))));
    return key;
}

void SetHotKeyRegistrar(IHotKeyRegistrar* registrar) { g_registrar = registrar; }

int RegHotKey(uintptr_t window, int id, const std::u16string& text) {
    // Loading the pointer once makes the null check and the call use the same registrar.
    IHotKeyRegistrar* r = g_registrar;
    if (!r) return 0;
    tagHotKey key = ParseHotKeyText(text);
    return r->Register(window, id, key.modifiers, key.keyCode);
}

int UnregHotKey(uintptr_t window, int id) {
    IHotKeyRegistrar* r = g_registrar;
    return r ? r->Unregister(window, id) : 0;
}

}  // namespace QZ_Base
