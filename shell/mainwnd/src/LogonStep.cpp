// The program's sign-in step: the one place where the main window meets the sign-in dialog.
#include "qzmain/MainEnv.h"

#include "qzshell/DlgLogon.h"

namespace qzmain {

LogonStep DefaultLogonStep() {
    return [](QWidget* owner, CQZApp& app) {
        CDlgLogon dlg(owner, &app);
        tagLogonOutcome out;
        out.result = dlg.DoModal();
        if (out.result == IDOK) out.mainRect = dlg.GetKeptRect();
        return out;
    };
}

}  // namespace qzmain
