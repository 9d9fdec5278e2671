// The cool interface: colour mixing and the scheme, fonts, command names, image sets, strip
// import, window icons, the drawing buffer and tiling.
#include <QFontInfo>
#include <QIcon>

#include "CoolFixture.h"
#include "qzui/XMLElement.h"

namespace {

using CoolInterface = CoolFixture;

TEST(CoolMix, EachTermIsTruncatedOnItsOwn) {
    struct {
        COLORREF a, b;
        int w;
        COLORREF expected;
    } cases[] = {
        {QZ_RGB(255, 255, 255), QZ_RGB(0, 0, 0), 0, QZ_RGB(255, 255, 255)},
        {QZ_RGB(255, 255, 255), QZ_RGB(0, 0, 0), 255, QZ_RGB(0, 0, 0)},
        {QZ_RGB(255, 0, 0), QZ_RGB(0, 0, 255), 1, QZ_RGB(254, 0, 1)},
        // 1*127/255 = 0 and 1*128/255 = 0: mixing a colour with itself can lose a step.
        {QZ_RGB(1, 1, 1), QZ_RGB(1, 1, 1), 128, QZ_RGB(0, 0, 0)},
        {QZ_RGB(200, 100, 50), QZ_RGB(10, 20, 30), 215, QZ_RGB(39, 31, 32)},
        {QZ_RGB(0x33, 0x66, 0x99), QZ_RGB(0xFF, 0xFF, 0xFF), 178, QZ_RGB(193, 208, 224)},
        {QZ_RGB(0x33, 0x66, 0x99), QZ_RGB(0xFF, 0xFF, 0xFF), 127, QZ_RGB(152, 178, 203)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CoolMix(c.a, c.b, c.w), c.expected) << std::hex << c.a << " " << c.b << " " << std::dec << c.w;
}

TEST_F(CoolInterface, CustomSchemeDerivesFromTheBaseColours) {
    CCoolInterface* ci = CI();
    const COLORREF window = QZ_RGB(250, 250, 240), midtone = QZ_RGB(200, 190, 180), highlight = QZ_RGB(40, 80, 160);
    ci->m_crWindow = window;
    ci->m_crMidtone = midtone;
    ci->m_crHighlight = highlight;
    ci->m_crTipBack = QZ_RGB(255, 255, 225);
    ci->ComputeColours(true);
    EXPECT_EQ(ci->m_crWindow, window);  // bases are kept in custom mode
    EXPECT_EQ(ci->m_crBackNormal, CoolMix(midtone, window, 215));
    EXPECT_EQ(ci->m_crBackSel, CoolMix(highlight, window, 178));
    EXPECT_EQ(ci->m_crBackCheck, CoolMix(highlight, window, 200));
    EXPECT_EQ(ci->m_crBackCheckSel, CoolMix(highlight, window, 127));
    EXPECT_EQ(ci->m_crMargin, CoolMix(midtone, window, 39));
    EXPECT_EQ(ci->m_crBorder, highlight);
    EXPECT_EQ(ci->m_crTipWarnings, 0x404040u);
    // The tool-tip colours come from the system again; the border mixes its background with black.
    EXPECT_EQ(ci->m_crTipBorder, CoolMix(ci->m_crTipBack, 0, 100));

    ci->ComputeColours(false);  // the bases come from the system again
    const QPalette palette = QGuiApplication::palette();
    EXPECT_EQ(Qc(ci->m_crWindow), palette.color(QPalette::Base));
    EXPECT_EQ(Qc(ci->m_crMidtone), palette.color(QPalette::Button));
    EXPECT_EQ(ci->m_crBackNormal, CoolMix(ci->m_crMidtone, ci->m_crWindow, 215));
}

TEST_F(CoolInterface, ColourKeys) {
    CCoolInterface* ci = CI();
    EXPECT_EQ(ci->ColourByKey("system.base.window"), &ci->m_crWindow);
    EXPECT_EQ(ci->ColourByKey("system.back.checked.selected"), &ci->m_crBackCheckSel);
    EXPECT_EQ(ci->ColourByKey("tooltip.warnings"), &ci->m_crTipWarnings);
    EXPECT_EQ(ci->ColourByKey("System.Base.Window"), nullptr);  // the engine lower-cases names first
    EXPECT_EQ(ci->ColourByKey("dialog.back"), nullptr);         // the engine's own colour
}

TEST_F(CoolInterface, FontsFallBackToTheInstalledCjkFace) {
    CCoolInterface* ci = CI();
    ci->MakeFonts();  // "宋体" at 10 pixels
    EXPECT_EQ(ci->m_fntNormal.family(), "Noto Sans CJK SC");
    EXPECT_EQ(QFontInfo(ci->m_fntNormal).family(), "Noto Sans CJK SC");
    EXPECT_EQ(ci->m_fntNormal.pixelSize(), 10);
    EXPECT_EQ(ci->m_fntCaption.pixelSize(), 12);
    EXPECT_EQ(ci->m_fntBold.weight(), QFont::Bold);
    EXPECT_TRUE(ci->m_fntBoldItalic.italic());
    EXPECT_TRUE(ci->m_fntUnder.underline());
    EXPECT_FALSE(ci->m_fntNormal.italic());

    ci->MakeFonts("DejaVu Sans", 14);
    EXPECT_EQ(QFontInfo(ci->m_fntNormal).family(), "DejaVu Sans");
    EXPECT_EQ(ci->m_fntCaption.pixelSize(), 16);
}

TEST_F(CoolInterface, CommandFromName) {
    CCoolInterface* ci = CI();
    ci->SetCommandName(2035, "ID_CHAT");
    ci->SetCommandName(7, "123");  // a name wins over the number it spells
    struct {
        const char* text;
        unsigned id;
    } cases[] = {
        {"ID_CHAT", 2035}, {"id_chat", 0},  {"4711", 4711},         {"123", 7},   {" 42", 42},
        {"12abc", 12},     {"abc", 0},      {"", 0},                {"-1", 0xFFFFFFFFu},
        {"99999999999", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(ci->CommandFromName(c.text), c.id) << c.text;
}

TEST_F(CoolInterface, ImageSetsAndStoredIcons) {
    CCoolInterface* ci = CI();
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    EXPECT_TRUE(ci->StoreIcon(10, red, QZ_IMAGES_16));
    EXPECT_TRUE(ci->StoreIcon(11, red, QZ_IMAGES_32));  // scaled to the set's size
    EXPECT_FALSE(ci->StoreIcon(12, red, 7));
    EXPECT_EQ(ci->FindImage(10, QZ_IMAGES_16), 0);
    EXPECT_EQ(ci->FindImage(10, QZ_IMAGES_32), -1);
    EXPECT_EQ(ci->FindImage(11, QZ_IMAGES_32), 0);
    EXPECT_EQ(ci->Image(0, QZ_IMAGES_32).size(), QSize(32, 32));
    EXPECT_EQ(ci->FindImage(10, 7), -1);

    // The library's own check mark is found even when no set holds it, and is then stored.
    EXPECT_EQ(ci->FindImage(QZ_ID_CHECKMARK, QZ_IMAGES_48), -1);
    EXPECT_FALSE(ci->LoadSkinIcon(QZ_ID_CHECKMARK, QZ_IMAGES_48).isNull());
    EXPECT_GE(ci->FindImage(QZ_ID_CHECKMARK, QZ_IMAGES_48), 0);
    EXPECT_TRUE(ci->LoadSkinIcon(999, QZ_IMAGES_16).isNull());

    ci->ReleaseImages();
    EXPECT_EQ(ci->FindImage(10, QZ_IMAGES_16), -1);
    EXPECT_EQ(ci->ImageCount(QZ_IMAGES_16), 0);
    EXPECT_EQ(ci->CommandFromName("ID_CHAT"), 0u);
}

TEST_F(CoolInterface, StripImportBindsCommandsToImages) {
    CCoolInterface* ci = CI();
    ci->SetCommandName(501, "ID_FIVE");
    // Eight 16-pixel images; image i is filled with grey level 10 * i, the mask colour green.
    QImage strip(8 * 16, 16, QImage::Format_RGB32);
    for (int i = 0; i < 8; ++i) {
        QPainter p(&strip);
        p.fillRect(i * 16, 0, 16, 16, QColor(10 * i, 10 * i, 10 * i));
    }
    strip.setPixel(0, 0, qRgb(0, 255, 0));
    QImage stored(16, 16, QImage::Format_ARGB32);
    stored.fill(Qt::blue);
    ci->StoreIcon(1, stored, QZ_IMAGES_16);  // the strip's base is 1

    const auto element = CXMLElement::LoadFromText(
        "<bitmap>"
        "<image id=\"100\"/>"                       // running index 0
        "<image index=\"3\" id=\"103\"/>"           // 3
        "<image id=\"104\"/>"                       // 4: after an index, the next one
        "<image index=\"x\" id=\"900\"/>"           // not a number: skipped, index stays
        "<image id=\"105\" id1=\"ID_FIVE\" id2=\"0\" id3=\"106\"/>"  // 5; id3 never read
        "<image index=\"0x7\" id=\"0\" id1=\"107\"/>"  // hexadecimal; id 0 still reads id1
        "<Image index=\"010\" id=\"108\"/>"          // octal: 8 (outside the strip, still mapped)
        "<other id=\"901\"/>"
        "</bitmap>");
    ASSERT_TRUE(element);
    ASSERT_TRUE(ci->ImportStrip(nullptr, element.get(), strip, QZ_RGB(0, 255, 0), QZ_IMAGES_16));
    EXPECT_EQ(ci->ImageCount(QZ_IMAGES_16), 9);
    struct {
        unsigned id;
        int index;
    } cases[] = {{100, 1}, {103, 4}, {104, 5}, {105, 6}, {501, 6}, {106, -1},
                 {900, -1}, {107, 8}, {108, 9}, {901, -1}};
    for (const auto& c : cases) EXPECT_EQ(ci->FindImage(c.id, QZ_IMAGES_16), c.index) << c.id;

    EXPECT_EQ(qAlpha(ci->Image(1, QZ_IMAGES_16).pixel(0, 0)), 0);  // the mask colour is transparent
    EXPECT_EQ(QColor(ci->Image(4, QZ_IMAGES_16).pixel(5, 5)), QColor(30, 30, 30));

    // A strip narrower than one image adds nothing; an unknown set maps nothing but succeeds.
    EXPECT_FALSE(ci->ImportStrip(nullptr, element.get(), QImage(8, 16, QImage::Format_RGB32), 0, QZ_IMAGES_16));
    EXPECT_TRUE(ci->ImportStrip(nullptr, element.get(), strip, 0, 5));
    EXPECT_EQ(ci->ImageCount(QZ_IMAGES_16), 9);
}

TEST_F(CoolInterface, BufferOnlyGrows) {
    CCoolInterface* ci = CI();
    ci->BufferDC(QSize(100, 20));
    EXPECT_EQ(ci->BufferSize(), QSize(100, 20));
    ci->BufferDC(QSize(50, 40));
    EXPECT_EQ(ci->BufferSize(), QSize(100, 40));
    ci->BufferDC(QSize(10, 10));
    EXPECT_EQ(ci->BufferSize(), QSize(100, 40));
    ci->ReleaseImages();
    EXPECT_EQ(ci->BufferSize(), QSize(0, 0));
}

TEST_F(CoolInterface, TileBitmapStartsAtTheOffset) {
    QPixmap tile(4, 4);
    {
        tile.fill(Qt::white);
        QPainter p(&tile);
        p.fillRect(0, 0, 1, 1, Qt::black);  // one black pixel per tile, at its corner
    }
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter p(&image);
    EXPECT_TRUE(CCoolInterface::TileBitmap(&p, QRect(5, 5, 10, 10), tile, 1, 2));
    EXPECT_FALSE(CCoolInterface::TileBitmap(&p, QRect(5, 5, 10, 10), QPixmap(), 0, 0));
    EXPECT_FALSE(CCoolInterface::TileBitmap(nullptr, QRect(5, 5, 10, 10), tile, 0, 0));
    p.end();
    // Tiles start at (4, 3): corners at x 8, 12 and y 7, 11.
    EXPECT_EQ(QColor(image.pixel(8, 7)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(12, 11)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(9, 7)), QColor(Qt::white));
    EXPECT_EQ(QColor(image.pixel(4, 3)), QColor(Qt::gray));  // outside the rectangle
    EXPECT_EQ(QColor(image.pixel(15, 15)), QColor(Qt::gray));
}

TEST_F(CoolInterface, WindowIconsAreReplaced) {
    CCoolInterface* ci = CI();
    QImage first(32, 32, QImage::Format_ARGB32), second(32, 32, QImage::Format_ARGB32);
    first.fill(Qt::red);
    second.fill(Qt::green);
    ci->StoreIcon(1, first, QZ_IMAGES_32);
    ci->StoreIcon(2, second, QZ_IMAGES_32);
    {
        QWidget window;
        EXPECT_FALSE(ci->ApplyWindowIcon(999, true, &window));
        EXPECT_TRUE(ci->ApplyWindowIcon(1, true, &window));
        EXPECT_TRUE(ci->ApplyWindowIcon(2, true, &window));
        EXPECT_EQ(ci->WindowIconCount(), 1);
        const QImage shown = window.windowIcon().pixmap(32, 32).toImage();
        EXPECT_EQ(QColor(shown.pixel(16, 16)), QColor(Qt::green));  // the first icon is gone
    }
    EXPECT_EQ(ci->WindowIconCount(), 0);  // a destroyed window leaves the record
}

}  // namespace
