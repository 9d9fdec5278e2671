// The history export: the exact bytes of the file, appending, paging and failures.
#include <QCoreApplication>
#include <QFile>

#include <fstream>
#include <sstream>

#include "HistoryExport.h"
#include "HistoryFixture.h"

using namespace histtest;

namespace {

// The parentheses matter: with braces the string would hold two characters, the one with code 64
// and '=', instead of 64 equals signs.
const std::string kRule(64, '=');
// 消息对象 in GBK.
const std::string kHeaderWord = "\xCF\xFB\xCF\xA2\xB6\xD4\xCF\xF3";

// Binary mode keeps each \r\n as written, which the byte comparisons rely on. A file that can't be
// opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds the expected bytes of one conversation: a header between two rules, then each message as
// a head line, its text and a blank line. Nothing is converted, so callers pass text already in
// the file's encoding and with \r\n line ends.
std::string Block(const std::string& title, const std::vector<std::pair<std::string, std::string>>& lines) {
    std::string out = "\r\n" + kRule + "\r\n" + kHeaderWord + ":" + title + "\r\n" + kRule + "\r\n\r\n";
    for (auto& [head, text] : lines) out += head + "\r\n" + text + "\r\n\r\n";
    return out;
}

class HistoryExportTest : public HistoryTest {
protected:
    // Each job takes the window's current range and the same out.txt, so a second run in one test
    // appends to the first unless the test changes the path.
    tagExportJob Job(uint32_t kind, bool partner, uint32_t nameKind = 0, tagCmdPacketKey key = {}) {
        tagExportJob job;
        job.path = folder.Path() + "/out.txt";
        job.kind = kind;
        job.rangeBegin = window->state.rangeBegin;
        job.rangeEnd = window->state.rangeEnd;
        job.withPartner = partner;
        job.partner = {nameKind, key};
        return job;
    }
};

TEST_F(HistoryExportTest, NamingByNameKindAndAppending) {
    Line(1, K(11), K(10), "2013-05-02 10:00:00", "hello", "ally", "Ally topic");
    Line(1, K(10), K(11), "2013-05-02 10:01:00", "line1\nline2", "me", "Ally topic");
    // Kind 1 shown from its own category: the stored names.
    const tagExportJob stored = Job(1, true, 0, K(11));
    ASSERT_TRUE(RunExport(*store, stored));
    // The stored \n in line1\nline2 comes out as \r\n. The head lines carry the stored sender
    // names, ally and me.
    const std::string first = Block("Ally topic", {{"2013-05-02 10:00:00 - ally", "hello"},
                                                  {"2013-05-02 10:01:00 - me", "line1\r\nline2"}});
    EXPECT_EQ(first, ReadFile(stored.path));
    // Kind 14 with sub-kind 1: the user's real name everywhere. Appended.
    ASSERT_TRUE(RunExport(*store, Job(14, true, 1, K(11))));
    // The earlier block must remain unchanged in front. In the new one Alice replaces the title
    // and both senders, even for the message sent by K(10).
    EXPECT_EQ(first + Block("Alice", {{"2013-05-02 10:00:00 - Alice", "hello"},
                                      {"2013-05-02 10:01:00 - Alice", "line1\r\nline2"}}),
              ReadFile(stored.path));
}

TEST_F(HistoryExportTest, ListOfThreeMarkupAndCharactersOutsideGbk) {
    Line(1, K(11), K(10), "2013-05-02 10:00:00", "/:<bo>pic.png</bo>", "a", "A");
    Line(1, K(12), K(10), "2013-05-03 10:00:00", "\xE4\xBD\xA0\xE5\xA5\xBD", "b", "B");  // 你好
    Line(1, K(13), K(10), "2013-05-04 10:00:00", "\xF0\x9F\x98\x80", "c", "C");          // U+1F600
    const tagExportJob job = Job(1, false);
    ASSERT_TRUE(RunExport(*store, job));
    // Without a partner each conversation gets its own block, from Carol on 4 May back to Alice on
    // 2 May, titled with the user's name rather than the stored topic. U+1F600 has no two-byte GBK
    // code and is written as the four GB18030 bytes 94 39 FC 36. Markup stays as stored.
    EXPECT_EQ(Block("Carol", {{"2013-05-04 10:00:00 - Carol", "\x94\x39\xFC\x36"}}) +
                  Block("Bob", {{"2013-05-03 10:00:00 - Bob", "\xC4\xE3\xBA\xC3"}}) +
                  Block("Alice", {{"2013-05-02 10:00:00 - Alice", "/:<bo>pic.png</bo>"}}),
              ReadFile(job.path));
}

TEST_F(HistoryExportTest, EveryMessageWrittenPageByPage) {
    // One statement for the 2,500 lines, through a second connection to the same file.
    CDBBase db;
    ASSERT_TRUE(db.Connect(files.messages.c_str()));
    // The numbers run from 0 to 2499, one second apart, so the times go from 00:00:00 to 00:41:39
    // and no two are equal.
    ASSERT_TRUE(db.ExecuteSql(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2499) "
        "INSERT INTO res_msg(fromid, toid, datetime, message, fontface, fontsize, fontcolor, fontflag, type, "
        "fromname, topictitle) SELECT '11', '10', printf('2013-05-02 %02d:%02d:%02d', i / 3600, (i / 60) % 60, i % 60), "
        "'m' || i, 'Arial', 10, 0, 0, 1, 'ally', 'T' FROM n;"));
    const tagExportJob job = Job(1, true, 0, K(11));
    // With pages of 1000 the 2500 messages need two full pages and a last one of 500, so both the
    // page joins and a short end are covered.
    ASSERT_TRUE(RunExport(*store, job, 1000));
    const std::string text = ReadFile(job.path);
    int lines = 0;
    // Counts head lines by their ending, which no message text here contains. A message lost or
    // repeated at a page join would change the total.
    for (size_t at = text.find(" - ally\r\n"); at != std::string::npos; at = text.find(" - ally\r\n", at + 1)) ++lines;
    EXPECT_EQ(2500, lines);
    EXPECT_NE(std::string::npos, text.find("\r\nm2499\r\n"));
    EXPECT_EQ(text.find(kHeaderWord), text.rfind(kHeaderWord));  // one block
}

TEST_F(HistoryExportTest, UnwritablePathAndEmptyRange) {
    Line(1, K(11), K(10), "2013-05-02 10:00:00", "hello", "ally", "T");
    tagExportJob job = Job(1, true, 0, K(11));
    // The parent folders don't exist, and the export is expected to fail rather than create them.
    job.path = folder.Path() + "/no/such/folder/out.txt";
    EXPECT_FALSE(RunExport(*store, job));
    job.path = folder.Path() + "/empty.txt";
    // The range lies wholly after the only message, from 2013. Finding nothing counts as success
    // but leaves no file, hence the path of its own.
    job.rangeBegin = "2014-01-01 00:00:00";
    job.rangeEnd = "2014-01-31 23:59:59";
    EXPECT_TRUE(RunExport(*store, job));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(job.path)));
}

TEST_F(HistoryExportTest, WorkerReportsBack) {
    Line(1, K(11), K(10), "2013-05-02 10:00:00", "hello", "ally", "T");
    CHistoryExporter exporter;
    std::vector<bool> results;
    tagExportJob job = Job(1, true, 0, K(11));
    ASSERT_TRUE(exporter.Start(*store, job, [&](bool ok) { results.push_back(ok); }));
    // Refused because the first job still counts as running. That holds even if the worker has
    // already finished, since its report is handled only when events are processed below.
    EXPECT_FALSE(exporter.Start(*store, job, nullptr));
    exporter.Wait();
    EXPECT_TRUE(exporter.IsRunning());  // until the report is handled
    // Wait alone doesn't deliver the result. Processing the events runs the callback, once, and
    // frees the exporter.
    QCoreApplication::processEvents();
    ASSERT_EQ(1u, results.size());
    EXPECT_TRUE(results[0]);
    EXPECT_FALSE(exporter.IsRunning());
}

}  // namespace
