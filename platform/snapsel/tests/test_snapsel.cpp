// The screen-area capture on a screen picture handed in by the test: dragging takes the area,
// Enter takes it too, Escape and a right click give up, and the asking window is told.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include "qzplatform/HiddenWindow.h"
#include "snapsel/SnapSel.h"

namespace {

// Records the numbers of the window messages it gets. The cast relies on CMessageEvent being the
// only event in the user range that is sent to it.
class Receiver : public QObject {
public:
    std::vector<uint32_t> messages;
    bool event(QEvent* e) override {
        if (e->type() >= QEvent::User && e->type() <= QEvent::MaxUser) {
            messages.push_back(static_cast<qzplat::CMessageEvent*>(e)->msg);
            return true;
        }
        return QObject::event(e);
    }
};

// A 200 x 100 screen: left half red, right half blue.
QImage Screen() {
    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(Qt::red);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x) img.setPixelColor(x, y, Qt::blue);
    return img;
}

// Every test gets a fresh instance, because TearDown releases the one that SetUp obtained.
class SnapSel : public ::testing::Test {
protected:
    void SetUp() override {
        snap = CDlgSnapSel::GetInstance();
        snap->SetScreenSource([] { return std::vector<CDlgSnapSel::Shot>{{QRect(0, 0, 200, 100), Screen()}}; });
    }
    void TearDown() override { CDlgSnapSel::ReleaseInstance(); }
    // Runs the capture with the user's actions done once the windows are up.
    bool Capture(const std::function<void(QWidget*)>& act) {
        // CaptureStarted comes before the capture's loop runs, so the zero timer puts the actions
        // off until the loop is turning. The connection serves one capture only, which lets a test
        // call Capture repeatedly without old actions running again.
        QObject::connect(snap, &CDlgSnapSel::CaptureStarted, snap, [this, act] {
            QTimer::singleShot(0, snap, [this, act] {
                ASSERT_EQ(snap->Overlays().size(), 1u);
                act(snap->Overlays().front());
            });
        }, Qt::SingleShotConnection);
        const bool taken = snap->StartCapture(&window, nullptr);
        // Finish only posts the message; this delivers it before the test looks at it.
        QCoreApplication::sendPostedEvents(&window);
        return taken;
    }
    CDlgSnapSel* snap = nullptr;
    Receiver window;
};

}  // namespace

TEST_F(SnapSel, DraggingTakesTheAreaAndTellsTheWindow) {
    const bool taken = Capture([](QWidget* w) {
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(90, 10));
        QTest::mouseMove(w, QPoint(130, 40));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(130, 40));
    });
    ASSERT_TRUE(taken);
    const QImage image = snap->GetImage();
    // From (90, 10) to (130, 40) is 40 x 30. Its first ten columns are screen columns 90 to 99,
    // still red, and its last pixel is screen (129, 39), which is blue.
    EXPECT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(39, 29), QColor(Qt::blue));
    EXPECT_EQ(window.messages, std::vector<uint32_t>{CDlgSnapSel::WM_SNAPSEL_DONE});
    EXPECT_FALSE(snap->IsCapturing());
    EXPECT_TRUE(snap->Overlays().empty());
}

TEST_F(SnapSel, EscapeRightClickAndAMereClickGiveNothing) {
    const std::vector<std::pair<const char*, std::function<void(QWidget*)>>> cases = {
        {"escape", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"right click", [](QWidget* w) { QTest::mouseClick(w, Qt::RightButton, {}, QPoint(5, 5)); }},
        {"click then escape",
         [](QWidget* w) {
             // Press and release at one point make an empty area, which Take ignores, so the
             // capture runs on until Escape and one cancel message is expected.
             QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5));
             QTest::keyClick(w, Qt::Key_Escape);
         }},
    };
    for (const auto& [name, act] : cases) {
        SCOPED_TRACE(name);
        // The cases share one receiver, so messages of the previous case are removed.
        window.messages.clear();
        EXPECT_FALSE(Capture(act));
        EXPECT_TRUE(snap->GetImage().isNull());
        EXPECT_EQ(window.messages, std::vector<uint32_t>{CDlgSnapSel::WM_SNAPSEL_CANCEL});
    }
}

TEST_F(SnapSel, EnterTakesTheDraggedArea) {
    const bool taken = Capture([](QWidget* w) {
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(110, 10));
        QTest::mouseMove(w, QPoint(150, 20));
        // The button is still down here, so the area ends at the last move: 40 x 10 from (110,
        // 10), wholly in the blue half.
        QTest::keyClick(w, Qt::Key_Return);
    });
    ASSERT_TRUE(taken);
    EXPECT_EQ(snap->GetImage().size(), QSize(40, 10));
    EXPECT_EQ(snap->GetImage().pixelColor(5, 5), QColor(Qt::blue));
}

TEST_F(SnapSel, NoScreenOrASecondCaptureIsRefused) {
    snap->SetScreenSource([] { return std::vector<CDlgSnapSel::Shot>{}; });
    EXPECT_FALSE(snap->StartCapture(&window, nullptr));
    EXPECT_FALSE(snap->IsCapturing());
    snap->SetScreenSource([] { return std::vector<CDlgSnapSel::Shot>{{QRect(0, 0, 200, 100), Screen()}}; });
    // Starts as true, so the check below also fails when the inner call never ran.
    bool second = true;
    Capture([&](QWidget*) {
        second = snap->StartCapture(&window, nullptr);
        // The refused call leaves the first capture running, and Capture returns only once that
        // has ended.
        snap->Cancel();
    });
    EXPECT_FALSE(second);
    // The other name of the class is the same capture.
    EXPECT_EQ(CDlgSrcSel::GetInstance(), snap);
}
