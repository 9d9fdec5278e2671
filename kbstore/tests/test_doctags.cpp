// Tags, marks, authors and remarks of documents, the tag-list and remark mirrors in
// content.db, and the keywords that new tag names register.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "KbFixture.h"

using namespace kbfixture;

namespace {

// Follows a tag or mark from the call that saves it to the places that repeat it. SaveDocTag
// writes the tag and its link to the main database, a keyword to the word database and a line to
// dict.txt, while the tag list and the remark are mirrored in the content database. The fixture
// registers three documents in one folder, and its helpers read each of those places directly, so
// a test can compare them after a call. Marks are tested in the same way, with the catalogue's
// built-in labels 1 to 4 already present.
class KbDocTags : public ::testing::Test {
protected:
    StoreEnv env;
    // Members are initialised in the order they are declared: the store and the library need env,
    // and the document ids need lib. Moving one above what it uses would read an object not yet
    // built.
    CDBProcess* store = env.Store();
    Library lib{env, "lib", {"a/", "a/1.txt", "a/2.txt", "a/3.txt"}};
    std::u16string d1 = lib.DocId("a/1.txt"), d2 = lib.DocId("a/2.txt"), d3 = lib.DocId("a/3.txt");

    int64_t Rows(const char* sql, const CDBParams& values = {}) { return env.Count(CDBProcess::kQz, sql, values); }
    // The calls pass ids as text, while the raw queries here bind numbers. std::stoll throws on
    // text that does not start with a number, so an empty id ends the test with an error.
    static int64_t Num(const std::u16string& id) { return std::stoll(N(id)); }
    // The type argument is passed by reference and may be overwritten, so it needs a variable.
    // Tests that look at that value call SaveDocTag themselves.
    int Link(const std::u16string& doc, const std::u16string& tag) {
        std::u16string type = u"keep";
        return store->SaveDocTag(doc, tag, type, u"2024-05-01 10:00:00");
    }
    std::u16string TagList(const std::u16string& doc) {
        CDBQuery q;
        env.Raw(CDBProcess::kContent).SelectSql("SELECT TagList FROM DocContent WHERE DocID = ?;", {Num(doc)}, q);
        return q.Eof() ? u"<none>" : U(q.GetStringField(0));
    }
    // Opened as binary so that the "\r\n" line ends are compared as they were written. With no
    // dict.txt the result is empty.
    std::string Dict() {
        std::ifstream in(env.DbPath("dict.txt"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

}  // namespace

// The first save of an unknown name creates everything at once; the second save of the same name
// must add nothing and must leave the type argument alone.
TEST_F(KbDocTags, NewNameMakesOneTagKeywordAndDictLine) {
    std::u16string type = u"keep";
    ASSERT_EQ(store->SaveDocTag(d1, u"项目", type, u"2024-05-01 10:00:00"), 1);
    EXPECT_EQ(type, u"1");  // the default type of the template
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Tag WHERE TagName = '项目' AND Remark = 'Default TagType' "
                   "AND TagTypeID = 1 AND CreateTime = '2024-05-01 10:00:00';"),
              1);
    int64_t tag = Num(store->GetTagIDByName(u"项目"));
    int word = store->GetWordIDByName(u"项目");
    ASSERT_GT(word, 0);
    // Reads the KeyStatus value of the row, so the expected 0 is a status and not a missing row.
    EXPECT_EQ(env.Count(CDBProcess::kFreq, "SELECT KeyStatus FROM Statistics WHERE TagID = ? AND KeyID = ?;",
                        {tag, word}),
              0);
    EXPECT_EQ(Dict(), "项目 13.83 5.24 n\r\n");

    // The same name again: no new tag, the out argument untouched, one link.
    type = u"keep";
    ASSERT_EQ(store->SaveDocTag(d1, u"项目", type, u""), 1);
    EXPECT_EQ(type, u"keep");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Tag;"), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DocTag WHERE DocID = ?;", {Num(d1)}), 1);
    EXPECT_EQ(store->GetTagDocNum(store->GetTagIDByName(u"项目")), 1);
    EXPECT_EQ(store->IsTagInDoc(d1, u"项目"), 1);
    // The document id "0" stands for no document, so it carries no tag even though the name
    // exists.
    EXPECT_EQ(store->IsTagInDoc(u"0", u"项目"), 0);
    EXPECT_EQ(store->IsTagInDoc(d2, u"项目"), 0);
    // Refused: nothing written.
    EXPECT_EQ(Link(u"1 OR 1=1", u"x"), 0);
    EXPECT_EQ(Link(d1, u""), 0);
    // The count is still 1, so the call with the malformed document id was refused before it could
    // create the tag "x".
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Tag;"), 1);
}

TEST_F(KbDocTags, SaveWordKeepsOneRow) {
    int first = store->SaveWord(u"词", 0, 1, 1);
    ASSERT_GT(first, 0);
    // Saving a known word answers the id of the existing row, also with a different last argument.
    EXPECT_EQ(store->SaveWord(u"词", 0, 1, 0), first);
    // With 0 as the third argument the answer is 0 although the word is stored, so 0 does not mean
    // failure here. The lookup on the next line finds the word.
    EXPECT_EQ(store->SaveWord(u"新", 0, 0, 1), 0);
    EXPECT_GT(store->GetWordIDByName(u"新"), 0);
    EXPECT_EQ(store->GetWordIDByName(u"无"), 0);
    // A keyword already registered adds no row but still writes its dict line.
    STStatistics k;
    // KeyID is not set for the first two saves, so the keyword is given by its text.
    k.TagID = 7;
    k.Key = u"词";
    EXPECT_TRUE(store->SaveStatistics(true, k, 0));
    EXPECT_TRUE(store->SaveStatistics(true, k, 0));
    EXPECT_EQ(env.Count(CDBProcess::kFreq, "SELECT COUNT(*) FROM Statistics WHERE TagID = 7;"), 1);
    // The two saves left one Statistics row but two dict lines: the file is appended to without a
    // look at what it already holds.
    EXPECT_EQ(Dict(), "词 13.83 5.24 n\r\n词 13.83 5.24 n\r\n");
    // This form names the word by its id. Source and the last argument are then found in KeySource
    // and KeyStatus.
    k.KeyID = first;
    k.Source = u"manual";
    EXPECT_TRUE(store->SaveStatistics(false, k, 1));
    EXPECT_EQ(env.Count(CDBProcess::kFreq, "SELECT KeyStatus FROM Statistics WHERE TagID = 7 AND KeySource = 'manual';"),
              1);
}

TEST_F(KbDocTags, DictThatCannotBeWrittenAnswersZero) {
    // A directory under the file's name makes opening it for writing fail, even for a user whom
    // file permissions would not stop. Once it is removed, the same call creates the file and
    // answers 1.
    std::filesystem::create_directory(env.DbPath("dict.txt"));
    EXPECT_EQ(store->WriteWordToDict(u"x"), 0);
    std::filesystem::remove(env.DbPath("dict.txt"));
    EXPECT_EQ(store->WriteWordToDict(u"x"), 1);
}

// The mirror puts each name in double quotes with nothing in between, so a and b become "a""b".
// Removing a tag has to match the whole quoted entry: taking "a" out of "ab""a" must leave "ab". A
// quote inside a name is stored as its full-width form, because a plain one would look like the
// border between two entries.
TEST_F(KbDocTags, TagListMirror) {
    struct Case {
        std::vector<std::u16string> names;
        std::u16string removed;
        std::u16string before, after;
    } cases[] = {
        {{u"a", u"b"}, u"a", u"\"a\"\"b\"", u"\"b\""},
        {{u"ab", u"a"}, u"a", u"\"ab\"\"a\"", u"\"ab\""},
        // A quote inside a name is kept out of the separators.
        {{u"say \"hi\"", u"hi"}, u"say \"hi\"", u"\"say ＂hi＂\"\"hi\"", u"\"hi\""},
        {{u"x\"", u"\"y"}, u"\"y", u"\"x＂\"\"＂y\"", u"\"x＂\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.before));
        // Clears the links of the previous case. The tags themselves stay in the catalogue, so
        // later cases partly reuse names that exist.
        store->DeleteDocTagByDocID(d1);
        for (auto& name : c.names) ASSERT_EQ(Link(d1, name), 1);
        ASSERT_EQ(store->UpdateDocTagListByDocID(d1), 1);
        EXPECT_EQ(TagList(d1), c.before);
        // The removal goes by tag id, which is looked up from the name as it was given, with its
        // plain quotes. The mirror holds the full-width form, so the call has to convert the name
        // before it searches the list.
        ASSERT_TRUE(store->DeleteDocTagListByTagID(store->GetTagIDByName(c.removed)));
        EXPECT_EQ(TagList(d1), c.after);
    }
    EXPECT_TRUE(store->DeleteDocTagListByDocID(d1));
    EXPECT_EQ(TagList(d1), u"");
}

TEST_F(KbDocTags, DocumentTagLists) {
    // Every name is followed by a blank, and a document without tags gives one blank instead of an
    // empty text.
    EXPECT_EQ(store->GetDocAllTagName(d1), u" ");
    Link(d1, u"a");
    Link(d1, u"b");
    Link(d2, u"a");
    EXPECT_EQ(store->GetDocAllTagName(d1), u"a b ");
    std::u16string ids = u"junk";
    // A tag without documents also clears what the caller's text held before, so "junk" does not
    // survive.
    EXPECT_EQ(store->GetDocListByTagID(0, ids), 0);
    EXPECT_EQ(ids, u"");
    int a = static_cast<int>(Num(store->GetTagIDByName(u"a")));
    // The return value is the number of documents; their ids are joined by commas without one at
    // the end.
    EXPECT_EQ(store->GetDocListByTagID(a, ids), 2);
    EXPECT_EQ(ids, d1 + u"," + d2);
    // A recycled document leaves the tag's document list.
    store->SetOneFileDeleteState(d2, 1);
    // The vector starts with one entry so that a call that appended would give 2 instead of 1.
    std::vector<stDocInfo> docs = {stDocInfo{}};
    store->GetTagDocInfo(a, docs);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].DocID, d1);
    // Copies give each tag once.
    store->InsertDuplicateDocTag(d1, d3);
    // Copying again must not double the links: d1 has the tags a and b, so d3 ends with two. The
    // mirror of d3 is brought up to date by the copy itself.
    store->InsertDuplicateDocTag(d1, d3);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DocTag WHERE DocID = ?;", {Num(d3)}), 2);
    EXPECT_EQ(TagList(d3), u"\"a\"\"b\"");
    EXPECT_EQ(store->DeleteTagByTagID(U(std::to_string(a))), 1);
    // Deleting a tag takes its links along on every document that had it.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DocTag WHERE TagID = ?;", {a}), 0);
}

TEST_F(KbDocTags, MarkIdLists) {
    // The built-in labels 1 to 4 and one of the person's own, 5.
    ASSERT_TRUE(store->InsertMark(u"keep", u"1"));
    ASSERT_EQ(Rows("SELECT MAX(MarkID) FROM Mark;"), 5);
    // Blanks around a number are accepted, repeated ids count once, an empty list clears the
    // marks, and an id that is not in the catalogue is dropped. An empty item or any other text
    // refuses the whole list, not just the faulty part.
    struct Case {
        const char16_t* list;  // without parentheses
        bool ok;
        std::vector<int64_t> marks;
    } cases[] = {
        {u"1,3", true, {1, 3}}, {u"3,3", true, {3}}, {u"", true, {}}, {u" 2 , 4 ", true, {2, 4}},
        {u"3,,5", false, {}},   {u"1) OR 1=1 --", false, {}},        {u"1;DELETE FROM Mark", false, {}},
        {u"9", true, {}},  // not in the catalogue
    };
    auto marksOf = [&](const std::u16string& doc) {
        std::vector<int64_t> ids;
        CDBQuery q;
        env.Raw(CDBProcess::kQz).SelectSql("SELECT MarkID FROM DocMark WHERE DocID = ? ORDER BY MarkID;", {Num(doc)}, q);
        for (; !q.Eof(); q.NextRow()) ids.push_back(q.GetIntField(0));
        return ids;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.list));
        // Gives both documents mark 5 before each case, and d1 the remark "before". A refused list
        // must leave exactly this state, which is what the expected values below rely on.
        ASSERT_TRUE(store->SaveMarkInfo(d1, u"5", u"before"));
        ASSERT_TRUE(store->UpdateDocMark(d2, u"(5)"));
        EXPECT_EQ(store->SaveMarkInfo(d1, c.list, u"after"), c.ok);
        // The same list goes through the second call, which takes it in parentheses, so both calls
        // are held to the same rules.
        EXPECT_EQ(store->UpdateDocMark(d2, u"(" + std::u16string(c.list) + u")"), c.ok);
        std::vector<int64_t> expected = c.ok ? c.marks : std::vector<int64_t>{5};
        EXPECT_EQ(marksOf(d1), expected);
        EXPECT_EQ(marksOf(d2), expected);
        // Marks and remark change together: a refused list also keeps the old remark.
        EXPECT_EQ(store->GetRemarkByDocID(d1), c.ok ? u"after" : u"before");
    }
    EXPECT_FALSE(store->UpdateDocMark(d2, u"1,3"));  // the parentheses belong to this form
    // An empty text is the one form accepted without parentheses.
    EXPECT_TRUE(store->UpdateDocMark(d2, u""));
    EXPECT_TRUE(marksOf(d2).empty());

    // A long list is bound as one value.
    std::u16string many;
    // With 1500 ids, one parameter for each would exceed the limit of 999 that older SQLite builds
    // have by default.
    for (int i = 1; i <= 1500; ++i) many += (i > 1 ? u"," : u"") + U(std::to_string(i));
    EXPECT_TRUE(store->SaveMarkInfo(d1, many, u""));
    // Of the ids 1 to 1500 just the five in the catalogue are saved.
    EXPECT_EQ(marksOf(d1).size(), 5u);
}

TEST_F(KbDocTags, MarkListingsAndCounts) {
    // After the four built-in labels: urgent (5) and unused (6).
    ASSERT_TRUE(store->InsertMark(u"urgent", u"2"));
    ASSERT_TRUE(store->InsertMark(u"unused", u"3"));
    // The counts look at documents in monitored folders, so the folder table has to be filled
    // before they are asked for.
    store->GenMonitorFolder();
    store->SaveMarkInfo(d1, u"5", u"note");
    store->SaveMarkInfo(d2, u"5", u"");
    store->SaveMarkInfo(d3, u"5", u"");
    store->SetOneFileDeleteState(d3, 1);
    // A document outside the monitored folders.
    int outside = store->InsertFileToDB(u"o.txt", u"Noqz", u"5", u"0", u"", u"", u"", u"1", u"1", u"0");
    store->SaveMarkInfo(U(std::to_string(outside)), u"5", u"");

    std::vector<stDocInfo> docs;
    // Four documents carry label 5. The recycled d3 and the one outside the library are left out,
    // which leaves d1 and d2.
    store->GetLabelDocInfo(u"5", docs);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].DocID, d1);
    EXPECT_EQ(docs[1].DocID, d2);

    std::vector<stMarkCountInfo> counts;
    store->GetMarkCountInfo(1, counts);
    ASSERT_EQ(counts.size(), 6u);
    EXPECT_EQ(counts[0].MarkCount, u"");
    EXPECT_EQ(counts[4].MarkName, u"urgent");
    EXPECT_EQ(counts[4].MarkCount, u"3");  // recycled still counts, outside does not
    EXPECT_EQ(counts[5].MarkName, u"unused");
    EXPECT_EQ(counts[5].MarkCount, u"");

    std::vector<stMarkInfo> marks;
    store->GetDocMarkInfo(d1, marks);
    // There is one entry for each label of the catalogue, carried or not, so index 4 is label 5.
    // The remark comes with the carried label and is empty on the others.
    ASSERT_EQ(marks.size(), 6u);
    EXPECT_EQ(marks[0].Carried, 0);
    EXPECT_EQ(marks[4].Carried, 1);
    EXPECT_EQ(marks[4].Remark, u"note");
    EXPECT_EQ(marks[5].Carried, 0);
    EXPECT_EQ(marks[5].Remark, u"");
    // The remark reaches the search text.
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent WHERE DocID = ? AND Remark = 'note';",
                        {Num(d1)}),
              1);
    // Copying marks twice gives each once.
    EXPECT_TRUE(store->InsertDuplicateDocMark(d1, d2));
    // d2 already had label 5, so copying it from d1 adds no second row.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DocMark WHERE DocID = ?;", {Num(d2)}), 1);
}

TEST_F(KbDocTags, Authors) {
    int first = store->InsertAuthor(u"王");
    int second = store->InsertAuthor(u"Li");
    ASSERT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(store->GetAuthorIDbyAuthorName(u"王"), U(std::to_string(first)));
    EXPECT_EQ(store->GetAuthorIDbyAuthorName(u"nobody"), u"");
    ASSERT_TRUE(store->SaveAuthorToDoc(d1, second));
    std::vector<stAuthorInfo> authors = {stAuthorInfo{}};
    store->GetDocAuthorInfo(d1, authors);
    // All authors are listed, the document's own first, and the entry put in beforehand is gone.
    // DocAuthorID is filled for the linked author and empty for the other, which tells them apart.
    ASSERT_EQ(authors.size(), 2u);
    EXPECT_EQ(authors[0].AuthorID, second);
    EXPECT_EQ(authors[0].DocAuthorID, U(std::to_string(second)));
    EXPECT_EQ(authors[1].DocAuthorID, u"");
}

// In each round both threads save the same new name, each on its own document, so they compete to
// create the tag. Over 20 rounds that must give 20 tags and 20 keywords, but 2 x 20 = 40 links.
TEST_F(KbDocTags, TwoThreadsTagWithOneNewName) {
    std::u16string docs[2] = {d1, d2};
    std::vector<Worker> workers;
    for (int t = 0; t < 2; ++t)
        workers.push_back([&, t](int round, std::vector<std::string>& notes) {
            // Each call has its own type variable because SaveDocTag may write to it; one shared
            // by both threads would be a data race.
            std::u16string type;
            std::u16string name = U("shared" + std::to_string(round));
            if (store->SaveDocTag(docs[t], name, type, u"") == 1) return true;
            notes.push_back("SaveDocTag failed");
            return false;
        });
    auto reports = RunTogether(workers, 20);
    for (auto& r : reports) EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Tag;"), 20);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DocTag;"), 40);
    EXPECT_EQ(env.Count(CDBProcess::kFreq, "SELECT COUNT(*) FROM Statistics;"), 20);
}
