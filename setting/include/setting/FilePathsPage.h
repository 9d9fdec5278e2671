#pragma once
// The file paths page: the folders for received files, other temporary files and the
// user's personal data (moved by the main program at its next start).
#include <functional>

#include "setting/SettingPage.h"

class CSxGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace setting {

class CPageFile : public CSettingPage, public IOption {
    Q_OBJECT
public:
    enum { IDD = 1012 };
    enum : int {
        IDC_GROUP_USER = 16078, IDC_USER_LABEL = 16077, IDC_USERPATH = 16058, IDC_USER_CHANGE = 16048,
        IDC_GROUP_TRANSFER = 16034, IDC_RECEIVE_LABEL = 16036, IDC_RECEIVEPATH = 1018, IDC_RECEIVE_CHANGE = 206,
        IDC_GROUP_TEMP = 16035, IDC_TEMP_LABEL = 16037, IDC_TEMPPATH = 1023, IDC_TEMP_CHANGE = 209,
    };
    explicit CPageFile(CSetting* host);

    void Fill() override;
    bool Save() override;
    bool IsChanged() const override { return m_bChanged != 0; }
    void SetOptionFocus() override;

    // The folder dialog (caption, initial folder); tests answer it. Empty for a cancelled dialog.
    void SetFolderChooser(std::function<QString(QWidget*, const QString&, const QString&)> chooser) {
        m_choose = std::move(chooser);
    }

    // Edits 16058, 1018, 1023 and buttons 16048, 206, 209.
    QLineEdit* Edit(int id) const;
    QPushButton* Button(int id) const;

    void OnChange(QLineEdit* edit);

protected:
    void SetChangedFlag() override { m_bChanged = 1; }

private:
    CSxGroupBox* m_groups[3];
    QLabel* m_labels[3];
    QLineEdit* m_edits[3];  // user data, receive, temporary
    QPushButton* m_buttons[3];
    std::function<QString(QWidget*, const QString&, const QString&)> m_choose;
};

}  // namespace setting
