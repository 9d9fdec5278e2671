/*
 * Base of the settings pages: a change is marked, and the host's button enabled, only while the
 * host is shown.
 */
#include "setting/SettingPage.h"

#include "setting/Setting.h"

namespace setting {

CSettingPage::CSettingPage(CSetting* host) : QWidget(host), m_host(host) { hide(); }

CSettingPage::~CSettingPage() = default;

void CSettingPage::MarkChanged() {
    if (!m_host || !m_host->IsShown()) return;
    SetChangedFlag();
    m_host->SetBtnAppleEnable(true);
}

}  // namespace setting
