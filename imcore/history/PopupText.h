#pragma once
// What the broadcast and short-message windows share: the face of their texts, the local
// time of their heading lines, the set-up of a message view, tree icons and the text cap.
#include <QIcon>
#include <QString>

#include <cstdint>

class CMsgRichEditView;
class QTextDocument;

namespace talkhub::history {

// "宋体"
QString PopupFace();
// "%Y-%m-%d %H:%M:%S" in local time.
QString PopupTime(uint32_t seconds);
// Face 宋体 at 10 points, word wrap at the width, addresses detected; read-only unless editable.
void SetupMessageView(CMsgRichEditView& view, bool editable = false);
// The shared organisation-tree icon at that index (none when out of range).
QIcon TreeItemIcon(int index);
// After a change of the document (the change's position and inserted length): the end of
// what was inserted is cut off where the text runs over max characters.
void CapDocument(QTextDocument& doc, int position, int added, int max);

}  // namespace talkhub::history
