// Word statistics: document words, keywords of tags, the learning pass and the tag models.
#include <gtest/gtest.h>

#include "KbFixture.h"

using namespace kbfixture;

namespace {

// Feeds tags and word rates of five documents into a fresh store for each test and checks the
// keyword statistics and tag models that come out. Words fills the dictionary and the document
// words, DoSemaAnal derives a tag's keywords from them, and Key reads one resulting row back as
// text. Throughout, KeyStatus 0 means an active keyword and 1 a mere candidate. The members are
// initialized in the order they are declared, so env has to stay ahead of store, lib and docs,
// which are built from it.
class KbWords : public ::testing::Test {
protected:
    StoreEnv env;
    CDBProcess* store = env.Store();
    Library lib{env, "lib", {"a/", "a/1.txt", "a/2.txt", "a/3.txt", "a/4.txt", "a/5.txt"}};
    std::vector<std::u16string> docs = {lib.DocId("a/1.txt"), lib.DocId("a/2.txt"), lib.DocId("a/3.txt"),
                                        lib.DocId("a/4.txt"), lib.DocId("a/5.txt")};

    // The pause is static and outlives the fixture, so TearDown puts 20 back for the tests that
    // follow.
    void SetUp() override { CDBProcess::SetLearningPause(0); }
    void TearDown() override { CDBProcess::SetLearningPause(20); }

    int TagId(const std::u16string& name) { return std::stoi(N(store->GetTagIDByName(name))); }
    // Words with their rates in a document.
    void Words(const std::u16string& doc, const std::vector<std::pair<std::u16string, float>>& words) {
        for (auto& [word, rate] : words) {
            // The word has to be in the dictionary first, or SaveDocWord refuses it.
            store->SaveWord(word, 0, 0, 1);
            // A failed ASSERT leaves only this helper; the calling test carries on.
            ASSERT_TRUE(store->SaveDocWord(doc, word, rate, 0)) << N(word);
        }
    }
    // KeyStatus, match rate and average occurrence rate of a keyword of the tag.
    std::string Key(int tag, const std::u16string& word) {
        CDBQuery q;
        env.Raw(CDBProcess::kFreq)
            .SelectSql("SELECT s.KeyStatus, s.KeyMatchRate, s.KeyAveOccurRate FROM Statistics s "
                       "JOIN DictWord w ON w.WordID = s.KeyID WHERE s.TagID = ? AND w.WordName = ?;",
                       {tag, word}, q);
        // Tells a missing row apart from one whose rates are zero, which reads "0 0.0000 0.0000".
        if (q.Eof()) return "none";
        char text[64];
        snprintf(text, sizeof text, "%d %.4f %.4f", q.GetIntField(0), q.GetFloatField(1), q.GetFloatField(2));
        return text;
    }
};

}  // namespace

TEST_F(KbWords, DocumentWords) {
    Words(docs[0], {{u"alpha", 0.5f}, {u"beta", 0.25f}});
    // Again: the rate is replaced, no second row.
    Words(docs[0], {{u"alpha", 0.75f}});
    std::map<int, CDocWord> words;
    ASSERT_TRUE(store->LoadDocWordInfo(docs[0], words));
    ASSERT_EQ(words.size(), 2u);
    int alpha = store->GetWordIDByName(u"alpha");
    EXPECT_EQ(words[alpha].WordID, alpha);
    // 0.75 is exact in a float, so the comparison as double holds; a rate like 0.4 would not
    // survive it.
    EXPECT_DOUBLE_EQ(words[alpha].OccurRate, 0.75);
    // A word that is not in the dictionary is refused, not filed under id 0.
    EXPECT_FALSE(store->SaveDocWord(docs[0], u"unknown", 0.5f, 0));
    // An id of 0 and a document id that is not a number are refused too, so the count below stays
    // at two, alpha and beta.
    EXPECT_FALSE(store->SaveDocWord(docs[0], 0, 0.5f));
    EXPECT_FALSE(store->SaveDocWord(u"x", alpha, 0.5f));
    EXPECT_EQ(env.Count(CDBProcess::kFreq, "SELECT COUNT(*) FROM DocWord;"), 2);
    EXPECT_TRUE(store->UnloadDocWordInfo(words));
    EXPECT_TRUE(words.empty());
    EXPECT_TRUE(store->DelDocWordByDocID(docs[0]));
    // False also tells that the document has no words left.
    EXPECT_FALSE(store->LoadDocWordInfo(docs[0], words));
    EXPECT_TRUE(store->DelWord(alpha));
    EXPECT_EQ(store->GetWordIDByName(u"alpha"), 0);
}

// Four documents carry the tag, three of them the word: match rate 0.75.
TEST_F(KbWords, LearningPassRatesAndPromotes) {
    ASSERT_TRUE(env.TagDoc(docs[0], {u"fruit"}));
    for (int d = 1; d < 4; ++d) ASSERT_TRUE(env.TagDoc(docs[d], {u"fruit"}));
    Words(docs[0], {{u"apple", 0.4f}, {u"pear", 0.9f}});
    Words(docs[1], {{u"apple", 0.4f}, {u"pear", 0.9f}});
    Words(docs[2], {{u"apple", 0.4f}, {u"pear", 0.9f}});
    Words(docs[3], {{u"plum", 0.1f}});
    Words(docs[4], {{u"apple", 1.0f}});  // not tagged: does not count
    int fruit = TagId(u"fruit");
    // The limits match the data: four tagged documents just reach DocLimit, and only pear passes
    // both rate minimums.
    store->SaveSysParam(u"6", u"DocLimit", u"4", u"");
    store->SaveSysParam(u"6", u"KeyMatchRateLimit", u"0.7", u"");
    store->SaveSysParam(u"6", u"KeyOccurRateLimit", u"0.5", u"");
    store->SaveSysParam(u"6", u"LimitCount", u"1", u"");
    CDBProcess::stSemaAnal limits;
    ASSERT_TRUE(store->LoadSemaParam(limits));
    EXPECT_EQ(limits.DocLimit, 4);
    EXPECT_FLOAT_EQ(limits.KeyMatchRateLimit, 0.7f);
    EXPECT_EQ(limits.LimitCount, 1);
    store->DoSemaAnal();
    // The tag's own name stays an active keyword (no document holds it as a word).
    EXPECT_EQ(Key(fruit, u"fruit"), "0 0.0000 0.0000");
    // The average is taken over all four tagged documents, not just the three with the word: 3 *
    // 0.9 / 4 = 0.675 for pear and 3 * 0.4 / 4 = 0.3 for apple.
    EXPECT_EQ(Key(fruit, u"pear"), "0 0.7500 0.6750");
    EXPECT_EQ(Key(fruit, u"apple"), "1 0.7500 0.3000");  // below the occurrence minimum
    EXPECT_EQ(Key(fruit, u"plum"), "1 0.2500 0.0250");
    // The word was saved in lower case, so the lookup ignores case.
    EXPECT_EQ(store->IsExistsKeyWord(u"PEAR", 0), 1);
    EXPECT_EQ(store->IsExistsKeyWord(u"none", 1), 0);

    // The vector starts with a dummy entry to show that the call replaces old contents: only the
    // candidates apple and plum remain.
    std::vector<STStatistics> keys = {STStatistics{}};
    store->GetStatisticsInfo(keys, fruit, 1);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].Key, u"apple");

    // A second pass finds nothing new; a tag whose documents are gone keeps its rates.
    store->DeleteDocTagByDocID(docs[0]);
    for (int d = 1; d < 4; ++d) store->DeleteDocTagByDocID(docs[d]);
    store->DoSemaAnal();
    EXPECT_EQ(Key(fruit, u"pear"), "0 0.7500 0.6750");
    // The four rows are fruit, pear, apple and plum.
    EXPECT_EQ(env.Count(CDBProcess::kFreq, "SELECT COUNT(*) FROM Statistics WHERE TagID = ?;", {fruit}), 4);

    EXPECT_TRUE(store->DelStatistics(fruit, store->GetWordIDByName(u"plum")));
    EXPECT_EQ(Key(fruit, u"plum"), "none");
    EXPECT_EQ(Key(fruit, u"apple"), "1 0.7500 0.3000");
    EXPECT_TRUE(store->DelStatistics(fruit));
    EXPECT_EQ(env.Count(CDBProcess::kFreq, "SELECT COUNT(*) FROM Statistics;"), 0);
}

TEST_F(KbWords, PromotionByLimit) {
    ASSERT_TRUE(env.TagDoc(docs[0], {u"t"}));
    int tag = TagId(u"t");
    struct Candidate {
        const char16_t* word;
        float match, occur;
    } candidates[] = {{u"w1", 0.9f, 0.9f}, {u"w2", 0.8f, 0.9f}, {u"w3", 0.95f, 0.6f}, {u"low", 0.1f, 0.9f}};
    // Without a limit (-1) the three words above both minimums of 0.5 are promoted; low fails on
    // its match rate of 0.1. With a limit of 2, w3 loses its place despite the highest match rate,
    // 0.95, so match rate alone does not decide the ranking.
    struct Case {
        int limit;
        const char* active;  // which of w1 w2 w3 low end active
    } cases[] = {{-1, "1110"}, {2, "1100"}, {0, "0000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        // Clears the statuses left by the previous case, along with the keyword row for the tag's
        // own name.
        store->DelStatistics(tag);
        for (const Candidate& k : candidates) {
            STStatistics record;
            record.TagID = tag;
            record.Key = k.word;
            record.MatchRate = k.match;
            record.AveOccurRate = k.occur;
            ASSERT_TRUE(store->SaveStatistics(true, record, 1));
        }
        ASSERT_TRUE(store->UpdateKeyStatusByTagID(tag, 0.5f, 0.5f, c.limit));
        std::string active;
        for (const Candidate& k : candidates) active += Key(tag, k.word)[0] == '0' ? '1' : '0';
        EXPECT_EQ(active, c.active);
    }
    EXPECT_FALSE(store->UpdateKeyStatusByTagID(0, 0.5f, 0.5f, -1));
    // The second argument is the least number of documents the tag must have: t is on one
    // document, so 1 holds and 2 does not. Tag id 0 fails even with a minimum of 0.
    EXPECT_FALSE(store->IsTagIDHasDocIDMatch(0, 0));
    EXPECT_TRUE(store->IsTagIDHasDocIDMatch(tag, 1));
    EXPECT_FALSE(store->IsTagIDHasDocIDMatch(tag, 2));
}

TEST_F(KbWords, PassStopsAtAnIdOfZero) {
    ASSERT_TRUE(env.TagDoc(docs[0], {u"t"}));
    Words(docs[0], {{u"w", 0.5f}});
    // Written with plain SQL to place a zero id among the tags. The pass ends there, so t learns
    // nothing from its document and w gets no row at all.
    ASSERT_TRUE(env.Raw(CDBProcess::kQz).ExecuteSql("INSERT INTO Tag (TagID, TagName) VALUES (0, 'zero');"));
    store->DoSemaAnal();
    EXPECT_EQ(Key(TagId(u"t"), u"w"), "none");
}

TEST_F(KbWords, TagModels) {
    // The dummy entry shows that a load which finds no tags still empties the vector.
    std::vector<CSmartTagInfo> tags = {CSmartTagInfo{}};
    EXPECT_FALSE(store->LoadTagInfo(tags));
    EXPECT_TRUE(tags.empty());
    // Forty characters are 120 bytes in UTF-8; the name must come back uncut.
    std::u16string longName(40, u'长');
    ASSERT_TRUE(env.TagDoc(docs[0], {longName, u"plain"}));
    STStatistics candidate;
    candidate.TagID = TagId(u"plain");
    candidate.Key = u"cand";
    ASSERT_TRUE(store->SaveStatistics(true, candidate, 1));
    ASSERT_TRUE(store->LoadTagInfo(tags));
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].TagName, longName);
    EXPECT_EQ(tags[0].KeyCount, 1);  // its own name
    EXPECT_EQ(tags[1].KeyCount, 1);  // the candidate is not active
    EXPECT_EQ(tags[1].Keys[0].KeyID, store->GetWordIDByName(u"plain"));
    EXPECT_TRUE(store->UnloadTagInfo(tags));
    EXPECT_TRUE(tags.empty());
    // The frequency reads as 0 as long as the parameter has not been saved.
    EXPECT_EQ(store->GetAnalFreq(), 0);
    store->SaveSysParam(u"1", u"AnalyFreq", u"7", u"");
    EXPECT_EQ(store->GetAnalFreq(), 7);
}
