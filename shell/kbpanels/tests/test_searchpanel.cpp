// The search panel on a real store with real files.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QDBusConnection>

#include <atomic>
#include <mutex>

#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZHostTypes.h"
#include "secretsvc/SecretService.h"

#include "qzplatform/HiddenWindow.h"

#include "KbFixture.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/KbPrompter.h"
#include "kbpanels/SearchPanel.h"
#include "qzshell/PluginCall.h"
#include "qzshell/QZApp.h"
#include "skin/SearchListCtrl.h"
#include "skin/SkinExp.h"
#include "skin/SmallControls.h"

using kbfixture::U;

namespace {

// Runs a live search panel against a store, a library of three files on disk and one site, and
// checks the rows, the disk, the prompts and the calls that reach the desktop, the session bus and
// the stub libraries. Search returns a request number and the rows arrive later through the event
// loop, so a test pumps events until FilledRequest reaches that number before it selects a row.
// Rows are picked by their text and the panel's command handlers are then called directly. Some
// tests change process-wide state, such as URL handlers and environment variables, and clear or
// restore it at their end.
class SearchPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        KbPrompter::Set(&prompter);
        env = std::make_unique<kbfixture::StoreEnv>();
        lib = std::make_unique<kbfixture::Library>(
            *env, "lib", std::vector<std::string>{"alpha report.doc", "beta.txt", "gamma.txt"});
        // Only the first file holds both words and gamma.txt holds neither, so "harbour" finds two
        // files and "budget" one.
        env->SetText(lib->DocId("alpha report.doc"), u"harbour budget");
        env->SetText(lib->DocId("beta.txt"), u"harbour");
        site = env->AddSite(u"Portal", u"https://portal.example.test/");
        panel = std::make_unique<CSearchPanel>();
        panel->resize(260, 400);
    }
    void TearDown() override {
        // The reverse of SetUp: the panel goes before the library and store it searches, and the
        // prompter pointer is cleared last.
        panel.reset();
        lib.reset();
        env.reset();
        KbPrompter::Set(nullptr);
    }
    // Searches the text and waits for its hits.
    QStringList Run(const QString& text) {
        panel->SearchEdit()->setText(text);
        const int request = panel->Search();
        Wait(request);
        return Names();
    }
    // Pumps the event loop for up to ten seconds. The loop stops at any number not below the
    // request, but the check asks for the exact one, so a later search that overtakes it fails. A
    // failed ASSERT returns from this helper only, not from the test.
    void Wait(int request) {
        QElapsedTimer t;
        t.start();
        while (panel->FilledRequest() < request && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(panel->FilledRequest(), request);
    }
    QStringList Names() const {
        QStringList n;
        for (int i = 0; i < panel->List()->topLevelItemCount(); ++i) n << panel->List()->topLevelItem(i)->text(0);
        return n;
    }
    // Makes the first row with this name current; with no such row it returns null and leaves the
    // current row as it was.
    QTreeWidgetItem* Select(const QString& name) {
        for (int i = 0; i < panel->List()->topLevelItemCount(); ++i)
            if (panel->List()->topLevelItem(i)->text(0) == name) {
                panel->List()->setCurrentItem(panel->List()->topLevelItem(i));
                return panel->List()->topLevelItem(i);
            }
        return nullptr;
    }

    kbfixture::RecPrompter prompter;
    std::unique_ptr<kbfixture::StoreEnv> env;
    std::unique_ptr<kbfixture::Library> lib;
    std::unique_ptr<CSearchPanel> panel;
    int site = 0;
};

TEST_F(SearchPanelTest, WordsAndMissingFiles) {
    EXPECT_EQ(Run(QString()), (QStringList{"Portal", "alpha report.doc", "beta.txt", "gamma.txt"}));
    EXPECT_EQ(Run(QStringLiteral("harbour")), (QStringList{"alpha report.doc", "beta.txt"}));
    // Two words split by an ideographic space must both match.
    EXPECT_EQ(Run(QStringLiteral("harbour\u3000budget")), (QStringList{"alpha report.doc"}));

    // A file out of reach: no row, its document kept.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(lib->Path("gamma.txt"))));
    EXPECT_EQ(Run(QString()), (QStringList{"Portal", "alpha report.doc", "beta.txt"}));
    EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE DocID = ?;",
                         {QString::fromStdU16String(lib->DocId("gamma.txt")).toLongLong()}),
              1);
}

// The rows left out are the files not there, whether their folder holds many hits (listed
// once) or few (asked file by file): a dangling link is not there, a link to a file and a
// folder are.
TEST(SearchPanelRows, FilesNotThereAreLeftOut) {
    // The first folder gets 45 hits and the second three, so both ways of checking meet a missing
    // file and a dangling link.
    QTemporaryDir many, few;
    std::vector<stSearchRst> hits;
    QStringList expected;
    // Adds a file hit with the next number as its id, from "1" up, and expects a row for it only
    // when there is true.
    const auto hit = [&](const QString& folder, const QString& name, bool there) {
        const QString path = folder + u'/' + name;
        hits.push_back({1, QString::number(hits.size() + 1).toStdU16String(), name.toStdU16String(), path.toStdU16String()});
        if (there) expected << name;
    };
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("file %1.txt").arg(i);
        ASSERT_TRUE(QFile(many.filePath(name)).open(QIODevice::WriteOnly));
        hit(many.path(), name, true);
    }
    ASSERT_TRUE(QFile(many.filePath(QStringLiteral("文件.doc"))).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(many.filePath("file 1.txt"), many.filePath("link.txt")));
    // The target gone.txt is never made, so the link's own entry is in the folder but leads
    // nowhere: a plain listing by name would wrongly count it.
    ASSERT_TRUE(QFile::link(many.filePath("gone.txt"), many.filePath("dangling.txt")));
    ASSERT_TRUE(QDir(many.path()).mkdir("folder"));
    ASSERT_TRUE(QFile(few.filePath("alone.txt")).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(few.filePath("gone.txt"), few.filePath("dangling.txt")));
    hit(many.path(), QStringLiteral("文件.doc"), true);
    hit(many.path(), "missing.txt", false);
    hit(many.path(), "link.txt", true);
    hit(many.path(), "dangling.txt", false);
    hit(many.path(), "folder", true);
    hit(few.path(), "alone.txt", true);
    hit(few.path(), "missing.txt", false);
    hit(few.path(), "dangling.txt", false);
    hits.push_back({2, u"900", u"a site", u""});
    expected << "a site";
    // Not added to expected: a relative path gets no row.
    hits.push_back({1, u"901", u"relative.txt", u"relative.txt"});

    CSearchListCtrl list;
    list.setColumnCount(3);
    CSearchPanel::FillRows(&list, hits);
    QStringList names;
    for (int i = 0; i < list.topLevelItemCount(); ++i) names << list.topLevelItem(i)->text(0);
    EXPECT_EQ(names, expected);
}

// Records the window messages it is sent or posted.
class MessageLog : public QWidget {
public:
    std::vector<uint32_t> got;

protected:
    bool event(QEvent* e) override {
        // The cast separates window messages from ordinary Qt events, which still go to QWidget.
        if (const auto* m = dynamic_cast<const qzplat::CMessageEvent*>(e)) {
            got.push_back(m->msg);
            return true;
        }
        return QWidget::event(e);
    }
};

TEST_F(SearchPanelTest, TheSearchAreaGrowsAndShrinks) {
    MessageLog page;
    panel->setParent(&page);
    Run(QStringLiteral("beta"));
    QTest::keyClick(panel->SearchEdit(), Qt::Key_Escape);
    // A posted message is delivered only by the event loop, so this runs before the log is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.got, (std::vector<uint32_t>{CSearchPanel::kMsgSearchStarted, CSearchPanel::kMsgRestored}));
    // page is a local widget and would delete its child panel when it goes, which the fixture's
    // unique_ptr owns; detaching prevents a double delete.
    panel->setParent(nullptr);
}

TEST_F(SearchPanelTest, OnlyTheLatestSearchFills) {
    // The empty text would give four rows and "budget" gives one, so a late fill from the first
    // search would show in the names.
    panel->SearchEdit()->setText(QString());
    const int first = panel->Search();
    panel->SearchEdit()->setText(QStringLiteral("budget"));
    const int second = panel->Search();
    ASSERT_GT(second, first);
    Wait(second);
    // Let the first one's hand-over arrive too, whenever it does.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(panel->FilledRequest(), second);
    EXPECT_EQ(Names(), (QStringList{"alpha report.doc"}));
}

TEST_F(SearchPanelTest, CopyNamesNumberFromTwo) {
    Run(QStringLiteral("beta"));
    const QString folder = QString::fromStdString(lib->Path());
    ASSERT_TRUE(Select(QStringLiteral("beta.txt")));
    panel->OnCopy();
    QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 4) << files.join(u',').toStdString();
    Run(QStringLiteral("beta"));
    ASSERT_TRUE(Select(QStringLiteral("beta.txt")));
    panel->OnCopy();
    Run(QStringLiteral("beta"));
    ASSERT_TRUE(Select(QStringLiteral("beta.txt")));
    panel->OnCopy();
    files = QDir(folder).entryList(QDir::Files, QDir::Name);
    int numbered2 = 0, numbered3 = 0, plain = 0;
    for (const QString& f : files) {
        if (f == u"beta.txt") continue;
        // The numbered endings are tested first because "2beta.txt" also ends with "beta.txt".
        if (f.endsWith(QStringLiteral("2beta.txt"))) ++numbered2;
        else if (f.endsWith(QStringLiteral("3beta.txt"))) ++numbered3;
        else if (f.endsWith(QStringLiteral("beta.txt"))) ++plain;
    }
    // The first copy carries no number; the second gets 2 and the third 3.
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(numbered2, 1);
    EXPECT_EQ(numbered3, 1);
}

TEST_F(SearchPanelTest, RenameChecks) {
    // Made on disk and not added to the store here, so the name check has to look at the folder.
    QFile taken(QString::fromStdString(lib->Path()) + QStringLiteral("/taken.doc"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    Run(QString());
    QTreeWidgetItem* row = Select(QStringLiteral("alpha report.doc"));
    ASSERT_TRUE(row);
    const struct {
        QString typed;
        const char* message;  // empty: renamed
        const char* shown;
    } cases[] = {
        {QStringLiteral("taken"), "qz.searchpanel.filenameexist", nullptr},  // the name is taken
        {QStringLiteral("a/b"), "docshelf.msg.invalidname", nullptr},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "docshelf.msg.invalidname", nullptr},
        {QStringLiteral("summary"), "", "summary.doc"},  // the extension comes back
        {QStringLiteral("final.doc"), "", "final.doc"},  // not twice
    };
    for (const auto& c : cases) {
        prompter.messages.clear();
        // A refused name leaves the editor open, so the next case types into the same one.
        // "summary" is the first to succeed and closes it, so "final.doc" starts a new rename.
        if (!panel->IsRenaming()) {
            panel->List()->setCurrentItem(row);
            panel->OnRename();
        }
        ASSERT_TRUE(panel->IsRenaming()) << c.typed.toStdString();
        panel->RenameEdit()->setText(c.typed);
        panel->CommitRename(true);
        if (*c.message) {
            ASSERT_EQ(prompter.messages.size(), 1u) << c.typed.toStdString();
            EXPECT_EQ(prompter.messages[0], c.message) << c.typed.toStdString();
            EXPECT_TRUE(panel->IsRenaming()) << "reopened: " << c.typed.toStdString();
        } else {
            EXPECT_TRUE(prompter.messages.empty()) << c.typed.toStdString();
            EXPECT_EQ(row->text(0), QString::fromUtf8(c.shown));
            // The path column must follow the rename, since it has to name a file that now exists.
            EXPECT_TRUE(QFileInfo::exists(row->text(CSearchPanel::kPath))) << c.typed.toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(lib->Path()) + QStringLiteral("/final.doc")));

    // A site is never renamed.
    Select(QStringLiteral("Portal"));
    prompter.messages.clear();
    panel->OnRename();
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"qz.searchpanel.sitecannotrename"});
}

TEST_F(SearchPanelTest, DeleteGoesToTheTrash) {
    QTemporaryDir data;
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    // The desktop trash lies under this folder, so the deleted file lands in the temporary one and
    // not in the user's own trash.
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    Run(QString());
    ASSERT_TRUE(Select(QStringLiteral("beta.txt")));
    panel->OnDelete();
    // OnDelete starts a search of its own; its number comes from LastRequest, and the names are
    // read after that search has filled the list.
    Wait(panel->LastRequest());
    EXPECT_FALSE(Names().contains(QStringLiteral("beta.txt")));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(lib->Path("beta.txt"))));
    EXPECT_TRUE(QFileInfo::exists(data.path() + QStringLiteral("/Trash/files/beta.txt")));
    // qgetenv gives an empty array for an unset variable, so an unset one ends unset again instead
    // of set to an empty text.
    if (old.isEmpty()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", old);
}

}  // namespace

namespace {

// Records the addresses the desktop was asked to open.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // setUrlHandler finds this slot by the name "Open", so the name and the QUrl parameter must
    // stay as they are.
    void Open(const QUrl& url) { opened.append(url); }
};

TEST_F(SearchPanelTest, SiteClicksAndThePopup) {
    UrlSink sink;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "Open");
    auto shared = std::make_shared<CFileViewShow>();
    QObject receiver;
    panel->SetFileView(shared, &receiver);
    panel->show();
    Run(QString());

    // A site opens at once and shows no pop-up.
    ASSERT_TRUE(Select(QStringLiteral("Portal")));
    panel->OnClickRow();
    EXPECT_EQ(sink.opened, QList<QUrl>{QUrl(QStringLiteral("https://portal.example.test/"))});
    EXPECT_FALSE(panel->IsPopupTimerActive());

    // A click then a double-click (open) within the 500 ms: no pop-up.
    ASSERT_TRUE(Select(QStringLiteral("beta.txt")));
    panel->OnClickRow();
    EXPECT_TRUE(panel->IsPopupTimerActive());
    panel->OnOpen();
    // The test calls the timer handler by hand instead of waiting. After an open, even a late
    // timeout must show nothing.
    panel->OnPopupTimer();
    EXPECT_FALSE(shared->IsWndShowing());

    // A click alone: the pop-up, kept while the cursor is inside it, closed once it left.
    panel->OnClickRow();
    panel->OnPopupTimer();
    ASSERT_TRUE(shared->IsWndShowing());
    EXPECT_TRUE(panel->IsKeepAliveActive());
    // Each OnKeepAlive call looks at where the cursor is: the centre of the frame keeps the
    // pop-up, a point far outside closes it and stops the timer.
    QCursor::setPos(shared->Frame()->mapToGlobal(shared->Frame()->rect().center()));
    panel->OnKeepAlive();
    EXPECT_TRUE(shared->IsWndShowing());
    QCursor::setPos(5000, 5000);
    panel->OnKeepAlive();
    EXPECT_FALSE(shared->IsWndShowing());
    EXPECT_FALSE(panel->IsKeepAliveActive());
    EXPECT_EQ(panel->FileView(), shared);

    // Cross search: the same window in its own mode, down to the bottom of the panel's window.
    panel->OnCrossSearch();
    ASSERT_TRUE(shared->IsWndShowing());
    EXPECT_EQ(shared->Frame()->height(), panel->height() + 32);
    // The handler points at the local sink, so it is removed before the sink goes.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

// A file manager on the private session bus, served on a thread of its own so that the
// panel's blocking call is answered.
class FileManagerService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Guards shown, which the bus thread writes and the test reads.
    std::mutex lock;
    QStringList shown;
public slots:
    void ShowItems(const QStringList& uris, const QString& startup) {
        std::lock_guard<std::mutex> g(lock);
        // A call is stored flat, its URIs followed by the startup text, so one file leaves two
        // entries.
        shown << uris;
        shown << startup;
    }
};

class BusThread : public QThread {
public:
    explicit BusThread(FileManagerService* service) : m_service(service) {}
    std::atomic<int> state{0};  // 1 registered, -1 failed
protected:
    void run() override {
        // A connection of its own name keeps the service apart from the connection the panel uses
        // in the same process.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fm"));
        // The object is exported before the name is claimed, so a caller that finds the name also
        // finds the object.
        const bool ok = bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), m_service,
                                           QDBusConnection::ExportAllSlots) &&
                        bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
        state = ok ? 1 : -1;
        // Calls are served in this loop. quit() ends it, and the name is then given up, so a later
        // lookup finds no file manager.
        exec();
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fm"));
    }
private:
    FileManagerService* m_service;
};

TEST_F(SearchPanelTest, DefaultOpenSitesAndShowInFolder) {
    ASSERT_TRUE(qztest::SecretService::Start()) << "a private session bus";
    UrlSink web, files;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &web, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "Open");
    // The host's sign-on rewrites the site's address.
    ::setenv("QZ_MODULE_DIR", "/nonexistent-folder", 1);
    CQZApp host;
    tagSsoInfo sso;
    sso.domain = "example.test";
    sso.host = "*";
    sso.expiry = ~uint64_t(0);
    sso.cookie = "c=1";
    sso.forwardhtml = "https://sso.example.test/fw";
    host.Set("QZ", QZ_PARAM_SSOINFO, nullptr, &sso);
    QObject mainWindow;
    panel->SetHost(&host, &mainWindow);
    Run(QString());

    ASSERT_TRUE(Select(QStringLiteral("Portal")));
    panel->OnDefaultOpen();
    panel->OnClickRow();
    // Forward address, then "?" with the cookie, then "&url=" with the site's address as it
    // stands, unescaped.
    const QUrl signedOn(QStringLiteral("https://sso.example.test/fw?c=1&url=https://portal.example.test/"));
    EXPECT_EQ(web.opened, (QList<QUrl>{signedOn, signedOn}));

    // A file opens with its default program, even a kind the client edits itself.
    ASSERT_TRUE(Select(QStringLiteral("alpha report.doc")));
    panel->OnDefaultOpen();
    EXPECT_EQ(files.opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(lib->Path("alpha report.doc")))});
    files.opened.clear();

    // Show in folder: the file manager selects the file when it is on the bus ...
    FileManagerService service;
    BusThread thread(&service);
    // Its slots run in the thread it belongs to. Left in the test's thread, ShowItems could not
    // run while OnShowInFolder blocks that thread.
    service.moveToThread(&thread);
    thread.start();
    QElapsedTimer t;
    t.start();
    while (thread.state == 0 && t.elapsed() < 5000) QThread::msleep(5);
    ASSERT_EQ(thread.state, 1);
    ASSERT_TRUE(Select(QStringLiteral("beta.txt")));
    panel->OnShowInFolder();
    {
        std::lock_guard<std::mutex> g(service.lock);
        EXPECT_EQ(service.shown, (QStringList{QUrl::fromLocalFile(QString::fromStdString(lib->Path("beta.txt"))).toString(),
                                              QString()}));
    }
    EXPECT_TRUE(files.opened.isEmpty());
    thread.quit();
    // Waiting makes sure the bus name is released before the next call, which must take the other
    // way.
    thread.wait();

    // ... else the folder is opened.
    panel->OnShowInFolder();
    EXPECT_EQ(files.opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(lib->Path()))});
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ::unsetenv("QZ_MODULE_DIR");
}

TEST_F(SearchPanelTest, AttributesAndTaggingThroughTheirLibraries) {
    Run(QString());
    const std::string folder = std::string(QZ_TEST_BIN) + "/../tests";
    // dlopen hands back the same library when the host loads this file again, so the logs read
    // here are those the panel's calls write.
    void* attrib = ::dlopen((folder + "/qzattrib.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    void* smart = ::dlopen((folder + "/smart.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(attrib && smart) << ::dlerror();
    auto attribLog = reinterpret_cast<const char* (*)()>(::dlsym(attrib, "QzAttribStubLog"));
    auto attribReset = reinterpret_cast<void (*)()>(::dlsym(attrib, "QzAttribStubReset"));
    auto smartLog = reinterpret_cast<const char* (*)()>(::dlsym(smart, "SmartStubLog"));
    auto smartReset = reinterpret_cast<void (*)()>(::dlsym(smart, "SmartStubClear"));
    ASSERT_TRUE(attribLog && attribReset && smartLog && smartReset);
    auto attribFlags = reinterpret_cast<const char* (*)()>(::dlsym(attrib, "QzAttribStubFlags"));
    ASSERT_TRUE(attribFlags);
    attribReset();
    smartReset();
    if (!skin::SkinExp::GetSkin()) skin::SkinExp::GetInstance()->CreateSkin();
    // The host's loader finds the libraries in the module folder.
    ::setenv("QZ_MODULE_DIR", folder.c_str(), 1);
    CQZApp host;
    panel->OnAttributes();
    EXPECT_STREQ(attribLog(), "") << "no host calls given: nothing";
    panel->SetPluginCall(std::make_shared<qzshell::CPluginCall>(host));
    // The stub logs its owner as a decimal number, here the panel's address.
    const std::string self = std::to_string(reinterpret_cast<unsigned long long>(panel.get()));

    ASSERT_TRUE(Select(QStringLiteral("beta.txt")));
    panel->OnAttributes();
    EXPECT_EQ(std::string(attribLog()), "DoModal(" + lib->Path("beta.txt") + ",1," + self + ")\n");
    EXPECT_STREQ(attribFlags(), "1") << "the modal flag is up during the dialog";
    panel->OnSmartTag();
    EXPECT_STREQ(smartLog(), "") << "queued, not run inside the command";
    QCoreApplication::sendPostedEvents(panel.get());
    EXPECT_EQ(std::string(smartLog()), "DoModal(1," + kbfixture::N(lib->DocId("beta.txt")) + ",) on ui\n");

    // A site: its own attribute dialog, no tagging, no folder.
    attribReset();
    smartReset();
    prompter.messages.clear();
    ASSERT_TRUE(Select(QStringLiteral("Portal")));
    panel->OnAttributes();
    // A site passes its id where a file passes its path, and 2 where a file passes 1.
    EXPECT_EQ(std::string(attribLog()), "SDoModal(" + std::to_string(site) + ",2," + self + ")\n");
    panel->OnSmartTag();
    // Flushed although nothing is expected, so that a wrongly queued call would show in the log.
    QCoreApplication::sendPostedEvents(panel.get());
    EXPECT_STREQ(smartLog(), "");
    panel->OnShowInFolder();
    // The list was cleared before the site was selected, so this single entry also shows that the
    // attribute and tagging commands gave no prompt.
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"fileview.msg.sitenopath"});
    ::unsetenv("QZ_MODULE_DIR");
}

}  // namespace

#include "test_searchpanel.moc"
