// The skin engine's files (definitions, language and skin files with a "skin" root) read by
// the lenient XML reader and loaded section by section: menus, strings, toolbars, pictures.
#include <cstddef>
#include <cstdint>

#include "UiFuzz.h"
#include "qzui/SkinEngine.h"
#include "qzui/XMLElement.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    uifuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uifuzz::Start();
    const auto root = CXMLElement::LoadFromBytes(data, size);
    if (!root) return 0;
    CSkin skin;
    skin.SetAppPath(uifuzz::ResourceRoot());
    skin.LoadFromXML(root.get(), uifuzz::ResourceRoot());
    for (const char* name : {"CMainWnd", "CChatDlg", "TrayMenu", "CCoolMenu"}) {
        (void)skin.GetWindowSkin(QString::fromLatin1(name));
        (void)skin.GetMenu(QString::fromLatin1(name));
        (void)skin.GetWatermark(QString::fromLatin1(name));
    }
    QString text;
    for (unsigned id : {0u, 1u, 6010u, 32771u}) (void)skin.GetString(id, text);
    skin.Finalise();
    skin.Clear();
    return 0;
}
