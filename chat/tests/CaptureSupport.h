#pragma once
// The screen capture of a group window, driven on a synthetic screen: given up, nothing enters
// the input; taken while the window hides, the area is the input's picture and the window is
// back.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "snapsel/SnapSel.h"

namespace chattest {

template <class Window>
void CheckCaptureIntoInput(Window* dlg) {
    QImage screen(300, 200, QImage::Format_RGB32);
    screen.fill(Qt::darkCyan);
    CDlgSnapSel* snap = CDlgSnapSel::GetInstance();
    snap->SetScreenSource([screen] { return std::vector<CDlgSnapSel::Shot>{{QRect(0, 0, 300, 200), screen}}; });
    const auto pictures = [&] {
        QList<QImage> bitmaps;
        std::list<QString> faces;
        dlg->Left().Input().RichEdit().GetMsgText(bitmaps, faces);
        return bitmaps;
    };
    QObject::connect(snap, &CDlgSnapSel::CaptureStarted, snap, [snap] {
        QTimer::singleShot(0, snap, [snap] { QTest::keyClick(snap->Overlays().front(), Qt::Key_Escape); });
    }, Qt::SingleShotConnection);
    dlg->OnScreenCapture();
    QCoreApplication::processEvents();
    EXPECT_TRUE(pictures().isEmpty());
    dlg->SetSnapHide(true);
    bool hiddenDuring = false;
    QObject::connect(snap, &CDlgSnapSel::CaptureStarted, snap, [&, snap] {
        hiddenDuring = dlg->isMinimized();
        QTimer::singleShot(0, snap, [snap] {
            QWidget* w = snap->Overlays().front();
            QTest::mousePress(w, Qt::LeftButton, {}, QPoint(10, 10));
            QTest::mouseMove(w, QPoint(110, 60));
            QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(110, 60));
        });
    }, Qt::SingleShotConnection);
    dlg->OnScreenCapture();
    QCoreApplication::processEvents();
    EXPECT_TRUE(hiddenDuring);
    EXPECT_FALSE(dlg->isMinimized());
    const QList<QImage> got = pictures();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.front().size(), QSize(100, 50));
    CDlgSnapSel::ReleaseInstance();
}

}  // namespace chattest
