// File operations on real trees: in-use and empty tests, copies, moves and renames on disk and
// in the store, the trash.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "KbFixture.h"
#include "global/FileProcess.h"
#include "global/KbPrompter.h"

using namespace kbfixture;
namespace fs = std::filesystem;

namespace {

// Records what would be shown; answers questions with `answer`.
class RecordingPrompter : public KbPrompter {
public:
    // Entries are kept in call order. Tests compare the whole vector, so an extra or missing
    // prompt fails them too.
    std::vector<std::string> shown;
    bool answer = true;
    // The prefix is joined to the key with no separator: a failed delete of "<dir>/d" is recorded
    // as "<dir>/dglobal.deletefailed".
    void Message(const std::string& key, const std::u16string& prefix) override {
        shown.push_back(N(prefix) + key);
    }
    // The leading "?" tells a question from a message in the same vector.
    bool Confirm(const std::string& key, const std::u16string& subject) override {
        shown.push_back("?" + key + " " + N(subject));
        return answer;
    }
};

class KbFiles : public ::testing::Test {
protected:
    // Declared before `store`, whose initializer calls it; members are built in declaration order,
    // so these two must not be swapped.
    StoreEnv env;
    CDBProcess* store = env.Store();
    RecordingPrompter prompter;
    CFileProcess files;

    // KbPrompter keeps a raw pointer to a member of this fixture. TearDown must clear it, because
    // the prompter is destroyed with the fixture right after each test.
    void SetUp() override { KbPrompter::Set(&prompter); }
    void TearDown() override { KbPrompter::Set(nullptr); }
    // A file that can't be opened reads as "", the same as an empty one, so the tests check
    // existence separately with fs::exists.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces any earlier content. The temporary stream is closed at the end of the statement, so
    // the text is on disk before the next line runs. The directory must already exist.
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    int64_t Rows(const char* sql, const CDBParams& values = {}) { return env.Count(CDBProcess::kQz, sql, values); }
};

// A child process holding a lock on the file until told to go.
class LockingChild {
public:
    // A separate process is needed because fcntl locks belong to a process: a lock taken by the
    // test itself would never conflict with its own check.
    explicit LockingChild(const std::string& path) {
        // `ready` carries one byte from child to parent with the result of locking. `go` never
        // carries data: the parent closing its write end is the signal to exit.
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        m_pid = ::fork();
        // The child must close its own copy of go[1], or its read on go[0] would never see end of
        // file. It leaves through _exit, so no destructors or exit handlers inherited from the
        // test program run in it.
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            // A write lock needs a descriptor open for writing. If the open fails, fcntl fails on
            // -1 and the child reports 'n'.
            int fd = ::open(path.c_str(), O_RDWR);
            // The zeroed start and length, together with SEEK_SET below, make the lock cover the
            // whole file.
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            // F_SETLK does not wait: when another process holds a lock, it fails at once and the
            // child reports 'n' instead of hanging.
            char c = ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(go[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char c = 0;
        // Blocks until the child has tried to lock, so the result is settled when the constructor
        // returns. If the child dies first, read returns 0, since the parent has closed its own
        // write end, and this stays false.
        m_locked = ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
        m_go = go[1];
    }
    ~LockingChild() {
        // Close before waiting: the child sits in read until this end closes, so waitpid first
        // would hang forever. Its exit then releases the lock.
        if (m_go >= 0) ::close(m_go);
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }
    bool Locked() const { return m_locked; }

private:
    // With both values at -1, a constructor that returned early because a pipe failed leaves the
    // destructor nothing to do.
    pid_t m_pid = -1;
    int m_go = -1;
    bool m_locked = false;
};

}  // namespace

TEST_F(KbFiles, InUseAndEmpty) {
    std::string dir = env.FilesRoot();
    Write(dir + "/free.txt", "x");
    Write(dir + "/locked.txt", "x");
    Write(dir + "/edited.odt", "x");
    // The office-style lock file beside edited.odt is what marks it as in use; no process holds a
    // lock on the document itself.
    Write(dir + "/.~lock.edited.odt#", "user");
    // Lives until the end of the test, so the lock is held during all the checks below.
    LockingChild child(dir + "/locked.txt");
    ASSERT_TRUE(child.Locked());
    struct Case {
        const char* name;
        // Expected result: 1 for in use, 0 for free. A missing file also counts as in use.
        int opening;
    } cases[] = {{"missing.txt", 1}, {"locked.txt", 1}, {"edited.odt", 1}, {"free.txt", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(files.IsFileOpening(U(dir + "/" + c.name)), c.opening);
    }

    Write(dir + "/zero", "");
    Write(dir + "/newline", "\n");
    // Only the length counts: zero bytes is empty, a single newline is not, and a missing file is
    // reported as empty.
    EXPECT_EQ(files.IsFileEmpty(U(dir + "/zero")), 1);
    EXPECT_EQ(files.IsFileEmpty(U(dir + "/newline")), 0);
    EXPECT_EQ(files.IsFileEmpty(U(dir + "/none")), 1);
    // The name may hold a wildcard; "fr*.txt" finds free.txt.
    EXPECT_EQ(files.IsFileExists(U(dir + "/fr*.txt")), 1);
    EXPECT_EQ(files.IsFileExists(U(dir + "/nothing*")), 0);
    fs::create_directories(dir + "/sub");
    // free.txt, locked.txt, edited.odt, its hidden lock file, zero and newline make six.
    EXPECT_EQ(files.CountDirectory(U(dir)), 6);  // the files, not "sub"
    EXPECT_EQ(files.GetLocalTempFolderPath().back(), u'/');
}

TEST_F(KbFiles, CopyMoveAndRenameTakeTheirArgumentsInOrder) {
    std::string dir = env.FilesRoot();
    Write(dir + "/a", "A");
    Write(dir + "/b", "B");
    // Destination first.
    EXPECT_FALSE(files.gCopyFile(U(dir + "/b"), U(dir + "/a"), false, false));
    // The third argument is the overwrite flag. With false, an existing destination makes the copy
    // fail and keeps its content.
    EXPECT_EQ(Read(dir + "/b"), "B");
    EXPECT_TRUE(files.gCopyFile(U(dir + "/b"), U(dir + "/a"), true, false));
    EXPECT_EQ(Read(dir + "/b"), "A");
    EXPECT_TRUE(files.gMoveFile(U(dir + "/c"), U(dir + "/a"), false));
    EXPECT_FALSE(fs::exists(dir + "/a"));
    EXPECT_EQ(Read(dir + "/c"), "A");
    // Source first.
    EXPECT_TRUE(files.gRenameFile(U(dir + "/c"), U(dir + "/d")));
    // A plain POSIX rename would silently replace "b"; gRenameFile refuses a taken name and leaves
    // the source in place.
    EXPECT_FALSE(files.gRenameFile(U(dir + "/d"), U(dir + "/b")));
    EXPECT_EQ(Read(dir + "/d"), "A");
    EXPECT_EQ(files.NMDeleteFile(U(dir + "/d")), 1);
    // The second delete finds no file, returns 0 and gives the single message below; the first one
    // showed nothing.
    EXPECT_EQ(files.NMDeleteFile(U(dir + "/d")), 0);
    EXPECT_EQ(prompter.shown, std::vector<std::string>{dir + "/dglobal.deletefailed"});
}

TEST_F(KbFiles, TrashGoesToTheDesktopTrash) {
    // Pointing the data directory into the test's own tree keeps the user's real trash out of it.
    std::string data = env.FilesRoot() + "/xdg";
    fs::create_directories(data);
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the string getenv returned. `old` itself is used later
    // only to tell an unset variable from an empty one.
    std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::string victim = data + "/victim.txt";
    Write(victim, "v");
    // Declining the question returns 0 and leaves the file untouched.
    prompter.answer = false;
    EXPECT_EQ(files.DeleteFolderOrFileToRecycle(U(victim)), 0);
    EXPECT_TRUE(fs::exists(victim));
    prompter.answer = true;
    EXPECT_EQ(files.DeleteFolderOrFileToRecycle(U(victim)), 1);
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_TRUE(fs::exists(data + "/Trash/files/victim.txt"));
    EXPECT_FALSE(files.gDeleteFile(U(victim)));
    // Only the last entry is compared, since the trash questions were recorded before it. Unlike
    // NMDeleteFile, gDeleteFile reports without the path in front.
    EXPECT_EQ(prompter.shown.back(), "global.deletefailed");
    // The checks above are all EXPECT, so a failed one still gets here and the variable does not
    // leak into later tests.
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST_F(KbFiles, RenameFileRenamesFileAndName) {
    Library lib(env, "lib", {"a/", "a/one.txt", "a/two.txt"});
    // Taken before the rename, since the lookup goes by path; the id stays the same while the name
    // changes.
    std::u16string one = lib.DocId("a/one.txt");
    EXPECT_EQ(files.RenameFile(one, u"three.txt"), 1);
    EXPECT_TRUE(fs::exists(lib.Path("a/three.txt")));
    EXPECT_FALSE(fs::exists(lib.Path("a/one.txt")));
    EXPECT_EQ(store->GetDocNameByID(one), u"three.txt");
    // The content database keeps its own copy of the name, which has to follow the rename.
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent WHERE DocName = 'three.txt';"), 1);
    // A taken name, a path and a missing document change nothing.
    for (const char16_t* bad : {u"two.txt", u"../x.txt", u""}) {
        SCOPED_TRACE(N(bad));
        // "two.txt" belongs to a sibling, "../x.txt" would leave the folder, and the last name is
        // empty. Each must leave "three.txt" from the first rename in place.
        EXPECT_EQ(files.RenameFile(one, bad), 0);
        EXPECT_EQ(store->GetDocNameByID(one), u"three.txt");
        EXPECT_TRUE(fs::exists(lib.Path("a/three.txt")));
    }
    // The file is gone from disk: the name stays.
    fs::remove(lib.Path("a/two.txt"));
    EXPECT_EQ(files.RenameFile(lib.DocId("a/two.txt"), u"four.txt"), 0);
    // The old path still resolves to a document, so the row was not renamed ahead of the file.
    EXPECT_NE(lib.DocId("a/two.txt"), u"0");
    EXPECT_EQ(files.RenameFile(u"999", u"x.txt"), 0);
}

TEST_F(KbFiles, MoveOneDocument) {
    Library lib(env, "lib", {"a/", "b/", "a/f.txt", "a/g.txt", "b/g.txt"});
    // Different texts show which file ended up under a name, as g.txt exists in both folders.
    Write(lib.Path("a/f.txt"), "F");
    Write(lib.Path("a/g.txt"), "new");
    Write(lib.Path("b/g.txt"), "old");
    std::u16string f = lib.DocId("a/f.txt"), g = lib.DocId("a/g.txt"), taken = lib.DocId("b/g.txt");
    // The tag lets the test see that a refused move also leaves the target document's data alone.
    ASSERT_TRUE(env.TagDoc(taken, {u"kept"}));
    std::u16string b = lib.FolderId("b/");

    // Without overwrite onto a taken name: neither disk nor store change.
    EXPECT_EQ(files.MoveFileToPackOrFolder(g, b, 0), 0);
    EXPECT_EQ(prompter.shown, std::vector<std::string>{"global.movefilefailed"});
    EXPECT_EQ(Read(lib.Path("a/g.txt")), "new");
    EXPECT_EQ(Read(lib.Path("b/g.txt")), "old");
    EXPECT_EQ(store->GetFolderIDByDocID(g), lib.FolderId("a/"));
    EXPECT_EQ(store->GetFolderIDByDocID(taken), b);
    EXPECT_EQ(store->IsTagInDoc(taken, u"kept"), 1);

    EXPECT_EQ(files.MoveFileToPackOrFolder(f, b, 0), 1);
    EXPECT_FALSE(fs::exists(lib.Path("a/f.txt")));
    EXPECT_EQ(Read(lib.Path("b/f.txt")), "F");
    // The new path resolves to the old id: a move keeps the document's row rather than inserting
    // another.
    EXPECT_EQ(store->GetDocIDFromURL(U(lib.Path("b/f.txt"))), f);

    // With overwrite: the target's file and row are replaced.
    EXPECT_EQ(files.MoveFileToPackOrFolder(g, b, 1), 1);
    EXPECT_EQ(Read(lib.Path("b/g.txt")), "new");
    EXPECT_EQ(store->GetDocIDFromURL(U(lib.Path("b/g.txt"))), g);
    // On overwrite the moved document keeps its id and the replaced one loses its row, leaving a
    // single g.txt in the store.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document WHERE DocID = ?;", {std::stoll(N(taken))}), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document WHERE DocName = 'g.txt';"), 1);
    // No entry with ".qzmove" in its name may be left in the target directory after the overwrite.
    for (auto& entry : fs::directory_iterator(lib.Path("b"))) EXPECT_EQ(entry.path().string().find(".qzmove"), std::string::npos);

    // A source file gone from disk: the store keeps the row where it was.
    Library more(env, "more", {"c/", "c/h.txt"});
    // Only the file goes; the row stays, so the move has a known document with nothing to copy.
    // Overwrite mode does not help it.
    fs::remove(more.Path("c/h.txt"));
    std::u16string h = more.DocId("c/h.txt");
    EXPECT_EQ(files.MoveFileToPackOrFolder(h, b, 1), 0);
    EXPECT_EQ(store->GetFolderIDByDocID(h), more.FolderId("c/"));
    EXPECT_EQ(files.MoveFileToPackOrFolder(u"999", b, 1), 0);
}

// The store cannot follow (its target folder already has a row of that name whose file is
// gone): the copied file is taken back and the document stays where it was.
TEST_F(KbFiles, AMoveTheStoreRefusesPutsTheFileBack) {
    Library lib(env, "lib", {"a/", "b/", "a/g.txt", "b/g.txt"});
    Write(lib.Path("a/g.txt"), "mine");
    // From here the name is free on disk but taken in the store, so the file step can succeed and
    // the store step can't.
    fs::remove(lib.Path("b/g.txt"));
    std::u16string g = lib.DocId("a/g.txt");
    ASSERT_TRUE(env.TagDoc(g, {u"kept"}));
    EXPECT_EQ(files.MoveFileToPackOrFolder(g, lib.FolderId("b/"), 0), 0);
    // A different key from the "global.movefilefailed" of a move refused because the target file
    // exists.
    EXPECT_EQ(prompter.shown, std::vector<std::string>{"global.restoredbfailed"});
    EXPECT_EQ(Read(lib.Path("a/g.txt")), "mine");
    EXPECT_FALSE(fs::exists(lib.Path("b/g.txt")));
    EXPECT_EQ(store->GetFolderIDByDocID(g), lib.FolderId("a/"));
    EXPECT_EQ(store->IsTagInDoc(g, u"kept"), 1);
}

// Mode 1 merges into the target's folder of the same name, level by level.
TEST_F(KbFiles, MoveFolderMergesLevelByLevel) {
    // "src" and "docs" have counterparts below dst and are merged; "deep" has none there.
    // dst/src/docs/c.txt checks that content already in the target survives.
    Library lib(env, "lib",
                {"src/", "src/docs/", "src/docs/deep/", "src/docs/a.txt", "src/docs/deep/b.txt", "src/top.txt",
                 "dst/", "dst/src/", "dst/src/docs/", "dst/src/docs/c.txt"});
    std::u16string src = lib.FolderId("src/"), dst = lib.FolderId("dst/");
    ASSERT_EQ(files.MoveAllFolderAndFileToPackOrFolder(src, dst, 1), 1);
    for (const char* entry : {"dst/src/top.txt", "dst/src/docs/a.txt", "dst/src/docs/c.txt", "dst/src/docs/deep/b.txt"}) {
        SCOPED_TRACE(entry);
        EXPECT_TRUE(fs::exists(lib.Path(entry)));
        // Each path must resolve in the store as well, so disk and rows agree after the merge.
        EXPECT_NE(store->GetDocIDFromURL(U(lib.Path(entry))), u"0");
    }
    EXPECT_FALSE(fs::exists(lib.Path("src")));
    // There were two "docs" and two "src" rows before; merging leaves one of each.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Folder WHERE FolderName = 'docs';"), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Folder WHERE FolderName = 'src';"), 1);

    // Any other mode makes a new folder under the target.
    Library other(env, "other", {"x/", "x/y/", "x/y/z.txt", "into/"});
    ASSERT_EQ(files.MoveAllFolderAndFileToPackOrFolder(other.FolderId("x/"), other.FolderId("into/"), 0), 1);
    EXPECT_TRUE(fs::exists(other.Path("into/x/y/z.txt")));
    EXPECT_NE(store->GetDocIDFromURL(U(other.Path("into/x/y/z.txt"))), u"0");
    // Neither successful move shows a message or asks a question.
    EXPECT_TRUE(prompter.shown.empty());
}
