#pragma once
// The entries of setting.so as the host binds them with dlsym.
//
// The host owns the state record and the tab list; both stay alive for the process and the
// host refreshes the record before every call. Every entry runs on the host's UI thread.
#include <cstdint>
#include <vector>

#include "qzmodule/QZHostTypes.h"

class QWidget;

extern "C" {
// Opens the settings dialog on (group, page), or brings the open one forward; returns 0 at
// once. `unused` is passed as 1 by the host and not read.
typedef int (*PFN_SETTING_DOMODAL)(QWidget* host, tagSettingsBlock* state, std::vector<tagTabPanel>* tabs,
                                   int32_t group, int32_t page, int32_t portal, int32_t unused, int32_t online);
// Runs the network dialog modally; IDOK or IDCANCEL.
typedef int (*PFN_SETTING_NETDOMODAL)(QWidget* host, tagSettingsBlock* state);
// Repaints an open settings dialog after a change of skin; nothing before the first DoModal.
typedef void (*PFN_SETTING_CHANGESKIN)();
// The export of a page library listed in setting.xml: the page, made a child of `dialog`, or null.
typedef QWidget* (*PFN_SETTING_GETMAINPARWND)(QWidget* appMain, QWidget* dialog);
}

namespace setting {
inline constexpr const char* kDoModalName = "DoModal";
inline constexpr const char* kNetDoModalName = "NetDoModal";
inline constexpr const char* kChangeSkinName = "ChangeSkin";
inline constexpr const char* kPageEntryName = "GetMainParWnd";
}  // namespace setting
