#pragma once
// The rules of the tag tree that need no window: item keys, the drop rule, the scroll
// cadence while dragging near an edge, and the reordering of tag types by their sort ids.
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class CDBProcess;

namespace kbpanels {

// Kinds of tag-tree items as their keys name them.
enum class TagItemKind { None, Root, Type, Tag };

// "TagRoot~*0", "TagType~*<RecID>", "Tag~*<TagID>".
QString MakeItemKey(TagItemKind kind, const QString& id);
// Splits a key at its first "~*"; None for a key without one or of an unknown kind.
TagItemKind SplitItemKey(const QString& key, QString* id = nullptr);
// The kind of a key's kind text.
TagItemKind KindOf(const QString& kind);

// One side of a drop: the item's kind and whether it is the catch-all type.
struct DropItem {
    TagItemKind kind = TagItemKind::None;
    bool catchAll = false;
};
// 0 no drop, 1 type onto type, 2 tag onto type, 3 type onto the root.
int GetDropKind(const DropItem& dragged, const DropItem& target);

// How many 40 ms scroll ticks pass between two one-line scrolls when the cursor lies
// `beyond` pixels inside the 10-pixel edge band or past it (beyond > 0): 6 near the edge,
// one fewer for every 20 pixels, at least 1.
int ScrollStep(int beyond);
constexpr int kScrollTickMs = 40;
inline int ScrollIntervalMs(int beyond) { return ScrollStep(beyond) * kScrollTickMs; }

// The new sort positions when the type at index `dragged` of a sibling row (positions in
// the order shown, descending) takes the place of the type at `destination`: the types
// between shift by one place. Pairs of (index, new position), only the changed ones;
// nothing when an index is out of range or a position is -1.
std::vector<std::pair<int, int64_t>> RotateTypeOrder(const std::vector<int64_t>& positions, int dragged,
                                                     int destination);

// Writes the sort positions of these types (RecID, position) in one transaction; false,
// with nothing written, when the store refuses one of them.
bool WriteTypeOrder(CDBProcess* store, const std::vector<std::pair<int, int64_t>>& typePositions);

// A tag's name from its label "name(n)": the text before the first "(".
QString TagNameOfLabel(const QString& label);
// The count suffix of a tag label: the text from its last "(", empty when none.
QString CountSuffixOfLabel(const QString& label);

}  // namespace kbpanels
