/*
 * Asks qzui's loader for talkhub_WebParts in libtalkhubweb.so, typed as WebParts.
 */
#include "TalkhubWebParts.h"

#include "qzui/PartsLibrary.h"

namespace talkhub {

const WebParts* LoadWebParts() { return qzui::LoadParts<WebParts>("libtalkhubweb.so", "talkhub_WebParts"); }

}  // namespace talkhub
