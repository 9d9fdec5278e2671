// The start check over the real process table, with stand-in qz processes.
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "ShellTestSupport.h"

using namespace shellmenu;
using namespace shelltest;

namespace {

// The kinds of process the check may meet. Only OfTheUser counts as a running qz; the others
// differ from it in owner or in name, or stand for no process at all.
enum class Qz { OfTheUser, OfAnotherUid, NamedUpper, NamedOld, None };

const char* Name(Qz q) {
    switch (q) {
        case Qz::OfTheUser: return "qz of the user";
        case Qz::OfAnotherUid: return "qz of another uid";
        case Qz::NamedUpper: return "QZ";
        case Qz::NamedOld: return "qz-old";
        case Qz::None: return "none";
    }
    // Reached only by a value outside the enumerators, since each of them returns in the switch.
    return "";
}

// Each test holds the area lock, and so do the other tests that start a stand-in qz. The
// process table holds only the stand-ins a test started: a qz that another test run or a
// person runs on this machine is none of its business.
class StartCheckTest : public AreaTest {
protected:
    // Every call builds a new table limited to the calling user's uid and to the processes added
    // to own.
    CProcTable OwnTable() { return CProcTable(::getuid(), own.Root()); }
    TempFolder folder;
    fakeqz::OwnProcesses own;
};

TEST_F(StartCheckTest, Table) {
    const std::string setupProgram = CopyFakeQz(folder.path, "qzsetup");
    for (Qz qz : {Qz::OfTheUser, Qz::OfAnotherUid, Qz::NamedUpper, Qz::NamedOld, Qz::None}) {
        SCOPED_TRACE(Name(qz));
        if (qz == Qz::OfAnotherUid && ::geteuid() != 0) continue;  // needs root to run as another uid
        std::unique_ptr<FakeProcess> process;
        switch (qz) {
            case Qz::OfTheUser: process = std::make_unique<FakeProcess>(QZ_FAKEQZ); break;
            case Qz::OfAnotherUid: process = std::make_unique<FakeProcess>(CopyFakeQz(folder.path, "qz"), 65534); break;
            case Qz::NamedUpper: process = std::make_unique<FakeProcess>(CopyFakeQz(folder.path, "QZ")); break;
            case Qz::NamedOld: process = std::make_unique<FakeProcess>(CopyFakeQz(folder.path, "qz-old")); break;
            case Qz::None: break;
        }
        if (process) {
            ASSERT_TRUE(process->ready);
            ASSERT_TRUE(own.Add(process->pid));
        }
        // The name must be exactly "qz" in lower case and the owner must be this user. A qz of
        // another uid counts as not running.
        const bool running = qz == Qz::OfTheUser;

        CProcTable table = OwnTable();
        EXPECT_EQ(table.IsQzRunning(), running);
        // An empty Setup, a full path and a relative path. The relative one is handled like the
        // empty one: a notice and no launch.
        for (const char* setup : {"", "set", "bin/qz"}) {
            for (bool yes : {true, false}) {
                SCOPED_TRACE(std::string("Setup \"") + setup + "\", " + (yes ? "Yes" : "No"));
                RecordingPrompter prompter;
                prompter.answer = yes;
                CSpawnLauncher launcher;
                FixedSetup source;
                // The word "set" is a marker in the table, because the real path is known only at
                // run time.
                source.path = std::string(setup) == "set" ? setupProgram : setup;
                CStartCheck check(table, prompter, launcher, source);
                // Set up before Run, so that the report already exists when a launched program
                // comes up.
                ArgvReport report(folder.path);
                // The caller passes false for on top. The notice follows that, while the question
                // below is on top regardless.
                const StartResult r = check.Run(false);
                report.Stop();
                const std::vector<pid_t> started = launcher.Started();

                if (running) {
                    EXPECT_EQ(r, StartResult::Running);
                    EXPECT_TRUE(prompter.boxes.empty());
                    EXPECT_TRUE(started.empty());
                } else if (source.path != setupProgram) {
                    EXPECT_EQ(r, StartResult::NoticeShown);
                    ASSERT_EQ(prompter.boxes.size(), 1u);
                    EXPECT_FALSE(prompter.boxes[0].question);
                    EXPECT_EQ(prompter.boxes[0].text, u"QZ没有启动，不能使用此功能。");
                    EXPECT_EQ(prompter.boxes[0].caption, u"提示");
                    EXPECT_TRUE(started.empty());
                } else {
                    ASSERT_EQ(prompter.boxes.size(), 1u);
                    EXPECT_TRUE(prompter.boxes[0].question);
                    EXPECT_EQ(prompter.boxes[0].text, u"QZ没有启动，不能使用此功能。是否启动QZ？");
                    EXPECT_EQ(prompter.boxes[0].caption, u"提示");
                    EXPECT_TRUE(prompter.boxes[0].onTop);
                    EXPECT_EQ(r, yes ? StartResult::Started : StartResult::Declined);
                    // Has to stop the test on a wrong count, as started[0] is read next.
                    ASSERT_EQ(started.size(), yes ? 1u : 0u);
                    if (yes) {
                        // The program gets its own path as argv[0] and no further arguments.
                        EXPECT_EQ(report.Read(), std::vector<std::string>{setupProgram});
                        EXPECT_EQ(::getsid(started[0]), started[0]);  // a session of its own
                    }
                }
                // The command is held back in one case: no qz, a usable Setup and the answer Yes.
                // Answering No gives Declined, and the command is still written.
                EXPECT_EQ(ShouldWrite(r), !(yes && !running && source.path == setupProgram));
                // Ends the launched program in every pass, so the next combination starts without
                // it.
                EndStarted(started);
            }
        }
    }
}

// On Linux a process keeps running after its file is unlinked, but /proc then shows the path with
// " (deleted)" appended. The check has to recognise such a process all the same.
TEST_F(StartCheckTest, QzWhoseFileWasReplacedStillRuns) {
    const std::string program = CopyFakeQz(folder.path, "qz");
    FakeProcess qz(program);
    ASSERT_TRUE(qz.ready);
    ASSERT_TRUE(own.Add(qz.pid));
    ASSERT_EQ(::unlink(program.c_str()), 0);  // as an update replaces it
    EXPECT_TRUE(OwnTable().IsQzRunning());
}

TEST_F(StartCheckTest, NoticeKeepsTheCallersOnTopChoice) {
    for (bool onTop : {false, true}) {
        CProcTable table = OwnTable();
        RecordingPrompter prompter;
        CSpawnLauncher launcher;
        // The path stays unset and no qz was started, so Run can end only in the notice.
        FixedSetup source;
        CStartCheck check(table, prompter, launcher, source);
        EXPECT_EQ(check.Run(onTop), StartResult::NoticeShown);
        ASSERT_EQ(prompter.boxes.size(), 1u);
        EXPECT_EQ(prompter.boxes[0].onTop, onTop);
    }
}

// The user says Yes but the program does not exist. The result is LaunchFailed and not Started, so
// ShouldWrite stays true and the command is not lost.
TEST_F(StartCheckTest, SetupThatCannotStartLetsTheCommandThrough) {
    CProcTable table = OwnTable();
    RecordingPrompter prompter;
    prompter.answer = true;
    CSpawnLauncher launcher;
    FixedSetup source;
    source.path = folder.path + "/missing/qz";
    CStartCheck check(table, prompter, launcher, source);
    const StartResult r = check.Run(false);
    EXPECT_EQ(r, StartResult::LaunchFailed);
    EXPECT_TRUE(ShouldWrite(r));
    EXPECT_TRUE(launcher.Started().empty());
}

TEST_F(StartCheckTest, StartedProgramGetsNoneOfTheCallersPipes) {
    const std::string program = CopyFakeQz(folder.path, "qzsetup");
    int fds[2];
    // Both ends close on exec, but the dup2 copy on stdout does not carry that flag. A launched
    // program would therefore inherit the pipe as its stdout unless the launcher replaces it.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    CSpawnLauncher launcher;
    const bool ok = launcher.Launch(program);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(fds[1]);
    // Asserted only after stdout is restored and the write end closed. An earlier failure would
    // send the test's own output into the pipe.
    ASSERT_TRUE(ok);
    ASSERT_EQ(launcher.Started().size(), 1u);
    // The stand-in writes "ready" on its stdout: none of it reaches the pipe, and the pipe
    // ends as soon as this process drops its end.
    char buf[8];
    // A read of 0 means that no write end is open any more. If the started program held one, this
    // would return its text or block.
    EXPECT_EQ(::read(fds[0], buf, sizeof buf), 0);
    ::close(fds[0]);
    EndStarted(launcher.Started());
    EXPECT_FALSE(launcher.Launch("relative/qz"));
}

}  // namespace
