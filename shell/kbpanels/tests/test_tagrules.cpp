// Item keys, the drop rule, the scroll cadence and the reordering of tag types on the store.
#include <gtest/gtest.h>

#include "KbFixture.h"
#include "kbpanels/TagRules.h"

using namespace kbpanels;
using kbfixture::U;

TEST(TagRules, ItemKeysRoundTripAndUnknownKinds) {
    // The root has no id of its own: the 7 passed in is dropped and the key always ends in 0.
    EXPECT_EQ(MakeItemKey(TagItemKind::Root, QStringLiteral("7")), QStringLiteral("TagRoot~*0"));
    EXPECT_EQ(MakeItemKey(TagItemKind::Type, QStringLiteral("12")), QStringLiteral("TagType~*12"));
    EXPECT_EQ(MakeItemKey(TagItemKind::Tag, QStringLiteral("70000")), QStringLiteral("Tag~*70000"));
    // An unknown prefix gives kind None but still fills in the id, as Folder~*3 shows, while a key
    // without the separator gives an empty one. A caller therefore has to test the kind, not the
    // id.
    const struct {
        const char* key;
        TagItemKind kind;
        const char* id;
    } cases[] = {
        {"TagRoot~*0", TagItemKind::Root, "0"},   {"TagType~*3", TagItemKind::Type, "3"},
        {"Tag~*9~*1", TagItemKind::Tag, "9~*1"},  // split at the first separator
        {"Tag9", TagItemKind::None, ""},          {"Folder~*3", TagItemKind::None, "3"},
    };
    for (const auto& c : cases) {
        QString id;
        EXPECT_EQ(SplitItemKey(QString::fromUtf8(c.key), &id), c.kind) << c.key;
        EXPECT_EQ(id, QString::fromUtf8(c.id)) << c.key;
    }
}

TEST(TagRules, DropKindMatrix) {
    // The second field marks the catch-all type. It has the kind Type like the others, and this
    // flag alone excludes it from drops.
    const DropItem root{TagItemKind::Root, false}, type{TagItemKind::Type, false}, other{TagItemKind::Type, true},
        tag{TagItemKind::Tag, false};
    // 1 is a type on a type, 2 a tag on a type, 3 a type on the root, and 0 is no drop. The
    // catch-all gives 0 on either side, so a tag cannot be dropped on it.
    const struct {
        DropItem dragged, target;
        int kind;
    } cases[] = {
        {type, type, 1}, {tag, type, 2}, {type, root, 3},  {tag, tag, 0},   {type, tag, 0},  {tag, root, 0},
        {root, type, 0}, {root, root, 0}, {tag, other, 0}, {other, type, 0}, {other, root, 0}, {type, other, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(GetDropKind(cases[i].dragged, cases[i].target), cases[i].kind) << "case " << i;
}

TEST(TagRules, ScrollIntervalByDistance) {
    // beyond counts from the 10-pixel band inside the edge.
    const struct {
        // The interval starts at 240 ms and falls by 40 for each full 20 pixels, down to 40. So 19
        // still gives 240, 20 gives 200, 99 has four full steps and gives 80, and from 100 on it
        // stays at 40.
        int beyond, ms;
    } cases[] = {{1, 240}, {19, 240}, {20, 200}, {60, 120}, {99, 80}, {100, 40}, {110, 40}, {1000, 40}};
    for (const auto& c : cases) EXPECT_EQ(ScrollIntervalMs(c.beyond), c.ms) << c.beyond;
}

TEST(TagRules, RotateTypeOrderShiftsTheTypesBetween) {
    const std::vector<int64_t> pos = {5, 4, 3, 2, 1};
    // RotateTypeOrder returns pairs of shown index and new sort id for the types that change. They
    // are laid over a copy of pos, so the result lists the new sort ids by old position, not the
    // types in their new order.
    const auto apply = [&](int dragged, int dest) {
        std::vector<int64_t> p = pos;
        for (auto [i, v] : RotateTypeOrder(pos, dragged, dest)) p[size_t(i)] = v;
        return p;
    };
    // The fourth type dropped on the first: it takes 5 and the three above move down one.
    EXPECT_EQ(apply(3, 0), (std::vector<int64_t>{4, 3, 2, 5, 1}));
    // The first type taken below the third.
    EXPECT_EQ(apply(0, 2), (std::vector<int64_t>{3, 5, 4, 2, 1}));
    // Neighbours swap.
    EXPECT_EQ(apply(1, 0), (std::vector<int64_t>{4, 5, 3, 2, 1}));
    // An empty result means nothing to write: for a drop on itself, for an index outside the list
    // and for a negative sort id in the range.
    EXPECT_TRUE(RotateTypeOrder(pos, 2, 2).empty());
    EXPECT_TRUE(RotateTypeOrder(pos, 0, 9).empty());
    EXPECT_TRUE(RotateTypeOrder({3, -1, 1}, 0, 1).empty());
}

TEST(TagRules, LabelParts) {
    // The count is the last pair of brackets, so a name may contain brackets itself: a(b)(3)
    // splits into a(b) and (3).
    EXPECT_EQ(TagNameOfLabel(QStringLiteral("news(12)")), QStringLiteral("news"));
    EXPECT_EQ(CountSuffixOfLabel(QStringLiteral("a(b)(3)")), QStringLiteral("(3)"));
    EXPECT_EQ(TagNameOfLabel(QStringLiteral("(0)")), QString());
    EXPECT_EQ(CountSuffixOfLabel(QStringLiteral("plain")), QString());
}

// Runs the computed order against a real store. The environment is a member, so each test starts
// with its own three types, and ids keeps them in the order they were added.
class TypeOrderStore : public ::testing::Test {
protected:
    void SetUp() override {
        store = env.Store();
        for (const char16_t* name : {u"alpha", u"beta", u"gamma"}) ids.push_back(store->AddTagType(name));
        for (int id : ids) ASSERT_GT(id, 0);
    }
    // The store hands out sort ids as text; they are turned into 64-bit numbers here to be
    // compared and rotated.
    int64_t Sort(int id) { return QString::fromStdU16String(store->GetTagTypeSortID(QString::number(id).toStdU16String())).toLongLong(); }

    kbfixture::StoreEnv env;
    CDBProcess* store = nullptr;
    std::vector<int> ids;
};

TEST_F(TypeOrderStore, OneDropIsOneTransaction) {
    // Shown order: gamma, beta, alpha (largest sort id first); gamma dropped below alpha.
    std::vector<int> shown = {ids[2], ids[1], ids[0]};
    std::vector<int64_t> pos;
    for (int id : shown) pos.push_back(Sort(id));
    std::vector<std::pair<int, int64_t>> writes;
    // The rotation knows positions only, and shown turns them back into type ids. Moving gamma
    // from 0 to 2 gives it alpha's old sort id, while beta takes gamma's and alpha takes beta's.
    for (auto [i, v] : RotateTypeOrder(pos, 0, 2)) writes.emplace_back(shown[size_t(i)], v);
    ASSERT_TRUE(WriteTypeOrder(store, writes));
    EXPECT_EQ(Sort(ids[2]), pos[2]);
    EXPECT_EQ(Sort(ids[1]), pos[0]);
    EXPECT_EQ(Sort(ids[0]), pos[1]);

    // A refused write leaves every sort id as it was.
    const std::vector<int64_t> before = {Sort(ids[0]), Sort(ids[1]), Sort(ids[2])};
    // The trigger refuses alpha's row alone, and alpha is second in the list written below. Beta's
    // 77 is accepted before the failure, so the old values can come back only if the whole group
    // is rolled back.
    const std::string trigger = "CREATE TRIGGER refuse BEFORE UPDATE OF SortID ON TagType WHEN OLD.RecID = " +
                                std::to_string(ids[0]) + " BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    ASSERT_TRUE(env.Raw(CDBProcess::kQz).ExecuteSql(trigger.c_str()));
    EXPECT_FALSE(WriteTypeOrder(store, {{ids[1], 77}, {ids[0], 78}, {ids[2], 79}}));
    EXPECT_EQ((std::vector<int64_t>{Sort(ids[0]), Sort(ids[1]), Sort(ids[2])}), before);
}
