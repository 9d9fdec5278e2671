// The host's plug-in calls over its own loader, with the recording qzattrib.so.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QTemporaryDir>
#include <QWidget>

#include "ShellFixture.h"
#include "qzmodule/QZPlugin.h"
#include "qzshell/PluginCall.h"
#include "qzshell/QZApp.h"
#include "skin/SkinExp.h"

namespace {

// The app's loader, through QZ_MODULE_DIR, and the fixture's own dlopen both use this folder, so
// they reach the same library file.
const std::string kStubFolder = std::string(QZ_FAKE_MODULE_DIR) + "/..";

class PluginCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        shelltest::App();
        if (!skin::SkinExp::GetSkin()) skin::SkinExp::GetInstance()->CreateSkin();
        ::setenv("QZ_MODULE_DIR", kStubFolder.c_str(), 1);
        // The app is created after the variable is set, and TearDown destroys it before the
        // variable is removed.
        app = std::make_unique<CQZApp>();
        // Opening the same file twice in one process gives one library with one set of static
        // data, so the functions fetched here see the calls that the app makes.
        void* stub = ::dlopen((kStubFolder + "/qzattrib.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(stub, nullptr) << ::dlerror();
        log = reinterpret_cast<const char* (*)()>(::dlsym(stub, "QzAttribStubLog"));
        flags = reinterpret_cast<const char* (*)()>(::dlsym(stub, "QzAttribStubFlags"));
        reset = reinterpret_cast<void (*)()>(::dlsym(stub, "QzAttribStubReset"));
        ASSERT_TRUE(log && flags && reset);
        // The library is not closed between tests, so calls recorded by an earlier one would
        // otherwise still be in the log.
        reset();
    }
    void TearDown() override {
        app.reset();
        ::unsetenv("QZ_MODULE_DIR");
    }
    static int Flag() { return skin::SkinExp::GetSkin()->m_nModalDlg; }

    std::unique_ptr<CQZApp> app;
    const char* (*log)() = nullptr;
    const char* (*flags)() = nullptr;
    void (*reset)() = nullptr;
};

TEST_F(PluginCallTest, AttributeDialogsGetTheirArgumentsUnderTheModalFlag) {
    qzshell::CPluginCall calls(*app);
    QWidget parent;
    // The stub logs the parent as a decimal address, so the expected text is built from the
    // pointer.
    const std::string p = std::to_string(reinterpret_cast<unsigned long long>(&parent));
    EXPECT_EQ(calls.FileAttributes(QStringLiteral("/data/Ä report.doc"), &parent), 1);
    EXPECT_EQ(calls.SiteAttributes(QStringLiteral("17"), &parent), 1);
    EXPECT_EQ(calls.FolderAttributes(QStringLiteral("/data/lib"), nullptr), 1);
    // Files go to DoModal with 1 and sites to SDoModal with 2, while FDoModal gets no number. The
    // null parent of the folder call is logged as "-".
    EXPECT_EQ(std::string(log()),
              "DoModal(/data/Ä report.doc,1," + p + ")\nSDoModal(17,2," + p + ")\nFDoModal(/data/lib,-)\n");
    // One digit for each of the three calls: the flag was 1 while each ran, and it is 0 again
    // afterwards.
    EXPECT_STREQ(flags(), "111");
    EXPECT_EQ(Flag(), 0);
}

TEST_F(PluginCallTest, TheLibraryIsLoadedOnceAndStaysAfterTheCall) {
    qzshell::CPluginCall calls(*app);
    void* before = app->LoadLibraryByName("qzattrib");
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(calls.FileAttributes(QStringLiteral("/a"), nullptr));
    ASSERT_TRUE(calls.FileAttributes(QStringLiteral("/b"), nullptr));
    EXPECT_EQ(app->LoadLibraryByName("qzattrib"), before);
    const std::string path = kStubFolder + "/qzattrib.so";
    // RTLD_NOLOAD gives a handle only when the library is already in the process. It also adds a
    // reference, which the dlclose below gives back.
    void* still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr) << "not unloaded after the calls";
    if (still) ::dlclose(still);
}

TEST_F(PluginCallTest, AMissingLibraryOrExportSkipsTheCallAndLeavesTheFlag) {
    QTemporaryDir empty;
    ::setenv("QZ_MODULE_DIR", empty.path().toUtf8().constData(), 1);
    CQZApp bare;
    qzshell::CPluginCall none(bare);
    EXPECT_FALSE(none.FileAttributes(QStringLiteral("/a"), nullptr));
    EXPECT_FALSE(none.AddSite(nullptr, QStringLiteral("t"), QStringLiteral("https://x.test/"), QString()));
    // A library of the folder without the export.
    ::setenv("QZ_MODULE_DIR", (std::string(QZ_FAKE_MODULE_DIR) + "/../plugins").c_str(), 1);
    CQZApp plugins;
    qzshell::CPluginCall other(plugins);
    EXPECT_FALSE((other.Call<PFN_AttribDoModal>("docshelf", "DoModal", u"/a", 1, nullptr)));
    // Nothing reached the recording library, and the flag is not left raised by a call that was
    // skipped.
    EXPECT_STREQ(log(), "");
    EXPECT_EQ(Flag(), 0);
}

}  // namespace
