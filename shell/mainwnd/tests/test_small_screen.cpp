// A screen under 700 pixels high: the main window opens at its right edge. The offscreen
// platform gets that screen in a child run of this program (the platform is chosen once).
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QProcess>
#include <QTemporaryDir>

#include "MainFixture.h"

namespace {
constexpr char kChildFlag[] = "QZ_SMALL_SCREEN_CHILD";
}

TEST(SmallScreen, MainWindowOpensAtTheRightEdge) {
    shelltest::App();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile config(dir.filePath("screens.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({ "screens": [
        { "name": "small", "x": 0, "y": 0, "width": 1024, "height": 699, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] })");
    config.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
    env.insert(kChildFlag, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SmallScreenChild.*"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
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
