#pragma once
// The documents-of-a-tag page: the tag's knowledge cube and the documents and sites that
// carry the tag, with the related-items page's actions on them. Opening it for a tag
// records that the tag was read.
#include <QDialog>
#include <QListWidget>
#include <QString>

class CMainFileInfoDlg;
class CSearchListCtrl;
class CTabSheet;
class CTagFlash;

class CTagFileDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTagFileDlg(QWidget* parent = nullptr);
    ~CTagFileDlg() override;

    bool Create(CMainFileInfoDlg* frame);
    void DrawList(int tagId);
    void WriteTagReadLog(int tagId);

    void FileOpen(int which);
    void FileDefaultOpen(int which);
    void ShowQZAttribute(int which);
    void ShowSmartTag(int which);
    void OnDCopyFile(int which);
    void OnIntoFileFolder(int which);
    void OnFileReName(int) {}
    void OnFileDelete(int) {}

    CMainFileInfoDlg* m_pFrame = nullptr;
    int m_nTagID = 0;
    QString m_strTagName;
    int m_nListSel = 1;  // the result tab of the last list action: 1 documents, 2 sites

    CTabSheet* MainSheet() const { return m_wndmainTabs; }
    CTabSheet* ResultSheet() const { return m_pResultSheet; }
    CSearchListCtrl* DocList() const { return m_pDocList; }
    CSearchListCtrl* SiteList() const { return m_pSiteList; }
    // The tag cloud on the knowledge cube's tab.
    CTagFlash* TagCube() const { return m_wndTagCube; }

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void reject() override {}
    // The tag cloud's part of a reload (lParam: a tag type id, 0 for all types).
    void RefreshCube(intptr_t tagType);

private:
    void OnRefesh(uintptr_t wParam, intptr_t lParam);
    bool OnListMessage(uint32_t msg);

    CTabSheet* m_wndmainTabs = nullptr;
    QListWidget* m_wndmainList = nullptr;
    CTagFlash* m_wndTagCube = nullptr;
    CTabSheet* m_pResultSheet = nullptr;
    CSearchListCtrl* m_pDocList = nullptr;
    CSearchListCtrl* m_pSiteList = nullptr;
};
