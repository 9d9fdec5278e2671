// Linked into a test program, gives it and every process it starts a /dev/shm of their own
// (a fresh tmpfs in a mount namespace of the program's own) before anything runs. The
// command areas are POSIX shared memory under fixed names: without this a qz that a person
// runs on the same machine, or another test run, would read, empty or remove the areas a
// test writes. As root the namespace is made directly; otherwise in a user namespace that
// keeps the user's own uid and gid. Where neither can be made the program goes on with the
// machine's /dev/shm. Plain C calls only: the C and C++ runtimes are not started yet.
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Marks a /dev/shm made here, so that the program run again (the test environment does
// that) keeps it.
constexpr const char kMark[] = "/dev/shm/.qz-test-private";

bool WriteFile(const char* path, const char* text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const size_t n = strlen(text);
    const bool ok = write(fd, text, n) == static_cast<ssize_t>(n);
    close(fd);
    return ok;
}

bool EnterUserNamespace() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    char map[64];
    snprintf(map, sizeof map, "%u %u 1\n", unsigned(uid), unsigned(uid));
    if (!WriteFile("/proc/self/uid_map", map)) return false;
    WriteFile("/proc/self/setgroups", "deny");
    snprintf(map, sizeof map, "%u %u 1\n", unsigned(gid), unsigned(gid));
    return WriteFile("/proc/self/gid_map", map);
}

void Setup(int, char**, char**) {
    struct stat st {};
    if (stat(kMark, &st) == 0) return;
    if (geteuid() == 0 ? unshare(CLONE_NEWNS) != 0 : !EnterUserNamespace()) return;
    // Nothing mounted here reaches the machine's mount table.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) return;
    int fd = open(kMark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

__attribute__((section(".preinit_array"), used)) void (*const g_setup)(int, char**, char**) = &Setup;

}  // namespace
