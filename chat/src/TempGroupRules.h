#pragma once
// The size rule of temporary groups, shared by every road that adds people (creation by the
// chat manager, the picker, drops, the department count answer), and the pure parts of the
// temporary-group window: its caption and its layout.
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

#include "qzbase/CmdPacket.h"
#include "srvlink/DBOrgRecords.h"

namespace chatmsg {

// A group holds at most this many people (200 pass, 201 do not).
inline constexpr uint32_t kTempGroupCeiling = 200;

enum class TempGroupSize { Within, OverAdminLimit, OverCeiling };

// people: the distinct persons after the change, the local user once, plus the server's count
// for departments. limit: the administrator's limit, 0 for none. The administrator's limit is
// checked before the ceiling.
TempGroupSize CheckTempGroupSize(uint64_t people, uint32_t limit);

// The distinct persons of the members and the additions, the local user counted once.
uint64_t CountTempGroupPeople(const std::vector<tagGROUP_MEMBER_ITEM>& members,
                              const std::vector<tagGROUP_MEMBER_ITEM>& added, uint32_t self);

// The window's caption: the prefix, then the first five names each followed by ",", the last
// "," removed, "..." when there are more than five.
QString TempGroupCaption(const QString& prefix, const std::vector<QString>& names);

// The order of queued lines: by "time"; a line without a time (or 0) never comes before
// another. True when a comes before b.
bool CompareMsgTime(const CCmdPacket& a, const CCmdPacket& b);
// Stable: lines of equal times keep their arrival order.
void SortLinesByTime(std::vector<CCmdPacket>& lines);

// The panes of the window in its client rectangle: the name link, the left pane (narrower by
// 350 while the history pane is shown, else by 50 while the file-status list has items) and
// the right column (member pane, history pane or file-status list).
struct TempGroupLayout {
    QRect caption, left, members;
};
TempGroupLayout TempGroupMsgLayout(const QRect& client, bool historyOpen = false, bool fileItems = false);

}  // namespace chatmsg
