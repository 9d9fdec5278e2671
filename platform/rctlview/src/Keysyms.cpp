// Qt keys to X keysyms. Where the platform gives the keysym itself (xcb) it is taken as is.
#include <QHash>
#include <QString>

#include "Viewer.h"

namespace rctl {

namespace {

// Turns a key event's Qt code, text and native keysym into one X keysym. The platform's own keysym
// wins, then the fixed table, the F-key range, the typed character and last the bare key code. The
// table stands before the text because Return and Tab also type control characters. A result of 0
// tells the widget to send nothing.
const QHash<int, uint32_t>& Table() {
    static const QHash<int, uint32_t> table = {
        {Qt::Key_Escape, 0xFF1B},    {Qt::Key_Tab, 0xFF09},       {Qt::Key_Backtab, 0xFE20},
        {Qt::Key_Backspace, 0xFF08}, {Qt::Key_Return, 0xFF0D},    {Qt::Key_Enter, 0xFF8D},
        {Qt::Key_Insert, 0xFF63},    {Qt::Key_Delete, 0xFFFF},    {Qt::Key_Pause, 0xFF13},
        {Qt::Key_Print, 0xFF61},     {Qt::Key_SysReq, 0xFF15},    {Qt::Key_Home, 0xFF50},
        {Qt::Key_End, 0xFF57},       {Qt::Key_Left, 0xFF51},      {Qt::Key_Up, 0xFF52},
        {Qt::Key_Right, 0xFF53},     {Qt::Key_Down, 0xFF54},      {Qt::Key_PageUp, 0xFF55},
        {Qt::Key_PageDown, 0xFF56},  {Qt::Key_Shift, 0xFFE1},     {Qt::Key_Control, 0xFFE3},
        {Qt::Key_Meta, 0xFFE7},      {Qt::Key_Alt, 0xFFE9},       {Qt::Key_AltGr, 0xFE03},
        {Qt::Key_CapsLock, 0xFFE5},  {Qt::Key_NumLock, 0xFF7F},   {Qt::Key_ScrollLock, 0xFF14},
        {Qt::Key_Super_L, 0xFFEB},   {Qt::Key_Super_R, 0xFFEC},   {Qt::Key_Menu, 0xFF67},
        {Qt::Key_Help, 0xFF6A},      {Qt::Key_Space, 0x0020},
    };
    return table;
}

}  // namespace

uint32_t KeysymFor(int qtKey, const QString& text, uint32_t nativeKeysym) {
    if (nativeKeysym) return nativeKeysym;
    if (auto it = Table().find(qtKey); it != Table().end()) return *it;
    // X numbers the function keys in one run, as Qt does: F5 gives 0xFFBE + 4 = 0xFFC2.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35) return 0xFFBE + uint32_t(qtKey - Qt::Key_F1);
    if (text.size() == 1 || (text.size() == 2 && text[0].isHighSurrogate())) {
        const char32_t c = text.toUcs4().value(0);
        // Latin-1 characters are their own keysym (U+00E4 gives 0xE4), others carry the Unicode
        // flag (U+20AC gives 0x010020AC). Control characters, such as the 0x01 of Ctrl+A, fall
        // through to the key code.
        if (c >= 0x20 && c != 0x7F) return c < 0x100 ? uint32_t(c) : 0x01000000u | uint32_t(c);
    }
    // Letters and digits without text (a modifier held): the unshifted symbol.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return uint32_t(qtKey - Qt::Key_A + 'a');
    if (qtKey >= 0x20 && qtKey < 0x7F) return uint32_t(qtKey);
    return 0;
}

}  // namespace rctl
