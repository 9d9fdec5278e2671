#pragma once
// Unpacks the update package into its folder, every entry checked before anything is
// written.
#include <cstdint>
#include <functional>
#include <string>

namespace qzdl {

enum class UnpackStatus { Ok, CannotOpen, Refused, Failed };

struct UnpackResult {
    UnpackStatus status = UnpackStatus::Failed;
    std::string why;  // log text of a refusal or failure
};

// An entry name that stays inside the target: not empty, not absolute, no drive letter, no
// ".." part (with "/" or "\" as separator), no control character.
bool IsSafeEntryName(const std::string& name);

// Refuses the whole package for an unsafe name, a symbolic link or a total size above
// `room`; modes are the entries' Unix bits masked to 0755. On any failure `target` is
// removed. `target` must not exist yet.
UnpackResult UnpackPackage(const std::string& zipPath, const std::string& target, uint64_t room,
                           const std::function<void(int percent)>& progress = {});

// Removes a folder and its contents without following symbolic links. True when it is gone.
bool RemoveTree(const std::string& path);

}  // namespace qzdl
