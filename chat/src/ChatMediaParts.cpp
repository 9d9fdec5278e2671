/*
 * Loads the table of media functions from its shared library and remembers it, so that later
 * callers can get it without triggering a load.
 */
#include "ChatMediaParts.h"

#include <atomic>

#include "qzui/PartsLibrary.h"

namespace chatmsg {

namespace {
std::atomic<const MediaParts*> g_loaded{nullptr};
}

const MediaParts* LoadMediaParts() {
    const MediaParts* parts = qzui::LoadParts<MediaParts>("libchatmsgmedia.so", "chatmsg_MediaParts");
    // A failed load leaves an earlier table in place.
    if (parts) g_loaded = parts;
    return parts;
}

const MediaParts* LoadedMediaParts() { return g_loaded.load(); }

}  // namespace chatmsg
