#pragma once
// Around every call into a plug-in dialog the skin's modal-dialog flag is 1, so that the
// file-information pop-up stays open; on every way out it gets back what it had before.
#include "skin/SkinExp.h"

class CPluginDialogScope {
public:
    CPluginDialogScope() : m_skin(skin::SkinExp::GetSkin()) {
        if (!m_skin) return;
        m_before = m_skin->m_nModalDlg;
        m_skin->SetModalDialog(1);
    }
    ~CPluginDialogScope() {
        if (m_skin && skin::SkinExp::GetSkin() == m_skin) m_skin->SetModalDialog(m_before);
    }
    CPluginDialogScope(const CPluginDialogScope&) = delete;
    CPluginDialogScope& operator=(const CPluginDialogScope&) = delete;

private:
    skin::CSkin* m_skin;
    int m_before = 0;
};
