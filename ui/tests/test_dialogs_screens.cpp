// Two screens: the work area of a window's own screen and the drag back onto the screen
// under the cursor. The offscreen platform is given two screens in a child run of this
// program (the platform is chosen once per process).
#include "DialogFixture.h"
#include "qzui/QZDlgModel.h"
#include "qzui/QZWndModel.h"
#include "qzui/SSDialog.h"
#include "qzui/WndMsg.h"
#include "screens/ChildScreens.h"

namespace {

using namespace qz::UI::Dialogs;

// The parent hands this name to the child run and SetUp looks for it, so both must use the same
// constant.
constexpr char kChildFlag[] = "QZ_TWO_SCREENS_CHILD";
const QRect kRight(800, 0, 1024, 768);  // the second screen

TEST(TwoScreens, WindowsUseTheScreenTheyAreOn) {
    const auto [code, out] = qztest::RunWithScreens(R"([
        { "name": "left", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 },
        { "name": "right", "x": 800, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ])",
                                                    kChildFlag, QStringLiteral("TwoScreensChild.*"));
    EXPECT_EQ(code, 0) << out.toStdString();
    // An exit code of 0 is also possible when tests are skipped or the filter matches none, so the
    // count is checked too. It must change with the number of TwoScreensChild tests.
    EXPECT_TRUE(out.contains("[  PASSED  ] 3 tests")) << out.toStdString();
}

class TwoScreensChild : public DialogFixture {
protected:
    void SetUp() override {
        // In an ordinary run the flag is absent, and skipping here keeps the body from running on
        // a single screen.
        if (!qEnvironmentVariableIsSet(kChildFlag)) GTEST_SKIP() << "run in a child process by TwoScreens";
        DialogFixture::SetUp();
        LoadedSkin();
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
    }
};

class MaxProbe : public SSDialog {
public:
    using SSDialog::MaxWnd;
};

TEST_F(TwoScreensChild, DialogFillsItsOwnScreen) {
    MaxProbe dlg;
    // x = 900 lies beyond 800, so the dialog opens on the second screen.
    dlg.setGeometry(900, 100, 300, 200);
    dlg.show();
    ASSERT_EQ(dlg.screen()->geometry(), kRight);
    dlg.MaxWnd();
    EXPECT_EQ(dlg.geometry(), kRight);
}

class WndProbe : public CQZWndModel {
public:
    using CQZWndModel::OnCommand;
};

TEST_F(TwoScreensChild, WindowFillsItsOwnScreen) {
    WndProbe wnd;
    wnd.setGeometry(1000, 200, 300, 200);
    wnd.show();
    wnd.OnCommand(IDC_SYSBTN_MAX, qzui::BN_CLICKED);
    EXPECT_EQ(wnd.geometry(), kRight);
}

class ModelProbe : public CQZDlgModel {
public:
    using CQZDlgModel::m_bMaximized;
    using CQZDlgModel::OnCommand;
};

TEST_F(TwoScreensChild, DragBackStaysOnTheScreenUnderTheCursor) {
    ModelProbe dlg;
    // No record has id 99, so the dialog keeps its 500 x 400 size and can be dragged from row 30.
    dlg.SetDialogSourceID(1, 99);
    dlg.setGeometry(1000, 100, 500, 400);
    dlg.show();
    // At 806 the centred left edge would be 806 - 250 = 556, on the other screen, so it is held at
    // 800. At 1816 it would be 1566, so it is held at 1824 - 500 = 1324. The top is 30 - 20 = 10.
    for (const auto& [x, left] : {std::pair{805, 800}, std::pair{1815, 1324}}) {
        dlg.OnCommand(IDC_SYSBTN_MAX, qzui::BN_CLICKED);
        ASSERT_TRUE(dlg.m_bMaximized);
        ASSERT_EQ(dlg.geometry(), kRight);
        MouseScreen(&dlg, QEvent::MouseButtonPress, {x, 30});
        MouseScreen(&dlg, QEvent::MouseMove, {x + 1, 30});
        EXPECT_FALSE(dlg.m_bMaximized);
        EXPECT_EQ(dlg.geometry(), QRect(left, 10, 500, 400)) << x;
        MouseScreen(&dlg, QEvent::MouseButtonRelease, {x + 1, 30});
    }
}

}  // namespace
