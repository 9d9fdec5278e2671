// Drags over the signed-in main window: text and files over the header open their windows,
// which the window takes down again on 1062 and 1064.
#include <QCoreApplication>
#include <QDir>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include "MainFixture.h"
#include "qzmain/DropFileWindows.h"
#include "qzmain/FileOrders.h"
#include "qzmain/PageSaveWindows.h"
#include "qzui/QZSkin.h"

using namespace qzmaintest;

namespace {

// The page buttons come from the skin.
class HeaderDrag : public MainFixture {
protected:
    // The base prepares the application first. The path is set before LoadSkin, so that the skin
    // is loaded from the test's own folder.
    void SetUp() override {
        MainFixture::SetUp();
        CQZSkin* skin = CQZSkin::GetInstance();
        skin->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
        skin->LoadSkin();
    }
    // The base is torn down first and the skin is unloaded last, the reverse of SetUp.
    void TearDown() override {
        MainFixture::TearDown();
        CQZSkin::UnLoadSkin();
    }
};

// Each drag is a direct call to OnDragOver with a screen position: 1 means the data was taken, 0
// that it was not. The two windows are then closed in different ways, one by its message and one
// by cancelling.
TEST_F(HeaderDrag, TextAndFilesOverTheHeaderOpenTheirWindows) {
    qzmain::CDlgQZ& w = Open();
    w.show();
    QCoreApplication::processEvents();
    ASSERT_NE(w.PageSave(), nullptr);
    const QRect frame = w.frameGeometry();
    // Halfway across and 12 pixels below the frame's top edge, inside the header; page is 40
    // pixels above the bottom edge, well outside it.
    const QPoint header = frame.topLeft() + QPoint(frame.width() / 2, 12);
    const QPoint page = frame.topLeft() + QPoint(frame.width() / 2, frame.height() - 40);

    QMimeData text;
    text.setText(QStringLiteral("dragged words"));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QDir::tempPath())});
    QMimeData other;
    other.setData(QStringLiteral("application/x-other"), "x");

    // Below the header nothing opens; other data opens nothing anywhere.
    EXPECT_EQ(w.OnDragOver(&text, page), 0);
    EXPECT_EQ(w.OnDragOver(&files, page), 0);
    EXPECT_EQ(w.OnDragOver(&other, header), 0);
    EXPECT_EQ(w.PageSave()->DropSave(), nullptr);
    EXPECT_EQ(w.DropFiles(), nullptr);

    EXPECT_EQ(w.OnDragOver(&text, header), 1);
    // A QPointer turns null when its object is deleted, so the end of the test can tell real
    // deletion from the main window merely forgetting the pointer.
    QPointer<qzmain::CDropSaveDlg> drop = w.PageSave()->DropSave();
    ASSERT_FALSE(drop.isNull());
    // Placed relative to the frame, not to the mouse: with the frame at (500, 300) this window
    // goes to (270, 280), and the files window to (475, 295).
    EXPECT_EQ(drop->pos(), frame.topLeft() + QPoint(-230, -20));
    EXPECT_EQ(w.OnDragOver(&text, header), 1);
    EXPECT_EQ(w.PageSave()->DropSave(), drop.data()) << "one window at a time";

    EXPECT_EQ(w.OnDragOver(&files, header), 1);
    QPointer<qzmain::CSaveDropFileDlg> dropped = w.DropFiles();
    ASSERT_FALSE(dropped.isNull());
    EXPECT_EQ(dropped->pos(), frame.topLeft() + QPoint(-25, -5));

    EXPECT_EQ(w.OnWindowMessage(qzmain::CDropSaveDlg::kMsgDone, 0, 0), 1);
    EXPECT_EQ(w.PageSave()->DropSave(), nullptr);
    dropped->OnCancel();
    ASSERT_TRUE(shelltest::PumpUntil([&] { return w.DropFiles() == nullptr; }, 5000));
    // Qt holds back deferred deletions when events are processed outside the loop level they
    // belong to, so they are sent explicitly before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(drop.isNull());
    EXPECT_TRUE(dropped.isNull());
    EXPECT_EQ(w.FileOrders()->Pending(), 0u) << "nothing was handed over";
}

}  // namespace
