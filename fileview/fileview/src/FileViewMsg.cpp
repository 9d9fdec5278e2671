// The events of the file-information windows' messages.
#include "fileview/FileViewMsg.h"

namespace fileview {

// wParam points into the event itself, so a receiver must copy the info before the event is
// deleted.
CFileOpenEvent::CFileOpenEvent(const stFileOpenInfo& i) : CMessageEvent(WM_FV_OPENFILE, 0, 0), info(i) {
    wParam = reinterpret_cast<uintptr_t>(&info);
}

// Returns null for no event and for Qt's built-in types, which lie below QEvent::User.
const CFileOpenEvent* AsFileOpen(const QEvent* e) {
    if (!e || e->type() < QEvent::User) return nullptr;
    return dynamic_cast<const CFileOpenEvent*>(e);
}

// lParam points to the event's own text and is valid only as long as the event.
CFileTextEvent::CFileTextEvent(uint32_t msg, uintptr_t kind, const QString& t) : CMessageEvent(msg, kind, 0), text(t) {
    lParam = reinterpret_cast<intptr_t>(&text);
}

const CFileTextEvent* AsFileText(const QEvent* e) {
    if (!e || e->type() < QEvent::User) return nullptr;
    return dynamic_cast<const CFileTextEvent*>(e);
}

}  // namespace fileview
