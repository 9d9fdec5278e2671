// The message view base: the size rule and badge of inserted pictures, replacing every
// object of an id, and the picture viewer on a selected picture.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "MsgViewSupport.h"
#include "ShowImageDlg.h"

using namespace chattest;

namespace {

// Record writes m_mapImagePath directly, so a test decides which picture ids have a file behind
// them, and Selected passes on the id from SelectedObject, which is -1 when no picture is
// selected.
class TestView : public CDlgMsgViewBase {
public:
    TestView() { WatchViewer(); }
    void Record(int id, const QString& path) { m_mapImagePath[id] = path.toStdString(); }
    int Selected() const { return SelectedObject(); }
};

// The application has to exist before the skin is touched, and the skin path is set before each
// test because the broken-picture check reads its bitmap from the same QZ_TEST_BIN folder.
// Unloading the skin afterwards makes each test start from a fresh one.
class MsgViewBase : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        CQZSkin::GetInstance()->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
    }
    void TearDown() override { CQZSkin::UnLoadSkin(); }
    // The file name is built from the size alone, so a second call with the same size in one test
    // overwrites the first file. The default colour has green 200, the value the badge test looks
    // for. The write is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    QString Picture(int w, int h, QColor c = QColor(0, 200, 0)) {
        const QString path = dir.filePath(QStringLiteral("p%1x%2.png").arg(w).arg(h));
        EXPECT_TRUE(WritePicture(path, w, h, c));
        return path;
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(MsgViewBase, WidePicturesAreHalvedToThePaneAndBadged) {
    const QImage badge = CChatmsgViewBase::Badge();
    ASSERT_FALSE(badge.isNull());
    // A picture at least as wide as the pane is scaled to half the pane when fit is set: 2000 in
    // 500 gives 250, and 80 * 250 / 2000 gives 10. Equal width already counts as too wide (500 in
    // 500), while 400 in 500 is left alone. For 61 in 60 the width is 30 and the expected height
    // 40, where the exact ratio would give 39.3. Without fit nothing is scaled or badged.
    const struct {
        int picture, pane;
        bool fit;
        int width, height;  // of an 80-pixel-high picture
        bool badged;
    } cases[] = {
        {400, 500, true, 400, 80, false}, {2000, 500, true, 250, 10, true}, {500, 500, true, 250, 40, true},
        {61, 60, true, 30, 40, true},     {2000, 500, false, 2000, 80, false},
    };
    for (const auto& c : cases) {
        CChatmsgViewBase view;
        // The pane width decides the scaling, so it must be set before the picture is inserted.
        view.resize(c.pane, 300);
        view.InsertImage(Picture(c.picture, 80), 1000, false, c.fit);
        const auto objects = Objects(view.document());
        ASSERT_EQ(objects.size(), 1u) << c.picture << "/" << c.pane;
        const QImage shown = ObjectImage(view.document(), objects[0].position).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown.width(), c.width) << c.picture << "/" << c.pane;
        EXPECT_EQ(shown.height(), c.height);
        // Every badge pixel that is not near-white lies on the lower right corner.
        int drawn = 0;
        for (int y = 0; y < badge.height(); ++y)
            for (int x = 0; x < badge.width(); ++x) {
                const int sx = shown.width() - badge.width() + x, sy = shown.height() - badge.height() + y;
                // The badge is aligned to the lower right corner, so on a picture smaller than the
                // badge its upper or left part falls outside. With a badge 16 high on a picture 10
                // high, y = 0 would give sy = -6.
                if (sx < 0 || sy < 0) continue;
                const QRgb b = badge.pixel(x, y), s = shown.pixel(sx, sy);
                // Where the badge is transparent, or no badge is expected, the picture's own green
                // must still show; elsewhere the badge colour must match exactly, alpha left out.
                if (!c.badged || chatmsg::IsBadgeTransparent(b)) {
                    EXPECT_EQ(qGreen(s), 200) << x << "," << y;
                } else {
                    EXPECT_EQ(s & 0xFFFFFF, b & 0xFFFFFF);
                    ++drawn;
                }
            }
        // Guards against a badge check that passes because hardly any opaque badge pixel was
        // compared.
        if (c.badged) {
            EXPECT_GT(drawn, 50);
        }
    }
}

TEST_F(MsgViewBase, ReplacingAnIdReplacesEveryObjectOfIt) {
    CChatmsgViewBase view;
    view.resize(500, 300);
    const QString small = Picture(10, 10, Qt::gray);
    view.InsertImage(small, 5, false, false);
    view.InsertImage(small, 6, false, false);
    view.InsertImage(small, 5, false, false);
    // With the third argument true the call replaces instead of appending: both objects of id 5
    // change to 40 by 20, id 6 between them keeps its size, and the count stays at three. The
    // earlier calls with false appended even though id 5 was already there.
    view.InsertImage(Picture(40, 20, Qt::blue), 5, true, true);
    auto objects = Objects(view.document());
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0].size, QSize(40, 20));
    EXPECT_EQ(objects[1].size, QSize(10, 10));
    EXPECT_EQ(objects[2].size, QSize(40, 20));
    EXPECT_EQ(objects[0].value, 5);
    EXPECT_EQ(objects[2].value, 5);

    // A picture that does not decode shows the broken picture, not the placeholder for ever.
    QFile bad(dir.filePath("bad.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    view.InsertImage(bad.fileName(), 6, true, true);
    objects = Objects(view.document());
    const QImage error(QStringLiteral(QZ_TEST_BIN "/Res/IM/errorBmp.bmp"));
    EXPECT_EQ(objects[1].size, error.size());
    EXPECT_EQ(objects[1].value, 6);
}

TEST_F(MsgViewBase, TheViewerOpensOnOneSelectedRecordedPictureOnly) {
    TestView view;
    view.resize(500, 300);
    view.show();
    CChatmsgViewBase& v = view.Viewer();
    // Text ahead of the picture makes the position before it valid for the two-character selection
    // below.
    v.AppendMessage(QStringLiteral("ab"), QString(), 0, 0, 0);
    const QString pic = Picture(30, 20);
    v.InsertImage(pic, 9, false, true);
    view.Record(9, pic);
    v.InsertImage(pic, 10, false, true);  // a picture without a recorded file
    const auto objects = Objects(v.document());
    ASSERT_EQ(objects.size(), 2u);
    // Counts the viewer dialogs that are children of the view, so it shows both an opening and a
    // dialog left behind.
    const auto viewers = [&] { return view.findChildren<CShowImageDlg*>().size(); };

    // Three selections that must open nothing: an empty one at the picture, one that takes in the
    // character before it as well, and a picture whose id 10 has no recorded path.
    v.SetSel(objects[0].position, objects[0].position);
    view.OpenSelectedImage();
    v.SetSel(objects[0].position - 1, objects[0].position + 1);
    view.OpenSelectedImage();
    v.SetSel(objects[1].position, objects[1].position + 1);
    view.OpenSelectedImage();
    EXPECT_EQ(viewers(), 0);

    // An inline object takes one character in a text document, so this range is exactly the
    // picture.
    v.SetSel(objects[0].position, objects[0].position + 1);
    view.OpenSelectedImage();
    ASSERT_EQ(viewers(), 1);
    CShowImageDlg* dlg = view.findChildren<CShowImageDlg*>().front();
    EXPECT_EQ(dlg->PictureSize(), QSize(30, 20));
    EXPECT_TRUE(dlg->isVisible());
    // A closed viewer must not remain as a child of the view; Drain runs before the count is taken
    // again.
    dlg->close();
    Drain();
    EXPECT_EQ(viewers(), 0);
}

// A person clicks the picture itself: the click selects it and a double click opens the viewer;
// a click beside it selects nothing.
TEST_F(MsgViewBase, AClickOnAPictureSelectsItAndADoubleClickOpensTheViewer) {
    TestView view;
    view.resize(500, 300);
    view.show();
    CChatmsgViewBase& v = view.Viewer();
    v.AppendMessage(QStringLiteral("before "), QString(), 0, 0, 0);
    const QString pic = Picture(60, 40);
    v.InsertImage(pic, 9, false, true);
    view.Record(9, pic);
    v.AppendMessage(QStringLiteral(" after the picture"), QString(), 0, 0, 0);
    const auto objects = Objects(v.document());
    ASSERT_EQ(objects.size(), 1u);
    QTextCursor at(v.document());
    at.setPosition(objects[0].position);
    const QRect left = v.cursorRect(at);
    // The cursor rectangle before the picture gives its left edge and the bottom of its line. Half
    // of 60 to the right and half of 40 upwards lands in the middle of the picture.
    const QPoint middle(left.left() + 30, left.bottom() - 20);
    const auto viewers = [&] { return view.findChildren<CShowImageDlg*>().size(); };

    // cursorRect gives viewport coordinates, so the clicks must go to the viewport and not to the
    // view itself.
    QWidget* port = v.viewport();
    // The first point lies 15 pixels past the right edge (45 - 30), the second 20 pixels left of
    // the picture, over the text before it.
    for (const QPoint beside : {QPoint(middle.x() + 45, middle.y()), QPoint(left.left() - 20, middle.y())}) {
        QTest::mouseClick(port, Qt::LeftButton, {}, beside);
        EXPECT_EQ(view.Selected(), -1) << beside.x();
    }
    QTest::mouseClick(port, Qt::LeftButton, {}, middle);
    EXPECT_EQ(view.Selected(), 9);
    EXPECT_EQ(viewers(), 0);
    // Drops the selection left by the single click, so the double click has to find the picture by
    // itself.
    v.SetSel(0, 0);
    QTest::mouseDClick(port, Qt::LeftButton, {}, middle);
    ASSERT_EQ(viewers(), 1);
    EXPECT_EQ(view.findChildren<CShowImageDlg*>().front()->PictureSize(), QSize(60, 40));
    view.findChildren<CShowImageDlg*>().front()->close();
    Drain();
}

TEST_F(MsgViewBase, ClearAllEmptiesAndStaysReadOnly) {
    TestView view;
    // Without any text, select all would leave no selection to check.
    view.Viewer().AppendMessage(QStringLiteral("text"), QString(), 0, 0, 0);
    EXPECT_TRUE(view.OnCommand(CDlgMsgViewBase::ID_SELECTALL));
    EXPECT_TRUE(view.Viewer().textCursor().hasSelection());
    EXPECT_TRUE(view.OnCommand(CDlgMsgViewBase::ID_CLEARALL));
    EXPECT_TRUE(view.Viewer().document()->toPlainText().isEmpty());
    EXPECT_TRUE(view.Viewer().isReadOnly());
    // The result tells whether the command was handled; an id the view does not know gives false.
    EXPECT_FALSE(view.OnCommand(1099));
}
