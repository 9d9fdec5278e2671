// A screen under 700 pixels high: the main window opens at its right edge. The offscreen
// platform gets that screen in a child run of this program (the platform is chosen once).
#include <QGuiApplication>
#include <QScreen>

#include "MainFixture.h"
#include "screens/ChildScreens.h"

namespace {
constexpr char kChildFlag[] = "QZ_SMALL_SCREEN_CHILD";
}

TEST(SmallScreen, MainWindowOpensAtTheRightEdge) {
    shelltest::App();
    const auto [code, out] = qztest::RunWithScreens(
        R"([ { "name": "small", "x": 0, "y": 0, "width": 1024, "height": 699,
               "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ])",
        kChildFlag, QStringLiteral("SmallScreenChild.*"));
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

class SmallScreenChild : public qzmaintest::MainFixture {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(kChildFlag)) GTEST_SKIP() << "run in a child process by SmallScreen";
        MainFixture::SetUp();
    }
};

TEST_F(SmallScreenChild, Placement) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().height(), 699);
    auto& w = Open();
    ASSERT_TRUE(w.SignedIn());
    EXPECT_EQ(w.geometry().left(), 1024 - 300);
    EXPECT_EQ(w.geometry().top(), 20);
    EXPECT_EQ(w.geometry().height(), 699 - 70);
    EXPECT_EQ(w.MinimumWindowHeight(), 699 - 70);
}
