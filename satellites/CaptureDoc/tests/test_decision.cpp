// The command text, the sign-on parse, the decision and the stripping, as pure functions.
#include <gtest/gtest.h>

#include "capturedoc/CaptureDoc.h"

using namespace capturedoc;

TEST(CommandText, BareLinkIsQuotedAndArgumentsJoined) {
    EXPECT_EQ(CommandText({"velmora://2user:a SSOTOKEN:t/"}), u"\"velmora://2user:a SSOTOKEN:t/\"");
    EXPECT_EQ(CommandText({"VelMora://AbC"}), u"\"VelMora://AbC\"");
    EXPECT_EQ(CommandText({"qzfileurl:=L3Rt", "x"}), u"qzfileurl:=L3Rt x");
    EXPECT_EQ(CommandText({"  "}), u"");
    EXPECT_EQ(CommandText({}), u"");
    // Not UTF-8: the argument is dropped rather than changed.
    EXPECT_EQ(CommandText({"\xff\xfe"}), u"");
}

TEST(SignOnParse, OffsetsAndDigit) {
    struct Case {
        std::u16string text;
        bool ask;
        std::u16string payload;
    } cases[] = {
        {u"\"velmora://2user:bob SSOTOKEN:Tok/\"", false, u"user:bob SSOTOKEN:Tok"},
        {u"\"velmora://1user:bob SSOTOKEN:Tok/\"", true, u"user:bob SSOTOKEN:Tok"},
        {u"\"velmora://9user:b SSOTOKEN:x/\"", false, u"user:b SSOTOKEN:x"},
        // No token, or the token at 0: ask, no payload.
        {u"\"velmora://2user:bob/\"", true, u""},
        {u"SSOTOKEN velmora://2x", true, u""},
        // Token without the scheme, and a text too short for a payload.
        {u"xSSOTOKEN", true, u""},
        {u"\"velmora://2SSOTOKEN", false, u"SSOTOK"},
        {u"\"velmora://SSOTOKEN\"", false, u"SOTOKE"},
    };
    for (const auto& c : cases) {
        SignOn s = ParseSignOn(c.text);
        EXPECT_EQ(s.ask, c.ask) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(s.payload, c.payload) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(SignOnParse, OnlyTheHostFormPasses) {
    EXPECT_TRUE(IsHostPayload(u"user:bob SSOTOKEN:abc"));
    EXPECT_TRUE(IsHostPayload(u"user:SSOTOKEN:abc"));
    EXPECT_FALSE(IsHostPayload(u"xuser:bob SSOTOKEN:abc"));
    EXPECT_FALSE(IsHostPayload(u"user:bob SSOTOKEN=abc"));
    EXPECT_FALSE(IsHostPayload(u"SSOTOKEN:abc user:bob"));
    EXPECT_FALSE(IsHostPayload(u"user:bob SSOTOKEN:abc\n--flag"));
    EXPECT_FALSE(IsHostPayload(u"user:bob\tSSOTOKEN:abc"));
    EXPECT_FALSE(IsHostPayload(u"user:bob SSOTOKEN:a\u0085b"));
    EXPECT_TRUE(IsHostPayload(u"user:b SSOTOKEN:" + std::u16string(4096 - 16, u'x')));
    EXPECT_FALSE(IsHostPayload(u"user:b SSOTOKEN:" + std::u16string(4096 - 15, u'x')));
}

namespace {
struct Want {
    bool notice, asked, activate, start, handOver;
    Form form;
};
void Expect(const Decision& d, const Want& w, const std::string& what) {
    EXPECT_EQ(d.notice, w.notice) << what;
    EXPECT_EQ(d.asked, w.asked) << what;
    EXPECT_EQ(d.activate, w.activate) << what;
    EXPECT_EQ(d.start, w.start) << what;
    EXPECT_EQ(d.handOver, w.handOver) << what;
    EXPECT_EQ(d.form, w.form) << what;
}
}  // namespace

// Every form over running × "Setup" × answer.
TEST(Decide, FormsOverRunningSetupAndAnswer) {
    const std::u16string ask = u"\"velmora://1user:bob SSOTOKEN:T/\"";
    const std::u16string noAsk = u"\"velmora://2user:bob SSOTOKEN:T/\"";
    const std::u16string chat = u"\"VelMora://AbC\"";
    const std::u16string capture = u"qzfileurl:=L3RtcA";
    const std::u16string garbage = u"hello";
    const std::u16string badSso = u"\"velmora://2--evil SSOTOKEN:T/\"";
    const Form N = Form::None, C = Form::Chat, K = Form::Capture;
    struct Case {
        std::u16string text;
        bool running, setup;
        Answer answer;
        Want want;
    } cases[] = {
        // qz running: a sign-on link brings it forward; other forms are processed.
        {ask, true, true, Answer::No, {false, false, true, false, false, N}},
        {noAsk, true, false, Answer::No, {false, false, true, false, false, N}},
        {chat, true, true, Answer::No, {false, false, false, false, false, C}},
        {capture, true, false, Answer::No, {false, false, false, false, false, K}},
        {garbage, true, true, Answer::No, {false, false, false, false, false, N}},
        {u"", true, true, Answer::No, {false, false, false, false, false, N}},
        // Not running, no "Setup": the notice, then the other forms.
        {noAsk, false, false, Answer::Yes, {true, false, false, false, false, N}},
        {chat, false, false, Answer::Yes, {true, false, false, false, false, C}},
        {u"", false, false, Answer::Yes, {true, false, false, false, false, N}},
        // Not running, "Setup" set: a sign-on is asked whatever its digit says.
        {noAsk, false, true, Answer::No, {false, true, false, false, false, N}},
        {noAsk, false, true, Answer::Yes, {false, true, false, true, true, N}},
        {ask, false, true, Answer::Yes, {false, true, false, true, true, N}},
        {ask, false, true, Answer::No, {false, true, false, false, false, N}},
        {chat, false, true, Answer::Yes, {false, true, false, true, false, N}},
        {chat, false, true, Answer::No, {false, true, false, false, false, C}},
        {capture, false, true, Answer::No, {false, true, false, false, false, K}},
        // A payload not of the host's form: nothing at all.
        {badSso, true, true, Answer::Yes, {false, false, false, false, false, N}},
        {badSso, false, true, Answer::Yes, {false, false, false, false, false, N}},
        {badSso, false, false, Answer::Yes, {false, false, false, false, false, N}},
        // The capture marker counts only at the start; then it is a chat link or nothing.
        {u"\"velmora://x\" qzfileurl:=L3Rt", true, true, Answer::No, {false, false, false, false, false, C}},
        {u"x qzfileurl:=L3Rt", true, true, Answer::No, {false, false, false, false, false, N}},
        {u"QZFileURL:=L3Rt", true, true, Answer::No, {false, false, false, false, false, K}},
        // "SSOTOKEN" at 0 is no sign-on link, and no other form either.
        {u"SSOTOKEN velmora://x", true, true, Answer::No, {false, false, false, false, false, N}},
    };
    int i = 0;
    for (const auto& c : cases) Expect(Decide(c.text, c.running, c.setup, c.answer), c.want, "case " + std::to_string(i++));
}

TEST(Strip, Table) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"<p>a&lt;b&gt;c</p>", u"ac"},
        {u"x<script>evil()</script>y", u"xy"},
        // A script at 0 stops the script pass; the tag pass still removes its tags.
        {u"<script>a</script>b<script>c</script>d", u"abcd"},
        // An unclosed tag runs to the end.
        {u"ab<i never closes", u"ab"},
        // "</script>" before "<script": the length is below 1, nothing is cut by it.
        {u"a</script>b<script>c", u"abc"},
        // No "</script>": 8 − position characters go.
        {u"a<scriptb", u"ab"},
        {u"plain", u"plain"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(StripText(c.in), c.out) << std::string(c.in.begin(), c.in.end());
}

TEST(Strip, AtMostFifteenScripts) {
    std::u16string in = u"x";
    for (int i = 0; i < 16; ++i) in += u"<script>s" + std::u16string(1, char16_t(u'a' + i)) + u"</script>";
    // Fifteen blocks go whole; of the sixteenth only its tags go.
    EXPECT_EQ(StripText(in), u"xsp");
}
