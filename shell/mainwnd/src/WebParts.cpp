/*
 * Fetches the web windows' function table from libqzmainweb.so by symbol name.
 */
#include "qzmain/WebParts.h"

#include "qzui/PartsLibrary.h"

namespace qzmain {

const WebParts* LoadWebParts() { return qzui::LoadParts<WebParts>("libqzmainweb.so", "qzmain_WebParts"); }

}  // namespace qzmain
