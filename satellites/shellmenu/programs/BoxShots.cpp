// The start check's boxes for satellites_winshots.
#include "Boxes.h"
#include "Shots.h"

namespace {

// The lambdas delay building the boxes until they are called, since a QMessageBox cannot be
// constructed before a QApplication exists.
const ShotRegistrar g_shots({
    {"shellmenu_ask_start",
     [] { return shellmenu::MakeBox(shellmenu::kAskStartText, shellmenu::kCaption, true, true); }},
    {"shellmenu_not_running",
     [] { return shellmenu::MakeBox(shellmenu::kNotRunningText, shellmenu::kCaption, false, false); }},
});

}  // namespace
