// The group windows' send road: pieces that fit one frame, pictures named and written where
// their tokens stand, unsaved pictures left out, each piece tracked, sent and stored once.
#include <gtest/gtest.h>

#include <QFile>

#include "ChatPicture.h"
#include "ChatSend.h"
#include "GroupMessageComposer.h"
#include "MsgViewSupport.h"
#include "srvlink/DBManager.h"

using namespace chattest;
using chatmsg::GroupMessageComposer;

namespace {

// Gives each test a composer with a fixed sender, group and clock and the fixture's cache folder,
// so a result depends only on the text, pictures and keywords the test passes in.
class Composer : public MsgViewFixture {
protected:
    GroupMessageComposer Make(std::vector<QString> keywords = {}) {
        GroupMessageComposer::Params p;
        p.groupid = 55;
        p.groupname = "Team";
        p.storedTitle = "Team";
        p.self.userid = 100;
        p.self.realname = "Me";
        p.self.depart = "Dev";
        // Adds the slash only where it is lacking, so the composer gets a folder that ends in one
        // either way.
        p.cacheDir = cache.endsWith(u'/') ? cache : cache + u'/';
        p.keywords = std::move(keywords);
        // A clock that stands still lets the packet's time attribute be compared with kNow
        // exactly.
        p.clock = [] { return uint32_t(kNow); };
        return GroupMessageComposer(std::move(p));
    }
    static QImage Picture() {
        QImage img(8, 8, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so it is filled before anything saves it.
        img.fill(Qt::red);
        return img;
    }
    GroupMessageComposer::Font font;
};

}  // namespace

TEST_F(Composer, PiecesOfLongTextsFitTheFrameAndKeepPairsAndTokensWhole) {
    // Two QChars make this one character, so a cut at an arbitrary index can fall between them;
    // the surrogate checks below look for that at both ends of each piece.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one surrogate pair
    const QString cjk = QString::fromUtf8("\xE4\xB8\xAD");
    const struct {
        QString text;
        // 0 means the number of pieces is not checked, only that they fit and join up again.
        size_t pieces;
    } cases[] = {
        {QString(65535, u'a'), 1},
        {QString(65536, u'a'), 2},
        {cjk.repeated(40000), 0},
        {emoji.repeated(30000), 0},
        {(cjk + QStringLiteral("/:<fo>12</fo>")).repeated(9000), 0},
    };
    GroupMessageComposer c = Make();
    for (const auto& k : cases) {
        const chatmsg::ComposedMessage m = c.Compose(k.text, {}, {}, font);
        if (k.pieces) EXPECT_EQ(m.pieces.size(), k.pieces);
        QString joined;
        for (const auto& p : m.pieces) {
            // The fit is measured on the finished packet plus the reserve, since the other
            // attributes take room beside the text.
            const CCmdPacket packet = c.Packet(p, font);
            EXPECT_LE(chatmsg::PacketBytes(packet) + chatmsg::kPacketReserve, chatmsg::kFrameBytes);
            // back() and front() need a non-empty string, hence ASSERT here and EXPECT after it.
            ASSERT_FALSE(p.sent.isEmpty());
            EXPECT_FALSE(p.sent.back().isHighSurrogate());
            EXPECT_FALSE(p.sent.front().isLowSurrogate());
            // A cut inside a file token would leave a piece with one opening mark and no closing
            // one, so the counts would differ.
            EXPECT_EQ(p.sent.count(QStringLiteral("/:<fo>")), p.sent.count(QStringLiteral("</fo>")));
            EXPECT_EQ(packet.GetXns(), "XNS_GROUP");
            EXPECT_EQ(packet.GetCmd(), "GROUP_MSG");
            EXPECT_EQ(packet.GetAttribUL("groupid"), 55u);
            EXPECT_EQ(packet.GetAttribUL("time"), uint32_t(kNow));
            joined += p.sent;
        }
        EXPECT_EQ(joined, k.text);
    }
}

TEST_F(Composer, PicturesAreNamedInTheirOwnPieceAndUnsavedOnesLeftOut) {
    GroupMessageComposer c = Make();
    // The second picture's token lies beyond the first piece.
    const QString text = QStringLiteral("/:<bo>") + QString(70000, u'x') + QStringLiteral("/:<bo>end/:<bo>");
    // Pictures match tokens in order. 65536 plain letters already need two pieces, so the 70000
    // here push the second token past the first cut; the third image is null and cannot be saved.
    const chatmsg::ComposedMessage m = c.Compose(text, {Picture(), Picture(), QImage()}, {}, font);
    EXPECT_EQ(m.unsaved, 1);
    ASSERT_EQ(m.uploads.size(), 2u);
    for (const QString& path : m.uploads) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    ASSERT_GE(m.pieces.size(), 2u);
    EXPECT_EQ(m.pieces.front().jpgPaths.size(), 1u);
    EXPECT_EQ(m.pieces.front().jpgPaths.front(), m.uploads.front());
    EXPECT_EQ(m.pieces.back().jpgPaths.size(), 1u);
    EXPECT_EQ(m.pieces.back().jpgPaths.front(), m.uploads.back());
    // The unsaved picture's token is gone; nothing waits for it.
    EXPECT_TRUE(m.pieces.back().sent.endsWith(QStringLiteral("</bo>end")));
}

TEST_F(Composer, FacesAreCopiedAndSentAsPictureTokens) {
    const QString face = QString::fromStdString(folder.Path()) + QStringLiteral("/face.gif");
    {
        QFile f(face);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("GIF89a");
    }
    GroupMessageComposer c = Make();
    // The first token's file was never created and the second's exists, so two face tokens go in
    // and one picture token comes out.
    const chatmsg::ComposedMessage m =
        c.Compose(QStringLiteral("a/:<gifo>b/:<gifo>c"), {}, std::list<QString>{QString::fromStdString(folder.Path()) + QStringLiteral("/gone.gif"), face}, font);
    ASSERT_EQ(m.pieces.size(), 1u);
    const chatmsg::ComposedPiece& p = m.pieces.front();
    EXPECT_FALSE(p.sent.contains(QStringLiteral("gifo")));
    EXPECT_EQ(p.sent.count(QStringLiteral("/:<bo>")), 1);
    ASSERT_EQ(p.gifPaths.size(), 1u);
    EXPECT_TRUE(QFile::exists(p.gifPaths.front()));
    EXPECT_EQ(m.uploads.size(), 1u);
    EXPECT_TRUE(c.Compose(QString(), {}, {}, font).pieces.empty());
}

TEST_F(Composer, EachPieceIsTrackedSentAndStoredOnce) {
    CDBManager* db = CDBManager::GetInstance();
    GroupMessageComposer c = Make({QStringLiteral("budget")});
    const chatmsg::ComposedMessage m = c.Compose(QStringLiteral("the budget is due"), {}, {}, font);
    ASSERT_EQ(m.pieces.size(), 1u);
    EXPECT_TRUE(m.pieces.front().pushLink);
    std::vector<CCmdPacket> sent;
    // The returned id is the key of the stored row, read back below; the lambda catches the packet
    // in place of a connection.
    const uint32_t id = c.Send(m.pieces.front(), font, QStringLiteral("2026-01-02 03:04:05"), db,
                               [&](CCmdPacket& p) { sent.push_back(p); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent.front().GetAttrib("msgid").empty());
    EXPECT_EQ(sent.front().GetAttrib("msg"), "the budget is due");
    ASSERT_NE(id, 0u);
    tagMSG_DBITEM item;
    ASSERT_TRUE(db->SelectMsgItem(id, item));
    EXPECT_EQ(item.message, "the budget is due");
    // The same word without a keyword list raises no flag, so the flag above came from the keyword
    // match.
    EXPECT_FALSE(Make().Compose(QStringLiteral("the budget"), {}, {}, font).pieces.front().pushLink);
}
