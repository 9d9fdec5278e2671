#pragma once
// The pieces of an own chat line and the small rules of the one-to-one window that hold no
// state: picture names, the cut of a long text so each packet fits one frame, the order of
// queued lines, the header's texts.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "qzbase/CmdPacket.h"
#include "srvlink/DBOrgRecords.h"

namespace chatmsg {

// A piece holds at most this many characters.
inline constexpr int kMaxPieceChars = 65535;
// The largest frame the server link carries, and what a packet gains on its way (the link's
// "utf-8" mark, the store's "msgid", the server's "time" and names); a piece is cut so the
// packet stays below the frame with this reserve.
inline constexpr size_t kFrameBytes = 66560;
inline constexpr size_t kPacketReserve = 512;

// A new picture file name: 32 lower-case hex digits of a fresh GUID and the extension
// ("jpg", "gif").
QString NewPictureName(const QString& extension);

// Bytes the text takes as a packet value (UTF-8, '>' escaped to three bytes).
size_t PacketValueBytes(QStringView text);
// The bytes of a packet as the link measures them before framing.
size_t PacketBytes(const CCmdPacket& packet);

// Cuts the text into pieces of at most maxChars characters whose packet values take at
// most maxBytes each. A cut never falls inside a surrogate pair or a markup token (face
// code, picture, link); a token longer than a piece goes alone. An empty text gives none.
std::vector<QString> CutPieces(const QString& text, int maxChars, size_t maxBytes);

// The packet-value bytes left for "msg" in a packet with these other attributes.
size_t MsgBudget(const CCmdPacket& withoutMsg);

// Fills every bare picture opening (the input's mark of a picture: not closed before the next
// opening) with the name that make gives and the close; an opening make names nothing for is
// removed. Full tokens stay as they are.
void FillPictureTokens(QString& text, QStringView open, QStringView close, const std::function<QString()>& make);

// Queue order: lines with a "time" first, earlier first; lines without keep their order last.
void SortByTime(std::vector<CCmdPacket>& lines);

// "(Online)" and the like for a user status; empty for an unknown status.
QString StatusText(uint8_t status);
// The header's name text: with the long department when asked, else "depart - name" or the
// name alone.
QString HeaderName(const tagUserInfo& peer, bool longDepart, const QString& longDepartName);
// The name cut to fit: length * available / width characters and "..".
QString CutName(const QString& name, int available, int textWidth);

}  // namespace chatmsg
