// The export of contact.so; the module is destroyed when the library is unloaded.
#include "contact/ContactModule.h"

__attribute__((destructor)) static void ContactDetach() { contact::DestroyModule(); }

extern "C" __attribute__((visibility("default"))) IQZModule* GetModule(IQZApp* host) {
    return contact::ModuleInstance(host);
}
