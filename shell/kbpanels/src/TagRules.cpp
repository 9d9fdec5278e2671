// The tag tree's rules without a window.
#include "kbpanels/TagRules.h"

#include "global/DBProcess.h"
#include "kbshared/PanelItems.h"

namespace kbpanels {

// The root has one fixed key, so its id argument is ignored. None gives an empty string.
QString MakeItemKey(TagItemKind kind, const QString& id) {
    switch (kind) {
    case TagItemKind::Root: return kbshared::MakeItemKey(QStringLiteral("TagRoot"), QStringLiteral("0"));
    case TagItemKind::Type: return kbshared::MakeItemKey(QStringLiteral("TagType"), id);
    case TagItemKind::Tag: return kbshared::MakeItemKey(QStringLiteral("Tag"), id);
    case TagItemKind::None: break;
    }
    return QString();
}

// The inverse of the kind names used in MakeItemKey; both must change together. The comparison is
// case sensitive.
TagItemKind KindOf(const QString& kind) {
    if (kind == u"TagRoot") return TagItemKind::Root;
    if (kind == u"TagType") return TagItemKind::Type;
    if (kind == u"Tag") return TagItemKind::Tag;
    return TagItemKind::None;
}

// id may be null when only the kind is wanted. It is left untouched when the key can't be split,
// but is filled in when the key splits and its kind is unknown, so test the returned kind first.
TagItemKind SplitItemKey(const QString& key, QString* id) {
    QString kind, rest;
    if (!kbshared::SplitItemKey(key, kind, rest)) return TagItemKind::None;
    if (id) *id = rest;
    return KindOf(kind);
}

// Returns 1 for a type dropped on a type, 2 for a tag on a type, 3 for a type on the root and 0
// for a refused drop. CTagTree::EndDrag switches on these numbers. A catch-all item can be neither
// dragged nor dropped on.
int GetDropKind(const DropItem& dragged, const DropItem& target) {
    if (dragged.catchAll || target.catchAll) return 0;
    if (dragged.kind == TagItemKind::Type && target.kind == TagItemKind::Type) return 1;
    if (dragged.kind == TagItemKind::Tag && target.kind == TagItemKind::Type) return 2;
    if (dragged.kind == TagItemKind::Type && target.kind == TagItemKind::Root) return 3;
    return 0;
}

// Number of timer ticks per scroll step, falling as the pointer goes further: 0 to 19 pixels give
// 6, 45 give 4, and 100 or more give 1. It never reaches 0, because the caller divides by it.
int ScrollStep(int beyond) {
    const int t = beyond < 0 ? 0 : beyond / 20;
    return t < 6 ? 6 - t : 1;
}

// Returns the new positions as pairs of index and position, not type id; WriteTypeOrder expects
// ids, so the indices must be translated in between. Out-of-range indices, equal indices or a
// position of -1 at either end give no changes.
std::vector<std::pair<int, int64_t>> RotateTypeOrder(const std::vector<int64_t>& positions, int dragged,
                                                     int destination) {
    std::vector<std::pair<int, int64_t>> changes;
    const int n = int(positions.size());
    if (dragged < 0 || dragged >= n || destination < 0 || destination >= n || dragged == destination) return changes;
    if (positions[size_t(dragged)] == -1 || positions[size_t(destination)] == -1) return changes;
    const int64_t d = positions[size_t(destination)];
    // Relies on positions falling as the index rises. With 40, 30, 20, 10 and index 3 dragged to
    // 1, the walk goes up: 2 gets 10, 1 gets 20, and 3 gets 30.
    const int dir = positions[size_t(dragged)] > d ? 1 : -1;
    // Each visited type takes the old position of its neighbour on the dragged side.
    for (int k = dragged + dir; k >= 0 && k < n; k += dir) {
        changes.emplace_back(k, positions[size_t(k - dir)]);
        if (k == destination) break;
    }
    changes.emplace_back(dragged, d);
    return changes;
}

// Stores all positions in one transaction. The first failed write returns before Commit, so a
// partly written order is never committed.
bool WriteTypeOrder(CDBProcess* store, const std::vector<std::pair<int, int64_t>>& typePositions) {
    if (!store) return false;
    CDBProcess::CTransaction tx(store, CDBProcess::kQz);
    if (!tx.IsOpen()) return false;
    for (const auto& [typeId, position] : typePositions)
        if (!store->SetTagTypeSortID(QString::number(typeId).toStdU16String(), QString::number(position).toStdU16String())) return false;
    return tx.Commit();
}

// For a label such as "Work(12)" this gives "Work" and CountSuffixOfLabel gives "(12)". Without a
// bracket the name is the whole label and the suffix is empty.
QString TagNameOfLabel(const QString& label) {
    const qsizetype at = label.indexOf(u'(');
    return at < 0 ? label : label.left(at);
}

QString CountSuffixOfLabel(const QString& label) {
    const qsizetype at = label.lastIndexOf(u'(');
    return at < 0 ? QString() : label.mid(at);
}

}  // namespace kbpanels
