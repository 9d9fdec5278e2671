// The related-items page of the file-information frame.
#include "fileview/SmartAccDlg.h"

#include <QResizeEvent>

#include "FvCommon.h"
#include "fileview/FileViewMsg.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/DBProcess.h"
#include "qzui/WndMsg.h"
#include "skin/SearchListCtrl.h"
#include "skin/TabSheet.h"

using namespace fileview::detail;

namespace {
// The documents tab and the sites tab of the result sheet.
constexpr int kDocTab = 0;
constexpr int kSiteTab = 1;
}  // namespace

CSmartAccDlg::CSmartAccDlg(QWidget* parent) : QDialog(parent) {}

CSmartAccDlg::~CSmartAccDlg() = default;

// Two sheets are nested here: the caption sheet holds a single page, the caption list, and on that
// list lies the result sheet with the documents and sites lists. The page ends hidden, so it stays
// unseen until something shows it.
bool CSmartAccDlg::Create(CMainFileInfoDlg* frame) {
    m_pFrame = frame;
    setParent(frame, Qt::Widget);
    m_pCaptionSheet = new CTabSheet(this);
    qzui::SetDlgCtrlID(m_pCaptionSheet, 2002);
    m_pCaptionList = new CSearchListCtrl(m_pCaptionSheet);
    qzui::SetDlgCtrlID(m_pCaptionList, 1202);
    SetupList(m_pCaptionList, nullptr);
    m_pCaptionSheet->SetTabStyle(CTabSheet::TABSTYLE_TOP);
    m_pCaptionSheet->AddPage(Text("fileview.smart related"), m_pCaptionList, 0, 1202);

    // The result sheet lies on the caption tab's page.
    m_pResultSheet = MakeResultSheet(m_pCaptionList, this, Text("fileview.document"), &m_pDocList, &m_pSiteList);
    hide();
    return true;
}

// The caption sheet fills the page and the result sheet gets 20 less in height. At 400 by 300 the
// result sheet becomes 400 by 280, and both lists are given 360 for the name column.
void CSmartAccDlg::resizeEvent(QResizeEvent* e) {
    const int cx = e->size().width(), cy = e->size().height();
    if (m_pCaptionSheet && m_pCaptionList) {
        m_pCaptionSheet->setGeometry(0, 0, cx, cy);
        if (m_pResultSheet && m_pDocList) m_pResultSheet->resize(cx, cy - 20);
    }
    SetNameWidth(m_pDocList, cx - 40);
    SetNameWidth(m_pSiteList, cx - 40);
    QDialog::resizeEvent(e);
}

// The kind picks the caption and is also passed to both queries; a kind outside 0 to 2 leaves the
// caption of the earlier call. The caption sheet is used without a check, so Create must have run
// before.
void CSmartAccDlg::DrawDocInfo(short kind, const QString& id, const QString& tagIds, const QString& markIds) {
    if (kind == 0) m_pCaptionSheet->SetTabLabel(0, Text("fileview.smart related"));
    else if (kind == 1) m_pCaptionSheet->SetTabLabel(0, Text("fileview.label related"));
    else if (kind == 2) m_pCaptionSheet->SetTabLabel(0, Text("fileview.searchresult"));
    CDBProcess* store = Store();
    std::vector<stDocInfo> docs;
    store->GetRelatedDocInfo(kind, id.toStdU16String(), tagIds.toStdU16String(), markIds.toStdU16String(), u"20", docs);
    FillDocs(m_pDocList, docs);
    std::vector<stSiteInfo> sites;
    store->GetRelatedSiteInfo(kind, id.toStdU16String(), tagIds.toStdU16String(), markIds.toStdU16String(), u"20",
                              sites);
    FillSites(m_pSiteList, sites);
}

// Opens documents only: with the sites tab in front it does nothing.
void CSmartAccDlg::FileOpen() {
    if (m_pResultSheet->GetCurSel() != kDocTab) return;
    QString id, path;
    if (CurrentRow(m_pDocList, &id, &path)) OpenDocument(m_pFrame, id, path);
}

// A site is opened by the id of its row, a document by its path, so the two lists need different
// parts of the current row.
void CSmartAccDlg::FileDefaultOpen() {
    QString id, path;
    if (m_pResultSheet->GetCurSel() == kSiteTab) {
        if (CurrentRow(m_pSiteList, &id, &path)) OpenSite(id);
    } else if (CurrentRow(m_pDocList, &id, &path)) {
        OpenWithDefault(path);
    }
}

// The number tells the frame how to read the text beside it: 2 goes with a site's id, 1 with a
// document's path.
void CSmartAccDlg::ShowQZAttribute() {
    QString id, path;
    if (m_pResultSheet->GetCurSel() == kSiteTab) {
        if (CurrentRow(m_pSiteList, &id, &path)) PostAttribute(m_pFrame, 2, id);
    } else if (CurrentRow(m_pDocList, &id, &path)) {
        PostAttribute(m_pFrame, 1, path);
    }
}

void CSmartAccDlg::ShowSmartTag() {
    QString path;
    CurrentRow(m_pDocList, nullptr, &path);
    PostSmartTag(m_pFrame, path);
}

void CSmartAccDlg::OnDCopyFile() {
    if (m_pResultSheet->GetCurSel() == kSiteTab) {
        Message("fileview.msg.sitenocopy");
        return;
    }
    QString path;
    if (CurrentRow(m_pDocList, nullptr, &path)) CopyDocument(path);
}

void CSmartAccDlg::OnIntoFileFolder() {
    if (m_pResultSheet->GetCurSel() == kSiteTab) {
        Message("fileview.msg.sitenopath");
        return;
    }
    QString path;
    if (CurrentRow(m_pDocList, nullptr, &path)) OpenFolder(path);
}

// Returns true for a message of the list, even if it led to no action: a click opens a row of the
// sites tab, but on the documents tab it is merely taken.
bool CSmartAccDlg::OnListMessage(uint32_t msg) {
    if (msg == CSearchListCtrl::WM_SL_CLICK) {
        QString id;
        if (m_pResultSheet->GetCurSel() == kSiteTab && CurrentRow(m_pSiteList, &id, nullptr)) OpenSite(id);
        return true;
    }
    // The test relies on the command numbers lying together from WM_SL_OPEN to WM_SL_SMARTTAG.
    // WM_SL_BEFOREMENU is admitted by name, so it may lie above them.
    if (msg < CSearchListCtrl::WM_SL_OPEN || (msg > CSearchListCtrl::WM_SL_SMARTTAG && msg != CSearchListCtrl::WM_SL_BEFOREMENU))
        return false;
    // Busy is set by the message before the menu and cleared by the command that follows, before
    // that command runs.
    if (m_pFrame) m_pFrame->SetBusy(msg == CSearchListCtrl::WM_SL_BEFOREMENU);
    switch (msg) {
        case CSearchListCtrl::WM_SL_OPEN: FileOpen(); break;
        case CSearchListCtrl::WM_SL_DEFAULTOPEN: FileDefaultOpen(); break;
        case CSearchListCtrl::WM_SL_ATTRIBUTE: ShowQZAttribute(); break;
        case CSearchListCtrl::WM_SL_SMARTTAG: ShowSmartTag(); break;
        case CSearchListCtrl::WM_SL_COPY: OnDCopyFile(); break;
        case CSearchListCtrl::WM_SL_OPENFOLDER: OnIntoFileFolder(); break;
        case CSearchListCtrl::WM_SL_DELETE:
            if (m_pResultSheet->GetCurSel() == kSiteTab) Message("fileview.msg.deletesite");
            break;
        default: break;
    }
    return true;
}

// Events that are no window messages must go on to QDialog, or resizing and painting would stop
// working. A refresh message carries no data of its own: the sender sets the kind and the three id
// strings in the fields first, and DrawDocInfo reads them from there. The result of OnListMessage
// is not used, so an unknown message is consumed too.
bool CSmartAccDlg::event(QEvent* e) {
    const qzplat::CMessageEvent* m = qzui::AsMessage(e);
    if (!m) return QDialog::event(e);
    if (m->msg == fileview::WM_FV_REFRESH_SMART) DrawDocInfo(m_nKind, m_strID, m_strTagIDs, m_strMarkIDs);
    else OnListMessage(m->msg);
    return true;
}
