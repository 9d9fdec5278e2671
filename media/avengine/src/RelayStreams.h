#pragma once
#include "avengine/MediaStream.h"

namespace qzavengine {

// Streams over relay data channels; the factory of CmediaEngine::Create.
MediaStreamFactory& RelayStreamFactory();

}  // namespace qzavengine
