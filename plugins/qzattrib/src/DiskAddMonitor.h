#pragma once
// Asks whether a folder shall become a monitored folder of the library; OK imports it.
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qzattrib {

class CDiskAddMonitor : public QDialog {
    Q_OBJECT
public:
    explicit CDiskAddMonitor(QWidget* parent = nullptr);

    // Before the dialog is shown: the folder, and whether the caller fixed it.
    void SetFolder(const QString& folder, bool fixed);
    QString Folder() const { return m_folder; }
    bool Working() const { return m_working; }
    // The folder picker (tests); the default is the desktop's folder dialog.
    using Picker = std::function<QString(QWidget* owner, const QString& start)>;
    void SetPicker(Picker picker) { m_picker = std::move(picker); }

    QLabel* Prompt() const { return m_prompt; }
    QLineEdit* FolderBox() const { return m_box; }
    QPushButton* BrowseButton() const { return m_browse; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    void OnBrowse();
    void OnOK();
    void reject() override;

private:
    void ShowFolder();

    QString m_folder;
    bool m_fixed = false;
    bool m_working = false;
    Picker m_picker;
    QLabel* m_prompt = nullptr;
    QLineEdit* m_box = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace qzattrib
