// A sound file as the sounds page's player reads it.
#include <cstddef>
#include <cstdint>

#include "setting/SoundPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setting::tagWavePcm pcm;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (setting::ParseWave(bytes, &pcm)) {
        const int frame = pcm.channels * pcm.bits / 8;
        if (frame <= 0 || pcm.samples.size() % frame != 0 || pcm.samples.size() > bytes.size()) __builtin_trap();
    }
    return 0;
}
