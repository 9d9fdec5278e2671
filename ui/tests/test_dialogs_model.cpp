// The skin-built dialog model: controls from skin records, ids, layout, size and caption
// from the skin, maximise and the drag back, a change of skin, freeing.
#include <QSignalSpy>
#include <QTest>

#include "DialogFixture.h"
#include "qzui/QZDlgModel.h"

namespace {

using namespace qzui;
using namespace qz::UI::Dialogs;

// Opens the state that the skin records produce: the record vectors, the control vectors whose
// entries own a control through pCtrl, and the sizes and drag flags. No behaviour is overridden,
// so the tests exercise the model as it is.
class ModelProbe : public CQZDlgModel {
public:
    using CQZDlgModel::CQZDlgModel;
    using CQZDlgModel::DoSize;
    using CQZDlgModel::m_bLButtonDown;
    using CQZDlgModel::m_bMaximized;
    using CQZDlgModel::m_bMinimized;
    using CQZDlgModel::m_btnClose;
    using CQZDlgModel::m_btnMax;
    using CQZDlgModel::m_btnMin;
    using CQZDlgModel::m_btnRestore;
    using CQZDlgModel::m_bDragging;
    using CQZDlgModel::m_bSizing;
    using CQZDlgModel::m_nBottomHeight;
    using CQZDlgModel::m_nDragLock;
    using CQZDlgModel::m_nMinHeight;
    using CQZDlgModel::m_nMinWidth;
    using CQZDlgModel::m_nTopHeight;
    using CQZDlgModel::m_vecDTranBtn;
    using CQZDlgModel::m_vecHyperLink;
    using CQZDlgModel::m_vecOwnBtn;
    using CQZDlgModel::m_vecOwnBtnInfo;
    using CQZDlgModel::m_vecOwnPngImage;
    using CQZDlgModel::m_vecPngBtn;
    using CQZDlgModel::m_vecSysBkBmp;
    using CQZDlgModel::OnCommand;
};

class DialogModel : public DialogFixture {
protected:
    // The pictures and the record file are written before LoadedSkin(), so they are in place when
    // the skin and the dialogs look for them.
    void SetUp() override {
        DialogFixture::SetUp();
        for (const char* name : {"btn", "btn_on", "d1", "d2", "e1", "e2"})
            Picture(QString("Res/dlg/%1.bmp").arg(name), Qt::darkGreen, 24);
        Picture("Res/dlg/png.png", Qt::darkCyan, 30);
        Picture("Res/dlg/pic.png", QColor(0, 200, 0), 10);
        QImage mark(40, 40, QImage::Format_RGB32);
        // The left half is (0xC0, 0xC0, 0xC0) and the right half (200, 0, 200). The painting test
        // relies on the grey half being left out and the other half being drawn.
        mark.fill(QColor(0xC0, 0xC0, 0xC0));
        for (int y = 0; y < 40; ++y)
            for (int x = 20; x < 40; ++x) mark.setPixel(x, y, qRgb(200, 0, 200));
        // A failed save ends SetUp here, before any skin is loaded, and the test body does not
        // run.
        ASSERT_TRUE(mark.save(Path("Res/dlg/mark.bmp")));
        WriteModelSkin(false);
        LoadedSkin();
    }

    // The per-type file of source type 1; "changed" gives other pictures and ids.
    void WriteModelSkin(bool changed) {
        // Changing the id as well as the pictures lets a test tell rebuilt controls from kept
        // ones.
        const QString own = changed ? "25" : "5";
        const QString d1 = changed ? "e1" : "d1", d2 = changed ? "e2" : "d2";
        // Source id 5 holds usable records next to ones that must be ignored: a SourceID of 0, an
        // empty NormalPath and a DTranBtnInfo without a partner. Ids 6 and 7 differ in whether
        // both dimensions are given. Here right and bottom are exclusive, so left 10 and right 90
        // give a width of 80, and negative values count from the far edge.
        Write("Res/resconf/dialogs.xml",
              "<allskin><SkinType><SourceType SourceTypeID=\"5\">"
              "<HeightInfo topheight=\"40\" bottomheight=\"30\"/>"
              "<SysBkBmp SourceID=\"1\" NormalPath=\"\\Res\\dlg\\btn.bmp\" left=\"0\" top=\"0\" right=\"-1\" bottom=\"40\"/>"
              "<SizeInfo NormalWidth=\"600\" NormalHeight=\"400\" MiniWidth=\"300\" MiniHeight=\"200\" CaptureHeight=\"40\"/>"
              "<OwnBtnInfo SourceID=\"" + own + "\" left=\"10\" top=\"50\" right=\"90\" bottom=\"74\" TextInfo=\"idbtnok\" "
              "TooTipInfo=\"link.help\" NormalPath=\"\\Res\\dlg\\btn.bmp\" OverPath=\"\\Res\\dlg\\btn_on.bmp\" "
              "NoFrameState=\"1\"/>"
              "<OwnBtnInfo SourceID=\"0\" left=\"1\" top=\"1\" right=\"2\" bottom=\"2\" NormalPath=\"\\Res\\dlg\\btn.bmp\"/>"
              "<OwnBtnInfo SourceID=\"6\" left=\"1\" top=\"1\" right=\"2\" bottom=\"2\" NormalPath=\"\"/>"
              "<DTranBtnInfo SourceID=\"7\" left=\"10\" top=\"-40\" right=\"50\" bottom=\"-10\" "
              "NormalPath=\"\\Res\\dlg\\" + d1 + ".bmp\"/>"
              "<DTranBtnInfo SourceID=\"8\" NormalPath=\"\\Res\\dlg\\" + d2 + ".bmp\"/>"
              "<DTranBtnInfo SourceID=\"9\" left=\"60\" top=\"-40\" right=\"100\" bottom=\"-10\" "
              "NormalPath=\"\\Res\\dlg\\" + d1 + ".bmp\"/>"
              "<DTranBtnInfo SourceID=\"10\" NormalPath=\"\\Res\\dlg\\" + d2 + ".bmp\"/>"
              "<DTranBtnInfo SourceID=\"11\" left=\"110\" top=\"-40\" right=\"150\" bottom=\"-10\" "
              "NormalPath=\"\\Res\\dlg\\d1.bmp\"/>"
              "<HyperLinkInfo SourceID=\"11\" left=\"-100\" top=\"60\" bHasLink=\"1\" bIsBold=\"1\" TextInfo=\"link.help\"/>"
              "<HyperLinkInfo SourceID=\"0\" left=\"1\" top=\"1\" TextInfo=\"link.help\"/>"
              "<PngBtnInfo SourceID=\"12\" left=\"-80\" top=\"10\" right=\"-50\" bottom=\"34\" "
              "NormalPath=\"\\Res\\dlg\\png.png\" stext=\"idbtnok\" sToolTipText=\"\" testalign=\"1\"/>"
              "<OwnPngInfo SourceID=\"13\" left=\"200\" top=\"100\" right=\"240\" bottom=\"140\" "
              "NormalPath=\"\\Res\\dlg\\pic.png\" bIsShow=\"1\"/>"
              "<OwnPngInfo SourceID=\"14\" left=\"250\" top=\"100\" right=\"290\" bottom=\"140\" "
              "NormalPath=\"\\Res\\dlg\\pic.png\" bIsShow=\"0\"/>"
              "<OwnBmpInfo SourceID=\"15\" left=\"300\" top=\"100\" right=\"340\" bottom=\"140\" "
              "NormalPath=\"\\Res\\dlg\\mark.bmp\"/>"
              "</SourceType>"
              "<SourceType SourceTypeID=\"6\"><SizeInfo NormalWidth=\"500\" NormalHeight=\"0\"/></SourceType>"
              "<SourceType SourceTypeID=\"7\"><SizeInfo NormalWidth=\"500\" NormalHeight=\"400\"/></SourceType>"
              "</SkinType></allskin>");
    }

    // The source id, first control id and style must be set before show(), which builds the
    // controls from them. A control's id is start plus its SourceID, for example 1000 + 5 = 1005.
    // The 400 x 300 geometry gives way to a SizeInfo record that has both dimensions.
    std::unique_ptr<ModelProbe> Shown(int type, int id, int style = 0x111, int start = 0) {
        auto dlg = std::make_unique<ModelProbe>();
        dlg->SetDialogSourceID(type, id);
        dlg->SetBtnStartID(start);
        dlg->SetSysbtnStyle(style);
        dlg->setGeometry(100, 100, 400, 300);
        dlg->show();
        return dlg;
    }
};

TEST_F(DialogModel, BuildsTheControlsOfTheSkinRecords) {
    auto dlg = Shown(1, 5, 0x111, 1000);
    // The skin replaces the size but leaves the top-left corner where the caller put it.
    EXPECT_EQ(dlg->geometry(), QRect(100, 100, 600, 400));
    EXPECT_EQ(dlg->m_nMinWidth, 300);
    EXPECT_EQ(dlg->m_nMinHeight, 200);
    EXPECT_EQ(dlg->GetCaptureHeight(), 40);
    EXPECT_EQ(dlg->m_nTopHeight, 40);
    EXPECT_EQ(dlg->m_nBottomHeight, 30);
    EXPECT_EQ(dlg->m_vecSysBkBmp.size(), 1u);
    // Records that make no control are still kept in the list, so the record count and the control
    // count differ.
    EXPECT_EQ(dlg->m_vecOwnBtnInfo.size(), 3u);

    // Only usable records make controls: SourceID > 0 and, for buttons, a picture.
    ASSERT_EQ(dlg->m_vecOwnBtn.size(), 1u);
    CTranBtn* own = dlg->m_vecOwnBtn[0].pCtrl.get();
    EXPECT_EQ(GetDlgItem(dlg.get(), 1005), own);
    EXPECT_EQ(own->geometry(), QRect(10, 50, 80, 24));
    EXPECT_EQ(own->text(), QString("确定"));
    EXPECT_EQ(own->toolTip(), "Help");
    EXPECT_EQ(own->GetNoFrameState(), 1);
    EXPECT_TRUE(own->GetBitmaps().paths[1].endsWith("Res/dlg/btn_on.bmp"));
    EXPECT_FALSE(own->HasSecondBitmaps());

    // Two pairs make two two-state buttons; the fifth record has no pair and makes none.
    ASSERT_EQ(dlg->m_vecDTranBtn.size(), 2u);
    // A pair takes its id and place from its first record, here 7 and 9. The second record
    // supplies the other state's pictures, which is why d2.bmp turns up in GetSecondBitmaps().
    EXPECT_EQ(GetDlgItem(dlg.get(), 1007), dlg->m_vecDTranBtn[0].pCtrl.get());
    EXPECT_EQ(GetDlgItem(dlg.get(), 1009), dlg->m_vecDTranBtn[1].pCtrl.get());
    // The unpaired DTranBtnInfo has SourceID 11 too. As it makes no control, the id belongs to the
    // link alone.
    EXPECT_EQ(GetDlgItem(dlg.get(), 1011 - 0), dlg->m_vecHyperLink.at(0).pCtrl.get());
    // Top and bottom are -40 and -10 in a height of 400, so the button runs from 360 to 390, which
    // is 30 rows.
    EXPECT_EQ(dlg->m_vecDTranBtn[0].pCtrl->geometry(), QRect(10, 360, 40, 30));
    EXPECT_EQ(dlg->m_vecDTranBtn[1].pCtrl->geometry(), QRect(60, 360, 40, 30));
    EXPECT_TRUE(dlg->m_vecDTranBtn[0].pCtrl->HasSecondBitmaps());
    EXPECT_TRUE(dlg->m_vecDTranBtn[0].pCtrl->GetSecondBitmaps().paths[0].endsWith("Res/dlg/d2.bmp"));
    EXPECT_TRUE(dlg->m_vecDTranBtn[0].pCtrl->text().isEmpty());

    ASSERT_EQ(dlg->m_vecHyperLink.size(), 1u);
    CHyperLink* link = dlg->m_vecHyperLink[0].pCtrl.get();
    const QFontMetrics metrics(link->LabelFont());
    EXPECT_EQ(link->GetLabel(), "Help");
    EXPECT_TRUE(link->HasLink());
    EXPECT_TRUE(link->LabelFont().bold());
    // The record gives no right or bottom, so the size comes from the text in the label's own bold
    // font plus 4 pixels each way. The left edge is 600 - 100 = 500.
    EXPECT_EQ(link->geometry(),
              QRect(500, 60, metrics.horizontalAdvance("Help") + 4, metrics.height() + 4));

    ASSERT_EQ(dlg->m_vecPngBtn.size(), 1u);
    PngButton* png = dlg->m_vecPngBtn[0].pCtrl.get();
    EXPECT_EQ(GetDlgItem(dlg.get(), 1012), png);
    // Both horizontal values are negative: 600 - 80 = 520 and 600 - 50 = 550, a width of 30.
    EXPECT_EQ(png->geometry(), QRect(520, 10, 30, 24));
    EXPECT_EQ(png->text(), QString("确定"));
    EXPECT_TRUE(png->toolTip().isEmpty());

    // The picture with bIsShow 0 is kept as a record as well; it is left out when painting.
    EXPECT_EQ(dlg->m_vecOwnPngImage.size(), 2u);
    EXPECT_EQ(GetDlgItem(dlg.get(), 88), &dlg->m_btnClose);
    EXPECT_EQ(dlg->m_btnClose.geometry(), QRect(569, 1, 30, 20));
}

TEST_F(DialogModel, LayoutFollowsTheEdgesAndMovesOnlyWhatChanged) {
    auto dlg = Shown(1, 5);
    PngButton* png = dlg->m_vecPngBtn.at(0).pCtrl.get();
    CTranBtn* two = dlg->m_vecDTranBtn.at(0).pCtrl.get();
    dlg->resize(700, 500);
    Render(dlg.get());  // a paint pass lays out
    // Controls placed by negative values keep their distance to the far edge: 700 - 80 = 620 here,
    // and 500 - 40 = 460 for the top of the two-state button.
    EXPECT_EQ(png->geometry(), QRect(620, 10, 30, 24));
    EXPECT_EQ(two->geometry(), QRect(10, 460, 40, 30));
    EXPECT_EQ(dlg->m_btnClose.geometry(), QRect(669, 1, 30, 20));

    // Outside an interactive resize a moved button is told so; during one it is not.
    png->SetMoveFlag(0);
    dlg->m_btnClose.SetMoveFlag(0);
    dlg->resize(720, 500);
    dlg->DoSize(0);
    EXPECT_EQ(png->GetMoveFlag(), 1);
    EXPECT_EQ(dlg->m_btnClose.GetMoveFlag(), 1);
    png->SetMoveFlag(0);
    dlg->resize(740, 500);
    // Stands in for a resize by the mouse. The pass still moves the button to 740 - 80 = 660 but
    // leaves its move flag alone, and it ends the sizing state.
    dlg->m_bSizing = true;
    dlg->DoSize(1);
    EXPECT_FALSE(dlg->m_bSizing);
    EXPECT_EQ(png->GetMoveFlag(), 0);
    EXPECT_EQ(png->geometry(), QRect(660, 10, 30, 24));
    // An unchanged pass moves nothing.
    dlg->DoSize(0);
    EXPECT_EQ(png->GetMoveFlag(), 0);
}

TEST_F(DialogModel, AnUnknownWindowHasOnlyItsBackgroundAndDragsFromAnywhere) {
    auto dlg = Shown(1, 99);
    EXPECT_EQ(dlg->geometry(), QRect(100, 100, 400, 300));
    EXPECT_TRUE(dlg->m_vecOwnBtn.empty());
    EXPECT_TRUE(dlg->m_vecPngBtn.empty());
    EXPECT_EQ(GetDlgItem(dlg.get(), 88), &dlg->m_btnClose);
    // Without a record the caption height equals the dialog height, which is what makes the whole
    // surface a drag handle.
    EXPECT_EQ(dlg->GetCaptureHeight(), 300);
    // Row 0 belongs to the top sizing edge, so a press there must not begin a caption drag.
    Mouse(dlg.get(), QEvent::MouseButtonPress, {50, 0});
    EXPECT_FALSE(dlg->m_bDragging);
    Mouse(dlg.get(), QEvent::MouseButtonRelease, {50, 0});
    Mouse(dlg.get(), QEvent::MouseButtonPress, {50, 296});  // the last row above the sizing edge
    EXPECT_TRUE(dlg->m_bDragging);
    Mouse(dlg.get(), QEvent::MouseButtonRelease, {50, 296});

    // A drag lock stops the caption drag.
    dlg->m_nDragLock = 1;
    Mouse(dlg.get(), QEvent::MouseButtonPress, {50, 100});
    EXPECT_FALSE(dlg->m_bDragging);
    // The press is still noted under a drag lock; it is the drag that is refused.
    EXPECT_TRUE(dlg->m_bLButtonDown);
}

TEST_F(DialogModel, SizeInfoResizesOnlyWithBothDimensions) {
    // A height of 0 makes the record's size unusable as a whole, so the width of 500 is not
    // applied on its own either.
    EXPECT_EQ(Shown(1, 6)->size(), QSize(400, 300));
    EXPECT_EQ(Shown(1, 7)->geometry(), QRect(100, 100, 500, 400));
}

TEST_F(DialogModel, DoubleClickAnywhereMaximisesOnlyWithTheMaximiseBit) {
    auto dlg = Shown(1, 5);
    // The point lies far below the 40-pixel caption, yet the double click counts, because this
    // dialog accepts it over its whole surface.
    Mouse(dlg.get(), QEvent::MouseButtonDblClick, {300, 300});
    EXPECT_TRUE(dlg->m_bMaximized);
    EXPECT_EQ(dlg->geometry(), dlg->screen()->availableGeometry());
    EXPECT_FALSE(dlg->m_btnMax.isVisible());
    EXPECT_TRUE(dlg->m_btnRestore.isVisible());
    Render(dlg.get());  // the restore button is laid out while maximised
    // Restore takes the place of maximise: 61 pixels from the right edge, as 339 is in a width of
    // 400.
    EXPECT_EQ(dlg->m_btnRestore.geometry(), QRect(dlg->width() - 61, 1, 30, 20));
    Mouse(dlg.get(), QEvent::MouseButtonDblClick, {300, 300});
    EXPECT_FALSE(dlg->m_bMaximized);
    EXPECT_EQ(dlg->geometry(), QRect(100, 100, 600, 400));

    // Without the maximise bit both routes, the double click and the command itself, must leave
    // the geometry alone.
    auto fixed = Shown(1, 5, 0x101);
    Mouse(fixed.get(), QEvent::MouseButtonDblClick, {300, 300});
    fixed->OnCommand(IDC_SYSBTN_MAX, BN_CLICKED);
    EXPECT_FALSE(fixed->m_bMaximized);
    EXPECT_EQ(fixed->geometry(), QRect(100, 100, 600, 400));
}

TEST_F(DialogModel, DraggingAMaximisedDialogRestoresItUnderTheCursor) {
    auto dlg = Shown(1, 7);  // 500 x 400 normal
    // Positions are taken relative to the work area, so the test does not depend on where that
    // area begins.
    const QRect area = dlg->screen()->availableGeometry();
    dlg->m_btnMax.click();
    ASSERT_TRUE(dlg->m_bMaximized);

    MouseScreen(dlg.get(), QEvent::MouseButtonPress, area.topLeft() + QPoint(300, 10));
    MouseScreen(dlg.get(), QEvent::MouseMove, area.topLeft() + QPoint(302, 12));
    EXPECT_FALSE(dlg->m_bMaximized);
    EXPECT_TRUE(dlg->m_btnMax.isVisible());
    EXPECT_FALSE(dlg->m_btnRestore.isVisible());
    // Its middle under the cursor, its top 20 pixels above it.
    EXPECT_EQ(dlg->geometry(), QRect(area.x() + 302 - 250, area.y() + 12 - 20, 500, 400));
    // The drag goes on with the restored window.
    MouseScreen(dlg.get(), QEvent::MouseMove, area.topLeft() + QPoint(312, 17));
    // The cursor moved by (10, 5) and the corner does the same, from (52, -8) to (62, -3).
    EXPECT_EQ(dlg->pos(), QPoint(area.x() + 312 - 250, area.y() + 17 - 20));
    MouseScreen(dlg.get(), QEvent::MouseButtonRelease, area.topLeft() + QPoint(312, 17));

    // Near the screen's right edge it stays inside the screen; near the left edge too.
    for (int x : {area.width() - 6, 5}) {
        dlg->m_btnMax.click();
        ASSERT_TRUE(dlg->m_bMaximized);
        MouseScreen(dlg.get(), QEvent::MouseButtonPress, area.topLeft() + QPoint(x, 20));
        MouseScreen(dlg.get(), QEvent::MouseMove, area.topLeft() + QPoint(x + 1, 20));
        const int left = x > 100 ? area.x() + area.width() - 500 : area.x();
        EXPECT_EQ(dlg->geometry(), QRect(left, area.y(), 500, 400)) << x;
        // Ends the drag, so that the next round starts from a plain maximise click.
        MouseScreen(dlg.get(), QEvent::MouseButtonRelease, area.topLeft() + QPoint(x + 1, 20));
    }
}

TEST_F(DialogModel, MinimiseButtonMinimisesAndTheFlagClearsOnRestore) {
    auto dlg = Shown(1, 5);
    // A nonzero lock shows that minimising resets it, so that dragging works again once the window
    // is back.
    dlg->m_nDragLock = 3;
    dlg->m_btnMin.click();
    EXPECT_EQ(dlg->m_nDragLock, 0);
    EXPECT_TRUE(dlg->m_bMinimized);
    // The dialog's own flag is set within the click; the window state is read after pending events
    // have run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg->isMinimized());
    dlg->showNormal();
    EXPECT_FALSE(dlg->m_bMinimized);
}

TEST_F(DialogModel, AChangeOfSkinBuildsTheControlsAgain) {
    auto dlg = Shown(1, 5, 0x111, 100);
    ASSERT_NE(GetDlgItem(dlg.get(), 105), nullptr);
    EXPECT_EQ(Pixel(Render(dlg.get()), 300, 300), QColor(0, 0, 255));

    // The new records must be on disk before the skin changes and the dialog rebuilds from them.
    // With a start of 100, the button's id goes from 105 to 125.
    WriteModelSkin(true);
    CQZSkin::GetInstance()->ChangeSkin(QString(), 1, -1);
    dlg->changeskin();
    // The old id must be gone, or commands could still reach a control of the previous skin.
    EXPECT_EQ(GetDlgItem(dlg.get(), 105), nullptr);
    ASSERT_EQ(dlg->m_vecOwnBtn.size(), 1u);
    EXPECT_EQ(GetDlgItem(dlg.get(), 125), dlg->m_vecOwnBtn[0].pCtrl.get());
    EXPECT_TRUE(dlg->m_vecDTranBtn.at(0).pCtrl->GetBitmaps().paths[0].endsWith("Res/dlg/e1.bmp"));
    EXPECT_TRUE(dlg->m_vecDTranBtn.at(0).pCtrl->GetSecondBitmaps().paths[0].endsWith("Res/dlg/e2.bmp"));
    EXPECT_EQ(GetDlgItem(dlg.get(), 88), &dlg->m_btnClose);
    EXPECT_EQ(Pixel(Render(dlg.get()), 300, 300), QColor(0, 255, 0));  // the green skin's colour
}

TEST_F(DialogModel, ClosingFreesRecordsControlsAndSystemButtons) {
    auto dlg = Shown(1, 5);
    QSignalSpy finished(dlg.get(), &QDialog::finished);
    dlg->m_btnClose.click();
    // Closing is a posted request, so the freeing is checked after the event loop has handled it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(dlg->m_vecOwnBtn.empty());
    EXPECT_TRUE(dlg->m_vecOwnBtnInfo.empty());
    EXPECT_TRUE(dlg->m_vecHyperLink.empty());
    EXPECT_TRUE(dlg->m_vecOwnPngImage.empty());
    EXPECT_FALSE(dlg->m_btnClose.IsWindow());
    // The start id is 0 here, so 12 is the PNG button's SourceID itself.
    EXPECT_EQ(GetDlgItem(dlg.get(), 12), nullptr);
}

TEST_F(DialogModel, PaintsBackgroundBitmapsAndPictures) {
    auto dlg = Shown(1, 5);
    dlg->SetHasTitleImage(true, false);
    const QImage image = Render(dlg.get());
    EXPECT_EQ(Pixel(image, 150, 300), QColor(0, 0, 255));    // SSDialog's background
    // This point and the title picture's lie within the SysBkBmp rectangle, which spans rows 0 to
    // 40, so they also show that the bitmap does not cover the frame or the title picture.
    EXPECT_EQ(Pixel(image, 300, 0), QColor(255, 128, 0));    // frame
    EXPECT_EQ(Pixel(image, 4, 4), QColor(255, 0, 0));        // title picture at (3, 3)
    EXPECT_EQ(Pixel(image, 220, 120), QColor(0, 200, 0));    // shown picture, stretched
    // The last pixel of the 40 x 40 target. Unstretched, the 10 x 10 picture would end at column
    // 209 and row 109.
    EXPECT_EQ(Pixel(image, 239, 139), QColor(0, 200, 0));
    EXPECT_EQ(Pixel(image, 270, 120), QColor(0, 0, 255));    // a picture not shown
    // The target starts at x = 300 and has the bitmap's own width, so 305 is its column 5 in the
    // grey half and 330 its column 30 in the coloured half.
    EXPECT_EQ(Pixel(image, 305, 120), QColor(0, 0, 255));    // the bitmap's transparent half
    EXPECT_EQ(Pixel(image, 330, 120), QColor(200, 0, 200));
}

}  // namespace
