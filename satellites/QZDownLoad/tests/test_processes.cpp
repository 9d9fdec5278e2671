// Real processes: the single-instance lock and the end of qz in the forced mode.
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>

#include "Fixture.h"
#include "fakeqz/OwnProcesses.h"
#include "qzdownload/InstanceLock.h"

extern char** environ;

using namespace dltest;

namespace {

// Starts fakeqz and returns once it said "ready"; `asUid` runs it under another user.
pid_t StartFakeQz(bool ignoreTerm, uid_t asUid = static_cast<uid_t>(-1)) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        if (ignoreTerm) ::setenv("QZ_FAKEQZ_IGNORE_TERM", "1", 1);
        if (asUid != static_cast<uid_t>(-1) && (::setgid(65534) != 0 || ::setuid(asUid) != 0)) ::_exit(3);
        ::execl(QZ_FAKEQZ, "qz", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    char buf[8] = {};
    const ssize_t n = ::read(out[0], buf, sizeof buf - 1);
    ::close(out[0]);
    return n > 0 ? pid : -1;
}

// Waits for the process to end (up to the asked time) instead of sleeping blindly, then
// reaps it so that it leaves the process table.
class ChildSleeper : public qzdl::ISleeper {
public:
    void Sleep(unsigned ms) override {
        waits.push_back(ms);
        if (pid <= 0) return;
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) return;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min(ms, 200u))) == 1) {
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
        ::close(fd);
    }
    pid_t pid = -1;
    std::vector<unsigned> waits;
};

// The forced start sees only the stand-ins a test started (own): it must never end a qz
// that another test run or a person runs on this machine.
class Processes : public JobTest {
protected:
    // Runs only the forced start against a server that has nothing.
    void RunForced(ChildSleeper& s) {
        shellmenu::CProcTable table(::getuid(), own.Root());
        settings.params.forced = true;
        settings.params.version = "2.1";
        settings.params.urls = {site.Url("/none/Update-2.1.zip")};
        qzdl::CUpdateDownloader job(settings, s, space, ui, table, launcher);
        job.Run();
    }
    Site site;
    fakeqz::OwnProcesses own;
};

}  // namespace

TEST(InstanceLock, ASecondHolderIsRefusedAndTheProgramEndsAtOnce) {
    char tmpl[] = "/tmp/qzdl-run-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    // The program's runtime folder is $XDG_RUNTIME_DIR/qz.
    const std::string runtime = dir + "/qz";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    qzdl::CInstanceLock first;
    ASSERT_TRUE(first.Acquire(runtime));
    qzdl::CInstanceLock second;
    EXPECT_FALSE(second.Acquire(runtime));

    // The program with a valid argument while the lock is held: it exits 0 without a log.
    const std::string userDir = dir + "/prog";
    fs::create_directories(userDir);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(QZ_DOWNLOAD_PROGRAM, "QZDownLoad", "-vs2.1-vshttp://127.0.0.1:9/", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    fs::remove_all(dir);
}

TEST_F(Processes, ForcedModeEndsQzWithSigterm) {
    ChildSleeper s;
    s.pid = StartFakeQz(false);
    ASSERT_GT(s.pid, 0);
    ASSERT_TRUE(own.Add(s.pid));
    RunForced(s);
    EXPECT_EQ(s.pid, -1) << "fakeqz still runs";
    ASSERT_GE(s.waits.size(), 1u);
    EXPECT_EQ(s.waits[0], 1000u);
    const std::string log = LogText();
    EXPECT_NE(log.find("找到进程，关闭"), std::string::npos);
    EXPECT_EQ(log.find("没有关闭成功"), std::string::npos);
}

TEST_F(Processes, AQzThatIgnoresSigtermIsKilledInTheSixthRound) {
    ChildSleeper s;
    s.pid = StartFakeQz(true);
    ASSERT_GT(s.pid, 0);
    ASSERT_TRUE(own.Add(s.pid));
    const pid_t pid = s.pid;
    // Five rounds of SIGTERM (each a wait of up to 1,000 ms), then SIGKILL.
    RunForced(s);
    EXPECT_EQ(s.pid, -1);
    EXPECT_EQ(::kill(pid, 0), -1);
    const std::string log = LogText();
    size_t rounds = 0;
    for (size_t at = 0; (at = log.find("找到进程，关闭", at)) != std::string::npos; ++at) ++rounds;
    EXPECT_EQ(rounds, 6u);
}

TEST_F(Processes, AnotherUsersQzIsNeverSignalled) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run fakeqz as nobody";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const pid_t other = StartFakeQz(false, nobody->pw_uid);
    ASSERT_GT(other, 0);
    ASSERT_TRUE(own.Add(other));
    ChildSleeper s;
    RunForced(s);
    EXPECT_EQ(::kill(other, 0), 0) << "the other user's process was ended";
    EXPECT_NE(LogText().find("没有找到进程，可以启动下载程序"), std::string::npos);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}
