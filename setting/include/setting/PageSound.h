/*
 * Declares a settings page whose click and selection handlers are public, so they can be called
 * without real input events. Unsaved edits are tracked by one inherited flag, which SetChangedFlag
 * raises and IsChanged reports. The file dialog sits behind a replaceable function.
 */
#pragma once
// The sounds page: a master switch and, for three events, a wave file and a switch.
#include <functional>

#include "setting/SettingPage.h"

class CCheckBoxEx;
class QComboBox;
class QLineEdit;
class QPushButton;
class QLabel;

namespace setting {

class CPageSound : public CSettingPage, public IOption {
    Q_OBJECT
public:
    enum { IDD = 280 };
    // These ids are unique only within this page: 206 is also the receive-folder button of
    // CPageFile, so a lookup by id must stay inside one page.
    enum : int {
        IDC_USESOUND = 1118, IDC_TYPE_LABEL = 16030, IDC_TYPE = 1087, IDC_FILE_LABEL = 16031,
        IDC_FILE = 1273, IDC_OPEN = 1123, IDC_PLAY = 1177, IDC_BROWSE = 206,
    };
    explicit CPageSound(CSetting* host);

    void Fill() override;
    bool Save() override;
    bool IsChanged() const override { return m_bChanged != 0; }
    void SetOptionFocus() override;

    // The file dialog; tests answer it. Empty for a cancelled dialog.
    void SetFileChooser(std::function<QString(QWidget*, const QString& filter)> chooser) {
        // Replaces the previous chooser; invoking an empty std::function throws
        // std::bad_function_call, so pass a callable one.
        m_choose = std::move(chooser);
    }

    CCheckBoxEx* MasterSwitch() const { return m_master; }
    QComboBox* TypeList() const { return m_type; }
    QLineEdit* FileEdit() const { return m_file; }
    CCheckBoxEx* TypeSwitch() const { return m_open; }
    QPushButton* PlayButton() const { return m_play; }
    QPushButton* BrowseButton() const { return m_browse; }

    void OnMasterClicked();
    void OnTypeSelected(int type);
    void OnTypeSwitchClicked();
    void OnPlay();
    void OnBrowse();

protected:
    void SetChangedFlag() override { m_bChanged = 1; }

private:
    void EnableDependents();
    void ShowType(int type);

    CCheckBoxEx* m_master;
    QLabel* m_typeLabel;
    QComboBox* m_type;
    QLabel* m_fileLabel;
    QLineEdit* m_file;
    CCheckBoxEx* m_open;
    QPushButton* m_play;
    QPushButton* m_browse;
    std::function<QString(QWidget*, const QString&)> m_choose;
};

}  // namespace setting
