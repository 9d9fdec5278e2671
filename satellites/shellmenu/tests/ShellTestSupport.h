#pragma once
// Shared pieces of the shell-command tests: the fixed areas (removed before and after
// each test), stand-in qz processes in the real process table, and the boxes as a
// recording prompter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fakeqz/OwnProcesses.h"
#include "qzbase/QZSystem.h"
#include "shellmenu/StartCheck.h"
#include "shellmenu/Text.h"
#include "qzbase/ShareMemName.h"

extern char** environ;

namespace shelltest {

inline const std::vector<std::string>& FixedAreas() {
    static const std::vector<std::string> names = {
        "GETTAG", "QZATTRIB", "SMARTASS", "SMARTTAG", "ADDMONITOR", "WEBMENUTOOLBARADDSITE",
        "WEBMENUTOOLBARQZATTRIB", "WEBMENUTOOLBARSMARTASS", "WEBMENUTOOLBARSAVEALL",
        "WEBMENUTOOLBARSAVESEL", "WEBMENUTOOLBARSMARTTAG"};
    return names;
}

inline void RemoveFixedAreas() {
    for (const auto& n : FixedAreas()) ::shm_unlink(QZ_Base::ShareMemObjectName(n).c_str());
}

// The text of an area through qz's own reader ("" when missing); `clear` empties it.
inline std::u16string ReadArea(const std::string& name, bool clear = false) {
    std::u16string text;
    QZ_Base::ReadDataFromShareMem(std::u16string(name.begin(), name.end()), clear, text);
    return text;
}

inline bool AreaExists(const std::string& name) {
    int fd = ::shm_open(QZ_Base::ShareMemObjectName(name).c_str(), O_RDONLY, 0);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

inline off_t AreaSize(const std::string& name) {
    int fd = ::shm_open(QZ_Base::ShareMemObjectName(name).c_str(), O_RDONLY, 0);
    if (fd < 0) return -1;
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    return st.st_size;
}

// Removes the fixed areas around each test.
class AreaTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveFixedAreas(); }
    void TearDown() override { RemoveFixedAreas(); }
};

// A folder of the test's own, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "shellmenu-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        ::chmod(path.c_str(), 0755);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// A copy of the stand-in qz under another file name.
inline std::string CopyFakeQz(const std::string& folder, const std::string& name) {
    const std::string target = folder + "/" + name;
    std::filesystem::copy_file(QZ_FAKEQZ, target, std::filesystem::copy_options::overwrite_existing);
    ::chmod(target.c_str(), 0755);
    return target;
}

// A running stand-in, started from `program` (as `uid` when not -1), ended with the object.
class FakeProcess {
public:
    explicit FakeProcess(const std::string& program, uid_t uid = static_cast<uid_t>(-1)) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            if (uid != static_cast<uid_t>(-1) && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
                ::_exit(3);
            char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
            ::execv(program.c_str(), argv);
            ::_exit(4);
        }
        ::close(fds[1]);
        char buf[6];
        ready = pid > 0 && ::read(fds[0], buf, sizeof buf) == 6;
        ::close(fds[0]);
    }
    ~FakeProcess() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
    bool ready = false;
};

struct Box {
    bool question;
    std::u16string text, caption;
    bool onTop;
};

class RecordingPrompter : public shellmenu::IPrompter {
public:
    bool AskYesNo(const std::u16string& text, const std::u16string& caption, bool onTop) override {
        boxes.push_back({true, text, caption, onTop});
        return answer;
    }
    void Notice(const std::u16string& text, const std::u16string& caption, bool onTop) override {
        boxes.push_back({false, text, caption, onTop});
    }
    bool answer = false;
    std::vector<Box> boxes;
};

class FixedSetup : public shellmenu::ISetupSource {
public:
    std::string SetupPath() override { return path; }
    std::string path;
};

// How the stand-in qz was started: set around a launch, then Read() gives the arguments
// it reported on its FIFO.
class ArgvReport {
public:
    explicit ArgvReport(const std::string& folder) : m_fifo(folder + "/argv.fifo") {
        ::mkfifo(m_fifo.c_str(), 0600);
        ::setenv("QZ_FAKEQZ_REPORT", m_fifo.c_str(), 1);
    }
    ~ArgvReport() { ::unsetenv("QZ_FAKEQZ_REPORT"); }
    void Stop() { ::unsetenv("QZ_FAKEQZ_REPORT"); }
    std::vector<std::string> Read() {
        std::ifstream in(m_fifo);
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);) args.push_back(line);
        return args;
    }

private:
    std::string m_fifo;
};

// Ends what a launcher started.
inline void EndStarted(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// Runs a program to its end with the given environment changes ("NAME=value" sets,
// "NAME" removes); its exit status, or -1.
inline int RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& envChanges = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        bool changed = false;
        for (const auto& c : envChanges) {
            const std::string name = c.substr(0, c.find('='));
            if (entry.substr(0, name.size() + 1) == name + "=") changed = true;
        }
        if (!changed) env.emplace_back(entry);
    }
    for (const auto& c : envChanges)
        if (c.find('=') != std::string::npos) env.push_back(c);
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace shelltest
