#include "TempGroupRules.h"

#include <algorithm>
#include <set>

namespace chatmsg {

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
    if (ta == 0) return false;
    if (tb == 0) return true;
    return ta < tb;
}

void SortLinesByTime(std::vector<CCmdPacket>& lines) { std::stable_sort(lines.begin(), lines.end(), CompareMsgTime); }

TempGroupLayout TempGroupMsgLayout(const QRect& client) {
    const int top = client.top() + 30;
    const int sideWidth = 180;
    QRect left(QPoint(client.left() + 4, top + 58), QPoint(client.right() - sideWidth - 14, client.bottom() - 10));
    const QRect members(QPoint(left.right() + 8, top + 58), QPoint(client.right() - 7, client.bottom() - 9));
    left.adjust(2, 2, -2, -2);
    const QRect caption(QPoint(client.left() + 12, top + 14), QPoint(client.right() - 12, top + 44));
    return {caption, left, members};
}

}  // namespace chatmsg
