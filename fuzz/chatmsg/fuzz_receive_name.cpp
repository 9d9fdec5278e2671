// The name under which an offered file is received: whatever the peer sends, the result is
// one plain name inside the folder. The input is the offered name as UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "ChatmsgUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString offered = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString name = MakeSafeFileName(offered);
    const QByteArray utf8 = name.toUtf8();
    if (name.isEmpty() || utf8.size() > 255) std::abort();
    if (name == QStringLiteral(".") || name.contains(QStringLiteral(".."))) std::abort();
    if (name.contains(u'/') || name.contains(u'\\')) std::abort();
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) std::abort();
    // The rule is stable: a safe name stays as it is.
    if (MakeSafeFileName(name) != name) std::abort();
    return 0;
}
