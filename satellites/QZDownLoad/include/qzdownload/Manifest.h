#pragma once
// The size and SHA-256 that the server publishes beside each package (its address +
// ".sha256"): the lines "size=<bytes>" and "sha256=<64 hex digits>".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qzdl {

struct Manifest {
    uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
};

inline constexpr uint64_t kMaxManifestBytes = 4096;

// Both lines once each, blanks around them and CR allowed, nothing else but empty lines.
std::optional<Manifest> ParseManifest(std::string_view text);

// The lower-case hex SHA-256 of a file; empty when it cannot be read.
std::string FileSha256(const std::string& path, uint64_t* size = nullptr);

// The file has exactly the manifest's size and digest.
bool MatchesManifest(const std::string& path, const Manifest& m);

}  // namespace qzdl
