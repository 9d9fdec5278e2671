// Whole runs in-process: the real channel and areas, real capture files in a temporary
// folder, basecvt loaded by path; the process table, boxes, starter and clock recorded.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>

#include "CaptureTestSupport.h"
#include "basecvt/BaseCvt.h"

using namespace capturedoc;
using namespace capturetest;
using namespace shelltest;

namespace {

class RunTest : public AreaTest {
protected:
    void SetUp() override {
        AreaTest::SetUp();
        ::shm_unlink(QZ_Base::ShareMemObjectName("VELMORAPROTOCOL").c_str());
    }
    void TearDown() override {
        ::shm_unlink(QZ_Base::ShareMemObjectName("VELMORAPROTOCOL").c_str());
        AreaTest::TearDown();
    }
    // Takes the text by value because Run empties the string it is given. A test that wants to see
    // that calls Run itself.
    RunResult RunText(std::u16string text) { return capturedoc::Run(text, parts.env); }
    Parts parts;
};

}  // namespace

TEST_F(RunTest, SignOnWhileRunningOnlyActivates) {
    parts.processes.running = true;
    // A start path is set so that the missing start below is due to the running qz and not to an
    // unknown program.
    parts.env.setup = "/opt/qz/qz";
    RunResult r = RunText(u"\"velmora://2user:Bob SSOTOKEN:SeCret/\"");
    EXPECT_EQ(parts.handOver.activations, 1);
    EXPECT_TRUE(parts.handOver.payloads.empty());
    EXPECT_TRUE(parts.starter.starts.empty());
    EXPECT_TRUE(r.written.empty());
    EXPECT_FALSE(r.waited);
    EXPECT_FALSE(AreaExists(kProtocolArea));
}

TEST_F(RunTest, SignOnAsksNamingTheAccountThenStartsQzWithTheFlagAndHandsThePayloadOver) {
    // Whatever the digit says, the person is asked first, with the account in the question.
    for (const char16_t* link : {u"\"velmora://2user:Bob SSOTOKEN:SeCret/\"", u"\"velmora://1user:Bob SSOTOKEN:SeCret/\""}) {
        Parts p;
        p.env.setup = "/opt/qz/qz";
        p.prompter.answer = true;
        std::u16string text = link;
        capturedoc::Run(text, p.env);
        ASSERT_EQ(p.prompter.boxes.size(), 1u);
        EXPECT_TRUE(p.prompter.boxes[0].question);
        EXPECT_TRUE(p.prompter.boxes[0].onTop);
        EXPECT_NE(p.prompter.boxes[0].text.find(u"“Bob”"), std::u16string::npos);
        // The question may name the account but must not show the token.
        EXPECT_EQ(p.prompter.boxes[0].text.find(u"SeCret"), std::u16string::npos);
        ASSERT_EQ(p.starter.starts.size(), 1u);
        EXPECT_EQ(p.starter.starts[0].first, "/opt/qz/qz");
        // The command line carries just the flag; the token travels in the payload, since other
        // processes can read command lines.
        EXPECT_EQ(p.starter.starts[0].second, std::vector<std::string>{"--sso-handover"});
        ASSERT_EQ(p.handOver.payloads.size(), 1u);
        EXPECT_EQ(p.handOver.payloads[0], u"user:Bob SSOTOKEN:SeCret");
        EXPECT_TRUE(p.clock.waited.empty());
        // Run has emptied the caller's string, so the token does not linger in it.
        EXPECT_TRUE(text.empty());
    }
    // No starts nothing and hands nothing over.
    parts.env.setup = "/opt/qz/qz";
    parts.prompter.answer = false;
    RunText(u"\"velmora://2user:Bob SSOTOKEN:SeCret/\"");
    ASSERT_EQ(parts.prompter.boxes.size(), 1u);
    EXPECT_TRUE(parts.starter.starts.empty());
    EXPECT_TRUE(parts.handOver.payloads.empty());
    EXPECT_FALSE(AreaExists(kProtocolArea));
}

TEST(SignOnQuestion, NamesTheAccountCutToItsBound) {
    // Both blanks before SSOTOKEN are cut from the account. The next two lines give an empty
    // account: one has nothing between the prefix and the token, the other lacks the "user:"
    // prefix.
    EXPECT_EQ(SignOnAccount(u"user:bob  SSOTOKEN:x"), u"bob");
    EXPECT_EQ(SignOnAccount(u"user:SSOTOKEN:x"), u"");
    EXPECT_EQ(SignOnAccount(u"bob SSOTOKEN:x"), u"");
    const std::u16string q = SignOnQuestion(std::u16string(100, u'a'));
    // The two checks fix the cut from both sides: exactly kShownAccount letters stand before the
    // ellipsis, and no longer run of them occurs anywhere in the question.
    EXPECT_NE(q.find(std::u16string(kShownAccount, u'a') + u"…"), std::u16string::npos);
    EXPECT_EQ(q.find(std::u16string(kShownAccount + 1, u'a')), std::u16string::npos);
    // An empty account is stated as unspecified in the question, not left as a blank name.
    EXPECT_NE(SignOnQuestion(u"").find(u"未指明"), std::u16string::npos);
}

TEST_F(RunTest, ChatLinkIsWrittenLowerCaseAndEmptiedWhenUnread) {
    parts.processes.running = true;
    std::u16string seen;
    // The hook runs inside the recorded wait, the one moment when the area is filled; once Run
    // returns it has been emptied again.
    parts.clock.during = [&] { seen = ReadArea(kProtocolArea); };
    RunResult r = RunText(CommandText({"VelMora://AbC"}));
    EXPECT_EQ(seen, u"QZ:velmora://abc");
    ASSERT_EQ(parts.clock.waited.size(), 1u);
    EXPECT_EQ(parts.clock.waited[0], std::chrono::milliseconds(1200));
    EXPECT_EQ(r.emptied, std::vector<std::string>{kProtocolArea});
    EXPECT_EQ(ReadArea(kProtocolArea), u"");
}

TEST_F(RunTest, ATakenOrNewerTextIsLeftAlone) {
    parts.processes.running = true;
    // The reader takes it within the wait, and another writer writes after it.
    parts.clock.during = [&] {
        EXPECT_EQ(ReadArea(kProtocolArea, true), u"QZ:velmora://abc");
        parts.channel.WriteArea(kProtocolArea, u"QZ:velmora://other");
    };
    RunResult r = RunText(u"\"velmora://AbC\"");
    // The area is not empty when the wait ends, yet Run leaves it: it may clear only the text it
    // wrote itself, or the other writer's link would be lost.
    EXPECT_TRUE(r.emptied.empty());
    EXPECT_EQ(ReadArea(kProtocolArea), u"QZ:velmora://other");
}

namespace {

// A capture folder with a capture file and its content file.
class CaptureTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        folder = root.path + "/capture";
        std::filesystem::create_directory(folder);
        parts.processes.running = true;
        parts.env.captureFolder = folder;
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        // An absolute name is used as it stands, which lets a test place a file outside the
        // capture folder; other names go inside it.
        const std::string p = name[0] == '/' ? name : folder + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Builds a capture whose title holds an escaped tag, so T&lt;1&gt; is expected to arrive as T.
    // An empty path leaves the FileNameAll line out altogether.
    std::string CaptureFile(const std::string& contentPath) {
        std::string text = "<html>[Common]\nTitle=T&lt;1&gt;\nURL=http://site/a\n";
        if (!contentPath.empty()) text += "FileNameAll=" + contentPath + "\n";
        return Write("page.txt", text + "</html>");
    }
    RunResult RunCapture(const std::string& path) {
        parts.decoder.path = path;
        return RunText(u"qzfileurl:=AnyThing");
    }
    TempFolder root;
    std::string folder;
};

}  // namespace

TEST_F(CaptureTest, ACaptureBecomesASiteFavourite) {
    // Covers the cleaning in one go: the tags and the script with its body go, a&lt;b&gt;c ends as
    // ac because the escaped tag is removed too, the outer blanks are trimmed, and the blank
    // before 你好 stays.
    const std::string content = Write("content.htm", "  <p>a&lt;b&gt;c</p><script>x</script> 你好 ");
    std::u16string seen, trigger;
    parts.clock.during = [&] {
        seen = ReadArea(kAddSiteArea);
        trigger = ReadArea("GETTAG");
    };
    RunResult r = RunCapture(CaptureFile(content));
    EXPECT_EQ(parts.decoder.seen, std::vector<std::string>{"AnyThing"});  // as received
    // Title, address and content follow the QZ: prefix in this order, with the same separator
    // between them.
    EXPECT_EQ(seen, u"QZ:T^^^&&&&*****$$http://site/a^^^&&&&*****$$ac 你好");
    EXPECT_EQ(trigger, seen);
    EXPECT_TRUE(std::filesystem::exists(folder + "/tmp.ini"));
    // Both the site area and GETTAG were left unread, so both are emptied.
    EXPECT_EQ(r.emptied.size(), 2u);
    EXPECT_EQ(ReadArea(kAddSiteArea), u"");
    EXPECT_EQ(ReadArea("GETTAG"), u"");
}

TEST_F(CaptureTest, NoContentFileGivesEmptyContent) {
    std::u16string seen;
    parts.clock.during = [&] { seen = ReadArea(kAddSiteArea); };
    RunCapture(CaptureFile(""));
    // The second separator stays although nothing follows it, so a reader still finds three
    // fields.
    EXPECT_EQ(seen, u"QZ:T^^^&&&&*****$$http://site/a^^^&&&&*****$$");
}

TEST_F(CaptureTest, RefusedFilesSendAndWriteNothing) {
    TempFolder outside;
    const std::string secret = Write(outside.path + "/secret.txt", "[Common]\nTitle=secret\n");
    const std::string inside = Write("content.htm", "fine");
    std::filesystem::create_symlink(secret, folder + "/link.txt");
    ::mkfifo((folder + "/fifo").c_str(), 0600);
    // One byte over the cap, the smallest size that must be refused.
    const std::string big = Write("big.txt", std::string(kMaxCaptureFile + 1, 'a'));
    struct Case {
        const char* what;
        std::string capture;
    } cases[] = {
        {"outside the folder", secret},
        {"a link pointing out", folder + "/link.txt"},
        {"a FIFO", folder + "/fifo"},
        {"over the cap", big},
        {"missing", folder + "/none.txt"},
        {"content outside", ""},
        {"content a FIFO", ""},
        {"not UTF-8", Write("bad.txt", "[Common]\nTitle=\xff\n")},
    };
    // Fills the two content cases by index, so their places in the table above must not change.
    // Their capture files are inside the folder and acceptable; it is the content file they name
    // that must be refused.
    cases[5].capture = Write("c5.txt", "[Common]\nTitle=t\nFileNameAll=" + secret + "\n");
    cases[6].capture = Write("c6.txt", "[Common]\nTitle=t\nFileNameAll=" + folder + "/fifo\n");
    (void)inside;
    for (const auto& c : cases) {
        // A content case may leave a tmp.ini behind, which would fail the check of the case after
        // it.
        std::filesystem::remove(folder + "/tmp.ini");
        RemoveFixedAreas();
        Parts p;
        p.processes.running = true;
        p.env.captureFolder = folder;
        p.decoder.path = c.capture;
        std::u16string text = u"qzfileurl:=x";
        RunResult r = capturedoc::Run(text, p.env);
        EXPECT_TRUE(r.written.empty()) << c.what;
        EXPECT_FALSE(AreaExists(kAddSiteArea)) << c.what;
        EXPECT_FALSE(AreaExists("GETTAG")) << c.what;
        // The prefix test exempts the content cases: their capture file is accepted before the
        // content is refused, so tmp.ini may exist by then. The other cases must be refused before
        // it is written.
        if (std::string(c.what).rfind("content", 0) != 0)
            EXPECT_FALSE(std::filesystem::exists(folder + "/tmp.ini")) << c.what;
    }
    // An encoded part whose output would not fit the decoder's buffer never reaches it.
    parts.decoder.path = CaptureFile("");
    // 13660 characters are 3415 groups of four and would decode to 10245 bytes. The empty `seen`
    // shows that the length was judged before the decoder was called.
    std::u16string text = u"qzfileurl:=" + std::u16string(13660, u'A');
    EXPECT_TRUE(capturedoc::Run(text, parts.env).written.empty());
    EXPECT_TRUE(parts.decoder.seen.empty());
}

TEST_F(CaptureTest, MixedCaseBase64ThroughBasecvt) {
    CaptureFile("");
    const std::string path = folder + "/page.txt";
    const std::string encoded = Base64(path);
    // The encoding has both letter cases, so lower-casing it would make another path.
    ASSERT_TRUE(std::any_of(encoded.begin(), encoded.end(), ::isupper) &&
                std::any_of(encoded.begin(), encoded.end(), ::islower));
    CBaseCvtDecoder decoder(QZ_BASECVT);
    EXPECT_EQ(decoder.Decode(encoded), path);
    std::u16string seen;
    parts.clock.during = [&] { seen = ReadArea(kAddSiteArea); };
    Env withReal{parts.processes, parts.prompter, parts.starter, parts.handOver, parts.channel, parts.areas,
                 parts.clock, decoder, "", folder};
    std::u16string text = u"qzfileurl:=" + std::u16string(encoded.begin(), encoded.end());
    capturedoc::Run(text, withReal);
    EXPECT_EQ(seen, u"QZ:T^^^&&&&*****$$http://site/a^^^&&&&*****$$");
    // A missing library decodes nothing.
    EXPECT_EQ(CBaseCvtDecoder("/nonexistent/basecvt.so").Decode(encoded), "");
}

TEST(BaseCvt, DecodeTable) {
    void* lib = ::dlopen(QZ_BASECVT, RTLD_NOW);
    ASSERT_NE(lib, nullptr);
    auto decode = reinterpret_cast<PFN_DecodeBase64>(::dlsym(lib, "DecodeBase64"));
    ASSERT_NE(decode, nullptr);
    // `n` is the expected return value: the number of bytes, or -1 for refused input. Padding may
    // be complete or missing but not partial or excessive, so "Zg==" and "Zg" both give one byte
    // while "Zg=" and "Zg===" fail. A blank, a foreign character or a lone letter is refused too.
    struct Case {
        std::string in;
        int n;
        std::string out;
    } cases[] = {
        {"", 0, ""},         {"Zg==", 1, "f"},       {"Zg", 1, "f"},         {"Zm8=", 2, "fo"},
        {"Zm8", 2, "fo"},    {"Zm9v", 3, "foo"},     {"Zm9vYmFy", 6, "foobar"}, {"L3RtcC9h", 6, "/tmp/a"},
        {"Zm9v!", -1, ""},   {"Zm 9v", -1, ""},      {"Z", -1, ""},          {"Zg=", -1, ""},
        {"Zg===", -1, ""},   {"=Zg=", -1, ""},        {"Zm8==", -1, ""},
        {"+/+/", 3, "\xfb\xff\xbf"},
    };
    for (const auto& c : cases) {
        char out[64];
        // Zeroed so that `out` reads as a terminated string after any call; for refused input the
        // comparison with "" also requires that its first byte is still zero.
        std::memset(out, 0, sizeof out);
        EXPECT_EQ(decode(c.in.c_str(), out, int(c.in.size())), c.n) << c.in;
        EXPECT_EQ(std::string(out), c.out) << c.in;
    }
    ::dlclose(lib);
}

namespace {

// A listening socket of the test's own, answering each line it reads.
class Listener {
public:
    // Listens from construction on, so a client can connect and queue before Serve is called.
    explicit Listener(const std::string& path) : path(path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        // The structure starts zeroed and the last byte is not copied over, so the path stays
        // terminated; a longer path would be cut.
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4);
    }
    ~Listener() { ::close(fd); }
    // Handles one connection: blocks until a client comes, reads up to the line feed, which is not
    // returned, or to the end of the stream, and then answers. A null answer closes the connection
    // without a reply.
    std::string Serve(const char* answer) {
        int c = ::accept(fd, nullptr, nullptr);
        std::string line;
        char ch;
        while (::read(c, &ch, 1) == 1 && ch != '\n') line += ch;
        if (answer) (void)!::write(c, answer, std::strlen(answer));
        ::close(c);
        return line;
    }
    std::string path;
    int fd = -1;
};

}  // namespace

TEST(SocketHandOver, SendsOneLineAndWaitsForOk) {
    TempFolder dir;
    const std::string path = dir.path + "/qz-sock";
    // Nobody listens yet: the retries run out.
    EXPECT_FALSE(CSocketHandOver(path, 3, std::chrono::milliseconds(1)).SignOn(u"user:a SSOTOKEN:b"));
    Listener l(path);
    std::string got;
    // Served from a second thread because SignOn blocks here until the answer comes.
    std::thread t([&] { got = l.Serve("ok\n"); });
    EXPECT_TRUE(CSocketHandOver(path, 3, std::chrono::milliseconds(1)).SignOn(u"user:Ab SSOTOKEN:Cd"));
    // Joined before `got` is read, as the thread writes to it.
    t.join();
    EXPECT_EQ(got, "sso user:Ab SSOTOKEN:Cd");
    // No answer is given this time, and Activate must still report success: unlike SignOn it does
    // not depend on an "ok".
    std::thread t2([&] { got = l.Serve(nullptr); });
    EXPECT_TRUE(CSocketHandOver(path, 1).Activate());
    t2.join();
    EXPECT_EQ(got, "activate");
    // A payload not of the host's form is never sent.
    EXPECT_FALSE(CSocketHandOver(path, 1).SignOn(u"--evil SSOTOKEN:x"));
}

// A child process under another uid takes the socket path, and the hand-over must refuse it before
// sending. Root is needed to change the uid, and the folder is opened to everyone so that the
// child can create its socket there.
TEST(SocketHandOver, AListenerOfAnotherUidHearsNothing) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
    TempFolder dir;
    ::chmod(dir.path.c_str(), 0777);
    const std::string path = dir.path + "/qz-sock";
    // `ready` tells the parent that the child is listening; `heard` brings back whatever line the
    // child received.
    int ready[2], heard[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(heard), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after giving up root the process may no longer change it.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        Listener l(path);
        (void)!::write(ready[1], "r", 1);
        const std::string line = l.Serve("ok\n");
        (void)!::write(heard[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(heard[1]);
    char c;
    // The parent has closed its own write end, so if the child exits early this read returns 0 and
    // the test fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_FALSE(CSocketHandOver(path, 1).SignOn(u"user:a SSOTOKEN:secret"));
    EXPECT_FALSE(CSocketHandOver(path, 1).Activate());
    std::string got;
    char buf[256];
    // Reads until the child has exited and its write end is closed, so the check below sees
    // everything the child passed on.
    for (ssize_t n; (n = ::read(heard[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(got.find("secret"), std::string::npos);
    ::close(ready[0]);
    ::close(heard[0]);
}
