#pragma once
// What the tab panels ask of the main window's web panel; the web panel implements it.
#include <QString>

class QWidget;

namespace qzmain {

class IWebPanel {
public:
    virtual ~IWebPanel() = default;
    // The panel's window (a child of the main window).
    virtual QWidget* Window() = 0;
    // Show an address in the portal view, or in the community view.
    virtual void OpenUrl(const QString& address) = 0;
    virtual void OpenSnsUrl(const QString& address) = 0;
    // The community page hides the navigation bar.
    virtual void SetBarHidden(bool hidden) = 0;
};

}  // namespace qzmain
