// The monitored folders page over a temporary tree and a real library: the display form,
// the folder tree's states, pending actions and removals, the filter tab and the folder
// import with its modal window.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>

#include "KbFixture.h"
#include "SettingTestSupport.h"
#include "global/FileProcess.h"
#include "global/MonitorImport.h"
#include "setting/MonitorCtrl.h"
#include "skin/SmallControls.h"
#include "skin/SxGroupBox.h"
#include "skin/TabSheet.h"

namespace {

using namespace setting;
using kbfixture::U;
namespace fs = std::filesystem;

// The paths need not exist, because the form comes from the string and the home folder passed in.
// A path inside the home folder loses that prefix first; a longer result is then fitted into 25
// characters with the last component kept whole.
TEST(MonitorDisplayForm, ShortLongHomeAndLastComponent) {
    const QString home = QStringLiteral("/home/zhang");
    struct Case {
        const char* path;
        const char* shown;
    } cases[] = {
        // 26 characters: cut, but the head ends where the last component starts, so no "//".
        {"/data/abcdefghij/klmnopqrs", "/data/abcdefghij/klmnopqrs"},
        {"/data/abcdefghijkl/mnopqrstuv", "/data/......../mnopqrstuv"},
        {"/data/abcdefghij/klmnopqr", "/data/abcdefghij/klmnopqr"},    // 25: unchanged
        {"/home/zhang/Desktop", "Desktop"},
        {"/home/zhangsan/Desktop", "/home/zhangsan/Desktop"},  // another user's folder
        {"/home/zhang/projects/2024/reports/quarterly/final", "projects/2024/...../final"},
        {"/srv/a/averyveryverylonglastcomponentname", "/averyveryverylonglastcomponentname"},
        {"/srv/archive/2019/x", "/srv/archive/2019/x"},
        {"/srv/archive/2019/old/mail/x", "/srv/archive/2019/old/./x"},
    };
    // For "/data/abcdefghijkl/mnopqrstuv" the last component with its slash takes 11 of the 25
    // characters and leaves 14 for the head: "/data/" and 8 dots. In the projects path "/final"
    // takes 6, so 19 remain: "projects/2024/" and 5 dots. A last component that alone passes the
    // limit is shown uncut, with nothing but its slash before it.
    for (const Case& c : cases) {
        const QString shown = FolderPathChange(QString::fromUtf8(c.path), home);
        EXPECT_EQ(shown.toStdString(), c.shown) << c.path;
    }
    // The home prefix is gone before the length is measured: 37 characters remain of this path,
    // still too many, and the cut brings them to exactly 25.
    EXPECT_EQ(FolderPathChange(QStringLiteral("/home/zhang/projects/2024/reports/quarterly/final"), home).size(), 25);
}

TEST(MonitorRoots, PseudoFileSystemsLeftOut) {
    for (const char* t : {"proc", "sysfs", "tmpfs", "cgroup2", "devpts", ""}) EXPECT_TRUE(IsPseudoFileSystem(t)) << t;
    for (const char* t : {"ext4", "xfs", "btrfs", "vfat", "ntfs3"}) EXPECT_FALSE(IsPseudoFileSystem(t)) << t;
}

// Fixture for the page tests. A test prepares the disk with Make() and the library with
// MonitorInStore(), then calls OpenPage(), and only after that may it use Page(), Tab() and the
// helpers built on them. State can be read at three levels: Children() gives what the tree shows,
// Pending() what waits for a save, and LibState() or Rows() what the library holds.
class MonitorPage : public settingtest::DialogFixture {
protected:
    // The provider replaces the machine's own roots with three folders of the temporary tree, so
    // the tests do not depend on the user's disk. The third root carries true as its last value,
    // and it is the one for which the page asks the drive question. Path() is evaluated when the
    // provider is called, and m_top has to be set by then.
    void SetUp() override {
        DialogFixture::SetUp();
        m_env = std::make_unique<kbfixture::StoreEnv>();
        m_env->Store();
        m_top = QString::fromStdString(m_env->FilesRoot());
        SetFolderRootProvider([this] {
            return std::vector<FolderRoot>{{QStringLiteral("Desktop"), Path("desk"), false},
                                           {QStringLiteral("Documents"), Path("docs"), false},
                                           {Path("mnt"), Path("mnt"), true}};
        });
        Make({"desk/a/x/", "desk/b/", "desk/c/", "desk/.hid/", "desk/0ex/", "docs/", "mnt/"});
    }
    // The provider holds a pointer to this fixture, so it is taken out before anything else goes.
    // The store environment is released last, after the base class has done its own teardown.
    void TearDown() override {
        SetFolderRootProvider(nullptr);
        DialogFixture::TearDown();
        m_env.reset();
    }

    QString Path(const QString& rel) const { return rel.isEmpty() ? m_top : m_top + u'/' + rel; }
    // A trailing slash makes a folder; any other entry becomes a file, with its parent folders
    // created on the way. Each file's text contains its own relative path, so two different
    // entries never have the same content. An entry must not be empty, since its last character is
    // read.
    void Make(const std::vector<std::string>& entries) {
        for (const std::string& e : entries) {
            const std::string full = m_top.toStdString() + "/" + e;
            if (e.back() == '/') {
                fs::create_directories(full);
            } else {
                fs::create_directories(fs::path(full).parent_path());
                std::ofstream(full) << "text of " << e;
            }
        }
    }
    CSetting& OpenPage() { return Open(1, 5); }
    // The cast is unchecked and m_dialog is dereferenced, so this needs a dialog opened by
    // OpenPage().
    CMonitorCtrl* Page() { return static_cast<CMonitorCtrl*>(m_dialog->Page(SLOT_MONITOR)); }
    CFolderManager* Tab() { return Page()->Folders(); }
    CDBProcess* Store() { return m_env->Store(); }
    int LibState(const QString& rel) { return Store()->GetFolderPathMonitorStatus(U(Path(rel).toStdString())); }
    // Goes round the page: the folder is imported straight through the file process, which gives a
    // test a library that already monitors something before the page opens. The wait at the end
    // lets the update of the totals finish, so it does not run into the test's next steps. A
    // failing ASSERT here leaves this helper only, not the calling test.
    void MonitorInStore(const QString& rel) {
        CFileProcess files;
        ASSERT_EQ(files.MonitorOneFolder(Path(rel).toStdU16String(), true), 1);
        Store()->WaitUpdateTotal();
    }
    void Button(int id) {
        auto* b = qobject_cast<QAbstractButton*>(qzui::GetDlgItem(m_dialog.get(), id));
        ASSERT_TRUE(b);
        b->click();
        settingtest::Pump();
    }

    // Opens the tree down to the folder and clicks it.
    QTreeWidgetItem* Reveal(const QString& rel) {
        // For "desk/a/x" the search picks the root "desk", expands it, steps to "a", expands that
        // and stops at "x". The target itself is not expanded. A missing folder gives null, and
        // then nothing is clicked, so the previous current item stays.
        const QString path = Path(rel);
        QTreeWidget* tree = Tab()->Tree();
        QTreeWidgetItem* item = nullptr;
        for (int i = 0; i < tree->topLevelItemCount() && !item; ++i) {
            const QString root = Tab()->NodePath(tree->topLevelItem(i));
            // The slash in the prefix test keeps a folder from matching a sibling whose name
            // merely begins the same way: "desk" must not be taken for the parent of "desktop/x".
            if (path == root || path.startsWith(root + u'/')) item = tree->topLevelItem(i);
        }
        while (item && Tab()->NodePath(item) != path) {
            // Expanding comes before the search among the children, because a collapsed folder
            // holds only its first sub-folder; the others are drawn when it opens.
            item->setExpanded(true);
            QTreeWidgetItem* next = nullptr;
            for (int i = 0; i < item->childCount() && !next; ++i) {
                const QString p = Tab()->NodePath(item->child(i));
                if (path == p || path.startsWith(p + u'/')) next = item->child(i);
            }
            item = next;
        }
        if (item) Tab()->OnClickItem(item);
        return item;
    }
    // Gives one "name=state" string for each drawn child, in tree order, so a single comparison
    // covers names, order and states. A folder that is not in the tree gives an empty list, just
    // like one without children.
    std::vector<std::string> Children(const QString& rel) {
        std::vector<std::string> out;
        QTreeWidgetItem* item = Tab()->GetItemFromPath(Path(rel));
        for (int i = 0; item && i < item->childCount(); ++i)
            out.push_back(item->child(i)->text(0).toStdString() + "=" + std::to_string(Tab()->ItemState(item->child(i))));
        return out;
    }
    std::vector<std::string> Pending() {
        std::vector<std::string> out;
        // Cuts off the temporary root and the slash after it, which leaves entries such as
        // "desk/b~2": the relative path, then the state it is to get.
        for (const QString& e : Tab()->PendingActions()) out.push_back(e.mid(m_top.size() + 1).toStdString());
        return out;
    }
    int64_t Rows(const char* sql, const CDBParams& values = {}) { return m_env->Count(CDBProcess::kQz, sql, values); }
    // The store answers a URL it has no document for with the ID "0", not with an empty string.
    bool Known(const QString& rel) { return Store()->GetDocIDFromURL(Path(rel).toStdU16String()) != u"0"; }

    std::unique_ptr<kbfixture::StoreEnv> m_env;
    QString m_top;
};

TEST_F(MonitorPage, TheTreeShowsStatesAndLeavesOutHiddenAndFilteredFolders) {
    MonitorInStore("desk/a");
    ASSERT_TRUE(Store()->InsertFiterInfo2XML({{Path("desk/0ex").toStdU16String(), 1}}));
    OpenPage();
    QTreeWidget* tree = Tab()->Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(Tab()->CurrentItem(), tree->topLevelItem(0));
    EXPECT_EQ(Tab()->Group()->GetText().toStdString(), LangText("setting.foldermanager.to").toStdString() + "Desktop");
    // Collapsed: only the first sub-folder, the filtered one among them.
    EXPECT_EQ(Children("desk"), std::vector<std::string>{"0ex=0"});
    EXPECT_EQ(Tab()->List()->topLevelItemCount(), 1);

    // Fully drawn: no hidden and no filtered folder; a monitored folder's sub-folder shows 2.
    Reveal("desk/a/x");
    EXPECT_EQ(Children("desk"), (std::vector<std::string>{"a=2", "b=0", "c=0"}));
    EXPECT_EQ(Tab()->ItemState(Tab()->GetItemFromPath(Path("desk/a/x"))), 2);
    EXPECT_TRUE(Tab()->RadioMonitor()->isChecked());
    EXPECT_FALSE(Tab()->RadioNot()->isChecked());

    // The not-monitored button on the parent: every drawn folder below shows 0.
    Reveal("desk/a");
    // In the tree the click only queues an action. The sub-folder changes on screen with its
    // parent, yet a single entry is pending, the one for the parent. The list loses the folder at
    // once, before any save.
    Tab()->RadioNot()->click();
    EXPECT_EQ(Tab()->ItemState(Tab()->GetItemFromPath(Path("desk/a"))), 0);
    EXPECT_EQ(Tab()->ItemState(Tab()->GetItemFromPath(Path("desk/a/x"))), 0);
    EXPECT_EQ(Tab()->List()->topLevelItemCount(), 0);
    EXPECT_EQ(Pending(), std::vector<std::string>{"desk/a~0"});
    EXPECT_TRUE(m_dialog->IsApplyEnabled());
}

// The steps share one page and build on each other, so their order matters: each row's pending
// list includes what the earlier rows left behind.
TEST_F(MonitorPage, RadioButtonEdgeCases) {
    ASSERT_TRUE(Store()->InsertFiterInfo2XML({{Path("desk/0ex").toStdU16String(), 1}}));
    OpenPage();
    struct Step {
        const char* what;
        const char* folder;  // revealed and clicked first; "" keeps the current item
        bool monitor;        // which button
        bool answer;         // to the drive question
        std::vector<std::string> pending;
        std::vector<std::string> keys;
    } steps[] = {
        {"monitor then not", "desk/b", true, true, {"desk/b~2"}, {}},
        {"", "", false, true, {"desk/b~0"}, {}},
        {"drive root, No", "mnt", true, false, {"desk/b~0"}, {"setting.foldermanager.diskwarning"}},
        {"drive root, Yes", "mnt", true, true, {"desk/b~0", "mnt~2"}, {"setting.foldermanager.diskwarning"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        m_prompter.keys.clear();
        m_prompter.answer = s.answer;
        // An empty folder name skips the reveal, so the second step acts on "desk/b", still
        // current from the first. Its state 0 replaces the pending 2 rather than adding a second
        // entry.
        if (*s.folder) ASSERT_TRUE(Reveal(QString::fromUtf8(s.folder)));
        (s.monitor ? static_cast<QAbstractButton*>(Tab()->RadioMonitor()) : Tab()->RadioNot())->click();
        EXPECT_EQ(Pending(), s.pending);
        EXPECT_EQ(m_prompter.keys, s.keys);
    }
    // Counts accepted actions, not pending entries: "desk/b" twice and "mnt" once make 3, while
    // two entries are pending. The drive question answered with No added nothing to either.
    EXPECT_EQ(Tab()->ActionCount(), 3);
    EXPECT_EQ(Tab()->ItemState(Tab()->GetItemFromPath(Path("mnt"))), 2);

    // A collapsed folder's first child that the filter list excludes: chosen, it is refused
    // and taken out of view.
    for (bool monitor : {true, false}) {
        SCOPED_TRACE(monitor);
        m_prompter.keys.clear();
        QTreeWidgetItem* excluded = nullptr;
        QTreeWidgetItem* desk = Tab()->Tree()->topLevelItem(0);
        // Puts the root back into its collapsed form by hand. takeChildren() hands the items over
        // to the caller, so they have to be deleted here. The draw call then adds just the first
        // sub-folder, the excluded one. Each round repeats this, because the refusal takes that
        // item out of the tree.
        qDeleteAll(desk->takeChildren());
        Tab()->DrawSubFolderTree2(desk, Path("desk"), 0);
        excluded = desk->child(0);
        ASSERT_EQ(Tab()->NodePath(excluded), Path("desk/0ex"));
        Tab()->OnClickItem(excluded);
        (monitor ? static_cast<QAbstractButton*>(Tab()->RadioMonitor()) : Tab()->RadioNot())->click();
        EXPECT_EQ(m_prompter.keys, std::vector<std::string>{"setting.foldermanager.isfiterpath"});
        EXPECT_EQ(Tab()->GetItemFromPath(Path("desk/0ex")), nullptr);
        // A refused choice must not leave its button checked, or the page would show a state that
        // the folder never got.
        EXPECT_FALSE((monitor ? static_cast<QAbstractButton*>(Tab()->RadioMonitor()) : Tab()->RadioNot())->isChecked());
    }
    // Nothing current now.
    m_prompter.keys.clear();
    Tab()->RadioMonitor()->click();
    EXPECT_EQ(m_prompter.keys, std::vector<std::string>{"setting.foldermanager.notselectpath"});
    EXPECT_EQ(Tab()->CurrentState(), 0);
    // Neither the refusals nor the click without a current folder touched the pending actions:
    // "desk/b" and "mnt" are still there.
    EXPECT_EQ(Pending().size(), 2u);
}

// A removal made from the list differs from one made in the tree: it reaches the library on the
// click, without Apply. Cancel therefore has to write the old state back, and a save has to drop
// what was kept for that purpose.
TEST_F(MonitorPage, ARemovalIsWrittenAtOnceAndRestoredByCancel) {
    MonitorInStore("desk/a");
    OpenPage();
    ASSERT_EQ(Tab()->List()->topLevelItemCount(), 1);
    Tab()->OnClickList(0);
    EXPECT_TRUE(Tab()->ListMode());
    EXPECT_TRUE(Tab()->RadioMonitor()->isChecked());
    Tab()->RadioNot()->click();
    // Read before any dialog button is pressed, which shows that the removal did not wait for a
    // save.
    EXPECT_EQ(LibState("desk/a"), 0);
    EXPECT_EQ(Tab()->List()->topLevelItemCount(), 0);
    Button(CSetting::IDC_BTN_CANCEL);
    EXPECT_EQ(LibState("desk/a"), 2);
    EXPECT_TRUE(Tab()->PendingActions().empty());

    // Removed and saved: a later cancel leaves it unmonitored.
    OpenPage();
    ASSERT_EQ(Tab()->List()->topLevelItemCount(), 1);
    Tab()->OnClickList(0);
    Tab()->RadioNot()->click();
    // Apply makes the removal final. The cancel after it, and one more in a newly opened dialog,
    // check that no remembered state is left that would bring the folder back.
    Button(CSetting::IDC_BTN_APPLY);
    EXPECT_EQ(LibState("desk/a"), 0);
    Button(CSetting::IDC_BTN_CANCEL);
    OpenPage();
    Button(CSetting::IDC_BTN_CANCEL);
    EXPECT_EQ(LibState("desk/a"), 0);
}

TEST_F(MonitorPage, ClosingTheWindowCancelsToo) {
    MonitorInStore("desk/a");
    OpenPage();
    Tab()->OnClickList(0);
    Tab()->RadioNot()->click();
    ASSERT_EQ(LibState("desk/a"), 0);
    // Closes the window without the Cancel button. The removal is already in the library at this
    // point, so a close that merely hid the dialog would leave the state at 0.
    m_dialog->close();
    settingtest::Pump();
    EXPECT_EQ(LibState("desk/a"), 2);
}

// In the store a filter entry has type 1 when it applies and 0 when it is switched off; the check
// box mirrors that value.
TEST_F(MonitorPage, FilterTabWritesTheCheckStates) {
    ASSERT_TRUE(Store()->InsertFiterInfo2XML({{u"/srv/one", 1}, {u"/srv/two", 0}}));
    OpenPage();
    CFiterListCtrl* list = Page()->FilterList();
    EXPECT_EQ(list->Owner(), Page());
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Page()->Tabs()->GetTabCount(), 2);
    // A change that is not one of the check state counts for nothing.
    list->topLevelItem(0)->setText(0, QStringLiteral("/srv/one"));
    EXPECT_FALSE(Page()->FilterChanged());
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(Page()->FilterChanged());
    EXPECT_TRUE(m_dialog->IsApplyEnabled());
    EXPECT_TRUE(Page()->Save());
    std::vector<stFiterInfo> stored;
    Store()->GetXMLFiterPathInfo(&stored);
    // Clearing a check box switches the entry off but does not delete it: both paths are still
    // stored, in their old order, and the first now has type 0 like the second.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].Path, u"/srv/one");
    EXPECT_EQ(stored[0].FiterType, 0);
    EXPECT_EQ(stored[1].FiterType, 0);
    // The save before this one took the change over, so there is nothing left to write and the
    // result is false.
    EXPECT_FALSE(Page()->Save());
}

// Adds the import to the page fixture. MonitorByTab() only queues the choice; Apply() carries it
// out and returns when the import is over, so a test may check the records directly after it.
// WaitUpdateTotal() is a separate wait for the totals.
class MonitorImport : public MonitorPage {
protected:
    void MonitorByTab(const QString& rel) {
        ASSERT_TRUE(Reveal(rel)) << rel.toStdString();
        Tab()->RadioMonitor()->click();
    }
    void Apply() { Button(CSetting::IDC_BTN_APPLY); }
    // Finds the record through the folder's ID.
    stFolderInfo Folder(const QString& rel) {
        stFolderInfo info;
        Store()->GetFolderInfoFromFolderID(Store()->GetFolderIDFromURL(Path(rel).toStdU16String()), &info);
        return info;
    }
};

TEST_F(MonitorImport, ANewFolderEntersWithItsTreeAndDocuments) {
    Make({"docs/imp/a.txt", "docs/imp/b.doc", "docs/imp/~$c.txt", "docs/imp/d.tmp", "docs/imp/.e.txt",
          "docs/imp/sub/s.txt", "elsewhere/o.txt"});
    // A link back to its own ancestor: a walk that followed it would go round through
    // imp/sub/up/sub/up without end. The second link leads out of the chosen folder, to a tree the
    // user did not pick.
    fs::create_directory_symlink((m_top + "/docs/imp").toStdString(), (m_top + "/docs/imp/sub/up").toStdString());
    fs::create_directory_symlink((m_top + "/elsewhere").toStdString(), (m_top + "/docs/imp/away").toStdString());
    OpenPage();
    MonitorByTab("docs/imp");
    Apply();
    Store()->WaitUpdateTotal();
    const stFolderInfo root = Folder("docs/imp");
    // The chosen folder is a root in the library, with parent "0", although "docs" lies above it
    // on disk. Parents are recorded only from the chosen folder downwards.
    EXPECT_EQ(root.ParentFolderID, u"0");
    EXPECT_EQ(LibState("docs/imp"), 2);
    const stFolderInfo sub = Folder("docs/imp/sub");
    EXPECT_EQ(sub.ParentFolderID, root.FolderID);
    // Only the chosen root gets state 2 in its record. The sub-folder's row holds 0, even though
    // the tree shows such a folder as monitored.
    EXPECT_EQ(Rows("SELECT MonitorStatus FROM Folder WHERE FolderID = ?;", {sub.FolderID}), 0);
    // Two rows, "imp" and "sub": neither of the links became a folder.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Folder;"), 2);
    for (const char* e : {"docs/imp/a.txt", "docs/imp/b.doc", "docs/imp/sub/s.txt"}) EXPECT_TRUE(Known(e)) << e;
    // Of the files in the tree three enter: a.txt, b.doc and sub/s.txt. The names with "~$" or a
    // leading dot and the .tmp file are left out.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document;"), 3);
    EXPECT_TRUE(Tab()->PendingActions().empty());
    EXPECT_EQ(Tab()->List()->topLevelItemCount(), 1);
    // The window showed the walk: the last folder and a full bar.
    EXPECT_FALSE(Tab()->ImportWindow()->m_label->text().isEmpty());
    EXPECT_EQ(Tab()->ImportWindow()->m_progress->value(), 100);

    // Again: nothing new. Then not monitored: the records stay.
    Make({"docs/imp/later.txt"});
    OpenPage();
    MonitorByTab("docs/imp");
    EXPECT_TRUE(Tab()->PendingActions().empty());  // it shows monitored already
    Tab()->RadioNot()->click();
    Apply();
    EXPECT_EQ(Rows("SELECT MonitorStatus FROM Folder WHERE FolderID = ?;", {root.FolderID}), 0);
    MonitorByTab("docs/imp");
    Apply();
    EXPECT_EQ(LibState("docs/imp"), 2);
    // The folder already had its record, so monitoring it again changes the state and starts no
    // new scan. The file added in between stays unknown.
    EXPECT_FALSE(Known("docs/imp/later.txt"));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document;"), 3);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Folder;"), 2);
    Store()->WaitUpdateTotal();
}

TEST_F(MonitorImport, MonitoredFoldersInsideAndBelow) {
    Make({"docs/top/t.txt", "docs/top/inner/i.txt", "docs/top/plain/p.txt"});
    // The inner folder is imported first and so is a root of its own before its parent is chosen.
    // Its document ID is kept to show that the later import of the parent does not replace the
    // record.
    MonitorInStore("docs/top/inner");
    const std::u16string innerDoc = Store()->GetDocIDFromURL(Path("docs/top/inner/i.txt").toStdU16String());
    OpenPage();
    MonitorByTab("docs/top");
    Apply();
    // The inner root keeps its own records.
    EXPECT_EQ(Store()->GetDocIDFromURL(Path("docs/top/inner/i.txt").toStdU16String()), innerDoc);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Folder WHERE FolderName = 'inner';"), 1);
    EXPECT_EQ(LibState("docs/top/inner"), 2);
    // One document each for "top", "inner" and "plain"; a second scan of "inner" would have made
    // it four.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document;"), 3);

    // A sub-folder of a monitored folder: only its state; its files are not scanned again.
    Make({"docs/top/plain/new.txt"});
    OpenPage();
    Reveal("docs/top/plain");
    // The folder already shows as monitored through its parent, and choosing that state again
    // would queue nothing. Switching it off first makes the second click a real change, and only
    // the last state is carried out.
    Tab()->RadioNot()->click();
    Tab()->RadioMonitor()->click();
    Apply();
    EXPECT_EQ(LibState("docs/top/plain"), 2);
    EXPECT_FALSE(Known("docs/top/plain/new.txt"));
    OpenPage();
    // The list now holds "inner", "top" and "plain", each with a monitored state of its own.
    EXPECT_EQ(Tab()->List()->topLevelItemCount(), 3);
    Store()->WaitUpdateTotal();
}

TEST_F(MonitorImport, HiddenAndFilteredFoldersAreLeftOutByThePageOnly) {
    // The same tree twice: the page's import leaves out what its tree leaves out; the store's
    // own import walks hidden folders and knows no filter list. Both use the one walk.
    std::vector<std::string> tree = {"o.txt", ".hid/h.txt", "flt/f.txt", "ok/k.txt", "ok/.deep/d.txt"};
    // Each file gets the same relative path under both tops, so any difference in the results
    // comes from the way of importing and not from the files.
    std::vector<std::string> entries;
    for (const char* top : {"docs/viastore/", "docs/viapage/"})
        for (const std::string& e : tree) entries.push_back(top + e);
    Make(entries);
    ASSERT_TRUE(Store()->InsertFiterInfo2XML(
        {{Path("docs/viastore/flt").toStdU16String(), 1}, {Path("docs/viapage/flt").toStdU16String(), 1}}));
    MonitorInStore("docs/viastore");
    OpenPage();
    MonitorByTab("docs/viapage");
    Apply();
    // Five of five files are known after the store's import; the page's import brings in two of
    // them, o.txt and ok/k.txt.
    for (const std::string& e : tree) {
        SCOPED_TRACE(e);
        EXPECT_TRUE(Known(QString::fromStdString("docs/viastore/" + e)));
    }
    for (const char* e : {"docs/viapage/.hid/h.txt", "docs/viapage/flt/f.txt", "docs/viapage/ok/.deep/d.txt"}) {
        SCOPED_TRACE(e);
        EXPECT_FALSE(Known(e));
    }
    EXPECT_TRUE(Known("docs/viapage/o.txt"));
    EXPECT_TRUE(Known("docs/viapage/ok/k.txt"));
    Store()->WaitUpdateTotal();
}

TEST_F(MonitorImport, WhileItRunsTheDialogTakesNoInput) {
    Make({"docs/imp/a.txt"});
    OpenPage();
    m_dialog->show();
    MonitorByTab("docs/imp");
    std::promise<void> release;
    // The gate is stored as a copyable function object, and a plain std::future cannot be copied;
    // a shared one can.
    std::shared_future<void> released = release.get_future().share();
    QWidget* modal = nullptr;
    bool radioBefore = false, radioAfter = false;
    // Checked on the UI thread while the worker waits at its start.
    auto check = [&] {
        modal = QApplication::activeModalWidget();
        // A click through the window system on the not-monitored button is refused.
        CRadioButton* radio = Tab()->RadioNot();
        radioBefore = radio->isChecked();
        QWindow* window = m_dialog->windowHandle();
        if (window) QTest::mouseClick(window, Qt::LeftButton, {}, radio->mapTo(m_dialog.get(), QPoint(6, 10)));
        radioAfter = radio->isChecked();
        release.set_value();
    };
    // The gate runs on the worker. It posts the check to the UI thread and then blocks until the
    // check releases it, so the import is certain to be still running while the click is tried.
    // The posted call is handled by the event loop of the modal window.
    Tab()->SetWorkerGate([released, &check] {
        QMetaObject::invokeMethod(qApp, check, Qt::QueuedConnection);
        released.wait();
    });
    Apply();
    // The click went through the window system because a modal window blocks input there. An event
    // sent directly to the widget would bypass the block and prove nothing.
    EXPECT_EQ(modal, Tab()->ImportWindow());
    EXPECT_EQ(radioBefore, radioAfter);
    // The same click once the import is over reaches the button.
    CRadioButton* radio = Tab()->RadioNot();
    // The control for the check above: the same point is clicked in the same way, so the earlier
    // refusal came from the modal window and not from a click that missed the button.
    QTest::mouseClick(m_dialog->windowHandle(), Qt::LeftButton, {}, radio->mapTo(m_dialog.get(), QPoint(6, 10)));
    EXPECT_NE(radio->isChecked(), radioBefore);
    EXPECT_TRUE(Known("docs/imp/a.txt"));
    EXPECT_FALSE(Tab()->ImportWindow()->isVisible());
    // The gate refers to locals of this test, and its promise can be fulfilled only once. It must
    // be gone before another import could run it.
    Tab()->SetWorkerGate(nullptr);

    // A save with nothing pending still returns.
    Tab()->Save();
    Store()->WaitUpdateTotal();
}

TEST_F(MonitorImport, AFailingInsertLeavesTheRestAndTheWalkGoesOn) {
    Make({"docs/imp/a.txt", "docs/imp/bad.txt", "docs/imp/z.txt", "docs/imp/nofolder/n.txt",
          "docs/imp/nofolder/deep/m.txt", "docs/imp/later/l.txt"});
    CDBBase& raw = m_env->Raw(CDBProcess::kQz);
    // Triggers make chosen inserts fail inside SQLite, so the import meets a real database error.
    // ABORT undoes just the failing statement and leaves earlier rows in place.
    ASSERT_TRUE(raw.ExecuteSql("CREATE TRIGGER fail_doc BEFORE INSERT ON Document WHEN NEW.DocName = 'bad.txt' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                               {}, true));
    ASSERT_TRUE(raw.ExecuteSql("CREATE TRIGGER fail_folder BEFORE INSERT ON Folder WHEN NEW.FolderName = 'nofolder' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                               {}, true));
    OpenPage();
    MonitorByTab("docs/imp");
    Apply();
    for (const char* e : {"docs/imp/a.txt", "docs/imp/z.txt", "docs/imp/later/l.txt"}) EXPECT_TRUE(Known(e)) << e;
    // One refused document costs only itself. A refused folder costs everything below it, because
    // its files and sub-folders would have no parent record to belong to.
    for (const char* e : {"docs/imp/bad.txt", "docs/imp/nofolder/n.txt", "docs/imp/nofolder/deep/m.txt"})
        EXPECT_FALSE(Known(e)) << e;
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Folder WHERE FolderName = 'deep';"), 0);
    Store()->WaitUpdateTotal();
}

TEST_F(MonitorImport, CountersAreWide) {
    OpenPage();
    // 40000 actions and 33000 insertions both pass 32767, where a signed 16-bit counter would turn
    // negative.
    ASSERT_TRUE(Reveal("desk/b"));
    // Past the 16-bit range the numbers keep counting up.
    for (int i = 0; i < 40000; ++i) Tab()->AddFolderChangeStateAction(Path("desk/b"), i % 2 ? 2 : 0);
    EXPECT_EQ(Tab()->ActionCount(), 40000);
    // The last index, 39999, is odd, so the final state is 2. All 40000 actions for the one path
    // fold into a single entry.
    EXPECT_EQ(Pending(), std::vector<std::string>{"desk/b~2"});
    const int64_t before = Tab()->NodeCount();
    for (int i = 0; i < 33000; ++i) Tab()->InsertMapNode(Path("desk/b"));
    // Inserting a path that is already present still raises the count, and the lookup below must
    // still lead to the same folder.
    EXPECT_EQ(Tab()->NodeCount(), before + 33000);
    EXPECT_EQ(Tab()->NodePath(Tab()->GetItemFromPath(Path("desk/b"))), Path("desk/b"));
}

}  // namespace
