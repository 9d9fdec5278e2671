// The browser host's frames and requests, and the host program over pipes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "ShellTestSupport.h"
#include "shellmenu/WebHost.h"

using namespace shellmenu;
using namespace shelltest;

namespace {

// Builds what a browser sends: a 4-byte length in the machine's byte order, then the JSON.
// Frame("hello") is 9 bytes, with 5 in the first four.
std::string Frame(std::string_view json) {
    const uint32_t n = static_cast<uint32_t>(json.size());
    std::string f(4, '\0');
    std::memcpy(f.data(), &n, 4);
    return f + std::string(json);
}

// Just the length, so a test can announce a body that is short, missing or too large.
std::string Header(uint32_t n) {
    std::string f(4, '\0');
    std::memcpy(f.data(), &n, 4);
    return f;
}

TEST(HostFrames, TakeFrame) {
    // A buffer loses bytes only when a whole frame is taken. With NeedMore or Bad it stays as it
    // was: Header(5) + "abc" keeps its 7 bytes. Of Frame("a") + Frame("bc") the first 5 bytes go
    // and 6 stay for the next call.
    struct Case {
        const char* what;
        std::string buffer;
        FrameStatus status;
        std::string payload;
        size_t left;
    } cases[] = {
        {"empty", "", FrameStatus::NeedMore, "", 0},
        {"part of the length", std::string("\x05\x00", 2), FrameStatus::NeedMore, "", 2},
        {"part of the body", Header(5) + "abc", FrameStatus::NeedMore, "", 7},
        {"one frame", Frame("hello"), FrameStatus::Frame, "hello", 0},
        {"two frames", Frame("a") + Frame("bc"), FrameStatus::Frame, "a", 6},
        {"length 0", Header(0) + "x", FrameStatus::Bad, "", 5},
        {"over the cap", Header(kMaxHostFrame + 1), FrameStatus::Bad, "", 4},
        {"at the cap", Frame(std::string(kMaxHostFrame, 'j')), FrameStatus::Frame, std::string(kMaxHostFrame, 'j'), 0},
    };
    // Not const, because TakeFrame removes the frame from the buffer it is given.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string payload;
        EXPECT_EQ(TakeFrame(c.buffer, payload), c.status);
        EXPECT_EQ(payload, c.payload);
        EXPECT_EQ(c.buffer.size(), c.left);
    }
}

TEST(HostFrames, ParseRequest) {
    // Absent and null fields both come out as empty text, and unknown keys are skipped whatever
    // they hold. An empty object parses too, so a missing method is not a parse error.
    struct Case {
        const char* json;
        std::string method;
        std::u16string title, url, content;
    } cases[] = {
        {R"({"method":"SaveAll"})", "SaveAll", u"", u"", u""},
        {" {\"method\" : \"SmartTag\", \"sTitle\":\"\\u4e2d\\ud83d\\ude00\xe6\x96\x87\", \"sURL\":\"http:\\/\\/a\\/\","
         "\"sContent\":\"l1\\nl2\\t\\\"q\\\"\\\\\"} \n",
         "SmartTag", u"中\U0001F600文", u"http://a/", u"l1\nl2\t\"q\"\\"},
        {R"({"method":"QZAttrib","sTitle":null,"sURL":null,"sContent":null})", "QZAttrib", u"", u"", u""},
        {R"({"sURL":"u","extra":{"a":[1,-2.5e3,true,false,null,{"b":"c"}]},"method":"SmartAss"})", "SmartAss",
         u"", u"u", u""},
        {R"({})", "", u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        HostRequest r;
        ASSERT_TRUE(ParseHostRequest(c.json, r));
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.title, c.title);
        EXPECT_EQ(r.url, c.url);
        EXPECT_EQ(r.content, c.content);
    }
    // Known fields must be strings or null, and text must be valid UTF-8 with paired surrogates.
    // The grammar is enforced even inside skipped values, so 01 and 1. are refused under the
    // unknown key x.
    const char* bad[] = {
        R"([])",
        R"("method")",
        R"(1)",
        R"({"method":"SaveAll"} x)",
        R"({"method":"SaveAll",})",
        R"({"method":1})",
        R"({"method":"QZAttrib","sTitle":5})",
        R"({"method":"QZAttrib","sTitle":"\ud800"})",
        R"({"method":"QZAttrib","sTitle":"\udc00\ud800"})",
        "{\"method\":\"QZAttrib\",\"sTitle\":\"a\x01\"}",
        "{\"method\":\"QZAttrib\",\"sTitle\":\"\xc3\x28\"}",
        "{\"method\":\"QZAttrib\",\"sTitle\":\"\xed\xa0\x80\"}",  // a surrogate in UTF-8
        R"({"method":"QZAttrib","sTitle":"\x41"})",
        R"({"method":"QZAttrib","x":01})",
        R"({"method":"QZAttrib","x":1.})",
        R"({"method":"QZAttrib")",
        R"({"method":"QZAttrib","sTitle":"abc)",
        "",
    };
    for (const char* json : bad) {
        HostRequest r;
        EXPECT_FALSE(ParseHostRequest(json, r)) << json;
    }
    // Nesting in a value nobody reads stays bounded.
    HostRequest r;
    // Twenty levels pass and 100000 do not. A parser that recursed once per bracket without a
    // limit could run out of stack on the second input.
    EXPECT_TRUE(ParseHostRequest(R"({"x":)" + std::string(20, '[') + std::string(20, ']') + "}", r));
    EXPECT_FALSE(ParseHostRequest(R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}", r));
}

// The host program with its stdin and stdout on pipes of the test.
class HostProcess {
public:
    // A failed pipe or spawn leaves pid at -1, which tests must check before they use the object.
    explicit HostProcess(const std::string& configHome) {
        ::signal(SIGPIPE, SIG_IGN);  // a host that ended may leave input unread
        int in[2], out[2];
        // Close-on-exec keeps the test's own pipe ends out of the host. If the host inherited the
        // write end of its own input, closing it here would never look like the end of input.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> env;
        // The old value is left out rather than followed by a second one, as a program may take
        // the first match it finds.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) env.emplace_back(*e);
        env.push_back("XDG_CONFIG_HOME=" + configHome);
        std::vector<char*> envp;
        // These point into the strings of env, so env must be complete before the loop and must
        // outlive the spawn.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(QZ_SHELLMENU_WEBHOST), nullptr};
        if (::posix_spawn(&pid, QZ_SHELLMENU_WEBHOST, &actions, nullptr, argv, envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The host's ends were closed just above. With out[1] still open here, Answer would block
        // instead of seeing that the host ended.
        toHost = in[1];
        fromHost = out[0];
    }
    // After Exit the pid is -1, so the host is neither signalled nor waited for a second time.
    ~HostProcess() {
        CloseInput();
        if (fromHost >= 0) ::close(fromHost);
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // A partial write counts as failure; nothing is retried.
    bool Send(std::string_view bytes) { return ::write(toHost, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()); }
    // Exit and the destructor both come through here. Setting -1 keeps the second call from
    // closing a descriptor number that may be in use again.
    void CloseInput() {
        if (toHost >= 0) ::close(toHost);
        toHost = -1;
    }
    // One answer frame, or "" when the host ended.
    // Answers that arrive in one read are kept apart: what follows the first stays for the next.
    std::string Answer() {
        char buf[256];
        // The first test protects the second: Length reads four bytes, so it may run only once
        // they are there. After that the loop waits for the full body.
        while (pending.size() < 4 || pending.size() < 4 + Length(pending)) {
            const ssize_t n = ::read(fromHost, buf, sizeof buf);
            if (n <= 0) return std::string();
            pending.append(buf, static_cast<size_t>(n));
        }
        const size_t end = 4 + Length(pending);
        std::string answer = pending.substr(4, end - 4);
        pending.erase(0, end);
        return answer;
    }
    // Input is closed first, since the host may be waiting for more of it and waitpid would then
    // never return. Death by a signal is reported the way a shell does it, so SIGTERM (15) gives
    // 143.
    int Exit() {
        CloseInput();
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_t pid = -1;

private:
    // The caller must make sure that b holds at least 4 bytes.
    static uint32_t Length(const std::string& b) {
        uint32_t n = 0;
        std::memcpy(&n, b.data(), 4);
        return n;
    }
    int toHost = -1, fromHost = -1;
    std::string pending;
};

class HostProgramTest : public AreaTest {
protected:
    // qz has to be up before any request, so that the host's start check passes and commands go
    // straight to the areas.
    void SetUp() override {
        AreaTest::SetUp();
        qz = std::make_unique<FakeProcess>(QZ_FAKEQZ);
        ASSERT_TRUE(qz->ready);
    }
    std::unique_ptr<FakeProcess> qz;
    TempFolder config;
};

TEST_F(HostProgramTest, SplitFramesAreAnsweredAndWritten) {
    HostProcess host(config.path);
    ASSERT_GT(host.pid, 0);
    const std::string first = Frame(R"({"method":"QZAttrib","sTitle":"页","sURL":"https://a.example/"})");
    // Split inside the length and inside the body.
    ASSERT_TRUE(host.Send(first.substr(0, 2)));
    // Carries the last two bytes of the length and the first seven of the JSON.
    ASSERT_TRUE(host.Send(first.substr(2, 9)));
    ASSERT_TRUE(host.Send(first.substr(11)));
    EXPECT_EQ(host.Answer(), R"({"result":0})");
    EXPECT_EQ(ReadArea("WEBMENUTOOLBARQZATTRIB"), u"QZ:页^^^&&&&*****$$https://a.example/");
    // Two frames in one write; the second's method writes nothing but is answered.
    ASSERT_TRUE(host.Send(Frame(R"({"method":"SaveSel"})") + Frame(R"({"method":"SmartAss","sURL":""})")));
    EXPECT_EQ(host.Answer(), R"({"result":0})");
    // SmartAss without an address is skipped, yet the answer is 0 as for a written command. The
    // result alone does not tell the two apart, hence the area checks.
    EXPECT_EQ(host.Answer(), R"({"result":0})");
    EXPECT_EQ(ReadArea("WEBMENUTOOLBARSAVESEL"), u"QZ:Velmora");
    EXPECT_EQ(ReadArea("WEBMENUTOOLBARSMARTASS"), u"");
    // The page goes with the save commands.
    ASSERT_TRUE(host.Send(Frame(R"({"method":"SaveAll","sTitle":"页","sURL":"http://127.0.0.1/p"})") +
                          Frame(R"({"method":"SaveSel","sTitle":"T","sURL":"http://h/","sContent":"<i>x</i>"})")));
    // The answer is awaited before an area is read. Reading earlier would race with the host.
    EXPECT_EQ(host.Answer(), R"({"result":0})");
    EXPECT_EQ(host.Answer(), R"({"result":0})");
    EXPECT_EQ(ReadArea("WEBMENUTOOLBARSAVEALL"), u"QZ:页^^^&&&&*****$$http://127.0.0.1/p");
    EXPECT_EQ(ReadArea("WEBMENUTOOLBARSAVESEL"), u"QZ:T^^^&&&&*****$$http://h/^^^&&&&*****$$<i>x</i>");
    EXPECT_EQ(host.Exit(), 0);  // the input ended between frames
}

TEST_F(HostProgramTest, BadFramesEndTheHost) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"length 0", Header(0)},
        {"over the cap", Header(kMaxHostFrame + 1) + "{}"},
        {"bad JSON", Frame(R"({"method":"SaveAll")")},
        {"unknown method", Frame(R"({"method":"RunScript","sURL":"x"})")},
        {"input ends inside a frame", Header(50) + R"({"method")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveFixedAreas();
        HostProcess host(config.path);
        ASSERT_GT(host.pid, 0);
        // A valid SaveAll follows the bad bytes. If the host skipped a bad frame and went on, this
        // command would be answered and written.
        ASSERT_TRUE(host.Send(c.bytes + Frame(R"({"method":"SaveAll"})")));
        // The header promises 50 bytes, but 9 and the 24 of the appended frame make only 33. The
        // host would wait for the rest, so the input has to be closed. In the other rows it ends
        // with its input still open.
        if (std::string(c.what) == "input ends inside a frame") host.CloseInput();
        EXPECT_EQ(host.Answer(), "");
        EXPECT_EQ(host.Exit(), 1);
        for (const auto& n : FixedAreas()) EXPECT_EQ(ReadArea(n), u"") << n;
    }
}

}  // namespace
