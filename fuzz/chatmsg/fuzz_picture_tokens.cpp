// The picture tokens of a received line: whatever the peer sends, every picture the view
// looks up has a plain file name, the tokens lie in order inside the line, and each place
// mark of the shown text belongs to one token. The input is the line as UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "ChatPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const chatmsg::PictureScan scan = chatmsg::ScanPictureTokens(line);
    int end = 0;
    qsizetype marks = 0;
    for (const chatmsg::PictureToken& t : scan.tokens) {
        if (t.start < end || t.length <= 0 || t.start + t.length > line.size()) std::abort();
        if (!line.mid(t.start).startsWith(QStringLiteral("/:<bo>"))) std::abort();
        end = t.start + t.length;
        if (t.kind == chatmsg::PictureToken::Still || t.kind == chatmsg::PictureToken::Animated) {
            if (!chatmsg::IsSafePictureName(t.name)) std::abort();
            if (t.name.contains(u'/') || t.name.contains(u'\\') || t.name.contains(QStringLiteral(".."))) std::abort();
        }
        if (t.kind != chatmsg::PictureToken::Other) ++marks;
    }
    if (scan.text.count(QStringLiteral("/:<bo>")) + scan.text.count(QStringLiteral("/:<gifo>")) != marks) std::abort();
    return 0;
}
