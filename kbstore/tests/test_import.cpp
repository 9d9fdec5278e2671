// The monitored-folder import on real trees, with and without its window, and desktop.ini.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "KbFixture.h"
#include "global/FileProcess.h"
#include "global/MonitorImport.h"
#include "qzbase/IniFile.h"

using namespace kbfixture;
namespace fs = std::filesystem;

namespace {

// The helpers here let a test describe a directory tree in a few strings and then ask the store
// what the import made of it. The members are initialised in the order they are declared: store
// and top are both taken from env, so env has to stay first.
class KbImport : public ::testing::Test {
protected:
    StoreEnv env;
    CDBProcess* store = env.Store();
    CFileProcess files;
    // This is only a path. The directory appears when Make creates the first entry below it, so a
    // test has to call Make before it imports top.
    std::string top = env.FilesRoot() + "/docs";

    // Entries are relative to top. One ending in a slash becomes a directory; another becomes a
    // file, with its parent directories made first, so "sub/deep/d.txt" needs no entry for "sub/".
    // An entry must not be empty because back() is read at once. Later calls add to the tree that
    // is already there.
    void Make(const std::vector<std::string>& entries) {
        for (const std::string& e : entries) {
            if (e.back() == '/') {
                fs::create_directories(top + "/" + e);
            } else {
                fs::create_directories(fs::path(top + "/" + e).parent_path());
                std::ofstream(top + "/" + e) << "text of " << e;
            }
        }
    }
    // The lookup answers "0" for a path without a document, so the test is against that text and
    // not against an empty string.
    bool Known(const std::string& entry) { return store->GetDocIDFromURL(U(top + "/" + entry)) != u"0"; }
    int64_t Rows(const char* sql, const CDBParams& values = {}) { return env.Count(CDBProcess::kQz, sql, values); }
};

// Counts the paint events of progress windows.
// Counts the import windows shown. (A short walk may end before the window's first paint.)
class ShowCounter : public QObject {
public:
    int shows = 0;
    // Returning false lets each event go on to its receiver, so counting does not disturb the
    // window being watched. The cast lets only import windows count, not their child widgets.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && dynamic_cast<CMonitorImport*>(object)) ++shows;
        return false;
    }
};

}  // namespace

TEST(KbImportRules, BarPositionAndNames) {
    // The position is the percentage rounded down: 2 of 150 is 1.33 and gives 1, and 149 of 150 is
    // 99.3 and gives 99, so the bar is not full before the last file. A total of 0 gives 100,
    // which avoids a division by zero.
    struct Bar {
        int done, total, position;
    } bars[] = {{1, 150, 0}, {2, 150, 1}, {75, 150, 50}, {149, 150, 99}, {150, 150, 100}, {0, 0, 100}, {0, 5, 0}};
    for (const Bar& b : bars) {
        SCOPED_TRACE(std::to_string(b.done) + "/" + std::to_string(b.total));
        EXPECT_EQ(CFileProcess::ImportProgress(b.done, b.total), b.position);
    }
    // Only the last extension counts, and its case does not: "A.TMP" is refused while "a.tmp.txt"
    // is taken. A leading dot refuses a file whatever follows it.
    struct Name {
        const char16_t* name;
        bool imported;
    } names[] = {{u"a.txt", true},      {u"~$a.docx", false}, {u"a.tmp", false},       {u"A.TMP", false},
                 {u".hidden", false},   {u".~lock.a.odt#", false}, {u"desktop.ini", false}, {u"a.tmp.txt", true},
                 {u"报告.doc", true}};
    for (const Name& n : names) {
        SCOPED_TRACE(N(n.name));
        EXPECT_EQ(CFileProcess::IsImportedName(n.name), n.imported);
    }
}

TEST_F(KbImport, QuietImportWalksTheTree) {
    Make({"a.txt", "~$a.txt", "b.tmp", ".hidden.txt", ".~lock.a.txt#", "sub/c.txt", "sub/deep/d.txt", ".git/e.txt",
          "empty/", "skip/f.txt", "kept/g.txt"});
    // The link points back to the top of the tree. A walk that followed it would meet the same
    // files again under sub/loop, which the checks on "loop" below would show.
    fs::create_directory_symlink(top, top + "/sub/loop");
    // Hidden folders are walked; the filter list is the settings page's, not this walk's.
    ASSERT_TRUE(store->InsertFiterInfo2XML({{U(top + "/skip"), 1}, {U(top + "/kept"), 0}}));
    ASSERT_EQ(files.MonitorOneFolder(U(top), true), 1);
    for (const char* e : {"a.txt", "sub/c.txt", "sub/deep/d.txt", ".git/e.txt", "skip/f.txt", "kept/g.txt"}) {
        SCOPED_TRACE(e);
        EXPECT_TRUE(Known(e));
    }
    for (const char* e : {"~$a.txt", "b.tmp", ".hidden.txt", ".~lock.a.txt#", "sub/loop/a.txt"}) {
        SCOPED_TRACE(e);
        EXPECT_FALSE(Known(e));
    }
    // Of the ten files made above, four have refused names. The count also shows that nothing was
    // registered twice through the link.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document;"), 6);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Folder WHERE FolderName = 'loop';"), 0);
    EXPECT_EQ(store->GetFolderPathMonitorStatus(U(top)), 2);
    std::vector<std::u16string> monitored;
    store->GetXMLMonitorPathInfo(monitored);
    EXPECT_EQ(monitored, std::vector<std::u16string>{U(top)});
    store->WaitUpdateTotal();

    // Known already: only the status is set; a new file is not registered by this call.
    Make({"later.txt"});
    // Status 1 is set on purpose: the import left it at 2, so without this step the check for 2
    // below would pass even if the second call did nothing.
    store->SetOneFolderMonitorStatus(store->GetFolderIDFromURL(U(top)), u"1");
    ASSERT_EQ(files.MonitorOneFolder(U(top), true), 1);
    EXPECT_FALSE(Known("later.txt"));
    EXPECT_EQ(store->GetFolderPathMonitorStatus(U(top)), 2);
    EXPECT_EQ(files.MonitorOneFolder(u"", true), 0);
}

TEST_F(KbImport, AFolderKnownUnderAnotherParentIsReattached) {
    Make({"sub/x.txt"});
    // The row of "sub" exists, hanging under another folder.
    std::u16string other = store->InsertFolder(u"other", u"0", u"0", U(env.FilesRoot()), u"0", u"0", u"");
    // The path places this row below top while its parent id names the other folder. The import
    // has to find it by path and name and correct the parent, not add a second row.
    std::u16string sub = store->InsertFolder(u"sub", other, u"0", U(top), u"0", u"0", u"");
    ASSERT_EQ(files.MonitorOneFolder(U(top), true), 1);
    std::u16string docs = store->GetFolderIDFromURL(U(top));
    stFolderInfo info;
    // The row is read by the id it had before the import, so a matching parent shows that the old
    // row itself was changed.
    store->GetFolderInfoFromFolderID(sub, &info);
    EXPECT_EQ(info.ParentFolderID, docs);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Folder WHERE FolderName = 'sub';"), 1);
    EXPECT_TRUE(Known("sub/x.txt"));
}

TEST_F(KbImport, UnitsOfAThousandFiles) {
    std::vector<std::string> entries;
    // 2100 files make two full units and a remainder of 100, so a loss at a unit's edge or in the
    // last, short unit would show in the totals.
    for (int i = 0; i < 2100; ++i) entries.push_back("many/f" + std::to_string(i) + ".txt");
    Make(entries);
    ASSERT_EQ(files.MonitorOneFolder(U(top), true), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document;"), 2100);
    // The contents are in another database than the documents, so they are counted separately;
    // both have to cover the same 2100 files.
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent;"), 2100);
}

TEST_F(KbImport, WithItsWindowTheImportShowsAndCloses) {
    // Widgets need a QApplication. Under a plain QCoreApplication the cast gives null and the test
    // is skipped before any window is asked for.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) GTEST_SKIP() << "no widgets here";
    std::vector<std::string> entries;
    for (int i = 0; i < 150; ++i) entries.push_back("f" + std::to_string(i) + ".txt");
    Make(entries);
    ShowCounter counter;
    // The import creates its window itself and hands out no pointer to it, so the filter sits on
    // the application, where it sees the window's events.
    qApp->installEventFilter(&counter);
    ASSERT_EQ(files.MonitorOneFolder(U(top), false), 1);
    qApp->removeEventFilter(&counter);
    EXPECT_GT(counter.shows, 0);
    // From a worker the same call is quiet: no window is made off the UI thread.
    std::filesystem::create_directories(env.FilesRoot() + "/second");
    std::ofstream(env.FilesRoot() + "/second/s.txt") << "s";
    counter.shows = 0;
    qApp->installEventFilter(&counter);
    // The flag still asks for a window; the thread alone makes the call quiet. The UI thread is
    // blocked in join and handles no events, so an import that waited for it would hang here.
    // Joining first also lets the plain counter be read without a lock.
    std::thread worker([&] { EXPECT_EQ(files.MonitorOneFolder(U(env.FilesRoot() + "/second"), false), 1); });
    worker.join();
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(counter.shows, 0);
    EXPECT_NE(store->GetDocIDFromURL(U(env.FilesRoot() + "/second/s.txt")), u"0");
    // Counting by folder id leaves out s.txt, which belongs to the other imported folder.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document WHERE FolderID = ?;", {std::stoll(N(store->GetFolderIDFromURL(U(top))))}),
              150);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return dynamic_cast<CMonitorImport*>(w) != nullptr; }));
}

TEST_F(KbImport, DesktopIniKeepsForeignLines) {
    Make({"x.txt"});
    std::string ini = top + "/desktop.ini";
    // There are foreign lines both in the section that the import writes to and in a section of
    // their own, so replacing either one whole would be noticed.
    std::ofstream(ini) << "[.ShellClassInfo]\nConfirmFileOp=0\n[Other]\nkey=value\n";
    EXPECT_NE(files.InsertMonitorPathDesktopIni(U(top), u"/icons/lib.png", u"知识库"), 0);
    CIniFile read(U(ini));
    EXPECT_EQ(read.GetStringKeyValue(u"InfoTip", u".ShellClassInfo"), u"知识库");
    EXPECT_EQ(read.GetStringKeyValue(u"IconFile", u".ShellClassInfo"), u"/icons/lib.png");
    // No index is passed in; the insert writes 0 beside the icon file by itself.
    EXPECT_EQ(read.GetStringKeyValue(u"IconIndex", u".ShellClassInfo"), u"0");
    EXPECT_EQ(read.GetStringKeyValue(u"ConfirmFileOp", u".ShellClassInfo"), u"0");
    EXPECT_NE(files.DeleteMonitorPathDesktopIni(U(top)), 0);
    EXPECT_TRUE(fs::exists(ini));
    // The third argument is what comes back for a missing key. The same reader returned the real
    // text before the delete, so its answers follow the file and not an earlier copy.
    EXPECT_EQ(read.GetStringKeyValue(u"InfoTip", u".ShellClassInfo", u"gone"), u"gone");
    EXPECT_EQ(read.GetStringKeyValue(u"key", u"Other"), u"value");
    EXPECT_EQ(read.GetStringKeyValue(u"ConfirmFileOp", u".ShellClassInfo"), u"0");
    // The import does not take the settings file as a document.
    ASSERT_EQ(files.MonitorOneFolder(U(top), true), 1);
    EXPECT_FALSE(Known("desktop.ini"));
    // This test put no desktop.ini in the files root, and the delete answers 0 there.
    EXPECT_EQ(files.DeleteMonitorPathDesktopIni(U(env.FilesRoot())), 0);
}
