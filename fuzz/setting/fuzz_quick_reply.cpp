// quik_replyEx.xml as the quick replies page reads it and writes it back.
#include <cstddef>
#include <cstdint>

#include "setting/QuikReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::vector<std::string> replies;
    if (!setting::ReadQuickReplies(bytes, &replies)) {
        if (!setting::ReplaceQuickReplies(bytes, replies).isEmpty()) __builtin_trap();
        return 0;
    }
    // Written back, the document reads as the same replies.
    const QByteArray again = setting::ReplaceQuickReplies(bytes, replies);
    std::vector<std::string> read;
    if (!setting::ReadQuickReplies(again, &read)) __builtin_trap();
    if (read.size() != replies.size()) __builtin_trap();
    return 0;
}
