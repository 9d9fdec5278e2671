// Document text and word statistics through the plug-in's analysis, on a real store.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Analysis.h"
#include "KbFixture.h"
#include "httppeers/HttpPeers.h"
#include "Readers.h"
#include "global/WordSegmenter.h"
#include "qzbase/QZText.h"

using namespace kbfixture;

namespace {

// Runs AnalysisFile against a real store and a library with one folder, a/. The pause function and
// flag are set through free functions and would outlast a test, so SetUp and TearDown both reset
// them. The helpers query the databases directly, which lets a test check what was written and not
// just the return value.
class SmartAnalysis : public ::testing::Test {
protected:
    // The order of these members matters: store and lib are built from env, so it must come first,
    // and it is destroyed after them.
    StoreEnv env;
    CDBProcess* store = env.Store();
    Library lib{env, "lib", {"a/"}};
    int pauses = 0;

    void SetUp() override {
        smart::SetPauseFlag(0);
        // The function captures this, so TearDown has to clear it before the fixture goes away.
        smart::SetPauseFunction([this](int ms) {
            EXPECT_EQ(ms, 100);
            ++pauses;
        });
    }
    void TearDown() override {
        smart::SetPauseFunction(nullptr);
        smart::SetPauseFlag(0);
    }

    std::u16string File(const std::string& name, const std::string& content) {
        return lib.AddFile("a/" + name, content);
    }
    // Counts the document's rows in DocWord. Document ids travel as text and are compared as
    // numbers, hence the stoi, here and in the helpers below.
    int64_t Words(const std::u16string& doc) {
        return env.Count(CDBProcess::kFreq, "SELECT COUNT(*) FROM DocWord WHERE DocID = ?;", {std::stoi(N(doc))});
    }
    std::string Content(const std::u16string& doc) {
        CDBQuery q;
        env.Raw(CDBProcess::kContent).SelectSql("SELECT Content FROM DocContent WHERE DocID = ?;", {std::stoi(N(doc))}, q);
        return q.Eof() ? "<none>" : q.GetStringField(0);
    }
    std::string SegnTime(const std::u16string& doc) {
        CDBQuery q;
        env.Raw(CDBProcess::kQz).SelectSql("SELECT IFNULL(SegnTime, '') FROM Document WHERE DocID = ?;", {std::stoi(N(doc))}, q);
        return q.Eof() ? "<none>" : q.GetStringField(0);
    }
    // n distinct Latin words of letters only.
    static std::string LatinWords(int n) {
        // Writes i as three base-26 letters after a w, lowest digit first: 0 is waaa, 1 is wbaa,
        // 27 is wbba. The words stay distinct up to n = 17,576, which is 26 * 26 * 26.
        std::string text;
        for (int i = 0; i < n; ++i) {
            text += "w";
            for (int v = i, k = 0; k < 3; ++k, v /= 26) text += static_cast<char>('a' + v % 26);
            text += ' ';
        }
        return text;
    }
};

}  // namespace

TEST_F(SmartAnalysis, ItemsAsTheyCome) {
    std::u16string text = File("notes.txt", "知识管理系统 Linux 2024");
    std::u16string vsd = File("plan.vsd", "binary");
    std::u16string noDot = File("README", "知识管理");
    std::u16string gone = File("gone.txt", "知识");
    // Removed from disk after it was added to the library, so the store still lists a file that
    // can no longer be read.
    std::filesystem::remove(lib.Path("a/gone.txt"));

    EXPECT_EQ(smart::AnalysisFile(text, 0, u""), 1);
    // The stored text is the file name followed directly by the contents, with nothing between
    // them.
    EXPECT_EQ(Content(text), "notes.txt知识管理系统 Linux 2024");
    EXPECT_GE(Words(text), 2);
    EXPECT_NE(SegnTime(text), "");
    EXPECT_GT(store->GetWordIDByName(u"Linux"), 0);
    // An id of 0 means that the word is unknown: a bare number is not kept as a word.
    EXPECT_EQ(store->GetWordIDByName(u"2024"), 0);

    // Another kind: analysed on its file name alone.
    EXPECT_EQ(smart::AnalysisFile(vsd, 0, u""), 1);
    EXPECT_EQ(Content(vsd), "plan.vsd");
    EXPECT_GE(Words(vsd), 1);

    // No dot: nothing written, not even the time.
    EXPECT_EQ(smart::AnalysisFile(noDot, 0, u""), 0);
    EXPECT_EQ(SegnTime(noDot), "");
    EXPECT_EQ(Words(noDot), 0);

    // A deleted file: 0, but stamped so it is not taken up again.
    EXPECT_EQ(smart::AnalysisFile(gone, 0, u""), 0);
    EXPECT_NE(SegnTime(gone), "");

    // Neither document nor site, and an empty id.
    EXPECT_EQ(smart::AnalysisFile(u"99999", 0, u""), 0);
    EXPECT_EQ(smart::AnalysisFile(u"", 0, u""), 0);

    // Unchanged since: not read again.
    { std::ofstream(lib.Path("a/notes.txt"), std::ios::trunc) << "其他"; }
    // The file was just overwritten on disk, so the old text in Content shows that this call did
    // not read it.
    EXPECT_EQ(smart::AnalysisFile(text, 0, u""), 1);
    EXPECT_EQ(Content(text), "notes.txt知识管理系统 Linux 2024");

    // Mode 1 leaves later batches pausing.
    EXPECT_EQ(smart::PauseFlag(), 0);
    // The document is already stamped and is not analysed again, yet the mode still sets the flag.
    EXPECT_EQ(smart::AnalysisFile(vsd, 1, u""), 1);
    EXPECT_EQ(smart::PauseFlag(), 1);
}

TEST_F(SmartAnalysis, ASiteWithoutTextIsFetched) {
    // With an empty third argument the text has to come from the site's address, here a server on
    // the loopback interface that gives the same page for any request.
    qz::testpeers::LoopbackHttpServer server([](const qz::testpeers::HttpMessage&) {
        qz::testpeers::HttpReply reply;
        reply.body = "<html><body>zephyr 知识管理</body></html>";
        return reply;
    });
    ASSERT_TRUE(server.Start());
    int site = env.AddSite(u"站点", U(server.Url("/p")));
    std::u16string id = U(std::to_string(site));
    EXPECT_EQ(smart::AnalysisFile(id, 0, u""), 1);
    // For a site the parts are name, address and page text, with spaces between them, unlike a
    // file's name and contents.
    EXPECT_EQ(Content(id), "站点 " + server.Url("/p") + " zephyr 知识管理");
    EXPECT_GT(store->GetWordIDByName(u"zephyr"), 0);
}

TEST_F(SmartAnalysis, ASiteWithTheCallersTextNeedsNoContentRow) {
    int site = env.AddSite(u"知识站点", u"http://127.0.0.1:1/");
    std::u16string id = U(std::to_string(site));
    // The text is handed in, so success does not depend on a reply from the address. Words are
    // counted from it, while the stored content is left alone.
    EXPECT_EQ(smart::AnalysisFile(id, 0, u"知识管理 Linux"), 1);
    EXPECT_EQ(Content(id), "");  // the row AddSite made stays empty
    EXPECT_GE(Words(id), 2);
}

TEST_F(SmartAnalysis, BatchesOfAHundredWords) {
    // 250 words make batches of 100, 100 and 50. The pause comes between batches, hence two and
    // not three. The file name adds no word of its own, as it runs into the first one:
    // many.txtwaaa.
    std::u16string doc = File("many.txt", LatinWords(250));
    std::vector<int64_t> committed;
    smart::SetPauseFunction([&](int) {
        ++pauses;
        committed.push_back(Words(doc));
    });
    // SetUp turned pausing off, so without this line the function above would not be called.
    smart::SetPauseFlag(1);
    ASSERT_EQ(smart::AnalysisFile(doc, 0, u""), 1);
    EXPECT_EQ(Words(doc), 250);
    EXPECT_EQ(pauses, 2);
    // Each pause comes after a committed batch, outside any transaction.
    EXPECT_EQ(committed, (std::vector<int64_t>{100, 200}));

    // No kept words: the old statistics go, none come.
    { std::ofstream(lib.Path("a/many.txt"), std::ios::trunc) << "a 1 2"; }
    // Clears the stamp. With it in place the next call would return 1 without reading the new
    // contents.
    ASSERT_TRUE(env.Raw(CDBProcess::kQz).ExecuteSql("UPDATE Document SET SegnTime = '' ;"));
    ASSERT_EQ(smart::AnalysisFile(doc, 0, u""), 1);
    EXPECT_EQ(Content(doc), "many.txta 1 2");
    EXPECT_EQ(Words(doc), 1);  // "many.txta" as written is one Latin word
}

TEST_F(SmartAnalysis, AFailedBatchIsNotStampedAndIsAnalysedAgain) {
    std::u16string doc = File("many.txt", LatinWords(250));
    // The trigger lets 100 rows in and aborts the 101st insert, so the first batch is committed
    // and the second fails.
    ASSERT_TRUE(env.Raw(CDBProcess::kFreq)
                    .ExecuteSql("CREATE TRIGGER full BEFORE INSERT ON DocWord "
                                "WHEN (SELECT COUNT(*) FROM DocWord) >= 100 BEGIN SELECT RAISE(ABORT, 'full'); END;"));
    EXPECT_EQ(smart::AnalysisFile(doc, 0, u""), 0);
    EXPECT_EQ(SegnTime(doc), "");
    EXPECT_EQ(Words(doc), 100);  // the first batch stays
    ASSERT_TRUE(env.Raw(CDBProcess::kFreq).ExecuteSql("DROP TRIGGER full;"));
    EXPECT_EQ(smart::AnalysisFile(doc, 0, u""), 1);
    // 250 and not 350: the second run replaces the rows that the failed one left behind.
    EXPECT_EQ(Words(doc), 250);
    EXPECT_NE(SegnTime(doc), "");
}

TEST_F(SmartAnalysis, TwoThreadsAtOnce) {
    std::u16string first = File("one.txt", LatinWords(150));
    std::u16string second = File("two.txt", "知识管理系统 " + LatinWords(120));
    int a = 0, b = 0;
    // Each thread writes only its own result, and both are read after the joins, so they need no
    // lock. The analyses share one store, and neither may lose words to the other.
    std::thread t1([&] { a = smart::AnalysisFile(first, 0, u""); });
    std::thread t2([&] { b = smart::AnalysisFile(second, 0, u""); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(Words(first), 150);
    // 120 Latin words and at least one from the Chinese text, whose exact split is left to the
    // segmenter.
    EXPECT_GE(Words(second), 121);
}

TEST(SmartReaders, DocTypes) {
    // Besides the plain kinds the cases cover upper case, two extensions, a name without a dot and
    // an empty path.
    struct Case {
        const char16_t* path;
        smart::DocType type;
    } cases[] = {{u"/x/a.DOCX", smart::kWord},   {u"/x/a.xml", smart::kText},  {u"/x/a.HTM", smart::kHtml},
                 {u"/x/noext", smart::kOther},   {u"/x/a.zip", smart::kOther}, {u"/x/a.xltx", smart::kExcel},
                 {u"/x/a.pot", smart::kPowerPoint}, {u"/x/a.pdf", smart::kPdf}, {u"/x/a.mht", smart::kMht},
                 {u"/x/a.tar.log", smart::kText}, {u"", smart::kOther}};
    for (const Case& c : cases) EXPECT_EQ(smart::GetDocType(c.path), c.type) << N(c.path);
}

TEST(SmartReaders, TextDecoding) {
    // The code page is shared state, so the old one is put back at the end. EXPECT does not leave
    // the test on a failure, so that line is reached either way.
    const std::string previous = QZ_Base::GetAnsiCodePage();
    QZ_Base::SetAnsiCodePage("GBK");
    const std::string gbk = "\xD6\xAA\xCA\xB6";  // 知识 in GBK
    // The UTF-16 case gives its length, 8, because the bytes contain NULs and a bare literal would
    // stop at the first. Decoding keeps the mark and the e, then ends at the NUL pair before the
    // f.
    struct Case {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"\xEF\xBB\xBF知识", u"\uFEFF知识"},
        {"<?xml?>知识", u"<?xml?>知识"},
        {" " + gbk, u" 知识"},
        {std::string("\xFF\xFE\x65\x00\x00\x00\x66\x00", 8), u"\uFEFFe"},
    };
    for (const Case& c : cases) EXPECT_EQ(smart::DecodeText(c.bytes), c.text) << c.bytes;
    // A character across byte 10,240 stays whole.
    std::string utf8 = "<?" + std::string(10237, 'x') + "知";
    // 2 + 10,237 bytes come first, so the last character takes the offsets 10,239 to 10,241.
    // Decoded, that makes 10,239 characters plus one.
    std::u16string decoded = smart::DecodeText(utf8);
    EXPECT_EQ(decoded.back(), u'知');
    EXPECT_EQ(decoded.size(), 10240u);
    QZ_Base::SetAnsiCodePage(previous);
}

TEST(SmartReaders, DeleteHtml) {
    // The x keeps the first block away from position 0, where the removal would stop at once.
    // Fifteen blocks go; the sixteenth loses only its tags, which leaves its s.
    std::u16string sixteen = u"x";
    for (int i = 0; i < 16; ++i) sixteen += u"<script>s</script>";
    struct Case {
        std::u16string html;
        std::u16string text;
    } cases[] = {
        {u"&lt;b&gt;word&lt;/b&gt;", u"word"},
        {u"a<script>var x;</script>b", u"ab"},
        {u"<script>body</script>rest", u"bodyrest"},
        {u"a < b", u"a "},
        {u"<p><i>t</i></p>  ", u"t  "},
        {sixteen, u"xs"},
    };
    for (const Case& c : cases) EXPECT_EQ(smart::DeleteHtml(c.html), c.text) << N(c.html);
    // A megabyte of tags in one pass.
    std::u16string tags;
    // 131,072 repeats of 8 characters are 1,048,576 in all, and each repeat leaves one b.
    for (int i = 0; i < 1 << 17; ++i) tags += u"<a>b</a>";
    EXPECT_EQ(smart::DeleteHtml(tags).size(), static_cast<size_t>(1 << 17));
}

TEST_F(SmartAnalysis, AUserWordIsOneTokenAlsoWhenAppendedMeanwhile) {
    // The leading space parts the file name from the Chinese text, since the two are joined
    // without a separator.
    std::u16string first = File("one.txt", " 我们的知识管理系统");
    ASSERT_EQ(store->WriteWordToDict(u"知识管理"), 1);
    ASSERT_EQ(smart::AnalysisFile(first, 0, u""), 1);
    EXPECT_GT(store->GetWordIDByName(u"知识管理"), 0);
    // Appended after the segmenter was loaded: read again on the next analysis.
    std::u16string second = File("two.txt", " 新的星云档案库");
    ASSERT_EQ(store->WriteWordToDict(u"星云档案库"), 1);
    ASSERT_EQ(smart::AnalysisFile(second, 0, u""), 1);
    EXPECT_GT(store->GetWordIDByName(u"星云档案库"), 0);
}

// The module itself, loaded as the store loads it, shares the store of the program.
TEST_F(SmartAnalysis, TheModulesExportsReachTheStore) {
    // RTLD_NOW resolves the module's functions at once, so a missing one fails here and not in the
    // middle of a call.
    void* module = ::dlopen(QZ_TEST_BIN "/smart.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    using AnalysisFn = int (*)(const char16_t*, int, const char16_t*);
    using DoModalFn = int (*)(int, const char16_t*, const char16_t*);
    // dlsym gives an untyped pointer, so the two signatures above must match the exports exactly;
    // no compiler checks them.
    auto analyse = reinterpret_cast<AnalysisFn>(::dlsym(module, "AnalysisFile"));
    auto doModal = reinterpret_cast<DoModalFn>(::dlsym(module, "DoModal"));
    ASSERT_NE(analyse, nullptr);
    ASSERT_NE(doModal, nullptr);
    std::u16string doc = File("mod.txt", " zephyr notes");
    EXPECT_EQ(analyse(doc.c_str(), 1, u""), 1);
    EXPECT_EQ(Content(doc), "mod.txt zephyr notes");
    EXPECT_NE(SegnTime(doc), "");
    // Null pointers are accepted at this boundary and count as nothing to analyse.
    EXPECT_EQ(analyse(nullptr, 1, nullptr), 0);
    // Off the UI thread the run does nothing.
    int result = -1;
    std::thread([&] { result = doModal(1, doc.c_str(), u""); }).join();
    // result began at -1, so 0 shows that the call returned and did not merely leave the variable
    // alone.
    EXPECT_EQ(result, 0);
}
