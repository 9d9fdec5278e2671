#pragma once
// The site dialogs: edit a site (CAddSiteDlg), add a site type (CAddSiteTypeDlg), capture a
// page into the favourites (CCaptureDocDlg) and choose the favourites direction (CSyncDlg).
// Their checks are the presenters of SiteRules.h; refusals go through the library's prompter.
#include <QString>

#include "qzui/QZDlgEx.h"
#include "sitemarks/SiteTree.h"

class CDBProcess;
class CEditEx;
class QPushButton;
class QRadioButton;

namespace sitemarks {

// A language text, or the fallback when the skin has none.
QString LangText(const char* key, const QString& fallback);

// The skinned dialog with the bottom band the site dialogs paint.
class CSiteDlgBase : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    CSiteDlgBase(unsigned templateId, int sysButtons, int bandTop, int bandBottom, QWidget* parent);
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void OnBnClickedSysClose() override { reject(); }
    // Places OK and Cancel (dialog units) and wires them to OnOK and reject.
    void AddButtons(int okX, int cancelX, int y, int w, int h);
    virtual void OnOK() = 0;
    bool OnInitDialog() override;

private:
    int m_sysButtons, m_bandTop, m_bandBottom;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

class CAddSiteDlg : public CSiteDlgBase {
    Q_OBJECT
public:
    CAddSiteDlg(CDBProcess& store, const QString& name, const QString& url, QWidget* parent = nullptr);
    QString Name() const { return m_nameText; }
    QString Url() const { return m_urlText; }
    CEditEx* NameBox() const { return m_name; }
    CEditEx* UrlBox() const { return m_url; }
    void OnOK() override;
    void reject() override;

private:
    CDBProcess& m_store;
    QString m_nameText, m_urlText, m_urlAtOpen;
    CEditEx* m_name;
    CEditEx* m_url;
};

class CAddSiteTypeDlg : public CSiteDlgBase {
    Q_OBJECT
public:
    CAddSiteTypeDlg(CDBProcess& store, const QString& parentId, QWidget* parent = nullptr);
    QString Name() const { return m_nameText; }
    CEditEx* NameBox() const { return m_name; }
    void OnOK() override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CDBProcess& m_store;
    QString m_parentId, m_nameText;
    bool m_cleared = false;
    CEditEx* m_name;
};

class CCaptureDocDlg : public CSiteDlgBase, public ISiteTreeOwner {
    Q_OBJECT
public:
    CCaptureDocDlg(CDBProcess& store, const QString& title, const QString& url, const QString& content,
                   const QString& typeId, QWidget* parent = nullptr);
    CSiteTypeTree* Tree() const { return m_tree; }
    CEditEx* TitleBox() const { return m_title; }
    CEditEx* UrlBox() const { return m_url; }
    QString SelectedTypeId() const { return m_selectedId; }
    QString Content() const { return m_content; }
    void OnOK() override;
    bool StoreMove(int move, const std::u16string& sourceId, const std::u16string& targetId) override;

private:
    void Fill();
    void OnClick(QTreeWidgetItem* item);

    CDBProcess& m_store;
    QString m_content, m_typeId, m_selectedId;
    CEditEx* m_title;
    CEditEx* m_url;
    CSiteTypeTree* m_tree;
};

class CSyncDlg : public CSiteDlgBase {
    Q_OBJECT
public:
    explicit CSyncDlg(QWidget* parent = nullptr);
    // -1 before OK and after Cancel; 1 import from the folder, 2 export to it.
    int Choice() const { return m_choice; }
    QRadioButton* ImportButton() const { return m_import; }
    QRadioButton* ExportButton() const { return m_export; }
    void OnOK() override;
    void reject() override;

private:
    int m_choice = -1;
    QRadioButton* m_import;
    QRadioButton* m_export;
};

// The export AddSite's work: the capture dialog run modally over `parent` with copies of
// the three texts (null as empty, title and URL cut at 4,096 characters); 1 OK, 2 Cancel.
int RunAddSite(CDBProcess& store, QWidget* parent, const char16_t* title, const char16_t* url,
               const char16_t* content);

}  // namespace sitemarks
