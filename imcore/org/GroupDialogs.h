#pragma once
// The small dialogs of groups: creating a work group, its settings with the one information
// page, choosing a group type, and naming a new common-contact group. Refusals are
// information boxes; the focus goes to the field concerned. UI thread only.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

#include "qzui/QZDlgEx.h"
#include "srvlink/DBOrgRecords.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class CTabSheet;

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

// Fills a combo box with the top-level group types in ascending id, the id as item data;
// the first entry selected.
void FillGroupTypes(IImEngine& engine, QComboBox& box);

class CDlgAddGroupMgr : public qz::UI::Dialogs::CQZDlgEx {
public:
    enum { IDC_NAME = 247, IDC_TYPE = 1033, IDC_BULLETIN = 1066, IDC_THEME = 1054, IDC_CREATE = 1222, IDC_CANCEL = 1223 };
    CDlgAddGroupMgr(IImEngine& engine, QWidget* parent = nullptr);

    QLineEdit* Name() { return m_name; }
    QComboBox* Type() { return m_type; }
    QPlainTextEdit* Bulletin() { return m_bulletin; }
    QPlainTextEdit* Theme() { return m_theme; }
    // Create (1222): checks the fields, fills the record and ends with OK.
    void OnCreateClicked();
    const tagGROUP_ITEM& Group() const { return m_group; }

private:
    IImEngine& m_engine;
    tagGROUP_ITEM m_group;
    QLineEdit* m_name;
    QComboBox* m_type;
    QPlainTextEdit* m_bulletin;
    QPlainTextEdit* m_theme;
};

class CDlgGroupSetting;

class CDlgGroupInfo : public qz::UI::Dialogs::CQZDlgEx {
public:
    enum {
        IDC_ID = 1066, IDC_CREATOR = 1067, IDC_NAME = 247, IDC_TIME = 1069, IDC_TYPE = 1070,
        IDC_BULLETIN = 1073, IDC_THEME = 1089, IDC_SETTYPE = 2002,
    };
    CDlgGroupInfo(IImEngine& engine, CDlgGroupSetting& owner, QWidget* parent);

    void SetGroupItem(const tagGROUP_ITEM& group);
    // Sends the changes; false when nothing was sent.
    bool ApplyChanges();
    // The chosen type (the set-type button's result).
    void SetType(uint32_t type);
    // Set type (2002): the type dialog modally.
    void OnSetType();
    bool Modified() const { return m_modified; }
    const tagGROUP_ITEM& Group() const { return m_group; }
    QLineEdit* Field(int id);
    QPlainTextEdit* Text(int id);
    QPushButton* SetTypeButton() { return m_setType; }

private:
    void Changed();

    IImEngine& m_engine;
    CDlgGroupSetting& m_owner;
    tagGROUP_ITEM m_group;
    bool m_modified = false;
    bool m_filling = false;
    QLineEdit *m_id, *m_creator, *m_name, *m_time, *m_type;
    QPlainTextEdit *m_bulletin, *m_theme;
    QPushButton* m_setType;
};

class CDlgGroupSetting : public qz::UI::Dialogs::CQZDlgEx {
public:
    enum { IDC_OK = 1, IDC_CANCEL = 2, IDC_APPLY = 1122, IDC_TABS = 2002 };
    explicit CDlgGroupSetting(IImEngine& engine, QWidget* parent = nullptr);

    // Shows the group; editable for its creator and managers.
    void ShowGroup(const tagGROUP_ITEM& group, bool editable);
    bool Editable() const { return m_editable; }
    CDlgGroupInfo& Page() { return *m_page; }
    QPushButton* ApplyButton() { return m_apply; }
    void OnOk();
    void OnApply();
    void EnableApply(bool on);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();

    bool m_editable = false;
    CTabSheet* m_tabs;
    CDlgGroupInfo* m_page;
    QPushButton *m_ok, *m_cancel, *m_apply;
};

class CDlgSetGroupType : public qz::UI::Dialogs::CQZDlgEx {
public:
    enum { IDC_TYPE = 1033 };
    CDlgSetGroupType(IImEngine& engine, QWidget* parent = nullptr);
    QComboBox* Type() { return m_type; }
    uint32_t Chosen() const { return m_chosen; }
    void OnOk();

private:
    QComboBox* m_type;
    uint32_t m_chosen = 0;
};

// The name of a new common-contact group; existing names come from the test given.
class CDlgAddGroup : public QDialog {
public:
    enum { IDC_NAME = 247, IDC_LABEL = 1046, IDC_OK = 1222, IDC_CANCEL = 1223 };
    using NameExists = std::function<bool(const QString&)>;
    CDlgAddGroup(NameExists exists, QWidget* parent = nullptr);
    QLineEdit* Edit() { return m_edit; }
    void OnOk();
    const QString& Name() const { return m_result; }

private:
    NameExists m_exists;
    QLineEdit* m_edit;
    QString m_result;
};

}  // namespace talkhub::org
