#pragma once
// The main window: the signed-in user's card, three pages over their tab strips, the
// bottom bar of skin buttons, the tray icon and presence, the sign-on upkeep, close, exit
// and change of user. Its modal loop is the program's main loop; it runs the sign-in step
// from its initialisation.
#include <QPointer>
#include <QRect>
#include <QString>

#include <array>
#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "qzmain/AddAppCtrl.h"
#include "qzmain/EdgeDock.h"
#include "qzmain/MainEnv.h"
#include "qzmain/TabPanelCtrl.h"
#include "qzmain/MainTray.h"
#include "qzbase/CritSec.h"
#include "qzmodule/QZHostTypes.h"
#include "qzshell/QZMainWindow.h"
#include "qzui/QZDlgModel.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/PngButton.h"
#include "qzui/controls/QZTabbtn.h"
#include "qzui/controls/SearchEdit.h"
#include "qzui/controls/XPButton.h"
#include "skin/SmallControls.h"
#include "skin/TaskbarNotifier.h"

class CFileViewShow;

class CQZApp;
class QTimer;
class QLabel;
class QMenu;

class QMimeData;
class QDragEnterEvent;
class QDragMoveEvent;

namespace qzmain {
class CShellCommandHandlers;
class CShellCommandWatch;
class CFileOrderQueue;
class CDocumentsFolderWorker;
class CPageSaveHost;
class CSaveDropFileDlg;


// Window messages and commands of the main window.
enum : uint32_t {
    WM_QZ_SETTINGS_CHANGED = 1026,
    WM_QZ_PANEL_1032 = 1032,
    WM_QZ_PANEL_1033 = 1033,
    WM_QZ_PANEL_1034 = 1034,
    WM_QZ_LAYOUT = 1039,
    WM_QZ_TRAYCALLBACK = 1047,
    WM_QZ_SAVESELECTION = 1057,
    WM_QZ_PORTAL_AGAIN = 1072,
    WM_QZ_SIGNATURE_CLICK = 1145,
    WM_QZ_NOTIFIER_CLICK = 1147,
    WM_QZ_EDITOR_CLOSED = 1245,
    WM_QZ_EDITOR_LOAD = 1247,
    WM_QZ_FULLSCREEN = 1250,
    WM_QZ_TRAY = 1451,
    WM_QZ_ONLINE_OK = 2025,
    WM_QZ_ONLINE_FAILED = 2026,
    WM_QZ_SSORENEW = 2140,
    WM_QZ_NOTICE = 1074,
    WM_QZ_SNAPSEL_DONE = 1384,
    WM_QZ_SETWINDOWTOP = 1746,
    WM_QZ_HOTKEY = 0x0312,
    WM_QZ_MININEWS_CLOSED = 5555,
};
enum : int {
    HOTKEY_SHOWWINDOW = 1888,
    HOTKEY_FETCHMSG = 1889,
    HOTKEY_SELSCR = 1890,
};
enum : int {
    CMD_TRAY_DBLCLICK = 1061,
    CMD_SHOWHIDE = 32809,
    CMD_SHOWHIDE2 = 32856,
    CMD_EXIT = 32810,
    CMD_CHANGEUSER = 33005,
    CMD_BOTTOM_FIRST = 10060,
    CMD_PAGE_FIRST = 10080,
};
enum : int {
    TIMER_DOCK_HOVER = 1,
    TIMER_DOCK_STEP = 2,
    TIMER_SSO = 17,
    TIMER_HIDE_PANELS = 122,
    TIMER_MININEWS = 128,
    TIMER_NOTICES = 130,
    TIMER_APPCOUNT = 5575,
};

class CDlgQZ : public qz::UI::Dialogs::CQZDlgModel, public IQZMainWindow, public CEditFilterNotify {
    Q_OBJECT
public:
    CDlgQZ(CQZApp& app, MainEnv env);
    ~CDlgQZ() override;

    // IQZMainWindow
    QWidget* Widget() override { return this; }
    int RunModal() override;
    void Activate() override;
    bool IsShown() override { return isVisible(); }
    intptr_t OnWindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    void ShowNotifier(const void* record) override;
    void OnPermissionsChanged() override;
    void ShowIMAppIndexCount(const tagStatusBlock& block) override;
    void RefreshAppIndexIcons() override;
    void RefreshUserCard() override;
    void SysShow(bool toggle) override;

    // A drag over the window (3001): over the header, text opens the drop-save window and
    // files the dropped-files window; 1 when one was shown.
    int OnDragOver(const QMimeData* data, const QPoint& cursor);
    CPageSaveHost* PageSave() const { return m_pageSave.get(); }
    CSaveDropFileDlg* DropFiles() const;
    CFileOrderQueue* FileOrders() const { return m_fileOrders.get(); }
    void OnSignedIn() override;
    void ShowDownloadStructure() override;
    void LoginFail(void* reason) override;
    void EndOnRequest() override;
    void WhileSigningIn() override;

    // State, for the program and the tests.
    bool SignedIn() const { return m_bSignedIn; }
    bool LogonCancelled() const { return m_bLogonCancelled; }
    int CurrentPage() const { return m_nCurPage; }
    int LayoutMode() const { return m_nLayoutMode; }
    bool EditorInUse() const { return m_bEditorInUse; }
    int TrayState() const { return m_nTrayState; }
    int CurTrayTimer() const { return m_uiCurTimer; }
    int Presence() const { return m_nPresence; }
    bool IsTimerActive(int id) const;
    void OnTimer(int id);
    ITrayIcon* Tray() const { return m_tray.get(); }
    QWidget* TabPanel(int page) const { return m_panels[page]; }
    std::array<CQZTabbtn*, 3> PageButtons() const { return {m_pageBtn[0].get(), m_pageBtn[1].get(), m_pageBtn[2].get()}; }
    CHyperLink& NameLabel() { return m_lblName; }
    CHyperLink& StatusLabel() { return m_lblStatus; }
    CHyperLink& SignatureLabel() { return m_lblSignature; }
    CEditFilter* SignatureEdit() { return &m_editSignature; }
    CImageButton* FaceButton() const { return m_faceButton; }
    QRect FaceRect() const { return m_rcFace; }
    QString FacePath() const { return m_strFacePath; }
    std::vector<PngButton*> BottomButtons() const;
    QWidget* Editor() const { return m_editor; }
    // The restore rectangle of SysShow.
    QRect RestoreRect() const { return m_rcRestore2; }
    void SetRestoreRect(const QRect& r) { m_rcRestore2 = r; }
    void SetHideMode(int mode) { m_nHideMode = mode; }
    int MinimumWindowHeight() const { return m_nMinHeight; }
    bool OnlineWatchRunning() const { return m_watch != nullptr; }
    void JoinWorkers();

    // Operations of the window's parts.
    void ChangeTabShow(int page, bool delayedHide);
    void ShowPage(int page);
    void SetLayout();
    void SwitchTimerMsgStatu(int presence, bool start);
    void SwitchTimerMsgType(int kind);
    bool SetCurTimer(int id, int elapse);
    bool KillCurTimer();
    void ImTimer(int id);
    bool PostMessageShowMsg(int id);
    void ShowStatus(int presence);
    void RemoveTray();
    std::vector<MenuItem> CurrentTrayMenu() const;
    // The status menu over the skin's presence entries.
    std::vector<MenuItem> CurrentStatusMenu() const;
    // Pops a menu of items up at a point; its commands come back through OnCommand.
    QMenu* TrackMenu(const std::vector<MenuItem>& items, const QPoint& at);
    // The status menu under a control (the status button or the status label).
    QMenu* ShowStatusMenu(QWidget* under);
    void OnSysStatus(int presence);
    bool StartOnlineWatch(int target);
    // Signs on at the portal again with the saved account and watches it (mode 1).
    bool StartPortalRelogin();
    void CheckOutSsoTime();
    int OnDocEditLoadFile(const QString& file, intptr_t argument);
    // The file record of 1247: document id, file name and full path.
    int OnDocEditLoadFile(const QString& docId, const QString& name, const QString& path, intptr_t argument);
    void OnQZLayoutChange(int type);
    void OnFullScreen(bool restore);
    void OnBnClickedSysClose() override;
    void OnSysExit();
    void ChangeUser();
    void BeginSignatureEdit();
    void OnChangeSignature();
    void SignatureKey(int key);  // Qt::Key_Return or Qt::Key_Escape
    void SetSignatureLabel(const QString& text);
    void SetUserFace();
    void SetUserLabels();
    void OnTrayCallback(uint32_t mouseMessage);
    // Opens an address for the user: only http, https and mailto; false for others.
    bool OpenAddress(const QString& address);

    // Tab panels, application bar and application index.
    CTabPanelCtrl* Panel(int page) const { return m_tabPanels[size_t(page)]; }
    CAddAppCtrl& AppBar() { return *m_appBar; }
    void SetWebPanel(IWebPanel* web);
    struct AppIndexItem {
        int id = 0;
        QString image;
        int left = 0, top = 0, right = 0, bottom = 0;
        QString caption = QStringLiteral("0");
        QString tooltip;
        int align = 1;
    };
    void BuildAppIndexItems();
    void RedrawAppIndexCount(int id, int count);
    void OnAppIndexClicked(int position);
    void OnLogoCommand();
    void OnAppBarClicked(int appId);
    // The height the tab strip leaves free above the bottom band for the application bar.
    int AppBarReserve() const;
    const std::vector<AppIndexItem>& AppIndexItems() const { return m_appItems; }
    // The button of an index item, or null (ids of 0 or below have none).
    PngButton* AppIndexButton(int itemId) const;
    // The caption of a count: decimal, at most 99.
    static QString CountCaption(int count);

    // Addresses: network paths to the file manager, web addresses in their signed-on form
    // to the desktop's browser.
    int OpenPath(const std::u16string& text);
    bool OpenUrl(const QString& address);
    // Starts a browser program with the address as its one argument; false for an empty one.
    bool OpenUrlInIE(const QString& address, const QString& program);
    // The desktop's default browser stands in for the system browser: always empty.
    static QString GetIEPath() { return {}; }
    void OnHelp();
    // Menu commands 10083 (the feedback window, made once) and 10086 (the about box).
    void OnFeedBack();
    void OnAbout();
    // The web windows (qzmain/WebParts.h), each null until made.
    QWidget* FeedBackDialog() const { return m_feedback.get(); }
    QWidget* OwnWebPanel() const { return m_webPanel; }
    // Message 2136: the one micro-blog window, with a title, a size and an address.
    void ShowSnsWindow(const int32_t* rect, const QString* texts);
    QWidget* SnsWindow() const { return m_snsWindow.get(); }

    // Hot keys: the three of the user's config.ini, registered again on a settings change.
    void InitRegHotKey();
    void UnInitRegHotKey();
    void OnHotKey(int id);
    // The screen-area capture with the main window as owner; returns when it ends.
    void ClickScreenShot();

    // Notices: one at a time; kind 7 notices wait their turn (timer 130).
    bool ShowNotifierRecord(const tagNotifier& record);
    void ShowAppNotifier(const tagNotifier& record);
    CTaskbarNotifier* Notifier() const { return m_notifier.get(); }
    CTaskbarNotifier* AppNotifier() const { return m_appNotifier.get(); }
    size_t QueuedNotices() const;

    // Edge docking (only where windows can be placed).
    DockState& Dock() { return m_dock; }
    bool DockingAvailable() const { return m_bCanDock; }
    void FixMoving(QRect& rect, QPoint cursor);
    void DoHide();
    void DoShow();
    // The hover test at a screen point; true when a show started.
    bool OnHoverTest(QPoint point);
    void OnActivateApp(bool active);
    bool IsMainWndOutDestop() const;
    void OnSetWindowTop(uintptr_t wParam, intptr_t lParam);
    // Whether the hand cursor is due at a screen point (over the face or the logo button).
    bool HandCursorAt(QPoint screen) const;

    // Small handlers.
    void ShowMiniNews();
    QWidget* MiniNewsWindow() const { return m_miniNews; }
    void OnWentOffline();
    void OnWentOnline();
    void SetStatus(int value);
    bool HasRight1035() const;
    bool IsMiniNewsOn() const;
    bool IsRvsShown() const;
    bool CanBeInvisible() const;
    // The desktop's program for web pages: its full path in `path`, its file name in lower
    // case as the result (both empty when none is known).
    static QString GetDefaultBrowser(QString* path);
    // Loads each library, calls its DllRegisterServer when it has one and keeps it loaded;
    // returns how many registered. A library that cannot be loaded is skipped.
    static int RegisterSelfRegisterLibraries(const std::vector<std::u16string>& paths);
    QWidget* CreateDocEditWindow();

    // The main menu and the settings.
    QMenu* ShowMainMenu();
    std::vector<MenuItem> CurrentMainMenu() const;
    void OnSettingShow(int page, int subPage);
    void OnNetworkShow();
    void OnAppRefresh(const tagSettingChange* change);
    // Bottom-bar command 10072: the skin dialog, then the chosen skin (runSkinDialog of the
    // environment, else the dialog itself).
    void OnSkinSelect();
    void ChangeSkin();

    // The signature edit's listener.
    void OnEditTextChange(QString) override {}
    void OnEditReturn() override { SignatureKey(Qt::Key_Return); }
    void OnEditEscape() override { SignatureKey(Qt::Key_Escape); }
    void OnEditArrowUp() override {}
    void OnEditArrowDown() override {}
    // A command of the window's controls and menus.
    bool OnCommand(int id, int code) override;

protected:
    int OnCreate() override;
    // The window's own web panel, made at the first call; its tab-panel side (null when the
    // web windows cannot be loaded).
    IWebPanel* MakeWebPanel();
    bool OnInitDialog() override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    void InitSkin(int sourceType, int sourceId) override;
    void DoCreate() override;
    void DoSize(int sized) override;
    void DrawOwnPng(QPainter* dc) override;
    void OnBnClickedSysMin() override;
    bool DestroyWindow() override;
    // The skin's controls and the window's own page and layout buttons go; DoCreate makes them again.
    void FreeResource() override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Enter and Esc stay with the controls that take them (the signature edit, the search box,
    // the lists of the panels); elsewhere the window swallows them.
    bool PreTranslateMessage(QObject* target, QKeyEvent* e) override;
    bool event(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void OnMove(int x, int y) override;
    void OnLButtonUp(const QPoint& client) override;
    void OnSetCursor(int hit) override;

private:
    const std::shared_ptr<CFileViewShow>& FileView();
    void InitDocking();
    void StartSelfRegistration();
    bool OnDesktopMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result);
    void NoticeTimer();
    void DockHoverTimer();
    void DockStepTimer();
    QSize DockScreen() const;
    void PlaceDocked(const DockRect& r);
    void SetTimer(int id, int ms, bool singleShot = false);
    void KillTimer(int id);
    void UpdateHandOff();
    void SetTooltip();
    QString Lang(const char* key) const;
    int Permission(int id) const;
    int QueryInt(int id, int kind) const;
    tagUserInfo User() const;
    void EndMain(int code);
    void MicroBlogPost();
    void OnlineWatchTick();
    void StartWatch(int mode);
    void StopWatch();

    CQZApp& m_app;
    MainEnv m_env;
    std::unique_ptr<ITrayIcon> m_tray;

    bool m_bSignedIn = false;
    bool m_controlsWaiting = false;  // DoCreate asked before the sign-in
    bool m_controlsEarly = false;    // made while the sign-in dialog shows
    bool m_bLogonCancelled = false;
    bool m_ending = false;  // the window is ending: its close is no longer the close box's
    bool m_bInLogon = false;
    int m_nCurPage = 0;
    int m_nLayoutMode = 0, m_nSavedMode = 0;
    QRect m_rcFullScreen, m_rcEditorLayout, m_rcSideBySide;
    bool m_bEditorInUse = false;
    QPointer<QWidget> m_editor;
    int m_nTrayState = 104;
    int m_uiCurTimer = 0;
    int m_nPresence = 4;
    int m_nTick = 0;
    int m_nHideMode = 0;
    QRect m_rcRestore2;
    QRect m_rcLogon;

    std::array<QWidget*, 3> m_panels{};
    std::array<CTabPanelCtrl*, 3> m_tabPanels{};
    std::unique_ptr<CAddAppCtrl> m_appBar;
    std::vector<AppIndexItem> m_appItems;
    std::vector<std::pair<int, int>> m_appControls;  // item id, control id
    std::vector<PngButton*> m_appButtons;
    CCritSec m_countLock;
    std::vector<std::pair<int, int>> m_counts;  // item id, count; under m_countLock
    IWebPanel* m_web = nullptr;
    QWidget* m_webPanel = nullptr;  // the window's own, a child, made at the first page it shows
    IWebPanel* m_ownWeb = nullptr;  // its tab-panel side
    std::unique_ptr<IWebPanel> m_lazyWeb;  // the tab panels' side until then
    // The process's one file-information pop-up, shared by the tag panel and the plug-ins;
    // made at its first use (FileView()).
    std::shared_ptr<CFileViewShow> m_fileView;
    // Requests of the file-manager extension and the URL handler, read after sign-in.
    std::unique_ptr<CShellCommandHandlers> m_shellHandlers;
    std::unique_ptr<CShellCommandWatch> m_shellWatch;
    // The queue of dropped folders' orders (1064) and the user's documents folder, set by
    // its worker after sign-in (without the trailing '/').
    std::unique_ptr<CFileOrderQueue> m_fileOrders;
    std::unique_ptr<CDocumentsFolderWorker> m_docsWorker;
    std::u16string m_strDocumentsFolder;
    // The save-page dialog and the drop-save window (1056, 1057, 1062).
    std::unique_ptr<CPageSaveHost> m_pageSave;
    QPointer<CSaveDropFileDlg> m_dropFiles;  // the dropped-files window, gone on its 1064
    std::unique_ptr<QWidget> m_feedback;
    std::unique_ptr<QWidget> m_snsWindow;
    std::function<void(int)> m_prevStatusHook;
    std::array<std::unique_ptr<CQZTabbtn>, 3> m_pageBtn;
    std::array<std::unique_ptr<PngButton>, 4> m_layoutBtn;
    std::vector<stBtnInfo> m_tabBtnInfo, m_layoutBtnInfo;
    CXPButton* m_xpButton = nullptr;
    CImageButton* m_faceButton = nullptr;
    QRect m_rcFace{5, 26, 60, 60};
    QString m_strFacePath;
    CHyperLink m_lblName, m_lblSpare, m_lblStatus, m_lblSignature;
    CEditFilter m_editSignature{*this};  // the signature edit (control 1220)
    QString m_strStatusText;
    QString m_strSignatureBefore;
    bool m_bSignatureFilled = false;
    bool m_bSignatureCancelled = false;
    int m_imCount[2] = {0, 0};

    std::map<int, QTimer*> m_timers;
    std::u16string m_ssoDomain;
    QTimer* m_watch = nullptr;  // the online watch, on the UI thread
    int m_watchMode = 0;
    int m_watchChecks = 0;
    bool m_watchRelogin = false;  // mode 1: the IM sign-in after the portal's was asked for
    std::vector<std::thread> m_workers;  // micro-blog posts, joined at close

    std::unique_ptr<CTaskbarNotifier> m_notifier, m_appNotifier;
    std::vector<tagNotifier> m_notices;  // kind 7 notices waiting for the notifier
    DockState m_dock;
    bool m_bCanDock = true;
    bool m_bDragMoved = false;
    QWidget* m_miniNews = nullptr;
};

}  // namespace qzmain
