#include "EchoCanceller.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

namespace qzavengine {

EchoCanceller::EchoCanceller()
    : m_echo(speex_echo_state_init(kDspFrameSamples, kEchoTailSamples)),
      m_pre(speex_preprocess_state_init(kDspFrameSamples, kAudioRate)) {
    if (m_echo) {
        int rate = kAudioRate;
        speex_echo_ctl(m_echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    }
    if (m_echo && m_pre) speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_ECHO_STATE, m_echo);
}

EchoCanceller::~EchoCanceller() {
    if (m_pre) speex_preprocess_state_destroy(m_pre);
    if (m_echo) speex_echo_state_destroy(m_echo);
}

bool EchoCanceller::Process(const int16_t* captured, const int16_t* played, int16_t* out) {
    if (!Valid()) return false;
    speex_echo_cancellation(m_echo, captured, played, out);
    speex_preprocess_run(m_pre, out);
    return true;
}

}  // namespace qzavengine
