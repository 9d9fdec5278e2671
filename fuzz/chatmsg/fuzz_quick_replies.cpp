// The quick-reply reader: whatever the file holds, it answers without crashing, gives no
// replies when it refuses the file and never more replies than the menu ids hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QStringList>

#include "QuickReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList replies;
    const bool ok = chatmsg::ParseQuickReplies(bytes, replies);
    if (!ok && !replies.isEmpty()) std::abort();
    if (replies.size() > chatmsg::kMaxQuickReplies) std::abort();
    return 0;
}
