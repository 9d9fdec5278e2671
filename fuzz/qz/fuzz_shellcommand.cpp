// libFuzzer target for the texts other programs leave in the command areas: the prefix, the
// fields and the archive names proposed from them.
#include <cstddef>
#include <cstdint>
#include <string>

#include <QString>

#include "qzmain/PageSaveNames.h"
#include "qzmain/ShellCommands.h"

// Turns the input into UTF-16 text, cuts the command prefix and passes the payload to the field
// splitter and the two name helpers, trapping on a broken rule. Text without a prefix goes on
// whole, so the later steps run for any input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | (data[i + 1] << 8)));
    const std::u16string sep = qzmain::kShellFieldSeparator;
    const auto payload = qzmain::CutCommandPrefix(text);
    if (payload && text.size() != payload->size() + 3) __builtin_trap();
    const std::u16string& p = payload ? *payload : text;
    for (size_t count = 1; count <= 3; ++count) {
        const auto fields = qzmain::SplitCommandFields(p, count);
        if (fields.size() != count) __builtin_trap();
        // The last field is not checked for separators, so with a count of 1 the loop body never
        // runs.
        for (size_t i = 0; i + 1 < count; ++i)
            if (fields[i].find(sep) != std::u16string::npos) __builtin_trap();
    }
    const QString q = QString::fromStdU16String(p);
    const QString drop = qzmain::DropDefaultName(q);
    if (drop.size() > 14 || !qzmain::ForbiddenCharsIn(drop).isEmpty()) __builtin_trap();
    if (!qzmain::ForbiddenCharsIn(qzmain::PageDefaultName(q)).isEmpty()) __builtin_trap();
    return 0;
}
