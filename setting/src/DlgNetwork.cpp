/*
 * Shows the server, proxy and channel settings, tries a connection with them and stores them in
 * the user's network configuration file. OnInitDialog loads the values into the controls, and OnOK
 * builds a new set on top of the loaded one, saves it and then informs the host. A connection test
 * runs beside this: OnTest creates a client, whose notifications are posted to a hidden window and
 * end in OnTestResult, which releases it. The ready flag keeps the first filling of the controls
 * from counting as a user's change.
 */
#include "setting/DlgNetwork.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include <sys/stat.h>

#include "qzbase/AppLog.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzplatform/DataProtection.h"
#include "qzplatform/HiddenWindow.h"
#include "qzui/WndMsg.h"
#include "SettingControls.h"
#include "setting/SettingCommon.h"

namespace setting {

namespace {

constexpr char16_t kSec[] = u"Setting";

// Reads a text key from the one section this dialog uses.
QString Get(const CIniFile& ini, const char16_t* key) {
    return QString::fromStdU16String(ini.GetStringKeyValue(key, kSec));
}

// The file exists with mode 0600 before anything is written to it (writes keep the mode).
void KeepPrivate(const std::u16string& path) {
    const QByteArray file = QString::fromStdU16String(path).toLocal8Bit();
    QFile f(QString::fromStdU16String(path));
    // Opened only when it is missing, because WriteOnly would empty an existing file and lose its
    // other keys. The mode is set in both cases, so an older file with wider access is narrowed
    // too.
    if (!f.exists() && f.open(QIODevice::WriteOnly)) f.close();
    ::chmod(file.constData(), 0600);
}

QLabel* Label(QWidget* parent, int id, const QRect& rect, const char* key) {
    auto* l = MakeChild<QLabel>(parent, id, rect);
    l->setText(LangText(key));
    return l;
}

}  // namespace

// Loading and saving both take the path from here, so they work on the same file. It lies under
// the user files folder and is not the per-account config.ini.
std::u16string NetworkConfigPath() { return QZ_Base::ResolvePath(QZ_Base::GetUserFilesPath(), u"conf/config.ini"); }

// Reads each value with its default, such as port 5200 and an interval of 30. The channel codes
// are 1 for TCP, 0 for UDP and 2 for AUTO, so audio and video start as AUTO and data as TCP.
tagNetValues LoadNetValues(const std::u16string& path) {
    const CIniFile ini(path);
    tagNetValues v;
    v.serverIP = Get(ini, u"ServerIP");
    v.serverPort = ini.GetIntKeyValue(u"ServerPort", kSec, 5200);
    v.reconnectInterval = ini.GetIntKeyValue(u"ReconnectInterval", kSec, 30);
    v.proxyType = ini.GetIntKeyValue(u"ProxyType", kSec, 0);
    v.proxyServerIP = Get(ini, u"ProxyServerIP");
    v.proxyPort = ini.GetIntKeyValue(u"ProxyPort", kSec, 0);
    v.proxyAccount = Get(ini, u"ProxyAccount");
    // The password is stored in protected form; this turns back what SaveNetValues wrote through
    // ProtectSettingValue.
    v.proxyPassword = qzplat::ReadSettingValue(Get(ini, u"ProxyPassword"));
    v.audioMT = ini.GetIntKeyValue(u"AudioMTType", kSec, 2);
    v.videoMT = ini.GetIntKeyValue(u"VideoMTType", kSec, 2);
    v.dataMT = ini.GetIntKeyValue(u"DataMTType", kSec, 1);
    return v;
}

// Writes all the values, and returns false only when a password was given but could not be
// protected. The result says nothing about the file write itself.
bool SaveNetValues(const std::u16string& path, const tagNetValues& v) {
    // The folder must exist before KeepPrivate can create the file, and the file must be private
    // before the password goes into it.
    QDir().mkpath(QFileInfo(QString::fromStdU16String(path)).absolutePath());
    KeepPrivate(path);
    CIniFile ini(path);
    QString sealed;
    bool protectedOk = true;
    if (!v.proxyPassword.isEmpty()) {
        sealed = qzplat::ProtectSettingValue(v.proxyPassword);
        // An empty result means the protection failed. The key is then written empty rather than
        // with the plain password, and the other values are still saved. An empty password skips
        // this and counts as success.
        protectedOk = !sealed.isEmpty();
    }
    ini.SetStringKey(v.serverIP.toStdU16String(), u"ServerIP", kSec);
    ini.SetIntKey(v.serverPort, u"ServerPort", kSec);
    ini.SetIntKey(v.reconnectInterval, u"ReconnectInterval", kSec);
    ini.SetIntKey(v.proxyType, u"ProxyType", kSec);
    ini.SetStringKey(v.proxyServerIP.toStdU16String(), u"ProxyServerIP", kSec);
    ini.SetIntKey(v.proxyPort, u"ProxyPort", kSec);
    ini.SetStringKey(v.proxyAccount.toStdU16String(), u"ProxyAccount", kSec);
    ini.SetStringKey(sealed.toStdU16String(), u"ProxyPassword", kSec);
    ini.SetIntKey(v.audioMT, u"AudioMTType", kSec);
    ini.SetIntKey(v.videoMT, u"VideoMTType", kSec);
    ini.SetIntKey(v.dataMT, u"DataMTType", kSec);
    return protectedOk;
}

// Builds the controls but loads no values; OnInitDialog does that. The host is not the Qt parent,
// it only receives the change message in OnOK.
CDlgNetwork::CDlgNetwork(QWidget* host, tagSettingsBlock* state)
    : CQZDlgEx(IDD, nullptr), m_host(host), m_state(state) {
    SetHitFlag(false);
    resize(430, 470);
    // Takes the test reports as messages. The callback uses this dialog, so the receiver must not
    // outlive it.
    m_receiver = std::make_unique<qzplat::CHiddenWindow>(QStringLiteral("CDlgNetwork"),
                                                         [this](uint32_t msg, uintptr_t w, intptr_t) -> intptr_t {
                                                             if (msg == WM_NET_TESTRESULT) OnTestResult(w);
                                                             return 0;
                                                         });

    auto* sign = MakeChild<QGroupBox>(this, 16006, QRect(12, 34, 406, 108));
    sign->setTitle(LangText("setting.network.signinparam"));
    Label(this, 16009, QRect(24, 58, 120, 22), "setting.network.serveraddr");
    m_server = MakeChild<QLineEdit>(this, IDC_SERVER, QRect(150, 58, 256, 22));
    Label(this, 16010, QRect(24, 84, 120, 22), "setting.network.serverport");
    m_serverPort = MakeChild<QLineEdit>(this, IDC_SERVERPORT, QRect(150, 84, 80, 22));
    Label(this, 16011, QRect(24, 110, 120, 22), "setting.network.connecttime");
    m_interval = MakeChild<QLineEdit>(this, IDC_INTERVAL, QRect(150, 110, 80, 22));

    auto* proxy = MakeChild<QGroupBox>(this, 16007, QRect(12, 150, 406, 140));
    proxy->setTitle(LangText("setting.network.proxysettings"));
    Label(this, 16012, QRect(24, 174, 120, 22), "setting.network.proxytype");
    m_proxyType = MakeChild<QComboBox>(this, IDC_PROXYTYPE, QRect(150, 172, 150, 24));
    m_btnTest = MakeChild<QPushButton>(this, IDC_TEST, QRect(310, 172, 96, 24));
    m_btnTest->setText(LangText("setting.network.connecttest"));
    Label(this, 16013, QRect(24, 204, 120, 22), "setting.network.proxyaddr");
    m_proxy = MakeChild<QLineEdit>(this, IDC_PROXY, QRect(150, 204, 150, 22));
    Label(this, 16014, QRect(306, 204, 40, 22), "setting.network.serverport");
    m_proxyPort = MakeChild<QLineEdit>(this, IDC_PROXYPORT, QRect(350, 204, 56, 22));
    Label(this, 16015, QRect(24, 232, 120, 22), "setting.network.proxyaccount");
    m_account = MakeChild<QLineEdit>(this, IDC_ACCOUNT, QRect(150, 232, 256, 22));
    Label(this, 16016, QRect(24, 260, 120, 22), "setting.network.proxypassword");
    m_password = MakeChild<QLineEdit>(this, IDC_PASSWORD, QRect(150, 260, 256, 22));
    m_password->setEchoMode(QLineEdit::Password);

    auto* adv = MakeChild<QGroupBox>(this, 16008, QRect(12, 298, 406, 110));
    adv->setTitle(LangText("setting.network.advanced options"));
    const int labels[3] = {16017, 16018, 16019};
    const char* keys[3] = {"setting.network.audiochannel", "setting.network.videochannel",
                           "setting.network.datachannel"};
    // Three ids per row in the order TCP, UDP, AUTO. The button for row and kind has the index row
    // * 3 + kind; data over AUTO is 2 * 3 + 2 = 8, id 1160.
    const int ids[9] = {1135, 1139, 1143, 1145, 1148, 1152, 1154, 1156, 1160};
    const char* kinds[3] = {"TCP", "UDP", "AUTO"};
    for (int row = 0; row < 3; ++row) {
        Label(this, labels[row], QRect(24, 322 + 26 * row, 120, 22), keys[row]);
        auto* group = new QButtonGroup(this);  // a click checks one radio of its row
        for (int k = 0; k < 3; ++k) {
            auto* r = MakeChild<QRadioButton>(this, ids[row * 3 + k], QRect(150 + 84 * k, 322 + 26 * row, 80, 22));
            r->setText(QString::fromLatin1(kinds[k]));
            group->addButton(r);
            m_radios[size_t(row * 3 + k)] = r;
            connect(r, &QRadioButton::clicked, this, [this] { Counted(); });
        }
    }
    m_btnOK = MakeChild<QPushButton>(this, IDC_OK, QRect(240, 426, 84, 28));
    m_btnOK->setText(LangText("idbtnok"));
    m_btnCancel = MakeChild<QPushButton>(this, IDC_CANCEL, QRect(334, 426, 84, 28));
    m_btnCancel->setText(LangText("idbtncancel"));
    for (QPushButton* b : {m_btnTest, m_btnOK, m_btnCancel}) qzui::SendCommandOnClick(b);

    // Allows digits only, but also an empty text or a number too large for int; Number deals with
    // those.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (QLineEdit* e : {m_serverPort, m_proxyPort, m_interval}) e->setValidator(digits);
    for (QLineEdit* e : {m_server, m_proxy, m_proxyPort, m_account, m_password, m_serverPort})
        connect(e, &QLineEdit::textChanged, this, [this] { Counted(); });
    // This also fires while OnInitDialog fills the list, since the first added item becomes
    // current; Counted ignores it until the dialog is ready.
    connect(m_proxyType, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        EnableProxyEdits();
        Counted();
    });
}

CDlgNetwork::~CDlgNetwork() {
    // The client goes first: after Release no notification can reach the receiver.
    ReleaseClient();
    m_receiver.reset();
}

// Null when the control with that id is not a line edit.
QLineEdit* CDlgNetwork::Edit(int id) const { return qobject_cast<QLineEdit*>(qzui::GetDlgItem(this, id)); }

bool CDlgNetwork::OnInitDialog() {
    CQZDlgEx::OnInitDialog();
    SetTitleImage(256);
    setWindowTitle(LangText("setting.network.title"));
    m_values = LoadNetValues(NetworkConfigPath());
    m_server->setText(m_values.serverIP);
    m_serverPort->setText(QString::number(m_values.serverPort));
    m_interval->setText(QString::number(m_values.reconnectInterval));
    // The limit also cuts a text that is already there: a stored 1200 is shown as 120.
    m_interval->setMaxLength(3);
    m_proxyType->addItem(LangText("setting.network.noproxy"));
    m_proxyType->addItem(LangText("setting.network.httpproxy"));
    m_proxyType->addItem(LangText("setting.network.sock5proxy"));
    m_proxyType->addItem(QStringLiteral("HTTP Tunnel"));
    // A stored type outside 0 to 3 selects nothing. OnOK sees the index -1 and keeps the stored
    // number.
    m_proxyType->setCurrentIndex(m_values.proxyType >= 0 && m_values.proxyType < 4 ? m_values.proxyType : -1);
    m_proxy->setText(m_values.proxyServerIP);
    m_account->setText(m_values.proxyAccount);
    m_password->setText(m_values.proxyPassword);
    m_proxyPort->setText(QString::number(m_values.proxyPort));
    EnableProxyEdits();
    const int codes[3] = {m_values.audioMT, m_values.videoMT, m_values.dataMT};
    for (int row = 0; row < 3; ++row) {
        // Translates the stored code to the button's column: 1 to 0 (TCP), 0 to 1 (UDP), 2 to 2
        // (AUTO). With an unknown code no button is checked, and OnOK leaves that code alone.
        const int kind = codes[row] == 1 ? 0 : codes[row] == 0 ? 1 : codes[row] == 2 ? 2 : -1;
        if (kind >= 0) Radio(row, kind)->setChecked(true);
    }
    m_server->setFocus();
    m_server->selectAll();
    // Set last, after the controls have been filled, because setting their texts fires the same
    // signals as typing.
    m_bReady = true;
    return true;
}

// Runs on the signals of the controls connected to it. The flag it sets decides whether OnOK sends
// the change message to the host.
void CDlgNetwork::Counted() {
    if (!m_bReady) return;
    m_bChanged = true;
    m_btnOK->setEnabled(true);
}

void CDlgNetwork::EnableProxyEdits() {
    const int type = m_proxyType->currentIndex();
    // Types 1 (HTTP) and 2 (SOCKS5) use the four proxy fields; no proxy, HTTP Tunnel and no
    // selection switch them off. ProxyCheck, OnTest and OnOK test the same pair and must change
    // together with this.
    const bool on = type == 1 || type == 2;
    for (QLineEdit* e : {m_proxy, m_proxyPort, m_account, m_password}) e->setEnabled(on);
}

// Returns the previous value when the text is empty or does not fit an int. OnTest passes -1 as
// previous, so that an unreadable port fails its range check.
int CDlgNetwork::Number(QLineEdit* edit, int previous) {
    bool ok = false;
    const int n = edit->text().toInt(&ok);
    return ok ? n : previous;
}

// Shows the error itself, so callers just stop on false. Types without proxy fields pass
// unchecked; otherwise an address and a port from 1 to 65534 are required.
bool CDlgNetwork::ProxyCheck(int type, const QString& address, int port) {
    if (type != 1 && type != 2) return true;
    if (!address.isEmpty() && port >= 1 && port <= 65534) return true;
    Prompter().Show(this, "setting.network.proxyparaerror");
    return false;
}

// Tests what the controls hold now, saved or not. Both ports are checked before the client is
// made, which keeps the later casts to uint16_t from cutting them.
void CDlgNetwork::OnTest() {
    const QString server = m_server->text();
    const int port = Number(m_serverPort, -1);
    if (server.isEmpty() || port < 1 || port > 65534) {
        Prompter().Show(this, "setting.network.serverparaerror");
        return;
    }
    const int type = m_proxyType->currentIndex();
    const int proxyPort = Number(m_proxyPort, -1);
    if (!ProxyCheck(type, m_proxy->text(), proxyPort)) return;
    // One test at a time: the client exists until its result has been handled.
    if (m_client) return;
    Log().info("CDlgNetwork::OnTest");
    const bool viaProxy = type == 1 || type == 2;
    // Without an HTTP or SOCKS5 proxy the client gets type 0 and empty proxy data, even if the
    // disabled fields still hold text.
    m_client = CreateTcpClient(*this, server.toStdString(), uint16_t(port), viaProxy ? type : 0,
                               viaProxy ? m_proxy->text().toStdString() : std::string(),
                               viaProxy ? uint16_t(proxyPort) : uint16_t(0),
                               viaProxy ? m_account->text().toStdString() : std::string(),
                               viaProxy ? m_password->text().toStdString() : std::string());
    // The button stays usable when no client was created, since no report would come to enable it
    // again.
    if (m_client) m_btnTest->setEnabled(false);
}

// Posted rather than handled here, so that the client's notification can return before
// OnTestResult releases the client.
void CDlgNetwork::OnTcpClientNotifyConnected() { m_receiver->PostMessage(WM_NET_TESTRESULT, 0, 0); }

void CDlgNetwork::OnTcpClientNotifyDisconnected() { m_receiver->PostMessage(WM_NET_TESTRESULT, 1, 0); }

// May be called with no client; the pointer is cleared so that a second call does nothing.
void CDlgNetwork::ReleaseClient() {
    if (!m_client) return;
    m_client->Release();
    m_client = nullptr;
}

void CDlgNetwork::OnTestResult(uintptr_t failed) {
    // A second report of the same test (closed after connected) finds no client.
    if (!m_client) return;
    // Released before the message box opens, because the box runs its own event loop and a late
    // report could arrive in it. The button is enabled only after the box is closed.
    ReleaseClient();
    Prompter().Show(this, failed == 0 ? "setting.network.connectok" : "setting.network.connectfailed");
    m_btnTest->setEnabled(true);
}

void CDlgNetwork::OnOK() {
    // Starts from the loaded values, so whatever is not taken from a control below keeps its
    // stored value.
    tagNetValues v = m_values;
    v.serverIP = m_server->text();
    v.serverPort = Number(m_serverPort, v.serverPort);
    v.reconnectInterval = Number(m_interval, v.reconnectInterval);
    const int type = m_proxyType->currentIndex();
    if (type == 1 || type == 2) {
        const int proxyPort = Number(m_proxyPort, v.proxyPort);
        // A refused proxy stops here, before anything is written, and the dialog stays open.
        if (!ProxyCheck(type, m_proxy->text(), proxyPort)) return;
        // The proxy fields are taken over only for the types that use them. Switching to no proxy
        // therefore keeps the stored address, account and password for later.
        v.proxyServerIP = m_proxy->text();
        v.proxyAccount = m_account->text();
        v.proxyPassword = m_password->text();
        v.proxyPort = proxyPort;
    }
    if (type >= 0) v.proxyType = type;
    int* codes[3] = {&v.audioMT, &v.videoMT, &v.dataMT};
    for (int row = 0; row < 3; ++row) {
        // A row with no checked button leaves its code as loaded.
        if (Radio(row, 0)->isChecked()) *codes[row] = 1;
        else if (Radio(row, 1)->isChecked()) *codes[row] = 0;
        else if (Radio(row, 2)->isChecked()) *codes[row] = 2;
    }
    QDir().mkpath(QString::fromStdU16String(QZ_Base::UserFilePath(u"Account")));
    // The file is written before the state record is marked and the host is told, so that a host
    // reading it in response finds the new values.
    const bool sealed = SaveNetValues(NetworkConfigPath(), v);
    m_values = v;
    if (m_state) m_state->domainReread = 1;
    Log().info("CDlgNetwork::OnOK");
    // The settings are saved even so, only without the password; the user is told and the dialog
    // still closes with IDOK.
    if (!sealed) Prompter().Show(this, "setting.network.nosecretstore");
    m_change.flags[5] = 1;
    // Sent only after a counted change. The message carries a pointer to a member, so it has to be
    // handled while this dialog still exists.
    if (m_bChanged && m_host) qzui::SendMessageTo(m_host, WM_SETTING_CHANGED, reinterpret_cast<uintptr_t>(&m_change), 0);
    EndDialog(IDOK);
}

// Writes nothing; a test still running is ended by the destructor.
void CDlgNetwork::OnCancel() { EndDialog(IDCANCEL); }

bool CDlgNetwork::OnCommand(int id, int code) {
    switch (id) {
    case IDC_TEST: OnTest(); return true;
    case IDC_OK: OnOK(); return true;
    case IDC_CANCEL: OnCancel(); return true;
    default: return CQZDlgEx::OnCommand(id, code);
    }
}

bool CDlgNetwork::PreTranslateMessage(QObject* target, QKeyEvent* e) {
    // Enter on either key block acts as OK whichever control has the focus, even the test button,
    // and is not passed on.
    if (e->type() == QEvent::KeyPress && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        OnOK();
        return true;
    }
    return CQZDlgEx::PreTranslateMessage(target, e);
}

// The dialog lives on the stack, so by the time this returns its client and receiver are gone.
int RunNetworkDialog(QWidget* host, tagSettingsBlock* state) {
    CDlgNetwork dlg(host, state);
    return dlg.DoModal();
}

}  // namespace setting
