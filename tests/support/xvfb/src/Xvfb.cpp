#include "xvfb/Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qztest {

namespace {
constexpr int kStartTimeoutMs = 30000;  // an upper bound only: the server says when it is up
}

CXvfb::CXvfb(std::vector<std::pair<int, int>> screens) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten",
                                      "tcp", "-noreset"};
    for (size_t i = 0; i < screens.size(); ++i) {
        args.push_back("-screen");
        args.push_back(std::to_string(i));
        args.push_back(std::to_string(screens[i].first) + "x" + std::to_string(screens[i].second) +
                       "x24");
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    m_pid = fork();
    if (m_pid < 0) {
        m_error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (m_pid == 0) {
        // The write end must survive exec; everything else is closed on exec.
        fcntl(fds[1], F_SETFD, 0);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        setpgid(0, 0);  // a Ctrl-C at the test's terminal is the test's to handle
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    bool done = false;
    while (!done) {
        pollfd p{fds[0], POLLIN, 0};
        const int r = poll(&p, 1, kStartTimeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            m_error = "Xvfb did not report a display";
            break;
        }
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_error = "Xvfb ended before it reported a display (is the xvfb package installed?)";
            break;
        }
        if (c == '\n') done = !number.empty();
        else if (c >= '0' && c <= '9') number += c;
    }
    close(fds[0]);
    if (done) m_display = ":" + number;
}

CXvfb::~CXvfb() {
    if (m_pid <= 0) return;
    // A SIGTERM that lands just before the server goes to sleep waits for its next wake-up
    // (up to ten minutes): it is repeated until the server ends, and a server that still runs
    // after a few seconds is killed.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    int status;
    for (int round = 0; round < 50; ++round) {
        kill(m_pid, round < 40 ? SIGTERM : SIGKILL);
        if (fd < 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) == 1) break;
    }
    if (fd >= 0) close(fd);
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace qztest
