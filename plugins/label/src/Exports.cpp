// The three entries of label.so, as the host binds them by name.
#include "docshelf/FileViewInfo.h"
#include "LabelPanel.h"
#include "docshelf/ShelfState.h"
#include "plugincommon/PanelSlot.h"
#include "qzmodule/QZModule.h"

#define LABEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace label {

// The library's application object: nothing to set up beyond loading the library.
class ClabelApp {
public:
    plugincommon::CPanelSlot<CLabelPanel> panel;
};

ClabelApp& App() {
    static ClabelApp app;
    return app;
}

}  // namespace label

// The first argument is the parent; the second is not used.
LABEL_EXPORT QWidget* GetPluginDef(QWidget* parent, QWidget* owner, CFileViewShow* fileView) {
    return label::App().panel.Get(parent, owner, fileView, [](QWidget* parent, QWidget*, CFileViewShow* fileView) {
        docshelf::SetInfoWindowBinding(docshelf::FileViewBinding());
        docshelf::BindHostWindows(parent, parent, fileView);
        return new label::CLabelPanel(parent);
    });
}
LABEL_EXPORT void RefreshWindow() {
    label::App().panel.Refresh([](label::CLabelPanel& panel) { panel.RebuildLabelTree(); });
}
LABEL_EXPORT void DestoryWnd() {
    label::App().panel.Destroy([](label::CLabelPanel& panel) { panel.CloseInfoWindow(); });
}

static_assert(std::is_same_v<decltype(&GetPluginDef), PFN_GetPluginDef>);
static_assert(std::is_same_v<decltype(&RefreshWindow), PFN_RefreshWindow>);
static_assert(std::is_same_v<decltype(&DestoryWnd), PFN_DestoryWnd>);
