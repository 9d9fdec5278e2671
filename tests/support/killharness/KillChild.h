#pragma once
// The child's side of the kill harness: one report line on standard output, written whole
// before the call returns (the parent may kill right after it).
#include <unistd.h>

#include <cstdlib>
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

}  // namespace killharness
