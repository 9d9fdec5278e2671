#pragma once
// The child's side of the kill harness: one report line on standard output, written whole
// before the call returns (the parent may kill right after it).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

namespace killharness {

inline void Report(const std::string& line) {
    const std::string text = line + "\n";
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) std::_Exit(4);
        done += static_cast<size_t>(n);
    }
}

// Writes n = first, first + 1, ... until killed (or 100000 writes): "B n" before write n and
// "C n <words>" once it has returned the words; a write that returns none reports "E n" and
// ends the child with status 3.
inline int WriteUntilKilled(uint32_t first, const std::function<std::string(uint32_t n)>& write) {
    for (uint32_t n = first; n < first + 100000; ++n) {
        Report("B " + std::to_string(n));
        const std::string words = write(n);
        if (words.empty()) {
            Report("E " + std::to_string(n));
            return 3;
        }
        Report("C " + std::to_string(n) + " " + words);
    }
    return 0;
}

}  // namespace killharness
