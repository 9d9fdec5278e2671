#pragma once
// Makes sure qz runs before a command is written, offering to start it when it does not.
#include <sys/types.h>

#include <string>
#include <vector>

namespace shellmenu {

// Texts and caption of the boxes.
inline constexpr char16_t kCaption[] = u"提示";
inline constexpr char16_t kAskStartText[] = u"QZ没有启动，不能使用此功能。是否启动QZ？";
inline constexpr char16_t kNotRunningText[] = u"QZ没有启动，不能使用此功能。";

class IProcessTable {
public:
    virtual ~IProcessTable() = default;
    virtual bool IsQzRunning() = 0;
    // The ids of those processes (for a program that has to end them).
    virtual std::vector<pid_t> QzProcessIds() { return {}; }
};

class IPrompter {
public:
    virtual ~IPrompter() = default;
    // Yes/No box; true for Yes. `onTop`: the box stays above every other window.
    virtual bool AskYesNo(const std::u16string& text, const std::u16string& caption, bool onTop) = 0;
    // OK box.
    virtual void Notice(const std::u16string& text, const std::u16string& caption, bool onTop) = 0;
};

class ILauncher {
public:
    virtual ~ILauncher() = default;
    // Starts the program with no arguments and does not wait for it. False when it could
    // not be started.
    virtual bool Launch(const std::string& path) = 0;
};

// Where the path of qz ("Setup") comes from; read again at every check.
class ISetupSource {
public:
    virtual ~ISetupSource() = default;
    virtual std::string SetupPath() = 0;
};

// /proc: a process of the given real uid whose executable file is named exactly "qz".
class CProcTable : public IProcessTable {
public:
    explicit CProcTable(uid_t uid, std::string procRoot = "/proc");
    bool IsQzRunning() override;
    std::vector<pid_t> QzProcessIds() override;

private:
    std::vector<pid_t> Scan(bool firstOnly);
    uid_t m_uid;
    std::string m_root;
};

// posix_spawn with argv = { path }, in a session of its own, stdin and stdout on
// /dev/null (a caller's pipes are not handed on). Not awaited; Reap() collects the
// ones that ended.
class CSpawnLauncher : public ILauncher {
public:
    bool Launch(const std::string& path) override;
    const std::vector<pid_t>& Started() const { return m_started; }
    void Reap();

private:
    std::vector<pid_t> m_started;
};

enum class StartResult {
    Running,      // qz runs: write the command
    Declined,     // the user did not want qz started: the command is written anyway
    NoticeShown,  // no "Setup": the notice was shown, the command is written anyway
    LaunchFailed, // the user said Yes but qz could not be started: the command is written
    Started,      // qz was started: nothing is written
};

class CStartCheck {
public:
    CStartCheck(IProcessTable& processes, IPrompter& prompter, ILauncher& launcher, ISetupSource& setup)
        : m_processes(processes), m_prompter(prompter), m_launcher(launcher), m_setup(setup) {}

    // `noticeOnTop`: whether the plain notice stays on top (the question always does).
    StartResult Run(bool noticeOnTop);

private:
    IProcessTable& m_processes;
    IPrompter& m_prompter;
    ILauncher& m_launcher;
    ISetupSource& m_setup;
};

inline bool ShouldWrite(StartResult r) { return r != StartResult::Started; }

}  // namespace shellmenu
