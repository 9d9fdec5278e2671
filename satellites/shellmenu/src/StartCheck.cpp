/*
 * Finds out whether qz is running by scanning the process table, and otherwise offers to start it.
 * CStartCheck::Run asks the table, then the setup source, then the user, then the launcher, and
 * stops at the first step that settles the result. The launcher remembers its children's ids until
 * Reap collects them.
 */
#include "shellmenu/StartCheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

extern char** environ;

namespace shellmenu {

namespace {

// The real uid from /proc/<pid>/status ("Uid:\treal\teffective\tsaved\tfs").
bool RealUid(const std::string& dir, uid_t& uid) {
    FILE* f = std::fopen((dir + "/status").c_str(), "re");
    if (!f) return false;
    char line[256];
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long value = 0;
        // The blank in the format matches the tab after "Uid:", and the first number there is the
        // real uid.
        if (std::sscanf(line, "Uid: %lu", &value) == 1) {
            uid = static_cast<uid_t>(value);
            found = true;
            break;
        }
    }
    std::fclose(f);
    return found;
}

// The file name of the process's executable; a program replaced on disk while it runs
// is still the same program.
std::string ExeName(const std::string& dir) {
    char target[4096];
    const ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target - 1);
    // The link cannot be read for a kernel thread or a process that has just ended; the empty name
    // then matches nothing.
    if (n <= 0) return std::string();
    std::string_view path(target, static_cast<size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    // Linux appends this suffix when the file was unlinked: "/opt/qz (deleted)" becomes "/opt/qz"
    // and then "qz".
    if (path.size() > kDeleted.size() && path.substr(path.size() - kDeleted.size()) == kDeleted)
        path.remove_suffix(kDeleted.size());
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

CProcTable::CProcTable(uid_t uid, std::string procRoot) : m_uid(uid), m_root(std::move(procRoot)) {}

bool CProcTable::IsQzRunning() { return !Scan(true).empty(); }

std::vector<pid_t> CProcTable::QzProcessIds() { return Scan(false); }

std::vector<pid_t> CProcTable::Scan(bool firstOnly) {
    std::vector<pid_t> found;
    DIR* d = ::opendir(m_root.c_str());
    if (!d) return found;
    while (dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        // Process directories have purely numeric names, so entries such as "self" or "meminfo"
        // are skipped.
        if (!*name || std::strspn(name, "0123456789") != std::strlen(name)) continue;
        const unsigned long pid = std::strtoul(name, nullptr, 10);
        if (pid == 0) continue;
        const std::string dir = m_root + "/" + name;
        uid_t uid = 0;
        // A process may end after its directory was listed; its status can then not be read and it
        // is passed over.
        if (!RealUid(dir, uid) || uid != m_uid) continue;
        if (ExeName(dir) == "qz") {
            found.push_back(static_cast<pid_t>(pid));
            if (firstOnly) break;
        }
    }
    ::closedir(d);
    return found;
}

bool CSpawnLauncher::Launch(const std::string& path) {
    // A relative path would be resolved against the caller's working directory, so only absolute
    // ones are accepted.
    if (path.empty() || path[0] != '/') return false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The web host's stdout carries its framed answers, and output from qz in between would
    // corrupt them. Standard error stays inherited.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // In its own session, qz does not receive the signals a terminal sends to the caller's process
    // group.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::string arg0 = path;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of setting errno.
    if (rc != 0) return false;
    m_started.push_back(pid);
    return true;
}

void CSpawnLauncher::Reap() {
    // With WNOHANG, waitpid returns 0 for a child still running, which stays listed, and the id
    // for one that ended, which is thereby reaped and dropped.
    std::erase_if(m_started, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; });
}

StartResult CStartCheck::Run(bool noticeOnTop) {
    if (m_processes.IsQzRunning()) return StartResult::Running;
    std::string setup = m_setup.SetupPath();
    // Without an absolute path there is nothing to launch, so the user gets a notice instead of a
    // question.
    if (setup.empty() || setup[0] != '/') {
        m_prompter.Notice(kNotRunningText, kCaption, noticeOnTop);
        return StartResult::NoticeShown;
    }
    if (!m_prompter.AskYesNo(kAskStartText, kCaption, true)) return StartResult::Declined;
    return m_launcher.Launch(setup) ? StartResult::Started : StartResult::LaunchFailed;
}

}  // namespace shellmenu
