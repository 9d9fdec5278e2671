#pragma once
// What the broadcast and short-message windows share: the face of their texts, the local
// time of their heading lines, and the set-up of a read-only message view.
#include <QString>

#include <cstdint>

class CMsgRichEditView;

namespace talkhub::history {

// "宋体"
QString PopupFace();
// "%Y-%m-%d %H:%M:%S" in local time.
QString PopupTime(uint32_t seconds);
// Face 宋体 at 10 points, word wrap at the width, addresses detected; read-only unless editable.
void SetupMessageView(CMsgRichEditView& view, bool editable = false);

}  // namespace talkhub::history
