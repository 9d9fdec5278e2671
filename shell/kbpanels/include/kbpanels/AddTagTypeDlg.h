#pragma once
// Asks for the name of a new tag type; checks it against the store and writes nothing.
#include <QString>

#include "qzui/QZDlgEx.h"

class CXPButton;
class CEditEx;

class CAddTagTypeDlg : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    static constexpr int IDD = 212;
    static constexpr int IDC_OK = 1114, IDC_CANCEL = 1115, IDC_EDIT = 1116;

    explicit CAddTagTypeDlg(QWidget* parent = nullptr);
    ~CAddTagTypeDlg() override;

    // The name: the prompt until the dialog runs, on OK the name as typed.
    QString m_strTypeName;

    CEditEx* NameEdit() const { return m_pEdit; }
    CXPButton* OkButton() const { return m_btnOK; }
    CXPButton* CancelButton() const { return m_btnCancel; }

    void OnOK();
    void OnCancel();
    // Closing the window cancels.
    void reject() override { OnCancel(); }

protected:
    int OnCreate() override;
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void DrawBackGround(QPainter* dc, QRect& rect) override;

private:
    QString m_strPrompt;
    CXPButton* m_btnOK = nullptr;
    CXPButton* m_btnCancel = nullptr;
    CEditEx* m_pEdit = nullptr;
    bool m_bPromptCleared = false;
};
