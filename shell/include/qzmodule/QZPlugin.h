#pragma once
// Entry points of the libraries the host binds by name besides GetModule: the panel
// plug-ins (docshelf, sitemarks, webpane, label), the attribute dialogs (qzattrib), the
// site capture (sitemarks) and the settings (setting). Every library is a "<name>.so" of
// the program folder, opened once by the host and kept; windows are QWidget*, texts are
// NUL-terminated UTF-16 valid for the call. Everything is called on the UI thread.
// The host opens them with CQZApp::LoadLibraryByName and binds these entries with
// CQZApp::LibrarySymbol; a tab list's "x.dll" names one through CQZApp::TargetLibraryName.
#include <vector>

#include "qzmodule/QZModule.h"

struct tagSettingsBlock;
struct tagTabPanel;

extern "C" {
// Panel plug-ins: PFN_GetPluginDef, PFN_RefreshWindow and PFN_DestoryWnd (QZModule.h).

// qzattrib "DoModal" (file path, kind 1, parent), "SDoModal" (id text, kind 2, parent) and
// "FDoModal" (folder, parent): modal dialogs, returning when they close.
typedef int (*PFN_AttribDoModal)(const char16_t* path, int kind, QWidget* parent);
typedef int (*PFN_AttribSDoModal)(const char16_t* id, int kind, QWidget* parent);
typedef int (*PFN_AttribFDoModal)(const char16_t* folder, QWidget* parent);

// sitemarks "AddSite" (parent, title, address, content): modal capture dialog.
typedef int (*PFN_AddSite)(QWidget* parent, const char16_t* title, const char16_t* url, const char16_t* content);

// setting "DoModal" (main window, settings block, tab list, page, sub page (-1 the last),
// second-panel flag, 1, signed in): shows the settings window on the UI thread, or brings
// it forward, and returns 0 at once. The block and the tab list are the host's and stay
// valid while the window is open; the library reads and writes them on the UI thread only.
typedef int (*PFN_SettingDoModal)(QWidget* mainWnd, tagSettingsBlock* block, std::vector<tagTabPanel>* tabList,
                                  int page, int subPage, int secondPanel, int one, int signedIn);
// setting "NetDoModal" (main window, settings block): the network settings, modal.
typedef int (*PFN_SettingNetDoModal)(QWidget* mainWnd, tagSettingsBlock* block);
// setting "ChangeSkin": the settings window follows a new skin.
typedef void (*PFN_SettingChangeSkin)();
}
