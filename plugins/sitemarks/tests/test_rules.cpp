// Drop classification, scroll speed, URL rule and the site dialogs' checks.
#include <gtest/gtest.h>

#include "KbFixture.h"
#include "sitemarks/SiteRules.h"

using namespace kbfixture;
using namespace sitemarks;

// Checks the decisions behind the panel and the dialogs without opening a window: where a drag may
// land, how fast it scrolls, which addresses are accepted and what an edit, a new type or a
// capture is refused for. The first tests are pure tables of input and expected value. The later
// ones run against a library, since the checks compare with the sites and types already in it. A
// refusal carries a message key, and an empty key means the input passed. StoreCapture goes one
// step further and writes the site when nothing stands against it.
TEST(SiteRules, Classification) {
    struct Case {
        const char16_t* source;
        const char16_t* target;
        // True when the target lies within the dragged item. It alone separates two rows with a
        // type on a type: one is a move, the other would put a type inside itself.
        bool inSource;
        int move;
    } cases[] = {
        {u"Site", u"SiteType", false, kSiteIntoType}, {u"Site", u"SiteRoot", false, kSiteToRoot},
        {u"SiteType", u"SiteType", false, kTypeUnderType}, {u"SiteType", u"SiteRoot", false, kTypeToTop},
        {u"Site", u"Site", false, kNoDrop},           {u"SiteType", u"Site", false, kNoDrop},
        {u"Site", u"Tag", false, kNoDrop},            {u"Site", u"TagRoot", false, kNoDrop},
        {u"Tag", u"SiteType", false, kNoDrop},        {u"SiteRoot", u"SiteType", false, kNoDrop},
        {u"SiteType", u"SiteType", true, kNoDrop},  // itself, a child or a grandchild
        {u"Site", u"", false, kNoDrop},               // nothing under the cursor
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyDrop(c.source, c.target, c.inSource), c.move) << N(c.source) << " on " << N(c.target);
}

TEST(SiteRules, ScrollAndDragDelay) {
    // The samples fit 6 - px / 20 in whole numbers, held between 1 and 6: 19 gives 6, 20 gives 5,
    // 59 gives 4 and 100 gives 1. Larger distances stay at 1, so the divisor never reaches zero.
    std::pair<int, int> divisors[] = {{-5, 6}, {0, 6}, {19, 6}, {20, 5}, {59, 4}, {99, 2}, {100, 1}, {1000, 1}};
    for (auto [px, d] : divisors) EXPECT_EQ(ScrollDivisor(px), d) << px;
    // The delay is 60 and the limit is inclusive: a difference of 59 is too early, 60 is enough.
    EXPECT_FALSE(DragMayStart(1000, 1059));
    EXPECT_TRUE(DragMayStart(1000, 1060));
}

TEST(SiteRules, InternetUrls) {
    struct Case {
        const char16_t* url;
        bool ok;
    } cases[] = {{u"http://a.example/", true}, {u"HTTPS://a.example/x?y", true}, {u"ftp://f.example/", true},
                 {u"javascript:alert(1)", false}, {u"file:///etc/passwd", false}, {u"mailto:a@b.example", false},
                 {u"http://", false}, {u"a.example", false}, {u"", false}, {u"http://bad host/", false}};
    for (const auto& c : cases) EXPECT_EQ(IsInternetUrl(std::u16string_view(c.url)), c.ok) << kbfixture::N(c.url);
}

namespace {
class SiteDialogs : public ::testing::Test {
protected:
    StoreEnv env;
    CDBProcess* store = env.Store();
};
}  // namespace

TEST_F(SiteDialogs, SiteEditChecks) {
    env.AddSite(u"other", u"http://other.example/");
    // Stored without the closing slash, unlike the other site, so the table covers both spellings.
    env.AddSite(u"own", u"http://own.example");
    struct Case {
        const char16_t* name;
        const char16_t* url;
        // The expected message key; empty means the edit is accepted.
        const char* key;
    } cases[] = {
        {u"n", u"not a url", "sitemarks.msg.unvalidaddr"},
        {u"n", u"javascript:alert(1)", "sitemarks.msg.unvalidaddr"},
        {u"", u"http://new.example/", "sitemarks.msg.siteempty"},
        {u"n", u"http://other.example/", "sitemarks.msg.urlexists"},
        {u"n", u"http://other.example", "sitemarks.msg.urlexists"},
        {u"n", u"http://own.example", ""},  // its own URL
        {u"n", u"ftp://new.example/", ""},
    };
    for (const auto& c : cases) {
        // The last argument is the address the edited site has now. It is left out of the
        // duplicate check, otherwise saving a site with its address unchanged would be refused.
        Refusal r = CheckSiteEdit(*store, c.name, c.url, u"http://own.example");
        EXPECT_EQ(r.key, c.key) << N(c.url);
    }
}

TEST_F(SiteDialogs, NewTypeChecks) {
    int a = store->GetSiteTypeIDByName(u"A", 0, 1);
    store->GetSiteTypeIDByName(u"B", a, 1);
    // The checks take type ids as text, with "0" for the top level. Names are compared only among
    // the children of that parent.
    std::u16string aid = U(std::to_string(a));
    EXPECT_EQ(CheckNewType(*store, u"", u"0").key, "sitemarks.msg.typenoempty");
    EXPECT_EQ(CheckNewType(*store, u"A", u"0").key, "sitemarks.msg.typeexists");
    EXPECT_EQ(CheckNewType(*store, u"B", aid).key, "sitemarks.msg.typeexists");
    EXPECT_TRUE(CheckNewType(*store, u"B", u"0").ok());  // same name, other parent
    EXPECT_TRUE(CheckNewType(*store, u"A", aid).ok());
}

TEST_F(SiteDialogs, CaptureOfAnExistingUrlUpdatesThatSite) {
    int t = store->GetSiteTypeIDByName(u"T", 0, 1);
    int site = env.AddSite(u"old", u"http://page.example/", 0);
    ASSERT_TRUE(env.SetText(U(std::to_string(site)), u"old text"));
    Refusal r;
    std::u16string id;
    // The stored address has a closing slash and this one has none, but both name the same site.
    // The capture must therefore return the old id and leave one row, with title and type
    // replaced.
    CaptureInput in{u"new title", u"http://page.example", u"page body", U(std::to_string(t))};
    ASSERT_EQ(StoreCapture(*store, in, r, &id), CaptureResult::Stored);
    EXPECT_EQ(id, U(std::to_string(site)));
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE AppID = 2;"), 1);
    stSiteInfo rec;
    store->GetSiteRecByID(id, rec);
    EXPECT_EQ(rec.DocName, u"new title");
    EXPECT_EQ(rec.FolderID, t);
    // The pattern has no wildcard, so it must match the whole content: title, address as captured
    // and body, joined by spaces. "old text" must be gone.
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent WHERE DocID = ? AND Content LIKE ?;",
                        {site, "new title http://page.example page body"}),
              1);
}

TEST_F(SiteDialogs, CaptureRefusalsAndNothing) {
    Refusal r;
    EXPECT_EQ(StoreCapture(*store, {u"", u"", u"x", u"0"}, r), CaptureResult::Nothing);
    EXPECT_EQ(StoreCapture(*store, {u"t", u"http://", u"x", u"0"}, r), CaptureResult::Nothing);
    // Here there is real input that breaks a rule, so the caller gets Refused together with the
    // key of the message to show.
    EXPECT_EQ(StoreCapture(*store, {u"t", u"javascript:x", u"", u"0"}, r), CaptureResult::Refused);
    EXPECT_EQ(r.key, "sitemarks.msg.unvalidaddr");
    EXPECT_EQ(StoreCapture(*store, {u"", u"http://a.example/", u"", u"0"}, r), CaptureResult::Refused);
    EXPECT_EQ(r.key, "sitemarks.msg.siteempty");
    // None of the four calls above may have written a site.
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE AppID = 2;"), 0);
    // An empty type id is accepted, and a missing body does not stop the capture.
    EXPECT_EQ(StoreCapture(*store, {u"t", u"http://a.example/", u"", u""}, r), CaptureResult::Stored);
}

// Null becomes an empty string. The flag decides about length: with true, 5000 characters are cut
// to kMaxCaptureField; with false, they all stay.
TEST(SiteRules, CaptureFieldsFromAnotherProcess) {
    EXPECT_EQ(CaptureField(nullptr, true), u"");
    std::u16string longText(5000, u'x');
    EXPECT_EQ(CaptureField(longText.c_str(), true).size(), kMaxCaptureField);
    EXPECT_EQ(CaptureField(longText.c_str(), false).size(), 5000u);
}
