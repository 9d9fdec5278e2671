#pragma once
// The sign-in dialog: account, password, the status to sign in with (or off-line), the
// accounts used on this computer with their settings, the language, skin and network
// dialogs, and the sign-in sequence through the IM module. The main window creates it with
// itself as parent and runs it modally; IDOK after a sign-in, IDCANCEL when closed.
//
// The sequence runs on the UI thread: the host's sign-in state (CLoginState) signals each
// change and a round timer covers the portal sign-on and the time limits.
#include <QElapsedTimer>
#include <QMenu>
#include <QPixmap>
#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qzbase/IniFile.h"
#include "qzshell/QZDBManager.h"
#include "qzui/QZDlgModel.h"
#include "qzui/controls/GifCtrl.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/QZStyleBtn.h"
#include "qzui/controls/SearchEdit.h"
#include "skin/SmallControls.h"

class CQZApp;
class CYRB;
class CDlgLogon;
class CLogonWatch;

// Window messages of the dialog (wParam the kind of the sign-in that ended).
enum QZLogonMsg : uint32_t {
    QZ_LOGON_STATUSTEXT = 1069,   // a status text (CStatusTextEvent)
    QZ_LOGON_ENDED = 2024,        // ended without an outcome
    QZ_LOGON_SUCCESS = 2025,
    QZ_LOGON_FAILED = 2026,       // lParam: the sign-in state
};
// Messages of the dialog to the main window.
enum QZLogonToMain : uint32_t {
    QZ_WND_NOTICE = 1074,         // lParam: tagNotifier*, valid for the call
    QZ_WND_NETSETTING = 1449,     // show the network settings
};

// The saved accounts and each account's own settings (its Config.ini and pass.db).
class CYRBLoginSetting {
public:
    explicit CYRBLoginSetting(CDlgLogon& dlg);

    // Loads an account's settings into the controls; an empty account clears them.
    void SetDlgItemText(const std::u16string& account);
    // Stores the account and its settings when a sign-in starts.
    void Save();
    // The account box's account: the selected entry, else the typed text.
    std::u16string Account() const;
    // The list in conf/config.ini, most recent first.
    std::vector<std::u16string> LoadList();
    void WriteList(const std::vector<std::u16string>& list);
    // An empty conf/config.ini list is taken from Account/im_cfg.ini once.
    void MigrateList();
    // The off-line check of a typed password, after the verifiers being saved; a match drops
    // the verifier unless `keep` (the account remembers its password).
    bool CheckOfflinePassword(const std::u16string& account, const std::u16string& typed, bool keep = true);
    // The same on the password store's worker: false when there is nothing to check (no
    // account file), else `done` gets the answer later on the dialog's thread.
    bool CheckOfflinePasswordLater(const std::u16string& account, const std::u16string& typed, bool keep,
                                   std::function<void(bool)> done);
    // The account's folder and its file ("" when the account cannot be a folder name).
    std::u16string AccountFolder(const std::u16string& account);
    std::u16string AccountFile(const std::u16string& account);
    std::u16string ServerKey() const;
    // A server is set and the host refuses the account as a folder name.
    bool IsRefusedName(const std::u16string& account);
    CQZDBManager& Passwords() { return m_pass; }

private:
    friend class CDlgLogon;
    CDlgLogon& m_dlg;
    CIniFile m_config;   // conf/config.ini of the user-data folder
    CIniFile m_account;  // the current account's Config.ini
    CQZDBManager m_pass;
};

class CDlgLogon : public qz::UI::Dialogs::CQZDlgModel {
    Q_OBJECT
public:
    // The sequence's time limits; tests shorten them.
    struct Timing {
        int accountsMs = 500;    // timer 100: load the saved accounts
        int autoLoginMs = 10;    // timer 101 after an account with AutoLogin
        int enterMs = 5;         // timer 101 after Enter
        int roundMs = 25;        // the watcher's round
        int autoWaitMs = 3000;   // an automatic sign-in looks at outcomes only after this
        int timeoutMs = 95000;   // kinds 0 and 2
    };
    // What the dialog asks of the main window; unset ones fall back to the host.
    struct Hooks {
        std::function<void(int status)> setStatus;   // keeps the presence (1031)
        std::function<void(int status)> showStatus;  // the header's status
        std::function<void(const QString& text)> warn;  // a message box with OK
        std::function<int(QWidget* parent, int current)> chooseLanguage;  // -1 cancelled
        std::function<int(QWidget* parent, int current)> chooseSkin;      // -1 cancelled
    };

    CDlgLogon(QWidget* parent, CQZApp* app);
    ~CDlgLogon() override;

    // Opens the face of the dialog's texts (a large font file) and lays out its labels, so
    // that making the dialog finds them ready; start-up calls it while the secret store answers.
    static void PrepareTexts();

    void SetTiming(const Timing& timing) { m_timing = timing; }
    const Timing& GetTiming() const { return m_timing; }
    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    // Milliseconds of the sequence's clock (a steady clock unless a test sets one).
    void SetClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    qint64 Now() const { return m_clock(); }
    void SetPortal(CYRB* portal) { m_portal = portal; }
    CYRB* Portal() const { return m_portal; }
    CQZApp* App() const { return m_app; }

    // After IDOK: the window rectangle (left, top, right, bottom) when the sign-in succeeded.
    QRect GetKeptRect() const { return m_rcKept; }
    // The chosen status, 0 to 4.
    int GetStatus() const { return m_nStatus; }
    // The main window passes the organisation-download notice (2135 kind 2).
    void ShowDownLoadStructure();

    // Operations of the sign-in sequence.
    void SetStatusText(const QString& text);
    QString StatusText() const;
    void EnableInputs(bool enable);
    void ShowAnimation(bool show);
    bool IsAnimationShown() const { return m_bAnimationShown; }
    bool IsSigningIn() const { return m_bSigningIn; }
    bool IsAutoLogin() const { return m_bAutoLogin; }
    bool IsDownloadStarted() const { return m_bDownloadStarted; }
    void SetStatus(int status);
    void StartPasswordLogin();
    void StartPortalLogin();
    void StartTokenLogin();
    void OnBnClickedBlogon();
    QString Text(const char* key) const;

    // The controls.
    CIconComboBox* AccountBox() const { return m_cmbAccount; }
    CEditEx* PasswordEdit() const { return m_edtPassword; }
    CCheckBoxEx* RememberBox() const { return m_chkRemember; }
    CCheckBoxEx* AutoBox() const { return m_chkAuto; }
    CCheckBoxEx* OfflineBox() const { return m_chkOffline; }
    CGifCtrl* Animation() const { return m_gif; }
    CQZStyleBtn* LogonButton() const { return m_btnLogon; }
    CYRBLoginSetting& Setting() { return m_setting; }
    // The status menu's entries: (command, text), in menu order.
    std::vector<std::pair<int, QString>> StatusMenuItems() const;
    // The status menu as the status button opens it.
    std::unique_ptr<QMenu> BuildStatusMenu();

protected:
    int OnCreate() override;
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    bool PreTranslateMessage(QObject* target, QKeyEvent* e) override;
    void DoSize(int sized) override;
    void DrawOwnPng(QPainter* dc) override;
    void changeskin() override;
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    friend class CYRBLoginSetting;
    friend class CLogonWatch;
    void CreateControls();
    void ApplyTexts();
    void LoadAccountList(bool forTimer, const std::u16string& account = {});
    void ApplyOfflinePermission(const std::u16string& account);
    void ApplyStatusButton();
    void ShowStatusMenu();
    // Commands 10052 (language) and 10053 (skin).
    void OnChoose(bool language);
    void OnNetSetting();
    bool CheckServer(bool checkPort);
    // Signing in begins (false: it was running, and this was its cancel).
    bool EnterSigningIn();
    // The account folder's store key, before its stores open; false (told on the status line)
    // when it cannot be had.
    bool OpenAccountStores(const std::u16string& account);
    // The off-line check has answered for the typed password.
    void OnOfflineChecked(bool ok, const std::u16string& password);
    // Tells the IM module to sign in (off-line: at once) and watches the outcome.
    void SendSignIn(int kind);
    void StartWatch(int kind);
    void StopWatch();
    void Reset();
    void OnEnded(int kind);
    void OnSuccess();
    void OnFailed(int kind, int state);
    void OnClose();
    void SendToMain(uint32_t msg, uintptr_t w, intptr_t l);
    void ApplyMainStatus(int status);
    void PressLater(int ms);

    CQZApp* m_app;
    CYRB* m_portal;
    Timing m_timing;
    Hooks m_hooks;
    std::function<qint64()> m_clock;
    QElapsedTimer m_steady;
    CYRBLoginSetting m_setting;

    CIconComboBox* m_cmbAccount = nullptr;
    CEditEx* m_edtPassword = nullptr;
    CCheckBoxEx *m_chkRemember = nullptr, *m_chkAuto = nullptr, *m_chkOffline = nullptr;
    CHyperLink *m_lblAccount = nullptr, *m_lblPassword = nullptr, *m_lblState = nullptr, *m_lblStatus = nullptr;
    CQZStyleBtn* m_btnLogon = nullptr;
    CGifCtrl* m_gif = nullptr;
    QString m_strLogoPath;
    QPixmap m_logo;
    QPixmap m_signingPicture;
    std::vector<QPixmap> m_stateImages;

    int m_nStatus = 0;
    bool m_bSigningIn = false;
    bool m_bAutoLogin = false;
    bool m_bDownloadStarted = false;
    bool m_bCancelToggle = true;
    bool m_bAnimationShown = false;
    bool m_bLoadingAccounts = false;
    bool m_bOfflineChecking = false;  // the off-line check runs on the worker
    std::unique_ptr<CLogonWatch> m_watch;
    QRect m_rcKept;
    QTimer m_timerAccounts, m_timerPress;
    bool m_askedForIM = false;
};
