/*
 * Gets the MainParts table from libqzmainparts.so by its exported function name.
 */
#include "qzmain/MainParts.h"

#include "qzui/PartsLibrary.h"

namespace qzmain {

const MainParts* LoadMainParts() { return qzui::LoadParts<MainParts>("libqzmainparts.so", "qzmain_MainParts"); }

}  // namespace qzmain
