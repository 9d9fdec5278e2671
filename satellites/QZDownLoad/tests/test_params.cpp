/*
 * Pins down how text input is read: the start argument into Params, an address into its form for
 * logs, and a manifest into size and digest. The tests pass literal strings straight to the parse
 * functions and compare what comes back. Refused input shows as false from ParseParams and as an
 * empty result from ParseManifest.
 */
#include <gtest/gtest.h>

#include "qzdownload/Manifest.h"
#include "qzdownload/Params.h"

using qzdl::Params;
using qzdl::ParseParams;

TEST(Params, FormsOfTheArgument) {
    Params p;
    ASSERT_TRUE(ParseParams("-ui-vs2.1-vshttp://a.example/u/,http://b.example/", p));
    EXPECT_TRUE(p.forced);
    EXPECT_EQ(p.version, "2.1");
    EXPECT_EQ(p.urls, (std::vector<std::string>{"http://a.example/u/Update-2.1.zip", "http://b.example/Update-2.1.zip"}));

    // p still holds the previous parse, so this also checks that forced, version and urls are
    // replaced, not kept or appended to.
    ASSERT_TRUE(ParseParams("https://h.example/pkg/Update-3.zip", p));
    EXPECT_FALSE(p.forced);
    EXPECT_TRUE(p.version.empty());
    EXPECT_EQ(p.urls, (std::vector<std::string>{"https://h.example/pkg/Update-3.zip"}));

    ASSERT_TRUE(ParseParams("-uihttp://h.example/x.zip", p));
    EXPECT_TRUE(p.forced);
    EXPECT_EQ(p.urls.size(), 1u);

    ASSERT_TRUE(ParseParams("-vs1.0_b-2-vshttp://h/", p));
    EXPECT_FALSE(p.forced);
    EXPECT_EQ(p.version, "1.0_b-2");

    std::string ten = "-vs9-vs";
    for (int i = 0; i < 10; ++i) ten += (i ? "," : "") + std::string("http://h") + std::to_string(i) + "/";
    ASSERT_TRUE(ParseParams(ten, p));
    ASSERT_EQ(p.urls.size(), 10u);
    EXPECT_EQ(p.urls[9], "http://h9/Update-9.zip");
}

TEST(Params, RefusedTexts) {
    const char* refused[] = {
        "",
        "-ui",
        "-vs2.1-vs",                      // no base
        "-vs2.1",                         // one marker
        "-vs-vshttp://h/",                // empty version
        "-vs../x-vshttp://h/",            // ".." and "/" in the version
        "-vsa/b-vshttp://h/",
        "-vs..-vshttp://h/",
        "-vs2 1-vshttp://h/",
        "-vs2.1-vsfile:///etc/",          // not http(s)
        "file:///etc/passwd",
        "ftp://h/x.zip",
        "http://h/x y.zip",               // blank
        "http://h/x.zip\nhttp://e/",      // line break
        "http:///nohost.zip",
        "-vs2.1-vshttp://h/\t",
    };
    for (const char* text : refused) {
        Params p;
        EXPECT_FALSE(ParseParams(text, p)) << text;
    }
    Params p;
    // 64 characters is the longest version accepted.
    EXPECT_FALSE(ParseParams("-vs" + std::string(65, 'a') + "-vshttp://h/", p));
    EXPECT_TRUE(ParseParams("-vs" + std::string(64, 'a') + "-vshttp://h/", p));
}

TEST(Params, LoggedAddressesCarryNoLoginOrQuery) {
    EXPECT_EQ(qzdl::LoggableUrl("http://user:pw@h.example:8080/p/Update-1.zip?token=s#f"),
              "http://h.example:8080/p/Update-1.zip");
    EXPECT_EQ(qzdl::LoggableUrl("https://h.example"), "https://h.example");
}

TEST(Manifest, Lines) {
    const std::string digest(64, 'a');
    // CRLF endings and blank lines are tolerated, and the upper-case digest comes back in lower
    // case.
    auto m = qzdl::ParseManifest("size=12\r\nsha256=" + std::string(64, 'A') + "\r\n\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->size, 12u);
    EXPECT_EQ(m->sha256, digest);
    // Both keys must appear exactly once and no other key may; the last size is above 2^64 - 1 and
    // must be refused, not wrapped.
    const std::string bad[] = {
        "", "size=12\n", "sha256=" + digest, "size=-1\nsha256=" + digest, "size=12\nsha256=" + digest.substr(1),
        "size=12\nsha256=" + std::string(63, 'a') + "g", "size=1\nsize=2\nsha256=" + digest,
        "size=12\nsha256=" + digest + "\nextra=1", "size=99999999999999999999\nsha256=" + digest,
    };
    for (const std::string& text : bad) EXPECT_FALSE(qzdl::ParseManifest(text)) << text;
}
