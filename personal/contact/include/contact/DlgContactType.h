#pragma once
// The address book's group dialogs: naming a group (new or renamed), and confirming the
// deletion of groups with the choice of deleting the group, its contacts, or both.
#include <cstdint>
#include <vector>

#include <QLineEdit>

#include "qzmodule/QZContactTypes.h"
#include "qzui/QZDlgEx.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/QZStyleBtn.h"
#include "qzui/controls/XPButton.h"
#include "skin/SmallControls.h"

class CContactWnd;

class CDlgContactType : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    explicit CDlgContactType(QWidget* parent);
    void SetOwner(CContactWnd* owner) { m_owner = owner; }
    // A copy of the group to rename, or null for a new group.
    void SetContactType(const tagContactTypeInfo* group);
    // OK or Enter; false when the dialog stays open.
    bool OnOK();
    bool PreTranslateMessage(QObject* target, QKeyEvent* e) override;
    QLineEdit* NameBox() const { return m_name; }
    const tagContactTypeInfo& Group() const { return m_group; }

protected:
    bool OnInitDialog() override;
    void DrawBackGround(QPainter* dc, QRect& rect) override;
    void DoSize() override;
    void closeEvent(QCloseEvent* event) override;

private:
    CContactWnd* m_owner = nullptr;
    CHyperLink* m_label = nullptr;
    QLineEdit* m_name = nullptr;
    CXPButton* m_ok = nullptr;
    CXPButton* m_cancel = nullptr;
    tagContactTypeInfo m_group;
};

class CDlgConfirmDelGroup : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    explicit CDlgConfirmDelGroup(QWidget* parent);
    void SetOwner(CContactWnd* owner) { m_owner = owner; }
    // The ids to delete; the warning names one group or the count.
    void SetGroupIDs(const std::vector<uint32_t>& ids);
    // OK; false when a deletion failed and the dialog stays open.
    bool OnOK();
    void changeskin() override;
    const std::vector<uint32_t>& GroupIDs() const { return m_ids; }
    CHyperLink* Label() const { return m_label; }
    CCheckBoxEx* GroupBox() const { return m_groupBox; }
    CCheckBoxEx* ContactsBox() const { return m_contactsBox; }

protected:
    bool OnInitDialog() override;
    void DoSize() override;

private:
    CHyperLink* m_label = nullptr;
    CCheckBoxEx* m_groupBox = nullptr;
    CCheckBoxEx* m_contactsBox = nullptr;
    CQZStyleBtn* m_ok = nullptr;
    CQZStyleBtn* m_cancel = nullptr;
    std::vector<uint32_t> m_ids;
    CContactWnd* m_owner = nullptr;
};
