#pragma once
// The general options page: the main panel's options, what closing it does, the number of
// recent contacts, the knowledge library's tag-statistics parameters and the start at logon.
#include <QString>

#include "setting/SettingPage.h"

class CCheckBoxEx;
class CSxGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace setting {

// A count of days or records: decimal digits only, no sign, no spaces, no leading "0", at
// most 259 bytes of UTF-8.
bool IsValidNumber(const QString& text);
// The recent-contact count a saved text gives: outside 1 to 50 (or not a number) is 25.
int RecentContactCount(const QString& text);

// The start at logon: an autostart entry of the desktop, one fixed file name for every language.
QString AutostartEntryPath();
// The Exec value that starts `program`, quoted and escaped by the desktop-entry rules.
QString DesktopExecValue(const QString& program);
// The entry's file exists and holds a non-empty Exec line.
bool AutostartEntryExists();
// Writes the entry starting `program`; false when it cannot be written.
bool WriteAutostartEntry(const QString& program);
bool RemoveAutostartEntry();

class CQZSetting : public CSettingPage, public IOption {
    Q_OBJECT
public:
    enum { IDD = 204 };
    enum : int {
        IDC_GROUP_MAIN = 26003, IDC_AUTOSTART = 1103, IDC_ALWAYSTOP = 1104, IDC_AUTOHIDE = 1105,
        IDC_SHOWTRAY = 1111, IDC_SHOWRVS = 16072, IDC_GROUP_CLOSE = 26001, IDC_MINIMIZE = 16003,
        IDC_CLOSE = 16004, IDC_GROUP_PARAM = 26002,
        IDC_TOTALDAY_LABEL = 1134, IDC_TOTALDAY = 1106, IDC_TOTALDAY_UNIT = 1146,
        IDC_ADDDAY_LABEL = 1135, IDC_ADDDAY = 1107, IDC_ADDDAY_UNIT = 1147,
        IDC_TOPRECORD_LABEL = 1136, IDC_TOPRECORD = 1108, IDC_TOPRECORD_UNIT = 1148,
        IDC_THRESHOLD_LABEL = 1137, IDC_THRESHOLD = 1109, IDC_THRESHOLD_RANGE = 1149,
        IDC_RECENT_LABEL = 1139, IDC_RECENT = 1110, IDC_RECENT_UNIT = 1150,
    };
    explicit CQZSetting(CSetting* host);

    void Fill() override;
    bool Save() override;
    bool IsChanged() const override { return m_bChanged != 0; }
    void SetOptionFocus() override;

    // The program the autostart entry starts (the running program unless a test sets one).
    void SetProgramPath(const QString& path) { m_program = path; }

    CCheckBoxEx* Box(int id) const;
    QRadioButton* Radio(int id) const { return id == IDC_MINIMIZE ? m_minimize : m_close; }
    // Edits 1106 to 1110.
    QLineEdit* Edit(int id) const;

protected:
    void SetChangedFlag() override { m_bChanged = 1; }

private:
    void OnRadio(bool close);

    CSxGroupBox* m_groupMain;
    CSxGroupBox* m_groupClose;
    CSxGroupBox* m_groupParam;
    CCheckBoxEx* m_autoStart;
    CCheckBoxEx* m_alwaysTop;
    CCheckBoxEx* m_autoHide;
    CCheckBoxEx* m_showTray;
    CCheckBoxEx* m_showRvs;
    QRadioButton* m_minimize;
    QRadioButton* m_close;
    QLineEdit* m_edits[5];
    QLabel* m_labels[5];
    QLabel* m_units[5];
    QString m_program;
};

}  // namespace setting
