#pragma once
// The writer side of the shell-command channel. A command is one UTF-16LE text with its
// NUL, from the first byte of a POSIX shared-memory area named "/" + the area's name.
// qz polls the trigger area "GETTAG" and reads the command areas only after it found the
// trigger set, so the command area is written first and the trigger last.
#include <string>
#include <string_view>

namespace shellmenu {

constexpr std::string_view kTriggerArea = "GETTAG";
// What qz's reader asks for; a writer never leaves an area smaller.
constexpr size_t kMinAreaSize = 10000;

class CCommandChannel {
public:
    virtual ~CCommandChannel() = default;

    // Writes `text` into the area `word`, then the same text into "GETTAG". False when
    // either could not be written (the trigger is not set when the command failed).
    bool WriteCommand(std::string_view word, std::u16string_view text);

    // Writes one area. The area is created with mode 0600; an existing one is used only
    // when it belongs to this user and nobody else may write it. It grows to hold the
    // text (never below kMinAreaSize, never shrunk); the mapping is dropped afterwards,
    // since the area lives until it is removed.
    virtual bool WriteArea(std::string_view name, std::u16string_view text);
};

}  // namespace shellmenu
