#pragma once
// What every window of the settings library shares: the logger, the message boxes, the
// language texts and the window messages between the dialog, its pages and the host.
#include <QByteArray>
#include <QString>

#include <cstdint>

class CAppLog;
class QWidget;

namespace setting {

// Window messages.
enum : uint32_t {
    WM_SETTING_CHANGED = 1026,     // to the host: wParam the tagSettingChange*, sent
    WM_SETTING_REPAINT = 1070,     // to the dialog: repaint after a change of skin
    WM_SETTING_ACTIVE = 1025,      // re-activation request
    WM_LIST_CHANGED = 1745,        // CListCtrlEx → its parent: a cell was left or a row deleted
    WM_SETTING_TOPMOST = 1746,     // to the host: re-apply the keep-on-top state
    WM_SETTING_ENABLEAPPLY = 1747, // to the dialog: enable Apply
    WM_NET_TESTRESULT = 2025,      // to the network dialog: wParam 0 connected, 1 closed
    WM_COOL_CLICK = 9912,          // CListCtrlCool → its parent: (row, column) of an unlocked row
    WM_LIST_COMMIT = 11023,        // CListCtrlEx → itself: commit the editor
};

// The "setting" logger.
CAppLog& Log();

// Writes the file whole: a temporary file beside it renamed over the old one. False (logged,
// the old file untouched) when that fails.
bool WriteWholeFile(const QString& path, const QByteArray& bytes);

// The language text of a key.
QString LangText(const char* key);

// Message boxes with the caption "QZ". Tests put a recorder in place.
class IPrompter {
public:
    virtual ~IPrompter() = default;
    // The box with the language text of the key and an OK button.
    virtual void Show(QWidget* owner, const char* key) = 0;
    // The box with a composed text and an OK button.
    virtual void ShowText(QWidget* owner, const QString& text) = 0;
    // The question of the key with Yes and No buttons; true for Yes.
    virtual bool Ask(QWidget* owner, const char* key) = 0;
};
// Null restores the default (QMessageBox).
void SetPrompter(IPrompter* prompter);
IPrompter& Prompter();

}  // namespace setting
