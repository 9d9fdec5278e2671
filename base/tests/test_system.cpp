/*
 * Runs the base library's system layer against the real kernel, file system and processes rather
 * than mocks. Most checks act through a public call and then look at the result from outside: the
 * POSIX object, the report file, the exit status of a forked child or the resident page count.
 * Children are forked wherever another process has to write or a signal has to kill, and they
 * report back by exit status alone. The fixtures carry the shared state, a shared memory name or a
 * temporary folder reached through QZ_COMMON_DOCS, and undo it in TearDown.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <thread>

#include "BaseInternal.h"
#include "TestDirs.h"
#include "qzbase/QZSystem.h"
#include "qzbase/ShareMemName.h"

using namespace QZ_Base;
using qztest::ReadFile;
using qztest::TempDir;
using qztest::WriteFile;

namespace {

// ---- shared memory ----

class ShareMemTest : public ::testing::Test {
protected:
    // Built from the process id and the test's name, so parallel runs do not meet in one area. It
    // is set before any fork, so a child inherits the same name.
    std::u16string name = Utf8ToUnicode("QZTEST_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Initialised from name, which therefore has to stay declared above it.
    std::string object = QZ_Base::ShareMemObjectName(UnicodeToUtf8(name));
    // A POSIX shared memory object outlives its process, so it must be unlinked here. Where a test
    // made none, the failing call is harmless.
    void TearDown() override { ::shm_unlink(object.c_str()); }
    // Opens without O_CREAT, so that the probe cannot create the very area it asks about.
    bool Exists() {
        int fd = ::shm_open(object.c_str(), O_RDONLY, 0);
        if (fd >= 0) ::close(fd);
        return fd >= 0;
    }
};

TEST_F(ShareMemTest, TextWrittenByAnotherProcessIsReadAndCleared) {
    const std::u16string command = u"QZ:/home/用户/文档/report.doc^^^&&&&*****$$tag";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Assertions in the child would not reach the parent's results, so failure is signalled by
    // exit code 1. Leaving through _exit also skips the fixture's TearDown, which would unlink the
    // area before the parent reads it.
    if (child == 0) {
        void* view = nullptr;
        if (!CreateShareMem(name, &view) || !view) ::_exit(1);
        // The extra unit copies the terminator too, which is where the reader stops.
        std::memcpy(view, command.c_str(), (command.size() + 1) * sizeof(char16_t));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    struct stat st {};
    int fd = ::shm_open(object.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    // The object has the full fixed size however short the text is, and its permission bits give
    // access to the owner alone.
    EXPECT_EQ(st.st_size, static_cast<off_t>(kShareMemSize));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::u16string text;
    // The second argument chooses whether reading also clears. With false the text stays for the
    // next call; the first read with true still returns it, and the one after finds an empty but
    // existing area, which counts as success.
    EXPECT_TRUE(ReadDataFromShareMem(name, false, text));
    EXPECT_EQ(text, command);
    EXPECT_TRUE(ReadDataFromShareMem(name, true, text));
    EXPECT_EQ(text, command);
    EXPECT_TRUE(ReadDataFromShareMem(name, true, text));
    EXPECT_EQ(text, u"");
    EXPECT_TRUE(ClearShareMem(name));
}

TEST_F(ShareMemTest, ReadingAnUnknownNameCreatesNothing) {
    // Starts non-empty to show that a failed read empties the output instead of leaving old text
    // in it.
    std::u16string text = u"stale";
    EXPECT_FALSE(ReadDataFromShareMem(name, true, text));
    EXPECT_EQ(text, u"");
    EXPECT_FALSE(ReadDataFromShareMem(name, false, text));
    // Clearing an area that does not exist counts as success and must not create it either.
    EXPECT_TRUE(ClearShareMem(name));
    EXPECT_FALSE(Exists());
}

TEST_F(ShareMemTest, TextWithoutTerminatorEndsAtTheAreaEnd) {
    // One page full of 'A': a scan past the end would fault.
    int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const long page = ::sysconf(_SC_PAGESIZE);
    ASSERT_EQ(::ftruncate(fd, page), 0);
    void* p = ::mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(p, MAP_FAILED);
    // With 4096-byte pages this writes 2048 units and leaves no room for a terminator, so the
    // reader has to stop at the object's real size, not at kShareMemSize.
    for (long i = 0; i < page / 2; ++i) static_cast<char16_t*>(p)[i] = u'A';
    ::munmap(p, static_cast<size_t>(page));
    ::close(fd);

    std::u16string text;
    EXPECT_TRUE(ReadDataFromShareMem(name, true, text));
    EXPECT_EQ(text, std::u16string(static_cast<size_t>(page / 2), u'A'));
    // Succeeds with empty text because the read before it cleared the area.
    EXPECT_TRUE(ReadDataFromShareMem(name, false, text));
    EXPECT_EQ(text, u"");
    // An existing smaller area grows to the full size when a writer opens it.
    void* view = nullptr;
    ASSERT_TRUE(CreateShareMem(name, &view));
    // Unit 4000 starts at byte 8000, past a 4096-byte page. Had the object not grown, this write
    // would raise SIGBUS.
    static_cast<char16_t*>(view)[4000] = u'Z';  // beyond the old page
}

// An area under the user's name that another user made, or that others may write, is
// neither written nor read: a name alone can be taken first.
TEST_F(ShareMemTest, AnAreaNotTheUsersOwnIsNeitherWrittenNorRead) {
    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
    } cases[] = {{"writable by others", 0666, false}, {"writable by the group", 0620, false}, {"another user's", 0600, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && ::geteuid() != 0) continue;  // only root can make another user's area
        ::shm_unlink(object.c_str());
        // O_EXCL after the unlink guarantees a new object, so no mode or owner carries over from
        // the previous case.
        int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kShareMemSize), 0);
        void* p = ::mmap(nullptr, kShareMemSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(p, MAP_FAILED);
        // sizeof on the literal includes its terminator: 11 units, 22 bytes. The area thus holds
        // well-formed text, and a refusal can only come from its mode or owner.
        std::memcpy(p, u"QZ:planted", sizeof u"QZ:planted");
        ::munmap(p, kShareMemSize);
        // Set with fchmod because the mode given to shm_open is reduced by the umask, which could
        // turn 0666 into 0644 and weaken the case.
        ASSERT_EQ(::fchmod(fd, c.mode), 0);
        if (c.otherOwner) ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
        ::close(fd);
        std::u16string text = u"stale";
        EXPECT_FALSE(ReadDataFromShareMem(name, true, text));
        EXPECT_EQ(text, u"");
        void* view = nullptr;
        // The writer must refuse as well, and leave the view pointer null.
        EXPECT_FALSE(CreateShareMem(name, &view));
        EXPECT_EQ(view, nullptr);
    }
}

TEST_F(ShareMemTest, NamesTheSystemCannotTake) {
    // A marker that is compared but never dereferenced. It shows that a failed call does not touch
    // the caller's pointer.
    void* view = reinterpret_cast<void*>(0x1);
    EXPECT_FALSE(CreateShareMem(u"a/b", &view));
    EXPECT_EQ(view, reinterpret_cast<void*>(0x1));  // left alone
    EXPECT_FALSE(CreateShareMem(u"", &view));
    std::u16string text;
    EXPECT_FALSE(ReadDataFromShareMem(u"../x", true, text));
    const std::string log = ReadFile(std::filesystem::path(UnicodeToUtf8(GetUserFilesPath())) / "log/qzbase.log");
    // 22 is EINVAL on Linux, so a refused name is logged like a failed system call.
    EXPECT_NE(log.find("Error: CreateShareMem  ErrorID = 22"), std::string::npos);
}

// A writer with another common documents folder (another client's data) or of another user
// names other areas: this process's reader never sees what it wrote.
TEST_F(ShareMemTest, AreasAreTheUsersAndTheDataFoldersOwn) {
    const std::string docs = CommonDocumentsFolderFromEnv();
    // The short form must equal the long one for the current user and documents folder. The next
    // two checks change one input at a time, and each has to change the name.
    EXPECT_EQ(ShareMemObjectName("GETTAG"), ShareMemObjectName("GETTAG", ::getuid(), docs));
    EXPECT_NE(ShareMemObjectName("GETTAG", ::getuid(), docs), ShareMemObjectName("GETTAG", ::getuid(), docs + "x"));
    EXPECT_NE(ShareMemObjectName("GETTAG", ::getuid(), docs), ShareMemObjectName("GETTAG", ::getuid() + 1, docs));
    // rfind with position 0 matches at the start only, so this is a prefix test.
    EXPECT_EQ(ShareMemObjectName("GETTAG", 1000, "/d").rfind("/qz.1000.", 0), 0u);
    // A slash yields an empty object name, which callers have to treat as failure.
    EXPECT_EQ(ShareMemObjectName("a/b", 1000, "/d"), "");

    const std::u16string command = u"QZ:/tmp/elsewhere";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The environment change stays in the child, so the parent goes on resolving names with its
    // own folder.
    if (child == 0) {
        ::setenv("QZ_COMMON_DOCS", (docs + "/another-client").c_str(), 1);
        void* view = nullptr;
        if (!CreateShareMem(name, &view) || !view) ::_exit(1);
        std::memcpy(view, command.c_str(), (command.size() + 1) * sizeof(char16_t));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent rebuilds the child's object name because TearDown unlinks only its own. The
    // successful unlink at the end also proves that the child did write there.
    const std::string theirs = ShareMemObjectName(UnicodeToUtf8(name), ::getuid(), docs + "/another-client");
    std::u16string text;
    EXPECT_FALSE(ReadDataFromShareMem(name, true, text));
    EXPECT_EQ(text, u"");
    EXPECT_EQ(::shm_unlink(theirs.c_str()), 0);
}

// ---- hot keys ----

TEST(HotKey, TextConversion) {
    // Characters 1 to 3 switch Control, Shift and Alt, and the rest is the key in decimal. "01105"
    // gives Control and Shift, no Alt, key 5. Parsing stops at a non-digit, so "1x" is 1, and
    // missing parts count as 0.
    const struct {
        std::u16string text;
        uint32_t modifiers, key;
    } cases[] = {
        {u"01105", kHotKeyControl | kHotKeyShift, 5},
        {u"010065", kHotKeyControl, 65},
        {u"11105", kHotKeyControl | kHotKeyShift, 5},  // the first character never matters
        {u"x0011x", kHotKeyAlt, 1},
        {u"011190", kHotKeyControl | kHotKeyShift | kHotKeyAlt, 90},
        {u"01", kHotKeyControl, 0},
        {u"", 0, 0},
    };
    for (const auto& c : cases) {
        tagHotKey k = ParseHotKeyText(c.text);
        EXPECT_EQ(k.modifiers, c.modifiers) << UnicodeToUtf8(c.text);
        EXPECT_EQ(k.keyCode, c.key) << UnicodeToUtf8(c.text);
    }
}

TEST(HotKey, RegistrationGoesToTheRegistrarOrFails) {
    EXPECT_EQ(RegHotKey(1, 7, u"01105"), 0);  // no display layer: taken, as far as the caller knows
    EXPECT_EQ(UnregHotKey(1, 7), 0);

    struct Recorder : IHotKeyRegistrar {
        uintptr_t window = 0;
        int id = 0;
        uint32_t modifiers = 0, key = 0;
        int Register(uintptr_t w, int i, uint32_t m, uint32_t k) override {
            window = w;
            id = i;
            modifiers = m;
            key = k;
            return 1;
        }
        // Succeeds just for the id registered last, so the result shows that the id was passed
        // through.
        int Unregister(uintptr_t, int i) override { return i == id ? 1 : 0; }
    } recorder;
    // The recorder lives on this stack frame, so the registrar must go back to null before the
    // test returns. The checks in between are EXPECT, which do not leave early.
    SetHotKeyRegistrar(&recorder);
    EXPECT_EQ(RegHotKey(42, 3, u"010065"), 1);
    EXPECT_EQ(recorder.window, 42u);
    EXPECT_EQ(recorder.id, 3);
    EXPECT_EQ(recorder.modifiers, kHotKeyControl);
    EXPECT_EQ(recorder.key, 65u);
    EXPECT_EQ(UnregHotKey(42, 3), 1);
    SetHotKeyRegistrar(nullptr);
}

// ---- crash reports ----

class CrashReportTest : public ::testing::Test {
protected:
    // Points QZ_COMMON_DOCS at the temporary folder, whose ComConfig.ini in turn names the user
    // folder. Reports therefore land under dir and not in real user data.
    void SetUp() override {
        const char* docs = std::getenv("QZ_COMMON_DOCS");
        savedDocs = docs ? docs : "";
        ::setenv("QZ_COMMON_DOCS", (dir / "common").c_str(), 1);
        WriteFile(dir / "common/QZ Files/ComConfig.ini", "[Config]\nUserPath=" + user.string() + "\n");
        std::filesystem::create_directories(user / "log");
    }
    void TearDown() override { ::setenv("QZ_COMMON_DOCS", savedDocs.c_str(), 1); }
    void SetVersion(const std::string& v) { WriteFile(user / "conf/config.ini", "[Config]\nVersion=" + v + "\n"); }
    // Searches the whole temporary tree, so a report written to a wrong folder is counted too.
    std::vector<std::filesystem::path> Dumps() {
        std::vector<std::filesystem::path> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            if (e.path().extension() == ".dmp") out.push_back(e.path());
        return out;
    }

    TempDir dir;
    // Uses dir in its initialiser and so must be declared after it.
    std::filesystem::path user = dir / "user";
    std::string savedDocs;
};

TEST_F(CrashReportTest, ReportOfTheRunningProgram) {
    SetVersion("2.5.1");
    // Called directly with no exception data, the filter writes its report and returns, so the
    // test can go on.
    EXPECT_EQ(MyUnhandledFilter(nullptr), -1);
    auto dumps = Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].parent_path(), user / "log");
    EXPECT_TRUE(std::regex_match(dumps[0].filename().string(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}-2\.5\.1\.dmp)")))
        << dumps[0];
    const std::string report = ReadFile(dumps[0]);
    EXPECT_NE(report.find("Version: 2.5.1\n"), std::string::npos);
    EXPECT_NE(report.find("\nBacktrace:\n"), std::string::npos);
    EXPECT_NE(report.find("qzbase_tests"), std::string::npos);  // frames and mapped modules
}

TEST_F(CrashReportTest, UnsafeVersionCharactersAreDropped) {
    SetVersion("../../x y/z\\w:1");
    EXPECT_EQ(MyUnhandledFilter(nullptr), -1);
    auto dumps = Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].parent_path(), user / "log");
    const std::string name = dumps[0].filename().string();
    // The time stamp and its last dash take 20 characters: 4 for the year, five 2-digit fields and
    // six dashes. Slashes, the space, the backslash and the colon are dropped while dots stay, so
    // the name cannot lead out of the log folder.
    EXPECT_EQ(name.substr(20), "....xyzw1.dmp") << name;
}

TEST_F(CrashReportTest, NoLogFolderNoReport) {
    // A missing log folder must be neither recreated nor replaced by another place in the tree.
    std::filesystem::remove_all(user / "log");
    EXPECT_EQ(MyUnhandledFilter(nullptr), -1);
    EXPECT_TRUE(Dumps().empty());
}

TEST_F(CrashReportTest, FatalSignalWritesTheReportAndEndsTheProcess) {
    SetVersion("9");
    for (int sig : {SIGSEGV, SIGABRT}) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Installed in the child only, so the test runner keeps its own signal handling.
            InstallCrashFilter();
            ::raise(sig);
            ::_exit(0);  // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The process must still die of the original signal after the report is written. A handler
        // that swallowed it would let the child exit with 0 and fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        auto dumps = Dumps();
        ASSERT_EQ(dumps.size(), 1u);
        const std::string report = ReadFile(dumps[0]);
        EXPECT_NE(report.find("Signal: " + std::to_string(sig) + " ("), std::string::npos) << report.substr(0, 300);
        EXPECT_NE(report.find("Backtrace:\n"), std::string::npos);
        // Removed so that the next signal again finds exactly one report.
        std::filesystem::remove(dumps[0]);
    }
}

// ---- system information ----

TEST(OSInfo, DescribesThisSystem) {
    using namespace QZ_Base::win;
    OSInfo* info = OSInfo::GetInstance();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(OSInfo::GetInstance(), info);
    EXPECT_EQ(info->version(), VERSION_OTHER);
    EXPECT_GT(info->version_number().major, 0);
    EXPECT_EQ(info->processors(), static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(info->allocation_granularity(), static_cast<size_t>(::sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(info->wow64_status(), WOW64_DISABLED);  // a 64-bit test program
#if defined(__x86_64__)
    EXPECT_EQ(info->architecture(), X64_ARCHITECTURE);
#endif
    // Linux process ids stay below 4194304, so no process can have this one.
    EXPECT_EQ(OSInfo::GetWOW64StatusForProcess(999999999), WOW64_UNKNOWN);
}

TEST(OSInfo, SingletonUnderRace) {
    // Cannot reset the singleton; several threads asking at once all get one object.
    std::vector<std::thread> threads;
    // Sized before the threads start: each writes its own element, so no lock is needed, and the
    // joins make the results visible here.
    std::vector<QZ_Base::win::OSInfo*> seen(8);
    for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = QZ_Base::win::OSInfo::GetInstance(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(OSInfo, Wow64AndArchitectureTables) {
    using namespace QZ_Base::win;
    TempDir dir;
    // The fifth byte of an ELF file is its class, 1 for 32-bit and 2 for 64-bit. The literal is
    // split because "\x7FE" would be read as one hex escape.
    WriteFile(dir / "elf32", std::string("\x7F" "ELF\x01\x01\x01", 7));
    WriteFile(dir / "elf64", std::string("\x7F" "ELF\x02\x01\x01", 7));
    WriteFile(dir / "script", "#!/bin/sh\n");
    // A 32-bit image counts as enabled only with true as second argument. A readable file that is
    // not ELF gives disabled, a missing one unknown.
    EXPECT_EQ(QZ_Base::win::detail::WOW64StatusOfImage((dir / "elf32").string(), true), WOW64_ENABLED);
    EXPECT_EQ(QZ_Base::win::detail::WOW64StatusOfImage((dir / "elf32").string(), false), WOW64_DISABLED);
    EXPECT_EQ(QZ_Base::win::detail::WOW64StatusOfImage((dir / "elf64").string(), true), WOW64_DISABLED);
    EXPECT_EQ(QZ_Base::win::detail::WOW64StatusOfImage((dir / "script").string(), true), WOW64_DISABLED);
    EXPECT_EQ(QZ_Base::win::detail::WOW64StatusOfImage((dir / "missing").string(), true), WOW64_UNKNOWN);
    EXPECT_EQ(QZ_Base::win::detail::ArchitectureOf("x86_64"), X64_ARCHITECTURE);
    EXPECT_EQ(QZ_Base::win::detail::ArchitectureOf("i686"), X86_ARCHITECTURE);
    EXPECT_EQ(QZ_Base::win::detail::ArchitectureOf("ia64"), IA64_ARCHITECTURE);
    EXPECT_EQ(QZ_Base::win::detail::ArchitectureOf("aarch64"), OTHER_ARCHITECTURE);
}

}  // namespace

// ---- memory ----

namespace {
// The first two fields of statm are total and resident size, in pages. Returns -1 if the file
// cannot be opened or parsed.
long ResidentPages() {
    long size = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = -1;
    std::fclose(f);
    return resident;
}
}  // namespace

TEST(Memory, FreedHeapPagesGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "another allocator";
#else
    // Small blocks come from the heap itself, and the last one kept pins its top: freeing
    // the others returns nothing to the system until the free pages are released.
    constexpr size_t kBlocks = 64 * 1024, kBlock = 1000;
    std::vector<char*> blocks(kBlocks);
    for (char*& b : blocks) {
        b = static_cast<char*>(std::malloc(kBlock));
        // Touching each block makes its pages resident; untouched memory would not show up in the
        // count.
        std::memset(b, 1, kBlock);
    }
    for (size_t i = 0; i + 1 < kBlocks; ++i) std::free(blocks[i]);
    const long page = ::sysconf(_SC_PAGESIZE);
    const long before = ResidentPages();
    EXPECT_TRUE(ReleaseFreeMemory());
    const long after = ResidentPages();
    // The blocks hold 65,536,000 bytes, about 62 MiB. Asking for more than 40 MiB back leaves room
    // for allocator overhead and other changes in the process.
    EXPECT_GT((before - after) * page, 40L * 1024 * 1024) << before << " -> " << after << " pages";
    std::free(blocks.back());
#endif
}
