#pragma once
// The modal-dialog flag around plug-in dialogs is the shell's (qzshell/PluginCall.h).
#include "qzshell/PluginCall.h"

namespace qzmain {
using qzshell::CPluginDialogScope;
}  // namespace qzmain
