/*
 * Starts a message bus daemon and a keyring daemon as children of the test process and points the
 * process's bus address at them, or at a socket path with no listener. The bus comes first because
 * its printed address goes into the keyring daemon's environment. The code then polls the bus
 * until the secrets name has an owner. The public calls share the state below under one lock, and
 * the first Start or UseNoBus settles what later Start calls return.
 */
#include "secretsvc/SecretService.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace qztest {
namespace {

std::mutex g_lock;
bool g_started = false;
bool g_ok = false;
std::string g_home;
std::vector<std::string> g_folders;  // removed when the process ends

// The error_code overload doesn't throw, so a folder that can't be removed doesn't stop the rest.
void RemoveFolders() {
    std::error_code ec;
    for (const auto& f : g_folders) std::filesystem::remove_all(f, ec);
}

// Runs `argv` with a parent-death signal; stdin from `inFd`, stdout to `outFd` (-1: /dev/null).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int inFd, int outFd) {
    // Taken before the fork: if the parent dies before the child's prctl call, no signal will
    // come, and the child notices by its changed parent id.
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(inFd >= 0 ? inFd : devnull, 0);
    ::dup2(outFd >= 0 ? outFd : devnull, 1);
    ::dup2(devnull, 2);
    // Drops inherited pipe ends. A keyring daemon still holding the write end of its own stdin
    // pipe would never see end of file there.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
}

// Reads one line from `fd`, waiting at most `ms` in all.
std::string ReadLine(int fd, int ms) {
    std::string line;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Recomputed for each byte, so the limit covers the whole line: with 10000 ms and 3000
        // used, poll waits at most 7000.
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (::poll(&p, 1, left > 0 ? left : 0) <= 0) break;
        char c;
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

// Asks the bus whether `name` has an owner, through dbus-send; true when it has.
bool NameHasOwner(const std::string& address, const std::string& name) {
    int out[2];
    if (::pipe(out) != 0) return false;
    pid_t pid = Spawn({"dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus", "/",
                       "org.freedesktop.DBus.NameHasOwner", "string:" + name},
                      {"PATH=/usr/bin:/bin"}, -1, out[1]);
    ::close(out[1]);
    // The parent's copy of the write end is closed by now, so the loop below ends once dbus-send
    // exits.
    std::string reply;
    char buf[256];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) reply.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status isn't consulted; a failed call simply leaves no such text in the reply.
    return reply.find("boolean true") != std::string::npos;
}

bool DoStart() {
    char tmpl[] = "/tmp/qzsecrets-XXXXXX";
    if (!::mkdtemp(tmpl)) return false;
    std::string root = tmpl;
    if (g_folders.empty()) std::atexit(RemoveFolders);
    g_folders.push_back(root);
    g_home = root + "/home";
    std::string runtime = root + "/run";
    ::mkdir(g_home.c_str(), 0700);
    ::mkdir(runtime.c_str(), 0700);

    int addr[2];
    if (::pipe(addr) != 0) return false;
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + g_home, "XDG_RUNTIME_DIR=" + runtime,
                                    "XDG_DATA_HOME=" + g_home + "/.local/share",
                                    "XDG_CONFIG_HOME=" + g_home + "/.config"};
    // With --nofork the daemon stays the process that Spawn created, which keeps the parent-death
    // signal in force.
    Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:dir=" + runtime,
           "--print-address=1"},
          env, -1, addr[1]);
    ::close(addr[1]);
    // A daemon that exits early gives end of file, hence an empty address at once instead of after
    // ten seconds.
    std::string address = ReadLine(addr[0], 10000);
    ::close(addr[0]);
    if (address.empty()) return false;
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);

    // The password on stdin makes and unlocks the login keyring (an empty one makes none).
    int in[2];
    if (::pipe(in) != 0) return false;
    Spawn({"gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"}, env, in[0], -1);
    ::close(in[0]);
    static const char kPassword[] = "qz-test-keyring";
    // Sends 15 of the array's 16 bytes, leaving out the terminating zero.
    ssize_t written = ::write(in[1], kPassword, sizeof kPassword - 1);
    ::close(in[1]);
    if (written != ssize_t(sizeof kPassword - 1)) return false;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    // The daemon claims its name within a few hundred milliseconds; ask the bus until then.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (NameHasOwner(address, "org.freedesktop.secrets")) return true;
        // Polling no descriptors is just a 20 ms pause between queries.
        pollfd none{};
        ::poll(&none, 0, 20);
    }
    return false;
}

}  // namespace

bool SecretService::Start() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_started) {
        // Set before the attempt, so a failure is remembered too and not retried.
        g_started = true;
        g_ok = DoStart();
    }
    return g_ok;
}

void SecretService::UseNoBus() {
    std::lock_guard<std::mutex> guard(g_lock);
    char tmpl[] = "/tmp/qznobus-XXXXXX";
    std::string dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    // The fallback folder is shared and must stay off the list, whose entries are deleted
    // recursively at exit.
    if (dir != "/tmp") {
        if (g_folders.empty()) std::atexit(RemoveFolders);
        g_folders.push_back(dir);
    }
    std::string address = "unix:path=" + dir + "/no-bus-here";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // Makes a later Start return false without launching daemons or replacing this address.
    g_started = true;
    g_ok = false;
}

std::string SecretService::Home() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_home;
}

}  // namespace qztest
