// Bookmark files: the written bytes, the tolerant reader, and the exchange with the library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "KbFixture.h"
#include "qzbase/QZText.h"
#include "sitemarks/Bookmarks.h"

using namespace kbfixture;
using namespace sitemarks;

namespace {

const std::string kHeader =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n"
    "<!-- This is an automatically generated file.\r\n"
    "     It will be read and overwritten.\r\n"
    "     DO NOT EDIT! -->\r\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\r\n"
    "<TITLE>Bookmarks</TITLE>\r\n"
    "<H1>Bookmarks</H1>\r\n";

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class BookmarkStore : public ::testing::Test {
protected:
    StoreEnv env;
    CDBProcess* store = env.Store();
    std::string file = env.FilesRoot() + "/bookmarks.html";

    int64_t Sites() { return env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE AppID = 2;"); }
    int64_t Types() { return env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Folder WHERE FolderPath = '';"); }
    ExchangeCount Import(const std::string& bytes) {
        Write(file, bytes);
        return ImportBookmarkFile(*store, U(file));
    }
};

}  // namespace

TEST(BookmarkWriter, EmptyAndNestedLibraryBytes) {
    EXPECT_EQ(WriteBookmarks({}, {}), kHeader + "<DL><p>\r\n</DL><p>\r\n");

    std::vector<stSiteTypeInfo> types = {{1, u"A<&>\"", 0, u""}, {2, u"B", 1, u""}, {3, u"C", 0, u""}};
    std::vector<stSiteInfo> sites = {{10, u"in A", u"http://a.example/?x=1&y=\"2\"", 1},
                                     {11, u"top <b>", u"https://t.example/", 0},
                                     {12, u"in B", u"ftp://b.example/f", 2}};
    EXPECT_EQ(WriteBookmarks(types, sites),
              kHeader +
                  "<DL><p>\r\n"
                  "    <DT><H3 >A&lt;&amp;&gt;&quot;</H3>\r\n"
                  "    <DL><p>\r\n"
                  "        <DT><H3 >B</H3>\r\n"
                  "        <DL><p>\r\n"
                  "            <DT><A HREF=\"ftp://b.example/f\">in B</A>\r\n"
                  "        </DL><p>\r\n"
                  "        <DT><A HREF=\"http://a.example/?x=1&amp;y=&quot;2&quot;\">in A</A>\r\n"
                  "    </DL><p>\r\n"
                  "    <DT><H3 >C</H3>\r\n"
                  "    <DL><p>\r\n"
                  "    </DL><p>\r\n"
                  "    <DT><A HREF=\"https://t.example/\">top &lt;b&gt;</A>\r\n"
                  "</DL><p>\r\n");
}

TEST(BookmarkWriter, ParentLoopEndsAndReadsBack) {
    // Types 1 and 2 name each other as parent: neither hangs the writer.
    std::vector<stSiteTypeInfo> types = {{1, u"x", 2, u""}, {2, u"y", 1, u""}, {3, u"z", 0, u""}};
    std::string out = WriteBookmarks(types, {{5, u"s", u"http://s.example/", 3}});
    BookmarkTree tree = ReadBookmarks(QZ_Base::Utf8ToUnicode(out));
    ASSERT_EQ(tree.folders.size(), 1u);
    EXPECT_EQ(tree.folders[0].name, u"z");
    ASSERT_EQ(tree.links.size(), 1u);
    EXPECT_EQ(tree.links[0].folder, 0);
}

TEST(BookmarkReader, BrowserExportShapes) {
    const char16_t* text =
        u"<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html\">\n"
        u"<TITLE>Bookmarks</TITLE><H1>Bookmarks</H1>\n"
        u"<DL><p>\n"
        u"  <DT><H3 ADD_DATE=\"1\" PERSONAL_TOOLBAR_FOLDER=\"true\">Bar &amp; co</H3>\n"
        u"  <DL><p>\n"
        u"    <DT><A HREF='http://one.example/' ICON=\"data:x\">One&#32;&#x41;</A>\n"
        u"    <DT><A HREF=\"place:sort=8\">Recent</A>\n"
        u"    <DT><A HREF=\"javascript:alert(1)\">Bad</A>\n"
        u"    <DL><p>\n"                     // a list without a heading: still Bar's
        u"      <DT><A HREF=\"http://two.example/\">  Two\n  lines </A>\n"
        u"    </DL><p>\n"
        u"    <DT><H3>Inner</H3>\n"
        u"    <DL><p><DT><A HREF=http://three.example/>Three</a>\n"  // unclosed list and tags
        u"  </DL>\n"
        u"  <!-- <DT><A HREF=\"http://hidden.example/\">no</A> -->\n"
        u"  <DT><A HREF=\"https://top.example/\">Top";
    BookmarkTree tree = ReadBookmarks(text);
    ASSERT_EQ(tree.folders.size(), 2u);
    EXPECT_EQ(tree.folders[0].name, u"Bar & co");
    EXPECT_EQ(tree.folders[0].parent, -1);
    EXPECT_EQ(tree.folders[1].name, u"Inner");
    EXPECT_EQ(tree.folders[1].parent, 0);
    struct Want {
        const char16_t* name;
        const char16_t* url;
        int folder;
    } want[] = {{u"One A", u"http://one.example/", 0},       {u"Recent", u"place:sort=8", 0},
                {u"Bad", u"javascript:alert(1)", 0},         {u"Two lines", u"http://two.example/", 0},
                {u"Three", u"http://three.example/", 1},     {u"Top", u"https://top.example/", 0}};
    ASSERT_EQ(tree.links.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(tree.links[i].name, want[i].name) << i;
        EXPECT_EQ(tree.links[i].url, want[i].url) << i;
        EXPECT_EQ(tree.links[i].folder, want[i].folder) << i;
    }
}

TEST(BookmarkReader, EncodingsAndDegenerateInput) {
    EXPECT_EQ(DecodeBookmarkBytes("\xEF\xBB\xBF\xE4\xB8\xAD"), u"\u4E2D");
    // Not UTF-8: the ANSI code page (GBK here) reads it.
    QZ_Base::SetAnsiCodePage("GBK");
    EXPECT_EQ(DecodeBookmarkBytes("<H3>\xD6\xD0\xCE\xC4</H3>"), u"<H3>\u4E2D\u6587</H3>");
    QZ_Base::SetAnsiCodePage("");
    for (const char16_t* odd : {u"", u"<", u"</", u"<A HREF=\"", u"<DL></DL></DL><A", u"&#xFFFFFFFFF;<H3>&#0;",
                                u"<!--", u"<H3>a<DL>"}) {
        BookmarkTree tree = ReadBookmarks(odd);
        for (const auto& l : tree.links) EXPECT_LT(l.folder, static_cast<int>(tree.folders.size()));
    }
    EXPECT_EQ(ReadBookmarks(u"<H3>&#xFFFFFFFFF;&bogus;&#65;</H3>").folders.at(0).name, u"\uFFFD&bogus;A");
}

TEST_F(BookmarkStore, ExportThenImportAddsNothing) {
    int a = store->GetSiteTypeIDByName(u"A", 0, 1);
    int b = store->GetSiteTypeIDByName(u"B <&>", a, 1);
    env.AddSite(u"x \"q\"", u"http://x.example/?a=1&b=2", b);
    env.AddSite(u"top", u"https://top.example/", 0);
    ASSERT_TRUE(ExportBookmarkFile(*store, U(file)));
    auto sites = Sites(), types = Types();
    ExchangeCount n = ImportBookmarkFile(*store, U(file));
    EXPECT_TRUE(n.ok);
    EXPECT_EQ(n.types, 2);
    EXPECT_EQ(n.sites, 2);
    EXPECT_EQ(Sites(), sites);
    EXPECT_EQ(Types(), types);
    EXPECT_EQ(store->IsExistsSite(u"x \"q\"", u"http://x.example/?a=1&b=2", b) > 0, true);
}

TEST_F(BookmarkStore, ImportKeepsOnlyWebLinksAndReadsWhole) {
    // No final line break, the wanted link beyond 102,400 bytes.
    std::string big = "<DL><p><DT><H3>F</H3><DL><p>";
    big += "<DT><A HREF=\"javascript:void(0)\">js</A><DT><A HREF=\"place:x\">p</A><DT><A HREF=\"file:///etc/passwd\">f</A>";
    for (int i = 0; i < 3; ++i) big += "<DT><A HREF=\"http://h" + std::to_string(i) + ".example/\">n" + std::to_string(i) + "</A>\n";
    big += "<DD>" + std::string(200 * 1024, 'd') + "\n";
    big += "<DT><A HREF=\"ftp://last.example/\">last</A></DL>";
    ExchangeCount n = Import(big);
    EXPECT_TRUE(n.ok);
    EXPECT_EQ(n.skipped, 3);
    int f = store->IsExistsSiteTypeName(u"F", 0);
    ASSERT_GT(f, 0);
    EXPECT_GT(store->IsExistsSite(u"last", u"ftp://last.example/", f), 0);
    EXPECT_EQ(store->IsExistsSiteByUrl(u"javascript:void(0)"), 0);
    EXPECT_EQ(Sites(), 4);  // three hosts and the last link
}

TEST_F(BookmarkStore, UnreadableOrTooLargeFileAddsNothing) {
    EXPECT_FALSE(ImportBookmarkFile(*store, U(env.FilesRoot() + "/missing.html")).ok);
    {
        std::ofstream out(file, std::ios::binary);
        out << "<DL><DT><A HREF=\"http://a.example/\">a</A>";
    }
    std::filesystem::resize_file(file, kMaxBookmarkFile + 1);
    EXPECT_FALSE(ImportBookmarkFile(*store, U(file)).ok);
    EXPECT_EQ(Sites(), 0);
    EXPECT_FALSE(ExportBookmarkFile(*store, U(env.FilesRoot() + "/no/such/folder.html")));
}
