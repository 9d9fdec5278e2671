#pragma once
// The contact edit window: a modeless window with two pages (base information and details)
// over its own copy of the record. OK writes the pages back and, when something changed,
// sends the record through the module; the store changes when the server answers.
#include <cstdint>
#include <vector>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

#include "qzmodule/QZContactTypes.h"
#include "qzui/QZDlgEx.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/XPButton.h"

class CContactWnd;
class CTabSheet;

class CDlgContactNormalInfo : public QDialog {
    Q_OBJECT
public:
    explicit CDlgContactNormalInfo(QWidget* parent);
    ~CDlgContactNormalInfo() override;
    void Init(bool female);
    void Fill(const tagContactInfo& record);
    // Writes the boxes into the record; true when a field differed.
    bool Write(tagContactInfo& record, bool isFemale) const;

    QLineEdit* Edit(int id) const;
    QComboBox* GroupBox() const { return m_group; }
    QComboBox* SexBox() const { return m_sex; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();
    std::vector<tagContactTypeInfo*> m_groups;
    tagContactInfo m_record;
    std::vector<CHyperLink*> m_labels;
    std::vector<QLineEdit*> m_edits;
    QComboBox* m_group = nullptr;
    QComboBox* m_sex = nullptr;
};

class CDlgDetails : public QDialog {
    Q_OBJECT
public:
    // showAccount: host permission 1075.
    CDlgDetails(QWidget* parent, bool showAccount);
    void Init();
    void Fill(const tagContactInfo& record);
    // Writes the date and the boxes into the record; true when a field differed.
    bool Write(tagContactInfo& record);

    QLineEdit* Edit(int id) const;
    QComboBox* Combo(int id) const;  // 1023 calendar, 1024 year, 1025 month, 1026 day
    // Shows a date in the year, month and day boxes (a year outside the list shows 1980-01-01).
    void ShowDate(int year, int month, int day);
    // A calendar, year or month selection change.
    void OnDateChange();
    int CalendarMode() const { return m_mode; }

private:
    uint32_t SelectedCount() const;
    void ShowCount(uint32_t count);
    tagContactInfo m_record;
    std::vector<CHyperLink*> m_labels;
    QComboBox* m_boxes[4] = {};
    std::vector<QLineEdit*> m_edits;
    int m_mode = 0;
    bool m_ready = false;
    bool m_showAccount = false;
};

class CContactInfo : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    explicit CContactInfo(QWidget* parent);
    ~CContactInfo() override;

    void SetOwner(CContactWnd* owner) { m_owner = owner; }
    // With a record: the caption "contact.menu.changecontact" and both pages filled from it.
    void SetContactInfo(const tagContactInfo* record);
    // OK's steps; false when the window stays open.
    bool OnOK();
    const tagContactInfo& Record() const { return m_record; }

    CDlgContactNormalInfo* BasePage() const { return m_base; }
    CDlgDetails* DetailsPage() const { return m_details; }
    CTabSheet* Sheet() const { return m_sheet; }

protected:
    bool OnInitDialog() override;
    void DrawBackGround(QPainter* dc, QRect& rect) override;
    void DoSize() override;
    void closeEvent(QCloseEvent* event) override;

private:
    tagContactInfo m_record;
    CTabSheet* m_sheet = nullptr;
    CDlgContactNormalInfo* m_base = nullptr;
    CDlgDetails* m_details = nullptr;
    CXPButton* m_ok = nullptr;
    CXPButton* m_cancel = nullptr;
    CContactWnd* m_owner = nullptr;
};
