// Segmentation with the user dictionary that the store writes.
#include <gtest/gtest.h>

#include "KbFixture.h"
#include "global/WordSegmenter.h"

using namespace kbfixture;

TEST(KbSegmenter, ATagNameIsOneWordOnceTheDictionaryIsLoaded) {
    StoreEnv env;
    CWordSegmenter segmenter;
    ASSERT_TRUE(segmenter.IsLoaded());
    const std::string name = "知识管理";
    const std::string text = "我们的" + name + "系统";
    std::vector<std::string> before = segmenter.Segment(text);
    EXPECT_EQ(std::count(before.begin(), before.end(), name), 0);
    EXPECT_GT(before.size(), 2u);
    // A new tag name is written to dict.txt by the store.
    ASSERT_EQ(env.Store()->WriteWordToDict(U(name)), 1);
    ASSERT_EQ(env.Store()->WriteWordToDict(u"alpha项目"), 1);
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
