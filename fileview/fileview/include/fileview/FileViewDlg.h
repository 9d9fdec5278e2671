#pragma once
// The attributes page: name and path, tags, marks and remark of a document or site; for the
// search (kind 0) only the tags' add link and the marks, which then filter.
#include <QDialog>
#include <QString>

#include <array>
#include <map>
#include <vector>

#include "global/DBRecords.h"

class CMainFileInfoDlg;
class CHyperLink;
class CCheckBoxEx;
class CEditEx;
class CXPButton;

class CFileViewDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxTags = 15;
    static constexpr int kMaxMarks = 8;
    static constexpr int IDC_REMARK = 11002, IDC_SAVE = 11003, IDC_SMART = 11004, IDC_MARK0 = 11005;

    explicit CFileViewDlg(QWidget* parent = nullptr);
    ~CFileViewDlg() override;

    // Makes the page's controls as a hidden child of frame.
    bool Create(CMainFileInfoDlg* frame);

    void SetTagLabelShow(bool show);
    void DrawFileInfo(int kind, const QString& id, const QString& path);
    void DrawTagInfo(const QString& id);
    void DrawMarkInfo(const QString& id);
    void DrawRemarkInfo(const QString& id);
    void OnbtnSave();
    void OnbtnSmartAss();
    void OnOK();

    CMainFileInfoDlg* m_pFrame = nullptr;
    int m_nKind = 0;  // 0 search, 1 document, 2 site
    QString m_strDocID;
    QString m_strPath;
    QString m_strTagIDs;
    std::vector<stTagInfo> m_vecTags;
    short m_bTagClick = 0;
    int m_bModified = 0;
    int m_nRemarkRow = 95;

    // Controls, for the frame and the tests.
    CHyperLink* TitleLabel() const { return m_lblTitle; }
    CHyperLink* TitleValue() const { return m_lblTitleValue; }
    CHyperLink* PathLabel() const { return m_lblPath; }
    CHyperLink* PathValue() const { return m_lblPathValue; }
    CHyperLink* TagLabel() const { return m_lblTag; }
    CHyperLink* MarkLabel() const { return m_lblMark; }
    CHyperLink* RemarkLabel() const { return m_lblRemark; }
    CHyperLink* TagLink(int i) const { return m_tagLinks[size_t(i)]; }
    CHyperLink* AddLink() const { return m_pAddLink; }
    CCheckBoxEx* MarkBox(int i) const { return m_markBoxes[size_t(i)]; }
    CEditEx* RemarkEdit() const { return m_pRemarkEdit; }
    CXPButton* SaveButton() const { return m_btnSave; }
    CXPButton* SmartButton() const { return m_btnSmart; }
    const std::map<int, int>& MarkMap() const { return m_mapMark; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override {}

private:
    void OnCommand(int id);
    void OnHyperClick(const QString& itemData, const QString& label);
    void OnRefesh(bool reread, bool withFileInfo);
    void OnBtnMarkClick(int ctrlId);
    void SetModified();
    void OpenAddTag();
    CHyperLink* MakeLabel(const QString& key);

    CHyperLink* m_lblTitle = nullptr;
    CHyperLink* m_lblTitleValue = nullptr;
    CHyperLink* m_lblPath = nullptr;
    CHyperLink* m_lblPathValue = nullptr;
    CHyperLink* m_lblTag = nullptr;
    CHyperLink* m_lblMark = nullptr;
    std::array<CHyperLink*, kMaxTags> m_tagLinks{};
    CHyperLink* m_pAddLink = nullptr;
    std::array<CCheckBoxEx*, kMaxMarks> m_markBoxes{};
    std::map<int, int> m_mapMark;
    // The document's marks that have no box: saved with the ticked boxes.
    std::vector<QString> m_vecUnboxedMarks;
    CHyperLink* m_lblRemark = nullptr;
    CEditEx* m_pRemarkEdit = nullptr;
    CXPButton* m_btnSave = nullptr;
    CXPButton* m_btnSmart = nullptr;
};
