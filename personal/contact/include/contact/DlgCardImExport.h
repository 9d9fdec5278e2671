#pragma once
// The card export dialog: a folder (one card file per contact) or one file for all cards.
#include <functional>
#include <vector>

#include <QLineEdit>

#include "contact/ContactCard.h"
#include "qzmodule/QZContactTypes.h"
#include "qzui/QZDlgEx.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/QZStyleBtn.h"
#include "skin/SmallControls.h"

class CDlgCardImExport : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    explicit CDlgCardImExport(QWidget* parent);
    // Caption, radio buttons, empty path and copies of the records for the next export.
    void SetExportContacts(const std::vector<tagContactInfo*>& list);
    void OnBrowse();
    // OK's steps; false when the dialog stays open.
    bool OnOK();
    void OnSeveral();
    void OnOneFile();
    void changeskin() override;

    // The folder and file pickers (title, start folder, proposed name); tests replace them.
    std::function<QString(QWidget*, const QString&, const QString&)> pickFolder;
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> pickFile;

    QLineEdit* PathEdit() const { return m_path; }
    CRadioButton* SeveralButton() const { return m_several; }
    CRadioButton* OneFileButton() const { return m_oneFile; }
    CContactCardConvertor& Convertor() { return m_convertor; }

protected:
    bool OnInitDialog() override;
    void DoSize() override;

private:
    CHyperLink* m_label = nullptr;
    QLineEdit* m_path = nullptr;
    CQZStyleBtn* m_browse = nullptr;
    CRadioButton* m_several = nullptr;
    CRadioButton* m_oneFile = nullptr;
    CQZStyleBtn* m_ok = nullptr;
    CQZStyleBtn* m_cancel = nullptr;
    CContactCardConvertor m_convertor;
};
