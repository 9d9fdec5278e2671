// The facade of the file-information window.
#include "fileview/FileViewShow.h"

#include <QCursor>

#include "FvCommon.h"
#include "fileview/MainFileInfoDlg.h"
#include "qzui/WndMsg.h"

// The frame object exists from the start, so receivers and the title flag can be set before
// CreateWnd builds its window.
CFileViewShow::CFileViewShow() : m_pFrame(new CMainFileInfoDlg(nullptr)) { InitLog(); }

// The guarded pointer is null if a parent widget has already deleted the frame, and deleting null
// does nothing.
CFileViewShow::~CFileViewShow() { delete m_pFrame.data(); }

int CFileViewShow::InitLog() {
    fileview::detail::Log().inilog("global");
    return 1;
}

bool CFileViewShow::HasWindow() const { return m_bWindow && m_pFrame; }

// With a parent the frame becomes a child control and is shown at once; without one it is a
// frameless tool window that waits for ShowWnd. If Create fails, m_bWindow stays false and the
// call can be repeated.
void CFileViewShow::CreateWnd(QWidget* parent) {
    if (HasWindow() || !m_pFrame) return;
    CMainFileInfoDlg* frame = m_pFrame;
    frame->setWindowTitle(QString());
    if (parent) {
        frame->setParent(parent, Qt::Widget);
        qzui::SetDlgCtrlID(frame, kChildCtrlId);
    } else {
        frame->setParent(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    }
    frame->setGeometry(0, 0, 0, 0);
    if (!frame->Create()) return;
    m_bWindow = true;
    if (parent) frame->show();
}

void CFileViewShow::ShowWnd(QWidget*) {
    if (!HasWindow()) return;
    m_pFrame->show();
    m_pFrame->raise();
    m_bShowing = true;
}

void CFileViewShow::SetShowInfo(int kind, const QString& id, const QString& text) {
    if (HasWindow()) m_pFrame->SetDlgShowInfo(kind, id, text);
}

// Also forgets unsaved changes of the attributes page. A zero width or height replaces both by the
// defaults.
void CFileViewShow::SetDlgPosition(int x, int y, int cx, int cy) {
    if (!HasWindow()) return;
    m_pFrame->m_FileViewDlg.m_bModified = 0;
    if (cx == 0 || cy == 0) {
        cx = kDefaultWidth;
        cy = kDefaultHeight;
    }
    m_pFrame->setGeometry(x, y, cx, cy);
}

bool CFileViewShow::IsPtInDlg() {
    if (!m_bShowing || !m_pFrame) return false;
    // A prompt or modal dialog may lie outside the frame, so the cursor position is ignored while
    // one is open.
    if (m_pFrame->IsBusy()) return true;
    const QPoint cursor = QCursor::pos();
    const QRect screenRect(m_pFrame->mapToGlobal(QPoint(0, 0)), m_pFrame->size());
    return screenRect.contains(cursor);
}

void CFileViewShow::CloseWnd() {
    if (!HasWindow()) return;
    m_pFrame->hide();
    m_bShowing = false;
}

void CFileViewShow::DestroyWnd() {
    if (!HasWindow()) return;
    m_pFrame->hide();
    m_bShowing = false;
    // Cleared before the close is handled, so that calls arriving in between find no window.
    m_bWindow = false;
    qzui::PostMessageTo(m_pFrame, qzui::WM_CLOSE);
}

void CFileViewShow::SetFileOpenRsvMsgWnd(QObject* wnd) {
    if (m_pFrame) m_pFrame->SetFileOpenRsvMsgWnd(wnd);
}

void CFileViewShow::SetCloseFileViewRsvMsgWnd(QObject* wnd) {
    if (m_pFrame) m_pFrame->SetRsvMsgWnd(wnd);
}

void CFileViewShow::SetMainDlgHasTitle(bool hasTitle) {
    if (m_pFrame) m_pFrame->SetHastitle(hasTitle);
}
