// The file-information frame.
#include "fileview/MainFileInfoDlg.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "FvCommon.h"
#include "fileview/FileViewMsg.h"
#include "global/KbPrompter.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

using fileview::detail::Log;
using fileview::detail::Text;

CMainFileInfoDlg::CMainFileInfoDlg(QWidget* parent) : CQZWndModel(parent) {}

CMainFileInfoDlg::~CMainFileInfoDlg() = default;

// Builds the base window first and then the three pages as its children. A failure at any step
// returns -1, and the remaining pages are not created.
int CMainFileInfoDlg::OnCreate() {
    Log().debug("Begin CMainFileInfoDlg OnCreate");
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    if (CQZWndModel::OnCreate() == -1) return -1;
    Log().debug("Begin create m_FileViewDlg");
    if (!m_FileViewDlg.Create(this)) return -1;
    Log().debug("End create m_FileViewDlg");
    Log().debug("Begin create m_TagFileDlg");
    if (!m_TagFileDlg.Create(this)) return -1;
    Log().debug("End create m_TagFileDlg");
    Log().debug("Begin create m_SmartAccDlg");
    if (!m_SmartAccDlg.Create(this)) return -1;
    Log().debug("End create m_SmartAccDlg");
    Log().debug("End CMainFileInfoDlg OnCreate");
    return 0;
}

// Hands the subject to the pages and lets each refresh itself. Kinds 0 and 1 show a file, 3 a
// site, 2 the files of a tag, and 4 a search. The kind is also stored as the layout mode, where 3
// and 4 fall under the default arrangement.
void CMainFileInfoDlg::SetDlgShowInfo(int kind, const QString& id, const QString& text) {
    m_nMode = kind;
    m_strID = id;
    switch (kind) {
        case 0:
        case 1:
        case 3:
            qzui::PostMessageTo(this, fileview::WM_FV_RELAYOUT);
            // The attributes page has its own numbering: 1 for a file, 2 for a site, 0 for a
            // search.
            m_FileViewDlg.m_nKind = kind == 3 ? 2 : 1;
            m_FileViewDlg.m_strDocID = id;
            m_FileViewDlg.m_strPath = text;
            // Sent, not posted: drawing the tags rebuilds m_strTagIDs, which is copied for the
            // related search just below. If it were posted, the previous document's tags would be
            // copied.
            qzui::SendMessageTo(&m_FileViewDlg, fileview::WM_FV_REFRESH_ATTRIB);
            m_SmartAccDlg.m_nKind = 0;
            m_SmartAccDlg.m_strID = id;
            m_SmartAccDlg.m_strTagIDs = m_FileViewDlg.m_strTagIDs;
            qzui::PostMessageTo(&m_SmartAccDlg, fileview::WM_FV_REFRESH_SMART);
            break;
        case 2:
            qzui::PostMessageTo(this, fileview::WM_FV_RELAYOUT);
            m_TagFileDlg.m_nTagID = id.toInt();
            m_TagFileDlg.m_strTagName = text;
            qzui::PostMessageTo(&m_TagFileDlg, fileview::WM_FV_REFRESH_TAGFILE);
            break;
        case 4:
            qzui::PostMessageTo(this, fileview::WM_FV_RELAYOUT);
            m_FileViewDlg.m_nKind = 0;
            // The id "0" stands for no document, and DrawRemarkInfo skips it.
            m_FileViewDlg.m_strDocID = QStringLiteral("0");
            m_FileViewDlg.m_strPath.clear();
            qzui::SendMessageTo(&m_FileViewDlg, fileview::WM_FV_REFRESH_ATTRIB);
            // Kind 2 keeps OnbtnSmartAss from replacing the search with a document's id and tags.
            m_SmartAccDlg.m_nKind = 2;
            m_SmartAccDlg.m_strID = QStringLiteral("0");
            m_SmartAccDlg.m_strTagIDs.clear();
            qzui::PostMessageTo(&m_SmartAccDlg, fileview::WM_FV_REFRESH_SMART);
            break;
        default: break;
    }
}

QRect CMainFileInfoDlg::UpperRect(QSize c) const {
    const int t = m_bHasTitle ? kTitleBand : 0;
    return QRect(2, t, c.width() - 4, kUpperHeight);
}

// Leaves 4 pixels at the sides and 2 at the bottom. Without a title, a frame of 260 by 500 gives a
// page at (4, 223), 252 wide and 275 high, ending at 498.
QRect CMainFileInfoDlg::LowerRect(QSize c) const {
    const int t = m_bHasTitle ? kTitleBand : 0;
    return QRect(4, t + 223, c.width() - 8, c.height() - t - 225);
}

QRect CMainFileInfoDlg::AloneRect(QSize c) const {
    const int t = m_bHasTitle ? kTitleBand : 0;
    return QRect(2, t, c.width() - 4, c.height() - t - 2);
}

// Places and shows the pages of the current mode and hides the rest: mode 2 has the tag's files
// alone, mode 1 the attributes above them, and any other mode the attributes above the related
// list.
void CMainFileInfoDlg::LayoutPages() {
    const QSize c = size();
    if (m_nMode == 2) {
        m_TagFileDlg.setGeometry(AloneRect(c));
        m_TagFileDlg.show();
        m_FileViewDlg.hide();
        m_SmartAccDlg.hide();
    } else if (m_nMode == 1) {
        m_FileViewDlg.setGeometry(UpperRect(c));
        m_TagFileDlg.setGeometry(LowerRect(c));
        m_FileViewDlg.show();
        m_TagFileDlg.show();
        m_SmartAccDlg.hide();
    } else {
        m_FileViewDlg.setGeometry(UpperRect(c));
        m_SmartAccDlg.setGeometry(LowerRect(c));
        m_FileViewDlg.show();
        m_SmartAccDlg.show();
        m_TagFileDlg.hide();
    }
}

// Runs when the posted relayout arrives. By then the attributes page has its new kind, which
// decides between the document title and the search title.
void CMainFileInfoDlg::OnRefeshShow() {
    LayoutPages();
    if (m_nMode == 2) setWindowTitle(Text("fileview.tag related"));
    else if (m_FileViewDlg.m_nKind != 0) setWindowTitle(Text("fileview.knowledgerelated"));
    else setWindowTitle(Text("fileview.cross search"));
    repaint();
}

// Takes file-open events out before the base class sees them. Qt deletes a posted event after
// delivery, so the same object could not be posted on to the receiver.
bool CMainFileInfoDlg::event(QEvent* e) {
    if (const fileview::CFileOpenEvent* open = fileview::AsFileOpen(e)) {
        // Forwarded as a copy; without a receiver nothing is left behind.
        if (m_pFileOpenRsv) QCoreApplication::postEvent(m_pFileOpenRsv, new fileview::CFileOpenEvent(open->info));
        return true;
    }
    return CQZWndModel::event(e);
}

bool CMainFileInfoDlg::OnMessage(uint32_t msg, uintptr_t, intptr_t, intptr_t*) {
    if (msg == fileview::WM_FV_RELAYOUT) {
        OnRefeshShow();
        return true;
    }
    if (msg == qzui::WM_CLOSE) {
        close();
        return true;
    }
    return false;
}

// The mask that rounds the corners has a fixed size, so it is rebuilt on each resize, and the
// pages are laid out for the new size.
void CMainFileInfoDlg::resizeEvent(QResizeEvent* e) {
    const QSize s = e->size();
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, s.width(), s.height()), 3, 3);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    LayoutPages();
    CQZWndModel::resizeEvent(e);
}

void CMainFileInfoDlg::paintEvent(QPaintEvent* e) {
    SetPaintDcRect(nullptr, rect());
    CQZWndModel::paintEvent(e);
}

void CMainFileInfoDlg::DrawBackGround(QPainter* dc, QRect& rect) {
    CQZWndModel::DrawBackGround(dc, rect);
    if (!m_bHasTitle) return;
    const CQZSkin* skin = CQZSkin::GetInstance();
    // The skin's title height is used if it is positive, otherwise kTitleBand. Only the painted
    // band follows the skin; the page rectangles use kTitleBand.
    const int band = skin->m_nTitleHeight > 0 ? skin->m_nTitleHeight : kTitleBand;
    if (skin->m_clrMainDlgBk != QZ_CLR_NONE)
        dc->fillRect(QRect(rect.left(), rect.top(), rect.width(), band), QZColorToQColor(skin->m_clrMainDlgBk));
}

// Asks about saving only if a document, not a search, has unsaved changes. The frame is hidden
// whatever the answer, not destroyed, and then the receiver is told.
void CMainFileInfoDlg::OnBnClickedSysClose() {
    if (m_FileViewDlg.m_bModified && m_FileViewDlg.m_nKind != 0) {
        // Keeps IsPtInDlg true while the question is open, even with the cursor outside the frame.
        m_bBusy = true;
        if (KbPrompter::Get().Confirm("fileview.asksave", std::u16string())) m_FileViewDlg.OnbtnSave();
        m_bBusy = false;
    }
    hide();
    if (m_pCloseRsv) qzui::PostMessageTo(m_pCloseRsv, fileview::WM_FV_CLOSED);
}
