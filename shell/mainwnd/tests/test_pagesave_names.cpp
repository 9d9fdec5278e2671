// Names of saved web pages and the save step over the archive writer.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "mht/MhtWriter.h"
#include "qzmain/PageSaveNames.h"

using namespace qzmain;

namespace {

// Checks how a page title or dropped text becomes an archive name, and when a save may replace a
// file that is already there. Titles lose their forbidden characters and gain the .mht ending;
// SaveArchive then takes a folder, a name, a question and a writer, and returns which outcome was
// reached. The question and the writer are lambdas here, so each outcome can be forced over real
// files in a temporary folder.
TEST(PageSaveNames, ForbiddenCharacters) {
    for (QChar c : ForbiddenNameChars()) {
        EXPECT_EQ(RemoveForbiddenChars(QStringLiteral("a") + c + QStringLiteral("b")), QStringLiteral("ab"));
        EXPECT_FALSE(IsSafeArchiveName(QStringLiteral("x") + c + QStringLiteral(".mht")));
    }
    EXPECT_EQ(ForbiddenNameChars().size(), 18);
    // Each once, in the list's order, whatever the order typed.
    EXPECT_EQ(ForbiddenCharsIn(QStringLiteral("a b?c??d:")), QStringLiteral(":? "));
    EXPECT_EQ(ForbiddenCharsIn(QStringLiteral("my page")), QStringLiteral(" "));
    for (const char* bad : {"", ".", "..", "../x", "a/b"}) EXPECT_FALSE(IsSafeArchiveName(QString::fromUtf8(bad))) << bad;
    EXPECT_FALSE(IsSafeArchiveName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
    // Leading dots alone do not make a name unsafe: this one has no separator and is neither "."
    // nor "..".
    EXPECT_TRUE(IsSafeArchiveName(QStringLiteral("..x.mht")));
}

// PageDefaultName keeps the whole title, DropDefaultName only the first line and at most ten
// characters of it. Removal comes before the cut: "abcdefg hijkl" becomes "abcdefghijkl" and then
// "abcdefghij", where cutting first would leave "abcdefghi". When nothing remains, the page name
// is a bare ".mht" but the drop name stays empty.
TEST(PageSaveNames, DefaultNames) {
    struct Case {
        QString in, page, drop;
    } cases[] = {
        {QStringLiteral("word: 12/34?"), QStringLiteral("word1234.mht"), QStringLiteral("word1234.mht")},
        {QStringLiteral("abcdefg hijkl\r\nsecond line"), QStringLiteral("abcdefghijkl\r\nsecondline.mht"),
         QStringLiteral("abcdefghij.mht")},
        {QStringLiteral("Report.MHT"), QStringLiteral("Report.MHT"), QStringLiteral("Report.MHT.mht")},
        {QString(), QStringLiteral(".mht"), QString()},
        {QStringLiteral("  \r\n  "), QStringLiteral(".mht"), QString()},
        {QStringLiteral("abc\ndef"), QStringLiteral("abc\ndef.mht"), QStringLiteral("abc.mht")},  // a bare LF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PageDefaultName(c.in), c.page) << c.in.toStdString();
        EXPECT_EQ(DropDefaultName(c.in), c.drop) << c.in.toStdString();
    }
    EXPECT_EQ(WithMhtEnding(QStringLiteral("page")), QStringLiteral("page.mht"));
    EXPECT_EQ(WithMhtEnding(QStringLiteral("page.mht")), QStringLiteral("page.mht"));
    // The ending is matched with its case here, while PageDefaultName above accepts "Report.MHT"
    // as already complete.
    EXPECT_EQ(WithMhtEnding(QStringLiteral("page.MHT")), QStringLiteral("page.MHT.mht"));
}

TEST(PageSaveNames, TheOldArchiveGoesOnlyForACompleteNewOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.mht"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old archive");
    old.close();
    const auto read = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<none>");
    };
    qz::mht::CMhtWriter writer;
    const auto html = [&](const QString& p) {
        return writer.HtmlToMHTFile("<html><body><p>kept text</p></body></html>", p.toStdString()) ==
               qz::mht::MhtResult::Ok;
    };
    const auto emptyAddress = [&](const QString& p) {
        return writer.GetAndSaveMHT("", p.toStdString()) == qz::mht::MhtResult::Ok;
    };
    int asked = 0;
    // The comma operator counts the call first and then yields the answer.
    const auto no = [&] { return ++asked, false; };
    const auto yes = [&] { return ++asked, true; };

    EXPECT_EQ(SaveArchive(dir.path(), QStringLiteral("page.mht"), no, html), ArchiveSave::KeptOld);
    EXPECT_EQ(read(), "old archive");
    EXPECT_EQ(SaveArchive(dir.path(), QStringLiteral("page.mht"), yes, emptyAddress), ArchiveSave::Failed);
    EXPECT_EQ(read(), "old archive") << "a failed save keeps the old file";
    EXPECT_EQ(SaveArchive(dir.path(), QStringLiteral("../page.mht"), yes, html), ArchiveSave::BadName);
    // The count is 2 from the "no" and the first "yes"; the bad name was refused before the
    // question was put.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(SaveArchive(dir.path(), QStringLiteral("page.mht"), yes, html), ArchiveSave::Saved);
    const std::string archive = read();
    EXPECT_NE(archive.find("multipart/related"), std::string::npos);
    EXPECT_NE(archive.find("kept text"), std::string::npos);
    // An empty address writes nothing at a new name.
    EXPECT_EQ(SaveArchive(dir.path(), QStringLiteral("new.mht"), yes, emptyAddress), ArchiveSave::Failed);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("new.mht"))));
}

}  // namespace
