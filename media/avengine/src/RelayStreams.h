#pragma once
// RelayStreamFactory is declared with the streams.
#include "avengine/MediaStream.h"
