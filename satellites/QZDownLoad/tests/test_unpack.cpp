/*
 * Runs UnpackPackage and RemoveTree on real files in a fresh temporary folder per test. The
 * fixture writes a zip built from a list of entries to user/pack.zip and unpacks it into
 * user/Update, while outside.txt sits beside them as a witness that nothing beyond the target
 * changes. The tests then look at the status, the file modes and the tree left on disk.
 */
#include "Fixture.h"
#include "qzdownload/Unpack.h"

using namespace dltest;

namespace {

class Unpack : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qzdl-unpack-XXXXXX";
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        root = ::mkdtemp(tmpl);
        fs::create_directories(root + "/user");
        WriteFile(root + "/outside.txt", "keep");
    }
    void TearDown() override { fs::remove_all(root); }
    qzdl::UnpackResult Do(const std::vector<ZipEntry>& entries, uint64_t room = 1 << 30) {
        WriteFile(root + "/user/pack.zip", MakeZip(entries));
        return qzdl::UnpackPackage(root + "/user/pack.zip", root + "/user/Update", room);
    }
    std::vector<std::string> Tree() {
        std::vector<std::string> all;
        for (auto& e : fs::recursive_directory_iterator(root)) all.push_back(e.path().string());
        // Directory iteration has no fixed order, so the list is sorted to make two snapshots
        // comparable.
        std::sort(all.begin(), all.end());
        return all;
    }
    std::string root;
};

}  // namespace

TEST_F(Unpack, ModesComeFromTheEntriesMasked) {
    // 0106777 is a regular file with set-user-ID, set-group-ID and 0777; it must come out as 0755,
    // and 0100666 as 0644, so special bits and write access for group and others are dropped.
    auto r = Do({{"bin/", "", 040777}, {"bin/run", "x", 0106777}, {"plain", "y", 0100666}});
    ASSERT_EQ(r.status, qzdl::UnpackStatus::Ok) << r.why;
    struct stat st {};
    ASSERT_EQ(::stat((root + "/user/Update/bin/run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((root + "/user/Update/plain").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadFile(root + "/user/Update/bin/run"), "x");
}

TEST_F(Unpack, UnsafeEntriesRefuseTheWholePackage) {
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        uint64_t room;
    };
    const Case cases[] = {
        {"parent", {{"ok.txt", "a"}, {"../x", "evil"}}, 1 << 30},
        {"nested parent", {{"a/../../x", "evil"}}, 1 << 30},
        {"absolute", {{"/etc/x", "evil"}}, 1 << 30},
        {"drive letter", {{"C:\\x", "evil"}}, 1 << 30},
        {"backslash parent", {{"..\\x", "evil"}}, 1 << 30},
        {"control character", {{"a\x01" "b", "evil"}}, 1 << 30},
        {"symbolic link", {{"link", "/etc", 0120777}, {"link/x", "evil"}}, 1 << 30},
        {"bigger than the room", {{"big", std::string(4096, 'z')}}, 1000},
    };
    const auto before = Tree();
    for (const Case& c : cases) {
        auto r = Do(c.entries, c.room);
        EXPECT_NE(r.status, qzdl::UnpackStatus::Ok) << c.what;
        // The "parent" case starts with the valid ok.txt, so a half-finished unpack would leave
        // the folder behind; symlink_status also catches a dangling link.
        EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/user/Update"))) << c.what;
        EXPECT_FALSE(fs::exists(root + "/x")) << c.what;
        // The snapshot was taken before any pack.zip existed, so the archive must go before the
        // trees are compared.
        fs::remove(root + "/user/pack.zip");
        EXPECT_EQ(Tree(), before) << c.what;
    }
    // Tree() records paths only, so the content needs its own check.
    EXPECT_EQ(ReadFile(root + "/outside.txt"), "keep");
}

TEST_F(Unpack, NotAnArchiveAndDuplicateNames) {
    WriteFile(root + "/user/pack.zip", "not a zip");
    EXPECT_EQ(qzdl::UnpackPackage(root + "/user/pack.zip", root + "/user/Update", 1 << 30).status,
              qzdl::UnpackStatus::CannotOpen);
    // Two entries that land on one file: the second fails and the folder goes.
    auto r = Do({{"a/b", "1"}, {"a\\b", "2"}});
    // A backslash counts as a separator, which turns "a\b" into a/b.
    EXPECT_EQ(r.status, qzdl::UnpackStatus::Failed);
    EXPECT_FALSE(fs::exists(root + "/user/Update"));
}

TEST_F(Unpack, RemoveTreeDoesNotFollowLinks) {
    fs::create_directories(root + "/user/Update/sub");
    fs::create_directories(root + "/victim");
    WriteFile(root + "/victim/file", "keep");
    // The link sits inside the tree to be removed: the link itself must go, but the folder it
    // points to must keep its file.
    fs::create_directory_symlink(root + "/victim", root + "/user/Update/sub/link");
    ASSERT_TRUE(qzdl::RemoveTree(root + "/user/Update"));
    EXPECT_FALSE(fs::exists(root + "/user/Update"));
    EXPECT_EQ(ReadFile(root + "/victim/file"), "keep");
}
