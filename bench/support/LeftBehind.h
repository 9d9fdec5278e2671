#pragma once
// A benchmark's fixture lives to the end of the process (its threads may still run at exit),
// but the folder it made goes with the process: Forget(dir) registers it for removal at exit.
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace qzbench {

inline void Forget(const std::string& dir) {
    static std::mutex lock;
    static std::vector<std::string> dirs;
    std::lock_guard<std::mutex> g(lock);
    if (dirs.empty())
        std::atexit([] {
            std::error_code ec;
            for (const std::string& d : dirs) std::filesystem::remove_all(d, ec);
        });
    dirs.push_back(dir);
}

}  // namespace qzbench
