// Trash information files: any bytes through the reader, with and without a volume top;
// whatever it accepts is an absolute, clean path without NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QDir>
#include <QString>

#include "docshelf/Trash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    for (const char* top : {"", "/mnt/volume"}) {
        QString path, date;
        if (!docshelf::ParseTrashInfo(bytes, QString::fromLatin1(top), path, date)) continue;
        if (!path.startsWith('/') || path.contains(QChar(0)) || QDir::cleanPath(path) != path ||
            path.startsWith(QLatin1String("/..")))
            std::abort();
    }
    return 0;
}
