#pragma once
// The language and skin dialogs: they only choose; the caller applies the choice.
#include <QString>

#include <memory>
#include <vector>

#include "qzui/QZDlgEx.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/SearchEdit.h"
#include "qzui/controls/XPButton.h"
#include "skin/SmallControls.h"

class IQZApp;

class CDlgLangSet : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    // The current language is the host's parameter 1026 (the skin's when there is no host).
    explicit CDlgLangSet(QWidget* parent, IQZApp* host = nullptr);
    ~CDlgLangSet() override;

    // After IDOK: the chosen language's id; -1 when the list was empty.
    int GetLanguage() const { return m_nLang; }
    CIconComboBox* LanguageBox() const { return m_cmbLang; }
    QString CurrentText() const { return m_lblCurrent ? m_lblCurrent->GetLabel() : QString(); }
    QString SampleText() const { return m_lblSample ? m_lblSample->GetLabel() : QString(); }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

private:
    void OnSelChange();
    int SelectedId() const;

    IQZApp* m_host;
    std::vector<stLangInfo> m_list;
    int m_nCurrent = 0;
    int m_nLang = -1;
    CXPButton *m_btnOk = nullptr, *m_btnCancel = nullptr;
    CIconComboBox* m_cmbLang = nullptr;
    CHyperLink *m_lblDemo = nullptr, *m_lblSample = nullptr, *m_lblCurrent = nullptr;
};

class CDlgSkinSet : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    // The current skin is the host's parameter 1027 (the skin's when there is no host).
    explicit CDlgSkinSet(QWidget* parent, IQZApp* host = nullptr);
    ~CDlgSkinSet() override;

    // After IDOK: the chosen skin's index.
    int GetSkin() const { return m_nSkin; }
    int SkinCount() const { return int(m_buttons.size()); }
    CImageButton* Button(int i) const { return m_buttons.at(size_t(i)).get(); }
    CHyperLink* Label(int i) const { return m_labels.at(size_t(i)).get(); }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Choose(int index);
    int m_nDblClicked = -1;

    IQZApp* m_host;
    int m_nSkin = 0;
    CXPButton *m_btnOk = nullptr, *m_btnCancel = nullptr;
    std::vector<std::unique_ptr<CImageButton>> m_buttons;
    std::vector<std::unique_ptr<CHyperLink>> m_labels;
};
