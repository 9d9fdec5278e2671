// pickuser_winshots <output folder> <program folder>: renders the user picker over a
// generated organisation, once with its organisation tree and once with search results.
#include <memory>
#include <vector>

#include "ImStoreFixture.h"
#include "OrgFixture.h"
#include "WinShots.h"
#include "qzbase/QZPath.h"
#include "pickuser/DlgMultiUser.h"
#include "srvlink/DBManager.h"

namespace {

using winshots::Shot;

// A host that reacts to nothing. The pictures need only its two answers: accounts may be shown,
// and the local user is 10000.
class HostNotify : public IDlgMultiUserNotify {
public:
    void OnTreeClose(QWidget*) override {}
    void OnTreeOpen(QWidget*, ITreeCtrl*) override {}
    void OnDepartExpand(uint32_t) override {}
    void OnSearchUser(QString) override {}
    bool IsBrowseAccount() override { return true; }
    uint32_t GetLocalUserID() override { return 10000; }
};

struct Fixture {
    imstore::TempFolder dir;
    imstore::StoreFiles files;
    orgfixture::Org org;
    HostNotify notify;
    std::map<unsigned long, tagDEPART_ITEM> departs;
    std::map<unsigned long, tagGROUP_ITEM> groups;
    std::map<unsigned long, tagUserInfo> users;
};

// Builds the organisation and its store on the first call and returns the same object afterwards,
// so both pictures show the same data. The flag is set before the work starts, so a failed
// creation of the databases is not tried again.
Fixture& Store() {
    static Fixture f;
    static bool ready = false;
    if (ready) return f;
    ready = true;
    orgfixture::OrgSpec spec;
    spec.roots = 1;
    spec.departs = 12;
    spec.mirrors = 0;
    spec.groupBacked = 0;
    spec.inactive = 0;
    spec.users = 120;
    spec.groups = 4;
    spec.membersPerGroup = 8;
    f.org = orgfixture::Generate(spec);
    if (!imstore::CreateStoreDatabases(f.dir.Path(), f.files)) return f;
    CDBManager* store = CDBManager::GetInstance();
    store->ConnectProDb(f.files.messages);
    store->ConnectStructDb(f.files.structure);
    store->RebuildProDataBase();
    store->RebuildStructDataBase();
    orgfixture::ApplyDownload(*store, f.org, f.files.structure);
    for (int i = 1; i <= 3; ++i) {
        // Takes users 7, 14 and 21 of the generated list as the picker's initial picks.
        const tagUserInfo& u = f.org.users[size_t(i * 7)].info;
        f.users[u.userid] = u;
    }
    // The 1 stands for a user, so the recent tree has one contact.
    store->UpdateRecentList(tagCmdPacketKey(f.org.users[3].info.userid), 1, "2026-01-05 10:00:00");
    return f;
}

// The fixture is static, so the maps and the notify object handed over here outlive the dialog.
// The options are set before Create.
std::unique_ptr<CDlgMultiUser> Picker() {
    Fixture& f = Store();
    auto dlg = std::make_unique<CDlgMultiUser>(f.departs, f.groups, f.users, f.notify);
    dlg->SetLocalUser(f.org.LocalUser().userid);
    dlg->SetCanSelAllUser(true, false);
    dlg->Create();
    return dlg;
}

std::vector<Shot> Shots() {
    // The tree icons come from the program folder.
    QZ_Base::SetAppPath(CQZSkin::GetInstance()->m_strAppPath.toStdU16String());
    // Each function creates its own picker when it is called, after the path above has been set.
    // release() passes the ownership on to the returned pointer.
    return {{"picker_tree", [] { return std::unique_ptr<QWidget>(Picker().release()); }},
            {"picker_search", [] {
                 auto dlg = Picker();
                 // Puts the letter into the box for the picture; the next call runs the search
                 // with the same text.
                 dlg->findChild<CSelEditFilter*>()->setText(QStringLiteral("a"));
                 dlg->OnFilterChange(QStringLiteral("a"));
                 return std::unique_ptr<QWidget>(dlg.release());
             }}};
}

}  // namespace

int main(int argc, char** argv) { return winshots::Run(argc, argv, QString(), Shots); }
