#pragma once
// The hot keys page: three system-wide hot keys chosen by pressing them in a list cell, and
// whether Enter or Ctrl+Enter sends a chat message. The page only stores the numbers; the
// host registers them.
#include <QString>

#include "setting/SettingPage.h"

class QGroupBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QRadioButton;

namespace setting {

class CListCtrlEx;

// A hot key as the page stores it: "1", one digit each for Ctrl, Shift and Alt, then the
// key's virtual-key code when the key has a name.
struct tagHotKey {
    bool ctrl = false, shift = false, alt = false;
    int vk = 0;  // 0: modifiers only
};

// The name of a virtual-key code, empty for a code without one.
QString HotKeyName(int vk);
// The stored number of a hot key (the key code is dropped when it has no name).
int HotKeyNumber(const tagHotKey& key);
// Reads a stored number's text: modifiers at positions 1 to 3, the code after the fourth
// character (0 when absent or not a number).
tagHotKey DecodeHotKey(const QString& text);
// "Ctrl + ", "Shift + ", "Alt + " as set, then the key's name.
QString HotKeyText(const tagHotKey& key);
// The virtual-key code of a Qt key (keypad digits with the keypad modifier), 0 when it has none.
int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);
// A key press in the hot-key cell: the modifiers held and the key; a named key other than
// F1 to F12 pressed alone takes Alt.
tagHotKey CaptureHotKey(int qtKey, Qt::KeyboardModifiers modifiers);

class CRegHotKey : public CSettingPage, public IOption {
    Q_OBJECT
public:
    enum { IDD = 1013 };
    enum : int {
        IDC_GLOBAL = 16039, IDC_LIST = 16044, IDC_DEFAULT = 16040, IDC_SPEEDUP = 16041, IDC_SENDMSG = 16042,
        IDC_CTRLENTER = 16043, IDC_ENTER = 1057,
    };
    explicit CRegHotKey(CSetting* host);
    ~CRegHotKey() override;

    void Fill() override { FillList(false); }
    bool Save() override;
    bool IsChanged() const override { return m_bChanged != 0; }
    void SetOptionFocus() override;

    // Fills the list; with `defaults` the loaded hot keys become the default ones first.
    void FillList(bool defaults);
    void OnDefault();
    void OnRadio(bool ctrlEnter);

    CListCtrlEx* List() const { return m_list; }
    QPushButton* DefaultButton() const { return m_default; }
    QRadioButton* CtrlEnterRadio() const { return m_ctrlEnter; }
    QRadioButton* EnterRadio() const { return m_enter; }

protected:
    void SetChangedFlag() override { m_bChanged = 1; }
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // True when the key press was consumed.
    bool OnEditorKey(QKeyEvent* e);

    QGroupBox* m_global;
    CListCtrlEx* m_list;
    QPushButton* m_default;
    QGroupBox* m_speedup;
    QLabel* m_sendMsg;
    QRadioButton* m_ctrlEnter;
    QRadioButton* m_enter;
};

}  // namespace setting
