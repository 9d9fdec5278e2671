#pragma once
// What the host needs of its main window. The window itself comes with the main-window
// code; the host creates it through CQZAppHooks::createMainWindow and runs it modally.
// While it is created the window loads the IM module (CQZApp::LoadIMModule); when it
// initialises it readies the host's messages (CQZApp::MessagePro().InitInstance(this)).
#include <cstdint>

#include "qzmodule/QZHostTypes.h"

class QWidget;

// Window messages the host sends to the main window.
enum QZMainWndMsg : uint32_t {
    QZ_WND_SSORENEW_PORTAL = 1072,  // the portal sign-on needs renewal
    QZ_WND_APPINDEX = 1073,         // (0, record)
    QZ_WND_SETTINGS = 1448,         // (1, kind)
    QZ_WND_APPNOTICE = 1450,        // (1, record)
    QZ_WND_TRAY = 1451,             // (kind, tagStatusBlock*)
    QZ_WND_OPENPATH = 2124,         // (std::u16string*, std::u16string*), the window's own copy for the call
};

class IQZMainWindow {
public:
    virtual ~IQZMainWindow() = default;
    // The parent of the modules' windows.
    virtual QWidget* Widget() = 0;
    // Runs the window; returns when it has closed.
    virtual int RunModal() = 0;
    // Brings the window forward (a second instance asked for it).
    virtual void Activate() = 0;
    virtual bool IsShown() = 0;

    // Everything below runs on the UI thread.
    virtual intptr_t OnWindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;
    virtual void ShowNotifier(const void* record) = 0;
    virtual void OnPermissionsChanged() = 0;
    virtual void ShowIMAppIndexCount(const tagStatusBlock& block) = 0;
    virtual void RefreshAppIndexIcons() = 0;
    virtual void RefreshUserCard() = 0;
    virtual void SysShow(bool toggle) = 0;
    virtual void OnSignedIn() = 0;
    virtual void ShowDownloadStructure() = 0;
    virtual void LoginFail(void* record) = 0;  // a tagNotifier
    // The session asks the program to end (SIGTERM, SIGHUP, SIGINT): it ends as the exit
    // command ends it, through the normal shutdown, so nothing received is lost.
    virtual void EndOnRequest() {}
    // The sign-in dialog is on the screen: what the window can make before the person has
    // signed in, while they type.
    virtual void WhileSigningIn() {}
};
