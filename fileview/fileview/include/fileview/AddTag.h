#pragma once
// The add-tag dialog: tag names typed separated by spaces or clicked among the offered tags
// of a tag type; OK replaces the caller's tag list in memory.
#include <QString>

#include <array>
#include <vector>

#include "global/DBRecords.h"
#include "qzui/QZDlgEx.h"

class CXPButton;
class CHyperLink;
class CEditEx;
class CSxGroupBox;
class QComboBox;
class QListWidget;

class CAddTag : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    static constexpr int kMaxOffered = 10;
    static constexpr int IDC_EDIT = 4000, IDC_GROUP = 4001, IDC_TYPE = 4004, IDC_TYPELABEL = 4005, IDC_OK = 4006,
                         IDC_CANCEL = 4007, IDC_AREA = 4008;

    explicit CAddTag(QWidget* parent = nullptr);
    ~CAddTag() override;

    // The names of a text split at runs of spaces, left to right.
    static std::vector<QString> SplitNames(const QString& text);
    // The edit's text after appending name: unchanged when the name is there as a whole name.
    static QString AppendName(const QString& text, const QString& name);

    QString m_strItemText;
    QString m_strTagIDs;
    std::vector<stTagInfo> m_vecTags;

    CEditEx* TagEdit() const { return m_pEdit; }
    QComboBox* TypeBox() const { return m_pTypeBox; }
    CHyperLink* OfferedLink(int i) const { return m_links[size_t(i)]; }
    CXPButton* OkButton() const { return m_btnOK; }
    CXPButton* CancelButton() const { return m_btnCancel; }
    CSxGroupBox* GroupBox() const { return m_pGroup; }

    void OnOK();
    void OnCancel();
    void DrawOfferedTags(const QString& typeText);

protected:
    int OnCreate() override;
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    bool event(QEvent* e) override;
    void DrawBackGround(QPainter* dc, QRect& rect) override;
    void timerEvent(QTimerEvent* e) override;

private:
    void OnSelchangeType();

    CXPButton* m_btnOK = nullptr;
    CXPButton* m_btnCancel = nullptr;
    CHyperLink* m_pTypeLabel = nullptr;
    CEditEx* m_pEdit = nullptr;
    CSxGroupBox* m_pGroup = nullptr;
    QListWidget* m_pArea = nullptr;
    QComboBox* m_pTypeBox = nullptr;
    QString m_strLastName;
    std::array<CHyperLink*, kMaxOffered> m_links{};
    int m_nCaretTimer = 0;
};
