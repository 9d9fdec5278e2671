#pragma once
// Messages of the file-information windows (window messages as qzplat::CMessageEvent) and
// the events that carry their data by value: nothing for a receiver to free.
#include <QString>

#include <cstdint>

#include "qzplatform/HiddenWindow.h"

namespace fileview {

constexpr uint32_t WM_FV_OPENFILE = 1247;        // open a document inside the client (CFileOpenEvent)
constexpr uint32_t WM_FV_CLOSED = 1345;          // the user closed the frame
constexpr uint32_t WM_FV_ADDTAG_APPEND = 1546;   // add-tag dialog: append the last clicked name
constexpr uint32_t WM_FV_REFRESH_TAG = 1548;     // attributes page: tags, marks and remark again
constexpr uint32_t WM_FV_REFRESH_ATTRIB = 1549;  // attributes page: reload
constexpr uint32_t WM_FV_REFRESH_TAGFILE = 1551; // documents-of-a-tag page: reload
constexpr uint32_t WM_FV_REFRESH_SMART = 1552;   // related-items page: reload
constexpr uint32_t WM_FV_SMARTBTN = 1553;        // attributes page: show (lParam 1) or hide the button
constexpr uint32_t WM_FV_RELAYOUT = 1554;        // frame: lay the pages out and retitle
constexpr uint32_t WM_FV_SHOWATTRIB = 1555;      // attributes dialog of a document (1) or site (2)
constexpr uint32_t WM_FV_SMARTTAG = 1556;        // automatic tagging of a file

// What 1247 asks to open.
struct stFileOpenInfo {
    QString DocID;
    QString FileName;
    QString FilePath;
};

// 1247: wParam points at the event's own record, valid while the event is handled; lParam 0.
class CFileOpenEvent : public qzplat::CMessageEvent {
public:
    explicit CFileOpenEvent(const stFileOpenInfo& info);
    CFileOpenEvent(const CFileOpenEvent&) = delete;
    CFileOpenEvent& operator=(const CFileOpenEvent&) = delete;
    stFileOpenInfo info;
};
const CFileOpenEvent* AsFileOpen(const QEvent* e);

// 1555 and 1556: wParam the kind (1 document, 2 site), lParam points at the event's own
// text (a path or a site id), valid while the event is handled.
class CFileTextEvent : public qzplat::CMessageEvent {
public:
    CFileTextEvent(uint32_t msg, uintptr_t kind, const QString& text);
    CFileTextEvent(const CFileTextEvent&) = delete;
    CFileTextEvent& operator=(const CFileTextEvent&) = delete;
    QString text;
};
const CFileTextEvent* AsFileText(const QEvent* e);

}  // namespace fileview
