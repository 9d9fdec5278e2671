#pragma once
// The browser's native-messaging host: frames of a 32-bit length in native byte order
// and that many bytes of UTF-8 JSON, in both directions. A request is
//   {"method": "...", "sTitle": "...", "sURL": "...", "sContent": "..."}
// (the texts may be absent or null; SaveAll and SaveSel hand the page over in them, as qz
// cannot reach the browser's document); the host calls the method and answers
// {"result":0}. A frame that cannot be a request ends the host.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shellmenu/WebMenuExt.h"

namespace shellmenu {

constexpr uint32_t kMaxHostFrame = 1024 * 1024;

struct HostRequest {
    std::string method;
    std::u16string title, url, content;
};

enum class FrameStatus { NeedMore, Frame, Bad };

// Takes one frame off the front of `buffer`: its payload goes to `payload`. A length of
// 0 or above kMaxHostFrame is Bad.
FrameStatus TakeFrame(std::string& buffer, std::string& payload);

// One request object; false for anything else (not JSON, not an object, a text field
// that is not a string or null, a method that is not a string).
bool ParseHostRequest(std::string_view json, HostRequest& request);

// Calls the request's method; false for a method CWebMenuExt does not have.
bool CallHostMethod(CWebMenuExt& ext, const HostRequest& request);

// Reads requests from `in` and answers them on `out` until the input ends (true) or a
// bad frame comes (false). `beforeEach` runs before each request (the host reaps
// the programs it started there).
bool RunWebHost(int in, int out, CWebMenuExt& ext, void (*beforeEach)(void*) = nullptr, void* context = nullptr);

}  // namespace shellmenu
