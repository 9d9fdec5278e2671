/*
 * Prepares what each picker test runs on: a program folder with the picker's texts, a new store in
 * a temporary folder and a small organisation. SetUp only builds that organisation in memory.
 * ApplyOrg writes it to the store, so a test calls it, with extra users if needed, before it
 * creates the dialog. Dialog makes the picker on first use but leaves Create to the test, which
 * can set options in between. TearDown destroys the dialog before it releases the store.
 */
#include "PickerFixture.h"

#include "qzbase/QZPath.h"

namespace pickertest {

orgfixture::User MakeUser(uint32_t id, const std::string& name, const std::string& account, uint8_t status) {
    orgfixture::User u;
    u.info.userid = id;
    u.info.realname = name;
    u.info.account = account;
    u.info.pinyinname = name;
    u.info.status = status;
    u.state = 1;
    return u;
}

void PickerTest::SetUp() {
    SkinFixture::SetUp();
    const QString texts = "<NormalText>"
                          "<TextInfo name=\"pickuser.mutiuser.plsenterkey\" value=\"Name, account or pinyin\"/>"
                          "<TextInfo name=\"talkhub.departfiter.searchtoserver\" value=\"Search on server\"/>"
                          "<TextInfo name=\"im.tab.recent\" value=\"Recent\"/>"
                          "</NormalText>";
    // Both languages get the same texts, so the expected strings hold whichever of the two is
    // loaded.
    WriteInfo("chs", texts);
    WriteInfo("en", texts);
    Loaded();
    QZ_Base::SetAppPath(m_root.toStdU16String());

    ASSERT_TRUE(imstore::CreateStoreDatabases(m_dir.Path(), m_files));
    m_store = CDBManager::GetInstance();
    ASSERT_TRUE(m_store->ConnectProDb(m_files.messages));
    ASSERT_TRUE(m_store->ConnectStructDb(m_files.structure));
    m_store->RebuildProDataBase();
    m_store->RebuildStructDataBase();

    using orgfixture::Department;
    const auto depart = [](uint32_t id, const char* name, uint32_t parent, uint32_t sort) {
        Department d;
        d.id = id;
        d.realid = id;
        d.name = name;
        d.parentid = parent;
        d.sortid = sort;
        return d;
    };
    // The sort ids put Sales (1) before Dev (2), the reverse of their order in this list.
    m_org.departs = {depart(kRoot, "Head Office", 0, 0), depart(kDev, "Dev", kRoot, 2), depart(kSales, "Sales", kRoot, 1)};
    m_org.roots = {kRoot};
    // Cat alone has a status other than 0; AddRules counts on 4 being treated as offline.
    m_org.users = {MakeUser(kMe, "Me", "me"), MakeUser(kAnn, "Ann", "ann"), MakeUser(kBob, "Bob", "bob"),
                   MakeUser(kCat, "Cat", "cat", 4), MakeUser(kDan, "Dan", "dan")};
    m_org.users[0].info.departid = kRoot;
    m_org.members = {{kRoot, kMe, 0, 1, 1}, {kDev, kAnn, 0, 1, 1}, {kDev, kBob, 0, 1, 1}, {kSales, kCat, 0, 1, 1},
                     {kSales, kDan, 0, 1, 1}};
    orgfixture::Group g;
    g.id = kGroup;
    g.name = "Project";
    g.creator = kMe;
    m_org.groups = {g};
    m_org.groupMembers = {{kGroup, kMe, "creator", 0, 1}, {kGroup, kCat, "", 0, 1}, {kGroup, kDan, "", 0, 1}};
}

void PickerTest::ApplyOrg(const std::vector<orgfixture::User>& extra) {
    // The extras stay in m_org, so a second call with the same users would list them twice.
    for (const orgfixture::User& u : extra) {
        m_org.users.push_back(u);
        m_org.members.push_back({kSales, u.info.userid, 0, 1, 1});
    }
    ASSERT_TRUE(orgfixture::ApplyDownload(*m_store, m_org, m_files.structure));
}

TestDlg& PickerTest::Dialog() {
    if (!m_dlg) {
        m_dlg = std::make_unique<TestDlg>(m_departs, m_groups, m_users, m_notify);
        m_dlg->SetLocalUser(kMe);
    }
    return *m_dlg;
}

void PickerTest::TearDown() {
    // Does nothing when the test has already reset the dialog itself.
    m_dlg.reset();
    CDBManager::ReleaseInstance();
    SkinFixture::TearDown();
}

std::vector<QString> PickerTest::TopTexts(QTreeWidget& tree) {
    std::vector<QString> out;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) out.push_back(tree.topLevelItem(i)->text(0));
    return out;
}

// Goes through m_dlg directly, so Dialog() must have been called before.
HTREEITEM PickerTest::Node(uint32_t id, uint32_t type) {
    return m_dlg->m_treeDepart.Filler().GetTreeItem(m_dlg->m_treeDepart.Ctrl(), TVI_ROOT, id, type);
}

}  // namespace pickertest
