/*
 * Declares a settings page that keeps its state in two integers beside its widgets: a changed flag
 * and a size value. The flag starts at 0, SetChangedFlag raises it and IsChanged reports it to
 * callers holding the base type.
 */
#pragma once
// The notices page: how an incoming message is announced, automatic receiving below a size,
// the mini news, automatic group sending and reminders of application items.
#include "setting/SettingPage.h"

class CCheckBoxEx;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace setting {

class CDlgWarnSetting : public CSettingPage {
    Q_OBJECT
public:
    enum { IDD = 16002 };
    enum : int {
        IDC_GROUP = 16065, IDC_DEFAULT = 16064, IDC_NOTSHOW = 16059, IDC_SHOWALWAYS = 16060,
        IDC_SHOWDIALOG = 16061, IDC_REVFILE = 16062, IDC_SIZE = 16066, IDC_SIZE_LABEL = 16067,
        IDC_MININEWS = 16071, IDC_AUTOSEND = 16072, IDC_APPNOTIFIER = 16073,
    };
    explicit CDlgWarnSetting(CSetting* host);

    void Fill() override;
    bool Save() override;
    bool IsChanged() const override { return m_nChanged != 0; }

    // The index is not checked and must be 0 to 3. It doesn't follow the id order: 0 is 16064,
    // while 1 is 16059.
    QRadioButton* Radio(int i) const { return m_radios[i]; }  // 0 16064, 1 16059, 2 16060, 3 16061
    CCheckBoxEx* RevFile() const { return m_revFile; }
    QComboBox* SizeList() const { return m_size; }
    CCheckBoxEx* MiniNews() const { return m_miniNews; }
    CCheckBoxEx* AutoSend() const { return m_autoSend; }
    CCheckBoxEx* AppNotifier() const { return m_appNotifier; }
    // Returns the stored number without asking the combo box, so it is 2 until something assigns
    // m_nSize.
    int SizeLimit() const { return m_nSize; }

    void OnRadio(int i);
    void OnSizeSelected(int item);

protected:
    void SetChangedFlag() override { m_nChanged = 1; }

private:
    int m_nChanged = 0;
    int m_nSize = 2;
    // These pointers have no initializer, so the constructor must set them before an accessor is
    // used.
    QGroupBox* m_group;
    QRadioButton* m_radios[4];
    CCheckBoxEx* m_revFile;
    QComboBox* m_size;
    QLabel* m_sizeLabel;
    CCheckBoxEx* m_miniNews;
    CCheckBoxEx* m_autoSend;
    CCheckBoxEx* m_appNotifier;
};

}  // namespace setting
