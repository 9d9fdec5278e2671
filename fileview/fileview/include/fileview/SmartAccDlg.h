#pragma once
// The related-items page: the documents and sites related to a document (by its tags), to a
// mark, or to the marks ticked in a search, with open, folder, copy, attributes and
// automatic tagging on them.
#include <QDialog>
#include <QString>

class CMainFileInfoDlg;
class CSearchListCtrl;
class CTabSheet;

class CSmartAccDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSmartAccDlg(QWidget* parent = nullptr);
    ~CSmartAccDlg() override;

    bool Create(CMainFileInfoDlg* frame);
    void DrawDocInfo(short kind, const QString& id, const QString& tagIds, const QString& markIds);

    void FileOpen();
    void FileDefaultOpen();
    void ShowQZAttribute();
    void ShowSmartTag();
    void OnDCopyFile();
    void OnIntoFileFolder();
    void OnDbDocTabClick() { FileOpen(); }

    CMainFileInfoDlg* m_pFrame = nullptr;
    short m_nKind = 0;  // 0 related to a document, 1 to a mark, 2 the search's marks
    QString m_strID;
    QString m_strTagIDs;
    QString m_strMarkIDs;

    CTabSheet* CaptionSheet() const { return m_pCaptionSheet; }
    CTabSheet* ResultSheet() const { return m_pResultSheet; }
    CSearchListCtrl* DocList() const { return m_pDocList; }
    CSearchListCtrl* SiteList() const { return m_pSiteList; }

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void reject() override {}

private:
    bool OnListMessage(uint32_t msg);

    CTabSheet* m_pCaptionSheet = nullptr;
    CSearchListCtrl* m_pCaptionList = nullptr;
    CTabSheet* m_pResultSheet = nullptr;
    CSearchListCtrl* m_pDocList = nullptr;
    CSearchListCtrl* m_pSiteList = nullptr;
};
