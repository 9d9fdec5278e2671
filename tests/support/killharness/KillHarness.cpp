/*
 * Starts a writer program, kills it after a chosen number of report lines and checks what its
 * store holds. RunKillRounds repeats this for each kill point: RunUntilKilled collects the lines,
 * which are folded into the caller's Writes record before the check callback compares that with
 * the store. The scratch folder and the record carry over from round to round, so each round tests
 * recovery on top of the earlier kills.
 */
#include "KillHarness.h"

#include "qzbase/DBBase.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <numeric>
#include <random>
#include <sstream>

extern char** environ;

namespace killharness {

Round RunUntilKilled(const std::vector<std::string>& argv, size_t killAt, std::chrono::milliseconds limit,
                     const std::vector<std::string>& env) {
    Round round;
    if (argv.empty()) {
        round.error = "no program";
        return round;
    }
    int fds[2];
    // With O_CLOEXEC the child keeps neither original descriptor; the dup2 action clears the flag
    // on its standard output copy only.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        round.error = std::string("pipe: ") + std::strerror(errno);
        return round;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& o) {
            const size_t eq = o.find('=');
            // Compares names up to and including '=', so an override "A=1" replaces "A=0" but
            // leaves "AB=2" alone.
            return entry.substr(0, eq + 1) == std::string_view(o).substr(0, eq + 1);
        });
        if (!replaced) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    // The parent's write end is closed next as well; while it stayed open, read would never see
    // the end of the pipe.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        // posix_spawn returns the error number itself and need not set errno.
        round.error = std::string("spawn: ") + std::strerror(rc);
        return round;
    }

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string pending;
    bool open = true;
    auto take = [&](const char* data, size_t n) {
        // One read may hold several lines or end inside one, so the unfinished tail waits here for
        // the next read.
        pending.append(data, n);
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            round.lines.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            // Lines already in the pipe at the kill are still collected, so round.lines can end up
            // longer than killAt.
            if (!round.killed && round.lines.size() == killAt) {
                ::kill(pid, SIGKILL);
                round.killed = true;
            }
        }
    };
    char buffer[4096];
    while (open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (!round.killed && left.count() <= 0) {
            ::kill(pid, SIGKILL);
            round.timedOut = true;
        }
        pollfd p{fds[0], POLLIN, 0};
        // After the kill the pipe ends as soon as the child is gone: read it to its end.
        const int ready = ::poll(&p, 1, round.killed || round.timedOut ? -1 : static_cast<int>(left.count()));
        // An interrupted poll goes round again, and the time left is worked out afresh.
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) open = false;
        else take(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // Reaps the child so no zombie stays behind; the status later shows whether SIGKILL really
    // ended it.
    while (::waitpid(pid, &round.waitStatus, 0) < 0 && errno == EINTR) {
    }
    return round;
}

std::vector<size_t> KillPoints(size_t rounds, size_t first, size_t last, uint32_t seed) {
    std::vector<size_t> all(last >= first ? last - first + 1 : 0);
    std::iota(all.begin(), all.end(), first);
    std::mt19937 random(seed);
    std::shuffle(all.begin(), all.end(), random);
    // The points are distinct: 3 rounds over 5 to 8 give three of those four numbers. Asking for
    // more than the range holds gives the whole range, shuffled.
    all.resize(std::min(rounds, all.size()));
    return all;
}

std::string OwnUserFolder(const std::string& folder) {
    const std::string common = folder + "/common";
    std::filesystem::create_directories(common + "/QZ Files");
    std::filesystem::create_directories(folder + "/user");
    // The temporary stream closes with this statement, so the file is complete before a child can
    // read it.
    std::ofstream(common + "/QZ Files/ComConfig.ini") << "[Config]\nUserPath=" << folder << "/user\n";
    return "QZ_COMMON_DOCS=" + common;
}

std::string RunKillRounds(const std::vector<std::string>& argv, const std::string& scratch,
                          const std::vector<size_t>& killPoints, Writes& writes,
                          const std::function<bool(const Writes&)>& check) {
    const std::string env = OwnUserFolder(scratch);
    for (size_t killAt : killPoints) {
        std::vector<std::string> args = argv;
        args.push_back(std::to_string(writes.next));
        const Round round = RunUntilKilled(args, killAt, std::chrono::seconds(30), {env});
        const std::string at = " (kill after report " + std::to_string(killAt) + ")";
        if (!round.error.empty()) return round.error + at;
        if (!round.killed)
            return "the writer ended before the kill point" + at + " after " + std::to_string(round.lines.size()) +
                   " reports" + (round.timedOut ? ", timed out" : "");
        // The writer may have exited by itself just before the signal arrived, and such a round
        // proves nothing about a kill.
        if (!WIFSIGNALED(round.waitStatus) || WTERMSIG(round.waitStatus) != SIGKILL) return "not killed" + at;
        for (const std::string& line : round.lines) {
            const std::vector<std::string> w = Words(line);
            if (w.size() < 2) return "a report without a number: " + line + at;
            // The number must be the second word, as WriteUntilKilled reports it; stoul throws on
            // anything else.
            const uint32_t n = static_cast<uint32_t>(std::stoul(w[1]));
            if (w[0] == "E") return "write " + w[1] + " failed" + at;
            if (w[0] == "B") {
                writes.begun.insert(n);
                // Advances on begun writes, not just committed ones, so the next child never
                // reuses the number of an interrupted write.
                writes.next = std::max(writes.next, n + 1);
            } else if (w[0] == "C") {
                // "C 7 a b" stores {a, b} under 7.
                writes.committed[n] = std::vector<std::string>(w.begin() + 2, w.end());
            }
        }
        // A last report of "B n" means the kill fell before write n was confirmed, so it may or
        // may not be on disk.
        if (!round.lines.empty() && round.lines.back().rfind("B ", 0) == 0) ++writes.midWriteKills;
        if (!check(writes)) return "the store is not as reported" + at;
    }
    return {};
}

std::string OpensWhole(const std::string& path) {
    CDBBase db;
    CDBQuery check;
    if (!db.Connect(path.c_str())) return "does not open";
    if (!db.SelectSql("PRAGMA integrity_check;", check) || check.Eof()) return "cannot be checked";
    // SQLite answers a single row "ok" for a sound database; otherwise this is the first problem
    // it lists.
    return check.GetStringField(0);
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace killharness
