// The own face picture: scaled to the face size, JPEG, named by its MD5.
#include <QImage>
#include <QRegularExpression>

#include <filesystem>
#include <fstream>

#include "TalkhubTestSupport.h"
#include "talkhub/ImOwnFace.h"

namespace {

// Takes UTF-8, as the test's paths are built, and gives the UTF-16 that ConvertOwnFace takes.
std::u16string U16(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

TEST(OwnFace, ScaledToTheLongerSideAndNamedByItsDigest) {
    thtest::App();
    imstore::TempFolder folder;
    const std::string faces = folder.Path() + "/user/UserFace/";
    struct Case {
        // The longer side becomes 129 and the other follows in proportion: 200 * 129 / 400 is
        // 64.5, rounded to 65. Small pictures are enlarged as well, and 1000x3 would come to 0.4,
        // so a side is held at 1 at least.
        int w, h, wantW, wantH;
    } cases[] = {{400, 200, 129, 65}, {200, 400, 65, 129}, {50, 50, 129, 129}, {1000, 3, 129, 1}};
    for (const Case& c : cases) {
        const std::string source = folder.Path() + "/pick" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png";
        QImage image(c.w, c.h, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(QString::fromStdString(source), "PNG"));
        const std::u16string name = talkhub::ConvertOwnFace(U16(source), U16(faces));
        ASSERT_FALSE(name.empty()) << c.w << "x" << c.h;
        const std::string path = faces + QString::fromStdU16String(name).toStdString();
        // The digest of the saved file's attributes, taken before it got its new name.
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}\\.jpg$").match(QString::fromStdU16String(name)).hasMatch())
            << QString::fromStdU16String(name).toStdString();
        // No file under the source's own name may be left beside the renamed one.
        EXPECT_FALSE(std::filesystem::exists(faces + "pick" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png"));
        QImage saved(QString::fromStdString(path));
        ASSERT_FALSE(saved.isNull());
        EXPECT_EQ(saved.width(), c.wantW);
        EXPECT_EQ(saved.height(), c.wantH);
        std::ifstream in(path, std::ios::binary);
        // The extension alone would not prove the format, so the first two bytes are read: a JPEG
        // file opens with FF D8.
        EXPECT_EQ(in.get(), 0xFF);  // JPEG
        EXPECT_EQ(in.get(), 0xD8);
    }
}

TEST(OwnFace, NothingForTheTargetItselfOrAFileThatIsNoPicture) {
    thtest::App();
    imstore::TempFolder folder;
    const std::string faces = folder.Path() + "/UserFace/";
    std::filesystem::create_directories(faces);
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(faces + "a.png"), "PNG"));
    // A source already in the target folder is refused with an empty name.
    EXPECT_TRUE(talkhub::ConvertOwnFace(U16(faces + "a.png"), U16(faces)).empty());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next line reads it.
    std::ofstream(folder.Path() + "/notes.png") << "not a picture";
    EXPECT_TRUE(talkhub::ConvertOwnFace(U16(folder.Path() + "/notes.png"), U16(faces)).empty());
    EXPECT_TRUE(talkhub::ConvertOwnFace(u"", U16(faces)).empty());
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(faces)) files += e.is_regular_file();
    // The one file is a.png itself: it survived, and the refused sources left nothing behind.
    EXPECT_EQ(files, 1u);
}

}  // namespace
