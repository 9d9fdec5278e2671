// libFuzzer target for the chat-text markup: any bytes as UTF-8 and as UTF-16, both reading
// forms; the writer must give the text back exactly and every token must lie inside it.
// Build (not part of the default build), from the source folder:
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fPIC \
//     -I skin/include fuzz/skin/fuzz_markup.cpp skin/src/MsgMarkup.cpp $(pkg-config --cflags --libs Qt6Core) \
//     -o fuzz_markup && mkdir -p corpus && ./fuzz_markup -max_total_time=60 corpus fuzz/skin/seeds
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
