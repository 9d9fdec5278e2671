// Command texts through the command text, the sign-on parse and the decision: a decision
// never hands a payload over that is not of the host's form, and never starts and
// processes another form at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "capturedoc/CaptureDoc.h"

using namespace capturedoc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    for (size_t at = 0;;) {
        size_t end = bytes.find('\0', at);
        args.push_back(bytes.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    const std::u16string text = CommandText(args);
    const SignOn s = ParseSignOn(text);
    if (s.payload.size() > text.size()) std::abort();
    for (bool running : {false, true})
        for (bool setup : {false, true})
            for (Answer a : {Answer::Yes, Answer::No}) {
                const Decision d = Decide(text, running, setup, a);
                if ((d.handOver || d.activate) && !IsHostPayload(s.payload)) std::abort();
                if ((d.start || d.activate) && d.form != Form::None) std::abort();
                if (d.handOver && !d.start) std::abort();
            }
    return 0;
}
