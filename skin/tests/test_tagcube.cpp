// The tag cloud movie: the cloud handed over through CallFunction is drawn, clicks name the
// tag, and anything else draws nothing.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include "skin/ShockwaveFlash.h"
#include "skin/TagCube.h"

namespace {

// The cloud is spliced in as it stands, not escaped, so its tags become elements inside <string>,
// and a malformed cloud makes the whole request malformed.
QString Request(const QString& cloud) {
    return "<invoke name=\"TagCube_setTagDataToAS\" returntype=\"xml\"><arguments><string>" + cloud +
           "</string></arguments></invoke>";
}

// Builds a source with id 7 and the given number of nodes, with ids counted up from 100. Heat
// cycles through 1 to 5 and association through 1 to 10: node i = 2 gets id 102, label "node 102",
// heat 3 and association 3. The label goes in raw, so callers pass it already escaped for XML.
QString Cloud(int nodes, const QString& label = "node") {
    QString s = "<sourceTag id=\"7\" label=\"source\"><childNodes>";
    for (int i = 0; i < nodes; ++i)
        s += QString("<node id=\"%1\" label=\"%2 %1\" heat=\"%3\" association=\"%4\" relation=\"type\"/>")
                 .arg(100 + i)
                 .arg(label)
                 .arg(1 + i % 5)
                 .arg(1 + i % 10);
    s += "</childNodes><childRelation>";
    // The relations name nodes 100 and 101, so they are written only when both exist; 7 is the
    // source itself.
    if (nodes >= 2) s += "<relation from=\"100\" end=\"101\"/><relation from=\"7\" end=\"100\"/>";
    s += "</childRelation></sourceTag>";
    return s;
}

// Gives each test a fresh control and a three-byte movie file on disk. Loading is left to the
// test, because some check what happens before it.
struct Movie : ::testing::Test {
    QTemporaryDir dir;
    QString movie;
    CShockwaveFlash1 flash;
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        movie = dir.filePath("tagcube.swf");
        QFile f(movie);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("FWS");
        f.close();
        flash.resize(400, 300);
    }
    // True when anything but the background was drawn.
    bool Drawn() {
        // The top left pixel stands for the background, so this holds only while nothing is drawn
        // in that corner. Every second row and column is compared with it.
        const QImage img = flash.grab().toImage();
        const QRgb bg = img.pixel(0, 0);
        for (int y = 0; y < img.height(); y += 2)
            for (int x = 0; x < img.width(); x += 2)
                if (img.pixel(x, y) != bg) return true;
        return false;
    }
};

}  // namespace

TEST_F(Movie, DrawsTheCloudsItIsGiven) {
    EXPECT_EQ(CShockwaveFlash1::GetClsid(), "{D27CDB6E-AE6D-11CF-96B8-444553540000}");
    EXPECT_EQ(flash.CallFunction(Request(Cloud(1))), FramerResult::Failed);  // no movie yet
    ASSERT_EQ(flash.Stop(), FramerResult::Failed);
    ASSERT_EQ(flash.LoadMovie(0, movie), FramerResult::Ok);
    ASSERT_EQ(flash.SetBackgroundColor(0xFFFFFF), FramerResult::Ok);

    struct Case {
        const char* name;
        QString cloud;
        int nodes;
        QString firstLabel;
    };
    // The empty cloud must still draw, which only the source can account for. The escaped label
    // must come back decoded, with the id that Cloud() appends after it.
    const Case cases[] = {
        {"empty", Cloud(0), 0, {}},
        {"fifteen", Cloud(15), 15, "node 100"},
        {"escaped", Cloud(3, "a&amp;b &lt;c&gt; &quot;d&quot;"), 3, "a&b <c> \"d\" 100"},
    };
    // One control takes all the clouds in turn, so each must replace the one before. The last,
    // with three nodes, is the one measured below the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString reply;
        ASSERT_EQ(flash.CallFunction(Request(c.cloud), &reply), FramerResult::Ok);
        ASSERT_TRUE(flash.Cloud().has_value());
        EXPECT_EQ(flash.Cloud()->sourceId, 7);
        EXPECT_EQ(flash.Cloud()->sourceLabel, "source");
        ASSERT_EQ(flash.Cloud()->nodes.size(), c.nodes);
        if (c.nodes) EXPECT_EQ(flash.Cloud()->nodes[0].label, c.firstLabel);
        EXPECT_TRUE(Drawn());
        // Every label lies inside the control.
        for (const CTagCube::Node& n : flash.Cloud()->nodes) EXPECT_TRUE(QRectF(flash.rect()).intersects(n.box)) << n.id;
    }
    EXPECT_EQ(flash.Play(), FramerResult::Ok);
    EXPECT_TRUE(flash.IsPlaying());

    // Stronger associations sit nearer the source.
    const CTagCube::Cloud cloud = *flash.Cloud();
    const QPointF centre = cloud.sourceBox.center();
    // Offsets are scaled by the control's size so that both directions weigh the same: in 400 by
    // 300, 40 pixels across and 30 down each count as 0.1.
    auto distance = [&](const CTagCube::Node& n) {
        const QPointF d = n.box.center() - centre;
        return std::hypot(d.x() / flash.width(), d.y() / flash.height());
    };
    EXPECT_LT(distance(cloud.nodes[2]), distance(cloud.nodes[0]));  // association 3 against 1
}

TEST_F(Movie, AClickNamesTheTag) {
    ASSERT_EQ(flash.LoadMovie(0, movie), FramerResult::Ok);
    ASSERT_EQ(flash.CallFunction(Request(Cloud(15))), FramerResult::Ok);
    // The spy is attached after the cloud is handed over, so it counts only calls made from the
    // click on.
    QSignalSpy calls(&flash, &CShockwaveFlash1::FlashCall);
    const CTagCube::Node node = flash.Cloud()->nodes[4];
    QTest::mouseClick(&flash, Qt::LeftButton, {}, node.box.center().toPoint());
    ASSERT_EQ(calls.count(), 1);
    const QString request = calls[0][0].toString();
    EXPECT_TRUE(request.contains("TagCube_tagClicked"));
    // The 8 skips the tag "<string>" itself, leaving the text up to the closing tag. Node 4 has id
    // 104, so that text must be "104".
    const qsizetype from = request.indexOf("<string>") + 8;
    EXPECT_EQ(request.mid(from, request.indexOf("</string>") - from), QString::number(node.id));
    // Nothing under the corner.
    QTest::mouseClick(&flash, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(calls.count(), 1);
}

TEST_F(Movie, TheProgramShipsTheCloudMovie) {
    EXPECT_EQ(flash.LoadMovie(0, QStringLiteral(QZ_TEST_BIN "/flash/tagcube.swf")), FramerResult::Ok);
    // The same file has just loaded with 0 as the first argument, so the 1 alone causes this
    // failure.
    EXPECT_EQ(flash.LoadMovie(1, QStringLiteral(QZ_TEST_BIN "/flash/tagcube.swf")), FramerResult::Failed);
}

TEST_F(Movie, BadMoviesAndBadCloudsDrawNothing) {
    EXPECT_EQ(flash.LoadMovie(0, dir.filePath("other.swf")), FramerResult::Failed);
    EXPECT_EQ(flash.LoadMovie(0, dir.filePath("missing/tagcube.swf")), FramerResult::Failed);
    EXPECT_EQ(flash.Play(), FramerResult::Failed);
    EXPECT_FALSE(Drawn());

    // A good movie is loaded first, since a call without one fails as well and would hide whether
    // the request was refused for its content.
    ASSERT_EQ(flash.LoadMovie(0, movie), FramerResult::Ok);
    const QString bad[] = {
        "",
        "not xml",
        Request("<sourceTag id=\"7\" label=\"a\"b\"><childNodes/></sourceTag>"),  // an unescaped quote
        Request("<sourceTag id=\"7\" label=\"a\"><childNodes><node id=\"1\" label=\"x\"/>"),  // truncated
        Request("<sourceTag label=\"no id\"/>"),
        "<invoke name=\"Other\"><arguments><string>" + Cloud(2) + "</string></arguments></invoke>",
        Request(Cloud(2)) + "<trailing>",
    };
    for (const QString& b : bad) {
        SCOPED_TRACE(b.toStdString());
        EXPECT_EQ(flash.CallFunction(b), FramerResult::Failed);
        EXPECT_FALSE(flash.Cloud().has_value());
        EXPECT_FALSE(Drawn());
    }
}
