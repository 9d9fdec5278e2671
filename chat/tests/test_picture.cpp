// The picture tokens of received lines, the name check and bounded picture reading.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QTemporaryDir>

#include "ChatPicture.h"
#include "MsgViewSupport.h"

using chatmsg::PictureToken;

// Either kind of slash, two dots even inside a name, control characters such as NUL and tab, an
// empty name and one of 204 characters are refused. Letters outside ASCII are allowed.
TEST(ChatPicture, NamesFromPeersArePlainFileNames) {
    const struct {
        QString name;
        bool safe;
    } cases[] = {
        {QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}.jpg"), true},
        {QStringLiteral("图片.gif"), true},
        {QStringLiteral("../a.jpg"), false},
        {QStringLiteral("/etc/x.jpg"), false},
        {QStringLiteral("a\\b.jpg"), false},
        {QStringLiteral("a..jpg"), false},
        {QString(QChar(0)) + QStringLiteral("a.jpg"), false},
        {QStringLiteral("a\tb.jpg"), false},
        {QString(200, u'x') + QStringLiteral(".jpg"), false},
        {QString(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(chatmsg::IsSafePictureName(c.name), c.safe) << c.name.toStdString();
}

// A still picture leaves the mark /:<bo>, an animated one /:<gifo> whatever the case of its
// suffix, and another kind leaves no mark. A refused name still leaves a mark but its token is
// Broken; a token without its end keeps its text whole. In the last case, cutting the inner token
// would join "/:<b" and "o>" into a mark, so a zero width space is put between them.
TEST(ChatPicture, ScanGivesTokensInOrderAndOneMarkPerPicture) {
    const struct {
        const char16_t* line;
        const char16_t* text;
        std::vector<PictureToken::Kind> kinds;
    } cases[] = {
        {u"plain", u"plain", {}},
        {u"a/:<bo>x.jpg</bo>b", u"a/:<bo>b", {PictureToken::Still}},
        {u"a/:<bo>x.GIF</bo>b", u"a/:<gifo>b", {PictureToken::Animated}},
        {u"a/:<bo>x.png</bo>b", u"ab", {PictureToken::Other}},
        {u"/:<bo>../a.jpg</bo>", u"/:<bo>", {PictureToken::Broken}},
        {u"x/:<bo>open.jpg", u"x/:<bo>open.jpg", {PictureToken::Broken}},
        {u"/:<bo>1.jpg</bo>/:<bo>2.jpg</bo>", u"/:<bo>/:<bo>", {PictureToken::Still, PictureToken::Still}},
        // Marks of the line itself go; cut pieces do not join into a new mark.
        {u"a/:<gifo>b", u"ab", {}},
        {u"a/:<gifo>c:/x.gif</gifo>b", u"ab", {}},
        {u"/:<b/:<bo>x.png</bo>o>", u"/:<b\u200Bo>", {PictureToken::Other}},
    };
    for (const auto& c : cases) {
        const auto scan = chatmsg::ScanPictureTokens(QString::fromUtf16(c.line));
        EXPECT_EQ(scan.text, QString::fromUtf16(c.text)) << QString::fromUtf16(c.line).toStdString();
        // Stops here on a wrong count, because the loop below indexes the tokens by the expected
        // kinds.
        ASSERT_EQ(scan.tokens.size(), c.kinds.size()) << QString::fromUtf16(c.line).toStdString();
        for (size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(scan.tokens[i].kind, c.kinds[i]);
    }
    const auto two = chatmsg::ScanPictureTokens(QStringLiteral("ab/:<bo>x.jpg</bo>"));
    ASSERT_EQ(two.tokens.size(), 1u);
    // The position and length describe the whole token in the received line, not the mark left in
    // the text: 6 for /:<bo>, 5 for x.jpg and 5 for </bo> make 16.
    EXPECT_EQ(two.tokens[0].start, 2);
    EXPECT_EQ(two.tokens[0].length, 16);
    EXPECT_EQ(two.tokens[0].name, QStringLiteral("x.jpg"));
}

TEST(ChatPicture, ThousandsOfTokensAreScannedInOnePass) {
    QString line;
    for (int i = 0; i < 5000; ++i) line += QStringLiteral("/:<bo>%1.jpg</bo>").arg(i);
    const auto scan = chatmsg::ScanPictureTokens(line);
    // The tokens stand side by side with nothing between them, so equal counts show that none was
    // lost or merged with its neighbour.
    EXPECT_EQ(scan.tokens.size(), 5000u);
    EXPECT_EQ(scan.text.count(QStringLiteral("/:<bo>")), 5000);
}

namespace {
// A BMP header claiming a size, with no pixels after it.
QByteArray BmpHeader(int w, int h) {
    QByteArray b;
    QDataStream s(&b, QIODevice::WriteOnly);
    // QDataStream writes big-endian by default, while BMP fields are little-endian.
    s.setByteOrder(QDataStream::LittleEndian);
    // Raw writing puts down just the two letters; the stream operator would put a length before
    // them.
    s.writeRawData("BM", 2);
    // The 54 bytes are the 14-byte file header and the 40-byte info header. 3LL makes the product
    // 64-bit: 60000 by 60000 gives 10,800,000,000, which would overflow an int, and the cast then
    // keeps only the low 32 bits.
    s << quint32(54 + 3LL * w * h) << quint32(0) << quint32(54);
    s << quint32(40) << qint32(w) << qint32(h) << quint16(1) << quint16(24) << quint32(0) << quint32(0)
      << quint32(2835) << quint32(2835) << quint32(0) << quint32(0);
    return b;
}
// True only if all bytes were accepted; an empty array also succeeds, since 0 bytes written equals
// its size. The file is closed when f goes out of scope.
bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
}  // namespace

TEST(ChatPicture, BrokenAndOversizedFilesAreNotDecoded) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.png");
    ASSERT_TRUE(chattest::WritePicture(good, 40, 30, Qt::red));
    EXPECT_EQ(chatmsg::LoadPictureFile(good).size(), QSize(40, 30));

    QFile g(good);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    const QByteArray png = g.readAll();
    // A name that does not tell the kind, or tells another, is read by the content.
    for (const char* name : {"named.jpg", "nosuffix", "named.gif"}) {
        ASSERT_TRUE(Write(dir.filePath(name), png));
        EXPECT_EQ(chatmsg::LoadPictureFile(dir.filePath(name)).size(), QSize(40, 30)) << name;
    }
    ASSERT_TRUE(Write(dir.filePath("truncated.png"), png.left(png.size() / 2)));
    // The explicit length of 26 covers 4 bytes that begin like a JPEG, 21 of text and the
    // literal's closing zero.
    ASSERT_TRUE(Write(dir.filePath("corrupt.jpg"), QByteArray("\xFF\xD8\xFF\xE0 not a picture at all", 26)));
    // Both BMP files hold only their 54 header bytes. The first claims 10.8 GB of pixels, the
    // second only 600,000 bytes but a side of 20000.
    ASSERT_TRUE(Write(dir.filePath("huge.bmp"), BmpHeader(60000, 60000)));
    ASSERT_TRUE(Write(dir.filePath("wide.bmp"), BmpHeader(20000, 10)));
    ASSERT_TRUE(Write(dir.filePath("empty.jpg"), QByteArray()));
    QFile big(dir.filePath("big.jpg"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Resizing gives a file one byte over the limit without writing any content.
    ASSERT_TRUE(big.resize(chatmsg::kMaxPictureFileBytes + 1));
    big.close();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder.jpg")));
    // Each of these must give a null image; folder.jpg is a directory and missing.jpg is never
    // created.
    for (const char* name : {"truncated.png", "corrupt.jpg", "huge.bmp", "wide.bmp", "empty.jpg", "big.jpg",
                             "folder.jpg", "missing.jpg"})
        EXPECT_TRUE(chatmsg::LoadPictureFile(dir.filePath(name)).isNull()) << name;
}
