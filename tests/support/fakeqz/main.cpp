// Says it is ready, then waits for the signal that ends it. With QZ_FAKEQZ_REPORT naming
// a FIFO it first writes its arguments there, one a line, so that a test can see how it
// was started. With QZ_FAKEQZ_IGNORE_TERM set it ignores SIGTERM (only SIGKILL ends it).
// Started with "--sso-handover" it listens on the single-instance socket as qz does
// (<runtime folder>/qz-<uid>), takes one line from a peer of its own uid, answers "ok"
// and adds the line to its report.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int Listen() {
    char dir[200];
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        snprintf(dir, sizeof dir, "%s/qz", runtime);
    else
        snprintf(dir, sizeof dir, "/tmp/qz-%u", unsigned(getuid()));
    mkdir(dir, 0700);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s/qz-%u", dir, unsigned(getuid()));
    unlink(a.sun_path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) return -1;
    return fd;
}

// One line from a peer of our uid; "" when there is none.
void TakeLine(int server, char* line, size_t size) {
    line[0] = '\0';
    for (;;) {
        const int c = accept(server, nullptr, nullptr);
        if (c < 0) return;
        ucred cred {};
        socklen_t len = sizeof cred;
        if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
            close(c);
            continue;
        }
        size_t n = 0;
        char ch;
        while (n + 1 < size && read(c, &ch, 1) == 1 && ch != '\n') line[n++] = ch;
        line[n] = '\0';
        if (write(c, "ok\n", 3) != 3) line[0] = '\0';
        close(c);
        return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* ignore = getenv("QZ_FAKEQZ_IGNORE_TERM"); ignore && *ignore) signal(SIGTERM, SIG_IGN);
    const bool handOver = argc == 2 && strcmp(argv[1], "--sso-handover") == 0;
    const int server = handOver ? Listen() : -1;
    if (const char* report = getenv("QZ_FAKEQZ_REPORT"); report && *report) {
        const int fd = open(report, O_WRONLY | O_CLOEXEC);
        for (int i = 0; fd >= 0 && i < argc; ++i) {
            if (write(fd, argv[i], strlen(argv[i])) < 0 || write(fd, "\n", 1) < 0) break;
        }
        if (fd >= 0 && server >= 0) {
            static char line[8192];
            TakeLine(server, line, sizeof line);
            if (write(fd, line, strlen(line)) < 0 || write(fd, "\n", 1) < 0) {}
        }
        if (fd >= 0) close(fd);
    }
    if (write(STDOUT_FILENO, "ready\n", 6) != 6) return 1;
    for (;;) pause();
}
