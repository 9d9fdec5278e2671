#pragma once
// The windows open on the desktop, as the knowledge assistant looks at them: the top-level
// windows front first, the program behind one, and the browsers' shown pages.
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace talkhub {

struct tagTopWindow {
    uint64_t id = 0;
    QString caption;
    bool visible = true;
    bool minimised = false;
    bool topmost = false;
    uint32_t pid = 0;
};

// A browser's shown page and its top-level window.
struct tagBrowserPage {
    QString caption, program, title, address;
    uint64_t window = 0;
};

class IDesktopScanner {
public:
    virtual ~IDesktopScanner() = default;
    // Every top-level window, front first.
    virtual std::vector<tagTopWindow> TopLevelWindows() = 0;
    // The program file name of the window's process, in lower case; empty when unknown.
    virtual QString ProgramOf(const tagTopWindow& window) = 0;
    // The shown pages of the open browsers; false when the desktop has no such list.
    virtual bool GetIeList(std::vector<tagBrowserPage>& pages) = 0;
};

// The characters of a caption that are looked at.
inline constexpr int kCaptionLength = 259;

// The windows a lookup weighs: invisible, minimised and captionless ones are skipped, the
// walk ends at `self` (the assistant), windows kept on top are skipped; captions cut to
// their first 259 characters.
std::vector<tagTopWindow> FrontWindows(const std::vector<tagTopWindow>& frontFirst, uint64_t self);
// The lower-case file name of a /proc/PID/exe link target (a " (deleted)" mark dropped).
QString ProgramFromExePath(const QString& target);

// The X11 scanner on an X display, else one that finds nothing (offscreen, Wayland).
std::unique_ptr<IDesktopScanner> MakeDesktopScanner();
// The X11 scanner on `display` (":N"), or none when it cannot connect.
std::unique_ptr<IDesktopScanner> MakeX11DesktopScanner(const char* display);

}  // namespace talkhub
