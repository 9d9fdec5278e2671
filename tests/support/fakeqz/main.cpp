// Says it is ready, then waits for the signal that ends it. With QZ_FAKEQZ_REPORT naming
// a FIFO it first writes its arguments there, one a line, so that a test can see how it
// was started. With QZ_FAKEQZ_IGNORE_TERM set it ignores SIGTERM (only SIGKILL ends it).
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (const char* ignore = getenv("QZ_FAKEQZ_IGNORE_TERM"); ignore && *ignore) signal(SIGTERM, SIG_IGN);
    if (const char* report = getenv("QZ_FAKEQZ_REPORT"); report && *report) {
        const int fd = open(report, O_WRONLY | O_CLOEXEC);
        for (int i = 0; fd >= 0 && i < argc; ++i) {
            if (write(fd, argv[i], strlen(argv[i])) < 0 || write(fd, "\n", 1) < 0) break;
        }
        if (fd >= 0) close(fd);
    }
    if (write(STDOUT_FILENO, "ready\n", 6) != 6) return 1;
    for (;;) pause();
}
