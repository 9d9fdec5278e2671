// The resizable dialog's anchors and the skinned resizable dialog bases.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "CoolFixture.h"
#include "qzui/SkinDialog.h"
#include "qzui/SkinExports.h"
#include "qzui/SkinWindow.h"

namespace {

TEST(ResizableDialog, AnchorsMoveCornersByFractionsOfTheSizeChange) {
    CResizableDialog dlg(1234);
    EXPECT_EQ(dlg.GetTemplateId(), 1234u);
    dlg.resize(300, 200);
    auto* ok = new QPushButton(&dlg);
    ok->setGeometry(210, 160, 80, 30);
    auto* edit = new QLineEdit(&dlg);
    edit->setGeometry(10, 10, 280, 140);
    auto* half = new QLabel(&dlg);
    half->setGeometry(10, 160, 100, 20);
    auto* fixed = new QLabel(&dlg);
    fixed->setGeometry(5, 5, 10, 10);
    // With one anchor the control moves as a whole; with a second one for the bottom-right corner
    // it can stretch as well. A control without an anchor keeps its place.
    ASSERT_TRUE(dlg.AddAnchor(ok, CResizableDialog::BOTTOM_RIGHT));
    ASSERT_TRUE(dlg.AddAnchor(edit, CResizableDialog::TOP_LEFT, CResizableDialog::BOTTOM_RIGHT));
    ASSERT_TRUE(dlg.AddAnchor(half, CResizableDialog::BOTTOM_LEFT, CResizableDialog::BOTTOM_CENTER));
    QWidget stranger;
    // The widget is not a child of the dialog, so it is refused.
    EXPECT_FALSE(dlg.AddAnchor(&stranger, CResizableDialog::TOP_LEFT));

    dlg.show();  // a hidden window gets its size changes when it shows
    dlg.resize(400, 260);  // +100, +60
    EXPECT_EQ(ok->geometry(), QRect(310, 220, 80, 30));
    EXPECT_EQ(edit->geometry(), QRect(10, 10, 380, 200));
    // The left edge is tied to the left side and the right edge to the middle. Of the 100 added
    // pixels the right edge takes 50, so the width goes from 100 to 150. Both corners move down by
    // the full 60, from 160 to 220, and the height stays 20.
    EXPECT_EQ(half->geometry(), QRect(10, 220, 150, 20));
    EXPECT_EQ(fixed->geometry(), QRect(5, 5, 10, 10));

    dlg.resize(300, 200);  // back: the places they were anchored at
    EXPECT_EQ(ok->geometry(), QRect(210, 160, 80, 30));
    EXPECT_TRUE(dlg.RemoveAnchor(ok));
    // Without its anchor the button stays where the last layout put it, although the dialog grows
    // by 50.
    dlg.resize(350, 200);
    EXPECT_EQ(ok->geometry(), QRect(210, 160, 80, 30));

    dlg.SetMinTrackSize(QSize(250, 150));
    // The request is below the minimum in both directions, so each is raised to its limit.
    dlg.resize(100, 100);
    EXPECT_EQ(dlg.size(), QSize(250, 150));
    delete edit;  // a deleted control is forgotten
    // This runs the layout again after the deletion, when a leftover anchor would lead to freed
    // memory. There is nothing to compare; getting through the resize is the check.
    dlg.resize(320, 220);
}

// Counts the runs of the two creation steps and lets a test choose the result of the first, so
// that both the order and the failure path can be seen from outside.
class CountingDialog : public CResizableDialog {
public:
    int creates = 0, inits = 0, failWith = 0;

protected:
    // A result of 0 lets creation go on to OnInitDialog, while -1 ends it there.
    int OnCreate() override {
        ++creates;
        return failWith;
    }
    bool OnInitDialog() override {
        ++inits;
        return true;
    }
};

TEST(ResizableDialog, CreationRunsOnceAtTheFirstShow) {
    CountingDialog dlg;
    dlg.show();
    dlg.hide();
    dlg.show();
    EXPECT_EQ(dlg.creates, 1);
    EXPECT_EQ(dlg.inits, 1);
    CountingDialog failing;
    failing.failWith = -1;
    // The failure code of OnCreate comes back as the result of DoModal, and the dialog does not
    // count as created.
    EXPECT_EQ(failing.DoModal(), -1);
    EXPECT_FALSE(failing.IsCreated());
    EXPECT_EQ(failing.inits, 0);
}

// Sets up three skins over one frame picture. Two of them frame CMeetingDlg with different sizes,
// 30 high and 4 wide or 20 high and 6 wide, and the third names another window. A reload can thus
// change a dialog's frame or take it away.
class SkinDialogTest : public CoolFixture {
protected:
    void SetUp() override {
        CoolFixture::SetUp();
        Picture("skin/test/frame.png", Qt::red, 16);
        WriteSkin("skin/test/thin.xml", WindowSkin("CMeetingDlg", 30, 4));
        WriteSkin("skin/test/wide.xml", WindowSkin("CMeetingDlg", 20, 6));
        WriteSkin("skin/test/other.xml", WindowSkin("CSomethingElse", 20, 6));
    }
    // A window skin with top parts `top` high and left and right parts `side` wide.
    static QString WindowSkin(const QString& target, int top, int side) {
        // Part rectangles are x, y, width, height in the frame image.
        const QString parts =
            QString("<part name=\"TopLeft\" rect=\"0,0,%1,%2\"/><part name=\"Top\" rect=\"%1,0,1,%2\"/>"
                    "<part name=\"TopRight\" rect=\"%3,0,%1,%2\"/><part name=\"Left\" rect=\"0,%2,%1,1\"/>"
                    "<part name=\"Right\" rect=\"%3,%2,%1,1\"/>")
                .arg(side)
                .arg(top)
                .arg(side + 1);
        return "<windowSkins><windowSkin><target window=\"" + target + "\"/><parts>" + parts +
               "</parts><image path=\"frame.png\"/></windowSkin></windowSkins>";
    }
};

TEST_F(SkinDialogTest, SkinFramesTheSameClientArea) {
    // The engine must hold the skin before SkinMe looks it up by window name.
    Engine()->Apply("skin\\test\\thin.xml", QString());
    CSkinDialog dlg;
    dlg.resize(200, 100);
    EXPECT_EQ(dlg.GetSkin(), nullptr);
    ASSERT_TRUE(dlg.SkinMe("CMeetingDlg", 0));
    ASSERT_NE(dlg.GetSkin(), nullptr);
    EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dlg.size(), QSize(208, 130));  // 8 wider, 30 taller: no bottom parts
    // The client area keeps its 200 by 100 and is only shifted by the frame: 4 from the left, 30
    // from the top.
    EXPECT_EQ(dlg.contentsRect(), QRect(4, 30, 200, 100));

    // No skin of that name: the caption is back around the same client area.
    EXPECT_FALSE(dlg.SkinMe("CNoSuchDlg", 0));
    EXPECT_EQ(dlg.GetSkin(), nullptr);
    EXPECT_FALSE(dlg.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dlg.size(), QSize(200, 100));
    EXPECT_EQ(dlg.contentsRect(), QRect(0, 0, 200, 100));
}

TEST_F(SkinDialogTest, IconCommandSetsTheSmallIcon) {
    Engine()->Apply("skin\\test\\thin.xml", QString());
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    // The icon has to be stored under its command number before SkinMe is called with that number.
    ASSERT_TRUE(CI()->StoreIcon(4711, icon, QZ_IMAGES_16));
    CSkinDialog dlg;
    dlg.resize(120, 80);
    EXPECT_TRUE(dlg.SkinMe("CMeetingDlg", 4711));
    EXPECT_FALSE(dlg.windowIcon().isNull());
}

TEST_F(SkinDialogTest, DialogsTakeTheirSkinAgainWhenTheEngineReloads) {
    IMLoadSkin("skin\\test\\thin.xml", QString());
    CSkinDialog dlg;
    dlg.resize(200, 100);
    ASSERT_TRUE(dlg.SkinMe("CMeetingDlg", 0));
    dlg.show();
    // Kept to compare addresses after the reload, not to be used as an object then.
    const CSkinWindow* first = dlg.GetSkin();

    IMLoadSkin("skin\\test\\wide.xml", QString());
    ASSERT_NE(dlg.GetSkin(), nullptr);
    EXPECT_NE(dlg.GetSkin(), first);
    // The new size is worked out from the client area, not from the old window: 6 + 200 + 6 = 212
    // and 20 + 100 = 120.
    EXPECT_EQ(dlg.size(), QSize(212, 120));
    EXPECT_EQ(dlg.contentsRect().size(), QSize(200, 100));
    // Qt hides a widget when its window flags are changed, so a dialog that switches its frame
    // while open must end up shown again.
    EXPECT_TRUE(dlg.isVisible());

    // A reload without that skin: the dialog goes back to its own frame.
    IMLoadSkin("skin\\test\\other.xml", QString());
    EXPECT_EQ(dlg.GetSkin(), nullptr);
    EXPECT_EQ(dlg.size(), QSize(200, 100));
    // The dialog still knows its skin name after a reload that lacked it, and takes the frame
    // again without another SkinMe.
    IMLoadSkin("skin\\test\\thin.xml", QString());
    EXPECT_EQ(dlg.size(), QSize(208, 130));
    QZUnLoadSkin();
    EXPECT_EQ(dlg.GetSkin(), nullptr);
    EXPECT_FALSE(dlg.windowFlags().testFlag(Qt::FramelessWindowHint));

    // A reload behind the exports' back is noticed when the skin is next asked for.
    Engine()->Apply("skin\\test\\thin.xml", QString());
    ASSERT_TRUE(dlg.SkinMe("CMeetingDlg", 0));
    Engine()->Apply("skin\\test\\wide.xml", QString());
    // Apply on the engine does not tell the dialog anything. GetSkin notices the reload and fits
    // the new frame, so the size may be checked only after this call.
    ASSERT_NE(dlg.GetSkin(), nullptr);
    EXPECT_EQ(dlg.size(), QSize(212, 120));
}

TEST_F(SkinDialogTest, SkinDialogNeverErasesItsBackground) {
    // These attributes tell Qt that the dialog paints its whole area itself, so nothing is erased
    // beforehand. A paint routine that leaves out a region would show old pixels there.
    CSkinDialog dlg;
    EXPECT_TRUE(dlg.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_TRUE(dlg.testAttribute(Qt::WA_NoSystemBackground));
    EXPECT_FALSE(dlg.autoFillBackground());
}

TEST_F(SkinDialogTest, ChildDialogPaintsStaticsOnTheMainDialogColour) {
    CQZSkin* skin = CQZSkin::GetInstance();
    // Colour and brush are separate fields, and assigning one does not update the other, so both
    // are set.
    skin->m_clrMainDlgBk = QZ_RGB(10, 120, 200);
    skin->m_hMainDlgBkBrush = QBrush(QColor(10, 120, 200));
    QWidget host;
    host.resize(300, 200);
    auto* pane = new CSkinChildDialog(0, &host);
    EXPECT_FALSE(pane->isWindow());
    pane->setGeometry(0, 0, 300, 200);
    // The text is blank so that the pixel sampled below shows the background and not a letter.
    auto* label = new QLabel(QStringLiteral("   "), pane);
    label->setGeometry(10, 10, 100, 20);
    auto* edit = new QLineEdit(pane);
    edit->setGeometry(10, 50, 100, 24);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The grab takes in the child widgets too, so one picture serves for the three samples: (50,
    // 20) lies in the label, (50, 62) in the edit, and (200, 150) is clear of both.
    const QImage img = pane->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(50, 20)), QColor(10, 120, 200));   // on the static
    EXPECT_EQ(QColor(img.pixel(200, 150)), QColor(10, 120, 200));  // the pane itself
    EXPECT_NE(QColor(img.pixel(50, 62)), QColor(10, 120, 200));   // the edit keeps its colours
    EXPECT_EQ(QColor(img.pixel(50, 62)), edit->palette().color(QPalette::Base));
}

TEST_F(SkinDialogTest, ChildDialogMenusArePreparedForTheCoolMenu) {
    CSkinChildDialog pane;
    pane.resize(200, 200);
    pane.show();
    auto* menu = new QMenu(&pane);
    SetCoolActionCommand(menu->addAction(QStringLiteral("Chat")), 2035);
    EXPECT_FALSE(Menu()->IsPrepared(menu));
    // Opening a menu emits aboutToShow first, and that is when the pane prepares it. Just after
    // creation it is therefore still unprepared.
    menu->popup(pane.mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(Menu()->IsPrepared(menu));
    menu->close();
    // A menu made elsewhere and handed to the pane.
    auto* later = new QMenu;
    later->addAction(QStringLiteral("Call"));
    // The flags are passed on because setParent without them would clear the window flags and turn
    // the popup into a plain child widget. This menu already has its item when the pane gets it.
    later->setParent(&pane, later->windowFlags());
    emit later->aboutToShow();
    EXPECT_TRUE(Menu()->IsPrepared(later));
}

}  // namespace
