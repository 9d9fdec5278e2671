#pragma once
// Folders a benchmark makes for data kept for the whole run: removed when the program ends,
// also when the object that made them is never destroyed.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace qzbench {

class TempFolders {
public:
    static void RemoveAtExit(const std::string& path) {
        TempFolders& self = Instance();
        std::lock_guard<std::mutex> g(self.m_lock);
        self.m_paths.push_back(path);
    }
    ~TempFolders() {
        for (const std::string& path : m_paths) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }

private:
    static TempFolders& Instance() {
        static TempFolders folders;
        return folders;
    }
    std::mutex m_lock;
    std::vector<std::string> m_paths;
};

}  // namespace qzbench
