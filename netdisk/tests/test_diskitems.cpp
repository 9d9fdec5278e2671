// The in-memory disk and share tables, over a real qzcloud.db where they load from it.

#include "CloudFixture.h"
#include "qzcloud/DiskItems.h"

using namespace cloudtest;

namespace {

// State is 1 for both kinds. The default name "n" lets a test tell a record it built itself from
// one that the table filled in.
tagCloudItemInfo Item(uint32_t id, bool folder, uint32_t parent, const std::string& name = "n") {
    tagCloudItemInfo i;
    i.id = id;
    i.folder = folder ? 1 : 0;
    i.parentId = parent;
    i.name = name;
    i.state = 1;
    // A file's size follows from its id, so id 1 gives 101, the value read back later from the
    // child list. A folder keeps the default size.
    if (!folder) i.size = 100 + id;
    return i;
}

// The name is derived from the id, so two shares with one id look alike until a test renames one
// of them.
tagCloudShareInfo Share(uint32_t id, bool folder, uint32_t parent, uint32_t friendId, uint32_t type = 0,
                        uint32_t user = 42) {
    tagCloudShareInfo s;
    s.id = id;
    s.folder = folder ? 1 : 0;
    s.parentId = parent;
    s.friendId = friendId;
    s.shareType = type;
    s.userId = user;
    s.name = "s" + std::to_string(id);
    s.state = 1;
    return s;
}

}  // namespace

TEST(DiskItems, IndexesRunAndAreNeverReused) {
    CMyDiskDataCtrl t;
    // An empty table numbers from 1, so index and id agree for these four. The later steps pull
    // them apart.
    for (uint32_t id = 1; id <= 4; ++id) EXPECT_EQ(t.UpdateItem(Item(id, false, 0), true), int(id));
    // With false as second argument the call removes. It returns the index the item had, and 0
    // when there was none.
    EXPECT_EQ(t.UpdateItem(Item(3, false, 0), false), 3);  // removed
    EXPECT_EQ(t.UpdateItem(Item(3, false, 0), false), 0);  // nothing there, nothing changed
    EXPECT_EQ(t.Count(), 3u);
    // Four indexes were handed out and 3 is free again, yet the returning item gets 5. An index
    // held by a caller thus can't come to mean another item.
    EXPECT_EQ(t.UpdateItem(Item(3, false, 0), true), 5);
    auto renamed = Item(2, false, 0, "renamed");
    EXPECT_EQ(t.UpdateItem(renamed, true), 2);  // overwritten in place
    tagDiskItemData r;
    ASSERT_EQ(t.GetItem(2, r), 1);
    EXPECT_EQ(r.name, "renamed");
    EXPECT_EQ(t.GetItem(3, r), 0);

    // A folder and a file with one id are two items.
    const int folder = t.UpdateItem(Item(1, true, 0), true);
    EXPECT_EQ(folder, 6);
    int index = 0;
    ASSERT_EQ(t.GetIndexByID(1, 1, index), 1);
    EXPECT_EQ(index, 6);
    ASSERT_EQ(t.GetIndexByID(1, 0, index), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(t.GetIndexByID(9, 0, index), 0);

    // The tag is set to 77 beforehand to show that GetInfoByIndex fills in the other fields but
    // leaves this one alone. GetChildInfos below does set it, since its caller has no other way to
    // learn the indexes.
    tagCloudItemInfo info;
    info.localTag = 77;
    ASSERT_EQ(t.GetInfoByIndex(6, info), 1);
    EXPECT_EQ(info.localTag, 77);  // the caller knows its index
    EXPECT_EQ(info.folder, 1);
    EXPECT_EQ(info.size, 0u);
    std::vector<tagCloudItemInfo> files, folders;
    t.GetChildInfos(0, files, folders);
    ASSERT_EQ(files.size(), 4u);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(files[0].localTag, 1);
    EXPECT_EQ(files[0].size, 101u);
    EXPECT_EQ(files.back().localTag, 5);  // ascending index order
}

TEST(DiskItems, RootFolderOfAnItem) {
    CMyDiskDataCtrl t;
    t.UpdateItem(Item(10, true, 0, "top"), true);
    t.UpdateItem(Item(11, true, 10, "mid"), true);
    t.UpdateItem(Item(12, false, 11, "leaf"), true);
    // The argument is both input and output: its parent id starts the climb, 12 to 11 to 10, and
    // the top folder's data then replaces it. Its own name is "n", so "top" must come from the
    // table.
    auto leaf = Item(12, false, 11);
    ASSERT_TRUE(t.GetIndexRootFolderInfo(leaf));
    EXPECT_EQ(leaf.id, 10u);
    EXPECT_EQ(leaf.name, "top");
    // Parent 0 means the item is its own root. It was not added to the table, and its data stays
    // as it was.
    auto root = Item(13, false, 0, "at root");
    ASSERT_TRUE(t.GetIndexRootFolderInfo(root));
    EXPECT_EQ(root.name, "at root");
    // Folder 99 is not in the table, so the climb breaks off before it reaches parent 0.
    auto orphan = Item(14, false, 99);
    EXPECT_FALSE(t.GetIndexRootFolderInfo(orphan));
    // A parent cycle ends with false instead of walking for ever.
    t.UpdateItem(Item(20, true, 21), true);
    t.UpdateItem(Item(21, true, 20), true);
    auto caught = Item(22, false, 20);
    EXPECT_FALSE(t.GetIndexRootFolderInfo(caught));
}

TEST_F(StoreTest, DiskTableLoadsTheTreeAndStopsAtCycles) {
    db.UpdataFolderItem(Item(1, true, 0, "a"), 1);
    db.UpdataFolderItem(Item(2, true, 1, "b"), 1);
    db.SaveFileItem(Item(5, false, 0, "root.txt"), 1);
    db.SaveFileItem(Item(6, false, 2, "deep.txt"), 1);
    // Its parent, folder 1, is loaded, so the 0 passed here is what keeps this row out, although
    // Item sets the state field to 1.
    db.UpdataFolderItem(Item(7, true, 1, "gone"), 0);  // recycled: not loaded
    CMyDiskDataCtrl t(&db);
    ASSERT_TRUE(t.LoadFolderTree(0));
    EXPECT_EQ(t.Count(), 4u);
    tagDiskItemData r;
    ASSERT_EQ(t.GetItem(1, r), 1);
    EXPECT_EQ(r.name, "root.txt");  // files of a folder come before its folders
    int index = 0;
    EXPECT_EQ(t.GetIndexByID(7, 1, index), 0);

    // Each of these two folders names the other as parent, so neither can be reached from root 0.
    // The load has to start at 30 to enter the loop.
    db.UpdataFolderItem(Item(30, true, 31, "x"), 1);
    db.UpdataFolderItem(Item(31, true, 30, "y"), 1);
    CMyDiskDataCtrl cyc(&db);
    EXPECT_FALSE(cyc.LoadFolderTree(30));
    // This is an upper bound: each folder may be added once before the loop is noticed, but not
    // again.
    EXPECT_LE(cyc.Count(), 2u);
}

// Their speed is measured in bench/qzcloud (bench_qzcloud_items).
TEST(DiskItems, UpdatesInPlaceAndDuplicatesRemoved) {
    CMyDiskDataCtrl t;
    // Each id appears once per pass, so the second pass meets 2000 existing keys and must
    // overwrite them. Parents need not be folders: item 10 has parent 1, which is a file.
    for (uint32_t id = 1; id <= 2000; ++id) t.UpdateItem(Item(id, id % 7 == 0, id / 10), true);
    for (uint32_t id = 1; id <= 2000; ++id) t.UpdateItem(Item(id, id % 7 == 0, id / 10, "again"), true);
    EXPECT_EQ(t.Count(), 2000u);

    std::vector<tagCloudShareInfo> folders, files;
    // The remainder makes each id occur twice in both lists, for example 0 at i = 0 and at i =
    // 10000, so half of the 20000 entries must go.
    for (uint32_t i = 0; i < 20000; ++i) {
        folders.push_back(Share(i % 10000, true, 1, 0));
        files.push_back(Share(i % 10000, false, 1, 0));
    }
    CMyShareDataCtrl::RemoveDuplicates(folders, files);
    EXPECT_EQ(folders.size(), 10000u);
    EXPECT_EQ(files.size(), 10000u);  // a file and a folder with one id and parent are both kept
}

TEST(ShareItems, RowsLookupsAndDuplicates) {
    CMyShareDataCtrl t;
    // One folder shared to two friends at the root: two rows.
    EXPECT_EQ(t.UpdateItem(Share(5, true, 0, 100), true), 1);
    // At the root the friend is part of a row's identity, so friend 200 gets a second row.
    // Repeating the same share then returns index 2 again.
    EXPECT_EQ(t.UpdateItem(Share(5, true, 0, 200), true), 2);
    EXPECT_EQ(t.UpdateItem(Share(5, true, 0, 200), true), 2);
    EXPECT_EQ(t.UpdateItem(Share(6, false, 5, 0), true), 3);
    std::vector<tagCloudShareInfo> subs;
    t.GetSubInfos(subs, 1);
    EXPECT_EQ(subs.size(), 2u);
    // Emptied so that the second count holds whether the call appends or replaces. Either row of
    // folder 5 yields two of the three rows.
    subs.clear();
    t.GetSubInfos(subs, 2);
    EXPECT_EQ(subs.size(), 2u);
    int index = 0;
    ASSERT_EQ(t.FindIndex(5, 1, 0, 0, 200, index), 1);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(t.FindIndex(5, 1, 0, 1, 200, index), 0);  // another share type
    ASSERT_EQ(t.FindIndex(6, 0, 5, 9, 9, index), 1);     // below the root the parent alone counts
    // The row was stored with user 42, so asking for user 43 finds nothing even though id, kind
    // and parent match.
    EXPECT_EQ(t.FindUserIndex(6, 0, 43, 5, 0, 0, index), 0);

    // An index without a row leaves the output as it was, so the caller can't take a filled row
    // for proof of success.
    tagShareItemData row;
    row.name = "untouched";
    t.GetItem(99, row);
    EXPECT_EQ(row.name, "untouched");
    std::vector<tagCloudShareInfo> roots;
    t.GetRootInfos(roots, 5);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[1].localTag, 2);
    EXPECT_EQ(roots[1].share, 1);

    std::vector<tagCloudShareInfo> folders = {Share(1, true, 0, 0), Share(1, true, 0, 0), Share(2, true, 0, 0)};
    // The rename marks the second copy. Finding "s1" afterwards shows that the first of two
    // duplicates is kept.
    folders[1].name = "second";
    std::vector<tagCloudShareInfo> files = {Share(1, false, 0, 0), Share(1, false, 0, 0)};
    CMyShareDataCtrl::RemoveDuplicates(folders, files);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].name, "s1");
    EXPECT_EQ(files.size(), 1u);

    // Row 1 matches although it was stored for user 42 and not 77. File 6 below the folder stays,
    // so three rows become two.
    EXPECT_EQ(t.UpdateItemByType(Share(5, true, 0, 100, 0, 77), false), 1);  // user ignored
    EXPECT_EQ(t.Count(), 2u);
}

TEST_F(StoreTest, ShareTableLoadsOnce) {
    db.SaveFolderShare(Share(5, true, 0, 100), 1);
    db.SaveFileShare(Share(6, false, 5, 100), 1);
    db.SaveFileShare(Share(7, false, 0, 100), 1);
    CMyShareDataCtrl t(&db);
    t.LoadShareList(0, 100, 0);
    const size_t first = t.Count();
    EXPECT_EQ(first, 3u);
    // The same load again meets rows already in the table and must not add them twice.
    t.LoadShareList(0, 100, 0);
    EXPECT_EQ(t.Count(), first);
    std::vector<tagCloudShareInfo> files, folders;
    // One of the two files is left out here: the listing does not descend into folder 5.
    t.GetInfosByKind(0, 0, 100, files, folders);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(folders.size(), 1u);

    // A fresh table, so the count comes from this loader alone. User 42 is the default that Share
    // gives to the saved rows.
    CMyShareDataCtrl mine(&db);
    mine.LoadShareFolder(42, 0);
    mine.LoadShareFolder(42, 0);
    EXPECT_EQ(mine.Count(), 3u);
}
