// The chat windows' helpers: size texts, language texts, received-file names with resume
// records, free disk space, id lists.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fstream>

#include "ChatmsgUtil.h"
#include "qzbase/CmdPacket.h"
#include "ImStoreFixture.h"
#include "lang/Lang.h"

namespace {

// Opening with WriteOnly truncates, so a second call replaces the content; the resume-record test
// swaps its records that way. The file closes when f leaves scope, so the bytes are written before
// the caller looks. A failed ASSERT leaves only this helper, not the test.
void Touch(const QString& path, const QByteArray& bytes = "x") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(ChatHelpers, FileSizeTexts) {
    struct Case {
        float bytes;
        const char* text;
    } cases[] = {
        {0, "1.00KB"},       {1536, "1.50KB"},          {1048575, "1024.00KB"},
        {1048576, "1.00MB"}, {1572864, "1.50MB"},       {512, "0.50KB"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetFileSizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(ChatHelpers, LanguageStringsAreCutAtACharacterBoundary) {
    imstore::TempFolder dir;
    const std::string table = dir.File("strtable.txt");
    // 1032 ASCII bytes then a three-byte character: the table's text is cut to 1033 bytes,
    // inside the character.
    std::ofstream(table, std::ios::binary) << "LONG=" << std::string(1032, 'a') << "值\nSHORT=汉字\n";
    // The stream above was a temporary and closed at the end of its statement, so the table is
    // complete on disk here.
    ASSERT_TRUE(lang::LoadStrTable(table));
    const QString text = GetLangString("LONG");
    // The cut leaves 1032 letters and the first byte of the three-byte character. That lone byte
    // has to go as well, or decoding would turn it into U+FFFD.
    EXPECT_EQ(text, QString(1032, u'a'));
    EXPECT_FALSE(text.contains(QChar(0xFFFD)));
    EXPECT_EQ(GetLangString("SHORT"), QStringLiteral("汉字"));
    EXPECT_EQ(GetLangString("MISSING"), QString());
    // The loaded table is shared state that GetLangString reads without naming it, so the default
    // one goes back for the tests that follow.
    ASSERT_TRUE(lang::LoadStrTable(lang::DefaultStrTablePath()));
    EXPECT_FALSE(GetLangString("IDS_PRODUCTNAME").isEmpty());
}

TEST(ChatHelpers, PathExists) {
    imstore::TempFolder dir;
    EXPECT_TRUE(PathExists(QString::fromStdString(dir.Path())));
    EXPECT_FALSE(PathExists(QString::fromStdString(dir.File("none"))));
    EXPECT_FALSE(PathExists(QString()));
}

// The rows give the rules: the part after the last slash or backslash stays, control characters
// go, runs of dots shrink to one, a trailing dot is dropped, and a name with nothing left becomes
// "file".
TEST(ChatHelpers, SafeNamesOfOfferedFiles) {
    struct Case {
        QString offered;
        QString safe;
    } cases[] = {
        {QStringLiteral("report.txt"), QStringLiteral("report.txt")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("..\\..\\boot.ini"), QStringLiteral("boot.ini")},
        {QStringLiteral("/abs/path/a.doc"), QStringLiteral("a.doc")},
        {QStringLiteral(".."), QStringLiteral("file")},
        {QStringLiteral("dir/"), QStringLiteral("file")},
        {QString(), QStringLiteral("file")},
        {QStringLiteral("a..b...txt"), QStringLiteral("a.b.txt")},
        {QStringLiteral("bad\nname\t\x01.txt"), QStringLiteral("badname.txt")},
        {QStringLiteral("报告.docx"), QStringLiteral("报告.docx")},
        {QStringLiteral("trailing."), QStringLiteral("trailing")},
    };
    for (const Case& c : cases) EXPECT_EQ(MakeSafeFileName(c.offered), c.safe) << c.offered.toStdString();

    // Long names keep their extension within 255 bytes and end at a character boundary.
    const QString longName = QString(300, QChar(0x6587)) + QStringLiteral(".pdf");
    const QString cut = MakeSafeFileName(longName);
    // Each character takes 3 bytes in UTF-8. After 4 bytes for the extension 251 remain, room for
    // 83 characters (249 bytes), so the result has 253 bytes; an 84th would need 256.
    EXPECT_LE(cut.toUtf8().size(), 255);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".pdf")));
    EXPECT_EQ(cut.toUtf8().size(), 83 * 3 + 4);  // 83 characters and ".pdf"
    EXPECT_FALSE(cut.contains(QChar(0xFFFD)));

    // A cut that would end in a dot drops it, so the rule gives the same name again.
    const QString dotted = QString(84, QChar(0x6587)) + QStringLiteral(".") + QString(10, QChar(0x6587)) + QStringLiteral(".");
    // 84 characters fill 252 bytes and the dot is the 253rd; the next character does not fit into
    // 255, so a plain cut would end in that dot.
    const QString once = MakeSafeFileName(dotted);
    EXPECT_FALSE(once.endsWith(u'.'));
    EXPECT_EQ(MakeSafeFileName(once), once);
}

TEST(ChatHelpers, ReceivedFilesTakeTheFirstFreeName) {
    imstore::TempFolder tmp;
    const QString dir = QString::fromStdString(tmp.Path());
    Touch(dir + "/a.txt");
    Touch(dir + "/a(1).txt");
    QString name = QStringLiteral("a.txt");
    // The name is changed in place, with the number put before the extension. No .tmp record lies
    // beside a.txt, so the taken name cannot be kept.
    MakeReceiveFileName(dir, 10, 0, name);
    EXPECT_EQ(name, QStringLiteral("a(2).txt"));

    Touch(dir + "/noext");
    name = QStringLiteral("noext");
    MakeReceiveFileName(dir + "/", 1, 2, name);
    EXPECT_EQ(name, QStringLiteral("noext(1)"));

    // Hostile names are saved inside the folder.
    name = QStringLiteral("../a.txt");
    MakeReceiveFileName(dir, 10, 0, name);
    // The folder part is stripped first, then the search runs as for a.txt. It ends at a(2).txt
    // again because choosing a name creates no file.
    EXPECT_EQ(name, QStringLiteral("a(2).txt"));

    name = QStringLiteral("fresh.bin");
    MakeReceiveFileName(dir, 10, 0, name);
    EXPECT_EQ(name, QStringLiteral("fresh.bin"));
}

TEST(ChatHelpers, OnlyAWellFormedMatchingResumeRecordKeepsTheName) {
    imstore::TempFolder tmp;
    const QString dir = QString::fromStdString(tmp.Path());
    const QString file = dir + "/a.txt";
    Touch(file);
    auto nameFor = [&](uint32_t c1, uint32_t c2) {
        QString name = QStringLiteral("a.txt");
        MakeReceiveFileName(dir, c1, c2, name);
        return name;
    };
    ASSERT_TRUE(WriteResumeRecord(file + ".tmp", 4096, 1234, 0, file));
    // The file exists, yet its name stays: the record beside it carries the same pair 1234 and 0
    // and the same save path.
    EXPECT_EQ(nameFor(1234, 0), QStringLiteral("a.txt"));    // resumes
    EXPECT_EQ(nameFor(1234, 1), QStringLiteral("a(1).txt"));  // other identity
    EXPECT_EQ(nameFor(99, 0), QStringLiteral("a(1).txt"));

    // Another save path in the record.
    ASSERT_TRUE(WriteResumeRecord(file + ".tmp", 4096, 1234, 0, dir + "/b.txt"));
    EXPECT_EQ(nameFor(1234, 0), QStringLiteral("a(1).txt"));

    // Partial and oversized records never match.
    QByteArray record(272, '\0');
    // The 272 bytes are three 32-bit words in bytes 0 to 11, then 260 bytes for the path. The zero
    // fill supplies the path's terminator.
    const uint32_t words[3] = {0, 1234, 0};
    memcpy(record.data(), words, sizeof words);
    const QByteArray path = file.toUtf8();
    memcpy(record.data() + 12, path.constData(), static_cast<size_t>(path.size()));
    Touch(file + ".tmp", record);
    EXPECT_EQ(nameFor(1234, 0), QStringLiteral("a.txt"));  // the well-formed record by hand
    Touch(file + ".tmp", record.left(12));
    EXPECT_EQ(nameFor(1234, 0), QStringLiteral("a(1).txt"));
    Touch(file + ".tmp", record.left(100));
    EXPECT_EQ(nameFor(1234, 0), QStringLiteral("a(1).txt"));
    Touch(file + ".tmp", record + "more");
    EXPECT_EQ(nameFor(1234, 0), QStringLiteral("a(1).txt"));
    QByteArray unterminated = record;
    // Fills the whole path field, leaving no zero to end the string; a reader that looked for one
    // would run past the record.
    memset(unterminated.data() + 12, 'x', 260);
    Touch(file + ".tmp", unterminated);
    EXPECT_EQ(nameFor(1234, 0), QStringLiteral("a(1).txt"));

    // A save path too long for the record is not written.
    EXPECT_FALSE(WriteResumeRecord(file + ".tmp", 0, 1, 2, dir + "/" + QString(300, u'p')));
}

TEST(ChatHelpers, FreeDiskSpace) {
    imstore::TempFolder tmp;
    imstore::LogCapture log;
    EXPECT_GT(GetFreeDiskSpace(QString::fromStdString(tmp.Path())), 0);
    EXPECT_TRUE(log.Contains("AmountOfFreeDiskSpace Diskpath = "));
    // The answer -1 keeps a path that cannot be measured apart from a count of 0 bytes.
    EXPECT_EQ(GetFreeDiskSpace(QString::fromStdString(tmp.File("missing/deeper"))), -1);
    EXPECT_TRUE(log.Contains("rv = -1"));
    EXPECT_EQ(GetFreeDiskSpace(QString()), -1);
}

TEST(ChatHelpers, IdLists) {
    EXPECT_EQ(JoinIDList({3, 10, 7}), "3,10,7");
    EXPECT_EQ(JoinIDList({}), "");
    // The largest 32-bit id prints unsigned; as a signed number it would read -1.
    EXPECT_EQ(JoinIDList({4294967295u}), "4294967295");
    std::list<uint32_t> target{1};
    AppendIDList({3, 10, 7}, target);
    EXPECT_EQ(target, (std::list<uint32_t>{1, 3, 10, 7}));
}

TEST(ChatHelpers, PacketsAreLoggedWithoutTheirTexts) {
    CCmdPacket packet("XNS_IM", "MSG", 7, 8);
    packet.PutAttrib("msg", "the meeting key is 0451");
    packet.PutAttrib("name", "Alice Example");
    // The summary gives a text's name and length in place of its value: "the meeting key is 0451"
    // is 23 characters, hence "msg of 23 bytes".
    const std::string logged = PacketLogSummary(packet);
    EXPECT_NE(logged.find("XNS_IM"), std::string::npos);
    EXPECT_NE(logged.find("MSG"), std::string::npos);
    EXPECT_NE(logged.find("msg of 23 bytes"), std::string::npos);
    EXPECT_EQ(logged.find("0451"), std::string::npos);
    EXPECT_EQ(logged.find("Alice"), std::string::npos);
}
