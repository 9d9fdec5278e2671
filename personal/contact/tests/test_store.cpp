// The store on real files.
#include <QFile>

#include "ContactTestSupport.h"

namespace {
// Gives each test its own folder and database file. The manager is a single shared instance, so it
// is opened in SetUp and released in TearDown, before the folder member is destroyed.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = (dir.path() + "/contact.db").toStdString();
        ASSERT_TRUE(Db().Open(path));
    }
    void TearDown() override { CContactDBManager::ReleaseInstance(); }
    static CContactDBManager& Db() { return *CContactDBManager::GetInstance(); }
    // Returns the id of the new row, because the second argument of InsertContactInfo is true; 0
    // means that nothing was stored.
    uint32_t Add(const std::string& name, const std::string& mail = "", const std::string& mobile = "",
                 uint32_t group = 0) {
        tagContactInfo c;
        c.chinesename = name;
        c.emailaddr = mail;
        c.mobilephone = mobile;
        c.ulContactGroupID = group;
        return Db().InsertContactInfo(&c, true);
    }
    // Keeps the order of the results, which the search tests compare as well as the names.
    std::vector<std::string> Find(const std::string& key) {
        std::list<tagContactInfo> out;
        Db().FindContact(key, out);
        std::vector<std::string> names;
        for (auto& c : out) names.push_back(c.chinesename);
        return names;
    }
    // 0xFFFFFFFF stands for all groups. The caller owns the returned records, and deleting them
    // leaves the vector's size intact.
    size_t CountAll() {
        std::vector<tagContactInfo*> all;
        Db().GetContactInfo(all, 0xFFFFFFFFu);
        for (auto* c : all) delete c;
        return all.size();
    }
    QTemporaryDir dir;
    std::string path;
};
}  // namespace

TEST_F(StoreTest, OpeningCreatesTablesAndDefaultGroup) {
    for (const char* t : {"contactinfo", "contacttype", "update_info"}) EXPECT_TRUE(Db().IsExistsTable(t)) << t;
    tagContactTypeInfo g;
    ASSERT_TRUE(Db().GetContactTypeInfoByID(&g, 0));
    EXPECT_EQ(g.typenamechs, "我的联系人");
    EXPECT_EQ(g.typenamecht, "我的聯繫人");
    EXPECT_EQ(g.typenameen, "My contact");
    g.typenameen = "renamed";
    // The record was read with id 0, so this overwrites the default group's names and does not add
    // a group.
    Db().InsertContactType(&g, false);
    const uint32_t id = Add("kept");
    // Releasing drops the open store, and the next Db() call starts with a fresh instance that
    // must be opened again.
    CContactDBManager::ReleaseInstance();
    ASSERT_TRUE(Db().Open(path));  // reopened: names reset, data kept
    ASSERT_TRUE(Db().GetContactTypeInfoByID(&g, 0));
    EXPECT_EQ(g.typenameen, "My contact");
    tagContactInfo c;
    EXPECT_TRUE(Db().GetContactInfoByID(&c, id));
    // Before opening everything fails quietly.
    CContactDBManager::ReleaseInstance();
    EXPECT_EQ(Add("x"), 0u);
    EXPECT_FALSE(Db().GetContactInfoByID(&c, id));
}

TEST_F(StoreTest, InsertAndReplace) {
    const uint32_t a = Add("same");
    const uint32_t b = Add("same");
    EXPECT_NE(a, 0u);
    EXPECT_GT(b, a);  // the inserted row's own id, not a look-alike's
    tagContactInfo c;
    // A known id makes the insert a replacement, and the call then returns that same id.
    c.ulContactID = a;
    c.ulContactGroupID = 3;
    c.chinesename = "changed";
    c.contacttype = "t";
    // This member exists in the record and in packets but has no place in the store, so it reads
    // back empty.
    c.contactgroupname = "not stored";
    // 40000 is more than a signed 16-bit number can hold, so a narrower column or conversion would
    // show up.
    c.birthday = 40000;
    EXPECT_EQ(Db().InsertContactInfo(&c, true), a);
    tagContactInfo back;
    ASSERT_TRUE(Db().GetContactInfoByID(&back, a));
    EXPECT_EQ(back.chinesename, "changed");
    EXPECT_EQ(back.contacttype, "t");
    EXPECT_EQ(back.ulContactGroupID, 3u);
    EXPECT_EQ(back.birthday, 40000u);
    EXPECT_EQ(back.contactgroupname, "");
    c.ulContactID = 900;  // not stored yet: inserted with that id
    // With false as the second argument the result is 0 even though the row is stored, so 0 is no
    // sign of failure here.
    EXPECT_EQ(Db().InsertContactInfo(&c, false), 0u);
    EXPECT_TRUE(Db().GetContactInfoByID(&back, 900));
    // New ids continue above the highest one stored: after 900 comes 901.
    EXPECT_EQ(Add("after"), 901u);

    tagContactTypeInfo g;
    g.typenamechs = g.typenamecht = g.typenameen = "twin";
    const uint32_t g1 = Db().InsertContactType(&g, true);
    // -1 marks a group without an id. The same names are then inserted as a second group and do
    // not replace the first.
    g.typeid_ = -1;
    const uint32_t g2 = Db().InsertContactType(&g, true);
    EXPECT_GT(g1, 0u);
    EXPECT_GT(g2, g1);
}

TEST_F(StoreTest, EdgeCases) {
    struct Step {
        const char* what;
        std::function<bool()> check;
    };
    // The lambda is called on the spot, so the id can be const and be captured by the steps below.
    const uint32_t g = [] {
        tagContactTypeInfo t;
        t.typenameen = "work";
        return Db().InsertContactType(&t, true);
    }();
    const uint32_t inGroup = Add("member", "", "", g);
    // The steps run in this order and build on each other: the missing time stamp must be checked
    // before the next step writes one, and the last check of the test reads that stamp again.
    Step steps[] = {
        {"default group cannot go", [] { return !Db().DeleteContactTypeInfoByID(0); }},
        {"deleting a group moves its contacts to 0",
         [&] {
             tagContactInfo c;
             return Db().DeleteContactTypeInfoByID(g) && Db().GetContactInfoByID(&c, inGroup) &&
                    c.ulContactGroupID == 0;
         }},
        {"no time stamp: false and 0",
         [] {
             // Starting from 9 shows that a failed read sets the output to 0.
             uint32_t t = 9;
             return !Db().GetTimeStamp(1, t) && t == 0;
         }},
        {"time stamp kept",
         [] {
             // The second update for the same id must replace the first. Both values exceed the
             // signed 32-bit maximum of 2147483647, so they must be kept unsigned.
             uint32_t t = 0;
             return Db().UpdateTimeStamp(1, 3000000000u) && Db().UpdateTimeStamp(1, 3000000001u) &&
                    Db().GetTimeStamp(1, t) && t == 3000000001u;
         }},
        {"language 2 gives the English name, also empty",
         [] {
             // Only one of the three names is set, so an empty result for language 2 proves that
             // there is no fallback to another language.
             tagContactTypeInfo t;
             t.typenamechs = "中";
             return CContactDBManager::GetContactTypeName(&t, 2).empty() &&
                    CContactDBManager::GetContactTypeName(&t, 0) == u"中";
         }},
        {"delete of an unknown id succeeds", [] { return Db().DeleteContactInfoByID(12345); }},
        {"unknown mobile",
         [] {
             tagContactInfo c;
             return !Db().GetContactInfoFromMobile("none", c);
         }},
    };
    for (auto& s : steps) EXPECT_TRUE(s.check()) << s.what;
    EXPECT_TRUE(Db().ClearAllContactData());
    EXPECT_EQ(CountAll(), 0u);
    std::vector<tagContactTypeInfo*> groups;
    Db().GetContactTypeInfo(groups);
    // Clearing removes the other groups too but leaves the default group, so contacts arriving
    // later still have a home.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->typeid_, 0);
    delete groups[0];
    uint32_t t = 0;
    // The time stamp outlives the clearing. A caller that wants everything sent anew cannot rely
    // on ClearAllContactData to reset it.
    EXPECT_TRUE(Db().GetTimeStamp(1, t));
}

TEST_F(StoreTest, FindContact) {
    Add("Second", "", "", 0);
    // This row is older than Bob's but only contains "zhao", while Bob's mail address starts with
    // it. The expected order therefore follows the kind of match and not the age.
    Add("inside zhao", "x@y", "");
    Add("Bob", "zhao@mail", "");
    Add("o'neil; 100%", "", "139");
    Add("under_score");
    Add("plain");
    // A prefix match comes before a containment match, each once.
    EXPECT_EQ(Find("zhao"), (std::vector<std::string>{"Bob", "inside zhao"}));
    EXPECT_EQ(Find("b"), (std::vector<std::string>{"Bob"}));  // case-blind ASCII
    // The quote and the semicolon must reach the query as data and not end its text early.
    EXPECT_EQ(Find("o'neil;"), (std::vector<std::string>{"o'neil; 100%"}));
    EXPECT_EQ(Find("100%"), (std::vector<std::string>{"o'neil; 100%"}));
    EXPECT_EQ(Find("under_"), (std::vector<std::string>{"under_score"}));
    // "p%n" fits "plain" because the wildcard stands for "lai".
    EXPECT_EQ(Find("p%n"), (std::vector<std::string>{"plain"}));  // "%" is a wildcard
    EXPECT_TRUE(Find("nobody").empty());
    uint32_t id = 0;
    // Looks up the whole name and hands back the id of the row found.
    EXPECT_TRUE(Db().IsExist("o'neil; 100%", id));
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(CountAll() == 6u);
}

TEST_F(StoreTest, PagedReading) {
    // One transaction around the 450 inserts avoids a commit for each of them.
    Db().Begin();
    for (int i = 0; i < 450; ++i) Add("p" + std::to_string(i));
    Db().Commit();
    tagContactInfo orphan;
    // No group with id 77 exists, which makes this contact an orphan.
    orphan.ulContactGroupID = 77;
    Db().InsertContactInfo(&orphan, false);
    uint32_t last = 0;
    std::vector<size_t> sizes;
    for (;;) {
        std::vector<tagContactInfo*> page;
        // The call moves "last" forward itself, so the same variable must be passed for each page.
        // It returns false once no rows are left.
        if (!Db().GetLimitContactInfo(page, last, 0xFFFFFFFFu)) break;
        sizes.push_back(page.size());
        for (auto* c : page) delete c;
    }
    // 451 contacts are stored but 200 + 200 + 50 = 450 are read: paging through all groups leaves
    // out the orphan.
    EXPECT_EQ(sizes, (std::vector<size_t>{200, 200, 50}));
    std::vector<tagContactInfo*> own;
    // Paging starts over from 0, since "last" still stands at the end of the previous run. Asked
    // for by its own group, the orphan is found.
    last = 0;
    EXPECT_TRUE(Db().GetLimitContactInfo(own, last, 77));
    EXPECT_EQ(own.size(), 1u);
    for (auto* c : own) delete c;
}
