// setting.so as the host binds it: the three entries by name, with the host's typedefs.
#include <QApplication>
#include <QTimer>

#include <dlfcn.h>

#include "SettingTestSupport.h"
#include "qzui/DialogCodes.h"
#include "setting/SettingEntries.h"

namespace {

using settingtest::Pump;

TEST(SettingLibrary, TheHostBindsTheThreeEntries) {
    void* lib = ::dlopen(SETTING_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto doModal = reinterpret_cast<PFN_SETTING_DOMODAL>(::dlsym(lib, setting::kDoModalName));
    auto netDoModal = reinterpret_cast<PFN_SETTING_NETDOMODAL>(::dlsym(lib, setting::kNetDoModalName));
    auto changeSkin = reinterpret_cast<PFN_SETTING_CHANGESKIN>(::dlsym(lib, setting::kChangeSkinName));
    ASSERT_TRUE(doModal && netDoModal && changeSkin);

    changeSkin();  // before the first DoModal: nothing
    QTemporaryDir dir;
    static tagSettingsBlock state;  // the host's record lives for the process
    static std::vector<tagTabPanel> tabs;
    state.online = 1;
    state.userFolder = (dir.path() + u'/').toStdU16String();
    static settingtest::RecordingHost host;
    EXPECT_EQ(doModal(&host, &state, &tabs, 1, 2, 0, 1, 1), 0);
    Pump();
    EXPECT_EQ(host.Count(setting::WM_SETTING_TOPMOST), 2u);  // (0, 0) sent, (1, 1) posted
    QWidget* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != &host) dialog = w;
    ASSERT_NE(dialog, nullptr);
    // The second call brings the same dialog forward.
    dialog->hide();
    EXPECT_EQ(doModal(&host, &state, &tabs, 1, 7, 0, 1, 1), 0);
    Pump();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(host.Count(setting::WM_SETTING_TOPMOST), 3u);
    changeSkin();
    Pump();
    dialog->hide();

    // The network dialog runs modally on this thread and returns its result.
    QTimer::singleShot(0, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    EXPECT_EQ(netDoModal(&host, &state), IDCANCEL);
}

}  // namespace
