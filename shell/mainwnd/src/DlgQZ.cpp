/*
 * Runs the program's main window from sign-in to exit: three tab pages, an optional document
 * editor beside them, the user card, the tray icon and the menus. RunModal creates the window;
 * OnCreate builds the panels and hooks, and OnInitDialog runs the sign-in and goes on to controls,
 * modules and placement if it succeeds. After that, work arrives as command ids in OnCommand,
 * window messages in OnMessage and timer ids in OnTimer. The page, layout mode, presence and
 * current tray timer are shared state, and SetLayout places the parts from them. Endings go
 * through EndMain, which lets the caller return first.
 */
#include "qzmain/DlgQZ.h"

#include <QDragEnterEvent>
#include <QMimeData>

#include "fileview/FileViewMsg.h"
#include "qzshell/PluginCall.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QCursor>
#include <QEventLoop>
#include <QMenu>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>


#include <algorithm>
#include <cstring>

#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/DBProcess.h"
#include "kbpanels/SearchPanel.h"
#include "kbpanels/TagPanel.h"
#include "qzbase/AppLog.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzmain/MainLayout.h"
#include "qzmain/FileOrders.h"
#include "qzmain/PageSaveWindows.h"
#include "qzmain/DropFileWindows.h"
#include "qzmain/ShellCommands.h"
#include "qzmain/ShellDialogs.h"
#include "qzmain/WebPanelApi.h"
#include "qzmain/WebParts.h"
#include "qzui/Caption.h"
#include "qzmodule/QZHostIds.h"
#include "qzshell/DlgLogon.h"
#include "qzshell/QZApp.h"
#include "qzshell/YRB.h"
#include "qzui/QZSkin.h"
#include "qzui/XPImage.h"

namespace qzshell {
CAppLog& Log();  // the shell's logger, category "qz"
}

namespace qzmain {

namespace {
using qzshell::Log;
QString FromU16(const std::u16string& s) { return QString::fromStdU16String(s); }
std::u16string ToU16(const QString& s) { return s.toStdU16String(); }
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
// Skin button ids of the bottom bar start here; the skin numbers its records from 0.
constexpr int kBottomFirst = CMD_BOTTOM_FIRST;
// A skin record's rectangle (left, top, right, bottom).
QRect SkinRect(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }
}  // namespace

CDlgQZ::CDlgQZ(CQZApp& app, MainEnv env) : CQZDlgModel(102, nullptr), m_app(app), m_env(std::move(env)) {
    setWindowTitle(QStringLiteral("QZ"));
    setObjectName(QStringLiteral("QZ.MainPanel"));
}

CDlgQZ::~CDlgQZ() {
    // An IM module not loaded yet never gets this window as its parent.
    m_app.CancelPendingIM();
    // The tab panels outlive this body; the stand-in for the web panel does not.
    if (m_lazyWeb && m_web == m_lazyWeb.get()) SetWebPanel(nullptr);
    // The order matters: the watch calls the handlers through a plain pointer, and the handlers
    // were given a plain pointer to the page-save host, so each user goes before what it uses. The
    // drop window goes before the file orders because its handOver callback appends to them.
    m_shellWatch.reset();
    m_shellHandlers.reset();
    m_pageSave.reset();
    delete m_dropFiles.data();
    m_fileOrders.reset();
    m_docsWorker.reset();
    if (qzui::GetMainWindow() == this) qzui::SetMainWindow(nullptr);
    // The hook was replaced in OnCreate right after the bar was made, so the bar's existence shows
    // that there is an earlier hook to put back.
    if (m_appBar) m_app.Hooks().statusChanged = m_prevStatusHook;
    JoinWorkers();
    m_app.MessagePro().Reset();
    if (m_tray) m_tray->Remove();
}

// Blocks until the background requests of MicroBlogPost have ended. A std::thread destroyed while
// still joinable terminates the program, so this must run before m_workers goes. DestroyWindow and
// the destructor both call it; the second call finds an empty list.
void CDlgQZ::JoinWorkers() {
    for (auto& t : m_workers)
        if (t.joinable()) t.join();
    m_workers.clear();
}

// Returns -1 when the window could not be created, IDCANCEL when the sign-in was cancelled, and
// otherwise the code that EndMain passed to done().
int CDlgQZ::RunModal() {
    if (!Create()) return -1;
    // A cancelled sign-in never shows the main window.
    if (m_bLogonCancelled) return IDCANCEL;
    // The program's loop runs until the window ends; the window itself is not modal, so every
    // other window of the program stays usable, and hiding it (the tray) does not end it.
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    loop.exec();
    return result();
}

void CDlgQZ::Activate() {
    if (!m_bSignedIn) return;
    // A minimised window comes back as it was before.
    if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

QString CDlgQZ::Lang(const char* key) const { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key)); }

// Stays 0 when the query stores nothing, so a permission that cannot be read counts as not given.
int CDlgQZ::Permission(int id) const {
    int v = 0;
    m_app.Paramter().Query(QZ_PARAM_PERMISSION, &id, &v);
    return v;
}

// The kind goes in as the query's key and the answer comes back in v, which stays 0 when nothing
// is stored.
int CDlgQZ::QueryInt(int id, int kind) const {
    int v = 0;
    m_app.Paramter().Query(id, &kind, &v);
    return v;
}

tagUserInfo CDlgQZ::User() const {
    tagUserInfo u;
    m_app.Paramter().Query(QZ_PARAM_USERINFO, nullptr, &u);
    return u;
}

// ---- timers by id ----

void CDlgQZ::SetTimer(int id, int ms, bool singleShot) {
    // A reference into the map: the first use of an id adds a null entry that is filled here.
    // Later calls reuse that timer, so its timeout is connected once and a running timer simply
    // starts over with the new interval.
    QTimer*& t = m_timers[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    t->setSingleShot(singleShot);
    t->start(ms);
}

void CDlgQZ::KillTimer(int id) {
    // Looks the id up without adding an entry. The timer is stopped but kept, ready for the next
    // SetTimer with the same id.
    auto it = m_timers.find(id);
    if (it != m_timers.end() && it->second) it->second->stop();
}

bool CDlgQZ::IsTimerActive(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second && it->second->isActive();
}

void CDlgQZ::OnTimer(int id) {
    switch (id) {
    case TIMER_SSO:
        CheckOutSsoTime();
        break;
    case TIMER_HIDE_PANELS:
        KillTimer(id);
        // The page is tested again because it may have changed between ChangeTabShow starting this
        // timer and its firing. Without the test, a quick switch from page 0 to page 1 would hide
        // the panel just shown.
        if (m_nCurPage == 0)
            for (int p : {1, 2})
                if (m_panels[p]) {
                    m_panels[p]->hide();
                    qzui::PostMessageTo(m_panels[p], WM_QZ_SETTINGS_CHANGED, 0, 0);
                }
        break;
    case TIMER_APPCOUNT: {
        KillTimer(id);
        std::vector<std::pair<int, int>> counts;
        {
            CAutoLock lock(&m_countLock);
            // Copied under the lock and drawn after it is released, so the lock is not held while
            // the counts are redrawn.
            counts = m_counts;
        }
        for (auto [item, count] : counts) RedrawAppIndexCount(item, count);
        break;
    }
    case TIMER_MININEWS:
        KillTimer(id);
        ShowMiniNews();
        break;
    case TIMER_NOTICES:
        NoticeTimer();
        break;
    case TIMER_DOCK_HOVER:
        DockHoverTimer();
        break;
    case TIMER_DOCK_STEP:
        DockStepTimer();
        break;
    default:
        // The tray's presence and message icons use a range of ids of their own; an id outside it
        // that has no case above is ignored.
        if (id >= kTrayTimerFirst && id <= kTrayTimerLast) ImTimer(id);
        break;
    }
}

// ---- creation ----

namespace {
// The tab panels' side of the main window's web panel until a page is to be shown in it: the
// panel, and with it the web engine, is made then. Neither the sign-in nor the signed-in
// window without a web page needs them.
class LazyWebPanel : public IWebPanel {
public:
    explicit LazyWebPanel(std::function<IWebPanel*()> make) : m_make(std::move(make)) {}
    // Asking for the window does not make the panel, so callers must be ready for null until a
    // page has been opened or the bar's state has been set.
    QWidget* Window() override { return m_made ? m_made->Window() : nullptr; }
    void OpenUrl(const QString& address) override {
        if (IWebPanel* panel = Made()) panel->OpenUrl(address);
    }
    void OpenSnsUrl(const QString& address) override {
        if (IWebPanel* panel = Made()) panel->OpenSnsUrl(address);
    }
    void SetBarHidden(bool hidden) override {
        if (IWebPanel* panel = Made()) panel->SetBarHidden(hidden);
    }

private:
    // Makes the panel at the first request and keeps it. When making it fails, m_made stays null:
    // that request is dropped and the next one tries again.
    IWebPanel* Made() {
        if (!m_made) m_made = m_make();
        return m_made;
    }
    std::function<IWebPanel*()> m_make;
    IWebPanel* m_made = nullptr;
};
}  // namespace

// Makes the real web panel as a hidden child, once. The library fills m_ownWeb through the last
// argument, and that pointer is what later calls return. When the library cannot be loaded nothing
// is stored, so a later call starts afresh.
IWebPanel* CDlgQZ::MakeWebPanel() {
    if (m_webPanel) return m_ownWeb;
    const WebParts* web = LoadWebParts();
    if (!web) return nullptr;
    m_webPanel = web->makeWebPanel(this, &m_app, &m_ownWeb);
    m_webPanel->resize(10, 10);
    m_webPanel->hide();
    return m_ownWeb;
}

int CDlgQZ::OnCreate() {
    // Set before the base class creates anything, because the skin's bottom-bar records count from
    // 0 and get their command ids by adding this start.
    SetBtnStartID(kBottomFirst);
    if (CQZDlgModel::OnCreate() == -1) return -1;
    if (!m_fileView) m_fileView = std::make_shared<CFileViewShow>();
    for (int i = 0; i < 3; ++i) {
        // Pages count from 0 but tab kinds from 1: pages 0, 1 and 2 show the records of kinds 1, 2
        // and 3, under control ids 2011 to 2013. Kind 4 belongs to the application bar.
        m_tabPanels[size_t(i)] = new CTabPanelCtrl(m_app, this, i + 1);
        m_tabPanels[size_t(i)]->SetWebPanel(m_web);
        m_tabPanels[size_t(i)]->SetFileView(m_fileView.get());
        m_panels[i] = m_tabPanels[size_t(i)];
        qzui::SetDlgCtrlID(m_panels[i], 2011 + i);
        m_panels[i]->hide();
    }
    // The knowledge page's search panel and tag panel, the latter refilled from the store at
    // each showing.
    m_tabPanels[0]->SetKnowledgePanels({[this](QWidget* parent) -> QWidget* {
                                            auto* panel = new CSearchPanel(parent);
                                            panel->SetFileView(m_fileView, this);
                                            panel->SetPluginCall(std::make_shared<qzshell::CPluginCall>(m_app));
                                            panel->SetHost(&m_app, this);
                                            return panel;
                                        },
                                        [this](QWidget* parent) -> QWidget* {
                                            auto* panel = new CTagPanel(parent);
                                            panel->SetFileView(m_fileView, this);
                                            return panel;
                                        },
                                        [](QWidget* tag) {
                                            if (auto* panel = qobject_cast<CTagPanel*>(tag)) panel->RefreshTree();
                                        }});
    m_appBar = std::make_unique<CAddAppCtrl>(m_app, this);
    connect(m_appBar.get(), &CAddAppCtrl::appClicked, this, &CDlgQZ::OnAppBarClicked);
    // The bar's modules hear of off-line and on-line presences, on the UI thread.
    m_prevStatusHook = m_app.Hooks().statusChanged;
    // The earlier hook is called first, directly on the calling thread. The window's share then
    // goes through invokeMethod, which runs it on the window's thread. The guard is tested twice
    // because the window may be destroyed while the call waits in the queue. A status other than
    // off-line counts as on-line.
    m_app.Hooks().statusChanged = [guard = QPointer<CDlgQZ>(this), prev = m_prevStatusHook](int status) {
        if (prev) prev(status);
        if (!guard) return;
        QMetaObject::invokeMethod(guard.data(), [guard, status] {
            if (!guard || !guard->m_appBar) return;
            if (status == QZ_STATUS_OFFLINE) guard->OnWentOffline();
            else guard->OnWentOnline();
        });
    };
    InitDocking();
    m_faceButton = new CImageButton(this);
    qzui::SetDlgCtrlID(m_faceButton, 105);
    m_faceButton->setGeometry(5, 26, 60, 60);
    qzui::NameControl(m_faceButton, Lang("qz.menu.user settings"));
    if (m_app.m_showTray) {
        // Tray states are timer ids, 100 plus the presence, so 104 stands for presence 4 until a
        // status is set.
        m_nTrayState = 104;
        m_tray = m_env.makeTray ? m_env.makeTray() : nullptr;
        if (m_tray) {
            m_tray->Add(this, 139, WM_QZ_TRAYCALLBACK);
            SetTooltip();
        }
    }
    m_app.DeferIMModule();
    return 0;
}

void CDlgQZ::SetTooltip() {
    if (!m_tray) return;
    tagUserInfo user = User();
    QString tip = QStringLiteral("%1 \n%2").arg(Lang("verion.tooltiptext"),
                                              QStringLiteral("%1 : %2").arg(Lang("username"), FromUtf8(user.realname)));
    m_tray->SetTooltip(tip);
}

void CDlgQZ::InitSkin(int sourceType, int sourceId) {
    CQZDlgModel::InitSkin(sourceType, sourceId);
    m_tabBtnInfo.clear();
    m_layoutBtnInfo.clear();
    GetIDBtnInfo(sourceType, sourceId, m_tabBtnInfo, QStringLiteral("MainTabBtnInfo"));
    GetIDBtnInfo(sourceType, sourceId, m_layoutBtnInfo, QStringLiteral("EditLayoutBtnInfo"));
}

void CDlgQZ::DoCreate() {
    // The window's own controls are made once the person has signed in: until then only the
    // sign-in dialog shows.
    if (!m_bSignedIn && !m_controlsEarly) {
        m_controlsWaiting = true;
        return;
    }
    m_controlsWaiting = false;
    for (int i = 0; i < 3 && i < int(m_tabBtnInfo.size()); ++i) {
        const stBtnInfo& r = m_tabBtnInfo[size_t(i)];
        // DoCreate can run again. Button objects that exist are kept and given their caption,
        // place and pictures anew, so pointers held to them stay good.
        if (!m_pageBtn[i]) m_pageBtn[i] = std::make_unique<CQZTabbtn>();
        CQZTabbtn& b = *m_pageBtn[i];
        b.Create(Lang(r.TextInfo.toLatin1().constData()), 0x5000000B, ChangeRect(SkinRect(r.left, r.top, r.right, r.bottom)),
                 this, CMD_PAGE_FIRST + i);
        b.SetBtnImages(r.NormalPath, r.OverPath, r.btnDownPath);
        b.SetBtnTextColor(0xC65400, 0x0052DB, 0x824504);
        b.SetAllwaysSelected(i == 0);
        // A picture without a tip of its own: the record's tip key names it for screen readers.
        if (!r.TooTipInfo.isEmpty()) qzui::NameControl(&b, Lang(r.TooTipInfo.toLatin1().constData()));
    }
    if (m_faceButton) qzui::NameControl(m_faceButton, Lang("qz.menu.user settings"));
    // The order follows the skin's records, not the ids: through OnCommand's table, button i asks
    // for layout type i + 1. The buttons stay hidden until SetLayout decides which of them the
    // mode shows.
    static const int layoutIds[4] = {10024, 10023, 10025, 10026};
    for (int i = 0; i < 4 && i < int(m_layoutBtnInfo.size()); ++i) {
        const stBtnInfo& r = m_layoutBtnInfo[size_t(i)];
        if (!m_layoutBtn[i]) m_layoutBtn[i] = std::make_unique<PngButton>();
        m_layoutBtn[i]->Create(QString(), 0x5000000B, ChangeRect(SkinRect(r.left, r.top, r.right, r.bottom)), this,
                               layoutIds[i]);
        m_layoutBtn[i]->SetBtnImages(r.NormalPath, r.OverPath, r.btnDownPath);
        m_layoutBtn[i]->SetTooltipText(Lang(r.TooTipInfo.toLatin1().constData()), 0);
        m_layoutBtn[i]->hide();
    }
    // The labels are made together, so the name label stands for all of them in this test, and a
    // second run of DoCreate neither makes them twice nor connects linkClicked twice.
    if (!m_lblName.IsWindow()) {
        m_lblName.Create(QRect(QPoint(106, 28), QPoint(165, 47)), this);
        m_lblName.SetFontBolder(true);
        m_lblName.SetHasLink(false);
        m_lblSpare.Create(QRect(QPoint(61, 6), QPoint(165, 19)), this);
        m_lblSpare.SetHasLink(false);
        m_lblSpare.hide();
        m_lblStatus.Create(QRect(QPoint(140, 28), QPoint(161, 47)), this);
        m_lblStatus.SetHasLink(false);
        // A click on the presence opens the status menu, as the status button does.
        m_lblStatus.setCursor(Qt::PointingHandCursor);
        m_lblStatus.installEventFilter(this);
        m_lblSignature.Create(QRect(QPoint(60, 48), QPoint(width() - 7, 67)), this);
        m_lblSignature.SetHasLink(true);
        m_lblSignature.SetEditLink(true);
        m_lblSignature.SetDocID(QStringLiteral("1"));
        connect(&m_lblSignature, &CHyperLink::linkClicked, this, [this](CHyperLink*, const QString& id, const QString&) {
            // Posted instead of handled here, because starting the edit hides the very label that
            // is sending this signal. The text travels on the heap and belongs to the message;
            // OnMessage deletes it. The id "1" set above is what marks the click as a request to
            // edit.
            auto* text = new QString(id);
            qzui::PostMessageTo(this, WM_QZ_SIGNATURE_CLICK, 0, reinterpret_cast<intptr_t>(text));
        });
    }
    CQZDlgModel::DoCreate();
    if (!m_xpButton) {
        m_xpButton = new CXPButton(this);
        m_xpButton->Create(QString(), 0x5000000B, QRect(width() - 66, height() - 38, 56, 24), this, 1062);
        m_xpButton->hide();
    }
}

// Lets the controls be built while the sign-in dialog is still open. It acts if DoCreate was put
// off earlier and the window is not ending; the flag then opens DoCreate's guard although nobody
// has signed in yet.
void CDlgQZ::WhileSigningIn() {
    if (!m_controlsWaiting || m_ending) return;
    m_controlsEarly = true;
    DoCreate();
}

std::vector<PngButton*> CDlgQZ::BottomButtons() const {
    std::vector<PngButton*> out;
    for (const auto& b : m_vecPngBtn) out.push_back(b.pCtrl.get());
    return out;
}

// ---- initialisation ----

bool CDlgQZ::OnInitDialog() {
    SetDialogSourceID(2, 0);
    CQZDlgModel::OnInitDialog();
    m_editSignature.setParent(this);
    qzui::SetDlgCtrlID(&m_editSignature, 1220);
    m_editSignature.hide();
    m_editSignature.setMaxLength(255);
    m_editSignature.installEventFilter(this);

    // Runs ahead of the sign-in, so a waiting updater is started even when the sign-in is then
    // cancelled.
    UpdateHandOff();
    m_app.MessagePro().InitInstance(this);

    // True just while the sign-in call runs. ShowDownloadStructure and the tray menu read it to
    // tell that time from the signed-in window's.
    m_bInLogon = true;
    tagLogonOutcome outcome = m_env.logon ? m_env.logon(this, m_app) : tagLogonOutcome{};
    m_bInLogon = false;
    if (outcome.result != IDOK) {
        // A cancelled sign-in ends the program through the normal shutdown.
        Log().notice("CDlgQZ::OnInitDialog sign-in cancelled");
        m_bLogonCancelled = true;
        // Cleared before RemoveTray, which does nothing as long as m_showTray is set.
        m_app.m_showTray = false;
        RemoveTray();
        EndMain(IDCANCEL);
        return true;
    }
    m_rcLogon = outcome.mainRect;
    m_app.LoadPendingIM();
    m_editSignature.setEnabled(Permission(1073) != 0);
    m_app.InitConfig();
    // Tested after InitConfig, which may have changed the setting; the icon itself was added in
    // OnCreate, before the sign-in.
    if (!m_app.m_showTray) RemoveTray();
    m_bSignedIn = true;
    // m_bSignedIn must already be true here, or DoCreate would only put the work off again.
    // Nothing is done when WhileSigningIn has built the controls already.
    if (m_controlsWaiting) DoCreate();
    qzui::SetMainWindow(this);
    if (!m_web) {
        m_lazyWeb = std::make_unique<LazyWebPanel>([this] { return MakeWebPanel(); });
        SetWebPanel(m_lazyWeb.get());
    }
    m_shellHandlers = std::make_unique<CShellCommandHandlers>(this, std::make_shared<qzshell::CPluginCall>(m_app),
                                                              [] { return CDBProcess::GetInstance(true); });
    m_shellWatch = std::make_unique<CShellCommandWatch>(
        this, [h = m_shellHandlers.get()](const tagShellRequest& r) { h->Handle(r); },
        [] { return CDBProcess::GetInstance(true); });
    m_pageSave = std::make_unique<CPageSaveHost>(this, [] { return CDBProcess::GetInstance(true); },
                                                 [this] { return QString::fromStdU16String(m_strDocumentsFolder); });
    m_shellHandlers->SetPageSave(m_pageSave.get());
    m_pageSave->InstallPageMenu();
    setAcceptDrops(true);
    // Started after the handlers have their page-save host, so a request that is picked up at once
    // finds them complete.
    m_shellWatch->Start();
    m_fileOrders = std::make_unique<CFileOrderQueue>();
    m_docsWorker = std::make_unique<CDocumentsFolderWorker>(
        this, [] { return CDBProcess::GetInstance(true); }, QZ_Base::GetUserFilesPath(),
        [this](const std::u16string& folder) { m_strDocumentsFolder = folder; });
    InitRegHotKey();
    StartSelfRegistration();
    // Qt hides a window when its flags change. That does no harm here because RunModal calls
    // show() after this method has returned.
    setWindowFlag(Qt::Tool, true);
    setWindowTitle(QStringLiteral("QZ"));

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Without a rectangle from the sign-in, the window starts near the right edge at nine tenths
    // of the height. On a 1024 by 768 area that is x 724, y 20, 275 wide and 691 high.
    // InitialPlacement then makes the final choice.
    QRect from = m_rcLogon.isValid() ? m_rcLogon : QRect(avail.width() - 300, 20, 275, int(avail.height() * 0.9));
    bool setsMin = false;
    QRect place = InitialPlacement(avail, from, width(), &setsMin);
    if (setsMin) SetMinWidthHeight(m_nMinWidth, place.height());
    setGeometry(place);

    // The permission comes first because CreateButtons picks the row's start by it, 200 for a
    // value of 1 and 180 otherwise. LoadModule comes before CreateButtons because the buttons are
    // made from its records.
    m_appBar->appsAllowed = Permission(1058);
    m_appBar->LoadModule();
    m_appBar->CreateButtons();
    BuildAppIndexItems();
    if (m_nCurPage != 1) ShowPage(1);
    SetTimer(TIMER_MININEWS, 30000, true);
    for (auto* b : BottomButtons()) {
        const int id = qzui::GetDlgCtrlID(b);
        if (id == 10071) b->setVisible(QueryInt(QZ_PARAM_MININEWS, 0) != 0);
        if (id == 10073) b->setVisible(QueryInt(QZ_PARAM_MICROBLOG, 0) != 0);
    }
    RefreshUserCard();
    // Repeats counts that may have arrived while there were no bottom buttons to carry them;
    // ShowIMAppIndexCount stores them in m_imCount even then.
    for (int i = 0; i < 2; ++i) ShowIMAppIndexCount(tagStatusBlock{i, m_imCount[i]});
    SetLayout();
    return true;
}

// Reads two flags from conf/config.ini. IsFirstStart of 1 has the Update folder removed after a
// delay and is then reset to 0, so the removal is not repeated at the next start. IsUpdate decides
// whether the updater in that folder is started.
void CDlgQZ::UpdateHandOff() {
    const std::u16string folder = QZ_Base::GetUserFilesPath();
    CIniFile conf(QZ_Base::ResolvePath(folder, u"conf/config.ini"));
    const std::u16string isUpdate = conf.GetStringKeyValue(u"IsUpdate", u"Config", u"");
    const std::u16string first = conf.GetStringKeyValue(u"IsFirstStart", u"Config", u"");
    const QString update = QDir(FromU16(folder)).filePath(QStringLiteral("Update"));
    if (first == u"1") {
        if (QFileInfo(update).isDir()) {
            // Deleted a little later, without holding up the sign-in.
            QTimer::singleShot(m_env.updateDelayMs, this, [update] {
                QDir(update).removeRecursively();
                Log().notice("CDlgQZ update folder removed");
            });
        }
        conf.SetStringKey(u"0", u"IsFirstStart", u"Config");
    }
    // Just the exact text 0 stops here. A missing key reads as empty and goes on, and then the
    // test for an executable QZUpdate decides.
    if (isUpdate == u"0") return;
    const QString program = QDir(update).filePath(QStringLiteral("QZUpdate"));
    // A missing updater is ignored.
    if (!QFileInfo(program).isExecutable()) return;
    if (m_env.launcher && !m_env.launcher->StartDetached(program, {}))
        Log().notice("CDlgQZ updater not started");
}

// Finishes the dialog from the event loop, so that handlers such as OnInitDialog, a menu command
// or a close click return before done() runs. m_ending is set at once: closeEvent and
// WhileSigningIn must see it during that gap.
void CDlgQZ::EndMain(int code) {
    m_ending = true;
    QTimer::singleShot(0, this, [this, code] { done(code); });
}

// ---- signed in ----

void CDlgQZ::OnSignedIn() {
    SetTimer(TIMER_SSO, 5000);
    if (m_app.m_showTray && m_tray) {
        m_tray->SetIcon(149);
        // A message announced meanwhile keeps flashing.
        if (IsKindTimer(m_nTrayState) && IsTimerActive(m_nTrayState)) ImTimer(m_nTrayState);
        SetTooltip();
    }
}

// The IM module's notice of a refused sign-in, with the server's reason as its text.
void CDlgQZ::LoginFail(void* record) {
    if (!record) return;
    const auto& notice = *static_cast<const tagNotifier*>(record);
    Log().notice(u"CDlgQZ::LoginFail %s", ToU16(notice.strTitle).c_str());
    ShowNotifierRecord(notice);
}

void CDlgQZ::ShowNotifier(const void* record) {
    if (record) ShowNotifierRecord(*static_cast<const tagNotifier*>(record));
}

// The organisation download has begun: the sign-in dialog, while it runs, says so.
void CDlgQZ::ShowDownloadStructure() {
    if (!m_bInLogon) return;
    if (auto* logon = findChild<CDlgLogon*>(QString(), Qt::FindDirectChildrenOnly)) logon->ShowDownLoadStructure();
}
// The first number picks one of the first two bottom buttons, the second is its count; other picks
// are ignored. The count is stored before the button is looked for, and OnCommand later reads it
// to decide whether a click on 10064 or 10065 is passed on.
void CDlgQZ::ShowIMAppIndexCount(const tagStatusBlock& block) {
    if (block.first < 0 || block.first >= 2) return;
    m_imCount[block.first] = block.second;
    std::vector<PngButton*> row = BottomButtons();
    if (size_t(block.first) < row.size()) {
        PngButton* button = row[size_t(block.first)];
        button->setText(CountCaption(block.second));
        // The tip names the button; a screen reader tells the count beside it.
        button->setAccessibleDescription(button->text());
        button->update();
    }
}

// Applies changed permissions to what is already shown. The application bar gets its permission
// value before ReLoadModule, which creates buttons for new records from it, and SetLayout follows
// because a first button changes the height AppBarReserve gives.
void CDlgQZ::OnPermissionsChanged() {
    ChangeTabShow(m_nCurPage, false);
    if (m_appBar) {
        m_appBar->appsAllowed = Permission(1058);
        // The tab list comes with the permissions: the applications it names now get their buttons.
        m_appBar->ReLoadModule();
        m_appBar->LayoutButtons();
    }
    SetLayout();
    update();
}

// ---- pages and layout ----

void CDlgQZ::ShowPage(int page) {
    if (page < 0 || page > 2) return;
    std::array<QRect, 3> r;
    for (int i = 0; i < 3; ++i) r[i] = m_pageBtn[i] ? m_pageBtn[i]->geometry() : QRect();
    // Works from the old page and the new one, so m_nCurPage must not change until the widths are
    // set and the old button has lost its mark.
    SetPageButtonWidths(r, m_nCurPage, page);
    for (int i = 0; i < 3; ++i)
        if (m_pageBtn[i]) m_pageBtn[i]->setGeometry(r[i]);
    if (m_pageBtn[m_nCurPage]) m_pageBtn[m_nCurPage]->SetAllwaysSelected(false);
    if (m_pageBtn[page]) m_pageBtn[page]->SetAllwaysSelected(true);
    m_nCurPage = page;
    ChangeTabShow(page, true);
    update();
}

void CDlgQZ::ChangeTabShow(int page, bool delayedHide) {
    Log().notice("CDlgQZ::ChangeTabShow");
    const bool third = QueryInt(QZ_PARAM_MICROBLOG, 0) != 0;
    const bool second = m_app.m_secondPageEnabled;
    QWidget* p1 = m_panels[0];
    // A page that is switched off becomes a null pointer, so the code below neither shows it nor
    // sends it a message.
    QWidget* p2 = second ? m_panels[1] : nullptr;
    QWidget* p3 = third ? m_panels[2] : nullptr;
    if (!p1) return;
    const auto off = [](QWidget* p) {
        if (!p) return;
        p->hide();
        qzui::PostMessageTo(p, WM_QZ_SETTINGS_CHANGED, 0, 0);
    };
    if (page == 0) {
        p1->show();
        // With the delay, the panels disappear at once but hear of it from TIMER_HIDE_PANELS,
        // after the events now waiting. The timer hides them again, which covers a panel shown in
        // between.
        if (delayedHide) {
            SetTimer(TIMER_HIDE_PANELS, 0, true);
            if (p2) p2->hide();
            if (p3) p3->hide();
        } else {
            off(p2);
            off(p3);
        }
        // In this message to a panel, a last value of 1 means shown and 0 hidden. It is posted, so
        // the panel handles it after it has received its geometry below.
        qzui::PostMessageTo(p1, WM_QZ_SETTINGS_CHANGED, 0, 1);
    } else if (page == 1) {
        off(p1);
        off(p3);
        if (p2) {
            p2->show();
            qzui::PostMessageTo(p2, WM_QZ_SETTINGS_CHANGED, 0, 1);
        }
    } else if (page == 2) {
        off(p1);
        off(p2);
        if (p3) {
            p3->show();
            qzui::PostMessageTo(p3, WM_QZ_SETTINGS_CHANGED, 0, 1);
        }
    }
    m_nCurPage = page;
    if (m_pageBtn[2]) m_pageBtn[2]->setVisible(third);
    QWidget* shown = page == 0 ? p1 : page == 1 ? p2 : p3;
    // A page that is switched off still becomes the current one, but it has no window to place.
    if (!shown) return;
    const QRect client = rect();
    // QRect::bottom() is the last row inside the rectangle, hence the 1: a button at y 90 and 25
    // high has bottom() 114, and the strip is told 115.
    const bool hasButtons = m_pageBtn[0] != nullptr;
    QRect strip = TabStripRect(client, client, hasButtons, hasButtons ? m_pageBtn[0]->geometry().bottom() + 1 : 0,
                               AppBarReserve());
    shown->setGeometry(strip);
}

void CDlgQZ::SetLayout() {
    // Resize events can arrive before OnCreate has made the panels; until all three exist there is
    // nothing to lay out.
    for (QWidget* p : m_panels)
        if (!p) return;
    const QRect client = rect();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect full = screen ? screen->geometry() : client;
    // The new size brings a resize event and so another pass through this method. That one asks
    // for the geometry the window already has, which ends the chain.
    if (m_nLayoutMode == kModeFullScreen) setGeometry(full);
    LayoutAreas a = ComputeLayout(m_nLayoutMode, rect(), full);
    if (a.changesSelection)
        for (int i = 0; i < 4; ++i)
            if (m_layoutBtn[i]) m_layoutBtn[i]->SetAllwaysSelected(a.selected[size_t(i)]);
    // Always on top as the setting says (the first layout puts the new window on top). Posted:
    // changing the flag hides and shows the window, which lays it out again.
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) != m_app.m_autoTop)
        qzui::PostMessageTo(this, WM_QZ_SETWINDOWTOP, 0, m_app.m_autoTop ? 1 : 0);
    const std::array<bool, 4> shown = LayoutButtonsShown(m_nLayoutMode);
    for (int i = 0; i < 4; ++i)
        if (m_layoutBtn[i]) m_layoutBtn[i]->setVisible(shown[size_t(i)]);
    const bool hasButtons = m_pageBtn[0] != nullptr;
    QRect strip = TabStripRect(a.panel, client, hasButtons, hasButtons ? m_pageBtn[0]->geometry().bottom() + 1 : 0,
                               AppBarReserve());
    // An empty panel area, as when the editor takes all the room, leaves the page with no height
    // instead of hiding it, so returning to another mode needs no show().
    if (a.panel.isEmpty()) strip.setHeight(0);
    QWidget* p = m_panels[size_t(m_nCurPage)];
    if (p) p->setGeometry(strip);
    if (m_editor) {
        m_editor->setGeometry(a.editor);
        m_editor->raise();
    }
    const int B = client.bottom() + 1;
    // In mode 0 the button keeps 66 from the right edge, which is x 209 in a window 275 wide. The
    // other modes use 209 directly, so it stays at that place when the window grows for the
    // editor.
    if (m_xpButton) m_xpButton->setGeometry(m_nLayoutMode == 0 ? QRect(client.width() - 66, B - 38, 56, 24) : QRect(209, B - 38, 56, 24));
    // Beside the face up to the window's edge: the width a client width less 100 left was
    // too narrow for the hint's text in the fonts here.
    m_lblSignature.setGeometry(72, 50, m_nLayoutMode != 0 ? 175 : client.width() - 72 - 6, 20);
    // Set again at every layout because the text is shortened to the label's width, which may just
    // have changed.
    SetSignatureLabel(FromUtf8(User().signature));
}

int CDlgQZ::AppBarReserve() const { return m_appBar && m_appBar->HasButtons() ? CAddAppCtrl::kRowHeight : 0; }

void CDlgQZ::DoSize(int sized) {
    CQZDlgModel::DoSize(sized);
    // The bottom-bar row: without permission 1058 some buttons give way.
    std::vector<PngButton*> row = BottomButtons();
    // The base class has already moved the row. With permission 1058 its result stands; without it
    // PlaceBottomButtons works on the new positions and hides or shifts some. Its answers are in
    // the order of the row, so index i means the same button in all three lists.
    if (row.empty() || Permission(1058) != 0) return;
    std::vector<QRect> rects;
    for (auto* b : row) rects.push_back(b->geometry());
    std::vector<BottomButton> placed = PlaceBottomButtons(rects, false);
    for (size_t i = 0; i < row.size(); ++i) {
        if (placed[i].hidden) row[i]->hide();
        else if (placed[i].placed && placed[i].rect != rects[i]) row[i]->setGeometry(placed[i].rect);
    }
}

void CDlgQZ::resizeEvent(QResizeEvent* e) {
    CQZDlgModel::resizeEvent(e);
    SetLayout();
    if (m_appBar) m_appBar->LayoutButtons();
    // Counts from the right edge, 35 per button of 30 wide, which leaves gaps of 5. In a window
    // 275 wide the first button is at x 167 and the second at 132.
    for (size_t n = 1; n <= m_appButtons.size(); ++n)
        m_appButtons[n - 1]->setGeometry(width() - 73 - 35 * int(n), 74, 30, 16);
}

void CDlgQZ::DrawOwnPng(QPainter* dc) {
    CQZDlgModel::DrawOwnPng(dc);
    if (m_pageBtn[0]) {
        const int y = m_pageBtn[0]->geometry().bottom() + 1;
        dc->fillRect(QRect(1, y, width() - 3, 1), Qt::white);
    }
}

// Switches between the panel alone (0) and the modes that use the editor. The editor window is
// created first, so the posts below have a receiver; a type without a case, such as the -1 from
// OnDocEditLoadFile, does no more than that. The editor hears the mode as message 1246.
void CDlgQZ::OnQZLayoutChange(int type) {
    CreateDocEditWindow();
    const auto post = [this](int mode) { qzui::PostMessageTo(m_editor, 1246, 0, mode); };
    switch (type) {
    case 0:
        m_nLayoutMode = 0;
        post(0);
        SetLayout();
        break;
    case 1:
        if (m_bEditorInUse) {
            m_nLayoutMode = 1;
            post(1);
            // Taken before the window shrinks back to its size from before the editor, so that
            // type 4 can later return to this geometry.
            m_rcSideBySide = geometry();
        }
        if (m_rcEditorLayout.isValid()) setGeometry(m_rcEditorLayout);
        SetLayout();
        break;
    case 2:
    case 3:
        if (!m_bEditorInUse) break;
        m_nLayoutMode = type;
        post(type);
        SetLayout();
        break;
    case 4:
        if (!m_bEditorInUse) break;
        // Must be asked before the mode is overwritten: the kept rectangle applies when coming
        // from mode 1, not from 2 or 3.
        if (m_nLayoutMode == 1 && m_rcSideBySide.isValid()) setGeometry(m_rcSideBySide);
        m_nLayoutMode = 4;
        post(4);
        SetLayout();
        break;
    default:
        break;
    }
}

int CDlgQZ::OnDocEditLoadFile(const QString& file, intptr_t argument) {
    // The name is what follows the last slash: "/a/b.doc" gives "b.doc". Without a slash
    // lastIndexOf returns -1, so mid starts at 0 and the whole text is the name.
    return OnDocEditLoadFile(QString(), file.mid(file.lastIndexOf(u'/') + 1), file, argument);
}

// Opens a file in the editor and returns 0, or -1 when the file needs an office program that is
// not installed. A missing officeInstalled callback counts as not installed, and the user is told
// if there is a prompter.
int CDlgQZ::OnDocEditLoadFile(const QString& docId, const QString& name, const QString& file, intptr_t argument) {
    Q_UNUSED(argument);
    QString program;
    const QString key = OfficeProgramKey(file, &program);
    if (!key.isEmpty() && !(m_env.officeInstalled && m_env.officeInstalled())) {
        if (m_env.prompter) m_env.prompter->Message(this, Lang(key.toLatin1().constData()), QStringLiteral("QZ"), IPrompter::Ok);
        return -1;
    }
    if (!m_editor) OnQZLayoutChange(-1);
    if (m_bEditorInUse) qzui::PostMessageTo(m_editor, 1246, 0, 4);
    m_bEditorInUse = true;
    // The first file opened from the panel alone widens the window over the available screen
    // width. The geometry kept here is what WM_QZ_EDITOR_CLOSED and layout type 1 go back to.
    if (m_nLayoutMode == 0) {
        m_nLayoutMode = 4;
        m_rcEditorLayout = geometry();
        QScreen* screen = QGuiApplication::primaryScreen();
        const int w = screen ? screen->availableGeometry().width() : width();
        setGeometry(0, m_rcEditorLayout.top(), w, m_rcEditorLayout.height());
        SetLayout();
    }
    // postEvent takes over the event object and deletes it after delivery, so it must come from
    // new and not be touched afterwards.
    QCoreApplication::postEvent(m_editor, new fileview::CFileOpenEvent({docId, name, file}));
    return 0;
}

void CDlgQZ::OnFullScreen(bool restore) {
    if (!restore) {
        // Mode and geometry are saved as a pair before the mode changes, since SetLayout resizes
        // the window as soon as it sees full-screen mode.
        m_nSavedMode = m_nLayoutMode;
        m_rcFullScreen = geometry();
        m_nLayoutMode = kModeFullScreen;
        SetLayout();
    } else {
        // The mode goes back before the geometry. The resize runs SetLayout, and in full-screen
        // mode that would stretch the window over the screen again.
        m_nLayoutMode = m_nSavedMode;
        setGeometry(m_rcFullScreen);
        SetLayout();
    }
}

// Shows or hides the signed-in window. With toggle a visible window is hidden; without it a
// visible one is only activated. A hidden window comes back the same way in both cases.
void CDlgQZ::SysShow(bool toggle) {
    if (!m_bSignedIn) return;
    if (isVisible()) {
        if (!toggle) {
            activateWindow();
            return;
        }
        if (KeepsRestoreRect(geometry())) m_rcRestore2 = geometry();
        hide();
        return;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    bool useSaved = false;
    // The kept rectangle is a proposal: RestorePlacement also weighs the hide mode, the least
    // height and whether the rectangle still touches the available screen. When it is not used as
    // it was, the hide mode is reset below.
    QRect r = RestorePlacement(m_rcRestore2, m_nHideMode, m_nMinHeight, avail,
                               avail.intersects(m_rcRestore2), &useSaved);
    if (!useSaved) m_nHideMode = 0;
    setGeometry(r);
    show();
    raise();
    activateWindow();
    // A window docked at a side goes back to hiding when it loses activation, now that the user
    // has called it up.
    if (m_dock.side != DockState::None) m_dock.hideOnDeactivate = true;
}

// ---- user card ----

void CDlgQZ::RefreshUserCard() {
    SetUserFace();
    SetUserLabels();
}

void CDlgQZ::SetUserFace() {
    std::u16string folder;
    m_app.Paramter().Query(QZ_PARAM_USERFOLDER, nullptr, &folder);
    CIniFile ini(folder + u"config.ini");
    const QString named = FromU16(ini.GetStringKeyValue(u"UserFace", u"Setting", u""));
    const tagUserInfo user = User();
    // The program folder the skin was loaded from.
    QString appFolder = CQZSkin::GetInstance()->m_strAppPath;
    if (appFolder.isEmpty()) appFolder = FromU16(QZ_Base::GetAppPath());
    while (appFolder.endsWith(QLatin1Char('/'))) appFolder.chop(1);
    // FaceFile chooses among the user's own picture and the program's by sex and by the existence
    // test given to it. The path is stored before the picture is decoded, so it names the choice
    // even if the button ends up empty.
    m_strFacePath = FaceFile(user.sex, named, appFolder,
                             [](const QString& p) { return QFileInfo::exists(p); });
    const QImage picture = qz::Drawing::XPImage::FromFile(m_strFacePath);
    if (picture.isNull()) {
        // A face that cannot be loaded leaves the button empty.
        m_faceButton->SetButtonImage(QString());
        m_faceButton->update();
        return;
    }
    m_rcFace = FitFace(picture.size());
    m_faceButton->setGeometry(m_rcFace);
    m_faceButton->SetButtonImage(m_strFacePath);
    m_faceButton->update();
}

void CDlgQZ::SetUserLabels() {
    const tagUserInfo user = User();
    // The name comes first because the status label is placed after it. With a name whose right()
    // is 165, the status starts at 169: one for the edge, three as a gap.
    m_lblName.SetLabel(FromUtf8(user.realname));
    QRect s = m_lblStatus.geometry();
    s.moveLeft(m_lblName.geometry().right() + 1 + 3);
    m_lblStatus.setGeometry(s);
    m_lblStatus.SetLabel(QStringLiteral("[") + m_strStatusText + QStringLiteral("]"));
    SetSignatureLabel(FromUtf8(user.signature));
}

void CDlgQZ::SetSignatureLabel(const QString& text) {
    if (!m_lblSignature.IsWindow()) return;
    // An empty signature shows the invitation to write one. This text is for display and may be
    // shortened below, so the signature itself must be read from the user record and not from the
    // label.
    QString shown = text.isEmpty() ? Lang("qz.click.tosign") : SignatureForDisplay(text);
    const QFontMetrics metrics(m_lblSignature.LabelFont());
    const int w = m_lblSignature.width();
    shown = FitLabelText(shown, w, [&metrics](const QString& t) { return metrics.horizontalAdvance(t); });
    m_lblSignature.setText(shown);
    // OnChangeSignature refuses to run until this is set, which keeps an edit from being saved
    // before the label was ever filled.
    m_bSignatureFilled = true;
}

void CDlgQZ::BeginSignatureEdit() {
    m_bSignatureCancelled = false;
    if (Permission(1073) == 0) return;
    m_lblSignature.hide();
    QString text = SignatureForDisplay(FromUtf8(User().signature));
    m_editSignature.setGeometry(m_lblSignature.geometry());
    m_editSignature.show();
    m_editSignature.setText(text);
    // What the edit started with, so that leaving it unchanged is recognised and neither saves nor
    // sends anything.
    m_strSignatureBefore = text;
    m_editSignature.setFocus();
    m_editSignature.setCursorPosition(int(text.size()));
}

void CDlgQZ::SignatureKey(int key) {
    if (key == Qt::Key_Escape) {
        // Set before the edit is hidden: hiding takes the focus away, and should that lead to
        // OnChangeSignature, the flag makes it drop the text.
        m_bSignatureCancelled = true;
        m_editSignature.hide();
        m_lblSignature.show();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        m_editSignature.hide();
        OnChangeSignature();
    }
}

bool CDlgQZ::PreTranslateMessage(QObject* target, QKeyEvent* e) {
    const auto* edit = qobject_cast<const QLineEdit*>(target);
    // Returning false leaves the key to the control. Without this, keys typed in a writable line
    // edit or used in a list would go through the dialog's own key handling; read-only edits still
    // do.
    if ((edit && !edit->isReadOnly()) || qobject_cast<const QAbstractItemView*>(target)) return false;
    return CQZDlgModel::PreTranslateMessage(target, e);
}

QMenu* CDlgQZ::ShowStatusMenu(QWidget* under) {
    // At the left and bottom edges of the control that asked for it.
    const QPoint at = under ? under->mapToGlobal(QPoint(0, under->height())) : QCursor::pos();
    return TrackMenu(CurrentStatusMenu(), at);
}

bool CDlgQZ::eventFilter(QObject* watched, QEvent* e) {
    if (watched == &m_lblStatus && e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        ShowStatusMenu(&m_lblStatus);
        return true;
    }
    // Losing the focus saves an edited signature (Enter hides the edit, which loses it).
    if (watched == &m_editSignature && e->type() == QEvent::FocusOut && m_editSignature.isVisible())
        OnChangeSignature();
    return CQZDlgModel::eventFilter(watched, e);
}

void CDlgQZ::OnChangeSignature() {
    if (!m_lblSignature.IsWindow() || !m_bSignatureFilled) return;
    // The signature is kept as the user wrote it: no doubled "&".
    const QString text = m_editSignature.text();
    m_editSignature.hide();
    m_lblSignature.show();
    if (text == m_strSignatureBefore) return;
    tagUserInfo user = User();
    // Comparing with the stored signature also stops a second run for the same edit, as when Enter
    // and the loss of focus both come here: after the first run the stored text equals the edited
    // one.
    if (text == FromUtf8(user.signature) || m_bSignatureCancelled) return;
    // Both refusals, off-line and forbidden characters, return before anything is stored. The
    // label was shown again above and still has the old signature.
    if (QueryInt(QZ_PARAM_ONLINE, 0) == 0) {
        if (m_env.prompter) m_env.prompter->Message(this, Lang("offline.do.waining"), QStringLiteral("QZ"), IPrompter::Ok);
        return;
    }
    if (CEditFilter::DetectionIllegalCharacters(text)) {
        if (m_env.prompter)
            m_env.prompter->Message(this,
                                    Lang("illegalCharacters.do.waining") + QStringLiteral("\n\r\n\r") +
                                        Lang("waining.illegalCharacters.do.waining"),
                                    QStringLiteral("QZ"), IPrompter::Ok);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    user.signature.assign(utf8.constData(), size_t(utf8.size()));
    // The whole user record is written back, so it was read fresh above and only its signature
    // replaced. The label, the IM module and the micro-blog follow after the store.
    m_app.Paramter().Set(QZ_PARAM_USERINFO, nullptr, &user);
    SetSignatureLabel(text);
    tagSettingChange change;
    change.flags[0] = 1;
    m_app.MessagePro().PostMessageToIM(QZ_IM_SETTINGS_USER, 0, reinterpret_cast<intptr_t>(&change));
    MicroBlogPost();
}

void CDlgQZ::MicroBlogPost() {
    if (!m_env.http) return;
    // One setting holds two things: kind 0 gives the switch as a number, kind 1 the base address
    // as text. Both must be present for a post to go out.
    const int enabled = QueryInt(QZ_PARAM_MICROBLOG, 0);
    std::u16string base;
    int kind = 1;
    m_app.Paramter().Query(QZ_PARAM_MICROBLOG, &kind, &base);
    if (!enabled || base.empty()) return;
    std::u16string address = base + u"/index.php?app=home&mod=index&act=doQZWeibo";
    // Starts as the plain address, which the query may replace by its signed-on form; if it is
    // left untouched the plain address is used for both requests.
    std::u16string signOn = address;
    m_app.Paramter().Query(QZ_PARAM_SSOURL, nullptr, &signOn);
    // The body is form-encoded; neither the body nor the signed-on address is logged.
    const std::string body = "content=" + QZ_Base::UnicodeToUtf8(QZ_Base::UrlEncode(User().signature));
    auto http = m_env.http;
    const std::string first = QZ_Base::UnicodeToUtf8(signOn), post = QZ_Base::UnicodeToUtf8(address);
    // The signed-on address is fetched first and the post follows on the same thread, so the
    // sign-on has been tried before the text is sent. The thread works on copies of the strings
    // and the callback and uses nothing of the window, which waits for it in JoinWorkers.
    m_workers.emplace_back([http, first, post, body] {
        http(first, std::string(), false);
        http(post, body, true);
    });
}

// ---- presence and tray ----

void CDlgQZ::OnSysStatus(int presence) {
    // Has to come before the new status is stored below: StartOnlineWatch reads the stored one to
    // learn whether the user was off-line until now.
    if (presence == QZ_STATUS_ONLINE) StartOnlineWatch(presence);
    else if (presence == QZ_STATUS_OFFLINE) StopWatch();
    tagStatusBlock block{QZ_IM_STATUSCHANGE, presence};
    // The status switch: the IM module hears of it and the tray follows.
    m_app.MessagePro().PostMessageToIM(QZ_IM_STATUS_REQUEST, QZ_IM_STATUSCHANGE, reinterpret_cast<intptr_t>(&block));
    m_nPresence = presence;
    m_app.Paramter().Set(QZ_PARAM_STATUS, nullptr, &presence);
    Log().notice("CDlgQZ::PostMessageChangeStatu Msg = %d Statu = %d)", QZ_IM_STATUS_REQUEST, presence);
    // The timer of the former state is stopped first, since SetCurTimer remembers a single id and
    // the old timer would go on changing the icon.
    KillCurTimer();
    SwitchTimerMsgStatu(presence, true);
    m_app.BroadcastModuleMsg(QZ_BROADCAST_STATUS, 100 + presence, 0);
}

// Starts a watch for a change from off-line to another presence and returns true then; a switch
// between two on-line presences needs none.
bool CDlgQZ::StartOnlineWatch(int target) {
    int current = 0;
    m_app.Paramter().Query(QZ_PARAM_STATUS, nullptr, &current);
    if (current != QZ_STATUS_OFFLINE || target == QZ_STATUS_OFFLINE) return false;
    StartWatch(0);
    return true;
}

// Signs on to the portal again with the stored account. Host, window, account and login data must
// be set before StartLogin, and the watch in mode 1 then follows its progress. Returns false when
// there is no portal.
bool CDlgQZ::StartPortalRelogin() {
    CYRB* portal = m_env.portal;
    if (!portal) return false;
    std::u16string account, password;
    m_app.Paramter().Query(QZ_PARAM_ACCOUNT, nullptr, &account);
    m_app.Paramter().Query(QZ_PARAM_PASSWORD, nullptr, &password);
    portal->SetHost(&m_app);
    portal->SetMainWnd(this);
    portal->SetUserInfo(account, password);
    portal->SetLoginInfo(m_app.m_portalLogin);
    portal->StartLogin();
    StartWatch(1);
    return true;
}

// The watch runs on the UI thread: a round timer and the host's sign-in state.
void CDlgQZ::StartWatch(int mode) {
    // An earlier watch is ended first, so there is one timer and the counters below belong to this
    // attempt alone.
    StopWatch();
    m_watchMode = mode;
    m_watchChecks = 0;
    m_watchRelogin = false;
    m_watch = new QTimer(this);
    connect(m_watch, &QTimer::timeout, this, &CDlgQZ::OnlineWatchTick);
    m_watch->start(m_env.watchPollMs);
}

void CDlgQZ::StopWatch() {
    if (!m_watch) return;
    m_watch->stop();
    // Deleted later because OnlineWatchTick calls this from the timer's own timeout signal;
    // deleting the sender there would pull it away under the running signal.
    m_watch->deleteLater();
    m_watch = nullptr;
}

// One round of the watch. Mode 1 has two steps: it waits for the portal, then asks the IM module
// to sign in and waits for that. Mode 0 waits for the sign-in alone. A round without a result
// returns and leaves the timer running; a result is posted to the window and ends the watch.
void CDlgQZ::OnlineWatchTick() {
    ++m_watchChecks;
    CLoginState& login = m_app.LoginState();
    if (m_watchMode == 1) {
        CYRB* portal = m_env.portal;
        if (!m_watchRelogin) {
            if (!portal || !portal->IsFinished() || portal->IsRunning()) return;
            Log().notice("YRB Login Finished");
            if (!portal->IsSuccess()) {
                Log().notice("YRB Login Failed");
                qzui::PostMessageTo(this, WM_QZ_ONLINE_FAILED, 1, 0);
                StopWatch();
                return;
            }
            Log().notice("YRB Login Success");
            portal->Cancel();
            m_watchRelogin = true;
            // The old outcome is cleared before the IM module is asked to sign in. Otherwise the
            // next round would find the former attempt finished and report its result.
            login.SetFinished(false);
            login.SetState(CLoginState::kPending);
            m_app.MessagePro().PostMessageToIM(QZ_IM_LOGIN, 0, 0);
            return;
        }
        if (!login.Finished()) return;
        // With 1 as the first value, a second value of 0 in the failure message means the portal
        // failed and 1 that the IM sign-in did. OnMessage shows its text for the first case.
        if (login.State() == 0 && login.IMSignedIn()) qzui::PostMessageTo(this, WM_QZ_ONLINE_OK, 1, 0);
        else if (login.State() == 1) qzui::PostMessageTo(this, WM_QZ_ONLINE_FAILED, 1, 1);
        else return;
        StopWatch();
        return;
    }
    int kind = 0;
    m_app.Paramter().Query(QZ_PARAM_LOGINKIND, nullptr, &kind);
    // For login kind 0 the result is not looked at before the 120th round, even if it is there:
    // with a poll of 500 ms that would be one minute. Other kinds go on as soon as the sign-in is
    // finished.
    if (!login.Finished() || (kind == 0 && m_watchChecks < 120)) return;
    const int state = login.State();
    // The state travels as the second value, and from it OnMessage recognises a portal sign-in
    // that has to be repeated. State 0 without the IM signed in is no result yet, so the watch
    // goes on.
    if (state != 0) qzui::PostMessageTo(this, WM_QZ_ONLINE_FAILED, uintptr_t(m_watchMode), state);
    else if (login.IMSignedIn()) qzui::PostMessageTo(this, WM_QZ_ONLINE_OK, uintptr_t(m_watchMode), 0);
    else return;
    StopWatch();
}

void CDlgQZ::ShowStatus(int presence) {
    m_nPresence = presence;
    m_app.Paramter().Set(QZ_PARAM_STATUS, nullptr, &presence);
    // A presence outside 0 to 4 is stored all the same, but the text shown stays the former one.
    if (presence >= 0 && presence <= 4) m_strStatusText = Lang(PresenceTextKey(presence));
    if (m_lblStatus.IsWindow()) m_lblStatus.SetLabel(QStringLiteral("[") + m_strStatusText + QStringLiteral("]"));
}

void CDlgQZ::SwitchTimerMsgStatu(int presence, bool start) {
    if (presence >= 0 && presence <= 4) {
        Log().notice("CDlgQZ::SwitchTimerMsgStatu(%d)", presence);
        ShowStatus(presence);
        // Presence 4 is recorded as login state 1 and the others as 0, and the sign-in counts as
        // finished either way. OnlineWatchTick reads these values.
        m_app.LoginState().SetState(presence == 4 ? 1 : 0);
        m_app.LoginState().SetFinished(true);
        // The timer's id carries the presence: presence 2 starts timer 102, and ImTimer finds the
        // icon by that id after half a second.
        if (start) SetCurTimer(100 + presence, 500);
        return;
    }
    Log().notice("CDlgQZ::SwitchTimerMsgStatu(default)");
    ShowStatus(0);
    if (start) SetCurTimer(100, 500);
}

void CDlgQZ::SwitchTimerMsgType(int kind) {
    const TrayTimerInfo* t = KindTimer(kind);
    if (!t) return;
    Log().notice("CDlgQZ::SwitchTimerMsgType(%d)", kind);
    SetCurTimer(t->timer, 500);
}

// Remembers one timer as the current one, without stopping the one before; callers that change the
// tray's state call KillCurTimer first.
bool CDlgQZ::SetCurTimer(int id, int elapse) {
    Log().notice("CDlgQZ::SetCurTimer(%d)", id);
    SetTimer(id, elapse);
    m_uiCurTimer = id;
    return true;
}

bool CDlgQZ::KillCurTimer() {
    if (m_uiCurTimer == 0) return false;
    KillTimer(m_uiCurTimer);
    m_uiCurTimer = 0;
    return true;
}

// Changes the tray icon for one timer. Ids up to 104 are presences: their icon is set once and the
// timer stopped. Higher ids are messages: the timer keeps running, and the icon alternates with
// the flash frame, which shows on even ticks. Nothing happens while the tray is switched off.
void CDlgQZ::ImTimer(int id) {
    if (!m_app.m_showTray) return;
    ++m_nTick;
    m_nTrayState = id;
    const TrayTimerInfo* t = TrayTimer(id);
    if (!t) return;
    Log().debug("%s", t->logName);
    if (id <= 104) {
        if (m_tray) m_tray->SetIcon(t->icon);
        KillTimer(id);
        return;
    }
    if (m_tray) m_tray->SetIcon(m_nTick % 2 == 0 ? kTrayFlashFrame : t->icon);
}

// While a message flashes in the tray the request goes to the IM module and true is returned.
// Otherwise it becomes a plain show or hide of the main window.
bool CDlgQZ::PostMessageShowMsg(int id) {
    Log().notice("CQZMessagePro::PostMessageShowMsg(%d)", id);
    if (IsKindTimer(m_uiCurTimer)) {
        m_app.MessagePro().PostMessageToIM(id, 0, 0);
        return true;
    }
    OnCommand(CMD_SHOWHIDE, 0);
    return false;
}

void CDlgQZ::RemoveTray() {
    // Callers that want the icon gone must clear m_showTray first; as long as it is set this
    // returns at once.
    if (m_app.m_showTray || !m_tray) return;
    Log().notice("CQZDlg RemoveTray");
    m_tray->Remove();
}

std::vector<MenuItem> CDlgQZ::CurrentTrayMenu() const {
    return TrayMenu(m_bSignedIn, Permission(QZ_PARAM_STATUSHIDE) != 0, isVisible(), m_bInLogon, false);
}

std::vector<MenuItem> CDlgQZ::CurrentStatusMenu() const {
    std::vector<PresenceEntry> entries;
    for (const stStateInfo& e : CQZSkin::GetInstance()->m_vecStateInfo)
        entries.push_back({Lang(e.TextInfo.toLatin1().constData()), e.SourcePath});
    return StatusMenu(entries, Permission(QZ_PARAM_STATUSHIDE) != 0, Lang("state.hide"));
}

QMenu* CDlgQZ::TrackMenu(const std::vector<MenuItem>& items, const QPoint& at) {
    auto* menu = new QMenu(this);
    // The menu deletes itself when it closes. popup() below does not wait, so the pointer returned
    // is good only while the menu is open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto& states = CQZSkin::GetInstance()->m_vecStateInfo;
    for (const MenuItem& item : items) {
        if (item.key.isEmpty() && item.command == 0) {
            menu->addSeparator();
            continue;
        }
        // Tray items carry language keys, status items their texts.
        const QString text = item.image < 0 ? Lang(item.key.toLatin1().constData()) : item.key;
        QAction* action = menu->addAction(text);
        // The picture index skips the first state record: image 0 uses record 1. An index beyond
        // the list leaves the item without an icon.
        if (item.image >= 0 && size_t(item.image) + 1 < states.size())
            action->setIcon(QIcon(states[size_t(item.image) + 1].SourcePath));
        const int command = item.command;
        // The command is captured by value, and the choice runs through OnCommand, the same way as
        // a click on a button.
        connect(action, &QAction::triggered, this, [this, command] { OnCommand(command, 0); });
    }
    menu->popup(at);
    return menu;
}

void CDlgQZ::OnTrayCallback(uint32_t mouse) {
    // 0x205 opens the tray menu. The three other codes all become CMD_TRAY_DBLCLICK, posted so
    // that the tray's callback returns before the window is shown or the message fetched.
    if (mouse == 0x205) {
        TrackMenu(CurrentTrayMenu(), QCursor::pos());
        return;
    }
    if (mouse == 0x201 || mouse == 0x202 || mouse == 0x203) qzui::PostMessageTo(this, qzui::WM_COMMAND, CMD_TRAY_DBLCLICK, 0);
}

// ---- sign-on upkeep ----

void CDlgQZ::CheckOutSsoTime() {
    std::vector<tagSsoInfo> list;
    m_app.Paramter().Query(QZ_PARAM_SSOINFO, nullptr, &list);
    // The clock must be the one the expiry times were taken from. An entry is due as soon as the
    // clock reaches its expiry, equality included.
    const uint64_t now = m_env.tick ? m_env.tick() : CQZParamter::SteadyMs();
    for (tagSsoInfo e : list) {
        if (now < e.expiry) continue;
        Log().notice("CheckOutSsoTime.Domain = %s, Host = %s, ulMaxage = %llu, TickCount = %llu", e.domain.c_str(),
                     e.host.c_str(), (unsigned long long)e.expiry, (unsigned long long)now);
        if (e.renew) continue;
        if (e.kind == 0) {
            // Marked and stored before anyone is asked, so the next check, which may come before
            // the renewal has arrived, skips the entry at the renew test above.
            e.renew = 1;
            m_app.Paramter().Set(QZ_PARAM_SSOINFO, nullptr, &e);
            // Held in a member because the broadcast hands out its address: a local text would be
            // gone after this round, while this one lasts until the next expired domain of kind 0
            // replaces it.
            m_ssoDomain = QZ_Base::Utf8ToUnicode(e.domain);
            m_app.BroadcastModuleMsg(QZ_BROADCAST_SSORENEW, 0, reinterpret_cast<intptr_t>(m_ssoDomain.c_str()));
        } else if (e.kind == 1) {
            e.renew = 1;
            m_app.Paramter().Set(QZ_PARAM_SSOINFO, nullptr, &e);
            qzui::PostMessageTo(this, WM_QZ_PORTAL_AGAIN, 0, 0);
        }
    }
}

// ---- close, exit, change of user ----

void CDlgQZ::OnBnClickedSysClose() {
    Log().notice("CDlgQZ::OnClose");
    switch (CloseButtonAction(m_bSignedIn, m_app.m_isExit)) {
    case CloseAction::Minimise:
        OnBnClickedSysMin();
        return;
    case CloseAction::Ask: {
        bool minimise = false, remember = false;
        // A refused question, or no prompter to ask it, leaves the window as it is. An agreed one
        // either minimises or goes on to the exit below.
        if (!m_env.prompter || !m_env.prompter->ConfirmClose(this, &minimise, &remember)) return;
        if (minimise) {
            OnBnClickedSysMin();
            return;
        }
        break;
    }
    case CloseAction::Exit:
        break;
    }
    for (QWidget* p : m_panels)
        if (p) p->hide();
    EndMain(IDOK);
}

void CDlgQZ::OnBnClickedSysMin() {
    // Without a tray a hidden window could not be brought back: it is minimised instead.
    if (m_tray && m_tray->IsReachable()) hide();
    else showMinimized();
}

void CDlgQZ::OnSysExit() {
    if (m_bSignedIn) {
        Log().notice("CDlgQZ::OnSysExit");
        EndMain(IDOK);
    }
}

void CDlgQZ::EndOnRequest() {
    Log().notice("CDlgQZ::EndOnRequest");
    if (m_bSignedIn) {
        OnSysExit();
        return;
    }
    // Before sign-in the sign-in dialog's close ends the program.
    if (auto* logon = findChild<CDlgLogon*>(QString(), Qt::FindDirectChildrenOnly); logon && logon->isVisible())
        logon->close();
    else EndMain(IDCANCEL);
}

void CDlgQZ::ChangeUser() {
    if (!m_env.prompter ||
        m_env.prompter->Message(this, Lang("qz.changeuser.confirm"), QStringLiteral("QZ"), IPrompter::YesNo) != 1)
        return;
    const QString self = QCoreApplication::applicationFilePath();
    // The new instance is started before this one gives anything up. If it cannot be started, the
    // error is logged and this window goes on as before.
    if (!m_env.launcher || !m_env.launcher->StartDetached(self, {QStringLiteral("-RESTART_CHANGE_USER")})) {
        Log().error("CreateProcess failed %d\n", 0);
        return;
    }
    // The new instance waits for this one's locks; this one ends through the normal shutdown.
    m_app.m_showTray = false;
    RemoveTray();
    EndMain(IDOK);
}

void CDlgQZ::closeEvent(QCloseEvent* e) {
    // The window manager's close (Alt+F4) is the close box's.
    if (e->spontaneous() && m_bSignedIn && !m_ending) {
        // The close is refused at this point and replayed from the event loop, so that minimising
        // or asking does not happen inside the close event. A close during EndMain has m_ending
        // set and passes through.
        e->ignore();
        QTimer::singleShot(0, this, [this] { OnBnClickedSysClose(); });
        return;
    }
    if (m_app.LoginState().State() == 0) m_app.LoginState().SetFinished(true);
    StopWatch();
    CQZDlgModel::closeEvent(e);
}

bool CDlgQZ::DestroyWindow() {
    UnInitRegHotKey();
    delete m_miniNews;
    m_miniNews = nullptr;
    JoinWorkers();
    if (m_tray) m_tray->Remove();
    m_app.MessagePro().Reset();
    return CQZDlgModel::DestroyWindow();
}

// ---- message table ----

bool CDlgQZ::OnCommand(int id, int code) {
    switch (id) {
    case CMD_SHOWHIDE:
    case CMD_SHOWHIDE2:
        SysShow(true);
        // Sent after SysShow, so that isVisible() tells the IM module the new state and not the
        // former one.
        m_app.MessagePro().PostMessageToIM(QZ_IM_WNDSHOWN, isVisible() ? 1 : 0, 0);
        return true;
    case CMD_TRAY_DBLCLICK:
        // A flashing message goes first: the click fetches it. With nothing waiting the window is
        // shown, or activated when it is visible already.
        if (IsKindTimer(m_uiCurTimer)) m_app.MessagePro().PostMessageToIM(QZ_IM_FETCHMSG, 0, 0);
        else SysShow(false);
        return true;
    // Each presence has two command ids, and the second is 10094 plus the presence: 10096 asks for
    // presence 2.
    case 32781:
    case 10094:
        OnSysStatus(0);
        return true;
    case 32779:
    case 10095:
        OnSysStatus(1);
        return true;
    case 32780:
    case 10096:
        OnSysStatus(2);
        return true;
    case 33003:
    case 10097:
        OnSysStatus(3);
        return true;
    case 33002:
    case 10098:
        OnSysStatus(4);
        return true;
    case CMD_EXIT:
        OnSysExit();
        return true;
    case CMD_CHANGEUSER:
        ChangeUser();
        return true;
    case 10023:
    case 10024:
    case 10025:
    case 10026: {
        // Indexed by the id less 10023: the first two ids are swapped, so 10023 gives type 2 and
        // 10024 type 1, while 10025 and 10026 give 3 and 4.
        static const int types[4] = {2, 1, 3, 4};
        OnQZLayoutChange(types[id - 10023]);
        return true;
    }
    case 10061:
        ShowStatusMenu(qzui::GetDlgItem(this, 10061));
        return true;
    case 10064:
        if (m_imCount[0] > 0) m_app.MessagePro().PostMessageToIM(QZ_IM_BOTTOM_COUNT0);
        return true;
    case 10065:
        if (m_imCount[1] > 0) m_app.MessagePro().PostMessageToIM(QZ_IM_BOTTOM_COUNT1);
        return true;
    case 10068:
        m_app.MessagePro().PostMessageToIM(QZ_IM_BOTTOM_2);
        return true;
    case 10069:
        m_app.MessagePro().PostMessageToIM(QZ_IM_BOTTOM_1);
        return true;
    case 10074:
        m_app.MessagePro().PostMessageToIM(QZ_IM_BOTTOM_CMD);
        return true;
    case 10066:
        ShowMainMenu();
        return true;
    case 10072:
        OnSkinSelect();
        return true;
    case 10071:
        ShowMiniNews();
        return true;
    case 106:
        OnLogoCommand();
        return true;
    case 57670:
    case 10087:
        OnHelp();
        return true;
    case 10084:
        ChangeUser();
        return true;
    case 10083:
        OnFeedBack();
        return true;
    case 10086:
        OnAbout();
        return true;
    case 10085:
        // Works as a switch: sends 1 when the setting is not 1 now, and 0 when it is.
        m_app.MessagePro().PostMessageToIM(QZ_IM_MENU_FLAG, QueryInt(QZ_PARAM_KNOWLEDGEWND, 0) != 1 ? 1 : 0, 0);
        return true;
    case 10091:
        OnSysExit();
        return true;
    case 10092:
        m_app.MessagePro().PostMessageToIM(QZ_IM_MENU, 0, 0);
        return true;
    case 105:
    case 10067:
    case 10088:
    case 32786:
    case 10089:
    case 32787:
    case 10090:
    case 32789: {
        // Several commands open the same settings dialog and differ in its first page: 10089 and
        // 32787 give page 1, 10090 and 32789 page 2, the others page 0.
        const int page = (id == 10089 || id == 32787) ? 1 : (id == 10090 || id == 32789) ? 2 : 0;
        if (id == 32786) Log().notice("CDlgQZ::OnSysProset");
        if (id == 32787) Log().notice("CDlgQZ::OnSysSysset");
        if (id == 32789) Log().notice("CDlgQZ::OnSysUserset");
        qzui::SendMessageTo(this, QZ_WND_SETTINGS, uintptr_t(page), 0);
        return true;
    }
    default:
        break;
    }
    // The page buttons' ids follow on from CMD_PAGE_FIRST in page order. A click on the current
    // page is taken but changes nothing.
    if (id >= CMD_PAGE_FIRST && id <= CMD_PAGE_FIRST + 2) {
        if (id - CMD_PAGE_FIRST != m_nCurPage) ShowPage(id - CMD_PAGE_FIRST);
        return true;
    }
    // Ids of these two ranges without a case above are taken here without effect, so the base
    // class does not get to see them.
    if (id >= 10093 && id <= 10101) return true;
    if (id >= kBottomFirst && id <= 10075) return true;
    return CQZDlgModel::OnCommand(id, code);
}

void CDlgQZ::OnFeedBack() {
    const WebParts* web = LoadWebParts();
    if (!web) return;
    // Made at the first use and kept; a later call shows the same window, centres it again and
    // opens the address anew.
    if (!m_feedback) m_feedback.reset(web->makeFeedBack(&m_app));
    m_feedback->show();
    if (QScreen* screen = m_feedback->screen())
        m_feedback->move(screen->availableGeometry().center() - QPoint(m_feedback->width() / 2, m_feedback->height() / 2));
    web->navigateFeedBack(m_feedback.get(), FeedBackUrl(ReadProductInfo().url));
}

void CDlgQZ::OnAbout() {
    CDlgAbout about(this, &m_app);
    about.openUrl = [this](const QString& url) { OpenAddress(url); };
    about.DoModal();
}

void CDlgQZ::ShowSnsWindow(const int32_t* rect, const QString* texts) {
    // Takes four numbers (left, top, right, bottom) and two texts, the title and the address.
    // Nothing is made for an empty address or one that is neither http nor https.
    if (!rect || !texts || texts[1].isEmpty()) return;
    const QUrl url(texts[1]);
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) return;
    const WebParts* web = LoadWebParts();
    if (!web) return;
    if (!m_snsWindow) m_snsWindow.reset(web->makeSnsWindow());
    m_snsWindow->setWindowTitle(texts[0]);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Only the size of the rectangle counts, since the window is centred below. 100, 100, 500, 400
    // gives a width of 400 and a height of 300 plus the caption and 3, each held within the
    // available screen.
    const int w = std::clamp(rect[2] - rect[0], 0, avail.width());
    const int h = std::clamp(rect[3] - rect[1] + web->snsCaptionHeight() + 3, 0, avail.height());
    m_snsWindow->resize(w, h);
    m_snsWindow->move(avail.center() - QPoint(w / 2, h / 2));
    web->openSnsWindow(m_snsWindow.get(), texts[1]);
}

// Hands an address to the environment's opener if its scheme is http, https, ftp or mailto. For
// others, file among them, it returns false and logs the scheme but not the address.
bool CDlgQZ::OpenAddress(const QString& address) {
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp") &&
        scheme != QLatin1String("mailto")) {
        Log().notice("CDlgQZ::OpenAddress refused an address of scheme %s", scheme.toUtf8().constData());
        return false;
    }
    return m_env.openUrl && m_env.openUrl(url);
}

bool CDlgQZ::event(QEvent* e) {
    // Addresses clicked in any editor or view come as a text message.
    if (const qzui::CTextMessageEvent* t = qzui::AsTextMessage(e); t && t->msg == qzui::WM_OPENURL) {
        OpenPath(t->text.toStdU16String());
        return true;
    }
    // The mouse over a docked window's strip shows it.
    if (e->type() == QEvent::Enter) OnHoverTest(QCursor::pos());
    return CQZDlgModel::event(e);
}

// Gives the answer as a plain number; it is 0 when the handler sets none, which is also what an
// unhandled message gives.
intptr_t CDlgQZ::OnWindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    intptr_t result = 0;
    OnMessage(msg, wParam, lParam, &result);
    return result;
}

bool CDlgQZ::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    // The desktop messages get the first look; what they take never reaches the cases below.
    if (OnDesktopMessage(msg, wParam, lParam, result)) return true;
    switch (msg) {
    case 1064:  // the dropped-files window is done: it goes and its orders run
        if (m_dropFiles) {
            m_dropFiles->hide();
            m_dropFiles->deleteLater();
            m_dropFiles = nullptr;
        }
        if (m_fileOrders) m_fileOrders->Run();
        return true;
    case WM_QZ_TRAYCALLBACK:
        if (wParam == 1) {
            OnTrayCallback(uint32_t(lParam));
        }
        return true;
    // The first parameter chooses the meaning: 0 sets a presence, with a non-zero first number in
    // the record also restarting the tray timer; 1 makes a message of the record's kind flash; 2
    // goes back to the last presence. The record is read and not freed.
    case WM_QZ_TRAY: {
        const auto* rec = reinterpret_cast<const tagStatusBlock*>(lParam);
        if (wParam == 0 && rec) {
            int status = rec->second;
            m_app.Paramter().Set(QZ_PARAM_STATUS, nullptr, &status);
            if (rec->first) KillCurTimer();
            SwitchTimerMsgStatu(status, rec->first != 0);
        } else if (wParam == 1 && rec) {
            KillCurTimer();
            SwitchTimerMsgType(rec->second);
        } else if (wParam == 2) {
            KillCurTimer();
            SwitchTimerMsgStatu(m_nPresence, true);
        }
        return true;
    }
    case WM_QZ_LAYOUT:
        OnQZLayoutChange(int(lParam));
        return true;
    case WM_QZ_EDITOR_LOAD:
        // The shelf's, the panels' and the information window's open requests.
        if (const auto* rec = reinterpret_cast<const fileview::stFileOpenInfo*>(wParam)) {
            const int r = OnDocEditLoadFile(rec->DocID, rec->FileName, rec->FilePath, lParam);
            if (result) *result = r;
        }
        return true;
    case WM_QZ_FULLSCREEN:
        OnFullScreen(lParam != 0);
        return true;
    case WM_QZ_EDITOR_CLOSED:
        // Set before the geometry is restored, because the resize lays the window out and must
        // find the mode without the editor.
        m_nLayoutMode = 0;
        m_bEditorInUse = false;
        if (m_rcEditorLayout.isValid()) setGeometry(m_rcEditorLayout);
        SetLayout();
        return true;
    case WM_QZ_SIGNATURE_CLICK: {
        auto* text = reinterpret_cast<QString*>(lParam);
        const bool edit = text && *text == QStringLiteral("1");
        // This handler owns the text that DoCreate's link handler allocated, and frees it whether
        // or not an edit begins.
        delete text;
        if (edit) BeginSignatureEdit();
        else m_bSignatureCancelled = false;
        if (result) *result = edit ? 1 : 0;
        return true;
    }
    case WM_QZ_SAVESELECTION: {
        const int r = m_pageSave ? m_pageSave->SaveSelection() : CSelectHtml().CopySelection();
        if (result) *result = r;
        return true;
    }
    case CDropSaveDlg::kMsgDone:  // the drop-save window is done
        if (m_pageSave) m_pageSave->OnDropSaveDone();
        if (result) *result = 1;
        return true;
    case WM_QZ_ONLINE_OK:
        Log().notice("Offline to Online LoginSuccess !");
        return true;
    case WM_QZ_ONLINE_FAILED:
        if (wParam == 1 && lParam == 0 && m_env.prompter)
            m_env.prompter->Message(this, Lang("logon.yrbfailed"), QStringLiteral("QZ"), IPrompter::Ok);
        else if (wParam == 0 && lParam == CLoginState::kPortal)
            StartPortalRelogin();
        return true;
    case WM_QZ_PORTAL_AGAIN:
        Log().notice("YRB ReLogin!");
        // Starts the portal sign-on again for an expired entry. Unlike StartPortalRelogin it sets
        // no account and starts no watch, so no result is posted from here.
        if (m_env.portal) {
            m_env.portal->SetHost(&m_app);
            m_env.portal->SetMainWnd(this);
            m_env.portal->SetLoginInfo(m_app.m_portalLogin);
            m_env.portal->StartLogin();
        }
        return true;
    case WM_QZ_SSORENEW:
        Log().notice("CDlgQZ   UpdateSSO!");
        m_app.MessagePro().PostMessageToIM(QZ_IM_SSORENEW, 0, lParam);
        return true;
    case WM_QZ_PANEL_1032:
    case WM_QZ_PANEL_1033:
    case WM_QZ_PANEL_1034:
        // Forwarded to the current page's panel alone, without the parameters.
        if (QWidget* p = m_panels[size_t(m_nCurPage)]) qzui::PostMessageTo(p, msg, 0, 0);
        return true;
    case WM_QZ_NOTIFIER_CLICK: {
        // Only web addresses are opened.
        auto* text = reinterpret_cast<QString*>(lParam);
        if (text) {
            const QUrl url(*text);
            if ((url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) && m_env.openUrl)
                m_env.openUrl(url);
            delete text;
        }
        return true;
    }
    case 2136:
        ShowSnsWindow(reinterpret_cast<const int32_t*>(wParam), reinterpret_cast<const QString*>(lParam));
        return true;
    case QZ_WND_OPENPATH: {
        // The address as UTF-16 text, the sender's for the call.
        if (const auto* address = reinterpret_cast<const std::u16string*>(lParam)) OpenPath(*address);
        return true;
    }
    case WM_QZ_SETTINGS_CHANGED: {
        // The settings dialogs send their change record's address first (the second parameter
        // 0). Otherwise the record is the second: the sender's for the call, or, with wParam 1,
        // a posted record of new that the window frees.
        if (wParam > 1 && lParam == 0) {
            OnAppRefresh(reinterpret_cast<const tagSettingChange*>(wParam));
            return true;
        }
        std::unique_ptr<tagSettingChange> owned(wParam == 1 ? reinterpret_cast<tagSettingChange*>(lParam) : nullptr);
        OnAppRefresh(reinterpret_cast<const tagSettingChange*>(lParam));
        return true;
    }
    case QZ_WND_APPINDEX:
        if (const auto* pair = reinterpret_cast<const tagStatusBlock*>(lParam)) {
            const tagStatusBlock p = *pair;
            RedrawAppIndexCount(p.first, p.second);
            CAutoLock lock(&m_countLock);
            // The old entry of the item is dropped before the new one is added, so the list holds
            // one count per item: after 3, 5 a message with 3, 7 leaves just 3, 7. TIMER_APPCOUNT
            // redraws from this list.
            std::erase_if(m_counts, [&p](const std::pair<int, int>& e) { return e.first == p.first; });
            m_counts.emplace_back(p.first, p.second);
        }
        return true;
    case QZ_WND_SETTINGS:
        OnSettingShow(int(wParam), int(lParam));
        return true;
    case 1449:
        OnNetworkShow();
        return true;
    default:
        break;
    }
    return CQZDlgModel::OnMessage(msg, wParam, lParam, result);
}

}  // namespace qzmain

namespace qzmain {

CSaveDropFileDlg* CDlgQZ::DropFiles() const { return m_dropFiles.data(); }

// Opens a helper window when something is dragged over the window's header, and returns 1 then,
// else 0. Until the page buttons and the page-save host exist, which is after the sign-in, it does
// nothing.
int CDlgQZ::OnDragOver(const QMimeData* data, const QPoint& cursor) {
    if (!data || !m_pageBtn[0] || !m_pageSave) return 0;
    // The header: the window down to the top of the page-button strip.
    const QRect frame = frameGeometry();
    // The frame's extra height is added because the button's position counts from the client area
    // while the cursor is on the screen. With a frame of 728, a client of 700 and buttons starting
    // at 100, the header is 128 high.
    const QRect header(frame.left(), frame.top(), frame.width(),
                       m_pageBtn[0]->mapTo(this, QPoint(0, 0)).y() + (frame.height() - height()));
    if (!header.contains(cursor)) return 0;
    // Addresses are tested before text, so a drag that carries both opens the dropped-files window
    // and not the one for text.
    if (data->hasUrls()) {
        if (!m_dropFiles) {
            m_dropFiles = new CSaveDropFileDlg(this, CDBProcess::GetInstance(true));
            m_dropFiles->setWindowFlag(Qt::Window, true);
            // The window hands its jobs over one by one and they are only queued here; they run
            // when it reports that it is done with message 1064.
            m_dropFiles->handOver = [this](const tagFolderJob& job) {
                if (m_fileOrders) m_fileOrders->Append(job);
            };
            m_dropFiles->Create();
        }
        m_dropFiles->move(frame.topLeft() + QPoint(-25, -5));
        m_dropFiles->show();
        m_dropFiles->activateWindow();
    } else if (data->hasText()) {
        m_pageSave->ShowDropSave(frame.topLeft() + QPoint(-230, -20));
    } else {
        return 0;
    }
    return 1;
}

void CDlgQZ::dragEnterEvent(QDragEnterEvent* e) {
    OnDragOver(e->mimeData(), mapToGlobal(e->position().toPoint()));
    e->ignore();  // nothing is dropped on the main window itself
}

void CDlgQZ::dragMoveEvent(QDragMoveEvent* e) {
    OnDragOver(e->mimeData(), mapToGlobal(e->position().toPoint()));
    e->ignore();
}

}  // namespace qzmain
