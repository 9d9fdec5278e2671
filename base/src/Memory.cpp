/*
 * Asks glibc to return free heap memory to the system; false elsewhere.
 */
#include "qzbase/QZSystem.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace QZ_Base {

bool ReleaseFreeMemory() {
#if defined(__GLIBC__)
    return malloc_trim(0) != 0;
#else
    return false;
#endif
}

}  // namespace QZ_Base
