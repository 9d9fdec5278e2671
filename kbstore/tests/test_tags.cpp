// Tags and tag types: the catalogue, its lists and counts, the tag cloud and the relation
// graph, on real databases with the store's clock set by the test.
#include <gtest/gtest.h>

#include <algorithm>

#include "KbFixture.h"

using namespace kbfixture;

namespace {

// 2024-05-01 12:00:00 UTC; each reading of the clock moves it one second on.
constexpr int64_t kStart = 1714564800;

// Drives the store's clock from the member now, so a test can jump to any day and know which of
// two events came first.
class KbTags : public ::testing::Test {
protected:
    StoreEnv env;
    CDBProcess* store = env.Store();
    int64_t now = kStart;

    void SetUp() override {
        // Two readings are not equal unless a test sets now back, so ordering by time has no ties.
        // The function refers to this fixture, and TearDown has to remove it before the fixture is
        // gone.
        CDBProcess::SetClock([this] { return now++; });
    }
    void TearDown() override { CDBProcess::SetClock({}); }

    int64_t Rows(const char* sql, const CDBParams& values = {}) { return env.Count(CDBProcess::kQz, sql, values); }
    int Tag(const std::string& name, int type = 1) {
        std::u16string typeId = U(std::to_string(type));
        return store->AddTag(U(name), typeId);
    }
    // Creates the tag if the name is new, then links it. ASSERT leaves just this helper, so the
    // calling test carries on after a failure.
    void Link(const std::u16string& doc, const std::string& tag) {
        std::u16string type;
        ASSERT_EQ(store->SaveDocTag(doc, U(tag), type, u""), 1) << tag;
    }
    static std::u16string Id(int64_t id) { return U(std::to_string(id)); }
};

}  // namespace

TEST_F(KbTags, AddTagAnswersItsOwnRowOrZero) {
    int a = Tag("alpha");
    ASSERT_GT(a, 0);
    EXPECT_EQ(store->GetTagIDByName(u"alpha"), Id(a));
    // A later row of another caller does not change what this call answered.
    int b = Tag("beta");
    // Ids follow one another, and each call answers the id of the row it inserted itself.
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(Tag(""), 0);
    std::u16string badType = u"1 OR 1=1";
    // The type must be a number. A refused call answers 0, and the count below confirms that no
    // row was written.
    EXPECT_EQ(store->AddTag(u"gamma", badType), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Tag WHERE TagName = 'gamma';"), 0);
    // The two lookups report a miss differently: "0" for an unknown name, empty text for an id
    // that is not a number.
    EXPECT_EQ(store->GetTagIDByName(u"none"), u"0");
    EXPECT_EQ(store->GetTagNameByID(u"x"), u"");
}

// The environment is set up without the main database, so the inserts fail. The answer must then
// be 0 and not an id left over from something else.
TEST(KbTagsNoDb, IdsAreZeroWhenTheInsertFails) {
    StoreEnv env(kContentDb | kFreqDb);
    std::u16string type = u"1";
    EXPECT_EQ(env.Store()->AddTag(u"a", type), 0);
    EXPECT_EQ(env.Store()->AddTagType(u"t"), 0);
    EXPECT_EQ(env.Store()->InsertAuthor(u"w"), 0);
}

TEST_F(KbTags, NewestTagsByMode) {
    Library lib(env, "lib", {"a/", "a/1.txt", "a/2.txt"});
    Tag("old");
    Tag("empty");
    Link(lib.DocId("a/1.txt"), "old");
    Link(lib.DocId("a/2.txt"), "old");
    Link(lib.DocId("a/2.txt"), "used");  // created last, used last
    struct Case {
        int mode, limit;
        const char16_t* text;
    } cases[] = {
        {1, 10, u"used(1),empty(0),old(2)"},
        {1, 1, u"used(1)"},
        {2, 10, u"used(1),old(2)"},
        {3, 10, u""},
        {0, 10, u""},
    };
    // Mode 1 goes by creation, newest first, and includes unused tags. Mode 2 goes by last use and
    // leaves out the tag with no documents. Other modes give empty text. The number in brackets is
    // the count of linked documents.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(store->GetNewestTags(c.mode, c.limit), c.text);
    }
}

TEST_F(KbTags, RecentTagsOfATypeAreTheTenLastUsed) {
    Library lib(env, "lib", {"a/", "a/1.txt"});
    Tag("never");
    // Eleven tags are used in turn, so the ten latest are t10 down to t1. Both t0 and the unused
    // tag fall outside.
    for (int i = 0; i < 11; ++i) Link(lib.DocId("a/1.txt"), "t" + std::to_string(i));
    std::vector<stTagInfo> tags;
    store->GetTypeTagInfo(tags, u"-1");
    ASSERT_EQ(tags.size(), 10u);
    EXPECT_EQ(tags.front().TagName, u"t10");
    EXPECT_EQ(tags.back().TagName, u"t1");
    // With fewer than ten used, the unused one follows them.
    tags.clear();
    // Removing t0 and t1 leaves nine used tags, so one place is free for the unused one.
    store->DeleteTagByTagID(store->GetTagIDByName(u"t0"));
    store->DeleteTagByTagID(store->GetTagIDByName(u"t1"));
    store->GetTypeTagInfo(tags, u"1");
    ASSERT_EQ(tags.size(), 10u);
    EXPECT_EQ(tags.back().TagName, u"never");
    tags.clear();
    // No tag here belongs to type 2, so the list stays empty.
    store->GetTypeTagInfo(tags, u"2");
    EXPECT_TRUE(tags.empty());
}

TEST_F(KbTags, TagTypesSortAndDelete) {
    std::u16string other = Id(store->GetOtherTagTypeID());
    ASSERT_NE(other, u"0");
    ASSERT_TRUE(store->SetTagTypeSortID(u"1", u"7"));
    int added = store->AddTagType(u"work");
    ASSERT_GT(added, 0);
    // A new type is placed one above the highest sort number, here 7 + 1. The list runs from the
    // highest down, which puts the new type first.
    EXPECT_EQ(store->GetTagTypeSortID(Id(added)), u"8");
    // A type that does not exist answers "-1".
    EXPECT_EQ(store->GetTagTypeSortID(u"999"), u"-1");
    std::vector<stTagTypeInfo> types;
    store->GetTagTypeInfo(types);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front().TypeID, added);

    int tag = Tag("in-work", added);
    // Deleting a type moves its tags to the "other" type instead of deleting them, as the next two
    // checks show.
    EXPECT_EQ(store->DeleteTagTypeByTagTypeID(Id(added)), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Tag WHERE TagTypeID = ?;", {added}), 0);
    EXPECT_EQ(Rows("SELECT TagTypeID FROM Tag WHERE TagID = ?;", {tag}), store->GetOtherTagTypeID());
    // The "other" type keeps its tags: refused.
    EXPECT_EQ(store->DeleteTagTypeByTagTypeID(other), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM TagType WHERE RecID = ?;", {store->GetOtherTagTypeID()}), 1);
    // Without an "other" type there is nowhere to move the tags: refused.
    ASSERT_TRUE(store->SetTagTypeSortID(other, u"5"));
    // The "other" type is recognised by its sort number, so changing that number means that none
    // is found.
    EXPECT_EQ(store->GetOtherTagTypeID(), 0);
    EXPECT_EQ(store->DeleteTagTypeByTagTypeID(u"1"), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM TagType WHERE RecID = 1;"), 1);
}

TEST_F(KbTags, NameInUseByKind) {
    Tag("Tag");
    store->AddTagType(u"kind");
    struct Case {
        const char16_t *kind, *name;
        int free;
    } cases[] = {
        {u"Tag", u"Tag", 0}, {u"Tag", u"tag", 1}, {u"Tag", u"kind", 1},
        {u"tag", u"kind", 0}, {u"tag", u"Tag", 1}, {u"Type", u"kind", 0},
    };
    // The kind "Tag", written exactly so, searches the tags. Another kind text, here "tag" or
    // "Type", searches the tag types. Names are compared with case, so "tag" is free although
    // "Tag" exists.
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.kind) + "/" + N(c.name));
        EXPECT_EQ(store->IsTagOrTagTypeNameCanUse(c.kind, c.name), c.free);
    }
}

// A tag's name is also a word in the frequency database. Renaming must change the tag, register
// the new word and connect the two in Statistics.
TEST_F(KbTags, RenameRegistersTheKeyword) {
    int tag = Tag("draft");
    ASSERT_TRUE(store->ResetTagName(Id(tag), u"final"));
    EXPECT_EQ(store->GetTagNameByID(Id(tag)), u"final");
    int word = store->GetWordIDByName(u"final");
    ASSERT_GT(word, 0);
    EXPECT_EQ(env.Count(CDBProcess::kFreq, "SELECT KeyStatus FROM Statistics WHERE TagID = ? AND KeyID = ?;",
                        {tag, word}),
              0);
    // An id that is not a number is refused.
    EXPECT_FALSE(store->ResetTagName(u"1) OR (1", u"x"));
}

// The links are: document 1 has centre and x, document 2 has centre, x and y, document 3 has x and
// far. Tags are related when they share a document, so far is related to x but not to centre.
TEST_F(KbTags, RelationGraph) {
    Library lib(env, "lib", {"a/", "a/1.txt", "a/2.txt", "a/3.txt"});
    int workType = store->AddTagType(u"work");
    int c = Tag("centre");
    int x = Tag("x", workType);
    int y = Tag("y");
    Tag("far");
    Link(lib.DocId("a/1.txt"), "centre");
    Link(lib.DocId("a/2.txt"), "centre");
    Link(lib.DocId("a/1.txt"), "x");
    Link(lib.DocId("a/2.txt"), "x");
    Link(lib.DocId("a/3.txt"), "x");
    Link(lib.DocId("a/2.txt"), "y");
    Link(lib.DocId("a/3.txt"), "far");

    std::vector<TagList> nodes;
    // The "15" limits the number of nodes, and "-1" takes tags of all types, here x from the type
    // work and y from type 1.
    store->GetRelationTagsOfTag(c, u"centre", 5, 5, nodes, u"15", u"-1");
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].TagID, x);
    // Association counts the documents shared with centre, which are 1 and 2. Heat counts all
    // documents of x, which are three.
    EXPECT_EQ(nodes[0].Association, 2);
    EXPECT_EQ(nodes[0].Heat, 3);
    EXPECT_EQ(nodes[0].HeatLevel, 3);
    EXPECT_EQ(nodes[0].TagTypeName, u"work");
    EXPECT_EQ(nodes[1].TagID, y);

    std::vector<TagList> filtered;
    // A type id in the last argument keeps the related tags of that type, so y drops out.
    store->GetRelationTagsOfTag(c, u"centre", 5, 5, filtered, u"15", Id(workType));
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered[0].TagID, x);
    std::vector<TagList> one;
    store->GetRelationTagsOfTag(c, u"centre", 5, 5, one, u"1", u"-1");
    EXPECT_EQ(one.size(), 1u);
    EXPECT_TRUE(store->IsTagTypeRelatetoTagID(workType, c));
    // The tags related to x are centre, y and far, none of them of the type work. Being of that
    // type itself does not count for x.
    EXPECT_FALSE(store->IsTagTypeRelatetoTagID(workType, x));

    // Edges from y to tags that relate both centre and y: x only.
    std::vector<TagRelation> edges;
    // x shares document 2 with y and documents 1 and 2 with centre, so it relates to both.
    store->AddRelationOfTags(c, y, nodes, edges, u"-1");
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0].FromTagID, y);
    EXPECT_EQ(edges[0].EndTagID, x);
    // Again: the edge y-x exists, so x is skipped.
    store->AddRelationOfTags(c, y, nodes, edges, u"-1");
    EXPECT_EQ(edges.size(), 1u);
    // An edge touching the first tag stops every addition.
    std::vector<TagRelation> touching = {{c, 999}};
    store->AddRelationOfTags(c, y, nodes, touching, u"-1");
    EXPECT_EQ(touching.size(), 1u);
    // A candidate that is no node is ignored.
    std::vector<TagRelation> none;
    // x would qualify for an edge but is not among the nodes passed in, so nothing is added.
    std::vector<TagList> onlyY = {nodes[1]};
    store->AddRelationOfTags(c, y, onlyY, none, u"-1");
    EXPECT_TRUE(none.empty());
}

TEST_F(KbTags, CloudWindowsAtTheirBoundaries) {
    Library lib(env, "lib", {"a/", "a/1.txt"});
    now = kStart;
    Link(lib.DocId("a/1.txt"), "early");  // created at kStart, used a second later
    now = kStart + 10 * 86400;
    Link(lib.DocId("a/1.txt"), "late");
    // Looks up the id once, so that the two reads can be logged for this tag.
    int late = std::stoi(N(store->GetTagIDByName(u"late")));
    store->WriteTagReadLog(late);
    store->WriteTagReadLog(late);

    // Now is kStart + 20 days (plus the seconds the calls took).
    now = kStart + 20 * 86400;
    std::vector<stTagCloudTagInfo> cloud;
    // The arguments are days since last use, days since creation that count as new, and the limit.
    // Both tags were used within 30 days. late is ten days old, past the five for new, so its
    // NewTagName is empty.
    store->GetTagCloudTagInfo(30, 5, 10, cloud);
    ASSERT_EQ(cloud.size(), 2u);
    EXPECT_EQ(cloud[0].TagName, u"late");
    EXPECT_EQ(cloud[0].ReadCount, 2);
    EXPECT_EQ(cloud[0].UseCount, 1);
    EXPECT_EQ(cloud[0].NewTagName, u"");
    EXPECT_EQ(cloud[1].TagName, u"early");

    struct Case {
        int useDays, newDays, limit;
        std::vector<std::u16string> names, fresh;
    } cases[] = {
        // early was used at kStart + 1, late created at kStart + 10 days and used a second later.
        {20, 11, 10, {u"late"}, {u"late"}},
        {21, 10, 10, {u"late", u"early"}, {u"", u""}},
        {9, 30, 10, {}, {}},
        {30, 30, 1, {u"late"}, {u"late"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.useDays);
        // Set again for each case because the calls move the clock. A window of 20 days then
        // begins at kStart + 1, the very second early was used, and that edge is outside. With 21
        // days it is inside.
        now = kStart + 20 * 86400 + 1;
        cloud.clear();
        store->GetTagCloudTagInfo(c.useDays, c.newDays, c.limit, cloud);
        std::vector<std::u16string> names, fresh;
        for (auto& e : cloud) {
            names.push_back(e.TagName);
            // NewTagName repeats the name for a tag created within newDays and is empty otherwise.
            // late is ten days and a second old, so it is new for 11 days and not for 10.
            fresh.push_back(e.NewTagName);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(fresh, c.fresh);
    }
}
