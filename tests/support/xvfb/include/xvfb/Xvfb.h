#pragma once
// Starts Xvfb on a display number it picks itself (-displayfd), one X screen per size
// given, and stops it again. Needs no display on the machine, only the Xvfb program.
#include <string>
#include <utility>
#include <vector>

namespace qztest {

class CXvfb {
public:
    explicit CXvfb(std::vector<std::pair<int, int>> screens = {{1024, 768}});
    ~CXvfb();
    CXvfb(const CXvfb&) = delete;
    CXvfb& operator=(const CXvfb&) = delete;

    bool Ok() const { return !m_display.empty(); }
    // ":N", or empty when the server did not start (Error() says why).
    const std::string& Display() const { return m_display; }
    // ":N.S" for screen S.
    std::string Screen(int s) const { return m_display + "." + std::to_string(s); }
    const std::string& Error() const { return m_error; }

private:
    int m_pid = -1;
    std::string m_display;
    std::string m_error;
};

}  // namespace qztest
