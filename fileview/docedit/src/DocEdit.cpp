// The Office editing windows: main window with its tabs, one editing window per document.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include "docedit/DocEditMainWnd.h"
#include "docedit/DocEditWnd.h"
#include "docframer/DocFramer.h"
#include "fileview/FileOpener.h"
#include "fileview/FileViewMsg.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/DBProcess.h"
#include "global/KbPrompter.h"
#include "qzbase/AppLog.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/PngButton.h"
#include "skin/TabSheet.h"

using namespace docedit;

namespace {

constexpr int kTabCtrlId = 2001;
// The tab count at the moment of opening is added to this, so the first document gets 3001 and one
// opened beside it gets 3002.
constexpr int kFirstEditId = 3001;
constexpr int kTitleId = 1079;
constexpr int kFramerId = 1001;
constexpr int kTitleHeight = 25;
// Full screen and the collapse message shrink the title bar to this strip instead of hiding it, so
// the widget is still there to receive mouse moves.
constexpr int kCollapsedHeight = 2;
constexpr int kPanelWidth = 265;

// The log is bound to its "docedit" section on the first call, so nothing is set up until a
// failure is first reported.
CAppLog& Log() {
    static CAppLog log;
    static bool bound = false;
    if (!bound) {
        log.inilog("docedit");
        bound = true;
    }
    return log;
}

// A skin colour that does not convert to a valid QColor is replaced by the caller's fallback, so
// the paint code has a usable brush either way.
QColor SkinColour(COLORREF c, const QColor& fallback) {
    const QColor q = QZColorToQColor(c);
    return q.isValid() ? q : fallback;
}

// Local time to the second. Year-first order with fixed widths means the stored strings sort in
// time order as plain text.
QString Now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

void Message(const char* key) { KbPrompter::Get().Message(key, std::u16string()); }


}  // namespace

// ---- the main window

CDocEditMainWnd::CDocEditMainWnd(QWidget* parent) : QWidget(parent) {
    // Documents open on the office kit unless the program chose another backend.
    if (!C_FramerControl::HasFramerFactory()) C_FramerControl::SetFramerFactory(docframer::Factory());
    // The sheet is a Qt child of this window and is deleted with it. The document windows are
    // created as children of the sheet in turn.
    m_pTab = new CTabSheet(this);
    qzui::SetDlgCtrlID(m_pTab, kTabCtrlId);
    m_pTab->SetTabStyle(CTabSheet::TABSTYLE(1));
    m_pTab->show();
}

CDocEditMainWnd::~CDocEditMainWnd() = default;

int CDocEditMainWnd::TabCount() const { return m_pTab->GetTabCount(); }

// The cast turns a page of another type, or no page, into null. Callers test the result instead of
// checking the index first.
CDocEditWnd* CDocEditMainWnd::Tab(int index) const { return qobject_cast<CDocEditWnd*>(m_pTab->GetWndByTabID(index)); }

// A negative selection means no tab is selected and gives null, which is the normal state before
// the first document and after the last one closes.
CDocEditWnd* CDocEditMainWnd::CurrentTab() const {
    const int sel = m_pTab->GetCurSel();
    return sel >= 0 ? Tab(sel) : nullptr;
}

// Posts rather than calls, so the tab acts after the current handler has returned. Without a
// current tab the message is dropped.
void CDocEditMainWnd::PostToCurrent(uint32_t msg, intptr_t lParam) {
    if (CDocEditWnd* tab = CurrentTab()) qzui::PostMessageTo(tab, msg, 0, lParam);
}

void CDocEditMainWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The sheet is made two pixels taller than the window, so its bottom two rows are clipped: in
    // a 600 pixel high window it is 602 high.
    m_pTab->setGeometry(0, 0, e->size().width(), e->size().height() + 2);
    // The refresh goes to the current tab, which then recomputes its layout from its new size. The
    // tab does not do that in its own resize handler.
    PostToCurrent(WM_DE_REFRESH);
    repaint();
}

// One tab per document id. If the id is already open its tab is selected and the new name and path
// are ignored; otherwise a window is built, filled in and told by message to load.
void CDocEditMainWnd::OpenOfficeFile(const QString& id, const QString& name, const QString& path) {
    for (int i = 0; i < TabCount(); ++i) {
        if (CDocEditWnd* tab = Tab(i); tab && tab->m_strDocID == id) {
            m_pTab->SetCurSel(i);
            return;
        }
    }
    const int count = TabCount();
    auto* wnd = new CDocEditWnd(m_pTab);
    qzui::SetDlgCtrlID(wnd, kFirstEditId + count);
    // Has to come before Create, which passes the main dialog on to the information panel as the
    // receiver of its file-open messages.
    wnd->SetMainDlgWnd(m_pMainDlg);
    wnd->Create(this);
    wnd->m_strDocID = id;
    wnd->m_strDocName = name;
    wnd->m_strFilePath = path;
    m_pTab->AddPage(name, wnd, 2, 103);
    // Loading is posted, so it runs after the page has been added and selected below. The id, name
    // and path must be set before control returns to the event loop, since the load handler reads
    // them from the window.
    qzui::PostMessageTo(wnd, WM_DE_LOADFILE);
    m_pTab->SetCurSel(TabCount() - 1);
}

// Closes the selected tab. A changed document is offered for saving first: yes with a successful
// save, or no, goes on to close, while a failed or cancelled save returns early with everything
// still open. A document that did not open skips the question and the framer's Close.
void CDocEditMainWnd::OnOfficeClose() {
    const int sel = m_pTab->GetCurSel();
    CDocEditWnd* tab = sel >= 0 ? Tab(sel) : nullptr;
    if (!tab) return;
    if (COLEWnd* ole = tab->Frame(); ole && ole->m_bOpened) {
        if (ole->IsDirty() && KbPrompter::Get().Confirm("docedit.msg.filechanged", u"QZ")) {
            // A failed save keeps the tab and the document.
            if (!ole->SaveFile()) return;
        }
        ole->m_framer.Close();
        // Clearing the flag stops the COLEWnd destructor from closing the same document a second
        // time.
        ole->m_bOpened = false;
    }
    m_pTab->RemovePage(sel);
    tab->hide();
    // The window is deleted once control is back in the event loop, so messages and signals still
    // on the stack do not run into a destroyed object.
    tab->deleteLater();
    // Counted after the removal. With tabs left, the newly current one is refreshed so that it
    // picks up the shared layout; with none left, the main dialog is told that the last document
    // has closed.
    if (TabCount() > 0)
        PostToCurrent(WM_DE_REFRESH);
    else if (m_pMainDlg)
        qzui::PostMessageTo(m_pMainDlg, WM_DE_LASTCLOSED);
}

// Window messages arrive as Qt events. Anything that is not a CMessageEvent goes to QWidget, and
// so do message numbers this window does not handle.
bool CDocEditMainWnd::event(QEvent* e) {
    const auto* m = dynamic_cast<const qzplat::CMessageEvent*>(e);
    if (!m) return QWidget::event(e);
    switch (m->msg) {
    case WM_DE_LOADFILE: {
        const fileview::CFileOpenEvent* open = fileview::AsFileOpen(e);
        // A load message that carries no file information is consumed without opening anything.
        if (!open) return true;
        OpenOfficeFile(open->info.DocID, open->info.FileName, open->info.FilePath);
        PostToCurrent(WM_DE_REFRESH);
        m_pTab->SetTabArea(true);
        // The default layout is posted after opening and also after merely selecting an existing
        // tab, so opening a document ends a title-only or no-panel layout.
        PostToCurrent(WM_DE_LAYOUT, QL_DEFAULT);
        return true;
    }
    case WM_DE_LAYOUT:
    case WM_DE_REFRESH:
    case WM_DE_RESTORE:
        PostToCurrent(m->msg, m->lParam);
        return true;
    case WM_DE_CLOSE:
        OnOfficeClose();
        return true;
    // Value 0 enters full screen and any other value leaves it. The main dialog, the tab strip and
    // the current tab are each told, so the three change together.
    case WM_DE_FULLSCREEN:
        if (m_pMainDlg) qzui::PostMessageTo(m_pMainDlg, WM_DE_FULLSCREEN, 0, m->lParam);
        m_pTab->SetTabArea(m->lParam != 0);
        PostToCurrent(WM_DE_FULLSCREEN, m->lParam);
        return true;
    default:
        return QWidget::event(e);
    }
}

// ---- the editing window

int32_t CDocEditWnd::m_qlLayout = QL_DEFAULT;

CDocEditWnd::CDocEditWnd(QWidget* parent) : QWidget(parent) {}

CDocEditWnd::~CDocEditWnd() {
    // The panel's frame is a child of this window; the facade goes first.
    m_pPanel.reset();
}

// Builds the title bar, the document frame and the information panel. The title's messages go to
// the main editing window, not to this one, because closing and full screen concern the tab strip
// and the main dialog too. The main window then passes full screen back to the current tab.
bool CDocEditWnd::Create(QObject* editMainWnd) {
    m_pTitle = new COfficeTitle(this);
    qzui::SetDlgCtrlID(m_pTitle, kTitleId);
    m_pTitle->SetRevMsgWnd(editMainWnd);
    m_pTitle->show();
    m_pOle = new COLEWnd(this);
    m_pOle->show();
    m_pPanel = std::make_unique<CFileViewShow>();
    m_pPanel->SetMainDlgHasTitle(false);
    m_pPanel->CreateWnd(this);
    m_pPanel->SetFileOpenRsvMsgWnd(m_pMainDlg);
    return true;
}

QWidget* CDocEditWnd::PanelWindow() const { return m_pPanel ? m_pPanel->Frame() : nullptr; }

// Places title, frame and panel for the shared layout value. In a 900 by 600 window the default
// layout gives the title 900 by 25, the frame 635 by 575 at (0, 25) and the panel 265 by 575 at
// (635, 25). Without the panel the frame is 900 wide; in full screen it takes the whole 900 by
// 600.
void CDocEditWnd::ApplyLayout() {
    const int w = width(), h = height();
    QWidget* panel = PanelWindow();
    auto hidePanel = [&] {
        if (!panel) return;
        panel->hide();
        panel->move(0, 0);
    };
    auto showPanel = [&] {
        if (!panel) return;
        panel->setGeometry(w - kPanelWidth, kTitleHeight, kPanelWidth, h - kTitleHeight);
        panel->show();
    };
    switch (m_qlLayout) {
    case QL_TITLEONLY:
        m_pTitle->setGeometry(0, 0, w, kTitleHeight);
        if (m_pOle) m_pOle->setGeometry(0, 0, w, kTitleHeight);
        hidePanel();
        break;
    case QL_REDRAWINFO:
    case QL_DEFAULT:
        m_pTitle->setGeometry(0, 0, w, kTitleHeight);
        if (m_qlLayout == QL_REDRAWINFO) m_pTitle->repaint();
        if (m_pOle) m_pOle->setGeometry(0, kTitleHeight, w - kPanelWidth, h - kTitleHeight);
        showPanel();
        break;
    case QL_NOINFO:
        m_pTitle->setGeometry(0, 0, w, kTitleHeight);
        if (m_pOle) m_pOle->setGeometry(0, kTitleHeight, w, h - kTitleHeight);
        hidePanel();
        break;
    case QL_FULLSCREEN:
        m_pTitle->setGeometry(0, 0, w, kCollapsedHeight);
        m_pTitle->m_bFullScreen = true;
        m_pTitle->m_bCollapsed = false;
        if (m_pOle) m_pOle->setGeometry(0, 0, w, h);
        hidePanel();
        break;
    default:
        // An unknown layout value leaves the geometry and the title's flags as they were.
        return;
    }
    if (m_qlLayout != QL_FULLSCREEN) {
        m_pTitle->m_bFullScreen = false;
        m_pTitle->m_bCollapsed = false;
    }
    // The buttons follow the full-screen flag.
    QResizeEvent re(m_pTitle->size(), m_pTitle->size());
    // Qt sends no resize event when the size stays the same, and the flags are set after
    // setGeometry, so the title is sent one by hand. It must be sent, not posted, because the
    // event lives on the stack.
    QCoreApplication::sendEvent(m_pTitle, &re);
}

// Hands the document's data to the frame and opens it. The panel and title are filled in whether
// or not the open succeeds, so a failed document still shows its tab, name and information.
void CDocEditWnd::OnDocEditLoadFile() {
    m_pTitle->SetTitle(m_strDocName);
    if (m_pOle) {
        m_pOle->m_framer.SetCaption(m_strDocName);
        m_pOle->m_strDocID = m_strDocID;
        m_pOle->m_strDocName = m_strDocName;
        m_pOle->m_strFilePath = m_strFilePath;
        // The save path starts as the opened path, so a later save writes back to the same file.
        m_pOle->m_strSavePath = m_strFilePath;
        if (m_pOle->m_framer.Open(m_strFilePath, false) == FramerResult::Ok) {
            // The read time is recorded after a successful open; a failed one leaves the database
            // untouched.
            CDBProcess::GetInstance(false)->UpdateDocReadTime(m_strDocID.toStdU16String(), Now().toStdU16String());
        } else {
            Log().info("docedit: could not open %s", m_strFilePath.toUtf8().constData());
            // With the flag cleared, closing the tab asks nothing and does not call Close on the
            // framer.
            m_pOle->m_bOpened = false;
            Message("docedit.msg.openfilefailed");
        }
    }
    // Set after a failed open as well: it says that the load was attempted, not that a document is
    // open.
    m_bLoaded = true;
    update();
    if (m_pPanel) {
        m_pPanel->ShowWnd(nullptr);
        m_pPanel->SetShowInfo(0, m_strDocID, m_strFilePath);
    }
    m_pTitle->repaint();
}

// Brings title, panel and geometry up to date without reopening the document, so unsaved changes
// stay. Since the layout value is shared by all tabs, this is also how a tab adopts a change made
// while another was current.
void CDocEditWnd::OnRefesh() {
    m_pTitle->SetTitle(m_strDocName);
    if (m_pPanel) {
        m_pPanel->ShowWnd(nullptr);
        m_pPanel->SetShowInfo(0, m_strDocID, m_strFilePath);
    }
    m_pTitle->update();
    ApplyLayout();
}

void CDocEditWnd::OnFullScreen(intptr_t lParam) {
    if (lParam == 0) {
        // Remembers the layout for the way back. From QL_NOINFO, value 0 saves QL_NOINFO and sets
        // QL_FULLSCREEN, and the following 1 puts QL_NOINFO back.
        m_nSavedLayout = m_qlLayout;
        m_qlLayout = QL_FULLSCREEN;
    } else {
        m_qlLayout = m_nSavedLayout;
        if (m_pMainDlg) qzui::PostMessageTo(m_pMainDlg, WM_DE_REFRESH);
    }
    ApplyLayout();
}

// Opens (0) or collapses (not 0) the title bar without changing the layout value, so the next
// ApplyLayout replaces this geometry.
void CDocEditWnd::OnOfficeRestore(intptr_t lParam) {
    m_pTitle->m_bCollapsed = lParam != 0;
    const QRect t = m_pTitle->geometry();
    m_pTitle->setGeometry(t.left(), t.top(), t.width(), lParam == 0 ? kTitleHeight : kCollapsedHeight);
    if (m_pOle) {
        QRect f = m_pOle->geometry();
        // setTop moves the upper edge and keeps the lower one. In a 600 pixel high window an open
        // title ends at row 24, so the frame starts at 25 and is 575 high; collapsed, it starts at
        // 2 and is 598 high.
        f.setTop(m_pTitle->geometry().bottom() + 1);
        m_pOle->setGeometry(f);
    }
}

bool CDocEditWnd::event(QEvent* e) {
    const auto* m = dynamic_cast<const qzplat::CMessageEvent*>(e);
    if (!m) return QWidget::event(e);
    switch (m->msg) {
    case WM_DE_LOADFILE: OnDocEditLoadFile(); return true;
    case WM_DE_REFRESH: OnRefesh(); return true;
    case WM_DE_LAYOUT:
        // The value is static, so it holds for every editing window, but only this one is laid out
        // now.
        m_qlLayout = int32_t(m->lParam);
        ApplyLayout();
        if (m_pMainDlg) qzui::PostMessageTo(m_pMainDlg, WM_DE_REFRESH);
        return true;
    case WM_DE_FULLSCREEN: OnFullScreen(m->lParam); return true;
    case WM_DE_RESTORE: OnOfficeRestore(m->lParam); return true;
    default: return QWidget::event(e);
    }
}

void CDocEditWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), SkinColour(CQZSkin::GetInstance()->m_clrChatBg, Qt::white));
}

void CDocEditWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A resize can arrive before Create has made the title, hence the test.
    if (m_pTitle) m_pTitle->repaint();
    update();
}

// ---- the document frame

COLEWnd::COLEWnd(QWidget* parent) : QDialog(parent) {
    // A QDialog is a separate top-level window by default; this flag embeds it in its parent.
    setWindowFlags(Qt::Widget);
    // No registry of installed Office versions here.
    m_nOfficeVer = 0;
    if (!m_framer.Create(QString(), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(), this, kFramerId)) {
        // No document backend: the frame stays empty and Open fails.
        m_framer.setParent(this);
        qzui::SetDlgCtrlID(&m_framer, kFramerId);
    }
}

COLEWnd::~COLEWnd() {
    if (m_bOpened) m_framer.Close();
}

// Returns a reference to the one stored function, so assigning to the result replaces the prompt
// for the whole process. A replacement must return an empty string for a cancelled choice.
std::function<QString(QWidget*, const QString&, const QString&)>& COLEWnd::SaveAsPrompt() {
    static std::function<QString(QWidget*, const QString&, const QString&)> prompt =
        [](QWidget* parent, const QString& filter, const QString& ext) {
            QFileDialog dlg(parent);
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            dlg.setNameFilter(filter);
            dlg.setDefaultSuffix(ext);
            return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                      : QString();
        };
    return prompt;
}

// A query that fails counts as not changed, so such a document closes without a question.
bool COLEWnd::IsDirty() {
    bool dirty = false;
    return m_framer.GetIsDirty(&dirty) == FramerResult::Ok && dirty;
}

// True means nothing is left to save, which includes an unchanged document. False means a
// cancelled name prompt or a failed write, and OnOfficeClose then keeps the tab.
bool COLEWnd::SaveFile() {
    if (!IsDirty()) return true;
    QString target = m_strSavePath;
    if (m_bUntitled) {
        struct Kind {
            const char* ext;
            const char* filter;
        };
        static const Kind kinds[] = {
            {"doc", "Word Files (*.doc)"},       {"xls", "Excel Files (*.xls)"}, {"ppt", "PowerPoint Files (*.ppt)"},
            {"vsd", "Visio Files (*.vsd)"},      {"mmp", "Project Files (*.mmp)"},
        };
        QString filter = QStringLiteral("All Files (*)");
        // The default extension picks the filter: "vsd" gives "Visio Files (*.vsd);;All Files
        // (*)". An extension not in the table is offered all files.
        for (const Kind& k : kinds)
            if (m_strDefaultExt == QLatin1String(k.ext)) filter = QLatin1String(k.filter) + QStringLiteral(";;All Files (*)");
        target = SaveAsPrompt()(this, filter, m_strDefaultExt);
        if (target.isEmpty()) return false;
    }
    if (m_framer.Save(target, true, true, true) != FramerResult::Ok) {
        Log().info("docedit: could not save %s", target.toUtf8().constData());
        Message("docedit.msg.savefilefailed");
        return false;
    }
    // The path and the untitled flag change after the write has succeeded, so a failed first save
    // asks for a name again on the next attempt.
    m_strSavePath = target;
    if (m_bUntitled) {
        m_bUntitled = false;
        m_strFilePath = target;
    }
    CDBProcess::GetInstance(false)->UpdateDocModifyTime(m_strDocID.toStdU16String(), Now().toStdU16String());
    return true;
}

bool COLEWnd::CreateNewFile(int kind) {
    static const struct {
        const char* progId;
        const char* name;
        const char* ext;
    } kinds[] = {{"Word.Document", "tmpDoc.doc", "doc"},
                 {"Excel.Sheet", "tmpExcel.xls", "xls"},
                 {"PowerPoint.Show", "tmpPowerPoint.ppt", "ppt"},
                 {"Visio.Drawing", "tmpVisio.vsd", "vsd"},
                 {"MSProject.Project", "tmpProject.mmp", "mmp"}};
    // Checked before the table is indexed. A new row needs a higher limit here and an entry for
    // its extension in SaveFile's filter table.
    if (kind < 0 || kind > 4) return false;
    if (m_framer.CreateNew(QLatin1String(kinds[kind].progId)) != FramerResult::Ok) return false;
    m_strDocName = m_strSavePath = QLatin1String(kinds[kind].name);
    m_strDefaultExt = QLatin1String(kinds[kind].ext);
    // The save path above is a placeholder name; while this flag is set, SaveFile asks for a real
    // target instead of using it.
    m_bUntitled = true;
    m_bOpened = true;
    return true;
}

void COLEWnd::SetMenuButtonEnable(int command, bool enable) { m_framer.SetEnableFileCommand(command, enable); }

// Each resize applies the framer's bars, border and command states again, so a state set through
// SetMenuButtonEnable for commands 0 to 8 lasts until the next resize. Without a framer there is
// nothing to set up.
void COLEWnd::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    if (!m_framer.Framer()) return;
    m_framer.SetTitlebar(false);
    m_framer.SetMenubar(m_nOfficeVer < 12);
    m_framer.SetBorderStyle(0);
    for (int cmd : {0, 1, 2, 4}) m_framer.SetEnableFileCommand(cmd, false);
    for (int cmd : {3, 5, 6, 7, 8}) m_framer.SetEnableFileCommand(cmd, true);
    m_framer.setGeometry(0, 0, e->size().width(), e->size().height());
}

void COLEWnd::paintEvent(QPaintEvent*) {
    if (m_framer.Framer()) m_framer.Activate();
    QPainter p(this);
    p.fillRect(rect(), SkinColour(CQZSkin::GetInstance()->m_clrChatBg, Qt::white));
}

// ---- the title bar

COfficeTitle::COfficeTitle(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt reports moves only while a button is held, and hovering over the
    // collapsed bar would go unnoticed.
    setMouseTracking(true);
    m_pClose = MakeButton(kCloseId);
    m_pMax = MakeButton(kMaxId);
    m_pRestore = MakeButton(kRestoreId);
    connect(m_pClose, &QAbstractButton::clicked, this, [this] { Post(WM_DE_CLOSE, 0); });
    connect(m_pMax, &QAbstractButton::clicked, this, [this] {
        Post(WM_DE_FULLSCREEN, 0);
        // The buttons swap at once; the posted message later reaches ApplyLayout, whose resize
        // event sets them again from the full-screen flag.
        m_pMax->hide();
        m_pRestore->show();
    });
    connect(m_pRestore, &QAbstractButton::clicked, this, [this] {
        Post(WM_DE_FULLSCREEN, 1);
        m_pRestore->hide();
        m_pMax->show();
    });
    m_pRestore->hide();
}

COfficeTitle::~COfficeTitle() = default;

PngButton* COfficeTitle::MakeButton(int id) {
    CQZSkin* skin = CQZSkin::GetInstance();
    const stPngInfo& info = id == kCloseId ? skin->m_sysBtnClose : id == kMaxId ? skin->m_sysBtnMax : skin->m_sysBtnRestore;
    auto* b = new PngButton;
    b->Create(QString(), qzui::WS_CHILD | qzui::WS_VISIBLE | qzui::BS_OWNERDRAW, QRect(), this, id);
    b->SetBtnImages(info.NormalPath, info.OverPath, info.btnDownPath);
    b->SetTooltipText(skin->GetLangTextInfo(info.sToolTipText), 1);  // the skin names a language key
    return b;
}

PngButton* COfficeTitle::Button(int id) const {
    return id == kCloseId ? m_pClose : id == kMaxId ? m_pMax : id == kRestoreId ? m_pRestore : nullptr;
}

// Without a receiver the click has no effect beyond the buttons themselves.
void COfficeTitle::Post(uint32_t msg, intptr_t lParam) {
    if (m_pRevWnd) qzui::PostMessageTo(m_pRevWnd, msg, 0, lParam);
}

void COfficeTitle::SetTitle(const QString& text) {
    m_strTitle = text;
    update();
}

void COfficeTitle::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    CQZSkin* skin = CQZSkin::GetInstance();
    const int w = width();
    // A negative edge counts from the right side. With a width of 500, left -60 and right -40
    // become 440 and 460. The right and bottom edges are exclusive in the skin but inclusive in
    // QRect, hence the -1, which gives a width of 20.
    auto place = [w](PngButton* b, const stPngInfo& i) {
        const int l = i.left < 0 ? i.left + w : i.left;
        const int r = i.right < 0 ? i.right + w : i.right;
        b->setGeometry(QRect(QPoint(l, i.top), QPoint(r - 1, i.bottom - 1)));
    };
    place(m_pClose, skin->m_sysBtnClose);
    place(m_pMax, skin->m_sysBtnMax);
    place(m_pRestore, skin->m_sysBtnRestore);
    m_pMax->setVisible(!m_bFullScreen);
    m_pRestore->setVisible(m_bFullScreen);
}

void COfficeTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), SkinColour(CQZSkin::GetInstance()->m_clrMainDlgBk, QColor(0xE8, 0xEE, 0xF6)));
    if (m_strTitle.isEmpty()) return;
    const QIcon icon = IFileOpener::Get().FileIcon(m_strTitle);
    if (!icon.isNull()) icon.paint(&p, QRect(5, 5, 16, 16));
    if (std::shared_ptr<QFont> font = CQZSkin::GetInstance()->GetLangFontInfo(1, 1)) p.setFont(*font);
    p.setPen(Qt::black);
    // The limits keep the rectangle valid for a narrow or collapsed bar: at height 2 the text
    // height would be -4, so 16 is used and the widget clips the rest.
    p.drawText(QRect(25, 6, std::max(0, width() - 25), std::max(16, height() - 6)), Qt::AlignLeft | Qt::AlignTop,
               m_strTitle);
}

void COfficeTitle::mouseMoveEvent(QMouseEvent* e) {
    // A move over the collapsed bar asks for it to be opened. The request goes through the main
    // window, which forwards it to the current tab.
    if (m_bFullScreen && m_bCollapsed) Post(WM_DE_RESTORE, 0);
    QWidget::mouseMoveEvent(e);
}

void COfficeTitle::leaveEvent(QEvent* e) {
    // The cursor position is checked because a leave event alone does not prove the pointer is
    // outside; collapsing under it would make the bar flicker.
    if (m_bFullScreen && !rect().contains(mapFromGlobal(QCursor::pos()))) Post(WM_DE_RESTORE, 1);
    QWidget::leaveEvent(e);
}
