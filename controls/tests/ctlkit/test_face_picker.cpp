// The face picker on the offscreen platform with a fixture program folder of faces, and the
// strip button.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "SkinFixture.h"
#include "ctlkit/ImageSelector.h"
#include "ctlkit/ImgListButton.h"
#include "qzui/WndMsg.h"
#include "testfiles/GifWriter.h"

namespace {

// Records the commands and notifications it receives.
class Owner : public QWidget {
public:
    bool event(QEvent* e) override {
        // The header is copied, since the event does not outlive its delivery. Returning true
        // marks the event as handled; anything else goes on to QWidget.
        if (const qzui::CNotifyEvent* n = qzui::AsNotify(e)) {
            notifies.push_back(n->header);
            return true;
        }
        if (const qzplat::CMessageEvent* m = qzui::AsMessage(e); m && m->msg == qzui::WM_COMMAND) {
            // The low word of wParam is the command id, and lParam is kept unchanged so that a
            // test can compare it with the sender.
            commands.push_back({int(qzui::LoWord(m->wParam)), m->lParam});
            return true;
        }
        return QWidget::event(e);
    }
    std::vector<std::pair<int, intptr_t>> commands;
    std::vector<qzui::NMHDR> notifies;
};

class FacePickerTest : public SkinFixture {
protected:
    void SetUp() override {
        SkinFixture::SetUp();
        Loaded();
        ASSERT_TRUE(QDir().mkpath(Path("Res/faces/big")));
        // Four palette colours; the two frames below are filled with entries 1 and 2, red and
        // blue, which makes the file an animation.
        testfiles::GifWriter gif(8, 8, {Qt::white, Qt::red, Qt::blue, Qt::green});
        gif.Add(testfiles::GifFrame::Filled(8, 8, 1));
        gif.Add(testfiles::GifFrame::Filled(8, 8, 2));
        // Files are numbered from 1 and faces from 0, so these three serve faces 0, 1 and 81.
        for (int n : {1, 2, 82}) ASSERT_TRUE(gif.Save(Path(QString("Res/faces/big/%1.gif").arg(n))));
        for (int i = 0; i < 82; ++i) {
            // The shapes repeat by i % 3: 24 x 12, 12 x 24, then 12 x 12, which covers wide, tall
            // and square faces.
            QImage face(i % 3 == 0 ? 24 : 12, i % 3 == 1 ? 24 : 12, QImage::Format_ARGB32);
            // The largest hue is 81 * 4 = 324, below the limit of 360, so every face gets its own
            // colour.
            face.fill(QColor::fromHsv(i * 4, 200, 220));
            m_faces.append(face);
            m_codes.append(QString("/:f%1").arg(i));
            m_tips.append(QString("face.tip.%1").arg(i));
        }
        m_owner.setGeometry(0, 0, 200, 100);
        m_owner.show();
    }
    void TearDown() override {
        // Deletes a picker that is still open before the base fixture is torn down. The pointer is
        // null if the picker has already closed itself, and deleting null does nothing.
        delete m_picker.data();
        SkinFixture::TearDown();
    }
    // Only replaces the stored pointer, so a test that opens a second picker deletes the first one
    // itself.
    CImageSelector* Open(int count = 82, QPoint anchor = QPoint(300, 400), int columns = 15) {
        m_picker = new CImageSelector(m_faces, m_codes, m_tips, anchor.x(), anchor.y(), columns, &m_owner, count);
        return m_picker;
    }
    // The centre of cell (row, column).
    static QPoint Cell(int row, int column) { return QPoint(28 * column + 14, 20 + 28 * row + 14); }

    QList<QImage> m_faces;
    QStringList m_codes, m_tips;
    Owner m_owner;
    // Turns null by itself when the picker is destroyed, which is how the tests notice that it has
    // closed.
    QPointer<CImageSelector> m_picker;
};

TEST(FacePickerPosition, KeptOnTheScreen) {
    const QRect screen(0, 0, 800, 600);
    const struct {
        int x, y, w, h, ex, ey;
    } cases[] = {
        {300, 212, 420, 188, 300, 212},  // fits
        {-5, 212, 420, 188, 0, 212},     // left edge
        {300, -88, 420, 188, 300, 100},  // opens below the anchor
        {500, 212, 420, 188, 80, 212},   // right edge: moved left by its width
        {-5, -88, 800, 188, -5, -88},    // as wide as the screen: left alone
    };
    for (const auto& c : cases) {
        // The position is corrected in place, so each case works on copies. Moving below the
        // anchor adds the height, -88 + 188 = 100; moving left subtracts the width, 500 - 420 =
        // 80.
        int x = c.x, y = c.y;
        CImageSelector::SetWndPosition(screen, x, y, c.w, c.h);
        EXPECT_EQ(QPoint(x, y), QPoint(c.ex, c.ey)) << c.x << "," << c.y;
    }
}

TEST_F(FacePickerTest, GeometryFromCountAndColumns) {
    CImageSelector* picker = Open();
    // 15 columns of 28 give 420; 82 faces need 6 rows, and 6 * 28 + 20 gives 188.
    EXPECT_EQ(picker->size(), QSize(420, 188));
    EXPECT_EQ(picker->Rows(), 6);
    EXPECT_EQ(picker->x(), 300);
    EXPECT_EQ(picker->y() + picker->height(), 400);  // the lower-left corner meets the anchor
    EXPECT_EQ(picker->SetButton()->geometry(), QRect(2, 2, 68, 17));
    EXPECT_EQ(qzui::GetDlgCtrlID(picker->SetButton()), 1);
    delete picker;

    // The first eight pictures are repeated to reach 90, an exact multiple of 15.
    for (int i = 82; i < 90; ++i) m_faces.append(m_faces[i - 82]);
    picker = Open(90);
    EXPECT_EQ(picker->Rows(), 7);  // the last one empty
    EXPECT_EQ(picker->height(), 7 * 28 + 20);
    delete picker;

    picker = Open(82, QPoint(300, 100));  // near the top: opens below
    // Above the anchor the top would be 100 - 188 = -88, off the screen, so the picker starts at
    // the anchor instead.
    EXPECT_EQ(picker->y(), 100);
}

TEST_F(FacePickerTest, HoverPreviewsAfterTheDelay) {
    CImageSelector* picker = Open();
    // Face 0 belongs to file 1.gif. Its path is set at once, while the preview waits for the
    // timer.
    picker->OnMouseMove(Cell(0, 0));
    EXPECT_EQ(picker->HotRow(), 0);
    EXPECT_EQ(picker->HotColumn(), 0);
    EXPECT_TRUE(picker->PreviewFile().endsWith("/Res/faces/big/1.gif"));
    EXPECT_FALSE(picker->Preview()->isVisible());
    const int timer = picker->PendingTimer();
    ASSERT_NE(timer, 0);
    // Read from the dispatcher instead of waiting, so the test checks the delay without spending
    // it.
    const int remaining = QAbstractEventDispatcher::instance()->remainingTime(timer);
    EXPECT_GT(remaining, 100);
    EXPECT_LE(remaining, 210);  // 200 ms, with the coarse timer's 5 %
    // Pointer left of the middle: the preview goes to the right.
    EXPECT_EQ(picker->Preview()->geometry(), QRect(420 - 80, 20, 80, 80));

    picker->OnMouseMove(Cell(0, 0) + QPoint(5, 5));  // within the cell: nothing restarts
    EXPECT_EQ(picker->PendingTimer(), timer);

    // A foreign timer id must not open the preview.
    picker->OnTimer(timer + 1000);  // not the pending timer
    EXPECT_FALSE(picker->Preview()->isVisible());
    picker->OnTimer(timer);
    // The timer fires once and is then forgotten.
    EXPECT_EQ(picker->PendingTimer(), 0);
    EXPECT_TRUE(picker->Preview()->isVisible());
    EXPECT_EQ(picker->Preview()->ShownFile(), picker->PreviewFile());
    EXPECT_TRUE(picker->Preview()->Picture()->IsPlaying());

    // Row 1, column 14 is index 29 and so file 30.gif, which the fixture does not hold; path and
    // timer are set all the same. The old preview is hidden until the new delay has passed.
    picker->OnMouseMove(Cell(1, 14));  // right of the middle: the preview goes left
    EXPECT_EQ(picker->Preview()->geometry(), QRect(0, 20, 80, 80));
    EXPECT_TRUE(picker->PreviewFile().endsWith("/30.gif"));
    EXPECT_NE(picker->PendingTimer(), 0);
    EXPECT_FALSE(picker->Preview()->isVisible());

    picker->OnMouseMove(QPoint(10, 10));  // the band hides it
    EXPECT_FALSE(picker->Preview()->isVisible());
}

TEST_F(FacePickerTest, FacesPast81DoNothing) {
    CImageSelector* picker = Open(90);
    // 5 * 15 + 14 = 89, past the last face that can be chosen, although a picture is drawn there.
    picker->OnMouseMove(Cell(5, 14));  // index 89
    EXPECT_EQ(picker->PendingTimer(), 0);
    EXPECT_FALSE(picker->Preview()->isVisible());
    picker->OnLButtonDown();
    EXPECT_TRUE(m_owner.commands.empty());

    // 5 * 15 + 6 = 81, the last index that still reacts.
    picker->OnMouseMove(Cell(5, 6));  // index 81, file 82
    EXPECT_NE(picker->PendingTimer(), 0);
    QSignalSpy chosen(picker, &CImageSelector::FaceSelected);
    picker->OnLButtonDown();
    ASSERT_EQ(m_owner.commands.size(), 1u);
    // The command id is 10000 plus the face index, and the picker itself travels as the second
    // value.
    EXPECT_EQ(m_owner.commands[0].first, 10081);
    EXPECT_EQ(m_owner.commands[0].second, reinterpret_cast<intptr_t>(picker));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toInt(), 81);
    EXPECT_TRUE(picker->isVisible());  // a click on the grid never closes it by itself
}

TEST_F(FacePickerTest, ClickThroughTheMouse) {
    CImageSelector* picker = Open();
    // Goes through real mouse events instead of calling the handlers, so the event wiring is
    // covered too; column 3 of row 0 gives 10003.
    QTest::mouseMove(picker, Cell(0, 3));
    QTest::mousePress(picker, Qt::LeftButton, {}, Cell(0, 3));
    ASSERT_EQ(m_owner.commands.size(), 1u);
    EXPECT_EQ(m_owner.commands[0].first, 10003);
}

TEST_F(FacePickerTest, SetButtonAndFocusLossClose) {
    CImageSelector* picker = Open();
    QTest::mousePress(picker->SetButton(), Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    // Deferred deletions are not carried out by processEvents at this level, so they are flushed
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_picker.isNull());

    picker = Open();
    // Starts a preview timer, so that the loss of focus has something to cancel.
    picker->OnMouseMove(Cell(0, 0));
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(picker, &out);
    EXPECT_EQ(picker->PendingTimer(), 0);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_picker.isNull());
}

TEST_F(FacePickerTest, TipsAndShortTables) {
    CImageSelector* picker = Open();
    EXPECT_EQ(picker->ToolText(0), "/:f0\nface.tip.0");
    EXPECT_EQ(picker->ToolText(81), "/:f81\nface.tip.81");
    EXPECT_EQ(picker->ToolText(82), "");
    delete picker;

    // Tables shorter than the grid and a count beyond the pictures.
    m_faces = m_faces.mid(0, 5);
    // With 10 codes and 7 tips, index 6 is the last that has both; index 7 has a code but no tip
    // and gives an empty text.
    m_codes = m_codes.mid(0, 10);
    m_tips = m_tips.mid(0, 7);
    picker = Open(82);
    EXPECT_EQ(picker->ToolText(6), "/:f6\nface.tip.6");
    EXPECT_EQ(picker->ToolText(7), "");
    // The rows follow the count of 82, not the five pictures left.
    EXPECT_EQ(picker->Rows(), 6);
    const QImage shot = picker->grab().toImage();  // only the pictures given are drawn
    // Both probes are cell centres in row 0: column 4 holds the last picture, column 6 has none
    // and stays white.
    EXPECT_NE(shot.pixelColor(28 * 4 + 14, 34), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(28 * 6 + 14, 34), QColor(Qt::white));
    // Index 12 lies beyond all three tables, yet the click still sends a command, because the
    // choice does not depend on their lengths.
    picker->OnMouseMove(Cell(0, 12));
    picker->OnLButtonDown();
    EXPECT_EQ(m_owner.commands.size(), 1u);
}

TEST_F(FacePickerTest, PaintsPicturesWithTheirAspect) {
    CImageSelector* picker = Open();
    // A picture box starts 3 pixels inside its cell, so in row 0 it begins at y = 20 + 3 = 23, and
    // an offset of 11 is about its middle.
    const QImage shot = picker->grab().toImage();
    // Face 1 is 12 x 24: narrower, so the box is inset left and right by 5.
    EXPECT_EQ(shot.pixelColor(28 + 3 + 2, 23 + 11), QColor(Qt::white));
    EXPECT_NE(shot.pixelColor(28 + 3 + 11, 23 + 11), QColor(Qt::white));
    // Face 0 is 24 x 12: wider, so inset above and below; face 2 (12 x 12) fills its box.
    EXPECT_EQ(shot.pixelColor(3 + 11, 23 + 2), QColor(Qt::white));
    EXPECT_NE(shot.pixelColor(3 + 11, 23 + 11), QColor(Qt::white));
    // One pixel inside the box is already coloured, since a square face leaves no margin.
    EXPECT_NE(shot.pixelColor(56 + 3 + 1, 23 + 1), QColor(Qt::white));
}

TEST(ImgListButton, StatesTypesAndClick) {
    Owner parent;
    CImgListButton button(&parent);
    qzui::SetDlgCtrlID(&button, 42);
    button.setGeometry(0, 0, 16, 16);
    // Four pictures side by side: the first three serve the states, the fourth the single type.
    QImage strip(4 * 16, 16, QImage::Format_RGB32);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int i = 0; i < 4; ++i)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) strip.setPixelColor(i * 16 + x, y, colours[i]);

    // Starts with the other value, so the expected type can only have come from the button.
    BUTTON_TYPE type = BUTTON_TYPE_SINGLE;
    button.SetImage(strip, 16, 16, BUTTON_TYPE_STATES);
    button.GetBtnType(type);
    EXPECT_EQ(type, BUTTON_TYPE_STATES);  // reported, not overwritten
    // Asking twice shows that the first call did not change the button's own type.
    button.GetBtnType(type);
    EXPECT_EQ(type, BUTTON_TYPE_STATES);
    for (int s = 0; s < 3; ++s) {
        button.SetStatus(BUTTON_STATUS(s));
        BUTTON_STATUS status = BUTTON_STATUS_0;
        button.GetStatus(status);
        EXPECT_EQ(status, s);
        EXPECT_EQ(button.CurrentImage().pixelColor(3, 3), colours[s]);
    }
    button.SetImage(strip, 16, 16, BUTTON_TYPE_SINGLE);
    // The single type takes the fourth picture, whatever state was set last.
    EXPECT_EQ(button.CurrentImage().pixelColor(3, 3), colours[3]);
    // A strip too short for the pictures draws nothing.
    button.SetImage(strip.copy(0, 0, 40, 16), 16, 16, BUTTON_TYPE_SINGLE);
    EXPECT_TRUE(button.CurrentImage().isNull());
    button.SetImage(7u, 16, 16, BUTTON_TYPE_STATES);  // no such resource
    // An unknown resource id clears the picture instead of keeping the earlier one.
    EXPECT_TRUE(button.CurrentImage().isNull());

    button.click();
    // Pending events are run first, so the notification is seen even if it is posted rather than
    // sent directly.
    QCoreApplication::processEvents();
    ASSERT_EQ(parent.notifies.size(), 1u);
    EXPECT_EQ(parent.notifies[0].hwndFrom, &button);
    // The control id given at the start comes back in the header and tells the parent which button
    // was clicked.
    EXPECT_EQ(parent.notifies[0].idFrom, 42u);
    EXPECT_EQ(parent.notifies[0].code, 0u);
}

}  // namespace
