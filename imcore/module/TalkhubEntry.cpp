// The export of talkhub.so.
#include "qzmodule/QZModule.h"
#include "talkhub/TalkhubLib.h"
#include "talkhub/TalkhubModule.h"

// Runs while the shared object is being loaded, so before the host can call GetModule.
__attribute__((constructor)) static void TalkhubAttach() { talkhub::AttachLibrary(); }

extern "C" __attribute__((visibility("default"))) IQZModule* GetModule(IQZApp* host) {
    return talkhub::ModuleInstance(host);
}
