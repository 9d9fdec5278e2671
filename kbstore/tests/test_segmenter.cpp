// Segmentation with the user dictionary that the store writes.
#include <gtest/gtest.h>

#include "KbFixture.h"
#include "global/WordSegmenter.h"

using namespace kbfixture;

// Segments one text twice with the same segmenter, before and after LoadUserDict, so the loaded
// dictionary is the only difference between the two results.
TEST(KbSegmenter, ATagNameIsOneWordOnceTheDictionaryIsLoaded) {
    StoreEnv env;
    CWordSegmenter segmenter;
    ASSERT_TRUE(segmenter.IsLoaded());
    const std::string name = "知识管理";
    const std::string text = "我们的" + name + "系统";
    std::vector<std::string> before = segmenter.Segment(text);
    // Without the dictionary the name comes out in pieces, so it is absent as a whole word and the
    // text gives at least three words.
    EXPECT_EQ(std::count(before.begin(), before.end(), name), 0);
    EXPECT_GT(before.size(), 2u);
    // A new tag name is written to dict.txt by the store.
    ASSERT_EQ(env.Store()->WriteWordToDict(U(name)), 1);
    ASSERT_EQ(env.Store()->WriteWordToDict(u"alpha项目"), 1);
    // The return value counts the words loaded: two were written, so 2. A file that does not exist
    // gives 0, as checked at the end.
    EXPECT_EQ(segmenter.LoadUserDict(env.DbPath("dict.txt")), 2);
    std::vector<std::string> after = segmenter.Segment(text);
    EXPECT_EQ(std::count(after.begin(), after.end(), name), 1);
    EXPECT_TRUE(segmenter.Segment("").empty());
    EXPECT_EQ(segmenter.LoadUserDict(env.DbPath("missing.txt")), 0);
}

TEST(KbSegmenter, AMissingLexiconSegmentsNothing) {
    CWordSegmenter segmenter("/nonexistent/");
    EXPECT_FALSE(segmenter.IsLoaded());
    EXPECT_TRUE(segmenter.Segment("知识").empty());
}

TEST(KbSegmenter, OccurrenceRates) {
    struct Case {
        std::vector<std::string> kept;
        std::vector<std::pair<std::string, double>> rates;
    } cases[] = {
        {{"知识", "管理", "知识", "系统", "知识", "管理"}, {{"知识", 0.5}, {"管理", 2.0 / 6}, {"系统", 1.0 / 6}}},
        // Ties keep the order of first occurrence.
        {{"beta", "alpha", "gamma", "alpha", "beta"}, {{"beta", 0.4}, {"alpha", 0.4}, {"gamma", 0.2}}},
        {{}, {}},
    };
    // A rate is a word's occurrences divided by the number of words passed in. In the first case
    // 知识 fills three of six places, so 0.5. An empty input gives an empty list, with no division
    // by zero.
    for (const Case& c : cases) {
        std::vector<CWordRate> rates = CWordSegmenter::OccurrenceRates(c.kept);
        ASSERT_EQ(rates.size(), c.rates.size());
        for (size_t i = 0; i < rates.size(); ++i) {
            EXPECT_EQ(rates[i].Word, c.rates[i].first);
            EXPECT_DOUBLE_EQ(rates[i].Rate, c.rates[i].second);
        }
    }
}

TEST(KbSegmenter, KeptWordsAreLexiconWordsAndLatinWordsAsWritten) {
    CWordSegmenter segmenter;
    ASSERT_TRUE(segmenter.IsLoaded());
    std::vector<std::string> kept = segmenter.KeptWords("我在Linux 上 用 知识管理 2024 a 的 C9 x");
    // Compares whole list elements, so the "a" of another word cannot count as a kept "a".
    auto has = [&](const std::string& w) { return std::count(kept.begin(), kept.end(), w) > 0; };
    EXPECT_TRUE(has("Linux"));  // as written, not lower-cased
    EXPECT_TRUE(has("知识"));
    EXPECT_TRUE(has("C9"));
    // A number, single Latin letters and one-character Chinese words are dropped, while C9 stays
    // because it joins a letter and a digit.
    for (const char* dropped : {"2024", "a", "x", "的", "我", "上"}) EXPECT_FALSE(has(dropped)) << dropped;
    std::vector<CWordRate> rates = segmenter.Rates("Linux Linux 知识");
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(rates[0].Word, "Linux");
    // Three words are kept and two of them are Linux, hence 2/3.
    EXPECT_NEAR(rates[0].Rate, 2.0 / 3, 1e-9);
}
