// Runs before every shared library's start-up (the base library sets up logging when it
// loads): unless QZ_COMMON_DOCS is already set, makes a temporary folder with
//   common/QZ Files/ComConfig.ini   [Config] UserPath=<folder>/user
//   user/
// and runs the program again with QZ_COMMON_DOCS pointing at common/ (the C library
// resets the environment after this point, so setenv would not last). The folder is
// removed when that process ends, unless QZ_KEEP_TEST_DIR is set.
// Plain C calls only: the C and C++ runtimes are not started yet.
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char kDocs[] = "QZ_COMMON_DOCS=";
constexpr const char kOwn[] = "QZ_TEST_OWN_ROOT=";  // "<pid>:<folder>" of the owning process

char g_root[256];

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void Cleanup() {
    const char* keep = getenv("QZ_KEEP_TEST_DIR");
    if (g_root[0] && !(keep && *keep)) nftw(g_root, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

const char* Find(char** envp, const char* prefix) {
    size_t n = strlen(prefix);
    for (char** e = envp; e && *e; ++e)
        if (strncmp(*e, prefix, n) == 0) return *e + n;
    return nullptr;
}

void WriteText(const char* path, const char* text) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    size_t n = strlen(text);
    if (write(fd, text, n) != static_cast<ssize_t>(n)) { /* the library then uses the program folder */ }
    close(fd);
}

void Setup(int, char** argv, char** envp) {
    if (const char* own = Find(envp, kOwn)) {
        char* rest = nullptr;
        long pid = strtol(own, &rest, 10);
        if (pid == getpid() && rest && *rest == ':') {
            snprintf(g_root, sizeof g_root, "%s", rest + 1);
            atexit(Cleanup);
        }
        return;
    }
    if (Find(envp, kDocs)) return;

    const char* tmp = Find(envp, "TMPDIR=");
    snprintf(g_root, sizeof g_root, "%s/qztest-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(g_root)) return;
    char path[512], text[600];
    snprintf(path, sizeof path, "%s/common", g_root);
    mkdir(path, 0700);
    snprintf(path, sizeof path, "%s/common/QZ Files", g_root);
    mkdir(path, 0700);
    snprintf(path, sizeof path, "%s/user", g_root);
    mkdir(path, 0700);
    snprintf(path, sizeof path, "%s/common/QZ Files/ComConfig.ini", g_root);
    snprintf(text, sizeof text, "[Config]\nUserPath=%s/user\n", g_root);
    WriteText(path, text);

    static char docs[600], own[600];
    static char* env[4096];
    snprintf(docs, sizeof docs, "%s%s/common", kDocs, g_root);
    snprintf(own, sizeof own, "%s%ld:%s", kOwn, static_cast<long>(getpid()), g_root);
    size_t n = 0;
    for (char** e = envp; e && *e && n < sizeof env / sizeof env[0] - 3; ++e) env[n++] = *e;
    env[n++] = docs;
    env[n++] = own;
    env[n] = nullptr;
    execve("/proc/self/exe", argv, env);
    Cleanup();  // could not run again: go on with the default folders
    g_root[0] = 0;
}

__attribute__((section(".preinit_array"), used)) void (*const g_setup)(int, char**, char**) = &Setup;

}  // namespace
