#pragma once
// The quick replies of quik_replyEx.xml: root "Log", one "QuikReply" element per reply whose
// text content is the reply, in UTF-8.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace chatmsg {

// Larger files are not read.
inline constexpr qint64 kMaxQuickReplyBytes = 1024 * 1024;
// Menu ids 100 to 199 hold the replies (200 is the edit item): later replies are left out.
inline constexpr int kMaxQuickReplies = 100;

// The replies of the file's contents in order; false (and no replies) when the bytes are
// too many, not UTF-8 or not well-formed XML.
bool ParseQuickReplies(const QByteArray& bytes, QStringList& replies);
// The same for a file; false when it is missing or not a regular file.
bool ReadQuickReplies(const QString& path, QStringList& replies);

}  // namespace chatmsg
