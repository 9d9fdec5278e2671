#pragma once
// The user picker: a modal dialog in which the user picks departments, work groups and
// colleagues from the organisation, the user's work groups, the recent contacts or a search,
// and reads the picks back from m_listDepart, m_listGroup and m_listUser after OK. What only
// the host knows reaches it through IDlgMultiUserNotify.
// UI thread only.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include "skin/SmallControls.h"
#include <QString>
#include <cstdint>
#include <list>
#include <map>

#include "pickuser/SelControls.h"
#include "qzui/QZDlgEx.h"
#include "qzui/controls/TranBtn.h"
#include "qzui/controls/XPButton.h"
#include "srvlink/DBOrgRecords.h"

// What the caller of the picker provides; the operations keep this order.
class IDlgMultiUserNotify {
public:
    // The dialog's window goes: stop sending updates to that tree.
    virtual void OnTreeClose(QWidget* tree) = 0;
    // The organisation tree is filled: send it WM_QZ_USERINFO when a user record changes.
    virtual void OnTreeOpen(QWidget* tree, ITreeCtrl* ctrl) = 0;
    // The user opened a closed department.
    virtual void OnDepartExpand(uint32_t departid) = 0;
    // Search the server for the keyword; results reach the organisation data later.
    virtual void OnSearchUser(QString keyword) = 0;
    // True when the signed-in user may search and see accounts.
    virtual bool IsBrowseAccount() = 0;
    virtual uint32_t GetLocalUserID() = 0;

protected:
    ~IDlgMultiUserNotify() = default;
};

class CDlgMultiUser : public qz::UI::Dialogs::CQZDlgEx, public CSelEditFilterNotify {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 29015;
    // Control ids.
    enum : int {
        IDC_LABEL_SELECT = 1005,
        IDC_LABEL_SEARCH = 1004,
        IDC_EDIT_FILTER = 1042,
        IDC_BTN_SEARCH = 1010,
        IDC_RADIO_DEPART = 29027,
        IDC_RADIO_GROUP = 29029,
        IDC_RADIO_RECENT = 29030,
        IDC_LABEL_ADDED = 1003,
        IDC_FRAME_TREE = 29032,
        IDC_TREE_DEPART = 1095,
        IDC_TREE_SEARCH = 1096,
        IDC_TREE_GROUP = 1086,
        IDC_TREE_RECENT = 174,
        IDC_BTN_ADD = 29025,
        IDC_BTN_REMOVE = 29026,
        IDC_TREE_SELECTED = 1094,
        IDC_CHECK_ALLUSER = 1006,
        IDC_CHECK_ONLYADDMEM = 1007,
        IDC_BTN_OK = 1000,
        IDC_BTN_CANCEL = 1001,
    };

    CDlgMultiUser(std::map<unsigned long, tagDEPART_ITEM>& departs, std::map<unsigned long, tagGROUP_ITEM>& groups,
                  std::map<unsigned long, tagUserInfo>& users, IDlgMultiUserNotify& notify, QWidget* pParent = nullptr);
    ~CDlgMultiUser() override;

    void SetLocalUser(unsigned long id) { m_dwLocalUser = uint32_t(id); }
    unsigned long GetLocalUser() const { return m_dwLocalUser; }
    void SetLocalPath(QString path) { m_strLocalPath = std::move(path); }
    void SetEnableDepart(bool enable) { m_bEnableDepart = enable; }
    void SetEnableGroup(bool enable) { m_bEnableGroup = enable; }
    void SetJustShowOnline(bool online) { m_bJustShowOnline = online; }
    void SetCanSelectOneSelf(int can) { m_nCanSelectOneSelf = can; }
    void SetCanSelAllUser(bool show, bool checked) {
        m_bShowAllUser = show;
        m_bHasAllUser = checked;
    }
    void SetCanSelEnableDepartOrMem(bool show) { m_bShowOnlyAddMem = show; }
    bool GetHasAllUser() const { return m_bHasAllUser; }
    // The members-only check box (shown after SetCanSelEnableDepartOrMem(true)).
    bool GetOnlyAddMem() const { return m_checkOnlyAddMem.isChecked(); }

    // The operations the trees call.
    void OnBnClickedAdd();
    void OnBnClickedRemove();
    void OnBnClickedAllUser();
    void OnBnClickedSearch();
    void OnRadio(int id);
    void OnBnClickedOk();
    void OnBnClickedCancel();
    void OnFilterChange(QString text) override;
    IDlgMultiUserNotify* Notify() const { return m_pNotify; }

    bool DestroyWindow() override;

    // Results (after OK).
    std::list<tagDEPART_ITEM> m_listDepart;
    std::list<tagGROUP_ITEM> m_listGroup;
    std::list<tagUserInfo> m_listUser;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void done(int result) override;
    void LoadUserTree();
    // A user from a source tree, subject to the online rule.
    void AddUserChecked(const tagUserInfo& user);
    bool IsOffline(const tagUserInfo& user) const { return user.status == 3 || user.status == 4; }
    bool IsSearchShown() const { return !m_treeSearch.isHidden(); }
    void ShowSourceTree();
    // Dialog units of the template to pixels.
    static QRect Dlu(int x, int y, int w, int h);

    IDlgMultiUserNotify* m_pNotify;
    int m_nCanSelectOneSelf = 0;
    uint32_t m_dwLocalUser = 0;
    QString m_strLocalPath;
    QList<QPixmap> m_imageList;
    CSelEditFilter m_editFilter;
    CSelTreeDepart m_treeDepart;
    CSelTreeDepart m_treeSearch;
    CSelTreeGroup m_treeGroup;
    CSelTreeUsers m_treeRecent;
    CSelTreeUserInfo m_treeSelected;
    QWidget* m_pCurTree = nullptr;
    std::map<unsigned long, tagDEPART_ITEM> m_mapDepart;
    std::map<unsigned long, tagGROUP_ITEM> m_mapGroup;
    std::map<unsigned long, tagUserInfo> m_mapUser;
    bool m_bEnableDepart = true;
    bool m_bEnableGroup = true;
    bool m_bJustShowOnline = false;
    bool m_bShowAllUser = false;
    bool m_bHasAllUser = false;
    bool m_bShowOnlyAddMem = false;
    bool m_bTreesOpen = false;

    QLabel m_labelSelect, m_labelSearch, m_labelAdded;
    QFrame m_frameTree, m_line;
    CRadioButton m_radioDepart, m_radioGroup, m_radioRecent;
    CXPButton m_btnAdd, m_btnRemove, m_btnOk, m_btnCancel;
    QCheckBox m_checkAllUser, m_checkOnlyAddMem;
    CTranBtn m_btnSearch;
};

// Runs the dialog modally; 1 when the user confirmed with OK.
int DoModalMultiUserSelDlg(CDlgMultiUser* pDlg);

// Turns picked groups into their members and drops users that picked departments cover.
void FilterMulit(std::list<tagDEPART_ITEM>& departs, std::list<tagGROUP_ITEM>& groups, std::list<tagUserInfo>& users);

// True when an element of the list has the user's id.
bool IsExistsUserInList(std::list<tagUserInfo> users, tagUserInfo user);
