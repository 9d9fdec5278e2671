// Window skins: reading the element, frame thickness, caption font, and regions compared by pixel.
#include <QFontDatabase>
#include <QFontInfo>
#include <QScreen>

#include "CoolFixture.h"
#include "qzui/SkinWindow.h"
#include "qzui/XMLElement.h"

namespace {

// Fixture for single window skins, parsed from text without the engine. Three colours tell the
// frame, alpha and watermark pictures apart.
class SkinWindowTest : public CoolFixture {
protected:
    void SetUp() override {
        CoolFixture::SetUp();
        Picture("skin/w/frame.png", Qt::red, 8);
        Picture("skin/w/alpha.png", Qt::green, 8);
        Picture("skin/w/water.png", Qt::blue, 8);
    }
    // Parses <windowSkin>body</windowSkin> with the skin folder skin/w/.
    std::unique_ptr<CSkinWindow> Parse(const QString& body, bool* ok = nullptr) {
        // The document is kept in the fixture so that a test can look at what parsing left of it,
        // or destroy it before using the skin.
        m_doc = CXMLElement::LoadFromText("<windowSkin>" + body + "</windowSkin>");
        EXPECT_TRUE(m_doc);
        auto skin = std::make_unique<CSkinWindow>();
        // EXPECT_TRUE does not stop the function, so the null test keeps unreadable XML from
        // reaching Parse.
        const bool result = m_doc && skin->Parse(m_doc.get(), Path("skin/w/"));
        if (ok) *ok = result;
        return skin;
    }
    static QString Frame() { return "<image path=\"frame.png\"/>"; }

    // The region's pixels in an image of (W + 2) x (H + 2): black inside, white outside.
    static QImage Pixels(const QRegion& region, const QSize& size) {
        // Two pixels larger than the window, because a region may reach one pixel beyond it: a 300
        // x 200 window can have a region of 301 x 201. The margin makes such overshoot visible.
        QImage image(size + QSize(2, 2), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setClipRegion(region);
        p.fillRect(image.rect(), Qt::black);
        return image;
    }
    static QRegion Region(CSkinWindow& skin, const QSize& size) {
        QRegion region;
        // Checks the result as well, since a failed build would otherwise be compared as an empty
        // region.
        EXPECT_TRUE(skin.BuildRegion(size, region));
        return region;
    }

    std::unique_ptr<CXMLElement> m_doc;
};

TEST_F(SkinWindowTest, ReadsEveryPart) {
    bool ok = false;
    auto skin = Parse(
        "<target window=\"CMainDlg\"/><target window=\"\"/><target window=\"CChatDlg\"/>"
        "<parts>"
        "<part name=\"Top\" rect=\"10,0,0,24\" mode=\"stretch\"/>"
        "<part name=\"topleft\" rect=\"0,0,5,30\" mode=\"tile\"/>"
        "<part name=\"Banner\" rect=\"1,2,3,4\"/>"
        "<part name=\"Banner\" rect=\"5,6,7,8\"/>"
        "<part name=\"\" rect=\"1,1,1,1\"/>"
        "<part name=\"Left\"/>"
        "<part name=\"Close\" point=\"40,50\"/>"
        "</parts>"
        "<anchors><anchor name=\"Close\" rect=\"-20,2,0,0\"/><anchor name=\"\" point=\"3,4\"/>"
        "<anchor name=\"Logo\" rect=\"1,1,16,16\"/></anchors>"
        "<caption rect=\"30,4,200,20\" fontFace=\"DejaVu Sans\" fontSize=\"15\" fontWeight=\"normal\" "
        "color=\"112233\" colour=\"445566\" inactiveColour=\"0A0B0C\" shadowColor=\"zz0000\" "
        "outlineColor=\"010203\" caps=\"1\" align=\"center\"/>"
        "<image path=\"frame.png\"/><image path=\"alpha.png\" type=\"Alpha\"/><image path=\"water.png\" type=\"water\"/>"
        "<maximiseCrop rect=\"1,2,3,4\"/><resizeBorder point=\"6,7\"/><minimumSize width=\"320\" height=\"0x20\"/>"
        "<unknown/>",
        &ok);
    ASSERT_TRUE(ok);
    // Each target is enclosed in bars and the empty one is left out. Looking for a name together
    // with its bars finds whole names and not parts of longer ones.
    EXPECT_EQ(skin->m_sTargets, "|CMainDlg||CChatDlg|");

    const int top = CSkinWindow::PartIndex("Top");
    EXPECT_EQ(top, 1);
    EXPECT_TRUE(skin->m_bPart[top]);
    // The mode is kept as a number: "stretch" gives 1 and "tile" gives 0.
    EXPECT_EQ(skin->m_nPart[top], 1);
    EXPECT_EQ(skin->m_rcPart[top], QRect(10, 0, 1, 24));  // right 11, bottom 24: a zero width becomes 1
    // The part was written as "topleft" and lands at index 0, so part names are compared without
    // regard to case.
    EXPECT_TRUE(skin->m_bPart[0]);
    EXPECT_EQ(skin->m_nPart[0], 0);
    EXPECT_FALSE(skin->m_bPart[CSkinWindow::PartIndex("Left")]);  // no rectangle
    const int close = CSkinWindow::PartIndex("Close");
    EXPECT_EQ(skin->m_rcPart[close], QRect(40, 50, -40, -50));  // a point: right and bottom 0
    // Names outside the fixed set go into a list of their own. Banner appears twice and the later
    // rectangle wins; the part without a name is dropped.
    EXPECT_EQ(skin->m_pPartList.size(), 1);
    EXPECT_EQ(skin->m_pPartList.value("Banner"), QRect(5, 6, 7, 8));

    const int anchor = CSkinWindow::AnchorIndex("close");
    EXPECT_EQ(anchor, 4);
    EXPECT_TRUE(skin->m_bAnchor[anchor]);
    EXPECT_EQ(skin->m_rcAnchor[anchor], QRect(-20, 2, 0, 0));  // anchors keep zero sizes
    // Unlike parts, an anchor without a name is kept, under the empty name. Close is one of the
    // fixed anchors and is not in this list.
    EXPECT_EQ(skin->m_pAnchorList.size(), 2);
    // A point sets left and top and leaves right and bottom at 0, so the width is 0 - 3 and the
    // height 0 - 4.
    EXPECT_EQ(skin->m_pAnchorList.value(""), QRect(3, 4, -3, -4));
    EXPECT_EQ(skin->m_pAnchorList.value("Logo"), QRect(1, 1, 16, 16));

    EXPECT_TRUE(skin->m_bCaption);
    EXPECT_EQ(skin->m_rcCaption, QRect(30, 4, 200, 20));
    ASSERT_TRUE(skin->m_fnCaption);
    EXPECT_EQ(QFontInfo(*skin->m_fnCaption).family(), "DejaVu Sans");
    EXPECT_EQ(skin->m_fnCaption->pixelSize(), 15);
    EXPECT_EQ(skin->m_fnCaption->weight(), QFont::Normal);
    EXPECT_EQ(skin->m_crCaptionText, QZ_RGB(0x44, 0x55, 0x66));  // "colour" wins over "color"
    EXPECT_EQ(skin->m_crCaptionInactive, QZ_RGB(10, 11, 12));
    EXPECT_EQ(skin->m_crCaptionShadow, QZ_CLR_NONE);  // not hexadecimal: unchanged
    EXPECT_EQ(skin->m_crCaptionOutline, QZ_RGB(1, 2, 3));
    EXPECT_TRUE(skin->m_bCaptionCaps);
    EXPECT_EQ(skin->m_nCaptionAlign, 1);

    EXPECT_EQ(QColor(skin->m_bmSkin.pixel(0, 0)), QColor(Qt::red));
    EXPECT_EQ(QColor(skin->m_bmAlpha.pixel(0, 0)), QColor(Qt::green));
    EXPECT_EQ(QColor(skin->m_bmWatermark.pixel(0, 0)), QColor(Qt::blue));

    EXPECT_EQ(skin->m_rcMaximise, QMargins(1, 2, 3, 4));
    // The point rule applied to margins: right is 0 - 6 and bottom 0 - 7.
    EXPECT_EQ(skin->m_rcResize, QMargins(6, 7, -6, -7));
    // The height is given as "0x20", so numbers may be hexadecimal: 32.
    EXPECT_EQ(skin->m_szMinSize, QSize(320, 32));
}

TEST_F(SkinWindowTest, DefaultsAndMarginRules) {
    bool ok = false;
    auto skin = Parse(Frame() + "<maximiseCrop/>", &ok);
    ASSERT_TRUE(ok);
    // Neither rect nor point: right and bottom become right - left and bottom - top.
    EXPECT_EQ(skin->m_rcMaximise, QMargins(-1, 0, 0, -1));
    // There is no resizeBorder element, so the border keeps its default of 4 on the four sides.
    EXPECT_EQ(skin->m_rcResize, QMargins(4, 4, 4, 4));
    EXPECT_EQ(skin->m_crCaptionText, 0xFFFFFFu);
    EXPECT_EQ(skin->m_crCaptionInactive, 0x808080u);
    EXPECT_FALSE(skin->m_bCaption);
    EXPECT_FALSE(skin->m_fnCaption);
    EXPECT_EQ(skin->m_szMinSize, QSize(0, 0));
    EXPECT_FALSE(skin->m_pRegionXML);
}

TEST_F(SkinWindowTest, RejectedSkins) {
    // A skin needs a frame image that can be loaded. An alpha image is optional, but once it is
    // named it must load too.
    const char* bodies[] = {
        "<image path=\"water.png\" type=\"watermark\"/>",  // a watermark alone
        "<image path=\"\"/>",
        "<image path=\"missing.png\"/>",
        "<image path=\"frame.png\"/><image path=\"missing.png\" type=\"alpha\"/>",
        "",
    };
    for (const char* body : bodies) {
        bool ok = true;
        Parse(body, &ok);
        EXPECT_FALSE(ok) << body;
    }
    // Parse checks the element's own name, even though the image inside is valid.
    const auto other = CXMLElement::LoadFromText("<window><image path=\"frame.png\"/></window>");
    CSkinWindow skin;
    EXPECT_FALSE(skin.Parse(other.get(), Path("skin/w/")));
}

TEST_F(SkinWindowTest, FrameThickness) {
    bool ok = false;
    // The left thickness is the width of Left, 4; the 10 of the corner does not count. The top is
    // the larger height of corner and edge, 30 against 26.
    auto skin = Parse(Frame() +
                          "<parts><part name=\"TopLeft\" rect=\"0,0,10,30\"/><part name=\"Top\" rect=\"10,0,5,26\"/>"
                          "<part name=\"Left\" rect=\"0,30,4,10\"/></parts>",
                      &ok);
    ASSERT_TRUE(ok);
    QRect rect(0, 0, 200, 100);  // client (0,0,200,100)
    skin->CalcWindowRect(rect, false);
    // QRect's corner points are inclusive, so the far corner (199, 99) stands for the edges 200
    // and 100. Right and bottom have no parts and add nothing.
    EXPECT_EQ(rect, QRect(QPoint(-4, -30), QPoint(199, 99)));  // window (-4,-30,200,100)
    // Takes the same thickness off again, so the two calls must return the rectangle to its start.
    skin->CalcWindowRect(rect, true, true);
    EXPECT_EQ(rect, QRect(0, 0, 200, 100));

    auto full = Parse(Frame() +
                      "<parts><part name=\"Right\" rect=\"0,0,6,10\"/><part name=\"BottomLeft\" rect=\"0,0,3,8\"/>"
                      "<part name=\"BottomRight\" rect=\"0,0,3,9\"/><part name=\"Bottom\" rect=\"0,0,3,7\"/></parts>");
    rect = QRect(0, 0, 100, 50);
    full->CalcWindowRect(rect, false);
    // Right adds its width of 6: 100 + 6 = 106. The bottom takes the largest height of 8, 9 and 7:
    // 50 + 9 = 59. The widths of the bottom corners leave the left edge at 0.
    EXPECT_EQ(rect, QRect(0, 0, 106, 59));
}

TEST_F(SkinWindowTest, CaptionFonts) {
    // A size with "pt" is in tenths of a point, so 90pt is 9.0 points, and the suffix may be in
    // capitals. A bare number is in pixels. A missing or unreadable size gives 13 pixels, and a
    // missing or unreadable weight gives bold.
    struct {
        const char* attributes;
        double points;  // 0: a pixel font
        int pixels;
        int weight;
    } cases[] = {
        {"fontFace=\"DejaVu Sans\" fontSize=\"90pt\"", 9.0, -1, QFont::Bold},
        {"fontFace=\"DejaVu Sans\" fontSize=\"120PT\" fontWeight=\"bold\"", 12.0, -1, QFont::Bold},
        {"fontFace=\"DejaVu Sans\" fontSize=\"13\"", 0, 13, QFont::Bold},
        {"fontFace=\"DejaVu Sans\"", 0, 13, QFont::Bold},
        {"fontFace=\"DejaVu Sans\" fontSize=\"big\" fontWeight=\"heavy\"", 0, 13, QFont::Bold},  // unreadable
        {"fontFace=\"DejaVu Sans\" fontWeight=\"400\"", 0, 13, QFont::Normal},
    };
    for (const auto& c : cases) {
        auto skin = Parse(Frame() + "<caption " + c.attributes + "/>");
        ASSERT_TRUE(skin->m_fnCaption) << c.attributes;
        // A Qt font has either a point size or a pixel size, and the one not set is reported as
        // -1, so each case checks the one it uses.
        if (c.points > 0)
            EXPECT_DOUBLE_EQ(skin->m_fnCaption->pointSizeF(), c.points) << c.attributes;
        else
            EXPECT_EQ(skin->m_fnCaption->pixelSize(), c.pixels) << c.attributes;
        EXPECT_EQ(skin->m_fnCaption->weight(), c.weight) << c.attributes;
        EXPECT_FALSE(skin->m_bCaption);  // no rectangle
    }

    // "宋体" is not installed here: the CJK face stands in for it.
    auto song = Parse(Frame() + "<caption fontFace=\"宋体\"/>");
    ASSERT_TRUE(song->m_fnCaption);
    // QFontInfo tells which font is really used, whereas the QFont itself just repeats the
    // requested family. The result depends on the fonts of the test machine.
    EXPECT_EQ(QFontInfo(*song->m_fnCaption).family(), "Noto Sans CJK SC");

    // A caption with a rectangle and no face takes the system's caption font.
    auto system = Parse(Frame() + "<caption rect=\"0,0,10,10\"/>");
    ASSERT_TRUE(system->m_fnCaption);
    EXPECT_EQ(*system->m_fnCaption, QFontDatabase::systemFont(QFontDatabase::TitleFont));
}

TEST_F(SkinWindowTest, LongFontFaceIsCut) {
    const QString face = QString(40, u'x');
    auto skin = Parse(Frame() + "<caption fontFace=\"" + face + "\"/>");
    ASSERT_TRUE(skin->m_fnCaption);
    // The face field holds 31 characters; a face that is not installed falls back as well.
    EXPECT_LE(skin->m_fnCaption->family().size(), 31);
    EXPECT_EQ(QFontInfo(*skin->m_fnCaption).family(), "Noto Sans CJK SC");

    // A cut never splits a surrogate pair: 30 letters and one character outside the BMP.
    const QString pair = QString(30, u'y') + QString::fromUcs4(U"\U0001F600") + "zz";
    // Guards the input: 30 letters, two units for the pair and two for "zz". The halves of the
    // pair are units 31 and 32, so a plain cut at 31 would fall between them.
    ASSERT_EQ(pair.size(), 34);
    auto split = Parse(Frame() + "<caption fontFace=\"" + pair + "\"/>");
    ASSERT_TRUE(split->m_fnCaption);
    EXPECT_FALSE(split->m_fnCaption->family().isEmpty());
}

TEST_F(SkinWindowTest, UnreadableNumbersCountAsZero) {
    auto skin = Parse(Frame() +
                      "<parts><part name=\"Top\" rect=\"5,x,9,9\"/><part name=\"Bottom\" rect=\"1,2\"/></parts>"
                      "<minimumSize width=\"wide\" height=\"12px\"/>"
                      "<caption rect=\"3\"/>");
    const int top = CSkinWindow::PartIndex("Top");
    // Reading stops at the "x", so the two nines behind it count as zero as well. A part's zero
    // width and height then become 1.
    EXPECT_EQ(skin->m_rcPart[top], QRect(5, 0, 1, 1));
    EXPECT_EQ(skin->m_rcPart[CSkinWindow::PartIndex("Bottom")], QRect(1, 2, 1, 1));
    // Leading digits are used: "12px" gives 12, while "wide" has none and gives 0.
    EXPECT_EQ(skin->m_szMinSize, QSize(0, 12));
    // Missing numbers are zero here too, but a caption keeps its empty size where a part would get
    // 1.
    EXPECT_EQ(skin->m_rcCaption, QRect(3, 0, 0, 0));
}

TEST_F(SkinWindowTest, RegionShapesByPixel) {
    const QSize size(300, 200);
    auto whole = Parse(Frame() + "<region><shape type=\"rectangle\" rect=\"0,0,-1,-1\"/></region>");
    // A negative coordinate counts from the window size plus 2: -1 gives 300 + 2 - 1 = 301 across
    // and 201 down.
    EXPECT_EQ(Region(*whole, size), QRegion(0, 0, 301, 201));

    // Every combination of a rectangle with a second one, compared pixel by pixel.
    const QRegion a(10, 10, 100, 80), b(60, 40, 100, 80);
    struct {
        const char* combine;
        QRegion expected;
    } cases[] = {
        {"or", a.united(b)}, {"and", a.intersected(b)}, {"xor", a.xored(b)},
        {"diff", a.subtracted(b)}, {"copy", b}, {"none", a},
    };
    for (const auto& c : cases) {
        // The shape of unknown type in the middle must be skipped, or its square at the origin
        // would show up in the comparison. "copy" drops what was there before, and "none" leaves
        // the first rectangle as it is.
        auto skin = Parse(Frame() + "<region><shape type=\"rectangle\" rect=\"10,10,110,90\"/>"
                                    "<shape type=\"other\" rect=\"0,0,5,5\" combine=\"or\"/>"
                                    "<shape type=\"Rectangle\" rect=\"60,40,160,120\" combine=\"" +
                          QString::fromLatin1(c.combine) + "\"/></region>");
        EXPECT_EQ(Pixels(Region(*skin, size), size), Pixels(c.expected, size)) << c.combine;
    }

    // Negative coordinates count from the far edges; a shape without a rectangle is the window.
    auto edges = Parse(Frame() + "<region><shape type=\"rectangle\"/>"
                                 "<shape type=\"rectangle\" rect=\"-31,-21,-1,-1\" combine=\"diff\"/></region>");
    // With the same rule -31 becomes 271 and -21 becomes 181, so the part cut out is 30 x 20 in
    // the far corner.
    EXPECT_EQ(Pixels(Region(*edges, size), size),
              Pixels(QRegion(0, 0, 301, 201).subtracted(QRegion(271, 181, 30, 20)), size));

    auto ellipse = Parse(Frame() + "<region><shape type=\"ellipse\" rect=\"0,0,100,60\"/></region>");
    const QImage e = Pixels(Region(*ellipse, size), size);
    EXPECT_EQ(QColor(e.pixel(50, 30)), QColor(Qt::black));
    EXPECT_EQ(QColor(e.pixel(2, 30)), QColor(Qt::black));
    EXPECT_EQ(QColor(e.pixel(2, 2)), QColor(Qt::white));
    EXPECT_EQ(QColor(e.pixel(97, 57)), QColor(Qt::white));
    // x 100 is the right edge itself and lies outside; the ellipse covers 0 to 99.
    EXPECT_EQ(QColor(e.pixel(100, 30)), QColor(Qt::white));
    EXPECT_EQ(e, Pixels(QRegion(0, 0, 100, 60, QRegion::Ellipse), size));

    // The size gives the full width and height of the corner ellipse, so the rounding ends 10
    // pixels from each edge.
    auto round = Parse(Frame() + "<region><shape type=\"roundRect\" rect=\"0,0,100,60\" size=\"20,20\"/></region>");
    const QImage r = Pixels(Region(*round, size), size);
    EXPECT_EQ(QColor(r.pixel(0, 0)), QColor(Qt::white));  // corners cut
    EXPECT_EQ(QColor(r.pixel(98, 58)), QColor(Qt::white));
    EXPECT_EQ(QColor(r.pixel(10, 10)), QColor(Qt::black));
    EXPECT_EQ(QColor(r.pixel(50, 1)), QColor(Qt::black));
    EXPECT_EQ(QColor(r.pixel(50, 30)), QColor(Qt::black));

    // Without a readable corner size the rounded rectangle is a plain one.
    auto square = Parse(Frame() + "<region><shape type=\"roundRect\" rect=\"0,0,100,60\"/></region>");
    EXPECT_EQ(Pixels(Region(*square, size), size), Pixels(QRegion(0, 0, 100, 60), size));

    auto none = Parse(Frame() + "<region><shape type=\"star\"/></region>");
    QRegion unused;
    // A region whose shapes are all unknown reports failure, so the caller can tell it from a
    // region that is meant to be empty.
    EXPECT_FALSE(none->BuildRegion(size, unused));
}

TEST_F(SkinWindowTest, WindowRegionAfterASizeChange) {
    auto shaped = Parse(Frame() + "<region><shape type=\"rectangle\" rect=\"5,0,-6,-1\"/></region>");
    auto plain = Parse(Frame());
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(120, 80);

    shaped->OnSize(&window);
    // For a width of 120 the right edge is 120 + 2 - 6 = 116, and 116 - 5 leaves 111. The height
    // is 80 + 2 - 1 = 81.
    EXPECT_EQ(window.mask(), QRegion(5, 0, 111, 81));
    plain->OnSize(&window);
    EXPECT_EQ(window.mask(), QRegion(0, 0, 121, 81));  // the window and a pixel more

    window.showMinimized();
    shaped->OnSize(&window);
    // The mask is still the one set by the plain skin, although the shaped one was asked: a
    // minimised window's size must not shape its region.
    EXPECT_EQ(window.mask(), QRegion(0, 0, 121, 81));  // left alone
    window.showMaximized();
    shaped->OnSize(&window);
    // In Qt an empty mask means that the window has none, so nothing of it is cut off.
    EXPECT_TRUE(window.mask().isEmpty());  // the whole window
    EXPECT_EQ(window.geometry(), window.screen()->availableGeometry());
}

TEST_F(SkinWindowTest, RegionElementLeavesTheDocument) {
    // Two region elements, of different types so that the check can tell which one was kept.
    auto skin = Parse(Frame() + "<region><shape type=\"rectangle\"/></region><region><shape type=\"ellipse\"/></region>");
    ASSERT_TRUE(skin->m_pRegionXML);
    // Without an owner the element belongs to the skin alone; if the document still held it, both
    // would delete it.
    EXPECT_EQ(skin->m_pRegionXML->m_pOwner, nullptr);
    EXPECT_EQ(skin->m_pRegionXML->m_lstChildren[0]->AttributeText("type"), "ellipse");  // the later one
    EXPECT_EQ(m_doc->m_lstChildren.size(), 1);  // only the image stays
    m_doc.reset();                               // the document can go
    QRegion region;
    // Building after the document is gone shows that the shapes are read from the skin's own
    // element.
    EXPECT_TRUE(skin->BuildRegion(QSize(10, 10), region));
}

}  // namespace
