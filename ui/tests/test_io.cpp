/*
 * Checks the splitting of paths, the listing of folders and the reading and writing of whole text
 * files. The path cases are plain string work and need no disk, while the other tests run on
 * temporary folders made afresh for each test and removed with it. Text files are also written and
 * read as raw bytes through QFile, so that each direction can be checked without relying on the
 * other. The current-folder test changes state shared by the whole process and has to put it back.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <ostream>

#include "qzui/IOHelpers.h"

using qz::IO::Directory;
using qz::IO::File;

namespace {

// One input path followed by the four parts expected from it. The strings are UTF-8 and are
// converted in the test body.
struct PathCase {
    const char* path;
    const char* title;
    const char* name;
    const char* ext;
    const char* folder;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its path instead
// of dumping the struct's bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class FilePathParts : public ::testing::TestWithParam<PathCase> {};

TEST_P(FilePathParts, SplitsThePathAsText) {
    const PathCase& c = GetParam();
    const QString path = QString::fromUtf8(c.path);
    EXPECT_EQ(File::GetTitle(path), QString::fromUtf8(c.title));
    EXPECT_EQ(File::GetName(path), QString::fromUtf8(c.name));
    EXPECT_EQ(File::GetExt(path), QString::fromUtf8(c.ext));
    EXPECT_EQ(File::GetPath(path), QString::fromUtf8(c.folder));
}

// The extension is whatever follows the last dot of the whole path, even when that dot is in a
// folder name: "/a/b.d/file" gives "d/file". With no dot the whole path comes back. The title
// needs a dot after the last slash with text before it, so "name" and "/a/.hidden" have none. The
// folder keeps its closing slash.
INSTANTIATE_TEST_SUITE_P(IO, FilePathParts,
                         ::testing::Values(PathCase{"/a/b/file.txt", "file", "file.txt", "txt", "/a/b/"},
                                           PathCase{"/a/b.d/file", "", "file", "d/file", "/a/b.d/"},
                                           PathCase{"name", "", "name", "name", ""},
                                           PathCase{"arc.tar.gz", "arc.tar", "arc.tar.gz", "gz", ""},
                                           PathCase{"/a/b/", "", "", "/a/b/", "/a/b/"},
                                           PathCase{"/a/.hidden", "", ".hidden", "hidden", "/a/"},
                                           PathCase{"/文档/报告.doc", "报告", "报告.doc", "doc", "/文档/"},
                                           PathCase{"", "", "", "", ""}));

class Folders : public ::testing::Test {
protected:
    // Builds four empty files on three levels. m_root ends in a slash because the listing
    // functions join it directly with a name pattern; without it the last folder name would act as
    // a prefix.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + u'/';
        ASSERT_TRUE(QDir().mkpath(m_root + "sub/deep"));
        ASSERT_TRUE(QDir().mkpath(m_root + "other"));
        Touch("top.txt");
        Touch("sub/mid.txt");
        Touch("sub/deep/low.txt");
        Touch("other/side.txt");
    }
    void Touch(const QString& rel) {
        QFile f(m_root + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Used where a listing's order is not part of what is tested.
    static QStringList Sorted(QStringList l) {
        l.sort();
        return l;
    }
    QTemporaryDir m_dir;
    QString m_root;
};

TEST_F(Folders, ExistsOnlyForFolders) {
    EXPECT_TRUE(Directory::Exists(m_root));
    EXPECT_TRUE(Directory::Exists(m_root + "sub"));
    EXPECT_FALSE(Directory::Exists(m_root + "top.txt"));
    EXPECT_FALSE(Directory::Exists(m_root + "missing"));
    EXPECT_FALSE(Directory::Exists(QString()));
}

TEST_F(Folders, ListsNamesFilesAndEntries) {
    EXPECT_EQ(Sorted(Directory::GetDirectorys(m_root)), QStringList({"other", "sub"}));
    EXPECT_EQ(Directory::GetFiles(m_root), QStringList({m_root + "top.txt"}));

    // This overload appends to the caller's vector, so "kept" must survive. It also returns
    // folders beside files, all with their full path, whereas the one-argument form returns files
    // only.
    std::vector<QString> entries{"kept"};
    Directory::GetFiles(m_root, entries);
    QStringList got(entries.begin(), entries.end());
    EXPECT_EQ(Sorted(got), QStringList({m_root + "other", m_root + "sub", m_root + "top.txt", "kept"}));

    EXPECT_TRUE(Directory::GetFiles(m_root + "missing/").isEmpty());
    EXPECT_TRUE(Directory::GetDirectorys(m_root + "missing/").isEmpty());
}

TEST_F(Folders, FolderWithoutSlashIsANamePrefix) {
    // "<root>/su" + "*.*" lists the entries of <root> whose names begin with "su".
    EXPECT_EQ(Directory::GetDirectorys(m_root + "su"), QStringList({"sub"}));
    // The results start with the real folder, not with the prefix that was passed in.
    EXPECT_EQ(Directory::GetFiles(m_root + "to"), QStringList({m_root + "top.txt"}));
}

TEST_F(Folders, AllFilesAreDepthFirstWithDeepestFirst) {
    std::vector<QString> files;
    Directory::GetAllFiles(m_root, files);
    ASSERT_EQ(files.size(), 4u);
    // Gives the position of a file in the result, or 4, the size, when it is absent. The order
    // between the sibling folders "sub" and "other" is left open; only parents after their
    // children is required.
    const auto at = [&](const QString& rel) { return std::find(files.begin(), files.end(), m_root + rel) - files.begin(); };
    EXPECT_LT(at("sub/deep/low.txt"), at("sub/mid.txt"));
    EXPECT_LT(at("sub/mid.txt"), at("top.txt"));
    EXPECT_LT(at("other/side.txt"), at("top.txt"));
    EXPECT_EQ(files.back(), m_root + "top.txt");
}

TEST_F(Folders, AllFilesSurvivesALinkBackToAParent) {
    // Following this link would walk the tree again from its root. The count must stay at the four
    // real files.
    ASSERT_TRUE(QFile::link(m_root, m_root + "sub/deep/loop"));
    std::vector<QString> files;
    Directory::GetAllFiles(m_root, files);
    EXPECT_EQ(files.size(), 4u);
}

TEST(Directory, CurrentFolderEndsWithOneSlash) {
    const QString before = QDir::currentPath();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Compared with QDir::currentPath() and not dir.path(), since the system may report a folder
    // reached through a symbolic link under another spelling.
    EXPECT_EQ(Directory::GetCurrentDirectoryW(), QDir::currentPath() + u'/');
    ASSERT_TRUE(QDir::setCurrent("/"));
    // The slash is appended without looking, so the root "/" becomes "//".
    EXPECT_EQ(Directory::GetCurrentDirectoryW(), "//");
    // Later tests get their old folder back, and the temporary one is no longer current when its
    // destructor removes it.
    QDir::setCurrent(before);
}

TEST(Directory, AppPathIsTheProgramFolderWithoutSlash) {
    const QString app = Directory::GetAppPath();
    EXPECT_EQ(app, QCoreApplication::applicationDirPath());
    EXPECT_FALSE(app.endsWith(u'/'));
}

class TextFiles : public ::testing::Test {
protected:
    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    // Writes the bytes unchanged, without newline translation. The file is closed when f goes out
    // of scope, so the caller can read it at once. EXPECT is used because ASSERT cannot return
    // from a function with a result.
    QString WriteBytes(const char* name, const QByteArray& bytes) const {
        QFile f(PathOf(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    static QByteArray Bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir m_dir;
};

TEST_F(TextFiles, WholeUnicodeTextRoundTrips) {
    const QString text = QString::fromUtf8("第一行 first\n第二行 second\n\n末行");
    ASSERT_TRUE(File::WriteAllText(PathOf("t.txt"), text));
    EXPECT_EQ(Bytes(PathOf("t.txt")), text.toUtf8());  // UTF-8, no byte-order mark
    bool ok = false;
    EXPECT_EQ(File::ReadAllText(PathOf("t.txt"), &ok), text);
    EXPECT_TRUE(ok);
}

// CRLF becomes a single newline and a UTF-8 byte-order mark is dropped. The bytes 61 E9 FF are not
// valid UTF-8, so they are read as Latin-1, one character each. An empty file is a success with
// empty text.
TEST_F(TextFiles, ReadingTable) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"empty", QByteArray(), QString()},
        {"crlf", "one\r\ntwo\r\n", "one\ntwo\n"},
        {"bom", "\xEF\xBB\xBFtext", "text"},
        {"latin1", QByteArray("a\xE9\xFF", 3), QString::fromLatin1("a\xE9\xFF")},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(File::ReadAllText(WriteBytes(c.name, c.bytes), &ok), c.text) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
}

TEST_F(TextFiles, FailuresAreReported) {
    // Starts as true, so only a write by ReadAllText can make the check below pass. The success
    // tests start from false for the same reason.
    bool ok = true;
    EXPECT_TRUE(File::ReadAllText(PathOf("missing.txt"), &ok).isEmpty());
    EXPECT_FALSE(ok);
    // Missing parent folders are not created; the write fails instead.
    EXPECT_FALSE(File::WriteAllText(PathOf("no/such/folder/t.txt"), "x"));
}

// Without truncation the five new characters would leave the old tail behind, giving "shortg first
// text".
TEST_F(TextFiles, WriteTruncates) {
    ASSERT_TRUE(File::WriteAllText(PathOf("t.txt"), "a long first text"));
    ASSERT_TRUE(File::WriteAllText(PathOf("t.txt"), "short"));
    EXPECT_EQ(File::ReadAllText(PathOf("t.txt")), "short");
}

}  // namespace
