#pragma once
// Blocking socket helpers of the loopback peers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qz::testpeers {

bool WriteAll(int fd, std::string_view data);
// Appends what one read gives to `buffer`; false on end of stream or error.
bool ReadSome(int fd, std::string& buffer);
// Reads until `buffer` holds at least `count` bytes.
bool ReadAtLeast(int fd, std::string& buffer, size_t count);
// Reads until `buffer` holds `delimiter`; gives the offset just past it, or npos.
size_t ReadUntil(int fd, std::string& buffer, std::string_view delimiter, size_t limit);
// A connected socket to 127.0.0.1 (or ::1) and `port`, or -1.
int ConnectTcp(const std::string& numericHost, uint16_t port);
// Copies bytes both ways until either side ends; then shuts both down.
void Relay(int a, int b);

}  // namespace qz::testpeers
