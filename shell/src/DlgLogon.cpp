/*
 * Runs the sign-in dialog: it fills the account box from saved settings, checks what was typed,
 * starts a password, portal or token sign-in and waits for its outcome. CYRBLoginSetting moves an
 * account's settings between the ini files, the password store and the controls. CLogonWatch looks
 * at the shared sign-in state and reports to the dialog by message; OnMessage passes that to
 * OnSuccess, OnFailed or OnEnded, and each of them stops the watcher. m_bSigningIn ties these
 * parts together: while it is set, another press of the logon button is a cancel. The ini path has
 * to be set before the account list is read, and the host must hold the account before its folder
 * is asked for.
 */
#include "qzshell/DlgLogon.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>

#include <filesystem>
#include <mutex>

#include "ShellLog.h"
#include "global/DBProcess.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzbase/StoreKeys.h"
#include "qzmodule/QZHostIds.h"
#include "qzplatform/DataProtection.h"
#include "qzshell/DlgSetting.h"
#include "qzshell/QZApp.h"
#include "qzshell/StoreKeys.h"
#include "qzshell/YRB.h"
#include "qzui/Caption.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/XPImage.h"
#include "skin/TaskbarNotifier.h"

using qzshell::Log;
using namespace qzui;

namespace {
constexpr int kSysBtnLogon = 10050;
constexpr int kBtnStatus = 10051, kBtnLang = 10052, kBtnSkin = 10053, kBtnNet = 10054;
// A menu command is kMenuFirst plus the entry's index in the skin's state list. Usable entries
// start at 1, so status 0 is command 10094 and status 3 is 10097.
constexpr int kMenuFirst = 10093, kMenuLast = 10098;
constexpr int kIdAccount = 4011, kIdPassword = 1218, kIdRemember = 1212, kIdAuto = 1213, kIdOffline = 1235,
              kIdStatusLine = 1219, kIdLogon = 1214;
const std::u16string kLogin = u"Login";

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
std::u16string U(const QString& s) { return s.toStdU16String(); }
}  // namespace

// The watcher of one sign-in: rounds on the UI thread plus every change of the sign-in state.
class CLogonWatch : public QObject {
public:
    CLogonWatch(CDlgLogon& dlg, int kind, bool hasMain) : m_dlg(dlg), m_kind(kind), m_hasMain(hasMain) {
        m_start = dlg.Now();
        // Queued, so a round never runs inside the code that is just changing the state.
        connect(&dlg.App()->LoginState(), &CLoginState::changed, this, &CLogonWatch::Round, Qt::QueuedConnection);
        connect(&m_round, &QTimer::timeout, this, &CLogonWatch::Round);
        m_round.start(dlg.GetTiming().roundMs);
        // The first round waits for the event loop. Run directly, it could end the sign-in before
        // StartWatch has stored this object in m_watch, and StopWatch would find nothing to stop.
        QMetaObject::invokeMethod(this, &CLogonWatch::Round, Qt::QueuedConnection);
    }
    // The order of the tests matters: a finished watcher stays silent, a cancel beats a result,
    // and a result beats the timeout. A state that fits none of them leaves the watcher waiting
    // for the next round.
    void Round() {
        if (m_done) return;
        if (!m_dlg.IsSigningIn()) return End();
        if (m_kind == QZ_LOGINKIND_PORTAL) return PortalRound();
        CLoginState& state = m_dlg.App()->LoginState();
        const qint64 elapsed = m_dlg.Now() - m_start;
        // An automatic sign-in reports nothing before autoWaitMs has passed, not even a success.
        // If that were 3000, a result arriving at 800 ms would be picked up by the first round at
        // 3000 or later.
        if (m_dlg.IsAutoLogin() && state.Kind() == m_kind && elapsed < m_dlg.GetTiming().autoWaitMs) return;
        if (state.Finished()) {
            // The state travels as lParam because OnFailed needs it to tell a switch to the portal
            // from a real failure.
            if (state.State() != CLoginState::kPresence) return Post(QZ_LOGON_FAILED, state.State());
            // Presence without the IM sign-in is not yet a success; the rounds go on until it
            // comes or the time runs out.
            if (state.IMSignedIn()) return Post(QZ_LOGON_SUCCESS, 0);
        }
        if (elapsed > m_dlg.GetTiming().timeoutMs) {
            // Set before anything is sent, so a round that comes in while the notice is being
            // handled returns at once.
            m_done = true;
            m_round.stop();
            tagNotifier notice;
            notice.nType = 7;
            notice.nID = 2050;
            notice.strTitle = m_dlg.Text("talkhub.yxmeetingdlg.syswarning");
            notice.strText = m_dlg.Text("logon.timeout");
            // A text equal to its own key means the language has no entry for it, so a built-in
            // text is shown instead of the bare key.
            if (notice.strText == QLatin1String("logon.timeout")) notice.strText = QStringLiteral("连接超时,检查网络参数");
            notice.dwStayTime = 5000;
            notice.pRcvWnd = &m_dlg;
            // The notice lives on this stack frame, so its address is good only until this
            // function returns. It has to be sent, not posted.
            m_dlg.SendToMain(QZ_WND_NOTICE, 0, reinterpret_cast<intptr_t>(&notice));
            SendMessageTo(&m_dlg, QZ_LOGON_ENDED, uintptr_t(m_kind), 0);
        }
    }
    bool Done() const { return m_done; }
    // No more rounds: the dialog forgets this watcher.
    void Stop() {
        // A round already queued can still arrive between this call and the deferred deletion;
        // m_done turns it away.
        m_done = true;
        m_round.stop();
        QObject::disconnect(&m_dlg.App()->LoginState(), nullptr, this, nullptr);
    }

private:
    // Works in two stages: first the portal's own answer is awaited, then the IM sign-in that
    // follows it. Round branches here right after its cancel test, so the automatic wait and the
    // timeout do not apply to this kind.
    void PortalRound() {
        CYRB* yrb = m_dlg.Portal();
        if (!yrb || !yrb->IsFinished()) return;
        CLoginState& state = m_dlg.App()->LoginState();
        if (!m_imStarted) {
            Log().notice("YRB Login Finished");
            if (!yrb->IsSuccess()) {
                Log().notice("YRB Login Failed");
                // lParam 0 says the portal itself refused; 1, further down, says the IM sign-in
                // failed after the portal had agreed. OnFailed shows a text for 1 but not for 0.
                return Post(QZ_LOGON_FAILED, 0);
            }
            Log().notice("YRB Login Success");
            yrb->Cancel();
            m_imStarted = true;
            if (m_hasMain) {
                // The state is put back to pending before the request goes out. Otherwise the next
                // round could take a finished state left from earlier as the answer to this
                // request.
                state.SetFinished(false);
                state.SetState(CLoginState::kPending);
                m_dlg.App()->MessagePro().PostMessageToIM(QZ_IM_LOGIN, 0, 0, true);
            }
            return;
        }
        if (!state.Finished()) return;
        if (state.State() == CLoginState::kFailed) return Post(QZ_LOGON_FAILED, 1);
        if (state.State() == CLoginState::kPresence && state.IMSignedIn()) return Post(QZ_LOGON_SUCCESS, 0);
    }
    // Reports an outcome once: m_done is set first, so later rounds cannot post a second one.
    // Posting lets this round return before the dialog handles the message.
    void Post(uint32_t msg, intptr_t l) {
        m_done = true;
        m_round.stop();
        PostMessageTo(&m_dlg, msg, uintptr_t(m_kind), l);
    }
    // Ends a sign-in the user has cancelled. The message leads to OnEnded, which tells the IM
    // module or the portal and unlocks the controls.
    void End() {
        m_done = true;
        m_round.stop();
        SendMessageTo(&m_dlg, QZ_LOGON_ENDED, uintptr_t(m_kind), 0);
    }

    CDlgLogon& m_dlg;
    int m_kind;
    bool m_hasMain;
    bool m_done = false;
    // False while the portal's answer is awaited, true once it has succeeded and the rounds look
    // at the IM state instead.
    bool m_imStarted = false;
    qint64 m_start = 0;
    QTimer m_round;
};

// ---- saved accounts and settings ----

CYRBLoginSetting::CYRBLoginSetting(CDlgLogon& dlg) : m_dlg(dlg) {}

// The server address goes with the account into the store's load, save, forget and check calls, so
// a password is looked up under the same pair it was saved with.
std::u16string CYRBLoginSetting::ServerKey() const {
    return m_config.GetStringKeyValue(u"ServerIP", u"Setting");
}

// Has a side effect: the host derives the folder from its current account, so the account is set
// there first and stays set afterwards. The same holds for the methods that come through here,
// such as AccountFile. An empty name returns early and leaves the host untouched.
std::u16string CYRBLoginSetting::AccountFolder(const std::u16string& account) {
    if (account.empty()) return {};
    std::u16string acc = account;
    m_dlg.App()->Set(QZ_HOST_NAME, QZ_PARAM_ACCOUNT, nullptr, &acc);
    std::u16string folder;
    m_dlg.App()->Query(QZ_HOST_NAME, QZ_PARAM_USERFOLDER, nullptr, &folder);
    return folder;
}

// Gives the path whether or not the file exists; callers that need the file test for it
// themselves. An empty result means the host named no folder.
std::u16string CYRBLoginSetting::AccountFile(const std::u16string& account) {
    const std::u16string folder = AccountFolder(account);
    if (folder.empty()) return {};
    return QZ_Base::ResolvePath(folder, u"Config.ini");
}

// An empty folder counts as a refusal only when the server address is known, since without one the
// account is not to blame. An empty name also yields true once a server is set, so callers rule
// that out first.
bool CYRBLoginSetting::IsRefusedName(const std::u16string& account) {
    tagServerInfo server;
    m_dlg.App()->Query(QZ_HOST_NAME, QZ_PARAM_SERVER, nullptr, &server);
    return !server.address.empty() && AccountFile(account).empty();
}

// A positive UserCount is taken at its word, and exactly that many keys are read. Without one the
// keys are scanned from userid_0 to the first empty value and the count is stored: userid_0 and
// userid_1 present with userid_2 missing gives 2.
std::vector<std::u16string> CYRBLoginSetting::LoadList() {
    std::vector<std::u16string> list;
    const int count = m_config.GetIntKeyValue(u"UserCount", kLogin);
    if (count > 0) {
        for (int i = 0; i < count; ++i)
            list.push_back(m_config.GetStringKeyValue(u"userid_" + QZ_Base::Utf8ToUnicode(std::to_string(i)), kLogin));
        return list;
    }
    for (int i = 0;; ++i) {
        auto v = m_config.GetStringKeyValue(u"userid_" + QZ_Base::Utf8ToUnicode(std::to_string(i)), kLogin);
        if (v.empty()) break;
        list.push_back(v);
    }
    m_config.SetIntKey(int(list.size()), u"UserCount", kLogin);
    return list;
}

// Keys beyond the new count stay in the file; the count is what keeps LoadList from reading them.
// Both callers pass a list with at least one account.
void CYRBLoginSetting::WriteList(const std::vector<std::u16string>& list) {
    std::error_code ec;
    // The folder may not exist yet on a first run. An error is put into ec instead of being
    // thrown.
    std::filesystem::create_directories(std::filesystem::path(m_config.GetPath()).parent_path(), ec);
    m_config.SetIntKey(int(list.size()), u"UserCount", kLogin);
    for (size_t i = 0; i < list.size(); ++i)
        m_config.SetStringKey(list[i], u"userid_" + QZ_Base::Utf8ToUnicode(std::to_string(i)), kLogin);
}

// Copies the account list of the older file once. After that the new file has a positive count and
// the first test returns, so later changes are not overwritten. The old file is only read.
void CYRBLoginSetting::MigrateList() {
    if (m_config.GetIntKeyValue(u"UserCount", kLogin) > 0) return;
    CIniFile old(QZ_Base::UserFilePath(u"Account/im_cfg.ini"));
    const int count = old.GetIntKeyValue(u"UserCount", kLogin);
    if (count <= 0) return;
    std::vector<std::u16string> list;
    for (int i = 0; i < count; ++i)
        list.push_back(old.GetStringKeyValue(u"userid_" + QZ_Base::Utf8ToUnicode(std::to_string(i)), kLogin));
    WriteList(list);
}

// The trimmed text of the box, which is empty as long as the controls have not been created.
std::u16string CYRBLoginSetting::Account() const {
    QComboBox* box = m_dlg.AccountBox();
    if (!box) return {};
    QString text = box->currentText().trimmed();
    return U(text);
}

// Loads an account's saved settings into the controls. With an empty name, or one that has no
// Config.ini yet, it clears the password and both boxes so that nothing of the previous account
// remains. It may also schedule an automatic press of the logon button.
void CYRBLoginSetting::SetDlgItemText(const std::u16string& account) {
    Log().notice("CYRBLoginSetting::SetDlgItemText");
    const std::u16string file = AccountFile(account);
    if (!account.empty() && file.empty() && IsRefusedName(account))
        m_dlg.SetStatusText(m_dlg.Text("logon.badaccount"));
    if (account.empty() || file.empty() || !QZ_Base::IsFileExists(file)) {
        m_dlg.PasswordEdit()->clear();
        m_dlg.RememberBox()->setChecked(false);
        m_dlg.AutoBox()->setChecked(false);
        return;
    }
    m_account.SetPath(file);
    const bool remember = m_account.GetBoolKeyValue(u"RememberPwd", kLogin);
    const bool autoLogin = m_account.GetBoolKeyValue(u"AutoLogin", kLogin);
    int status = m_account.GetIntKeyValue(u"LoginStatus", kLogin);
    // The status picks a picture and a menu entry, so a value outside 0 to 3 in the file, say 7,
    // falls back to 0.
    if (status < 0 || status > 3) status = 0;
    if (status == QZ_STATUS_HIDDEN) {
        std::u16string acc = account;
        // Starts as not allowed: unless the host answers 1, a saved hidden status becomes 0.
        int allowed = 0;
        m_dlg.App()->Query(QZ_HOST_NAME, QZ_PARAM_STATUSHIDE, &acc, &allowed);
        if (allowed != 1) status = 0;
    }
    m_dlg.SetStatus(status);
    std::u16string password;
    // Without the remember setting the password stays empty, and the line below then clears what
    // an earlier account left in the field.
    if (remember) m_pass.LoadPassword(account, ServerKey(), password);
    m_dlg.PasswordEdit()->setText(Q(password));
    m_dlg.RememberBox()->setChecked(remember);
    m_dlg.AutoBox()->setChecked(autoLogin);
    m_dlg.m_bAutoLogin = false;
    if (autoLogin) {
        m_dlg.m_bAutoLogin = true;
        // The delayed press goes through OnBnClickedBlogon just like a click, so the same checks
        // apply to it.
        m_dlg.PressLater(m_dlg.GetTiming().autoLoginMs);
    }
}

// Called once a sign-in has really begun, never for a cancel. It gives the host the account and,
// unless the status is off-line, the password, which StartPortalLogin reads back from there.
void CYRBLoginSetting::Save() {
    Log().notice("CYRBLoginSetting::Save");
    const std::u16string account = Account();
    if (account.empty()) return;
    std::u16string acc = account;
    m_dlg.App()->Set(QZ_HOST_NAME, QZ_PARAM_ACCOUNT, nullptr, &acc);
    // An off-line sign-in leaves the list, the store and the account's file as they are.
    // OnOfflineChecked has already given the host the password in that case.
    if (m_dlg.GetStatus() != QZ_STATUS_OFFLINE) {
        std::vector<std::u16string> list = LoadList();
        // The account moves to the front so that it is the one preselected next time: signing in
        // as c turns a, b, c into c, a, b.
        auto it = std::find(list.begin(), list.end(), account);
        if (it != list.end()) list.erase(it);
        list.insert(list.begin(), account);
        WriteList(list);
        // Without this flag, clearing and refilling the box would count as typing, and the
        // editTextChanged handler would empty the password field before it is read below.
        m_dlg.m_bLoadingAccounts = true;
        CIconComboBox* box = m_dlg.AccountBox();
        box->clear();
        for (auto& a : list) box->AddString(Q(a));
        box->setCurrentIndex(0);
        m_dlg.m_bLoadingAccounts = false;

        const std::u16string file = AccountFile(account);
        if (!file.empty()) {
            std::error_code ec;
            std::filesystem::path folder = std::filesystem::path(file).parent_path();
            // Creating the subfolder also creates the account's own folder, which must exist
            // before Config.ini is written there.
            std::filesystem::create_directories(folder / "UserFace", ec);
            std::u16string password = U(m_dlg.PasswordEdit()->text());
            m_dlg.App()->Set(QZ_HOST_NAME, QZ_PARAM_PASSWORD, nullptr, &password);
            const bool remember = m_dlg.RememberBox()->isChecked();
            // The password and the off-line check's verifier are kept only when the user asks
            // for it; the verifier's derivation runs on the store's worker.
            if (remember) {
                m_pass.SavePassword(account, password, ServerKey());
                m_pass.SaveVerifierLater(account, password, ServerKey());
            } else {
                m_pass.ForgetPassword(account, ServerKey());
            }
            m_account.SetPath(file);
            // The password belongs in the store, so the ini key is blanked even when the password
            // is to be remembered.
            m_account.SetStringKey(std::u16string(), u"Password", kLogin);
            m_account.SetBoolKeyValue(remember, u"RememberPwd", kLogin);
            m_account.SetBoolKeyValue(m_dlg.AutoBox()->isChecked(), u"AutoLogin", kLogin);
            const int status = m_dlg.GetStatus();
            m_account.SetIntKey(status == QZ_STATUS_OFFLINE ? 0 : status, u"LoginStatus", kLogin);
        }
    }
    if (m_dlg.m_hooks.showStatus) m_dlg.m_hooks.showStatus(m_dlg.GetStatus());
}

// The blocking form of the check. Only a result of 1 is a match, and an account without a
// Config.ini on this machine is turned down without asking the store.
bool CYRBLoginSetting::CheckOfflinePassword(const std::u16string& account, const std::u16string& typed, bool keep) {
    const std::u16string file = AccountFile(account);
    if (account.empty() || file.empty() || !QZ_Base::IsFileExists(file)) return false;
    // SaveVerifierLater may still be at work on this very account, so the check waits until the
    // worker has finished.
    m_pass.WaitForWorker();
    return m_pass.CheckVerifier(account, typed, ServerKey(), keep) == 1;
}

// False means no check was started and done will not be called, so the caller has to deal with the
// refusal itself. After true, done gets true for a result of 1 and false for any other.
bool CYRBLoginSetting::CheckOfflinePasswordLater(const std::u16string& account, const std::u16string& typed,
                                                 bool keep, std::function<void(bool)> done) {
    const std::u16string file = AccountFile(account);
    if (account.empty() || file.empty() || !QZ_Base::IsFileExists(file)) return false;
    m_pass.CheckVerifierLater(account, typed, ServerKey(), keep, &m_dlg,
                              [done = std::move(done)](int result) { done(result == 1); });
    return true;
}

// ---- the dialog ----

CDlgLogon::CDlgLogon(QWidget* parent, CQZApp* app)
    : CQZDlgModel(4011, parent), m_app(app), m_portal(CYRB::GetInstance()), m_setting(*this) {
    m_steady.start();
    m_clock = [this] { return m_steady.elapsed(); };
    m_timerAccounts.setSingleShot(true);
    m_timerPress.setSingleShot(true);
    // Passing true also loads the first account's settings, which can start an automatic sign-in.
    connect(&m_timerAccounts, &QTimer::timeout, this, [this] { LoadAccountList(true); });
    connect(&m_timerPress, &QTimer::timeout, this, [this] { OnBnClickedBlogon(); });
    setAttribute(Qt::WA_DeleteOnClose, false);
}

CDlgLogon::~CDlgLogon() {
    // The watcher holds a reference to this dialog and must go before the members it uses. The
    // portal object is shared and lives on, so its pointer to this window is cleared next.
    m_watch.reset();
    if (m_portal) m_portal->SetLoginWnd(nullptr);
}

QString CDlgLogon::Text(const char* key) const { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromUtf8(key)); }

int CDlgLogon::OnCreate() {
    SetBtnStartID(kSysBtnLogon);
    return CQZDlgModel::OnCreate();
}

// Until this has run the control pointers are unset, which is why DoSize, SetStatusText,
// EnableInputs and changeskin test them. The positions come later from DoSize.
void CDlgLogon::CreateControls() {
    auto label = [this](int id) {
        auto* l = new CHyperLink(this);
        l->Create(QRect(), this);
        l->SetHasLink(false);
        SetDlgCtrlID(l, id);
        return l;
    };
    m_lblAccount = label(1215);
    m_cmbAccount = new CIconComboBox(this);
    m_cmbAccount->setEditable(true);
    SetDlgCtrlID(m_cmbAccount, kIdAccount);
    m_lblPassword = label(1216);
    m_edtPassword = new CEditEx(this);
    m_edtPassword->setEchoMode(QLineEdit::Password);
    SetDlgCtrlID(m_edtPassword, kIdPassword);
    m_lblState = label(1217);
    auto check = [this](int id) {
        auto* c = new CCheckBoxEx(this);
        SetDlgCtrlID(c, id);
        c->m_bWholeClick = 1;  // a click anywhere on the box is the command
        return c;
    };
    m_chkRemember = check(kIdRemember);
    m_chkAuto = check(kIdAuto);
    m_chkOffline = check(kIdOffline);
    m_lblStatus = label(kIdStatusLine);
    m_lblStatus->SetDrawCenter(true);
    m_btnLogon = new CQZStyleBtn(this);
    m_btnLogon->Create(Text("logon.logontext"), WS_CHILD | WS_VISIBLE, QRect(80, 476, 77, 23), this, kIdLogon);
    // Qt emits activated for a choice made by the user, not for setCurrentIndex, so filling the
    // list in code does not load an account's settings.
    connect(m_cmbAccount, &QComboBox::activated, this, [this](int index) {
        if (m_bLoadingAccounts || index < 0) return;
        std::u16string acc = U(m_cmbAccount->itemText(index));
        m_setting.SetDlgItemText(acc);
        ApplyOfflinePermission(acc);
    });
    connect(m_cmbAccount, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (m_bLoadingAccounts) return;
        // Text equal to the current item comes from picking an entry, which the activated handler
        // deals with; going on would wipe the settings it loads.
        if (m_cmbAccount->currentIndex() >= 0 && m_cmbAccount->itemText(m_cmbAccount->currentIndex()) == text) return;
        // The empty name clears the password and the boxes. Passing the half-typed name instead
        // would set it as the host's account with every keystroke.
        m_setting.SetDlgItemText(std::u16string());
        ApplyOfflinePermission(U(text));
    });
}

void CDlgLogon::ApplyTexts() {
    m_lblAccount->SetLabel(Text("logon.number"));
    m_lblPassword->SetLabel(Text("logon.password"));
    m_lblState->SetLabel(Text("logon.logonstate"));
    qzui::NameControl(m_cmbAccount, Text("logon.number"));
    qzui::NameControl(m_edtPassword, Text("logon.password"));
    m_chkRemember->setText(Text("logon.remember password"));
    m_chkAuto->setText(Text("logon.autologon"));
    m_chkOffline->setText(Text("logon.offlinelogon"));
    // This also runs on a change of language or skin, possibly in the middle of a sign-in, when
    // the button has to keep its cancel text.
    m_btnLogon->setText(m_bSigningIn ? Text("idbtncancel") : Text("logon.logontext"));
    if (auto font = CQZSkin::GetInstance()->GetLangFontInfo(1, 1)) m_btnLogon->SetBtnTextFont(font);
    setWindowTitle(QStringLiteral("QZ"));
}

bool CDlgLogon::OnInitDialog() {
    // The logo: the knowledge library's "LogoBigPath" unless it is missing or still downloading.
    std::u16string logo;
    if (CDBProcess* store = CDBProcess::GetInstance(true)) store->LoadSysParam(u"LogoBigPath", logo, u"");
    if (logo.empty() || !QZ_Base::IsFileExists(logo) || QZ_Base::IsFileExists(logo + u".tmp"))
        logo = QZ_Base::ResolvePath(CQZSkin::GetInstance()->m_strAppPath.toStdU16String(), u"res/logobig_default.png");
    m_strLogoPath = Q(logo);
    if (m_strLogoPath.toLower().endsWith(QLatin1String(".png"))) m_logo = QPixmap::fromImage(qz::Drawing::XPImage::FromFile(m_strLogoPath));

    SetDialogSourceID(1, 0);
    SetSysbtnStyle(257);
    CQZDlgModel::OnInitDialog();
    resize(260, 515);
    CreateControls();
    ApplyTexts();

    const QString anim = CQZSkin::GetInstance()->m_strLogoOnFlashPath;
    if (anim.toLower().endsWith(QLatin1String(".swf"))) {
        static std::once_flag once;
        std::call_once(once, [] { Log().notice("CDlgLogon: the skin's Flash animation is not played"); });
    } else if (anim.toLower().endsWith(QLatin1String(".gif"))) {
        m_gif = new CGifCtrl(this);
        m_gif->move(20, 30);
        m_gif->resize(224, 150);
        m_gif->SetImg(anim, 100, 0xFEFEFE);
        m_gif->hide();
    }

    // The order counts: the path first, then the old list is taken over, and only then may the
    // accounts be loaded.
    m_setting.m_config.SetPath(QZ_Base::UserFilePath(u"conf/config.ini"));
    m_setting.MigrateList();
    // With a token at hand the timer is not started, so a saved automatic sign-in cannot get in
    // the way of the token sign-in further down.
    if (m_app->m_ssoToken.empty()) m_timerAccounts.start(m_timing.accountsMs);

    m_stateImages.clear();
    const auto& states = CQZSkin::GetInstance()->m_vecStateInfo;
    // The first and the last state entry are skipped: six entries give pictures for 1 to 4, stored
    // as 0 to 3 to match the status values. Writing i + 1 < size also copes with an empty list,
    // where size - 1 would wrap around.
    for (size_t i = 1; i + 1 < states.size(); ++i)
        m_stateImages.push_back(QPixmap::fromImage(qz::Drawing::XPImage::FromFile(states[i].SourcePath)));

    SetStatusText(QString());
    m_cmbAccount->setFocus();
    {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(QZ_Base::UserFilePath(u"Account")), ec);
        // Opened after its folder has been created and before the account timer can fire, because
        // loading an account's settings may ask the store for its password.
        m_setting.m_pass.Open(QZ_Base::UserFilePath(u"Account/pass.db"));
    }

    if (!m_app->m_ssoToken.empty()) {
        std::u16string account;
        m_app->Query(QZ_HOST_NAME, QZ_PARAM_ACCOUNT, nullptr, &account);
        const std::u16string file = m_setting.AccountFile(account);
        QString sealed;
        // The token is written only in its protected form. If that fails nothing is stored, but
        // the sign-in with the token still goes ahead.
        if (!file.empty() && qzplat::CDataProtection::Protect(Q(m_app->m_ssoToken).toUtf8(), sealed)) {
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
            CIniFile(file).SetStringKey(U(sealed), u"Token", kLogin);
        } else {
            Log().error("CDlgLogon: the token cannot be stored protected");
        }
        LoadAccountList(false, account);
        m_cmbAccount->setEditText(Q(account));
        StartTokenLogin();
    }
    // Near the top right corner: on a screen 1920 wide x is 1620, and the 260 wide dialog leaves
    // 40 pixels to the edge.
    if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().width() - 300, 20);
    DoSize(0);
    return true;
}

// Refills the box from the saved list. With forTimer false it stops there; with true it also loads
// the first account's settings and the off-line permission.
void CDlgLogon::LoadAccountList(bool forTimer, const std::u16string& account) {
    (void)account;
    std::vector<std::u16string> list = m_setting.LoadList();
    // Keeps the box's signals from being taken for typing or a choice while it is refilled.
    m_bLoadingAccounts = true;
    m_cmbAccount->clear();
    for (auto& a : list) m_cmbAccount->AddString(Q(a));
    if (!list.empty()) m_cmbAccount->setCurrentIndex(0);
    m_bLoadingAccounts = false;
    if (!forTimer) return;
    if (list.empty()) {
        m_setting.SetDlgItemText(std::u16string());
        m_chkOffline->setEnabled(false);
    } else {
        m_setting.SetDlgItemText(list.front());
        ApplyOfflinePermission(list.front());
    }
    m_chkOffline->update();
}

void CDlgLogon::ApplyOfflinePermission(const std::u16string& account) {
    std::u16string acc = account;
    // Starts as allowed, so the box is disabled only when the host answers 0. The permission to
    // hide works the other way round and starts as refused.
    int allowed = 1;
    m_app->Query(QZ_HOST_NAME, QZ_PARAM_OFFLINESIGNIN, &acc, &allowed);
    m_chkOffline->setEnabled(allowed != 0);
}

void CDlgLogon::DoSize(int sized) {
    CQZDlgModel::DoSize(sized);
    // A layout can come before CreateControls has run.
    if (!m_cmbAccount) return;
    m_lblAccount->setGeometry(26, 195, 130, 25);
    m_cmbAccount->setGeometry(26, 220, 208, 22);
    m_lblPassword->setGeometry(26, 256, 60, 25);
    m_edtPassword->setGeometry(26, 281, 208, 22);
    m_lblState->setGeometry(26, 320, 54, 25);
    m_chkRemember->setGeometry(26, 353, 175, 20);
    m_chkAuto->setGeometry(26, 383, 175, 20);
    m_chkOffline->setGeometry(26, 413, 175, 20);
    // Follows the dialog's width: 260 less 52 is 208, the same as the two input fields.
    m_lblStatus->setGeometry(26, 440, width() - 52, 22);
    m_btnLogon->setGeometry(80, 476, 77, 23);
    // A typed account that is not in the list joins it, once the typing is over (layouts
    // come with every paint here, not only with a change of size).
    const QString typed = m_cmbAccount->currentText().trimmed();
    // The name joins only the box here; the saved list gets it from Save when a sign-in starts.
    // Waiting for the focus to leave keeps half-typed names out.
    if (!typed.isEmpty() && !m_cmbAccount->hasFocus() && m_cmbAccount->findText(typed) < 0) {
        // Adding and selecting the name must not count as typing, or the password already entered
        // for it would be cleared.
        m_bLoadingAccounts = true;
        m_cmbAccount->AddString(typed);
        m_cmbAccount->setCurrentIndex(m_cmbAccount->count() - 1);
        m_bLoadingAccounts = false;
    }
}

void CDlgLogon::DrawOwnPng(QPainter* dc) {
    CQZDlgModel::DrawOwnPng(dc);
    // During a sign-in the title picture replaces both the background and the logo, hence the
    // return. It is loaded on first use and kept.
    if (m_bAnimationShown) {
        const CQZSkin* skin = CQZSkin::GetInstance();
        if (m_signingPicture.isNull())
            m_signingPicture = QPixmap::fromImage(qz::Drawing::XPImage::FromFile(skin->m_strTitleBkPngPath));
        if (!m_signingPicture.isNull())
            dc->drawPixmap(QRect(0, 0, width(), std::max(skin->m_nTitleHeight, 32)), m_signingPicture);
        return;
    }
    // The skin's background picture at the top, right-aligned in its own size.
    if (auto bk = CQZSkin::GetInstance()->m_pSkinBkImage; bk && !bk->isNull()) dc->drawImage(width() - bk->width(), 0, *bk);
    if (!m_logo.isNull()) dc->drawPixmap(33, 50, m_logo);
    else if (m_strLogoPath.toLower().endsWith(QLatin1String(".bmp"))) {
        QImage bmp(m_strLogoPath);
        if (!bmp.isNull()) {
            // The conversion gives every pixel an alpha channel. Without it, writing 0 to a grey
            // C0C0C0 pixel would not make it transparent.
            QImage masked = bmp.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < masked.height(); ++y)
                for (int x = 0; x < masked.width(); ++x)
                    if ((masked.pixel(x, y) & 0xFFFFFF) == 0xC0C0C0) masked.setPixel(x, y, 0);
            dc->drawImage(QRect(33, 50, 190, 105), masked);
        }
    }
}

void CDlgLogon::changeskin() {
    Log().notice("CLogonDlg changeskin()");
    CQZDlgModel::changeskin();
    if (m_cmbAccount) ApplyTexts();
    ChangeBkPath();
    update();
}

void CDlgLogon::SetStatusText(const QString& text) {
    if (m_lblStatus) m_lblStatus->SetLabel(text);
}

QString CDlgLogon::StatusText() const { return m_lblStatus ? m_lblStatus->GetLabel() : QString(); }

// The off-line box is handled apart: switching off is unconditional, while switching on depends on
// the host's permission for the account now in the box.
void CDlgLogon::EnableInputs(bool enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_cmbAccount, m_edtPassword, m_chkRemember, m_chkAuto})
        if (w) w->setEnabled(enable);
    if (m_chkOffline && !enable) m_chkOffline->setEnabled(false);
    if (m_chkOffline && enable) ApplyOfflinePermission(m_setting.Account());
}

void CDlgLogon::ShowAnimation(bool show) {
    m_bAnimationShown = show;
    if (m_gif) m_gif->setVisible(show);
    update();
}

void CDlgLogon::SetStatus(int status) {
    m_nStatus = status;
    ApplyStatusButton();
}

void CDlgLogon::ApplyStatusButton() {
    if (m_nStatus < 0 || m_nStatus > 3) return;
    for (auto& b : m_vecOwnBtn)
        if (b.pCtrl && GetDlgCtrlID(b.pCtrl.get()) == kBtnStatus && size_t(m_nStatus) < m_stateImages.size()) {
            // Entry 0 of the state list is not a status, so status 2 takes entry 3. The size test
            // against the loaded pictures rules out a status the skin has no entry for.
            const QString path = CQZSkin::GetInstance()->m_vecStateInfo[size_t(m_nStatus) + 1].SourcePath;
            b.pCtrl->SetBitmaps(path, path, path, 0xC0C0C0);
            b.pCtrl->update();
        }
}

// Each item keeps the command of its state entry, not of its row, so leaving out the hidden status
// does not shift the others: entry 3 is command 10096 wherever it appears.
std::vector<std::pair<int, QString>> CDlgLogon::StatusMenuItems() const {
    std::vector<std::pair<int, QString>> items;
    const auto& states = CQZSkin::GetInstance()->m_vecStateInfo;
    std::u16string acc = m_setting.Account();
    int mayHide = 0;
    m_app->Query(QZ_HOST_NAME, QZ_PARAM_STATUSHIDE, &acc, &mayHide);
    for (size_t i = 1; i + 1 < states.size(); ++i) {
        const QString text = Text(states[i].TextInfo.toUtf8().constData());
        // The hidden entry is recognised by its displayed text and dropped unless the host answers
        // 1.
        if (text == Text("qz.menu.hide") && mayHide != 1) continue;
        items.emplace_back(kMenuFirst + int(i), text);
    }
    return items;
}

std::unique_ptr<QMenu> CDlgLogon::BuildStatusMenu() {
    auto menu = std::make_unique<QMenu>(this);
    const auto items = StatusMenuItems();
    for (size_t n = 0; n < items.size(); ++n) {
        QAction* a = menu->addAction(items[n].second);
        const int entry = items[n].first - kMenuFirst;
        if (entry >= 1 && size_t(entry - 1) < m_stateImages.size()) a->setIcon(QIcon(m_stateImages[size_t(entry - 1)]));
        const int cmd = items[n].first;
        // A chosen entry takes the same way through OnCommand as the buttons do.
        connect(a, &QAction::triggered, this, [this, cmd] { OnCommand(cmd, BN_CLICKED); });
    }
    return menu;
}

void CDlgLogon::ShowStatusMenu() {
    auto menu = BuildStatusMenu();
    QWidget* btn = GetDlgItem(this, kBtnStatus);
    menu->exec(btn ? btn->mapToGlobal(QPoint(0, btn->height())) : QCursor::pos());
}

bool CDlgLogon::OnCommand(int id, int code) {
    switch (id) {
    case kBtnStatus: ShowStatusMenu(); return true;
    case kBtnLang: OnChoose(true); return true;
    case kBtnSkin: OnChoose(false); return true;
    case kBtnNet: OnNetSetting(); return true;
    case kIdLogon: OnBnClickedBlogon(); return true;
    case kIdOffline:
        // Unticking returns to on-line only if the status is still off-line; a status picked from
        // the menu in the meantime is kept.
        if (m_chkOffline->isChecked()) SetStatus(QZ_STATUS_OFFLINE);
        else if (m_nStatus == QZ_STATUS_OFFLINE) SetStatus(QZ_STATUS_ONLINE);
        return true;
    default: break;
    }
    if (id >= kMenuFirst && id <= kMenuLast) {
        // Undoes the numbering of the menu: 10096 - 10093 - 1 gives status 2. The first and the
        // last id of the range are accepted but leave the status as it is.
        if (id >= kMenuFirst + 1 && id <= kMenuFirst + 4) m_nStatus = id - kMenuFirst - 1;
        ApplyStatusButton();
        return true;
    }
    return CQZDlgModel::OnCommand(id, code);
}

bool CDlgLogon::PreTranslateMessage(QObject* target, QKeyEvent* e) {
    if (e->type() == QEvent::KeyPress && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        // Enter only schedules the press, and returning true keeps the key from being handled any
        // further.
        PressLater(m_timing.enterMs);
        return true;
    }
    return CQZDlgModel::PreTranslateMessage(target, e);
}

// Starting the timer again restarts the wait, so Enter struck twice within the delay makes one
// press.
void CDlgLogon::PressLater(int ms) { m_timerPress.start(ms); }

bool CDlgLogon::event(QEvent* e) {
    // The flag makes this happen on the first paint only, and the zero timer puts the call after
    // that paint.
    if (e->type() == QEvent::Paint && !m_askedForIM && m_app) {
        m_askedForIM = true;
        // The IM module loads once the dialog is on the screen (a sign-in asked before then
        // loads it at once), and the main window makes its controls.
        QTimer::singleShot(0, this, [app = m_app] { app->SignInDialogShown(); });
    }
    if (e->type() == qzplat::CMessageEvent::TypeFor(QZ_LOGON_STATUSTEXT)) {
        if (auto* text = dynamic_cast<CStatusTextEvent*>(e)) {
            SetStatusText(text->text);
            return true;
        }
    }
    return CQZDlgModel::event(e);
}

// For the sign-in messages wParam is the kind the watcher was started for, and lParam of a failure
// is the state or stage that caused it.
bool CDlgLogon::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    switch (msg) {
    case QZ_LOGON_ENDED: OnEnded(int(wParam)); return true;
    case QZ_LOGON_SUCCESS: OnSuccess(); return true;
    case QZ_LOGON_FAILED: OnFailed(int(wParam), int(lParam)); return true;
    default: return CQZDlgModel::OnMessage(msg, wParam, lParam, result);
    }
}

// Without a parent window the message goes nowhere, so callers cannot count on it being handled.
void CDlgLogon::SendToMain(uint32_t msg, uintptr_t w, intptr_t l) {
    if (QWidget* main = parentWidget()) SendMessageTo(main, msg, w, l);
}

void CDlgLogon::ApplyMainStatus(int status) {
    if (m_hooks.setStatus) m_hooks.setStatus(status);
    else m_app->Set(QZ_HOST_NAME, QZ_PARAM_STATUS, nullptr, &status);
}

void CDlgLogon::ShowDownLoadStructure() {
    SetStatusText(Text("logon.begindownloaddepart"));
    // From now on a press of the logon button also sends the IM module a cancel, as
    // OnBnClickedBlogon shows.
    m_bDownloadStarted = true;
}

// A click, the Enter key and the automatic sign-in all end here, for starting as well as for
// cancelling. The checks run in both cases; whether it is a cancel is decided later, in
// EnterSigningIn. A token and an account from an earlier attempt are dropped first.
void CDlgLogon::OnBnClickedBlogon() {
    Log().notice("OnBnClickedBlogon");
    m_app->m_ssoToken.clear();
    std::u16string none;
    m_app->Set(QZ_HOST_NAME, QZ_PARAM_ACCOUNT, nullptr, &none);
    // Once the download has started, every second press sends the cancel: the first posts it and
    // sets the toggle, the next finds it set, clears it and posts nothing.
    if (m_bCancelToggle || !m_bDownloadStarted) {
        m_bCancelToggle = false;
    } else {
        m_app->MessagePro().PostMessageToIM(QZ_IM_LOGIN_CANCEL, 0, 0, true);
        Log().notice("SendMessage to talkhub to Cancel Login!");
        m_bCancelToggle = true;
    }
    const std::u16string account = m_setting.Account();
    if (account.empty()) {
        SetStatusText(Text("logon.blankuser"));
        m_cmbAccount->setFocus();
        return;
    }
    if (m_setting.IsRefusedName(account)) {
        SetStatusText(Text("logon.badaccount"));
        m_cmbAccount->setFocus();
        return;
    }
    if (m_edtPassword->text().isEmpty()) {
        SetStatusText(Text("logon.blankpassword"));
        m_edtPassword->setFocus();
        return;
    }
    if (m_nStatus == QZ_STATUS_OFFLINE) {
        // The disabled button does not stop the Enter key, so a second press during the check is
        // turned away here.
        if (m_bOfflineChecking) return;
        const std::u16string typed = U(m_edtPassword->text());
        const bool started = m_setting.CheckOfflinePasswordLater(
            account, typed, m_chkRemember->isChecked(), [this, typed](bool ok) { OnOfflineChecked(ok, typed); });
        // No answer will come in this case, so it is given at once. The checking flag is still
        // false, and the handler therefore reports the error without touching the controls.
        if (!started) return OnOfflineChecked(false, typed);
        // The verifier's derivation takes a moment; nothing is typed or pressed meanwhile.
        m_bOfflineChecking = true;
        EnableInputs(false);
        m_btnLogon->setEnabled(false);
        return;
    }
    ShowAnimation(true);
    StartPasswordLogin();
    update();
}

void CDlgLogon::OnOfflineChecked(bool ok, const std::u16string& password) {
    // False means that no check was running or that the dialog was closed meanwhile, since OnClose
    // clears the flag. In both cases the controls are left alone and no sign-in starts.
    const bool waited = m_bOfflineChecking;
    m_bOfflineChecking = false;
    if (waited) {
        EnableInputs(true);
        m_btnLogon->setEnabled(true);
    }
    if (!ok) {
        SetStatusText(Text("logon.passworderror"));
        m_edtPassword->setFocus();
        return;
    }
    if (!waited || !isVisible()) return;  // closed meanwhile
    std::u16string typed = password;
    // Save skips the password for the off-line status, so the host has to get it here.
    m_app->Set(QZ_HOST_NAME, QZ_PARAM_PASSWORD, nullptr, &typed);
    ShowAnimation(true);
    StartPasswordLogin();
    update();
}

// A sign-in may go on only after this returns true. Any result but kReady is shown in the status
// line and stops it.
bool CDlgLogon::OpenAccountStores(const std::u16string& account) {
    // Stores are keyed by folder once start-up has given the user-data folder its key;
    // a dialog shown without that start-up opens them as before.
    if (!QZ_Base::StoreKeysRequired()) return true;
    const CStoreKeys::Result result = CStoreKeys::OpenAccount(m_setting.AccountFolder(account));
    if (result == CStoreKeys::kReady) return true;
    SetStatusText(CStoreKeys::Message(result));
    return false;
}

// An address with port 0 is enough for the portal, which passes false, but not for a password
// sign-in. On failure the main window is asked for the network settings once the warning has been
// given.
bool CDlgLogon::CheckServer(bool checkPort) {
    tagServerInfo server;
    m_app->Query(QZ_HOST_NAME, QZ_PARAM_SERVER, nullptr, &server);
    if (!server.address.empty() && (!checkPort || server.port != 0)) return true;
    const QString text = Text("logon.serverwarning");
    if (m_hooks.warn) m_hooks.warn(text);
    else QMessageBox::warning(this, QStringLiteral("QZ"), text);
    SendToMain(QZ_WND_NETSETTING, 0, 0);
    return false;
}

// Works as a switch. The first call locks the inputs, turns the button into a cancel and returns
// true. A call during a sign-in clears the flag, lets the watcher run its closing round and
// returns false, and the caller must then start nothing.
bool CDlgLogon::EnterSigningIn() {
    if (m_bSigningIn) {
        m_bSigningIn = false;  // the cancel: the watcher ends the sign-in
        if (m_watch) m_watch->Round();
        return false;
    }
    EnableInputs(false);
    m_bSigningIn = true;
    m_btnLogon->setText(Text("idbtncancel"));
    return true;
}

void CDlgLogon::SendSignIn(int kind) {
    // The chosen status is applied before the request is posted, so it is already in place when
    // the IM module takes that up.
    ApplyMainStatus(m_nStatus);
    if (m_nStatus == QZ_STATUS_OFFLINE) {
        m_app->MessagePro().PostMessageToIM(QZ_IM_LOGIN_OFFLINE, 0, 0, true);
        // Off-line there is no answer to wait for, so success is posted at once and no watcher
        // starts.
        PostMessageTo(this, QZ_LOGON_SUCCESS, 0, 0);
        return;
    }
    m_app->MessagePro().PostMessageToIM(QZ_IM_LOGIN, 0, 0, true);
    StartWatch(kind);
}

void CDlgLogon::StartPasswordLogin() {
    // The stores are opened only for a new sign-in; when this press is a cancel that step is left
    // out.
    if (!CheckServer(true) || (!m_bSigningIn && !OpenAccountStores(m_setting.Account()))) {
        ShowAnimation(false);
        return;
    }
    m_app->LoginState().Begin(QZ_LOGINKIND_PASSWORD);
    if (!EnterSigningIn()) return;
    // Comes after the cancel test, so cancelling does not rewrite the saved settings.
    m_setting.Save();
    SetStatusText(Text("logon.qzsignin"));
    SendSignIn(QZ_LOGINKIND_PASSWORD);
}

// Reached when a password sign-in is told to use the portal. The IM sign-in is not requested here
// but by the watcher, after the portal has succeeded.
void CDlgLogon::StartPortalLogin() {
    if (!CheckServer(false) || (!m_bSigningIn && !OpenAccountStores(m_setting.Account()))) return;
    m_app->LoginState().SetKind(QZ_LOGINKIND_PORTAL);
    if (m_bSigningIn) {
        EnterSigningIn();
        return;
    }
    Log().notice("Begin Login");
    EnterSigningIn();
    m_setting.Save();
    if (m_nStatus == QZ_STATUS_OFFLINE) return SendSignIn(QZ_LOGINKIND_PORTAL);
    if (m_portal) {
        std::u16string account, password;
        // Both values come from the host, where Save has just put them, so Save has to run first.
        m_app->Query(QZ_HOST_NAME, QZ_PARAM_ACCOUNT, nullptr, &account);
        m_app->Query(QZ_HOST_NAME, QZ_PARAM_PASSWORD, nullptr, &password);
        m_portal->SetHost(m_app);
        m_portal->SetLoginWnd(this);
        m_portal->SetUserInfo(account, password);
        m_portal->SetLoginInfo(m_app->m_portalLogin);
        m_portal->StartLogin();
    }
    StartWatch(QZ_LOGINKIND_PORTAL);
}

// Takes the account from the host and not from the box, and saves no settings, because no password
// was typed.
void CDlgLogon::StartTokenLogin() {
    if (!m_bSigningIn) {
        std::u16string account;
        m_app->Query(QZ_HOST_NAME, QZ_PARAM_ACCOUNT, nullptr, &account);
        if (!OpenAccountStores(account)) return;
    }
    m_app->LoginState().Begin(QZ_LOGINKIND_TOKEN);
    if (!EnterSigningIn()) return;
    SetStatusText(Text("logon.qzsignin"));
    SendSignIn(QZ_LOGINKIND_TOKEN);
}

void CDlgLogon::StartWatch(int kind) {
    // At most one watcher is active; an earlier one is silenced before the new one is made.
    StopWatch();
    m_watch = std::make_unique<CLogonWatch>(*this, kind, m_app->MainWindow() != nullptr);
}

void CDlgLogon::StopWatch() {
    if (!m_watch) return;
    m_watch->Stop();
    m_watch.release()->deleteLater();  // it may be running the round that stops it
}

// Back to the state before a sign-in. The off-line box is not simply enabled: EnableInputs asks
// for the account's permission again.
void CDlgLogon::Reset() {
    m_btnLogon->setEnabled(true);
    m_btnLogon->setText(Text("logon.logontext"));
    m_bSigningIn = false;
    EnableInputs(true);
    ShowAnimation(false);
}

// Handles a cancel and a timeout alike. Whom to tell depends on the kind: the IM module for a
// password, the portal for a portal sign-in.
void CDlgLogon::OnEnded(int kind) {
    StopWatch();
    if (kind == QZ_LOGINKIND_PASSWORD) {
        m_app->MessagePro().SendMessageLoginCancel();
    } else if (kind == QZ_LOGINKIND_PORTAL) {
        Log().notice("Yrb Cancel Login");
        // Read before Cancel is called on the portal. The IM module is told only after a portal
        // success, because its own sign-in does not begin earlier.
        const bool succeeded = m_portal && m_portal->IsFinished() && m_portal->IsSuccess();
        if (m_portal) m_portal->Cancel();
        if (succeeded) m_app->MessagePro().SendMessageLoginCancel();
    }
    ShowAnimation(false);
    SetStatusText(QString());
    Reset();
}

void CDlgLogon::OnSuccess() {
    Log().notice("OnMessageLoginSuccess");
    StopWatch();
    if (m_portal) m_portal->SetLoginWnd(nullptr);
    // The position is taken while the dialog is still open.
    m_rcKept = geometry();
    EndDialog(IDOK);
}

void CDlgLogon::OnFailed(int kind, int state) {
    StopWatch();
    if (kind == QZ_LOGINKIND_PASSWORD && state == CLoginState::kPortal) {
        // Must be cleared first, or StartPortalLogin would take the running sign-in for one to
        // cancel.
        m_bSigningIn = false;
        StartPortalLogin();
        return;
    }
    if (kind == QZ_LOGINKIND_PORTAL && state == 0) {
        if (m_portal) m_portal->Cancel();
    } else if (kind != QZ_LOGINKIND_PASSWORD || state == CLoginState::kFailed) {
        SetStatusText(Text("logon.qzfailed"));
    }
    Reset();
}

// Runs from closeEvent, before the base class closes the window.
void CDlgLogon::OnClose() {
    m_bSigningIn = false;
    m_bOfflineChecking = false;  // its answer starts nothing now
    // The sign-in has already got through, so the watcher is stopped without its closing round and
    // the IM module is not told to cancel.
    if (m_app->LoginState().State() == CLoginState::kPresence) {
        if (m_portal) m_portal->Cancel();
        m_app->LoginState().SetFinished(true);
        StopWatch();
        return;
    }
    // The watcher's last round: the IM module is told to cancel.
    if (m_watch) m_watch->Round();
    StopWatch();
}

void CDlgLogon::closeEvent(QCloseEvent* e) {
    OnClose();
    CQZDlgModel::closeEvent(e);
}

// Serves both buttons. A hook, if set, takes the place of the built-in dialog. A result of -1, or
// the value already in use, changes nothing.
void CDlgLogon::OnChoose(bool language) {
    int current = 0;
    m_app->Query(QZ_HOST_NAME, language ? QZ_PARAM_LANGUAGE : QZ_PARAM_SKIN, nullptr, &current);
    const auto& hook = language ? m_hooks.chooseLanguage : m_hooks.chooseSkin;
    int chosen = -1;
    if (hook) {
        chosen = hook(this, current);
    } else if (language) {
        CDlgLangSet dlg(this, m_app);
        if (dlg.DoModal() == IDOK) chosen = dlg.GetLanguage();
    } else {
        CDlgSkinSet dlg(this, m_app);
        if (dlg.DoModal() == IDOK) chosen = dlg.GetSkin();
    }
    if (chosen < 0 || chosen == current) return;
    int value = chosen;
    if (language) {
        m_app->Set(QZ_HOST_NAME, QZ_PARAM_LANGUAGE, nullptr, &value);
        // -1 stands for the half that is not being changed: the skin here, the language in the
        // other branch.
        CQZSkin::GetInstance()->ChangeSkin(QString(), -1, value);
        changeskin();
        m_app->BroadcastModuleMsg(QZ_BROADCAST_LANGUAGE, value, 0);
    } else {
        CQZSkin::GetInstance()->ChangeSkin(QString(), value, -1);
        changeskin();
        m_app->Set(QZ_HOST_NAME, QZ_PARAM_SKIN, nullptr, &value);
        // The broadcast comes last, when this dialog and the host already have the new value.
        m_app->BroadcastModuleMsg(QZ_BROADCAST_SKINCHANGED, value, 0);
    }
}

void CDlgLogon::OnNetSetting() {
    SendToMain(QZ_WND_NETSETTING, 0, 0);
    // Hands the focus back to the logon button, so the user can go on signing in after the
    // settings.
    m_btnLogon->setFocus();
}
