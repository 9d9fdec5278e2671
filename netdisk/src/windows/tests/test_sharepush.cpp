// Two sessions on one loopback disk server: a colleague shares a file with the user, and the
// user's colleague page shows it through the server's push.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTemporaryDir>

#include "DlgDisk.h"
#include "RecordingManager.h"
#include "WinFixture.h"
#include "diskserver/DiskHost.h"
#include "qzbase/QZPath.h"

namespace {

using diskwin::PumpUntil;

// One signed-in user: a host on the loopback link, a store and a router.
struct Session {
    QTemporaryDir dir;
    std::u16string folder = QString(dir.path() + "/").toStdU16String();
    diskserver::DiskHost host;
    CQZCloudDB db;
    QZCloudSeverMsgRouter router{&host, &db};
    explicit Session(uint32_t user) : host(user, folder) {
        QZ_Base::SetDatabaseKey("");
        db.OpenDatabase(folder);
        host.SetRelay([this](const CCmdPacket& p) { router.OnCmdPacket(&p); });
    }
};

std::vector<std::string> Names(QTreeWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(0).toStdString());
    return out;
}

// Two users' sessions on one loopback disk server (the colleague's serves), and my disk
// window on the colleague page once Open runs.
class SharePush : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sharer.host.RegisterDisk(), 1);
        ASSERT_EQ(me.host.RegisterDisk(), 1);
        const uint16_t port = sharer.host.Serve();
        ASSERT_TRUE(sharer.host.ConnectTo(port));
        ASSERT_TRUE(me.host.ConnectTo(port));
        ASSERT_TRUE(PumpUntil([&] { return sharer.host.Connected() && me.host.Connected(); }));
    }
    void TearDown() override {
        window.reset();
        me.host.Disconnect();
        sharer.host.Disconnect();
    }
    diskserver::DiskService& Disk() { return sharer.host.Disk(); }
    // The window on the colleague page, whose first load has asked the server.
    void Open() {
        ctrl.Init(42, nullptr);
        window = std::make_unique<CDlgDisk>(ctrl, &me.router, &me.db);
        window->Create();
        window->Shares().SetEnv(&names);
        window->show();
        window->SelectPage(CDlgDisk::kColleagues, 0);
        page = window->SharePage(1);
        ASSERT_TRUE(PumpUntil([&] { return Disk().Seen("UPDATE_SHAREME") == 1; }));
    }

    Session sharer{8}, me{42};
    cloudtest::RecordingManager fm;
    CDiskCtrl ctrl{&me.router, &me.db, [this](IFileManagerNotify&) { return &fm; }, [](IFileManager*) {}};
    diskwin::NamedShareEnv names;
    std::unique_ptr<CDlgDisk> window;
    CDlgSharePage* page = nullptr;
};

TEST_F(SharePush, AShareFromAnotherSessionReachesTheColleaguePage) {
    diskserver::DiskService& disk = Disk();
    Open();
    // Nothing is shared yet.
    EXPECT_EQ(page->Tree()->topLevelItemCount(), 0);

    // The colleague shares a file with me and one with someone else.
    CShareCtrl colleague(&sharer.router, &sharer.db, nullptr, &names);
    tagCloudShareInfo file = diskwin::Env::Shared(500, "周报.doc", false, 0, 42, 8);
    tagCloudShareInfo other = diskwin::Env::Shared(501, "别人的.doc", false, 0, 77, 8);
    ASSERT_TRUE(colleague.SendShare("李四", 1, other));
    ASSERT_TRUE(colleague.SendShare("李四", 1, file));
    ASSERT_TRUE(PumpUntil([&] { return page->MainList()->topLevelItemCount() == 1; }));
    ASSERT_EQ(page->Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(page->Tree()->topLevelItem(0)->data(0, CDlgSharePage::kDataRole).toUInt(), 8u);
    EXPECT_EQ(Names(page->MainList()), std::vector<std::string>{"周报.doc"});
    EXPECT_EQ(page->MainList()->topLevelItem(0)->text(2), QStringLiteral("用户8"));
    // The notice asked for my shares again; the other receiver's file never reached me.
    EXPECT_EQ(disk.Seen("UPDATE_SHAREME"), 2u);
    int index = 0;
    EXPECT_FALSE(window->Shares().Table().FindUserIndex(501, 0, 8, 0, 0, 77, index));

    // Cancelling sends no notice: the page keeps the row until the next refresh brings the change.
    ASSERT_TRUE(colleague.SendShare("李四", 0, file));
    ASSERT_TRUE(PumpUntil([&] { return disk.ShareRequests().size() == 3; }));
    window->Shares().RefreshShareView(1, 0);
    ASSERT_TRUE(PumpUntil([&] { return page->MainList()->topLevelItemCount() == 0; }));
}

// Opening a shared folder from its row asks the server what is inside: nothing of it is
// stored before, and the rows that come back fill the list of the folder now shown.
TEST_F(SharePush, ASharedFolderOpenedFromItsRowListsWhatIsInside) {
    diskserver::DiskService& disk = Disk();
    disk.SetOwnDisks(true);
    const uint32_t folder = disk.AddFolder("团队", 0, 0, 8);
    disk.AddFile("数字.txt", folder, 33, "m1", 8);
    disk.AddFolder("草稿", folder, 0, 8);
    Open();

    CShareCtrl colleague(&sharer.router, &sharer.db, nullptr, &names);
    ASSERT_TRUE(colleague.SendShare("李四", 1, diskwin::Env::Shared(folder, "团队", true, 0, 42, 8)));
    ASSERT_TRUE(PumpUntil([&] { return Names(page->MainList()) == std::vector<std::string>{"团队"}; }));

    CFileDropListCtrl* list = page->MainList();
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(page->SelectedNode()->text(0), QStringLiteral("团队"));
    ASSERT_TRUE(PumpUntil([&] { return list->topLevelItemCount() == 2; }));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"草稿", "数字.txt"}));
    EXPECT_EQ(disk.Seen("UPDATE_DOCUMENT"), 1u);
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("0.03KB"));

    // The sharer adds a file; the refresh command brings it into the folder shown.
    disk.AddFile("新的.txt", folder, 5, "m2", 8);
    window->Command(1008);
    ASSERT_TRUE(PumpUntil([&] { return list->topLevelItemCount() == 3; }));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"草稿", "数字.txt", "新的.txt"}));
    EXPECT_EQ(disk.Seen("UPDATE_DOCUMENT"), 2u);

    // Opened again later, it shows what was stored at once.
    page->OnTreeClick(page->Tree()->topLevelItem(0));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"草稿", "数字.txt", "新的.txt"}));
}

}  // namespace
