// libFuzzer target for the chat-text markup: any bytes as UTF-8 and as UTF-16, both reading
// forms; the writer must give the text back exactly and every token must lie inside it.
#include <cstddef>
#include <cstdint>

#include "skin/MsgMarkup.h"

namespace {

void Check(const QString& text) {
    for (bool marker : {false, true}) {
        CMsgMarkup::Form form;
        form.pictureMarker = form.gifMarker = marker;
        const QList<CMsgMarkup::Token> tokens = CMsgMarkup::Tokenize(text, form);
        if (CMsgMarkup::Serialize(tokens) != text) __builtin_trap();
        for (const CMsgMarkup::Token& t : tokens) {
            if (t.kind == CMsgMarkup::Kind::Face && (t.face < 0 || t.face >= CMsgMarkup::kFaceCount)) __builtin_trap();
            if (t.kind == CMsgMarkup::Kind::Text && t.text.isEmpty()) __builtin_trap();
        }
    }
    for (qsizetype i = text.indexOf(u'/'); i >= 0; i = text.indexOf(u'/', i + 1)) {
        const QStringView p = QStringView(text).mid(i);
        const int face = CMsgMarkup::FindEmotion(p);
        if (face >= 0 && !p.startsWith(QStringView(CMsgMarkup::GetEmotions()[face]))) __builtin_trap();
        if (CMsgMarkup::FindBitmapPath(p).size() > p.size() || CMsgMarkup::FindGifPath(p).size() > p.size())
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    Check(QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2)));
    return 0;
}
