#pragma once
// The plug-in's loggers: "smart" for the library, "svrsmart" for analyses.
#include "qzbase/AppLog.h"

namespace smart {

CAppLog& Log();
CAppLog& SvrLog();

}  // namespace smart
