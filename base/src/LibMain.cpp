// Start-up of the base library when it is loaded into a process.
#include "BaseInternal.h"
#include "qzbase/AppLog.h"
#include "qzbase/Thread.h"

namespace {
__attribute__((constructor)) void QzBaseAttach() {
    // Until a caller switches it, resources come from the base library itself.
    if (QZ_Base::GetResourceHandle() == 0) QZ_Base::SetResourceHandle(QZ_Base::GetBaseModuleInfo().hModule);
    // The first binding in the process writes the logging configuration and moves the
    // previous run's logs aside.
    QZ_Base::detail::BaseLog().inilog("qzbase");
}
}  // namespace
