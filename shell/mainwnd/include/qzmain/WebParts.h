#pragma once
// The main window's web windows live in a library of their own (libqzmainweb.so), loaded when
// the first of them is made: the program maps the web engine once it is signed in, not at its
// start. The main window reaches them through this table alone.
#include <QString>

class IQZApp;
class QWidget;

namespace qzmain {

class IWebPanel;

struct WebParts {
    // The main window's web panel, a hidden child of it; `panel` its tab-panel side.
    QWidget* (*makeWebPanel)(QWidget* mainWindow, IQZApp* host, IWebPanel** panel);
    void (*changeWebPanelSkin)(QWidget* webPanel);
    // The mini-news window, created; opens the address in its signed-on form.
    QWidget* (*makeMiniNews)(QWidget* mainWindow, IQZApp* host);
    void (*openMiniNews)(QWidget* miniNews, const QString& address);
    // The feedback window (modeless, top-level); makes its page view when needed, gives it
    // the user's fields and opens the address.
    QWidget* (*makeFeedBack)(IQZApp* host);
    void (*navigateFeedBack)(QWidget* feedBack, const QString& url);
    // The community micro-blog window (top-level), created; its caption band's height.
    QWidget* (*makeSnsWindow)();
    int (*snsCaptionHeight)();
    void (*openSnsWindow)(QWidget* window, const QString& address);
};

// The table, the library loaded at the first call (from beside this one); null, and logged,
// when it cannot be loaded.
const WebParts* LoadWebParts();

}  // namespace qzmain
