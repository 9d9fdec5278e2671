// The program's sign-in step: the one place where the main window meets the sign-in dialog.
#include "qzmain/MainEnv.h"

#include "qzbase/AppLog.h"

namespace qzshell {
CAppLog& Log();
}

namespace qzmain {

// Until the sign-in dialog is wired here, the program cannot sign in and ends as after Cancel.
LogonStep DefaultLogonStep() {
    return [](QWidget*, CQZApp&) {
        qzshell::Log().error("CDlgQZ: no sign-in dialog in this build");
        return tagLogonOutcome{};
    };
}

}  // namespace qzmain
