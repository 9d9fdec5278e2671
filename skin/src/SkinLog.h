#pragma once
#include "qzbase/AppLog.h"

// The skin library's logger (the user-interface category "qzui").
CAppLog& SkinLog();
