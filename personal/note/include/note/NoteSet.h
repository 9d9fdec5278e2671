#pragma once
// The note editor: title, content, importance, urgency and the reminder part (repetition,
// date and time, weekdays, desk or message reminder and its persons). Saving checks the
// title, then the content, completes the note and hands it to the owner (message 5575).
#include <cstdint>
#include <functional>
#include <list>
#include <map>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimeEdit>

#include "note/NoteInfo.h"
#include "qzui/QZDlgEx.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/XPButton.h"
#include "srvlink/DBOrgRecords.h"

class CNoteWnd;
class IDlgMultiUserNotify;

namespace note {
// The remind-person picker: given the starting users, fills the picked lists; true on OK.
class IPicker {
public:
    virtual ~IPicker() = default;
    virtual bool Pick(QWidget* parent, uint32_t me, std::map<unsigned long, tagUserInfo>& users,
                      IDlgMultiUserNotify& notify, std::list<tagDEPART_ITEM>& departs,
                      std::list<tagGROUP_ITEM>& groups, std::list<tagUserInfo>& picked) = 0;
};
// Null restores the default (the user picker's dialog).
void SetPicker(IPicker* picker);
}  // namespace note

class CNoteSet : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 8001;
    static constexpr int kWidth = 348, kHeight = 424, kFold = 145;

    explicit CNoteSet(QWidget* owner);
    ~CNoteSet() override;

    // Fills the controls from m_note (nothing for a note without id).
    void SetNoteInfo();
    // The controls' handlers.
    void OnToggleRemind();
    void OnCircleClosed();
    void OnSave();
    void OnRemindPersons();
    void OnDeskRemind();
    void OnMsgRemind();

    QString GetWeekCircle(int icircle) const;
    uint32_t GetRemindTime() const;
    // Names of the persons of an ids text: "name," each.
    QString GetRemindNames(const QString& ids) const;
    static QString ShortNames(const QString& names);
    static std::u16string NewGuid();

    stNoteInfo m_note;
    QString m_strRemindIds;
    QString m_strRemindNames;
    bool m_bExpanded = false;
    std::list<tagUserInfo> m_users;
    std::list<tagDEPART_ITEM> m_departs;
    std::list<tagGROUP_ITEM> m_groups;
    CNoteWnd* m_owner = nullptr;
    QDateTime m_initTime;  // when the date range was set

    CHyperLink m_lblTheme, m_lblContent, m_lblImportant, m_lblUrgency, m_lblTime, m_lblDate, m_lblStyle;
    QLineEdit m_editTheme;
    QPlainTextEdit m_editContent;
    QRadioButton m_radioImportant, m_radioNotImportant, m_radioUrgency, m_radioNotUrgency;
    CXPButton m_btnSave;
    QCheckBox m_checkRemind;
    QComboBox m_comboCircle;
    QTimeEdit m_time;
    QDateEdit m_date;
    QCheckBox m_week[7];  // Monday ... Sunday (8021 ... 8027)
    QRadioButton m_radioDesk, m_radioMsg;
    CXPButton m_btnPersons;
    QLineEdit m_editNames;

protected:
    bool OnInitDialog() override;

private:
    void Layout();
    void ShowDatePart(bool dateShown, bool weekTicked);
};
