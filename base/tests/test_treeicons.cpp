// The tree icons of the default skin read through the base library, and the user icon table.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "TestDirs.h"
#include "qzbase/QZPath.h"
#include "qzbase/TreeIcons.h"

namespace {

namespace fs = std::filesystem;
using namespace QZ_Base;

// A program folder holding a copy of the shipped Res/IM icons.
class TreeIcons : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path shipped = fs::path(QZ_SOURCE_DIR) / "resources/Res/IM";
        ASSERT_TRUE(fs::is_directory(shipped));
        fs::create_directories(m_app / "Res/IM");
        // Tests delete and overwrite icons, so they work on this copy and leave the source tree as
        // it is.
        for (const auto& entry : fs::directory_iterator(shipped))
            if (entry.path().extension() == ".ico") fs::copy_file(entry.path(), m_app / "Res/IM" / entry.path().filename());
        SetAppPath(qztest::U16(m_app.path()) + u"/");
    }
    // The path is held outside the fixture, so without this a later test in the process would
    // still look in this test's folder.
    void TearDown() override { SetAppPath(u""); }

    // index must be 0 to 26: outside that the table gives null, which a u16string cannot be built
    // from. Indexes that share a file lose it together, so removing 6 also takes the icon of 8.
    void Remove(int index) {
        fs::remove(m_app.path() / fs::path(std::u16string(GetTreeItemIconFile(index))));
    }

    // Alpha is the top byte of a pixel: 0xFF000000, opaque black, gives 0xFF and ends the search
    // with false, while 0x00FFFFFF passes. An image without pixels also counts as transparent.
    static bool Transparent(const CImageList::Image& image) {
        return std::all_of(image.pixels.begin(), image.pixels.end(), [](uint32_t p) { return (p >> 24) == 0; });
    }

    qztest::TempDir m_app;
};

TEST_F(TreeIcons, AllShippedIconsLoadInTheirOrder) {
    CImageList list;
    GetTreeItemImageList(list);
    ASSERT_EQ(list.GetImageCount(), 27);
    EXPECT_EQ(list.Width(), 16);
    EXPECT_EQ(list.Height(), 16);
    for (int i = 0; i < 27; ++i) EXPECT_FALSE(Transparent(*list.GetImage(i))) << i;
    // Pairs that name the same file hold the same picture.
    for (auto [a, b] : {std::pair{6, 8}, {7, 9}, {10, 11}}) EXPECT_EQ(list.GetImage(a)->pixels, list.GetImage(b)->pixels);
    // Without these two the test would pass for a loader that gave one picture for every index.
    EXPECT_NE(list.GetImage(0)->pixels, list.GetImage(1)->pixels);
    EXPECT_NE(list.GetImage(12)->pixels, list.GetImage(14)->pixels);
}

TEST_F(TreeIcons, AMissingIconKeepsItsIndexSoLaterIconsStayRight) {
    CImageList full;
    GetTreeItemImageList(full);
    Remove(3);
    CImageList list;
    list.Create(32, 32);  // a list of another shape is made anew
    GetTreeItemImageList(list);
    // A dropped entry would give 26 and shift index 4 to 3; a transparent placeholder holds the
    // place instead.
    ASSERT_EQ(list.GetImageCount(), 27);
    EXPECT_EQ(list.Width(), 16);
    EXPECT_TRUE(Transparent(*list.GetImage(3)));
    for (int i = 0; i < 27; ++i)
        if (i != 3) EXPECT_EQ(list.GetImage(i)->pixels, full.GetImage(i)->pixels) << i;
}

// The icons are decoded once a file: a file changed on disk is read again.
TEST_F(TreeIcons, AChangedIconFileIsReadAgain) {
    CImageList before;
    GetTreeItemImageList(before);
    const fs::path boy = m_app.path() / fs::path(std::u16string(GetTreeItemIconFile(0)));
    const fs::path girl = m_app.path() / fs::path(std::u16string(GetTreeItemIconFile(1)));
    fs::copy_file(girl, boy, fs::copy_options::overwrite_existing);
    // Both files were copied moments ago and could carry the same time. A stamp ten seconds past
    // the girl's differs from the one the first read saw, so a check by time notices the change.
    fs::last_write_time(boy, fs::last_write_time(girl) + std::chrono::seconds(10));
    CImageList after;
    GetTreeItemImageList(after);
    EXPECT_NE(after.GetImage(0)->pixels, before.GetImage(0)->pixels);
    EXPECT_EQ(after.GetImage(0)->pixels, before.GetImage(1)->pixels);
    for (int i = 1; i < 27; ++i) EXPECT_EQ(after.GetImage(i)->pixels, before.GetImage(i)->pixels) << i;
}

TEST_F(TreeIcons, NoIconFolderGivesPlaceholdersOnly) {
    fs::remove_all(m_app.path() / "Res");
    CImageList list;
    GetTreeItemImageList(list);
    ASSERT_EQ(list.GetImageCount(), 27);
    for (int i = 0; i < 27; ++i) EXPECT_TRUE(Transparent(*list.GetImage(i))) << i;
}

TEST(TreeIconFiles, TableNamesTheFilesInOrder) {
    EXPECT_EQ(std::u16string(GetTreeItemIconFile(0)), u"Res/IM/icon_index1_2_boy.ico");
    EXPECT_EQ(std::u16string(GetTreeItemIconFile(8)), u"Res/IM/icon_index1_2_boy_lx.ico");
    EXPECT_EQ(std::u16string(GetTreeItemIconFile(15)), u"Res/IM/icon_index1_2_depart_close_on.ico");
    EXPECT_EQ(std::u16string(GetTreeItemIconFile(25)), u"Res/IM/icon_group_mask.ico");
    EXPECT_EQ(std::u16string(GetTreeItemIconFile(26)), u"Res/IM/phone.ico");
    EXPECT_EQ(GetTreeItemIconFile(-1), nullptr);
    EXPECT_EQ(GetTreeItemIconFile(27), nullptr);
}

TEST(UserItemImage, SexAndPresenceTable) {
    struct Case {
        int presence, boy, girl;
    } cases[] = {{1, 2, 3},   {2, 4, 5},   {3, 6, 7}, {4, 8, 9},  {10, 21, 22},
                 {20, 23, 24}, {0, 0, 1},  {5, 0, 1}, {255, 0, 1}, {11, 0, 1}};
    // presence is an int so that a failure prints it as a number; a uint8_t would print as a
    // character. Sex 7 takes the girl column just as 1 does. Presences with no picture of their
    // own, such as 5 or 255, give 0 and 1.
    for (const Case& c : cases) {
        EXPECT_EQ(GetUserItemImage(0, static_cast<uint8_t>(c.presence)), c.boy) << c.presence;
        EXPECT_EQ(GetUserItemImage(1, static_cast<uint8_t>(c.presence)), c.girl) << c.presence;
        EXPECT_EQ(GetUserItemImage(7, static_cast<uint8_t>(c.presence)), c.girl) << c.presence;
    }
    // An unnamed type works here because this overload reads the sex and status members; sex 1
    // with status 10 gives 22, as in the table above.
    struct {
        uint8_t sex = 1;
        uint8_t status = 10;
    } user;
    EXPECT_EQ(GetUserItemImage(user), 22);
}

TEST(ImageListShape, AddChecksTheSize) {
    CImageList list;
    CImageList::Image image{16, 16, std::vector<uint32_t>(256, 0xFF000000u)};
    EXPECT_EQ(list.Add(image), -1);  // not created
    EXPECT_FALSE(list.Create(0, 16));
    ASSERT_TRUE(list.Create(16, 16));
    EXPECT_EQ(list.Add(image), 0);
    // The 64 pixels fit 8 by 8, so the image is sound in itself and is refused for differing from
    // the list's 16 by 16.
    EXPECT_EQ(list.Add(CImageList::Image{8, 8, std::vector<uint32_t>(64)}), -1);
    EXPECT_EQ(list.GetImage(1), nullptr);
    list.DeleteImageList();
    EXPECT_EQ(list.GetImageCount(), 0);
    EXPECT_FALSE(list.IsCreated());
}

}  // namespace
