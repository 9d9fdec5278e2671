// The office-kit backend: a small document the test writes is opened, typed into, saved
// and read back; failures answer Failed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "docframer/DocFramer.h"
#include "odtfile/OdtFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/ToolPaths.h"

namespace {

using odtfile::ReadEntry;
using odtfile::WriteOdt;

class DocFramer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QZ_Base::SetUserFilesPath(dir.filePath(QStringLiteral("user")).toStdU16String());
        docframer::SetOfficeFolder(QStringLiteral("/usr/lib/libreoffice/program"));
        control.resize(600, 400);
    }
    // Waits, within a bound, for the office to report a change.
    bool WaitDirty(bool want) {
        QDeadlineTimer deadline(20000);
        bool dirty = !want;
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (control.GetIsDirty(&dirty) == FramerResult::Ok && dirty == want) return true;
        }
        return false;
    }
    QTemporaryDir dir;
    C_FramerControl control;
};

// First in the file: the office instance is not yet started.
TEST_F(DocFramer, WithoutTheOfficeOpenFails) {
    QDir().mkpath(dir.filePath(QStringLiteral("empty")));
    docframer::SetOfficeFolder(dir.filePath(QStringLiteral("empty")));
    EXPECT_FALSE(docframer::OfficeAvailable());
    const QString doc = dir.filePath(QStringLiteral("a.odt"));
    ASSERT_TRUE(WriteOdt(doc));
    control.SetFramer(docframer::MakeFramer());
    EXPECT_EQ(control.Open(doc, false), FramerResult::Failed);
    EXPECT_EQ(control.CreateNew(QStringLiteral("Word.Document")), FramerResult::Failed);
    EXPECT_EQ(control.Save(doc, true, true, true), FramerResult::Failed);
    bool dirty = true;
    EXPECT_EQ(control.GetIsDirty(&dirty), FramerResult::Ok);
    EXPECT_FALSE(dirty);
}

TEST_F(DocFramer, TypedTextIsSavedIntoTheDocument) {
    if (!docframer::OfficeAvailable()) GTEST_SKIP() << "no office programs here";
    const QString doc = dir.filePath(QStringLiteral("note.odt"));
    ASSERT_TRUE(WriteOdt(doc));
    control.SetFramer(docframer::MakeFramer());
    control.show();
    ASSERT_EQ(control.Open(doc, false), FramerResult::Ok);
    bool dirty = true;
    ASSERT_EQ(control.GetIsDirty(&dirty), FramerResult::Ok);
    EXPECT_FALSE(dirty);
    // The chrome setters are taken and change nothing.
    EXPECT_EQ(control.SetTitlebar(false), FramerResult::Ok);
    EXPECT_EQ(control.SetEnableFileCommand(3, true), FramerResult::Ok);
    control.setFocus();
    QTest::keyClicks(&control, QStringLiteral("Typed"));
    ASSERT_TRUE(WaitDirty(true));
    const QImage shot = control.grab().toImage();
    EXPECT_FALSE(shot.isNull());

    // A folder that went away fails the save; the document stays changed.
    EXPECT_EQ(control.Save(dir.filePath(QStringLiteral("gone/note.odt")), true, true, true), FramerResult::Failed);
    ASSERT_EQ(control.GetIsDirty(&dirty), FramerResult::Ok);
    EXPECT_TRUE(dirty);
    ASSERT_EQ(control.Save(doc, true, true, true), FramerResult::Ok);
    EXPECT_TRUE(ReadEntry(doc, "content.xml").contains("Typed"));
    EXPECT_EQ(control.Close(), FramerResult::Ok);

    // Truncated and missing files do not open; kinds the office cannot save are refused.
    const QString cut = dir.filePath(QStringLiteral("cut.odt"));
    QFile::copy(doc, cut);
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() / 3);
    f.close();
    EXPECT_EQ(control.Open(cut, false), FramerResult::Failed);
    EXPECT_EQ(control.Open(dir.filePath(QStringLiteral("none.odt")), false), FramerResult::Failed);
    EXPECT_EQ(control.CreateNew(QStringLiteral("Visio.Drawing")), FramerResult::Failed);
    EXPECT_EQ(control.CreateNew(QStringLiteral("MSProject.Project")), FramerResult::Failed);
    ASSERT_EQ(control.CreateNew(QStringLiteral("Word.Document")), FramerResult::Ok);
    const QString fresh = dir.filePath(QStringLiteral("fresh.docx"));
    ASSERT_EQ(control.Save(fresh, true, true, true), FramerResult::Ok);
    EXPECT_FALSE(ReadEntry(fresh, "word/document.xml").isEmpty());
    EXPECT_EQ(control.Close(), FramerResult::Ok);
}

TEST(OfficeFolderSetting, UnsetTheFolderIsTheSettingAndDecidesWhetherTheKitIsThere) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QZ_Base::tagToolPaths saved = QZ_Base::GetToolPaths();
    QDir().mkpath(dir.filePath(QStringLiteral("kit")));
    QFile kit(dir.filePath(QStringLiteral("kit/libmergedlo.so")));
    ASSERT_TRUE(kit.open(QIODevice::WriteOnly));
    kit.close();
    docframer::SetOfficeFolder(QString());
    QZ_Base::tagToolPaths paths;
    paths.officeFolder = dir.filePath(QStringLiteral("kit")).toStdU16String();
    QZ_Base::SetToolPaths(paths);
    EXPECT_EQ(docframer::OfficeFolder(), dir.filePath(QStringLiteral("kit")));
    EXPECT_TRUE(docframer::OfficeAvailable());
    paths.officeFolder = dir.path().toStdU16String();
    QZ_Base::SetToolPaths(paths);
    EXPECT_FALSE(docframer::OfficeAvailable());
    // A folder set directly wins over the setting.
    docframer::SetOfficeFolder(dir.filePath(QStringLiteral("kit")));
    EXPECT_TRUE(docframer::OfficeAvailable());
    QZ_Base::SetToolPaths(saved);
    docframer::SetOfficeFolder(QStringLiteral("/usr/lib/libreoffice/program"));
}

}  // namespace
