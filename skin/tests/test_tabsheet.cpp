// The tab sheet and the group box on the offscreen platform, with a small skin whose tab
// pictures are plain colours.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <vector>

#include "MsgReceiver.h"
#include "SkinFixture.h"
#include "qzui/WndMsg.h"
#include "skin/SxGroupBox.h"
#include "skin/TabSheet.h"

namespace {

using Receiver = MsgReceiver;

class TabSheetTest : public SkinFixture {
protected:
    void SetUp() override {
        SkinFixture::SetUp();
        CQZSkin* skin = Loaded();
        for (int i = 0; i < CTabSheet::BMP_COUNT; ++i)
            Picture(QStringLiteral("Res/tabsheet/%1").arg(CTabSheet::kBitmapFiles[i]), Colour(i), 20);
        skin->m_strTabSheetPath = Path("Res/tabsheet");
        parent = std::make_unique<Receiver>();
        parent->resize(400, 300);
        sheet = new CTabSheet(parent.get());
        sheet->setGeometry(0, 0, 400, 300);
        for (int i = 0; i < 4; ++i) {
            pages[i] = new QWidget(sheet);
            sheet->AddPage(QStringLiteral("Tab %1").arg(i), pages[i], i == 1 ? 2 : i == 2 ? 5 : 0, 100 + unsigned(i));
        }
        parent->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.get()));
    }
    static QColor Colour(int i) { return QColor(QColor::fromHsv(i * 25, 200, 220).rgb()); }
    void Press(QPoint p) {
        QTest::mouseClick(sheet, Qt::LeftButton, {}, p);
        QCoreApplication::sendPostedEvents(parent.get());
    }
    QPoint TabCentre(int i) const { return sheet->TabRect(i).center(); }

    std::unique_ptr<Receiver> parent;
    CTabSheet* sheet = nullptr;
    QWidget* pages[4] = {};
};

TEST(TabLabel, CuttingTable) {
    const QString forty(40, u'x');
    struct Case {
        QString label;
        int textWidth, tabWidth;
        QString expected;
    } cases[] = {
        {forty, 300, 120, QString(13, u'x') + ".."},
        {forty, 300, 10, ".."},   // narrower than the dots: never a negative length
        {forty, 300, 0, ".."},
        {forty, 120, 120, forty},  // it fits
        {"abc", 30, 120, "abc"},
        {"", 0, 120, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tabWidth);
        EXPECT_EQ(skin::CutTabLabel(c.label, c.textWidth, c.tabWidth), c.expected);
    }
}

TEST_F(TabSheetTest, PicturesComeFromTheSkinFolder) {
    for (int i = 0; i < CTabSheet::BMP_COUNT; ++i) EXPECT_EQ(sheet->GetBitmap(CTabSheet::Bitmap(i)).pixelColor(3, 3), Colour(i)) << i;
    // The current tab of style 0 shows its picture.
    const QImage shot = sheet->grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, 10), Colour(CTabSheet::BMP_ON));
    // A missing file leaves its slot empty.
    Remove("Res/tabsheet/you.bmp");
    CTabSheet other;
    EXPECT_TRUE(other.GetBitmap(CTabSheet::BMP_RIGHT).isNull());
    EXPECT_FALSE(other.GetBitmap(CTabSheet::BMP_LEFT).isNull());
}

TEST_F(TabSheetTest, SelectionAndPages) {
    EXPECT_EQ(sheet->GetTabCount(), 4);
    EXPECT_EQ(sheet->GetCurSel(), 0);
    EXPECT_TRUE(pages[0]->isVisible());
    EXPECT_FALSE(pages[1]->isVisible());
    EXPECT_EQ(pages[0]->geometry(), QRect(0, 21, 399, 278));
    EXPECT_EQ(sheet->SetCurSel(4), -1);  // the count is no position
    EXPECT_EQ(sheet->SetCurSel(-1), -1);
    EXPECT_EQ(sheet->GetCurSel(), 0);
    EXPECT_EQ(sheet->SetCurSel(3), 0);
    EXPECT_EQ(sheet->GetCurSel(), 3);
    EXPECT_TRUE(pages[3]->isVisible());
    EXPECT_FALSE(pages[0]->isVisible());
    // The current tab, not the first visible page, even while the sheet is hidden.
    parent->hide();
    EXPECT_EQ(sheet->GetCurSel(), 3);
    parent->show();

    EXPECT_EQ(sheet->GetTabIDByWnd(pages[2]), 2);
    QWidget stranger;
    EXPECT_EQ(sheet->GetTabIDByWnd(&stranger), -1);
    EXPECT_EQ(sheet->GetTabIDByWnd(nullptr), -1);
    EXPECT_EQ(sheet->GetWndByTabID(1), pages[1]);
    EXPECT_EQ(sheet->GetWndByTabID(4), nullptr);
    EXPECT_EQ(sheet->GetTabUserID(2), 102u);
    sheet->SetTabLabel(1, "Renamed");
    sheet->SetTabLabel(9, "Ignored");
    EXPECT_EQ(sheet->GetTabLabel(1), "Renamed");
}

TEST_F(TabSheetTest, RemovingPages) {
    sheet->SetCurSel(3);
    sheet->RemovePage(3);  // the last, current tab: the one before it becomes current
    EXPECT_EQ(sheet->GetTabCount(), 3);
    EXPECT_EQ(sheet->GetCurSel(), 2);
    EXPECT_TRUE(pages[2]->isVisible());
    EXPECT_NE(pages[3]->parent(), nullptr);  // the window is the owner's

    // What names no page changes nothing.
    QWidget stranger;
    sheet->RemovePage(&stranger);
    sheet->RemovePage(7);
    sheet->RemovePage(-1);
    EXPECT_EQ(sheet->GetTabCount(), 3);
    EXPECT_EQ(sheet->GetCurSel(), 2);

    sheet->RemovePage(pages[0]);
    EXPECT_EQ(sheet->GetTabCount(), 2);
    EXPECT_EQ(sheet->GetCurSel(), 0);  // the removed position
    EXPECT_EQ(sheet->GetWndByTabID(0), pages[1]);

    // The close message removes the current tab.
    sheet->SetCurSel(1);
    qzui::PostMessageTo(sheet, skin::WM_TABSHEET_CLOSE);
    QCoreApplication::sendPostedEvents(sheet);
    EXPECT_EQ(sheet->GetTabCount(), 1);
    EXPECT_EQ(sheet->GetWndByTabID(0), pages[1]);
    qzui::SendMessageTo(sheet, skin::WM_TABSHEET_CLOSE);
    EXPECT_EQ(sheet->GetTabCount(), 0);
    EXPECT_EQ(sheet->GetCurSel(), -1);
    qzui::SendMessageTo(sheet, skin::WM_TABSHEET_CLOSE);  // nothing left to remove
    EXPECT_EQ(sheet->GetTabCount(), 0);
}

TEST_F(TabSheetTest, PressesPostByKind) {
    Press(TabCentre(1));  // kind 2
    EXPECT_EQ(sheet->GetCurSel(), 1);
    EXPECT_EQ(parent->messages, (std::vector<uint32_t>{skin::WM_TABSHEET_PRESSED}));
    Press(TabCentre(1));  // now current: nothing
    EXPECT_EQ(parent->messages.size(), 1u);
    Press(TabCentre(2));  // kind 5
    EXPECT_EQ(parent->messages.back(), skin::WM_TABSHEET_ACTIVATED);
    Press(TabCentre(3));  // kind 0
    EXPECT_EQ(parent->messages.size(), 2u);
    EXPECT_EQ(sheet->GetCurSel(), 3);
    // No tab, or a tab without a page, changes nothing.
    sheet->AddPage("Empty", nullptr, 2, 9);
    Press(TabCentre(4));
    Press(QPoint(395, 10));
    Press(QPoint(20, 150));
    EXPECT_EQ(sheet->GetCurSel(), 3);
    EXPECT_EQ(parent->messages.size(), 2u);
}

TEST_F(TabSheetTest, StyleOneSitsAtTheBottom) {
    sheet->SetTabStyle(CTabSheet::TABSTYLE_BOTTOM);
    EXPECT_EQ(sheet->TabRect(0), QRect(10, 299 - 20, 120, 20));
    EXPECT_EQ(pages[0]->geometry(), QRect(0, 0, 399, 279));
    Press(QPoint(10 + 120 + 60, 5));  // where the tabs of style 0 were
    EXPECT_EQ(sheet->GetCurSel(), 0);
    Press(QPoint(10 + 120 + 60, 290));
    EXPECT_EQ(sheet->GetCurSel(), 1);
    // The right end of a tab belongs to it, where it is drawn (from x = 10).
    Press(QPoint(125, 290));
    EXPECT_EQ(sheet->GetCurSel(), 0);
    Press(QPoint(10 + 120 + 5, 290));
    EXPECT_EQ(sheet->GetCurSel(), 1);
    EXPECT_EQ(parent->messages.size(), 2u);  // tab 1 is of kind 2, pressed twice
    // The tab row of the other styles, and no row at all.
    sheet->SetTabStyle(CTabSheet::TABSTYLE_FLAT);
    EXPECT_EQ(sheet->TabAt(QPoint(130, 5)), 1);
    sheet->SetTabArea(false);
    EXPECT_EQ(sheet->GetTabHeight(), 0);
    EXPECT_EQ(sheet->TabAt(QPoint(130, 5)), -1);
    sheet->SetTabWidth(60);
    sheet->SetTabArea(true);
    EXPECT_EQ(sheet->TabAt(QPoint(130, 5)), 2);
}

TEST(GroupBox, Normalisation) {
    CSxGroupBox box;
    const struct {
        int in, align;
    } aligns[] = {{5, 0x100}, {0x100, 0x100}, {0x200, 0x200}, {0x300, 0x300}, {0, 0x100}, {0x400, 0x100}};
    for (const auto& c : aligns) {
        box.SetTextAlign(c.in);
        EXPECT_EQ(box.GetTextAlign(), c.align) << c.in;
    }
    const struct {
        int in, style;
    } styles[] = {{0, 11}, {11, 11}, {12, 12}, {0x8000, 0x8000}, {13, 11}};
    for (const auto& c : styles) {
        box.SetLineStyle(c.in);
        EXPECT_EQ(box.GetLineStyle(), c.style) << c.in;
    }
    COLORREF line = 0, shadow = 0;
    box.SetBoxColors(QZ_RGB(1, 2, 3), 0);
    box.GetBoxColors(line, shadow);
    EXPECT_EQ(line, QZ_RGB(1, 2, 3));
    EXPECT_EQ(shadow, QZ_RGB(112, 203, 198));  // 0 takes the disabled-state colour
}

TEST(GroupBox, AttachTakesTheStyles) {
    const struct {
        uint32_t style, ex;
        int align;
        QRect box;
        bool hidden;
    } cases[] = {
        {0, 0, 0x100, QRect(0, 0, 200, 100), false},
        {0x300, 0, 0x300, QRect(0, 0, 200, 100), false},
        {0x200, CSxGroupBox::EX_DLGMODALFRAME, 0x200, QRect(3, 4, 193, 92), false},
        {0, CSxGroupBox::EX_CLIENTEDGE, 0x100, QRect(2, 3, 195, 94), false},
        {0, CSxGroupBox::EX_STATICEDGE, 0x100, QRect(1, 2, 197, 96), false},
        {0, 0x40, 0x100, QRect(0, 0, 200, 100), true},
        {0, 0x80, 0x100, QRect(0, 0, 200, 100), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ex);
        CSxGroupBox box;
        box.resize(200, 100);
        box.SetLineStyle(CSxGroupBox::LINE_SINGLE);
        box.Attach("Caption", c.style, c.ex);
        EXPECT_EQ(box.GetText(), "Caption");
        EXPECT_EQ(box.GetTextAlign(), c.align);
        EXPECT_EQ(box.GetBoxRect(), c.box);
        EXPECT_EQ(box.IsCaptionHidden(), c.hidden);
        EXPECT_EQ(box.GetLineStyle(), CSxGroupBox::LINE_ETCHED);
    }
}

TEST(GroupBox, PaintsItsLinesAroundTheCaption) {
    CSxGroupBox box;
    box.resize(200, 100);
    box.Attach("Caption", 0, 0);
    box.SetLineStyle(CSxGroupBox::LINE_SINGLE);
    box.SetLineThickness(1);
    const QImage img = box.grab().toImage();
    const int y = box.fontMetrics().height() / 2 - 1;
    const QColor line(112, 203, 198);
    EXPECT_EQ(img.pixelColor(2, y), line);   // the top, left of the caption
    EXPECT_EQ(img.pixelColor(0, 60), line);  // the left side
    EXPECT_EQ(img.pixelColor(100, 99), line);  // the bottom
    EXPECT_NE(img.pixelColor(20, y), line);  // the caption's gap
}

}  // namespace
