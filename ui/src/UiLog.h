#pragma once
// The library's logger (category "qzui").
#include "qzbase/AppLog.h"

namespace qzui::detail {
CAppLog& UiLog();
}
