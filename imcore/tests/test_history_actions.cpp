// The stored-message page's file and picture actions.
#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include "HisViewActions.h"
#include "TalkhubTestSupport.h"

using namespace talkhub::history;

namespace {

// Creates or overwrites one file with exactly these bytes. A failed ASSERT_TRUE leaves only this
// helper, not the calling test, so the test runs on without the file.
void Write(const QString& path, const QByteArray& bytes, bool exec = false) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // Adds the owner's execute bit to the permissions the file already has, after closing it, so
    // read and write stay as they were.
    if (exec) f.setPermissions(f.permissions() | QFile::ExeOwner);
}

TEST(HistoryActions, RunnableFilesShowTheirFolder) {
    QTemporaryDir dir;
    const QString d = dir.path() + "/";
    Write(d + "report.txt", "plain words\n");
    Write(d + "run.sh", "#!/bin/sh\necho hi\n");
    Write(d + "noext", "#!/bin/sh\necho hi\n");
    Write(d + "tool.bin", "plain", true);
    Write(d + "app.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n");
    Write(d + "setup.exe", "MZ\x90\x00", false);
    // Content, suffix and permission each matter: noext has only its script first line, tool.bin
    // only its execute bit. gone.txt is never written.
    struct Case {
        const char* name;
        FileOpenResult result;
    } cases[] = {{"report.txt", FileOpenResult::Opened},      {"run.sh", FileOpenResult::FolderShown},
                 {"noext", FileOpenResult::FolderShown},      {"tool.bin", FileOpenResult::FolderShown},
                 {"app.desktop", FileOpenResult::FolderShown}, {"setup.exe", FileOpenResult::FolderShown},
                 {"gone.txt", FileOpenResult::Missing}};
    for (const Case& c : cases) {
        std::vector<QString> opened;
        EXPECT_EQ(c.result, OpenReceivedFile(d + c.name, [&](const QString& url) { opened.push_back(url); })) << c.name;
        // A missing file must not reach the opener at all, so the checks on opened[0] are skipped.
        if (c.result == FileOpenResult::Missing) {
            EXPECT_TRUE(opened.empty());
            continue;
        }
        // Must be an ASSERT, since opened[0] is read next.
        ASSERT_EQ(1u, opened.size()) << c.name;
        if (c.result == FileOpenResult::FolderShown)
            EXPECT_FALSE(opened[0].endsWith(c.name)) << c.name;
        else
            EXPECT_TRUE(opened[0].endsWith(c.name));
    }
}

TEST(HistoryActions, PicturesSavedByTheirSuffix) {
    QTemporaryDir dir;
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    // An unsupported or absent suffix gets .jpg added, not swapped in: b.tif becomes b.tif.jpg and
    // e becomes e.jpg. The case of a known suffix is kept, as in a.PNG.
    struct Case {
        const char* chosen;
        const char* written;
        const char* format;
    } cases[] = {{"a.PNG", "a.PNG", "png"}, {"b.tif", "b.tif.jpg", "jpeg"}, {"c.bmp", "c.bmp", "bmp"},
                 {"d.jpg", "d.jpg", "jpeg"}, {"e", "e.jpg", "jpeg"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(SavePictureAs(image, dir.path() + "/" + c.chosen)) << c.chosen;
        QImageReader reader(dir.path() + "/" + c.written);
        // Reads the file back under the expected name, so a wrong name fails here as well as a
        // wrong format.
        EXPECT_EQ(QByteArray(c.format), reader.format()) << c.chosen;
        EXPECT_EQ(QSize(8, 6), reader.size());
    }
    // The .gif ending is added only when there is none, compared without regard to case.
    EXPECT_EQ("smile.gif", FaceTarget("smile"));
    EXPECT_EQ("smile.GIF", FaceTarget("smile.GIF"));
    EXPECT_FALSE(SavePictureAs(QImage(), dir.path() + "/none.png"));
}

TEST(HistoryActions, OutOfRangeFallsBackToItsText) {
    thtest::App();
    EXPECT_EQ(QString::fromUtf8("您选择的时间在范围之外"), OutOfRangeText());
}

}  // namespace
