// The export of note.so; the module is destroyed when the library is unloaded.
#include "note/NoteModule.h"

__attribute__((destructor)) static void NoteDetach() { note::DestroyModule(); }

extern "C" __attribute__((visibility("default"))) IQZModule* GetModule(IQZApp* host) {
    return note::ModuleInstance(host);
}
