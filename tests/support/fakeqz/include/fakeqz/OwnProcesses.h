#pragma once
// The processes a test started, as a process root of their own: a folder of links named by
// pid to their /proc entries, for a process table read from that root. Another test run's
// qz, or a person's running client, is never in it; a process that has ended leaves a
// dangling link that reads as no process.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fakeqz {

class OwnProcesses {
public:
    OwnProcesses() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qz-own-procs-XXXXXX").string();
        if (::mkdtemp(pattern.data())) m_root = pattern;
    }
    ~OwnProcesses() {
        std::error_code ec;
        if (!m_root.empty()) std::filesystem::remove_all(m_root, ec);
    }
    OwnProcesses(const OwnProcesses&) = delete;
    OwnProcesses& operator=(const OwnProcesses&) = delete;

    // True when the process is in the view afterwards.
    bool Add(pid_t pid) {
        if (m_root.empty() || pid <= 0) return false;
        const std::string name = std::to_string(pid);
        std::error_code ec;
        std::filesystem::create_symlink("/proc/" + name, m_root + "/" + name, ec);
        return !ec || ec == std::errc::file_exists;
    }
    const std::string& Root() const { return m_root; }

private:
    std::string m_root;
};

}  // namespace fakeqz
