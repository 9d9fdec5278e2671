/*
 * Holds the size check, people count, caption, line order and layout of temporary groups as plain
 * functions without shared state. CountTempGroupPeople gives a number that CheckTempGroupSize can
 * judge, and SortLinesByTime orders by CompareMsgTime.
 */
#include "TempGroupRules.h"

#include <algorithm>
#include <set>

namespace chatmsg {

// With limit 50, 51 people are OverAdminLimit; with limit 300, 250 people pass the first test and
// are OverCeiling.
TempGroupSize CheckTempGroupSize(uint64_t people, uint32_t limit) {
    if (limit != 0 && people > limit) return TempGroupSize::OverAdminLimit;
    if (people > kTempGroupCeiling) return TempGroupSize::OverCeiling;
    return TempGroupSize::Within;
}

uint64_t CountTempGroupPeople(const std::vector<tagGROUP_MEMBER_ITEM>& members,
                              const std::vector<tagGROUP_MEMBER_ITEM>& added, uint32_t self) {
    std::set<uint32_t> people{self};
    for (const auto* list : {&members, &added})
        for (const tagGROUP_MEMBER_ITEM& m : *list)
            if (m.type == 0) people.insert(m.userid);
    return people.size();
}

QString TempGroupCaption(const QString& prefix, const std::vector<QString>& names) {
    QString text = prefix;
    for (size_t i = 0; i < names.size() && i < 5; ++i) text += names[i] + u',';
    if (text.endsWith(u',')) text.chop(1);
    if (names.size() > 5) text += QStringLiteral("...");
    return text;
}

bool CompareMsgTime(const CCmdPacket& a, const CCmdPacket& b) {
    const uint32_t ta = a.GetAttribUL("time"), tb = b.GetAttribUL("time");
    // Two lines without a time compare false both ways and so count as equal, which the sort needs
    // for a consistent order.
    if (ta == 0) return false;
    if (tb == 0) return true;
    return ta < tb;
}

void SortLinesByTime(std::vector<CCmdPacket>& lines) { std::stable_sort(lines.begin(), lines.end(), CompareMsgTime); }

TempGroupLayout TempGroupMsgLayout(const QRect& client, bool historyOpen, bool fileItems) {
    const int x = client.left(), y = client.top(), w = client.width(), h = client.height();
    QRect left(QPoint(x + 6, y + 90), QPoint(x + w - 178, y + h - 12));
    if (historyOpen) left.setRight(left.right() - 350);
    else if (fileItems) left.setRight(left.right() - 50);
    // Follows the left pane's final edge: in an 800 wide client at x 0 it starts at 630, or at 280
    // with history open.
    const QRect members(QPoint(left.right() + 8, y + 88), QPoint(x + w - 7, y + h - 9));
    // The name link beside the group picture, above the tool row.
    const QRect caption(QPoint(x + 50, y + 8), QPoint(x + std::max(w - 200, 134), y + 33));
    return {caption, left, members};
}

}  // namespace chatmsg
