// A library without the page export.
#include "Marker.h"

extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 1; }
