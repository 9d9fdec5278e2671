#pragma once
// The missing-folder dialog: was the folder moved (then where to) or deleted with its files.
#include <QString>

#include <functional>

#include "qzui/QZDlgEx.h"

class CEditEx;
class CHyperLink;
class CRadioButton;
class CXPButton;

namespace docshelf {

class CNoFolderProcessDlg : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    enum : int { kTemplate = 187, kIcon = 188 };
    enum : int {
        kIdOk = 1053, kIdIcon = 1054, kIdQuestion = 1155, kIdPath = 1057, kIdBrowse = 1058, kIdCancel = 1059,
        kIdYesText = 1157, kIdNoText = 1158, kIdYes = 1159, kIdNo = 1160
    };
    // The folder picker: title, start folder; an empty answer for none.
    using FolderPicker = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
    static void SetFolderPicker(FolderPicker picker);

    CNoFolderProcessDlg();
    ~CNoFolderProcessDlg() override;

    void SetOldPath(const QString& path) { m_strOldPath = path; }
    void SetName(const QString& name) { m_strName = name; }
    const QString& OldPath() const { return m_strOldPath; }
    const QString& Name() const { return m_strName; }
    int Deleted() const { return m_nDeleted; }
    const QString& ChosenPath() const { return m_strPath; }

    CRadioButton* YesButton() const { return m_rdoYes; }
    CRadioButton* NoButton() const { return m_rdoNo; }
    CEditEx* PathBox() const { return m_edtPath; }
    CXPButton* BrowseButton() const { return m_btnBrowse; }
    // A control's command, as a click on it.
    bool Command(int id) { return OnCommand(id, 0); }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void DoOwnDraw(QPainter* dc, QRect rect) override;

private:
    void ChooseNo();
    void ChooseYes();
    void Browse();

    CRadioButton* m_rdoYes = nullptr;
    CRadioButton* m_rdoNo = nullptr;
    QPixmap m_icon;
    int m_nDeleted = 0;
    QString m_strPath, m_strOldPath, m_strName;
    CXPButton *m_btnOk = nullptr, *m_btnCancel = nullptr, *m_btnBrowse = nullptr;
    CHyperLink *m_lblYes = nullptr, *m_lblNo = nullptr, *m_lblQuestion = nullptr;
    CEditEx* m_edtPath = nullptr;
};

// A language text with a fall-back for a key the language lacks.
QString TextOr(const char* key, const QString& fallback);

}  // namespace docshelf
