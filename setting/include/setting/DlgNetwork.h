#pragma once
// The network dialog: server address and port, reconnect interval, proxy, channel
// transports, and a connection test through the chosen proxy. Its settings live in the
// global conf/config.ini of the user-data folder; the proxy password only in protected form.
#include <QString>

#include <array>
#include <memory>

#include "netio/TcpClient.h"
#include "qzmodule/QZHostTypes.h"
#include "qzui/QZDlgEx.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qzplat {
class CHiddenWindow;
}

namespace setting {

// The stored network settings.
struct tagNetValues {
    QString serverIP;
    int serverPort = 5200;
    int reconnectInterval = 30;
    int proxyType = 0;  // 0 none, 1 HTTP, 2 SOCKS5, 3 "HTTP Tunnel"
    QString proxyServerIP;
    int proxyPort = 0;
    QString proxyAccount;
    QString proxyPassword;  // in the clear in memory only
    int audioMT = 2, videoMT = 2, dataMT = 1;  // 1 TCP, 0 UDP, 2 automatic
};

// conf/config.ini of the user-data folder.
std::u16string NetworkConfigPath();
// Reads every key with its default; a protected password is opened, a plain one read as it stands.
tagNetValues LoadNetValues(const std::u16string& path);
// Writes the eleven keys in order, the password protected; false when the password could not
// be protected (its key is then written empty). The file is kept at mode 0600.
bool SaveNetValues(const std::u16string& path, const tagNetValues& v);

class CDlgNetwork : public qz::UI::Dialogs::CQZDlgEx, public ITcpClientNotify {
    Q_OBJECT
public:
    enum { IDD = 141 };
    enum : int {
        IDC_SERVER = 1013, IDC_SERVERPORT = 1042, IDC_INTERVAL = 1052, IDC_PROXYTYPE = 1044,
        IDC_TEST = 2003, IDC_PROXY = 1019, IDC_PROXYPORT = 1045, IDC_ACCOUNT = 1022,
        IDC_PASSWORD = 1048, IDC_OK = 16048, IDC_CANCEL = 16049,
    };
    CDlgNetwork(QWidget* host, tagSettingsBlock* state);
    ~CDlgNetwork() override;

    // The radios of a row (0 audio, 1 video, 2 data) in the order TCP, UDP, AUTO.
    QRadioButton* Radio(int row, int kind) const { return m_radios[size_t(row * 3 + kind)]; }
    QLineEdit* Edit(int id) const;
    QComboBox* ProxyTypeList() const { return m_proxyType; }
    QPushButton* TestButton() const { return m_btnTest; }
    bool IsChanged() const { return m_bChanged; }
    bool IsTesting() const { return m_client != nullptr; }
    const tagSettingChange& ChangeRecord() const { return m_change; }

    void OnTest();
    void OnOK();
    void OnCancel();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool PreTranslateMessage(QObject* target, QKeyEvent* e) override;

    void OnTcpClientNotifyConnected() override;
    void OnTcpClientNotifyDisconnected() override;
    bool OnTcpClientNotifyValidate(uint32_t, const char*, int) override { return false; }
    bool OnTcpClientNotifyReceivedFrame(const char*, int) override { return false; }

private:
    void Counted();
    void EnableProxyEdits();
    bool ProxyCheck(int type, const QString& address, int port);
    void OnTestResult(uintptr_t failed);
    void ReleaseClient();
    static int Number(QLineEdit* edit, int previous);

    QWidget* m_host;
    tagSettingsBlock* m_state;
    bool m_bReady = false;
    bool m_bChanged = false;
    tagSettingChange m_change;
    ITcpClient* m_client = nullptr;
    std::unique_ptr<qzplat::CHiddenWindow> m_receiver;  // gets 2025 from the I/O thread
    tagNetValues m_values;
    QLineEdit* m_server;
    QLineEdit* m_serverPort;
    QLineEdit* m_interval;
    QComboBox* m_proxyType;
    QLineEdit* m_proxy;
    QLineEdit* m_proxyPort;
    QLineEdit* m_account;
    QLineEdit* m_password;
    QPushButton* m_btnTest;
    QPushButton* m_btnOK;
    QPushButton* m_btnCancel;
    std::array<QRadioButton*, 9> m_radios{};
};

// NetDoModal's work: the dialog run modally on the caller's thread.
int RunNetworkDialog(QWidget* host, tagSettingsBlock* state);

}  // namespace setting
