// The main window's desktop behaviours: hot keys, the screen capture, pop-up notices, edge
// docking and the small handlers.
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>

#include <dlfcn.h>

#include <atomic>

#include "MainHelpers.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "qzbase/QZSystem.h"
#include "qzmain/DlgQZ.h"
#include "qzmain/MainParts.h"
#include "qzmain/WebParts.h"
#include "qzshell/DlgLogon.h"
#include "qzui/WndMsg.h"

namespace qzmain {

using qzshell::Log;

namespace {

// Ties a hot key id to the config.ini key that stores its text and to the text used when that key
// is empty. InitRegHotKey and UnInitRegHotKey both walk the table, so a new row is registered and
// unregistered without further code, but OnHotKey needs its own case.
struct HotKeyDefault {
    int id;
    const char16_t* key;
    const char16_t* value;
};
constexpr HotKeyDefault kHotKeys[] = {
    {HOTKEY_SHOWWINDOW, u"ShowWindowKey", u"100190"},  // Alt+Z
    {HOTKEY_FETCHMSG, u"FetchMsgKey", u"100188"},      // Alt+X
    {HOTKEY_SELSCR, u"SelScrKey", u"100165"},          // Alt+A
};

// UTF-8 bytes in a plain char string, which is why both notice methods convert it with
// QString::fromUtf8 before use.
constexpr const char* kNoticeFace = "宋体";
constexpr int kNoticeSize = 10;

}  // namespace

// ---- hot keys ----

void CDlgQZ::InitRegHotKey() {
    // Drops earlier registrations first, so the method can be called again, for example once the
    // user folder is known, without registering an id twice.
    UnInitRegHotKey();
    std::u16string folder;
    // The file name is appended to this folder with no separator, so the stored value has to end
    // with one.
    m_app.Paramter().Query(QZ_PARAM_USERFOLDER, nullptr, &folder);
    if (folder.empty()) Log().notice("CDlgQZ::InitRegHotKey no user folder, default keys");
    // Without the account's folder the defaults hold and nothing is written.
    std::unique_ptr<CIniFile> ini = folder.empty() ? nullptr : std::make_unique<CIniFile>(folder + u"config.ini");
    // The cast to QObject* fixes which base address stands for the window. UnInitRegHotKey has to
    // build the handle in the same way, or it would not match the registration made here.
    const auto window = reinterpret_cast<uintptr_t>(static_cast<QObject*>(this));
    for (const HotKeyDefault& k : kHotKeys) {
        std::u16string text = ini ? ini->GetStringKeyValue(k.key, u"Setting", u"") : std::u16string();
        // Only an empty key takes its default; the user's other keys stay.
        if (text.empty()) {
            text = k.value;
            // Writes the default back, so that the key is present in config.ini and the next start
            // reads it from there.
            if (ini) ini->SetStringKey(text, k.key, u"Setting");
        }
        // A refused key is only logged and the loop goes on, so one failing combination does not
        // cost the user the other two.
        if (!QZ_Base::RegHotKey(window, k.id, text))
            Log().notice(u"CDlgQZ::InitRegHotKey hot key %d (%s) not registered", k.id, text.c_str());
    }
}

void CDlgQZ::UnInitRegHotKey() {
    Log().notice("CDlgQZ::UnInitRegHotKey");
    const auto window = reinterpret_cast<uintptr_t>(static_cast<QObject*>(this));
    for (const HotKeyDefault& k : kHotKeys) QZ_Base::UnregHotKey(window, k.id);
}

void CDlgQZ::OnHotKey(int id) {
    switch (id) {
    case HOTKEY_SHOWWINDOW:
        OnCommand(CMD_SHOWHIDE, 0);
        break;
    case HOTKEY_FETCHMSG:
        PostMessageShowMsg(QZ_IM_FETCHMSG);
        break;
    case HOTKEY_SELSCR:
        Log().notice("CDlgQZ   HotKey Start ScreenShot!");
        ClickScreenShot();
        break;
    default:
        break;
    }
}

void CDlgQZ::ClickScreenShot() {
    Log().notice("CDlgQZ::ClickScreenShot  Start ScreenShot!");
    // When LoadMainParts gives null the capture is skipped and the caller is not told.
    if (const MainParts* parts = LoadMainParts()) parts->startScreenCapture(this);
    Log().notice("CDlgQZ::ClickScreenShot  ScreenShot over!");
}

// ---- notices ----

size_t CDlgQZ::QueuedNotices() const { return m_notices.size(); }

// Shows a notice in the shared notifier, which is created on first use. While one is on screen, a
// type 7 record is queued and any other type is dropped. Returns true when the record was shown or
// queued, false when it was dropped.
bool CDlgQZ::ShowNotifierRecord(const tagNotifier& record) {
    if (!m_notifier) {
        m_notifier = std::make_unique<CTaskbarNotifier>();
        m_notifier->Create(nullptr);  // its own window: notices show while the main window is hidden
        m_notifier->Hide();
        if (m_env.notifierMade) m_env.notifierMade(m_notifier.get());
    }
    if (record.nType == 7 && m_notifier->IsShow()) {
        m_notices.push_back(record);
        // Starts the polling that empties the queue: each tick ends in NoticeTimer, which shows
        // the next record once the notifier is free.
        SetTimer(TIMER_NOTICES, 1000);
        return true;
    }
    if (m_notifier->IsShow()) {
        // Notice and reminder titles are the user's: never logged.
        Log().notice("CDlgQZ::ShowNotifier dropped a notice of type %d", int(record.nType));
        return false;
    }
    m_notifier->ClearText();
    QList<QImage> pictures = record.listBmp;
    m_notifier->m_wndRichEdit.AppendMsg(record.strText, pictures, QString::fromUtf8(kNoticeFace), kNoticeSize, 0, 0);
    m_notifier->SetNotifier(record);
    m_notifier->Show(500, record.dwStayTime, 500);
    return true;
}

// Shows at most one queued notice per tick. With two records waiting, the first appears on the
// first tick that finds the notifier hidden, the second after that one has gone, and the next tick
// finds the queue empty and stops the timer.
void CDlgQZ::NoticeTimer() {
    if (m_notices.empty()) {
        KillTimer(TIMER_NOTICES);
        return;
    }
    if (m_notifier && m_notifier->IsShow()) return;
    // Copied out because the erase below destroys the queued element. It is removed before
    // showing, so the record is not left at the front for the next tick.
    tagNotifier next = m_notices.front();
    m_notices.erase(m_notices.begin());
    ShowNotifierRecord(next);
}

// Uses a notifier of its own, so it neither waits for nor blocks the ordinary notices. There is no
// queue: a second call replaces the text of the first even while that is showing.
void CDlgQZ::ShowAppNotifier(const tagNotifier& record) {
    Log().notice("CDlgQZ::ShowAppNotifier type %d", int(record.nType));
    if (!m_appNotifier) {
        m_appNotifier = std::make_unique<CTaskbarNotifier>();
        m_appNotifier->Create(nullptr);
        m_appNotifier->Hide();
        if (m_env.notifierMade) m_env.notifierMade(m_appNotifier.get());
    }
    m_appNotifier->SetNotifier(record);
    m_appNotifier->SetSkin(0, false);
    m_appNotifier->ClearText();
    QList<QImage> pictures = record.listBmp;
    m_appNotifier->m_wndRichEdit.AppendMsg(record.strText, pictures, QString::fromUtf8(kNoticeFace), kNoticeSize, 0, 0);
    // Without auto-hide the stay value is 20000 times larger, so in practice the notice remains
    // until something else closes it.
    m_appNotifier->Show(500, m_app.m_autoHideTodoWnd ? 10000 : 200000000, 500);
}

// ---- edge docking ----

QSize CDlgQZ::DockScreen() const {
    // Falls back from the window's own screen to the primary one, then to a fixed size, so the
    // docking arithmetic does not get an empty screen. Only the size is returned, not the screen's
    // origin.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

void CDlgQZ::PlaceDocked(const DockRect& r) {
    // Changing a window flag hides the widget in Qt, so the show() at the end is required and has
    // to come after this line.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setGeometry(r.ToQRect());
    show();
}

// Adjusts a moving window's rectangle in place; the caller applies it. The docking state in m_dock
// is updated along the way, and if docking is off the rectangle is returned unchanged.
void CDlgQZ::FixMoving(QRect& rect, QPoint cursor) {
    if (!m_bCanDock) return;
    DockRect r = DockRect::From(rect);
    // Remembered so that a side is logged only when the window arrives there, not on each move
    // along the same edge.
    const int before = m_dock.side;
    if (DockFixMoving(m_dock, cursor, DockScreen(), r)) KillTimer(TIMER_DOCK_HOVER);
    if (m_dock.side == DockState::Top && before != DockState::Top)
        Log().notice("FixMoving : Top. curPos.y = %d, INTERVAL = %d", cursor.y(), DockState::kInterval);
    else if (m_dock.side == DockState::Left && before != DockState::Left) Log().notice("FixMoving : Left");
    else if (m_dock.side == DockState::Right && before != DockState::Right) Log().notice("FixMoving : Right");
    rect = r.ToQRect();
}

// Performs one step of sliding away and moves the window only if the helper reports a new place.
// An open file view popup is passed on as a condition; a missing m_fileView counts as no popup.
void CDlgQZ::DoHide() {
    Log().notice("CDlgQZ::DoHide Begin");
    const bool popup = m_fileView && m_fileView->IsWndShowing();
    DockRect r = DockRect::From(geometry());
    if (DockHideStep(m_dock, DockScreen(), r, isVisible(), m_app.m_autoHide, popup)) PlaceDocked(r);
    Log().notice("CDlgQZ::DoHide End");
}

void CDlgQZ::DoShow() {
    Log().notice("CDlgQZ::DoShow");
    DockRect r = DockRect::From(geometry());
    if (DockShowStep(m_dock, DockScreen(), r)) PlaceDocked(r);
}

// Decides whether the cursor at this point should slide a docked window out. If so it starts two
// timers: the step timer moves the window, and the hover timer watches for the cursor leaving.
bool CDlgQZ::OnHoverTest(QPoint point) {
    if (!m_bCanDock) return false;
    const bool popup = m_fileView && m_fileView->IsWndShowing();
    if (!DockHoverStartsShow(m_dock, m_nLayoutMode, point, DockScreen().width(), geometry(), popup)) return false;
    SetTimer(TIMER_DOCK_HOVER, 150);
    SetTimer(TIMER_DOCK_STEP, 5);
    return true;
}

void CDlgQZ::DockHoverTimer() {
    if (DockCursorLeft(m_dock, QCursor::pos(), DockRect::From(geometry()))) {
        // The watch ends once the cursor has left, and the step timer is started again to run the
        // slide.
        KillTimer(TIMER_DOCK_HOVER);
        SetTimer(TIMER_DOCK_STEP, 5);
    }
}

void CDlgQZ::DockStepTimer() {
    // The visibility test matters because each step may go through PlaceDocked, which calls
    // show(): without it a slide still running would bring back a window that had just been
    // hidden.
    if (m_dock.stepDone || !isVisible()) {
        KillTimer(TIMER_DOCK_STEP);
        return;
    }
    // Direction 1 means sliding away; any other value slides the window out.
    if (m_dock.direction == 1) DoHide();
    else DoShow();
}

void CDlgQZ::OnActivateApp(bool active) {
    // Acts only when the application loses focus and a hide was left pending. The flag is cleared,
    // so one pending request causes one DoHide.
    if (active || !m_dock.hideOnDeactivate) return;
    m_dock.hideOnDeactivate = false;
    DoHide();
}

bool CDlgQZ::IsMainWndOutDestop() const {
    Log().notice("CDlgQZ::IsMainWndOutDestop");
    // Tests the right side only: on a screen 1920 wide a left edge at 2000 gives true, while a
    // window beyond another edge gives false.
    return geometry().left() > DockScreen().width();
}

void CDlgQZ::OnSetWindowTop(uintptr_t wParam, intptr_t lParam) {
    Log().notice("CDlgQZ::OnSetWindowTop(%d, %d)", int(wParam), int(lParam));
    // Has to be read before the flags change, since that change hides the window and isVisible()
    // would then be false in both branches.
    const bool wasVisible = isVisible();
    if (m_app.m_autoTop) {
        Log().notice("Set TopMost");
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    } else {
        Log().notice("Cancel TopMost");
        // A window that was on top comes first among the others; one that was not stays where
        // it is (the settings dialog asks for this each time it shows, and stays in front).
        const bool wasOnTop = windowFlags() & Qt::WindowStaysOnTopHint;
        setWindowFlag(Qt::WindowStaysOnTopHint, false);
        if (wasVisible && wasOnTop) raise();
    }
    // Changing the flags hides a window; it stays as it was.
    if (wasVisible) show();
    update(QRect(0, 0, 1, 1));
}

// Takes screen coordinates, so each control's rectangle is mapped to the screen before the test.
// Controls that are missing or hidden are skipped.
bool CDlgQZ::HandCursorAt(QPoint screen) const {
    for (int id : {105, 106}) {
        const QWidget* w = qzui::GetDlgItem(this, id);
        if (!w || !w->isVisible()) continue;
        const QRect r = QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).normalized();
        if (r.contains(screen)) return true;
    }
    return false;
}

void CDlgQZ::OnSetCursor(int hit) {
    if (HandCursorAt(QCursor::pos())) {
        setCursor(Qt::PointingHandCursor);
        // Returns without calling the base class, which could otherwise replace the hand cursor
        // just set.
        return;
    }
    CQZDlgModel::OnSetCursor(hit);
}

void CDlgQZ::OnMove(int x, int y) {
    CQZDlgModel::OnMove(x, y);
    if (m_nLayoutMode != 0 || !m_bCanDock) return;
    QRect r = geometry();
    FixMoving(r, QCursor::pos());
    // Tells OnLButtonUp that the window really moved, so a plain click does not run the docking
    // code.
    m_bDragMoved = true;
    // setGeometry can cause another move event and so re-enter this method. Comparing first stops
    // that as soon as the rectangle no longer needs correcting.
    if (r != geometry()) setGeometry(r);
}

void CDlgQZ::OnLButtonUp(const QPoint& client) {
    CQZDlgModel::OnLButtonUp(client);
    if (!m_bDragMoved) return;
    m_bDragMoved = false;
    QRect r = geometry();
    // Runs the docking check once more at the release position, since the last move event may have
    // come from a different cursor position.
    FixMoving(r, QCursor::pos());
    if (r != geometry()) setGeometry(r);
    // The header drag shows a docked window that was sliding away.
    if (m_dock.side != DockState::None) OnHoverTest(QCursor::pos());
}

// ---- small handlers ----

void CDlgQZ::ShowMiniNews() {
    std::u16string address;
    int kind = 1;
    // The same parameter is read with kind 1 for the address here and with kind 0 for the on/off
    // switch in IsMiniNewsOn. Either one missing means no window.
    m_app.Paramter().Query(QZ_PARAM_MININEWS, &kind, &address);
    if (!IsMiniNewsOn() || address.empty()) return;
    const WebParts* web = LoadWebParts();
    if (!web) return;
    if (!m_miniNews) m_miniNews = web->makeMiniNews(this, &m_app);
    // The page is opened only when the window is not visible, so a repeated call just brings the
    // existing window forward without reloading it.
    if (!m_miniNews->isVisible()) web->openMiniNews(m_miniNews, QString::fromStdU16String(address));
    m_miniNews->show();
    if (m_miniNews->isMinimized()) m_miniNews->showNormal();
    m_miniNews->raise();
    const QScreen* s = QGuiApplication::primaryScreen();
    // Centres the window by subtracting its own middle from that of the free area. With an area of
    // 1920x1040 at the origin and a 400x300 window, (959,519) minus (199,149) puts the corner at
    // (760,370).
    if (s) m_miniNews->move(s->availableGeometry().center() - m_miniNews->rect().center());
}

void CDlgQZ::OnWentOffline() {
    KillTimer(TIMER_SSO);
    if (m_appBar) m_appBar->NotifyOffline();
}

void CDlgQZ::OnWentOnline() {
    if (m_appBar) m_appBar->NotifyOnline();
}

void CDlgQZ::SetStatus(int value) {
    // The member and the shared parameter are set together, so code that reads either one sees the
    // same status.
    m_nPresence = value;
    m_app.Paramter().Set(QZ_PARAM_STATUS, nullptr, &value);
}

bool CDlgQZ::HasRight1035() const {
    // v starts at 1, so the right counts as granted if the query writes nothing. IsMiniNewsOn does
    // the same, while IsRvsShown and CanBeInvisible start at 0 and so default to no.
    int kind = 0, v = 1;
    m_app.Paramter().Query(QZ_PARAM_MICROBLOG, &kind, &v);
    return v != 0;
}

bool CDlgQZ::IsMiniNewsOn() const {
    int kind = 0, v = 1;
    m_app.Paramter().Query(QZ_PARAM_MININEWS, &kind, &v);
    return v != 0;
}

bool CDlgQZ::IsRvsShown() const {
    int v = 0;
    m_app.Paramter().Query(QZ_PARAM_KNOWLEDGEWND, nullptr, &v);
    return v == 1;
}

bool CDlgQZ::CanBeInvisible() const {
    int id = QZ_PARAM_STATUSHIDE, v = 0;
    m_app.Paramter().Query(QZ_PARAM_PERMISSION, &id, &v);
    return v != 0;
}

// Asks xdg-mime for the desktop entry that handles text/html, then takes the program from its Exec
// line. An entry with "/usr/bin/firefox %u" returns "firefox" and sets path to "/usr/bin/firefox".
// Any failure returns an empty string and leaves path empty.
QString CDlgQZ::GetDefaultBrowser(QString* path) {
    if (path) path->clear();
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) return {};
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    // Blocks the calling thread for up to five seconds.
    if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit) return {};
    const QString desktop = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
    // A plain file name is expected here; one with a slash is refused, because locate() would
    // follow it out of the applications folders.
    if (desktop.isEmpty() || desktop.contains(u'/')) return {};
    const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktop);
    if (file.isEmpty()) return {};
    QSettings entry(file, QSettings::IniFormat);
    const QString exec = entry.value(QStringLiteral("Desktop Entry/Exec")).toString();
    const QStringList words = QProcess::splitCommand(exec);
    if (words.isEmpty()) return {};
    QString program = words.first();
    // Exec may hold a bare command name, which is looked up in PATH; an absolute path is used as
    // it stands.
    if (!QFileInfo(program).isAbsolute()) program = QStandardPaths::findExecutable(program);
    if (program.isEmpty()) return {};
    if (path) *path = program;
    return QFileInfo(program).fileName().toLower();
}

// Loads each library and calls its DllRegisterServer if it exports one. A library that fails to
// load or lacks the entry is skipped. The result counts the entries called, not their return
// values.
int CDlgQZ::RegisterSelfRegisterLibraries(const std::vector<std::u16string>& paths) {
    int registered = 0;
    for (const std::u16string& p : paths) {
        const QByteArray file = QFile::encodeName(QString::fromStdU16String(p));
        // Kept loaded: what a library registered may point into it.
        void* lib = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            Log().notice("CDlgQZ::SelfRegister cannot load %s", file.constData());
            continue;
        }
        using Entry = long (*)();
        if (auto entry = reinterpret_cast<Entry>(dlsym(lib, "DllRegisterServer"))) {
            entry();
            ++registered;
        }
    }
    return registered;
}

QWidget* CDlgQZ::CreateDocEditWindow() {
    if (!m_editor) {
        // The environment may supply its own editor; otherwise a plain child widget takes its
        // place. Later calls return the same widget.
        m_editor = m_env.makeEditor ? m_env.makeEditor(this) : new QWidget(this);
        // The id lets the control be found through qzui::GetDlgItem, as HandCursorAt does for its
        // own controls.
        qzui::SetDlgCtrlID(m_editor, 104);
        m_editor->setWindowTitle(QString());
        // A shown child at an empty rectangle: the layouts give it its area.
        m_editor->setGeometry(QRect());
        m_editor->show();
    }
    return m_editor;
}

// Returns true for each message it handles, even when a notice arrives without a record. result is
// written only for a notice that carries one, so the caller should set it beforehand.
bool CDlgQZ::OnDesktopMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    switch (msg) {
    case WM_QZ_HOTKEY:
        OnHotKey(int(wParam));
        return true;
    case WM_QZ_NOTICE:
    case QZ_MESSAGE_NOTIFIER:
        if (lParam) {
            // lParam is a pointer to a record owned by the sender, so this works on a copy and the
            // queue does not depend on the sender's object.
            const tagNotifier copy = *reinterpret_cast<const tagNotifier*>(lParam);
            if (result) *result = ShowNotifierRecord(copy) ? 1 : 0;
        }
        return true;
    case QZ_WND_APPNOTICE:
        if (lParam) ShowAppNotifier(*reinterpret_cast<const tagNotifier*>(lParam));
        return true;
    case WM_QZ_SNAPSEL_DONE:
        m_app.MessagePro().PostMessageToIM(QZ_IM_SNAPSEL_DONE, wParam, lParam);
        return true;
    case WM_QZ_SETWINDOWTOP:
        OnSetWindowTop(wParam, lParam);
        return true;
    case WM_QZ_MININEWS_CLOSED:
        if (m_miniNews) {
            m_miniNews->hide();
            // Deletion is deferred to the event loop because the message may come from within the
            // window's own close handling. Clearing the pointer makes ShowMiniNews build a new
            // window next time.
            m_miniNews->deleteLater();
            m_miniNews = nullptr;
        }
        return true;
    default:
        return false;
    }
}

}  // namespace qzmain

namespace qzmain {

void CDlgQZ::InitDocking() {
    // Where the compositor places windows itself a docked window could not slide.
    m_bCanDock = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (!m_bCanDock) Log().notice("CDlgQZ docking off: windows cannot be placed on this platform");
    // The height lost to panels, for example 1080 minus 1040 gives 40. The lower bound of 0 covers
    // a platform that reports a larger free area than the screen.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        m_dock.taskbarHeight = std::max(0, s->geometry().height() - s->availableGeometry().height());
    // Passing this as the context object makes Qt drop the connection when the window is
    // destroyed, so the lambda cannot run on a dead window.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { OnActivateApp(state == Qt::ApplicationActive); });
}

void CDlgQZ::StartSelfRegistration() {
    // Once per process: a change of user signs in again.
    static std::atomic<bool> started{false};
    // exchange sets the flag and returns its old value in one step, so only one caller gets past
    // this line even if two arrive together.
    if (started.exchange(true)) return;
    // The list is copied into the lambda, so the work does not read m_app while it runs.
    m_workers.emplace_back([paths = m_app.m_selfRegister] { RegisterSelfRegisterLibraries(paths); });
}

}  // namespace qzmain
