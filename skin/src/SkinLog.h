#pragma once
#include "qzbase/AppLog.h"

// The skin library's logger (category "skin").
CAppLog& SkinLog();
