// What the browser sends the host: frames are taken off the bytes as they come, and each
// payload is read as a request; a request that reads back has well-formed texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shellmenu/Text.h"
#include "shellmenu/WebHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string buffer(reinterpret_cast<const char*>(data), size);
    std::string payload;
    // Every payload once as a request of its own, too: short inputs seldom form a frame.
    shellmenu::HostRequest request;
    shellmenu::ParseHostRequest(buffer, request);
    for (;;) {
        const size_t before = buffer.size();
        const shellmenu::FrameStatus status = shellmenu::TakeFrame(buffer, payload);
        if (status != shellmenu::FrameStatus::Frame) break;
        if (payload.empty() || payload.size() > shellmenu::kMaxHostFrame || buffer.size() != before - 4 - payload.size())
            std::abort();
        if (shellmenu::ParseHostRequest(payload, request)) {
            std::string out;
            for (const std::u16string* t : {&request.title, &request.url, &request.content})
                if (!shellmenu::Utf16ToUtf8(*t, out)) std::abort();
        }
    }
    return 0;
}
