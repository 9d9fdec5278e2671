// Document content, the search over name, text, tag list and remark, and the
// related-document rankings.
#include <gtest/gtest.h>

#include <algorithm>

#include "KbFixture.h"

using namespace kbfixture;

namespace {

// Four documents in two folders, listed as b, a, c, so that listing order and name order differ.
// Members are initialised in the order they are declared: env must come before store and lib, and
// lib before the ids.
class KbContent : public ::testing::Test {
protected:
    StoreEnv env;
    CDBProcess* store = env.Store();
    Library lib{env, "lib", {"a/", "a/b.txt", "a/a.txt", "a/c.txt", "x/", "x/d.txt"}};
    std::u16string da = lib.DocId("a/a.txt"), db = lib.DocId("a/b.txt"), dc = lib.DocId("a/c.txt"),
                   dd = lib.DocId("x/d.txt");

    static int Num(const std::u16string& id) { return std::stoi(N(id)); }
    // A failed ASSERT inside a helper leaves only the helper; the test that called it runs on with
    // the failure recorded. The same holds for Tags.
    void Text(const std::u16string& doc, const std::u16string& content) { ASSERT_TRUE(env.SetText(doc, content)); }
    std::vector<std::u16string> Ids(const std::vector<stSearchRst>& hits) {
        std::vector<std::u16string> ids;
        for (auto& h : hits) ids.push_back(h.DocID);
        return ids;
    }
    // The rows that the plain LIKE statement finds for the words, by name.
    std::vector<std::u16string> Raw(const std::vector<std::u16string>& words) {
        // "WHERE 1" lets each word add its own AND clause, and with no words the statement returns
        // every row. All words must occur, but each may be in a different column.
        std::string sql = "SELECT DocID FROM DocContent WHERE 1";
        CDBParams values;
        for (auto& w : words) {
            // COALESCE is needed because joining a NULL column would make the whole text NULL and
            // lose the row. Since the columns are joined without a separator, a match may also run
            // across two of them.
            sql += " AND (COALESCE(DocName,'') || COALESCE(Content,'') || COALESCE(TagList,'') || "
                   "COALESCE(Remark,'')) LIKE ?";
            // % and _ inside a word are not escaped and stay wildcards: "a_a" also matches the
            // "ana" in banana, and "%" matches every row.
            values.emplace_back(u"%" + w + u"%");
        }
        sql += " ORDER BY DocName;";
        std::vector<std::u16string> ids;
        CDBQuery q;
        env.Raw(CDBProcess::kContent).SelectSql(sql.c_str(), values, q);
        for (; !q.Eof(); q.NextRow()) ids.push_back(U(q.GetStringField(0)));
        return ids;
    }
    std::vector<std::u16string> Related(short mode, const std::u16string& id, const std::u16string& tags,
                                        const std::u16string& marks) {
        // The list starts with one blank entry that no expected result contains, so the call has
        // to replace the contents rather than append to them.
        std::vector<stDocInfo> docs = {stDocInfo{}};
        store->GetRelatedDocInfo(mode, id, tags, marks, u"20", docs);
        std::vector<std::u16string> ids;
        for (auto& d : docs) ids.push_back(d.DocID);
        return ids;
    }
    void Tags(const std::u16string& doc, const std::vector<std::u16string>& names) {
        ASSERT_TRUE(env.TagDoc(doc, names));
    }
};

}  // namespace

TEST_F(KbContent, SaveKeepsOneRowPerDocument) {
    ASSERT_TRUE(store->SaveDocContent(U(lib.Path("a/a.txt")), u"first", u"m1"));
    // Saving the same path again must overwrite text and checksum in the one row, not add a
    // second.
    ASSERT_TRUE(store->SaveDocContent(U(lib.Path("a/a.txt")), u"second", u"m2"));
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent WHERE DocID = ?;", {Num(da)}), 1);
    EXPECT_EQ(env.Count(CDBProcess::kContent,
                        "SELECT COUNT(*) FROM DocContent WHERE DocID = ? AND Content = 'second' AND Md5 = 'm2' "
                        "AND DocName = 'a.txt';",
                        {Num(da)}),
              1);
    // An unknown path and the id 0 must be refused and leave the number of rows unchanged.
    int64_t before = env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent;");
    EXPECT_FALSE(store->SaveDocContent(U(lib.Path("a/none.txt")), u"x", u""));
    EXPECT_FALSE(store->SaveDocContent(0, u"x", u""));
    store->AddWordFileInfoToDB(0);
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent;"), before);
    // By id, after a rename the row takes the current name.
    store->UpdateOneFolderNameByFolderID(lib.FolderId("a/"), u"a");
    store->AddWordFileInfoToDB(Num(db));
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent WHERE DocID = ? AND DocName = 'b.txt';",
                        {Num(db)}),
              1);
    // A filled SegnTime marks the document as analysed; AnalysisPass picks up documents where it
    // is empty.
    EXPECT_TRUE(store->SaveDocSegnStatus(da));
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE DocID = ? AND SegnTime <> '';",
                        {Num(da)}),
              1);
    EXPECT_TRUE(store->DeleteDocContent(da));
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent WHERE DocID = ?;", {Num(da)}), 0);
}

TEST_F(KbContent, SearchMatchesAsTheLikeStatement) {
    // The texts cover the special cases between them: a percent sign, an underscore, Chinese
    // characters and mixed case. "fruit" exists only as a tag and "pear" only in a remark, so
    // finding them proves that those columns are searched.
    Text(da, u"apple pie and 100% 果汁");
    Text(db, u"Apple tart");
    Text(dc, u"banana_split");
    Text(dd, u"nothing here");
    Tags(dc, {u"fruit"});
    store->UpdateDocRemark(u"remember the pear", dd);

    // Each case pairs a search text with the words it should split into. Double spaces leave no
    // empty word, the ideographic space U+3000 separates like a normal one, and quotes and
    // semicolons are ordinary characters of a word.
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> words;
    } cases[] = {
        {u"apple", {u"apple"}},
        {u"APPLE  pie", {u"APPLE", u"pie"}},
        {u"pie apple", {u"pie", u"apple"}},
        {u"fruit", {u"fruit"}},
        {u"pear", {u"pear"}},
        {u"果汁", {u"果汁"}},
        {u"apple\u3000pie", {u"apple", u"pie"}},
        {u"100%", {u"100%"}},
        {u"a_a", {u"a_a"}},
        {u"%", {u"%"}},
        {u"'; DROP TABLE DocContent; --", {u"';", u"DROP", u"TABLE", u"DocContent;", u"--"}},
        {u"zzz", {u"zzz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.text));
        std::vector<stSearchRst> hits = {stSearchRst{}};
        store->SearchChar(c.text, hits);
        // The vectors are compared element by element, so the hits must also come in DocName
        // order, as Raw returns them.
        EXPECT_EQ(Ids(hits), Raw(c.words));
    }
    std::vector<stSearchRst> hits;
    store->SearchChar(u"APPLE  pie", hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].DocID, da);
    EXPECT_EQ(hits[0].AppID, 1);
    EXPECT_EQ(hits[0].Path, U(lib.Path("a/a.txt")));
    // The same vector is passed again and must hold one hit afterwards, so every search has to
    // clear what the last one left.
    store->SearchChar(u"pear", hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].DocID, dd);
    store->SearchChar(u"fruit", hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].DocID, dc);

    // A blank text lists every row by name.
    store->SearchChar(u"  \u3000 ", hits);
    // Blanks alone give no words, and Raw without words has no LIKE clause. All four rows are
    // there because each document was given a text above.
    EXPECT_EQ(Ids(hits), Raw({}));
    EXPECT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0].DocName, u"a.txt");

    // A deleted document is not found.
    store->DeleteOneDocByDocID(da);
    store->SearchChar(u"apple", hits);
    // "apple" was in two texts; with a.txt deleted only the "Apple tart" of b.txt is left.
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].DocID, db);
}

TEST_F(KbContent, HitsOfRemovedDocumentsHaveNoApplication) {
    Text(da, u"gone");
    // Deletes only the Document row, directly in the database. The content row stays, so the
    // search still finds the text but has no document to take the application and path from.
    env.Raw(CDBProcess::kQz).ExecuteSql("DELETE FROM Document WHERE DocID = ?;", {Num(da)});
    std::vector<stSearchRst> hits;
    store->SearchChar(u"gone", hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].AppID, 0);
    EXPECT_EQ(hits[0].Path, u"");
}

TEST_F(KbContent, RelatedDocuments) {
    store->GenMonitorFolder();
    Tags(da, {u"t3"});
    Tags(db, {u"t3", u"t5"});
    Tags(dc, {u"t5"});
    Tags(dd, {u"t3", u"t5"});
    std::u16string t3 = store->GetTagIDByName(u"t3"), t5 = store->GetTagIDByName(u"t5");
    std::u16string both = t3 + u"," + t5;

    // Mode 0 from a: the same folder adds one; a itself is left out.
    EXPECT_EQ(Related(0, da, both, u""), (std::vector<std::u16string>{db, dd, dc}));
    EXPECT_EQ(Related(0, da, t3, u""), (std::vector<std::u16string>{db, dd, dc}));

    // Mode 2 wants documents that carry all the given tags, and unlike mode 0 it may return the
    // starting document: t3 alone lists a. A list that is not plain ids between single commas must
    // give nothing.
    struct Case {
        std::u16string tags;
        std::vector<std::u16string> docs;
    } cases[] = {
        {both, {db, dd}},
        {u"(" + both + u")", {}},
        {t3 + u",," + t5, {}},
        {t3 + u"," + t3, {da, db, dd}},  // one tag, counted once
        {u"", {}},
        {u"1) OR 1=1 --", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.tags));
        EXPECT_EQ(Related(2, da, c.tags, u""), c.docs);
    }
    std::u16string many = both;
    // Adds 1500 ids to the two real ones. No document carries them all, so the result is empty,
    // but a list of this length still has to be handled.
    for (int i = 100; i < 1600; ++i) many += u"," + U(std::to_string(i));
    EXPECT_TRUE(Related(2, da, many, u"").empty());

    store->InsertMark(u"m", u"1");
    store->SaveMarkInfo(db, u"1", u"");
    store->SaveMarkInfo(dc, u"1", u"");
    // Tags and marks narrow each other: d has both tags but not the mark, and c has the mark but
    // only one tag.
    EXPECT_EQ(Related(2, da, both, u"1"), (std::vector<std::u16string>{db}));
    // With a mark given, an empty tag list no longer means an empty result; the mark alone
    // selects.
    EXPECT_EQ(Related(2, da, u"", u"1"), (std::vector<std::u16string>{db, dc}));
    // In mode 1 the id argument is the mark's id. The result is sorted first because its order is
    // not part of the check.
    auto byMark = Related(1, u"1", u"", u"");
    std::sort(byMark.begin(), byMark.end());
    EXPECT_EQ(byMark, (std::vector<std::u16string>{db, dc}));
    // An empty id must give nothing in any of the three modes, even with valid tags and a valid
    // mark.
    for (short mode : {0, 1, 2}) EXPECT_TRUE(Related(mode, u"", both, u"1").empty());

    std::vector<stDocInfo> docs;
    // Related keeps only the ids, so the paths are checked with a direct call.
    store->GetRelatedDocInfo(2, da, both, u"", u"20", docs);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].DocPath, U(lib.Path("a/b.txt")));
    docs.clear();
    store->GetTagRelatedDocInfo(Num(t5), docs);
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[2].DocPath, U(lib.Path("x/d.txt")));
}

// The generated library is what the store's own calls would have left: paths, folder
// listings, links, the monitored tree and the search find it.
TEST(KbGenerated, StoreSeesTheGeneratedLibrary) {
    StoreEnv env;
    GeneratedLibrary gen(env, GeneratedShape{20, 3000, 100, 50, 5, 200});
    CDBProcess* store = env.Store();
    // Path indexes start at 0 and document ids at 1, so index 2500 is document 2501.
    EXPECT_EQ(store->GetDocIDFromURL(U(gen.DocPath(2500))), u"2501");
    std::vector<stDocInfo> docs;
    store->GetFolderDocInfo(u"1", docs);
    EXPECT_EQ(docs.size(), 100u);
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM DocTag;"), 15000);
    EXPECT_EQ(store->GetTagDocNum(u"1"), 300);
    std::vector<stSearchRst> hits;
    store->SearchChar(u"zephyr", hits);
    EXPECT_EQ(hits.size(), 3u);
    std::vector<stDocInfo> related;
    store->GetRelatedDocInfo(0, u"2501", u"2,3", u"", u"5", related);
    EXPECT_EQ(related.size(), 5u);
    // Rebuilding the monitored tree must leave the number of rows as the generator wrote it; a
    // changed count would mean that the two disagree.
    int64_t before = env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM AllMonitorFolder;");
    ASSERT_TRUE(store->GenMonitorFolder());
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM AllMonitorFolder;"), before);
    EXPECT_EQ(before, 21);
}
