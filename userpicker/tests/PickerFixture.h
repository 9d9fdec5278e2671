#pragma once
// A small organisation in a real IM store, a program folder with a skin and the picker's
// texts, a recording notify object and a dialog whose inner controls the tests can reach.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "ImStoreFixture.h"
#include "OrgFixture.h"
#include "SkinFixture.h"
#include "pickuser/DlgMultiUser.h"
#include "srvlink/DBManager.h"

namespace pickertest {

constexpr uint32_t kRoot = 100, kDev = 101, kSales = 102, kGroup = 5000;
constexpr uint32_t kMe = 10000, kAnn = 10001, kBob = 10002, kCat = 10003, kDan = 10004;

class RecordingNotify : public IDlgMultiUserNotify {
public:
    void OnTreeClose(QWidget* tree) override { calls.push_back("close"), closedTree = tree; }
    void OnTreeOpen(QWidget* tree, ITreeCtrl* ctrl) override {
        calls.push_back("open");
        openedTree = tree;
        openedCtrl = ctrl;
    }
    void OnDepartExpand(uint32_t departid) override { expanded.push_back(departid); }
    void OnSearchUser(QString keyword) override { searches.push_back(keyword); }
    bool IsBrowseAccount() override { return browse; }
    uint32_t GetLocalUserID() override { return kMe; }

    std::vector<std::string> calls;
    std::vector<uint32_t> expanded;
    std::vector<QString> searches;
    QWidget* openedTree = nullptr;
    QWidget* closedTree = nullptr;
    ITreeCtrl* openedCtrl = nullptr;
    bool browse = true;
};

class TestDlg : public CDlgMultiUser {
public:
    using CDlgMultiUser::CDlgMultiUser;
    using CDlgMultiUser::m_bHasAllUser;
    using CDlgMultiUser::m_btnOk;
    using CDlgMultiUser::m_checkAllUser;
    using CDlgMultiUser::m_checkOnlyAddMem;
    using CDlgMultiUser::m_editFilter;
    using CDlgMultiUser::m_pCurTree;
    using CDlgMultiUser::m_radioDepart;
    using CDlgMultiUser::m_radioGroup;
    using CDlgMultiUser::m_radioRecent;
    using CDlgMultiUser::m_treeDepart;
    using CDlgMultiUser::m_treeGroup;
    using CDlgMultiUser::m_treeRecent;
    using CDlgMultiUser::m_treeSearch;
    using CDlgMultiUser::m_treeSelected;
};

orgfixture::User MakeUser(uint32_t id, const std::string& name, const std::string& account, uint8_t status = 0);

class PickerTest : public SkinFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the organisation (with extra users in kSales) into the store.
    void ApplyOrg(const std::vector<orgfixture::User>& extra = {});
    TestDlg& Dialog();

    // The texts of the top-level items of a tree.
    static std::vector<QString> TopTexts(QTreeWidget& tree);
    // A node of the organisation tree.
    HTREEITEM Node(uint32_t id, uint32_t type);

    imstore::TempFolder m_dir;
    imstore::StoreFiles m_files;
    CDBManager* m_store = nullptr;
    orgfixture::Org m_org;
    RecordingNotify m_notify;
    std::map<unsigned long, tagDEPART_ITEM> m_departs;
    std::map<unsigned long, tagGROUP_ITEM> m_groups;
    std::map<unsigned long, tagUserInfo> m_users;
    std::unique_ptr<TestDlg> m_dlg;
};

}  // namespace pickertest
