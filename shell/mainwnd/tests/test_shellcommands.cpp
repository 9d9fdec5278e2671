// The shell-command intake over real shared-memory areas, on the real store.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QCursor>
#include <QThread>
#include <QWidget>

#include <algorithm>

#include "KbFixture.h"
#include "ShellFixture.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "qzbase/QZSystem.h"
#include "qzbase/QZText.h"
#include "qzmain/ShellCommands.h"
#include "qzshell/PluginCall.h"
#include "qzshell/QZApp.h"
#include "skin/SkinExp.h"
#include "qzbase/ShareMemName.h"

using namespace qzmain;

namespace {

std::u16string U(const std::string& s) { return QZ_Base::Utf8ToUnicode(s); }
std::string N(const std::u16string& s) { return QZ_Base::UnicodeToUtf8(s); }

// Writes an area as the file-manager extension does, from a process of its own.
void WriteArea(const std::u16string& name, const std::u16string& text) {
    QProcess writer;
    writer.start(QStringLiteral(QZ_SHMWRITER), {QString::fromStdU16String(name + u"=" + text)});
    ASSERT_TRUE(writer.waitForFinished(10000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
}

std::u16string Peek(const std::u16string& name) {
    std::u16string text;
    QZ_Base::ReadDataFromShareMem(name, false, text);
    return text;
}

// Reading with the flag set empties the area, which Peek avoids by passing false. Shared-memory
// objects outlast the process that wrote them, so text left by one test could be taken as a
// command by the next.
void ClearAll() {
    for (const char16_t* a : kShellCommandAreas) {
        std::u16string ignored;
        QZ_Base::ReadDataFromShareMem(a, true, ignored);
    }
}

// The prefix is case-sensitive and must stand at the very start. QZ: alone is a command with an
// empty payload, which is not the same as no command.
TEST(ShellCommandText, PrefixAndFields) {
    EXPECT_EQ(CutCommandPrefix(u"QZ:/a/b"), std::optional<std::u16string>(u"/a/b"));
    EXPECT_EQ(CutCommandPrefix(u"QZ:"), std::optional<std::u16string>(u""));
    for (const char16_t* bad : {u"qz:/a", u"Q:/a", u"", u" QZ:/a"}) EXPECT_FALSE(CutCommandPrefix(bad)) << N(bad);

    const std::u16string sep = kShellFieldSeparator;
    // The result has exactly count fields: missing ones come back empty, and separators beyond the
    // last field stay in it as text. With count 3, the parts t, u, a and b give t, u and a third
    // field made of a, the separator and b.
    struct Case {
        std::u16string payload;
        size_t count;
        std::vector<std::u16string> want;
    } cases[] = {
        {u"t" + sep + u"https://x.test/" + sep + u"body", 3, {u"t", u"https://x.test/", u"body"}},
        {u"t" + sep + u"u" + sep + u"a" + sep + u"b", 3, {u"t", u"u", u"a" + sep + u"b"}},  // the last is the rest
        {u"t" + sep + u"u" + sep + u"c", 2, {u"t", u"u" + sep + u"c"}},
        {u"only", 3, {u"only", u"", u""}},
        {u"", 2, {u"", u""}},
        {u"t^^^&&&&*****$u", 2, {u"t^^^&&&&*****$u", u""}},  // a separator one short is text
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandFields(c.payload, c.count), c.want) << N(c.payload);
}

// The owner must be exactly this user, so even an area of uid 0 is refused. Others may read it, as
// 0644 shows; a write bit for the group (0620) or for the rest (0602) is enough to refuse it.
TEST(ShellCommandText, OnlyTheUsersOwnPrivateAreasAreTrusted) {
    const uid_t me = 1000;
    EXPECT_TRUE(IsTrustedArea(me, S_IFREG | 0600, me));
    EXPECT_TRUE(IsTrustedArea(me, S_IFREG | 0644, me));
    EXPECT_FALSE(IsTrustedArea(me, S_IFREG | 0620, me));
    EXPECT_FALSE(IsTrustedArea(me, S_IFREG | 0602, me));
    EXPECT_FALSE(IsTrustedArea(0, S_IFREG | 0600, me));
}

class ShellAreas : public ::testing::Test {
protected:
    void SetUp() override { ClearAll(); }
    void TearDown() override { ClearAll(); }
};

TEST_F(ShellAreas, Passes) {
    // The trigger empty: the command waits in its area.
    WriteArea(u"QZATTRIB", u"QZ:/tmp/a");
    EXPECT_TRUE(ReadShareMemCommands(ReadTrustedArea).empty());
    EXPECT_EQ(Peek(u"QZATTRIB"), u"QZ:/tmp/a");

    // Trigger and two commands: both, in number order, every area cleared.
    WriteArea(u"ADDMONITOR", u"QZ:/tmp/b");
    WriteArea(u"SMARTASS", u"QZ:/tmp/c");
    // The trigger is written last, so a reader that sees it finds the commands in place.
    WriteArea(u"GETTAG", u"1");
    const auto pass = ReadShareMemCommands(ReadTrustedArea);
    // Three come back although two were written in this step: number 1 is the QZATTRIB text still
    // waiting from the step above. ADDMONITOR was written before SMARTASS, yet 2 comes before 4.
    // The texts still carry their QZ: prefix.
    ASSERT_EQ(pass.size(), 3u);
    EXPECT_EQ(pass[0].number, 1);
    EXPECT_EQ(pass[1].number, 2);
    EXPECT_EQ(pass[1].text, u"QZ:/tmp/c");
    EXPECT_EQ(pass[2].number, 4);
    for (const char16_t* a : kShellCommandAreas) EXPECT_EQ(Peek(a), u"") << N(a);

    // The trigger alone: nothing, and it is cleared.
    WriteArea(u"GETTAG", u"1");
    EXPECT_TRUE(ReadShareMemCommands(ReadTrustedArea).empty());
    EXPECT_EQ(Peek(u"GETTAG"), u"");
}

TEST_F(ShellAreas, AnAreaWritableByOthersIsIgnored) {
    WriteArea(u"GETTAG", u"1");
    WriteArea(u"QZATTRIB", u"QZ:/tmp/a");
    const int fd = ::shm_open(QZ_Base::ShareMemObjectName("QZATTRIB").c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // fchmod is not subject to the umask, so the object really gets 0666, writable by everyone.
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ::close(fd);
    EXPECT_TRUE(ReadShareMemCommands(ReadTrustedArea).empty());
    // Left as it is: made private again, it still holds its text.
    const int again = ::shm_open(QZ_Base::ShareMemObjectName("QZATTRIB").c_str(), O_RDWR, 0);
    ASSERT_GE(again, 0);
    ASSERT_EQ(::fchmod(again, 0600), 0);
    ::close(again);
    EXPECT_EQ(Peek(u"QZATTRIB"), u"QZ:/tmp/a");
    ::shm_unlink(QZ_Base::ShareMemObjectName("QZATTRIB").c_str());
}

class ShellDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        shelltest::App();
        env = std::make_unique<kbfixture::StoreEnv>();
        // in.txt and sub belong to the library from the start; new.txt is written after it is
        // made, so that file exists on disk and is unknown to the store. far.txt lies outside the
        // library altogether.
        lib = std::make_unique<kbfixture::Library>(*env, "lib", std::vector<std::string>{"in.txt", "sub/"});
        QFile f(QString::fromStdString(lib->Path("new.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        QFile g(outside.filePath(QStringLiteral("far.txt")));
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.close();
    }
    std::unique_ptr<kbfixture::StoreEnv> env;
    std::unique_ptr<kbfixture::Library> lib;
    QTemporaryDir outside;
};

TEST_F(ShellDispatch, CommandsBecomeRequests) {
    CDBProcess& store = *env->Store();
    const std::u16string in = U(lib->Path("in.txt")), fresh = U(lib->Path("new.txt"));
    const std::u16string far = outside.filePath(QStringLiteral("far.txt")).toStdU16String();
    const std::u16string farDir = outside.path().toStdU16String();
    const std::u16string top = U(lib->Path()), sub = U(lib->Path("sub"));
    // Commands 1 to 3 on a path outside the library turn into kMsgAddMonitor with wParam 1 and a
    // folder as text: the file's parent, or the folder itself. Inside the library, command 3 tells
    // a file (1) from a folder (0), command 4 on a folder already monitored gives wParam 0, and
    // command 7 passes its payload through uncut. Command 1 on a missing file gives no request.
    struct Case {
        int number;
        std::u16string path;
        bool none;
        uint32_t msg, wParam;
        std::u16string text;
        bool posted, added;
    } cases[] = {
        {1, in, false, kMsgAttrib, 1, in, false, false},
        {1, far, false, kMsgAddMonitor, 1, farDir, false, false},
        {1, far + u".missing", true, 0, 0, {}, false, false},
        {2, in, false, kMsgSmartAss, 0, in, false, false},
        {2, far, false, kMsgAddMonitor, 1, farDir, false, false},
        {3, in, false, kMsgSmartTag, 1, in, false, false},
        {3, sub, false, kMsgSmartTag, 0, sub, false, false},
        {3, farDir, false, kMsgAddMonitor, 1, farDir, false, false},
        {3, far, false, kMsgAddMonitor, 1, farDir, false, false},
        {4, top, false, kMsgAddMonitor, 0, top, false, false},
        {7, u"t" + std::u16string(kShellFieldSeparator) + u"https://x.test/", false, kMsgWebSmartAss, 0,
         u"t" + std::u16string(kShellFieldSeparator) + u"https://x.test/", false, false},
        {1, fresh, false, kMsgAttrib, 1, fresh, false, true},  // parent monitored: added
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " " + N(c.path));
        // Taken before the call, because dispatching may itself add the file; comparing both
        // states proves that this call did it.
        const bool before = IsDocOrFolderInMonitor(store, 0, c.path);
        const auto r = DispatchShellCommand(store, c.number, c.path);
        if (c.none) {
            EXPECT_FALSE(r);
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->msg, c.msg);
        EXPECT_EQ(r->wParam, c.wParam);
        EXPECT_EQ(N(r->text), N(c.text));
        EXPECT_EQ(r->posted, c.posted);
        if (c.added) EXPECT_TRUE(!before && IsDocOrFolderInMonitor(store, 0, c.path));
    }
    // SMARTASS of a file the store just takes: the request is posted.
    QFile f(QString::fromStdString(lib->Path("late.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The same command for in.txt, which the store knows already, is not posted. The fresh file
    // under command 1 was added too and still went out unposted, so being new is not enough by
    // itself: the command matters as well.
    const auto r = DispatchShellCommand(store, 2, U(lib->Path("late.txt")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->msg, kMsgSmartAss);
    EXPECT_TRUE(r->posted);
    EXPECT_TRUE(IsDocOrFolderInMonitor(store, 0, U(lib->Path("late.txt"))));
}

// The recording qzattrib.so through the host's loader, with the main window as parent.
class ShellHandlers : public ShellDispatch {
protected:
    void SetUp() override {
        ShellDispatch::SetUp();
        if (!skin::SkinExp::GetSkin()) skin::SkinExp::GetInstance()->CreateSkin();
        const std::string stubs = std::string(QZ_FAKE_MODULE_DIR) + "/..";
        ::setenv("QZ_MODULE_DIR", stubs.c_str(), 1);
        host = std::make_unique<CQZApp>();
        // The test opens the same file the host will load. dlopen gives one shared instance for
        // it, so log and reset see the calls made through the host. The handle is not closed, so
        // both pointers stay valid after the host is gone.
        void* stub = ::dlopen((stubs + "/qzattrib.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(stub, nullptr) << ::dlerror();
        log = reinterpret_cast<const char* (*)()>(::dlsym(stub, "QzAttribStubLog"));
        reset = reinterpret_cast<void (*)()>(::dlsym(stub, "QzAttribStubReset"));
        ASSERT_TRUE(log && reset);
        reset();
        mainWnd = std::make_unique<QWidget>();
        handlers = std::make_unique<CShellCommandHandlers>(mainWnd.get(), std::make_shared<qzshell::CPluginCall>(*host),
                                                           [this] { return env->Store(); });
        me = std::to_string(reinterpret_cast<unsigned long long>(mainWnd.get()));
    }
    void TearDown() override {
        // The handlers go first, since their plug-in call refers to the host. The main window is a
        // member and is destroyed after both.
        handlers.reset();
        host.reset();
        ::unsetenv("QZ_MODULE_DIR");
    }
    void Run(int number, const std::u16string& payload) {
        if (auto r = DispatchShellCommand(*env->Store(), number, payload)) handlers->Handle(*r);
    }
    std::unique_ptr<QWidget> mainWnd;  // made once the application is
    std::unique_ptr<CQZApp> host;
    std::unique_ptr<CShellCommandHandlers> handlers;
    const char* (*log)() = nullptr;
    void (*reset)() = nullptr;
    std::string me;
};

TEST_F(ShellHandlers, AttributeAndMonitorDialogs) {
    Run(1, U(lib->Path("in.txt")));
    Run(1, outside.filePath(QStringLiteral("far.txt")).toStdU16String());
    Run(4, U(lib->Path()));  // monitored already: nothing
    Run(4, outside.path().toStdU16String());
    Run(3, outside.path().toStdU16String());  // a folder outside the library: it may be added
    // Paths are literal: a pattern matches nothing.
    Run(1, U(lib->Path("*.txt")));
    // Six runs give four lines: the folder already monitored and the pattern leave no trace. The
    // far file is offered by its parent folder, so the three FDoModal lines are alike.
    const std::string farDir = outside.path().toStdString();
    EXPECT_EQ(std::string(log()), "DoModal(" + lib->Path("in.txt") + ",1," + me + ")\nFDoModal(" + farDir + "," + me +
                                      ")\nFDoModal(" + farDir + "," + me + ")\nFDoModal(" + farDir + "," + me + ")\n");
}

TEST_F(ShellHandlers, SitesAreFoundWithOrWithoutTheirSlash) {
    const int site = env->AddSite(u"Portal", u"https://portal.example.test/");
    const std::u16string sep = kShellFieldSeparator;
    Run(6, u"Portal" + sep + u"https://portal.example.test");
    Run(6, u"Portal" + sep + u"https://portal.example.test/");
    EXPECT_EQ(std::string(log()),
              "SDoModal(" + std::to_string(site) + ",2," + me + ")\nSDoModal(" + std::to_string(site) + ",2," + me + ")\n");
    // An unknown address becomes one site, found again the next time.
    reset();
    Run(6, u"New" + sep + u"https://new.example.test/x");
    Run(6, u"New" + sep + u"https://new.example.test/x/");
    const std::string lines = log();
    ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
    EXPECT_EQ(lines.substr(0, lines.find('\n')), lines.substr(lines.find('\n') + 1, lines.find('\n')));
    // Two sites in all, Portal and the new one; a second row for the spelling with a slash would
    // make three.
    EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE AppID = 2;"), 2);
}

// The host was built before QZ_MODULE_DIR changes here, so the test relies on the folder being
// looked up when the plug-in is loaded. The payload has four parts but the command takes three, so
// body, the separator and more arrive together.
TEST_F(ShellHandlers, AddSiteGetsItsThreeFields) {
    QTemporaryDir logDir;
    const QString logFile = logDir.filePath(QStringLiteral("plugins.log"));
    ::setenv("FAKEHUB_PLUGIN_LOG", logFile.toUtf8().constData(), 1);
    ::setenv("QZ_MODULE_DIR", QZ_FAKE_PLUGIN_DIR, 1);  // the recording sitemarks.so
    const std::u16string sep = kShellFieldSeparator;
    Run(5, u"Title" + sep + u"https://x.test/a" + sep + u"body" + sep + u"more");
    ::unsetenv("FAKEHUB_PLUGIN_LOG");
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(),
              "sitemarks:AddSite 1,Title,https://x.test/a,body" + N(sep) + "more\n");
}

TEST_F(ShellHandlers, TheInfoPopupAndTimer118) {
    Run(2, U(lib->Path("in.txt")));
    ASSERT_NE(handlers->InfoView(), nullptr);
    EXPECT_TRUE(handlers->InfoView()->IsWndShowing());
    EXPECT_TRUE(handlers->InfoTimerActive());
    // A plug-in dialog open keeps it.
    {
        qzshell::CPluginDialogScope modal;
        handlers->OnInfoTimer();
        EXPECT_NE(handlers->InfoView(), nullptr);
    }
    // With the pointer far from the popup the next timer call closes it and stops the timer. The
    // handler is called directly, so the test need not wait.
    QCursor::setPos(5000, 5000);
    handlers->OnInfoTimer();
    EXPECT_EQ(handlers->InfoView(), nullptr);
    EXPECT_FALSE(handlers->InfoTimerActive());

    // The popup is 265 wide. Without the flag its left edge is at the point, 500; with it the
    // popup lies to the left of the point, 500 - 265 = 235.
    EXPECT_EQ(CShellCommandHandlers::InfoRect(QPoint(500, 400), 1000, false), QRect(500, 300, 265, 900));
    EXPECT_EQ(CShellCommandHandlers::InfoRect(QPoint(500, 700), 1000, true), QRect(235, 100, 265, 900));
}

TEST_F(ShellDispatch, TheWatchThreadHandsEachCommandToTheUiThreadInOrder) {
    // This fixture does not clear the areas in its SetUp as ShellAreas does.
    ClearAll();
    const std::u16string in = U(lib->Path("in.txt"));
    WriteArea(u"QZATTRIB", u"QZ:" + in);
    // Without the prefix this command is dropped, so two requests are expected from three areas.
    WriteArea(u"SMARTASS", u"no prefix");
    WriteArea(u"ADDMONITOR", u"QZ:" + U(lib->Path()));
    WriteArea(u"GETTAG", u"1");
    QObject receiver;
    std::vector<std::pair<uint32_t, bool>> seen;
    CShellCommandWatch::Delays quick{std::chrono::milliseconds(0), std::chrono::milliseconds(1),
                                     std::chrono::milliseconds(1)};
    CShellCommandWatch watch(
        &receiver,
        [&](const tagShellRequest& r) { seen.emplace_back(r.msg, QThread::currentThread() == receiver.thread()); },
        [this] { return env->Store(); }, ReadTrustedArea, quick);
    watch.Start();
    // Requests reach the handler while this thread processes events, so the loop below pumps them,
    // with 10 seconds as the limit. seen needs no lock, because the handler runs on this same
    // thread.
    QElapsedTimer t;
    t.start();
    while (seen.size() < 2 && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    watch.Stop();
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, bool>>{{kMsgAttrib, true}, {kMsgAddMonitor, true}}));
    ClearAll();

    // A handler the UI thread never runs does not hold the stop.
    WriteArea(u"QZATTRIB", u"QZ:" + in);
    WriteArea(u"GETTAG", u"1");
    CShellCommandWatch stuck(&receiver, [](const tagShellRequest&) {}, [this] { return env->Store(); },
                             ReadTrustedArea, quick);
    stuck.Start();
    // The loop waits until the trigger is cleared, which shows that the thread has begun its pass.
    // No events are processed from here on, so a request stays undelivered while Stop() is called,
    // and Stop() has to return all the same.
    t.restart();
    while (Peek(u"GETTAG") != u"" && t.elapsed() < 10000) QThread::msleep(2);
    stuck.Stop();
    EXPECT_FALSE(stuck.Running());
    ClearAll();
}

}  // namespace
