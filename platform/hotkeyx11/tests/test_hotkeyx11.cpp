// The X11 hot-key registrar: the key table, and grabs on a private Xvfb server driven by a
// program of its own on the xcb platform.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "hotkeyx11/X11HotKey.h"
#include "xvfb/Xvfb.h"

using qzplat::VirtualKeyToKeysym;

TEST(HotKeyTable, VirtualKeysToKeysyms) {
    const struct {
        uint32_t vk, sym;
    } cases[] = {
        {'A', 0x61}, {'Z', 0x7a}, {90, 0x7a}, {88, 0x78}, {65, 0x61}, {'0', 0x30}, {'9', 0x39},
        {0x70, 0xffbe}, {0x7B, 0xffc9}, {0x87, 0xffd5}, {0x0D, 0xff0d}, {0x20, 0x20}, {0x60, 0xffb0},
        {0xC0, 0x60}, {0x00, 0}, {0x10, 0}, {0xFF, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(VirtualKeyToKeysym(c.vk), c.sym) << "vk " << c.vk;
}

TEST(HotKeyRegistrar, NoConnectionRefusesEverything) {
    qzplat::CX11HotKeyRegistrar r(nullptr, 0);
    QObject receiver;
    EXPECT_EQ(r.Register(reinterpret_cast<uintptr_t>(&receiver), 1888, QZ_Base::kHotKeyAlt, 90), 0);
    EXPECT_EQ(r.Unregister(reinterpret_cast<uintptr_t>(&receiver), 1888), 0);
    // Offscreen there is no xcb connection.
    EXPECT_EQ(qzplat::CX11HotKeyRegistrar::ForApplication(), nullptr);
}

class HotKeyOnX : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { server = new qztest::CXvfb({{640, 480}}); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static qztest::CXvfb* server;
};
qztest::CXvfb* HotKeyOnX::server = nullptr;

TEST_P(HotKeyOnX, Case) {
    ASSERT_TRUE(server->Ok()) << server->Error();
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server->Display()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(QZ_HOTKEY_PROBE), {QString::fromLatin1(GetParam())});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
}

// press: Alt+Z pressed through XTest posts 1888, with CapsLock too, not without Alt.
// held: a combination another client holds fails and leaves nothing grabbed.
// release: after Unregister another client can take the combination.
INSTANTIATE_TEST_SUITE_P(Cases, HotKeyOnX, ::testing::Values("press", "held", "release"));
