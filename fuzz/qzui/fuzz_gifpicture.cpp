// Picture bytes as the picture statics read them: the GIF block walk, then the picture static
// loaded from memory and stepped through a few frames.
#include <QBuffer>

#include <cstddef>
#include <cstdint>

#include "UiFuzz.h"
#include "controls/GifBlocks.h"
#include "qzui/controls/PictureKEx.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    uifuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uifuzz::Start();
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        (void)qzui::detail::WalkGif(in, 64);
    }
    // Pictures too large to be worth decoding here are left alone.
    if (size > 4096) return 0;
    CPictureKEx pic;
    if (pic.Load(bytes) && pic.GetSize().width() * qint64(pic.GetSize().height()) <= 512 * 512) {
        pic.Draw();
        for (int i = 0; i < 3; ++i) pic.Step();
        pic.FreshBk();
        pic.UnLoad();
    }
    return 0;
}
