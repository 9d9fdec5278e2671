// The exports of setting.so. The library stays loaded while its dialog lives.
#include "setting/DlgNetwork.h"
#include "setting/Setting.h"
#include "setting/SettingEntries.h"

#define SETTING_EXPORT extern "C" __attribute__((visibility("default")))

SETTING_EXPORT int DoModal(QWidget* host, tagSettingsBlock* state, std::vector<tagTabPanel>* tabs, int32_t group,
                           int32_t page, int32_t portal, int32_t /*unused*/, int32_t online) {
    return setting::OpenSettings(host, state, tabs, group, page, (portal & 0xFF) != 0, (online & 0xFF) != 0);
}

SETTING_EXPORT int NetDoModal(QWidget* host, tagSettingsBlock* state) { return setting::RunNetworkDialog(host, state); }

SETTING_EXPORT void ChangeSkin() { setting::RepaintSettings(); }

// The typedefs and the exports must agree.
[[maybe_unused]] static const PFN_SETTING_DOMODAL kCheckDoModal = &DoModal;
[[maybe_unused]] static const PFN_SETTING_NETDOMODAL kCheckNetDoModal = &NetDoModal;
[[maybe_unused]] static const PFN_SETTING_CHANGESKIN kCheckChangeSkin = &ChangeSkin;
