#pragma once
// The CSV/TXT wizard: page 1 picks the format and the file, page 2 (CDlgImExportInfo) the
// file columns of the name, mobile, phone and e-mail; completion imports or exports.
#include <functional>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

#include "contact/ContactExchange.h"
#include "qzui/QZDlgEx.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/QZStyleBtn.h"

class CContactWnd;

class CDlgImExportInfo : public QDialog {
    Q_OBJECT
public:
    explicit CDlgImExportInfo(QWidget* parent);
    // Header 1065 for the mode.
    void SetMode(bool import);
    void ReadChoices();
    void Select(const contact::exchange::Choices& choices);
    const contact::exchange::Choices& Choices() const { return m_choices; }
    // 0 name, 1 mobile, 2 phone, 3 e-mail.
    QComboBox* List(int which) const { return m_lists[which]; }
    CHyperLink* FileHeader() const { return m_fileHeader; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CHyperLink* m_bookHeader = nullptr;
    CHyperLink* m_fileHeader = nullptr;
    CHyperLink* m_labels[4] = {};
    QComboBox* m_lists[4] = {};
    contact::exchange::Choices m_choices;
};

class CDlgContactExport : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    explicit CDlgContactExport(CContactWnd* owner, QWidget* parent);
    void SwitchMode(bool import);
    // OK: page 1 to page 2 after the checks, or completion; false when nothing moved on.
    bool OnNext();
    void OnPrevious();
    void OnBrowse();
    void OnClose();

    // The file picker (title, start folder, proposed name, filter); tests replace it.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&, const QString&)> pickFile;

    bool ImportMode() const { return m_import; }
    bool SecondPage() const { return m_page2; }
    bool Fresh() const { return m_fresh; }
    contact::exchange::Format Format() const { return static_cast<contact::exchange::Format>(m_format); }
    void SetFormat(contact::exchange::Format format);
    QLineEdit* PathEdit() const { return m_path; }
    QComboBox* FormatList() const { return m_formatList; }
    CDlgImExportInfo* InfoPage() const { return m_info; }
    CQZStyleBtn* OkButton() const { return m_ok; }
    CQZStyleBtn* PreviousButton() const { return m_prev; }
    void changeskin() override;

protected:
    bool OnInitDialog() override;
    void DoSize() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowSecondPage();
    bool Import(const QString& path);
    bool Export(const QString& path);

    CContactWnd* m_owner;
    bool m_import = true;
    bool m_page2 = false;
    bool m_fresh = true;
    int m_format = 0;
    CHyperLink* m_formatLabel = nullptr;
    QComboBox* m_formatList = nullptr;
    CHyperLink* m_pathLabel = nullptr;
    QLineEdit* m_path = nullptr;
    CQZStyleBtn* m_browse = nullptr;
    CQZStyleBtn* m_ok = nullptr;
    CQZStyleBtn* m_cancel = nullptr;
    CQZStyleBtn* m_prev = nullptr;
    CDlgImExportInfo* m_info = nullptr;
};
