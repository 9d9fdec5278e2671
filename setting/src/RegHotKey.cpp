/*
 * Shows three hot keys in an editable list and lets the user choose whether Ctrl+Enter or Enter
 * sends a message. A hot key is kept as a decimal number: a leading 1, one digit each for Ctrl,
 * Shift and Alt, then the virtual-key code. FillList decodes the numbers in the host's
 * CSettingValues into rows, and each row carries its number in the UserRole data of column 0.
 * While a cell editor is open, an application-wide event filter turns key presses into new numbers
 * through CaptureHotKey and HotKeyNumber. Save reads the numbers back from the rows into the
 * values and the ini file.
 */
#include "setting/RegHotKey.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "qzui/WndMsg.h"
#include "setting/ListCtrls.h"
#include "setting/Setting.h"
#include "setting/SettingCommon.h"
#include "skin/SmallControls.h"
#include "SettingControls.h"

namespace setting {

namespace {

// These three tables and the pointer table in LoadedKey are indexed by list row, so a new or moved
// hot key has to change in all four, along with the loops that run to 3.
const char* const kRowKeys[3] = {"setting.reghotkey.hideshowwindow", "setting.reghotkey.getmsg",
                                 "setting.reghotkey.capturescrren"};
// Encoded as HotKeyNumber does it: "100190" is the leading 1, Ctrl 0, Shift 0, Alt 1 and code 90,
// so Alt + Z. The others are Alt + X (88) and Alt + A (65).
const char* const kDefaults[3] = {"100190", "100188", "100165"};
const char16_t* const kIniKeys[3] = {u"ShowWindowKey", u"FetchMsgKey", u"SelScrKey"};

// Returns a pointer into v, so callers can overwrite the value in place. The row is not checked
// and must be 0 to 2.
QString* LoadedKey(CSettingValues& v, int row) {
    QString* keys[3] = {&v.showWindowKey, &v.fetchMsgKey, &v.selScrKey};
    return keys[row];
}

}  // namespace

// An empty result marks a key that cannot be part of a hot key: HotKeyNumber leaves its code out
// and CaptureHotKey resets it to 0. A new case here makes another key usable, provided
// VirtualKeyOf yields its code.
QString HotKeyName(int vk) {
    static const char* const kNav[] = {"Page Up", "Page Down", "End",     "Home",     "Left", "Up",
                                       "Right",   "Down",      "Select",  "Paint",    "Execute",
                                       "Snapshot", "Ins",      "Del",     "Help"};
    // kNav has one entry per code from 33 to 47, so the range and the table must stay in step;
    // code 46 reads kNav[13], "Del".
    if (vk >= 33 && vk <= 47) return QString::fromLatin1(kNav[vk - 33]);
    if (vk >= 48 && vk <= 57) return QString(QChar(u'0' + (vk - 48)));
    if (vk >= 65 && vk <= 90) return QString(QChar(u'A' + (vk - 65)));
    if (vk >= 96 && vk <= 105) return QStringLiteral("Num %1").arg(vk - 96);
    if (vk >= 112 && vk <= 123) return QStringLiteral("F%1").arg(vk - 111);
    switch (vk) {
    case 186: return QStringLiteral(";");
    case 188: return QStringLiteral(",");
    case 190: return QStringLiteral(".");
    case 191: return QStringLiteral("/");
    case 219: return QStringLiteral("[");
    case 220: return QStringLiteral("\\");
    case 221: return QStringLiteral("]");
    case 222: return QStringLiteral("'");
    default: return QString();
    }
}

// The digits are joined as text: Ctrl + Alt + F5 gives "1101" and "116", so 1101116. The leading 1
// keeps zero modifier digits from vanishing in the integer. Without a named key the number has
// four digits, such as 1100 for Ctrl alone.
int HotKeyNumber(const tagHotKey& key) {
    QString digits = QStringLiteral("1");
    digits += key.ctrl ? u'1' : u'0';
    digits += key.shift ? u'1' : u'0';
    digits += key.alt ? u'1' : u'0';
    if (!HotKeyName(key.vk).isEmpty()) digits += QString::number(key.vk);
    return digits.toInt();
}

// Reads by position: characters 1 to 3 are the modifiers and the rest from character 4 is the
// code. Character 0 is not checked. Text that is too short, such as "0", gives no modifiers and
// code 0, and a code outside 1 to 255 also becomes 0.
tagHotKey DecodeHotKey(const QString& text) {
    tagHotKey key;
    key.ctrl = text.size() > 1 && text[1] == u'1';
    key.shift = text.size() > 2 && text[2] == u'1';
    key.alt = text.size() > 3 && text[3] == u'1';
    bool ok = false;
    const int vk = text.mid(4).toInt(&ok);
    key.vk = ok && vk > 0 && vk < 256 ? vk : 0;
    return key;
}

// Without a named key the text ends in a separator, such as "Ctrl + " while only Ctrl has been
// pressed.
QString HotKeyText(const tagHotKey& key) {
    QString text;
    if (key.ctrl) text += QStringLiteral("Ctrl + ");
    if (key.shift) text += QStringLiteral("Shift + ");
    if (key.alt) text += QStringLiteral("Alt + ");
    return text + HotKeyName(key.vk);
}

// Maps a Qt key to a Windows virtual-key code, or 0 if there is none. The keypad modifier
// separates keys that Qt reports alike: Key_5 gives 53, or 101 from the keypad. A code alone does
// not make a key usable; Backspace gives 8, but HotKeyName has no name for it.
int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return (modifiers & Qt::KeypadModifier) ? 96 + (qtKey - Qt::Key_0) : 48 + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 65 + (qtKey - Qt::Key_A);
    // F13 to F24 become 124 to 135, which have no name, so CaptureHotKey drops them.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Select: return 41;
    case Qt::Key_Execute: return 43;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Help: return 47;
    // The shifted signs of the digit row (US layout) are the digit keys.
    case Qt::Key_ParenRight: return 48;
    case Qt::Key_Exclam: return 49;
    case Qt::Key_At: return 50;
    case Qt::Key_NumberSign: return 51;
    case Qt::Key_Dollar: return 52;
    case Qt::Key_Percent: return 53;
    case Qt::Key_AsciiCircum: return 54;
    case Qt::Key_Ampersand: return 55;
    // Shift + 8 on a US layout arrives as Key_Asterisk and maps back to 56, the digit 8, while the
    // keypad star is a key of its own.
    case Qt::Key_Asterisk: return (modifiers & Qt::KeypadModifier) ? 106 : 56;
    case Qt::Key_ParenLeft: return 57;
    case Qt::Key_Plus: return (modifiers & Qt::KeypadModifier) ? 107 : 187;
    case Qt::Key_Equal: return 187;
    case Qt::Key_Minus: return (modifiers & Qt::KeypadModifier) ? 109 : 189;
    case Qt::Key_Underscore: return 189;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Period: return (modifiers & Qt::KeypadModifier) ? 110 : 190;
    case Qt::Key_Greater: return 190;
    case Qt::Key_Slash: return (modifiers & Qt::KeypadModifier) ? 111 : 191;
    case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    default: return 0;
    }
}

// The modifier tests also look at the key itself, because the press of a modifier key may be
// reported without its own flag set.
tagHotKey CaptureHotKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    tagHotKey key;
    key.ctrl = (modifiers & Qt::ControlModifier) || qtKey == Qt::Key_Control;
    key.shift = (modifiers & Qt::ShiftModifier) || qtKey == Qt::Key_Shift;
    key.alt = (modifiers & Qt::AltModifier) || qtKey == Qt::Key_Alt;
    key.vk = VirtualKeyOf(qtKey, modifiers);
    const bool named = !HotKeyName(key.vk).isEmpty();
    const bool fKey = key.vk >= 112 && key.vk <= 123;
    // A bare named key gets Alt added, so pressing A is recorded as Alt + A, 100165. F1 to F12 may
    // stand alone: F5 becomes 1000116.
    if (!key.ctrl && !key.shift && !key.alt && named && !fKey) key.alt = true;
    // Enter maps to 13 but has no name, so pressed alone it yields an empty hot key: number 1000
    // and empty text.
    if (!named) key.vk = 0;
    return key;
}

CRegHotKey::CRegHotKey(CSetting* host) : CSettingPage(host) {
    m_global = MakeChild<QGroupBox>(this, IDC_GLOBAL, QRect(10, 8, 386, 190));
    m_global->setTitle(LangText("setting.reghotkey.globalhotkey"));
    m_list = MakeChild<CListCtrlEx>(this, IDC_LIST, QRect(22, 32, 362, 112));
    m_default = MakeChild<QPushButton>(this, IDC_DEFAULT, QRect(264, 156, 120, 26));
    m_default->setText(LangText("setting.reghotkey.defaulthotkey"));
    m_speedup = MakeChild<QGroupBox>(this, IDC_SPEEDUP, QRect(10, 210, 386, 110));
    m_speedup->setTitle(LangText("setting.reghotkey.speedupkey"));
    m_sendMsg = MakeChild<QLabel>(this, IDC_SENDMSG, QRect(22, 234, 360, 20));
    m_sendMsg->setText(LangText("setting.reghotkey.sendmsg"));
    m_ctrlEnter = MakeChild<QRadioButton>(this, IDC_CTRLENTER, QRect(34, 258, 340, 22));
    m_ctrlEnter->setText(LangText("setting.reghotkey.ctrlentersend"));
    m_enter = MakeChild<QRadioButton>(this, IDC_ENTER, QRect(34, 284, 340, 22));
    m_enter->setText(LangText("setting.reghotkey.enterkeysend"));
    // The page keeps the two radios exclusive itself.
    for (QRadioButton* r : {m_ctrlEnter, m_enter}) r->setAutoExclusive(false);

    // Two centred columns, 30 % and 45 % of the page's width; only the hot-key column edits.
    const int client = host ? host->width() - 154 : 406;
    // The width comes from the host because CSetting::SetPanelVisible gives the page its geometry
    // later, also as the host's width less 154. A client width of 406 makes columns of 121 and 182
    // pixels.
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({LangText("setting.reghotkey.useinfo"), LangText("setting.reghotkey.hotkey")});
    for (int c = 0; c < 2; ++c) m_list->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    m_list->header()->resizeSection(0, client * 30 / 100);
    m_list->header()->resizeSection(1, client * 45 / 100);
    m_list->setAllColumnsShowFocus(true);
    m_list->SetEditLabels(true);
    m_list->m_setNoEditColumns.insert(0);

    connect(m_default, &QPushButton::clicked, this, [this] { OnDefault(); });
    // Qt emits clicked for user clicks and not for setChecked, so FillList can set the radios
    // without marking the page changed.
    connect(m_ctrlEnter, &QRadioButton::clicked, this, [this] { OnRadio(true); });
    connect(m_enter, &QRadioButton::clicked, this, [this] { OnRadio(false); });
    // Key presses for the cell editor are taken before anything else sees them.
    qApp->installEventFilter(this);
}

CRegHotKey::~CRegHotKey() {
    // qApp is null once the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
}

void CRegHotKey::SetOptionFocus() { m_list->setFocus(); }

// With defaults set, the default keys first replace the host's values in memory; the ini file is
// not touched until Save. The send-key radios keep their state in that case.
void CRegHotKey::FillList(bool defaults) {
    m_list->setUpdatesEnabled(false);
    // The editor is cancelled before clear deletes the row it belongs to.
    m_list->CancelEditor();
    m_list->clear();
    CSettingValues& v = m_host->Values();
    if (defaults)
        for (int row = 0; row < 3; ++row) *LoadedKey(v, row) = QString::fromLatin1(kDefaults[row]);
    for (int row = 0; row < 3; ++row) {
        const QString& stored = *LoadedKey(v, row);
        auto* item = new QTreeWidgetItem;
        item->setText(0, LangText(kRowKeys[row]));
        item->setText(1, HotKeyText(DecodeHotKey(stored)));
        // This is the number Save writes back; stored text that is not a number becomes 0.
        item->setData(0, Qt::UserRole, stored.toInt());
        for (int c = 0; c < 2; ++c) item->setTextAlignment(c, Qt::AlignCenter);
        m_list->addTopLevelItem(item);
    }
    m_list->setUpdatesEnabled(true);
    if (!defaults) {
        m_ctrlEnter->setChecked(v.isCtrlEnter);
        m_enter->setChecked(!v.isCtrlEnter);
    }
}

void CRegHotKey::OnDefault() {
    FillList(true);
    MarkChanged();
}

// With auto-exclusion off, a click on the radio that is already on would toggle it off, so both
// are set explicitly.
void CRegHotKey::OnRadio(bool ctrlEnter) {
    m_ctrlEnter->setChecked(ctrlEnter);
    m_enter->setChecked(!ctrlEnter);
    MarkChanged();
}

// Each press replaces the whole combination: Ctrl shows "Ctrl + ", then K with Ctrl held shows
// "Ctrl + K" and stores 110075. The number goes into the edited row at once, the text only into
// the editor. Returning true consumes the key; false lets it travel on to the editor.
bool CRegHotKey::OnEditorKey(QKeyEvent* e) {
    const tagHotKey key = CaptureHotKey(e->key(), e->modifiers());
    const int number = HotKeyNumber(key);
    m_list->Editor()->setText(HotKeyText(key));
    if (QTreeWidgetItem* item = m_list->topLevelItem(m_list->EditRow())) item->setData(0, Qt::UserRole, number);
    if (!m_host || !m_host->IsShown()) return false;
    MarkChanged();
    return true;
}

bool CRegHotKey::eventFilter(QObject* watched, QEvent* e) {
    CEditEx* editor = m_list->Editor();
    const bool open = editor && editor->isVisible();
    if (!open) return false;
    // Qt offers a key as ShortcutOverride first; accepting it makes the key arrive as a normal
    // KeyPress instead of triggering a shortcut.
    if (watched == editor && e->type() == QEvent::ShortcutOverride) {
        // Every combination belongs to the cell while it captures.
        e->accept();
        return false;
    }
    if (watched == editor && e->type() == QEvent::KeyPress) return OnEditorKey(static_cast<QKeyEvent*>(e));
    // A left press elsewhere on this page asks the list to commit the cell. The press is not
    // consumed, so it still reaches the control under the mouse.
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w != editor && (w == this || isAncestorOf(w))) qzui::SendMessageTo(m_list, WM_LIST_COMMIT, 0, 0);
    }
    return false;
}

// The result is false on both paths; CSetting::Save ignores it for this page and relies on
// IsChanged.
bool CRegHotKey::Save() {
    if (!m_bChanged) return false;
    CEditEx* editor = m_list->Editor();
    // An open cell is committed before the rows are read below.
    if (m_list->IsEditing() || (editor && editor->isVisible())) qzui::SendMessageTo(m_list, WM_LIST_COMMIT, 0, 0);
    CSettingValues& v = m_host->Values();
    CIniFile& ini = m_host->Ini();
    for (int row = 0; row < 3; ++row) {
        const QTreeWidgetItem* item = m_list->topLevelItem(row);
        // A missing row is saved as "0", which DecodeHotKey reads as no hot key.
        const QString text = QString::number(item ? item->data(0, Qt::UserRole).toInt() : 0);
        *LoadedKey(v, row) = text;
        ini.SetStringKey(text.toStdU16String(), kIniKeys[row], kSection);
    }
    v.isCtrlEnter = m_ctrlEnter->isChecked();
    ini.SetBoolKeyValue(v.isCtrlEnter, u"IsCtrlEnter", kSection);
    m_bChanged = 0;
    return false;
}

}  // namespace setting
