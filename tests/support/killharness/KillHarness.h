#pragma once
// Test support: runs a writer child, reads what it reports and kills it with SIGKILL at a
// chosen point, for tests of what a killed process leaves in a store.
//
// The child reports on its standard output, one line per report, written only after what
// it reports has happened (by convention "B <n>" before write n starts and "C <n> ..." after
// it has been committed). The parent kills right after the report line it chose; the lines
// the child wrote behind it before it died are read as well.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace killharness {

struct Round {
    std::vector<std::string> lines;  // every complete report line, in order
    bool killed = false;             // the kill point came and SIGKILL was sent
    bool timedOut = false;           // the time limit passed first (the child is killed then too)
    int waitStatus = 0;              // as waitpid gives it
    std::string error;               // a start or read failure
};

// Starts argv[0] with the arguments behind it and kills it once report line number
// `killAt` (counted from 1) has arrived. A child that ends first, or a round that runs past
// `limit`, ends the round without reaching the kill point.
// `env` entries ("NAME=value") are set for the child on top of this process's environment.
Round RunUntilKilled(const std::vector<std::string>& argv, size_t killAt, std::chrono::milliseconds limit,
                     const std::vector<std::string>& env = {});

// The environment entry that gives a child a user-data folder of its own under `folder`
// (its logs and settings apart from this process's): <folder>/common holds its
// ComConfig.ini, naming <folder>/user.
std::string OwnUserFolder(const std::string& folder);

// `rounds` different kill points within [first, last], in a shuffled order that the seed
// fixes (so a failing round can be run again).
std::vector<size_t> KillPoints(size_t rounds, size_t first, size_t last, uint32_t seed);

// What a writer child (KillChild.h) reported over the rounds on one store.
struct Writes {
    uint32_t next = 0;                                         // the first write of the next round
    std::set<uint32_t> begun;                                  // every write that was started
    std::map<uint32_t, std::vector<std::string>> committed;    // write -> the words it reported
    size_t midWriteKills = 0;                                  // rounds killed inside a write
};

// Rounds of the writer on one store, each killed after another of `killPoints` reports: the
// child runs as `argv` plus the number of its first write, with a user-data folder of its own
// under `scratch`; after each round `check` looks at the store (false stops). "" when every
// round went so, else what went wrong.
std::string RunKillRounds(const std::vector<std::string>& argv, const std::string& scratch,
                          const std::vector<size_t>& killPoints, Writes& writes,
                          const std::function<bool(const Writes&)>& check);

// "ok" when the store at `path` opens (with the key a connection finds for it) and passes
// SQLite's integrity check, else what is wrong.
std::string OpensWhole(const std::string& path);

// Splits a report line at blanks.
std::vector<std::string> Words(const std::string& line);

}  // namespace killharness
