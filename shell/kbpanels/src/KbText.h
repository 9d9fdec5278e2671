#pragma once
// What the tag pieces share: the language texts, the store, messages and the logger.
#include <QString>

#include "qzbase/AppLog.h"

class CDBProcess;

namespace qzshell {
// The shell's logger, category "qz" (qzshell).
CAppLog& Log();
}

namespace kbpanels::detail {
using qzshell::Log;
CDBProcess* Store();
// The language text of key; fallback (or the key) when the language has none.
QString Text(const char* key, const QString& fallback = QString());
// A plain message box through the library's prompter.
void Message(const char* key);
}  // namespace kbpanels::detail
