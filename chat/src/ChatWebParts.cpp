/*
 * Resolves the table by library file and exported name alike.
 */
#include "ChatWebParts.h"

#include "qzui/PartsLibrary.h"

namespace chatmsg {

const WebParts* LoadWebParts() { return qzui::LoadParts<WebParts>("libchatmsgweb.so", "chatmsg_WebParts"); }

}  // namespace chatmsg
