#pragma once
// A plain X window for tests: placed at a known spot, painted with a known pattern, and
// reporting the button presses that reach it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace qztest {

struct XClick {
    int x = 0, y = 0;  // inside the window
    int button = 0;
};

class CXTestWindow {
public:
    CXTestWindow(const std::string& display, int x, int y, int w, int h);
    ~CXTestWindow();
    CXTestWindow(const CXTestWindow&) = delete;
    CXTestWindow& operator=(const CXTestWindow&) = delete;

    bool Ok() const { return m_window != 0; }
    // The pattern's colour (0x00RRGGBB) at a point of the window.
    static uint32_t PatternAt(int x, int y);
    // Paints the pattern and waits until the server has drawn it.
    void Paint();
    // Fills a rectangle of the window with one colour.
    void Fill(int x, int y, int w, int h, uint32_t rgb);
    // The next button press on the window, waiting at most `limit` for it.
    std::optional<XClick> NextPress(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The whole root window through XGetImage: width, height and 0x00RRGGBB words.
    bool GrabRoot(int& width, int& height, std::vector<uint32_t>& pixels);

private:
    Display* m_dpy = nullptr;
    unsigned long m_window = 0;
    void* m_gc = nullptr;
    int m_w = 0, m_h = 0;
};

}  // namespace qztest
