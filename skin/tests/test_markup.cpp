// The markup without windows: the face table, the finders, the tokenizer and its inverse.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "skin/MsgMarkup.h"

using K = CMsgMarkup::Kind;
using T = CMsgMarkup::Token;

namespace {

// The builders fill a token in field order: kind, text, face index, path, marker flag. Fields a
// kind does not use get fixed values, such as -1 for the face index, because the tests compare
// tokens as a whole.
T Text(const char16_t* s) { return T{K::Text, QString::fromUtf16(s), -1, {}, false}; }
T Face(int i) { return T{K::Face, {}, i, {}, false}; }
T Pic(const char16_t* path) { return T{K::Picture, {}, -1, QString::fromUtf16(path), false}; }
T Gif(const char16_t* path) { return T{K::Gif, {}, -1, QString::fromUtf16(path), false}; }
// A marker has no path but sets the flag, so it differs from Pic(u""), which stands for a complete
// tag with nothing between its ends.
T PicMarker() { return T{K::Picture, {}, -1, {}, true}; }
T GifMarker() { return T{K::Gif, {}, -1, {}, true}; }

}  // namespace

// FindEmotion matches at the start of a text and ignores what follows. If one code began another,
// the answer would depend on which the search met first, so the loops compare each pair in both
// orders. Equal codes fail there too.
TEST(MarkupFaces, TableHoldsEightyTwoDistinctCodesNoneAPrefixOfAnother) {
    const char16_t* const* codes = CMsgMarkup::GetEmotions();
    EXPECT_EQ(QString::fromUtf16(codes[0]), "/:^_^");
    EXPECT_EQ(QString::fromUtf16(codes[23]), QString::fromUtf16(u"/:'\"\""));
    EXPECT_EQ(QString::fromUtf16(codes[23]).size(), 5);
    EXPECT_EQ(QString::fromUtf16(codes[72]), "/:qp");
    EXPECT_EQ(QString::fromUtf16(codes[81]), "/:C");
    for (int i = 0; i < CMsgMarkup::kFaceCount; ++i) {
        const QString a = QString::fromUtf16(codes[i]);
        EXPECT_TRUE(a.startsWith("/:")) << i;
        // A code that started like a tag would leave the tokenizer two readings of the same
        // characters.
        EXPECT_FALSE(a.startsWith("/:<")) << i;
        EXPECT_EQ(CMsgMarkup::FindEmotion(a), i);
        for (int j = 0; j < CMsgMarkup::kFaceCount; ++j)
            if (i != j) {
                EXPECT_FALSE(QString::fromUtf16(codes[j]).startsWith(a)) << i << " prefixes " << j;
            }
    }
    EXPECT_EQ(QString::fromUtf16(CMsgMarkup::GetEmotionsLang()[0]), "chatmsg.faces.f01");
    // Names count from 1 while indexes count from 0: index 8 gives f09, padded to two digits. The
    // file names below are not padded, so index 0 gives 1.gif.
    EXPECT_EQ(QString::fromUtf16(CMsgMarkup::GetEmotionsLang()[8]), "chatmsg.faces.f09");
    EXPECT_EQ(QString::fromUtf16(CMsgMarkup::GetEmotionsLang()[81]), "chatmsg.faces.f82");
    EXPECT_EQ(CMsgMarkup::FaceFileName(0), "1.gif");
    EXPECT_EQ(CMsgMarkup::FaceFileName(81), "82.gif");
    EXPECT_EQ(CMsgMarkup::FaceFilePath("/opt/qz", 2), "/opt/qz/Res/faces/big/3.gif");
}

TEST(MarkupFinders, TagsAndPaths) {
    EXPECT_EQ(CMsgMarkup::FindEmotion(u"/:qpx"), 72);
    EXPECT_EQ(CMsgMarkup::FindEmotion(u"/:q"), -1);  // case-sensitive: "/:Q" is another code
    EXPECT_EQ(CMsgMarkup::FindEmotion(u"/:"), -1);
    EXPECT_EQ(CMsgMarkup::FindBitmapObject(u"/:<bo>x"), 0);
    EXPECT_EQ(CMsgMarkup::FindBitmapObject(u"/:<gifo>"), -1);
    EXPECT_EQ(CMsgMarkup::FindGifObject(u"/:<gifo>"), 0);
    // The path stops at the first closing tag, so "rest" and the second closing tag are left out.
    // With no closing tag, or the other kind's, the result is empty.
    EXPECT_EQ(CMsgMarkup::FindBitmapPath(u"/:<bo>a/b.jpg</bo>rest</bo>"), "a/b.jpg");
    EXPECT_EQ(CMsgMarkup::FindBitmapPath(u"/:<bo>a/b.jpg"), "");
    EXPECT_EQ(CMsgMarkup::FindGifPath(u"/:<gifo>x.gif</gifo>"), "x.gif");
    EXPECT_EQ(CMsgMarkup::FindGifPath(u"/:<gifo>x.gif</bo>"), "");
}

TEST(MarkupTokenize, Cases) {
    CMsgMarkup::Form full;
    CMsgMarkup::Form markers;
    // In marker form the opening tag alone becomes a token and the scan goes on right behind it,
    // so a path after it is ordinary text and a face code there is still found.
    markers.pictureMarker = markers.gifMarker = true;
    const struct {
        const char16_t* text;
        CMsgMarkup::Form form;
        QList<T> tokens;
    } cases[] = {
        {u"a/:^_^b", full, {Text(u"a"), Face(0), Text(u"b")}},
        {u"/:8159", full, {Face(3), Text(u"9")}},                    // face 3 and the digit
        {u"/:xyz", full, {Text(u"/:xyz")}},                          // begins no code
        {u"/", full, {Text(u"/")}},
        {u"a/b//:", full, {Text(u"a/b//:")}},
        {u"/:Q/:qp", full, {Face(1), Face(72)}},
        {u"x/:<bo>/p/1.png</bo>y", full, {Text(u"x"), Pic(u"/p/1.png"), Text(u"y")}},
        {u"/:<gifo>g.gif</gifo>", full, {Gif(u"g.gif")}},
        {u"/:<bo></bo>", full, {Pic(u"")}},
        {u"/:<bo>/:Q</bo>", full, {Pic(u"/:Q")}},                      // no nesting: the content is a path
        {u"/:<bo>open", full, {Text(u"/:<bo>open")}},                // unclosed: plain text
        {u"/:<bo>/:Q", full, {Text(u"/:<bo>"), Face(1)}},             // ... and the scan goes on after it
        {u"/:<gifo>a</bo>", full, {Text(u"/:<gifo>a</bo>")}},
        {u"/:<bo>p</bo>", markers, {PicMarker(), Text(u"p</bo>")}},   // marker form leaves path and tag
        {u"/:<bo>/:<bo>", markers, {PicMarker(), PicMarker()}},
        {u"/:<gifo>/:^_^", markers, {GifMarker(), Face(0)}},
        {u"/:<hy>link</hy>/:<fo>f</fo>/:<sys>s</sys>", full, {Text(u"/:<hy>link</hy>/:<fo>f</fo>/:<sys>s</sys>")}},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(CMsgMarkup::Tokenize(text, c.form), c.tokens) << text.toStdString();
        // Serialize is not told the form. The marker flag in each token decides whether just the
        // opening tag is written or the path and closing tag as well.
        EXPECT_EQ(CMsgMarkup::Serialize(CMsgMarkup::Tokenize(text, c.form)), text) << text.toStdString();
    }
}

TEST(MarkupTokenize, SerializeInvertsTokenizeOnGeneratedText) {
    // The pieces are fragments that can join across their borders: "/:81" followed by "5" makes
    // face 3, and "/", ":", "<", "bo", ">" in a row make a picture tag.
    const QStringList pieces = {"/", ":", "<", ">", "bo", "gifo", "</bo>", "</gifo>", "/:<bo>", "/:<gifo>", "/:81",
                                "5", "/:Q", "q", "p", "中文", QString::fromUtf16(u"\U0001F600"), "\r\n", "'\"", "\"",
                                "/:'", "a"};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator rng(16);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        // The count runs from 0 to 11, so the empty text is covered too.
        const int n = int(rng.bounded(12));
        for (int i = 0; i < n; ++i) text += pieces[int(rng.bounded(pieces.size()))];
        for (bool marker : {false, true}) {
            CMsgMarkup::Form form;
            form.pictureMarker = form.gifMarker = marker;
            const QList<T> tokens = CMsgMarkup::Tokenize(text, form);
            ASSERT_EQ(CMsgMarkup::Serialize(tokens), text);
            // The round trip alone cannot see this: two neighbouring text tokens would serialize
            // to the same string as one joined token.
            for (qsizetype i = 1; i < tokens.size(); ++i)  // adjacent text is one token
                ASSERT_FALSE(tokens[i].kind == K::Text && tokens[i - 1].kind == K::Text);
        }
    }
}

TEST(MarkupIds, CounterStartsAtFirstCustomIdAndCounts) {
    const int first = CMsgMarkup::m_nImageID;
    // The counter is static and shared by the whole process, so an earlier test may have moved it.
    // Its start is therefore a lower bound, and the checks below are relative to the value read
    // here.
    EXPECT_GE(first, CMsgMarkup::kFirstImageID);
    EXPECT_EQ(CMsgMarkup::CreateImageID(), first);
    EXPECT_EQ(CMsgMarkup::CreateImageID(), first + 1);
    EXPECT_EQ(CMsgMarkup::m_nImageID, first + 2);
}
