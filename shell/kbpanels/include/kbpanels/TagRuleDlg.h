#pragma once
// The keyword rules of one tag: its valid, candidate and meaningless keywords in three
// lists; keywords are added and moved between the lists and written to the store on OK.
#include <QString>

#include "qzui/QZDlgEx.h"

class CXPButton;
class CHyperLink;
class CEditEx;
class CSxGroupBox;
class QTreeWidget;
class QTreeWidgetItem;

class CTagRuleDlg : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    static constexpr int IDD = 129;
    static constexpr int IDC_OK = 1084, IDC_CANCEL = 1085;
    static constexpr int IDC_NAMECAPTION = 1009, IDC_NAME = 1015, IDC_THRESHOLDCAPTION = 1011, IDC_THRESHOLD = 1017,
                         IDC_ADDCAPTION = 1012, IDC_KEYWORD = 1018, IDC_ADD = 1019, IDC_UP = 1174, IDC_DOWN = 1175;
    static constexpr int IDC_GROUPMEANINGLESS = 1026, IDC_GROUPCANDIDATE = 1173, IDC_GROUPVALID = 1022;
    static constexpr int IDC_VALID = 1016, IDC_CANDIDATE = 1020, IDC_MEANINGLESS = 1021;
    // The lists by keyword status.
    enum List : int16_t { kValid = 1, kCandidate = 2, kMeaningless = 3 };

    explicit CTagRuleDlg(QWidget* parent = nullptr);
    ~CTagRuleDlg() override;

    // Set by the opener before the dialog runs.
    int m_nTagID = 0;
    QString m_strTagName;

    // The percentage text of a rate: the whole part of rate × 100 (of the single-precision
    // rate) followed by "%".
    static QString RateText(float rate);

    QTreeWidget* ListOf(List list) const;
    CEditEx* KeywordEdit() const { return m_pEdit; }
    CHyperLink* NameLabel() const { return m_lblName; }
    CHyperLink* ThresholdLabel() const { return m_lblThreshold; }
    int ActiveList() const { return m_nActiveList; }
    bool IsChanged() const { return m_bChanged != 0; }

    void OnAdd();
    void OnUp();
    void OnDown();
    void OnOK();
    void OnCancel();
    // Makes a list the active one, as a click in it does.
    void Activate(List list);

protected:
    int OnCreate() override;
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool PreTranslateMessage(QObject* target, QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void DrawBackGround(QPainter* dc, QRect& rect) override;

private:
    void LoadTagAttData();
    void Move(List from, List to);
    void Save();
    void SaveList(List list, int status, const char* begin, const char* added, const char* modified, const char* end);

    CXPButton* m_btnOK = nullptr;
    CXPButton* m_btnCancel = nullptr;
    CHyperLink* m_lblNameCaption = nullptr;
    CHyperLink* m_lblName = nullptr;
    CHyperLink* m_lblThresholdCaption = nullptr;
    CHyperLink* m_lblThreshold = nullptr;
    CHyperLink* m_lblAddCaption = nullptr;
    CEditEx* m_pEdit = nullptr;
    CXPButton* m_btnAdd = nullptr;
    CXPButton* m_btnUp = nullptr;
    CXPButton* m_btnDown = nullptr;
    CSxGroupBox* m_groupMeaningless = nullptr;
    CSxGroupBox* m_groupCandidate = nullptr;
    CSxGroupBox* m_groupValid = nullptr;
    QTreeWidget* m_lists[3] = {};
    bool m_bTracking = true;
    int16_t m_nActiveList = kValid;
    uint8_t m_bChanged = 0;
};
