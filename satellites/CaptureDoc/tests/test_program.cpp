// The CaptureDoc program as the desktop starts it, with stand-in qz processes.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <thread>

#include "ShellTestSupport.h"
#include "capturedoc/CaptureDoc.h"
#include "qzbase/Registry.h"

using namespace shelltest;

namespace {

// Reads to the end of the stream instead of asking for a size, which the files in /proc report as
// zero. A file that cannot be opened gives an empty string, so a search in it finds nothing.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether any process's command line holds `needle`.
bool InSomeCmdline(const std::string& needle) {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        // Process folders are the ones with a numeric name. The cast keeps isdigit defined for a
        // negative char.
        if (!std::isdigit(static_cast<unsigned char>(e.path().filename().string()[0]))) continue;
        if (ReadAll(e.path().string() + "/cmdline").find(needle) != std::string::npos) return true;
    }
    return false;
}

// Runs the built program as a child process with config and runtime folders of the test's own. The
// shared memory object lies outside those folders and outlives a process, so it is unlinked both
// before and after each test.
class ProgramTest : public AreaTest {
protected:
    void SetUp() override {
        AreaTest::SetUp();
        ::shm_unlink(QZ_Base::ShareMemObjectName("VELMORAPROTOCOL").c_str());
        ::chmod(runtime.path.c_str(), 0700);
    }
    void TearDown() override {
        // waitpid reaps a child of this process; for a process that something else started it
        // returns at once with an error, which is harmless here.
        for (pid_t pid : started) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::shm_unlink(QZ_Base::ShareMemObjectName("VELMORAPROTOCOL").c_str());
        AreaTest::TearDown();
    }
    // Starts CaptureDoc with one argument, without a display.
    pid_t Start(const std::string& link) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string_view v(*e);
            // The inherited XDG entries are dropped so that the two added below are the only ones
            // of their name; with duplicates, the program might read the desktop's real folders.
            if (v.rfind("XDG_", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                v.rfind("QT_QPA_PLATFORM=", 0) == 0)
                continue;
            env.emplace_back(v);
        }
        env.push_back("XDG_CONFIG_HOME=" + config.path);
        env.push_back("XDG_RUNTIME_DIR=" + runtime.path);
        std::vector<char*> envp, argv;
        // Pointers are taken once `env` is complete, because a later push_back could move the
        // strings and leave them dangling.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string prog = QZ_CAPTUREDOC, arg = link;
        argv = {prog.data(), arg.data(), nullptr};
        pid_t pid = -1;
        ::posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv.data(), envp.data());
        return pid;
    }
    // Blocks until the program ends. An end by a signal gives -1, so a crash cannot pass for exit
    // code 0.
    int Wait(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Points this process at the test's config folder for one registry write, the same folder that
    // Start gives the child. The path is widened char by char, which is right for ASCII only.
    void SetSetup(const std::string& path) {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied, since setenv may invalidate the pointer that getenv returned.
        const std::string keep = old ? old : "";
        ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
        QZ_Base::RegSetString(QZ_Base::RegRoot::CurrentUser, u"Software\\QZ", u"Setup",
                              std::u16string(path.begin(), path.end()));
        if (old) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
    }
    std::string SocketPath() { return runtime.path + "/qz/qz-" + std::to_string(::getuid()); }
    TempFolder config, runtime, folder;
    std::vector<pid_t> started;
};

}  // namespace

TEST_F(ProgramTest, AChatLinkIsReadDuringTheWaitAndTheLinkIsNotOnTheCommandLine) {
    FakeProcess qz(QZ_FAKEQZ);
    ASSERT_TRUE(qz.ready);
    const pid_t pid = Start("VelMora://Chat/AbC");
    std::u16string text;
    // Polls for up to 500 × 10 ms, about five seconds, and stops at the first text seen.
    for (int i = 0; i < 500 && text.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = ReadArea("VELMORAPROTOCOL");
    }
    EXPECT_EQ(text, u"QZ:velmora://chat/abc");
    // Must come before Wait, which reaps the process and so removes its /proc entry.
    const std::string cmdline = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
    EXPECT_EQ(cmdline.find("elMora"), std::string::npos);
    EXPECT_EQ(cmdline.find("AbC"), std::string::npos);
    EXPECT_EQ(Wait(pid), 0);
    // Unread, it is emptied when the program ends.
    EXPECT_EQ(ReadArea("VELMORAPROTOCOL"), u"");
}

// A sign-on link is put to the person before qz starts; with nobody to ask (no display)
// the answer is No: nothing starts and the token is nowhere.
TEST_F(ProgramTest, ASignOnWithNobodyToAskStartsNothingAndTheTokenIsNowhere) {
    // A qz of this user that another program runs would be taken for the client.
    if (shellmenu::CProcTable(::getuid()).IsQzRunning()) GTEST_SKIP() << "a qz of this user runs";
    // The copy has a path of its own, so the loop below can tell a qz started by this run from
    // others by its exe link.
    const std::string setup = CopyFakeQz(folder.path, "qz");
    SetSetup(setup);
    const pid_t pid = Start("velmora://2user:Bob SSOTOKEN:TokSecret42/");
    EXPECT_EQ(Wait(pid), 0);
    for (pid_t p : shellmenu::CProcTable(::getuid()).QzProcessIds())
        if (std::filesystem::read_symlink("/proc/" + std::to_string(p) + "/exe") == setup) started.push_back(p);
    // Anything found was put in `started`, so TearDown kills it even when this check fails.
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(InSomeCmdline("TokSecret42"));
    EXPECT_EQ(ReadArea("VELMORAPROTOCOL"), u"");
    for (const std::string& dir : {config.path, runtime.path, folder.path})
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (e.is_regular_file()) EXPECT_EQ(ReadAll(e.path().string()).find("TokSecret42"), std::string::npos) << e.path();
}

// The test plays the running qz: it listens on the user's socket before the program starts and
// records what arrives there.
TEST_F(ProgramTest, ASignOnWhileRunningOnlyActivates) {
    FakeProcess qz(QZ_FAKEQZ);
    ASSERT_TRUE(qz.ready);
    std::filesystem::create_directory(runtime.path + "/qz");
    ::chmod((runtime.path + "/qz").c_str(), 0700);
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, SocketPath().c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::listen(server, 2);
    const pid_t pid = Start("velmora://2user:Bob SSOTOKEN:TokSecret42/");
    // Blocks until the program connects; the bytes are then read up to the end of the stream, line
    // feed included.
    const int c = ::accept(server, nullptr, nullptr);
    std::string line;
    char ch;
    while (::read(c, &ch, 1) == 1) line += ch;
    ::close(c);
    ::close(server);
    // Comparing everything received also shows that the token did not go over the socket.
    EXPECT_EQ(line, "activate\n");
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_FALSE(AreaExists("VELMORAPROTOCOL"));
}
