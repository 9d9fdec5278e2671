#pragma once
// The manifest that the server publishes beside each package (its address + ".sha256"):
// the lines "size=<bytes>" and "sha256=<64 hex digits>", and for a package that may be
// installed "version=<version>" and "signature=<128 hex digits>", an Ed25519 signature of
// SignedText() by one of the keys the client is configured with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qzdl {

struct Manifest {
    uint64_t size = 0;
    std::string sha256;     // 64 lower-case hex digits
    std::string version;    // empty when the manifest names none
    std::string signature;  // 128 lower-case hex digits; empty when unsigned
};

inline constexpr uint64_t kMaxManifestBytes = 4096;

// Size and digest once each, version and signature at most once, blanks around them and CR
// allowed, nothing else but empty lines.
std::optional<Manifest> ParseManifest(std::string_view text);

// What the signature covers: "qzupdate", then the size, digest and version lines, each
// ending in a line feed.
std::string SignedText(const Manifest& m);

// The Ed25519 public keys of a setting: 64 hex digits each, separated by commas or blanks;
// anything else in the text is dropped.
std::vector<std::string> ParseKeys(std::string_view text);

// True when the manifest carries a version and a signature that one of `keys` (64 hex
// digits each) made over SignedText().
bool VerifyManifest(const Manifest& m, const std::vector<std::string>& keys);

// Orders two versions part by part (parts split at '.', '-' and '_'; digits compare as
// numbers, other parts as text, a missing part as 0): below 0, 0 or above 0.
int CompareVersions(std::string_view a, std::string_view b);

// The lower-case hex SHA-256 of a file; empty when it cannot be read.
std::string FileSha256(const std::string& path, uint64_t* size = nullptr);

// The file has exactly the manifest's size and digest.
bool MatchesManifest(const std::string& path, const Manifest& m);

}  // namespace qzdl
