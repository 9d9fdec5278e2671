// The documents-of-a-tag page of the file-information frame.
#include "fileview/TagFileDlg.h"

#include <QPainter>
#include <QResizeEvent>

#include "FvCommon.h"
#include "fileview/FileViewMsg.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/DBProcess.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "skin/SearchListCtrl.h"
#include "fileview/TagFlash.h"
#include "skin/TabSheet.h"

using namespace fileview::detail;

namespace {
constexpr int kDocTab = 0;
constexpr int kSiteTab = 1;
}  // namespace

CTagFileDlg::CTagFileDlg(QWidget* parent) : QDialog(parent) {}

CTagFileDlg::~CTagFileDlg() = default;

// Builds the tab sheet with the cloud and the related-content page, then the result sheet on the
// latter. If the cloud cannot be created it returns false before any page is added, so the result
// sheet and its lists are not made.
bool CTagFileDlg::Create(CMainFileInfoDlg* frame) {
    Log().debug("Begin CTagFileDlg OnCreate");
    m_pFrame = frame;
    setParent(frame, Qt::Widget);
    m_wndmainTabs = new CTabSheet(this);
    qzui::SetDlgCtrlID(m_wndmainTabs, 1002);
    Log().debug("create m_wndmainTabs success");
    Log().debug("Begin create m_wndmainList");
    m_wndmainList = new QListWidget(m_wndmainTabs);
    qzui::SetDlgCtrlID(m_wndmainList, 1101);
    Log().debug("End create m_wndmainList");
    Log().debug("Begin create m_wndTagCube");
    // QRect takes both corners as inside the rectangle: with a tab sheet 100 wide the left edge is
    // 10, the right edge 100 and the width 91.
    const QRect area(QPoint(10, 10), QPoint(m_wndmainTabs->width(), m_wndmainTabs->height()));
    m_wndmainList->setGeometry(area);
    m_wndTagCube = new CTagFlash;
    // The cloud is made without a parent, so nothing else would delete it when its Create fails.
    // The pointer is reset because RefreshCube tests it.
    if (!m_wndTagCube->Create(m_wndmainTabs, area, 1102)) {
        Log().debug("create m_wndmainList or m_wndTagCube failed");
        delete m_wndTagCube;
        m_wndTagCube = nullptr;
        return false;
    }
    // The cloud reaches this page through the frame when a tag is clicked or a type is chosen.
    m_wndTagCube->SetMainDlgWnd(frame);
    Log().debug("End create m_wndTagCube");
    m_wndmainTabs->AddPage(Text("fileview.knowledgecube"), m_wndTagCube, 3, 1104);
    m_wndmainTabs->AddPage(Text("fileview.relatedcontent"), m_wndmainList, 0, 1103);

    // The result sheet lies on the related-content tab's page.
    m_pResultSheet = MakeResultSheet(m_wndmainList, this, Text("fileview.filename"), &m_pDocList, &m_pSiteList);
    hide();
    Log().debug("End CTagFileDlg OnCreate");
    return true;
}

// Nothing is laid out at zero width. At 500 by 400 the tab sheet fills the page, the result sheet
// becomes 500 by 380 and the name column is given 460.
void CTagFileDlg::resizeEvent(QResizeEvent* e) {
    const int cx = e->size().width(), cy = e->size().height();
    if (cx > 0) {
        m_wndmainTabs->setGeometry(0, 0, cx, cy);
        m_pResultSheet->resize(cx, cy - 20);
        SetNameWidth(m_pDocList, cx - 40);
    }
    QDialog::resizeEvent(e);
}

// White takes over when the skin's colour does not convert to a valid one.
void CTagFileDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor bg = QZColorToQColor(CQZSkin::GetInstance()->m_clrChatBg);
    p.fillRect(rect(), bg.isValid() ? bg : QColor(Qt::white));
}

void CTagFileDlg::WriteTagReadLog(int tagId) { Store()->WriteTagReadLog(tagId); }

// Type 0 stands for all types: the type box is filled anew for the current tag and the cloud is
// asked for with "-1". Another type redraws the cloud alone, so the box keeps its list and the
// user's choice.
void CTagFileDlg::RefreshCube(intptr_t tagType) {
    if (!m_wndTagCube) return;
    // LoadTagTypeInfo offers just the types related to this tag, so the id must be set before it
    // runs.
    m_wndTagCube->m_nCurTagID = m_nTagID;
    if (tagType == 0) {
        m_wndTagCube->TypeBox()->clear();
        m_wndTagCube->LoadTagTypeInfo();
        m_wndTagCube->DrawTagCube(m_nTagID, m_strTagName, 5, 10, QStringLiteral("-1"));
    } else {
        m_wndTagCube->DrawTagCube(m_nTagID, m_strTagName, 5, 10, QString::number(tagType));
    }
}

// Whoever sends the refresh sets m_nTagID and m_strTagName first, since the message brings only
// the tag type, in lParam. Each refresh also writes a read of the tag to the log, a change of type
// included.
void CTagFileDlg::OnRefesh(uintptr_t, intptr_t lParam) {
    RefreshCube(lParam);
    WriteTagReadLog(m_nTagID);
    DrawList(m_nTagID);
}

// Both lists depend on the tag alone; the type chosen in the cloud does not narrow them.
void CTagFileDlg::DrawList(int tagId) {
    CDBProcess* store = Store();
    std::vector<stDocInfo> docs;
    store->GetTagRelatedDocInfo(tagId, docs);
    FillDocs(m_pDocList, docs);
    std::vector<stSiteInfo> sites;
    store->GetTagRelatedSiteInfo(tagId, sites);
    FillSites(m_pSiteList, sites);
    // The documents tab by its place, whatever the language calls it.
    m_pResultSheet->SetCurSel(kDocTab);
}


// In this and the following commands, which is 1 for the documents tab and 2 for the sites tab. A
// site has no action here.
void CTagFileDlg::FileOpen(int which) {
    QString id, path;
    if (which == 1 && CurrentRow(m_pDocList, &id, &path)) OpenDocument(m_pFrame, id, path);
}

void CTagFileDlg::FileDefaultOpen(int which) {
    QString id, path;
    if (which == 2) {
        if (CurrentRow(m_pSiteList, &id, nullptr)) OpenSite(id);
    } else if (CurrentRow(m_pDocList, &id, &path)) {
        OpenWithDefault(path);
    }
}

void CTagFileDlg::ShowQZAttribute(int which) {
    QString id, path;
    if (which == 2) {
        if (CurrentRow(m_pSiteList, &id, nullptr)) PostAttribute(m_pFrame, 2, id);
    } else if (CurrentRow(m_pDocList, &id, &path)) {
        PostAttribute(m_pFrame, 1, path);
    }
}

void CTagFileDlg::ShowSmartTag(int which) {
    QString path;
    CurrentRow(which == 2 ? m_pSiteList : m_pDocList, nullptr, &path);
    PostSmartTag(m_pFrame, path);
}

void CTagFileDlg::OnDCopyFile(int which) {
    if (which == 2) {
        Message("fileview.msg.sitenocopy");
        return;
    }
    QString path;
    if (CurrentRow(m_pDocList, nullptr, &path)) CopyDocument(path);
}

void CTagFileDlg::OnIntoFileFolder(int which) {
    if (which == 2) {
        Message("fileview.msg.sitenopath");
        return;
    }
    QString path;
    if (CurrentRow(m_pDocList, nullptr, &path)) OpenFolder(path);
}

bool CTagFileDlg::OnListMessage(uint32_t msg) {
    if (msg == CSearchListCtrl::WM_SL_CLICK) {
        QString id;
        if (m_pResultSheet->GetCurSel() == kSiteTab && CurrentRow(m_pSiteList, &id, nullptr)) OpenSite(id);
        return true;
    }
    if (msg == CSearchListCtrl::WM_SL_BEFOREMENU) {
        if (m_pFrame) m_pFrame->SetBusy(true);
        return true;
    }
    if (msg < CSearchListCtrl::WM_SL_OPEN || msg > CSearchListCtrl::WM_SL_SMARTTAG) return false;
    // The commands count the tabs from 1: kDocTab, 0, becomes 1 and kSiteTab, 1, becomes 2.
    m_nListSel = m_pResultSheet->GetCurSel() + 1;
    if (m_pFrame) m_pFrame->SetBusy(false);
    switch (msg) {
        case CSearchListCtrl::WM_SL_OPEN: FileOpen(m_nListSel); break;
        case CSearchListCtrl::WM_SL_DEFAULTOPEN: FileDefaultOpen(m_nListSel); break;
        case CSearchListCtrl::WM_SL_ATTRIBUTE: ShowQZAttribute(m_nListSel); break;
        case CSearchListCtrl::WM_SL_SMARTTAG: ShowSmartTag(m_nListSel); break;
        case CSearchListCtrl::WM_SL_COPY: OnDCopyFile(m_nListSel); break;
        case CSearchListCtrl::WM_SL_OPENFOLDER: OnIntoFileFolder(m_nListSel); break;
        // Takes every number in the accepted range that has no case above, so a command added to
        // that range would land here until it gets its own case.
        default: OnFileDelete(m_nListSel); break;
    }
    return true;
}

// The refresh message alone needs both parameters; list messages are passed on by number, and the
// row they concern is read from the list in front.
bool CTagFileDlg::event(QEvent* e) {
    const qzplat::CMessageEvent* m = qzui::AsMessage(e);
    if (!m) return QDialog::event(e);
    if (m->msg == fileview::WM_FV_REFRESH_TAGFILE) OnRefesh(m->wParam, m->lParam);
    else OnListMessage(m->msg);
    return true;
}
