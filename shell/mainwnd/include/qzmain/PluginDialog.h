#pragma once
// Around every call into a plug-in dialog library the skin's modal-dialog flag is set, so
// that the file-information pop-up stays open; it is cleared again on every way out.
#include "skin/SkinExp.h"

namespace qzmain {

class CPluginDialogScope {
public:
    CPluginDialogScope() {
        if (skin::CSkin* s = skin::SkinExp::GetSkin()) s->SetModalDialog(1);
    }
    ~CPluginDialogScope() {
        if (skin::CSkin* s = skin::SkinExp::GetSkin()) s->SetModalDialog(0);
    }
    CPluginDialogScope(const CPluginDialogScope&) = delete;
    CPluginDialogScope& operator=(const CPluginDialogScope&) = delete;
};

}  // namespace qzmain
