// The entries of docshelf.so.
#include "docshelf/FileViewInfo.h"
#include "docshelf/ShelfState.h"
#include "qzmodule/QZModule.h"

#define DOCSHELF_EXPORT extern "C" __attribute__((visibility("default")))

DOCSHELF_EXPORT QWidget* GetPluginDef(QWidget* parent, QWidget* owner, CFileViewShow* fileView) {
    // The views' pop-up is the host's file-information window, or one of the shelf's own.
    docshelf::SetInfoWindowBinding(docshelf::FileViewBinding());
    return docshelf::PluginDef(parent, owner, fileView);
}
DOCSHELF_EXPORT void RefreshWindow() { docshelf::RefreshPanel(); }
DOCSHELF_EXPORT void DestoryWnd() { docshelf::DestroyPanel(); }

// The entry types stay those the host binds.
static_assert(std::is_same_v<decltype(&GetPluginDef), PFN_GetPluginDef>);
static_assert(std::is_same_v<decltype(&RefreshWindow), PFN_RefreshWindow>);
static_assert(std::is_same_v<decltype(&DestoryWnd), PFN_DestoryWnd>);

// The logger is bound when the library is loaded.
__attribute__((constructor)) static void BindLogger() { docshelf::Log(); }
