// The tag rows' parse and layout, the cloud's levels, styles, page and its writing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include "KbFixture.h"
#include "TagCloud.h"
#include "TagRows.h"
#include "global/DBRecords.h"

using namespace webpane;

namespace {

// Ten pixels a character: widths are easy to follow.
int Width(const QString& text) { return int(text.size()) * 10; }

std::vector<TagEntry> Entries(const QString& list) { return ParseTagList(list); }

}  // namespace

// Cases for where one entry ends. In "C++ (2012), notes(3)" the ")" after 2012 is followed by ", "
// with a blank, so the name runs on to "(3)". In "f(x)(4)" the x is no digit, so only "(4)" is a
// count. The six-entry list yields five, because Entries leaves max at its default of 5.
TEST(TagRows, EntriesEndAfterTheirCount) {
    struct Case {
        const char* list;
        std::vector<std::pair<const char*, const char*>> names;  // name, count
    } cases[] = {
        {"", {}},
        {"a(1)", {{"a", "1"}}},
        {"a(1),b(22)", {{"a", "1"}, {"b", "22"}}},
        {"C++ (2012), notes(3)", {{"C++ (2012), notes", "3"}}},
        {"x,y(2),z(0)", {{"x,y", "2"}, {"z", "0"}}},
        {"f(x)(4),g()", {{"f(x)", "4"}, {"g", ""}}},
        {"a(1),b(2),c(3),d(4),e(5),f(6)", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}},
        {"plain", {{"plain", ""}}},
    };
    for (const Case& c : cases) {
        std::vector<TagEntry> got = Entries(QString::fromUtf8(c.list));
        // Must be an ASSERT: the loop below indexes c.names by the size of got, so a longer result
        // would read past its end.
        ASSERT_EQ(got.size(), c.names.size()) << c.list;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, QString::fromUtf8(c.names[i].first)) << c.list;
            EXPECT_EQ(got[i].count, QString::fromUtf8(c.names[i].second)) << c.list;
        }
    }
}

// With both lists empty the heading takes the place of the newest row at 400, and the content ends
// at 400 + 40 = 440.
TEST(TagRows, EmptyLibraryLayout) {
    PanelLayout p = LayoutPanel({}, {}, 200, Width);
    EXPECT_EQ(p.latestHeadingY, 400);
    EXPECT_EQ(p.latestHeadingY + 2, 402);  // the heading's text
    EXPECT_EQ(p.contentHeight, 440);
    for (const QRect& r : p.hits) EXPECT_TRUE(r.isNull());
}

TEST(TagRows, LongNamesWrapAndHitsFollow) {
    QString list;
    // arg replaces both "%1" in one call, so i = 3 gives "longname3(3)", an entry of 12
    // characters.
    for (int i = 0; i < 5; ++i) list += (i ? "," : "") + QString("longname%1(%1)").arg(i);
    std::vector<TagEntry> newest = Entries(list);
    std::vector<TagEntry> latest = Entries("a(1),b(2)");
    // "longnameN(N)" is 120 wide: 20 + 120 + 5 + 120 + 5 > 200, so one a line.
    PanelLayout p = LayoutPanel(newest, latest, 200, Width);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p.hits[i], QRect(20, 400 + 20 * i, 120, 16)) << i;
    // The fifth name stands on the line at 400 + 4 * 20 = 480, and the heading goes one line below
    // it.
    EXPECT_EQ(p.latestHeadingY, 480 + 20);
    EXPECT_EQ(p.hits[5], QRect(20, 520, 40, 16));
    // "a(1)" is 4 characters, 40 wide, so the second entry starts at 20 + 40 + 5 = 65 on the same
    // line.
    EXPECT_EQ(p.hits[6], QRect(65, 520, 40, 16));
    EXPECT_EQ(p.contentHeight, 540);
    EXPECT_EQ(HitTag(p.hits, QPoint(25, 405)), 0);
    EXPECT_EQ(HitTag(p.hits, QPoint(70, 530)), 6);
    // The rows begin at x = 20, so 19 is the nearest miss on the left.
    EXPECT_EQ(HitTag(p.hits, QPoint(19, 405)), -1);
    // A wrapping last-used row makes the content taller.
    PanelLayout q = LayoutPanel({}, newest, 200, Width);
    // The empty newest row puts the heading at 400 and this row at 420; its five lines end at 420
    // + 80 = 500, and 20 more make 520.
    EXPECT_EQ(q.contentHeight, 420 + 4 * 20 + 20);
}

// The result has one level for each value, in the same order. Zeros get the lowest level, 1, even
// when the whole list is zero, and an empty list gives an empty result.
TEST(TagCloud, Levels) {
    struct Case {
        std::vector<int> values, levels;
    } cases[] = {
        {{1, 1, 2, 3, 10}, {1, 1, 2, 3, 5}},
        {{3}, {2}},
        {{0}, {1}},
        {{0, 0, 0}, {1, 1, 1}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ComputeTagLevels(5, c.values), c.levels);
}

// A class name holds three digits: the size level less one, the colour level less one, and 1 for
// bold. The two ends of the sheet, 000 and 441, fix the ranges 0-4, 0-4 and 0-1.
TEST(TagCloud, Styles) {
    QString styles = BuildTagStyles();
    EXPECT_TRUE(styles.startsWith(".STYLE000 {font-size: 12px;color: #7a7a7a;}.STYLE001 {"));
    EXPECT_TRUE(styles.endsWith(".STYLE441 {font-size: 20px;color: #ff0000;font-weight: bold;}"));
    // 5 sizes * 5 colours * 2 weights = 50 rules.
    EXPECT_EQ(styles.count(".STYLE"), 50);
}

// Reading stops at the first character that is no digit, and text that doesn't begin with one
// gives 0. A leading blank is not skipped, so " 3" is 0 where atoi would give 3.
TEST(TagCloud, SettingsByLeadingDigits) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"12abc", 12}, {"", 0}, {"abc", 0}, {"7", 7}, {" 3", 0}};
    for (const Case& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.value) << c.text;
}

// Compares the page character for character, so a changed blank in the markup fails here. The
// names cover HTML escaping ("<&>") and a bare percent sign; the row whose last field is filled
// gets the bold digit, hence "001" for id 9.
TEST(TagCloud, GoldenPage) {
    std::vector<stTagCloudTagInfo> rows = {
        {10, 0, 7, u"<&>", u""},
        {1, 0, 8, u"100%", u""},
        {2, 0, 9, u"fresh", u"fresh"},
    };
    std::vector<TagCloudEntry> entries = MakeCloudEntries(rows);
    QString page = BuildTagCloudPage(entries);
    QString head =
        "<style type=\"text/css\">  body {  margin-left: 0px;  margin-top: 0px;  margin-right: 0px;  "
        "margin-bottom: 0px;  }" +
        BuildTagStyles() +
        "</style><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"><body scroll=no "
        "style=\"LEFT: 0px;WIDTH:360;WORD-WRAP: break-word\"  oncontextmenu=self.event.returnValue=false>"
        "<div class= \"d1\">";
    // The text goes in by the last arg call, so a percent sign in a tag name can't be taken for a
    // place marker by a later one.
    auto span = [](const char* cls, int id, const char* text) {
        return QString("<span class=\"STYLE%1\"  onClick=\"javascript:document.title='HtmlCtrlTagCloudTagID~%2'\" "
                       "style=\"cursor:pointer\">%3</span>&nbsp;")
            .arg(cls)
            .arg(id)
            .arg(text);
    };
    // Use counts 1, 2, 10: mean 13/3, unit 1.73: levels 1, 1, 5; read counts all 0: colour 1.
    ASSERT_EQ(entries.size(), 3u);
    QString body;
    // The spans are joined in the order MakeCloudEntries returned, so the test ties the page to
    // that order without prescribing it.
    for (const TagCloudEntry& e : entries) {
        if (e.tagId == 7) body += span("400", 7, "&lt;&amp;&gt;");
        if (e.tagId == 8) body += span("000", 8, "100%");
        if (e.tagId == 9) body += span("001", 9, "fresh");
    }
    EXPECT_EQ(page, head + body + "</div></body>");
}

// The last of the three settings limits how many tags reach the page. Ten documents get one tag
// each; with a limit of 3 the tags given last, tag9 to tag7, remain, and with 0 the page is still
// written, with an empty div.
TEST(TagCloud, StorePageLimitsAndWriting) {
    kbfixture::StoreEnv env;
    CDBProcess* store = env.Store();
    ASSERT_TRUE(store);
    kbfixture::Library lib(env, "top", {});
    std::vector<std::u16string> docs;
    for (int i = 0; i < 10; ++i) docs.push_back(lib.AddFile("d" + std::to_string(i) + ".txt", "x"));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(env.TagDoc(docs[i], {kbfixture::U("tag" + std::to_string(i))}));
    const QString path = TagCloudPagePath();
    EXPECT_TRUE(path.startsWith(QString::fromStdString(env.UserFolder())));
    EXPECT_TRUE(path.endsWith("/html/TagIndex.html"));

    ASSERT_TRUE(WriteTagCloudPage(*store, {30, 30, 3}, path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString page = QString::fromUtf8(f.readAll());
    f.close();
    EXPECT_EQ(page.count("<span"), 3);
    EXPECT_TRUE(page.contains(">tag9<") && page.contains(">tag8<") && page.contains(">tag7<"));

    ASSERT_TRUE(WriteTagCloudPage(*store, {30, 30, 0}, path));
    // f was closed above and is opened by name again, so it reads the page as rewritten with the
    // limit 0.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    page = QString::fromUtf8(f.readAll());
    f.close();
    EXPECT_EQ(page.count("<span"), 0);
    EXPECT_TRUE(page.endsWith("<div class= \"d1\"></div></body>"));
}

// One thread rewrites the page 30 times while another keeps reading it. A read counts as whole
// when it ends with the closing tags, so a cut or empty page would be counted as partial.
TEST(TagCloud, ReaderNeverSeesHalfAPage) {
    kbfixture::StoreEnv env;
    CDBProcess* store = env.Store();
    ASSERT_TRUE(store);
    kbfixture::Library lib(env, "top", {});
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(env.TagDoc(lib.AddFile("r" + std::to_string(i) + ".txt", "x"), {kbfixture::U("t" + std::to_string(i))}));
    const QString path = TagCloudPagePath();
    // Written once before the reader starts, so there is a page to find from its first pass on.
    ASSERT_TRUE(WriteTagCloudPage(*store, {30, 30, 20}, path));
    std::atomic<bool> stop{false};
    std::atomic<int> partial{0}, reads{0};
    std::thread reader([&] {
        while (!stop) {
            QFile f(path);
            // A failed open is tried again and counted neither as a read nor as a partial page.
            if (!f.open(QIODevice::ReadOnly)) continue;
            QByteArray bytes = f.readAll();
            ++reads;
            if (!bytes.endsWith("</div></body>")) ++partial;
        }
    });
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(WriteTagCloudPage(*store, {30, 30, 20}, path));
    stop = true;
    reader.join();
    // Without at least one read, the zero partial pages checked next would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(partial.load(), 0);
}

TEST(TagCloud, OneBuildAtATime) {
    kbfixture::StoreEnv env;
    ASSERT_TRUE(env.Store());
    CTagCloudBuilder builder;
    std::atomic<bool> open{false};
    // The gate holds the build until open is set, so the second Start below surely falls within
    // the first build. The build must run apart from the calling thread, or the first Start would
    // never return.
    builder.SetGate([&] {
        while (!open) std::this_thread::yield();
    });
    const QString path = TagCloudPagePath();
    ASSERT_TRUE(builder.Start({30, 30, 5}, path));
    EXPECT_FALSE(builder.Start({30, 30, 5}, path));  // a tick during the build starts none
    open = true;
    // Join waits for the build to end; before that neither the count nor the file could be relied
    // on.
    builder.Join();
    EXPECT_EQ(builder.Builds(), 1);
    EXPECT_TRUE(QFile::exists(path));
    // A finished build frees the builder, so the same object takes a new Start.
    EXPECT_TRUE(builder.Start({30, 30, 5}, path));
    builder.Join();
    EXPECT_EQ(builder.Builds(), 2);
}
