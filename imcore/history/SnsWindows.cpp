/*
 * Hosts a browser in a dialog and loads addresses that first pass through a sign-on callback.
 * CBrowserDlg does the shared work: OnInitDialog makes the browser, resizeEvent keeps it fitted,
 * and Load signs on, builds, logs and navigates. CDlgSnsSearchUser adds its size, its ids and the
 * search path. Load needs OnInitDialog to have run, since it returns an empty string while there
 * is no browser.
 */
#include "SnsWindows.h"

#include <QCloseEvent>

#include "ImLang.h"
#include "TalkhubWebParts.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "qzui/HtmlCtrlEx.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::history {

QString SnsSearchUrl(const QString& base, const QString& keyword) {
    return base + QStringLiteral("/index.php/Qzweibo/searchmember/keyword/") +
           QString::fromStdU16String(QZ_Base::UrlEncode(keyword.toUtf8().toStdString()));
}

CBrowserDlg::CBrowserDlg(const tagBrowserSpec& spec, SsoTran sso, Closed closed, QWidget* parent)
    : CQZDlgEx(spec.idd, parent), m_spec(spec), m_sso(std::move(sso)), m_closed(std::move(closed)) {
    resize(spec.size);
}

CBrowserDlg::~CBrowserDlg() {
    delete m_browser;  // the browser goes before the window
    m_browser = nullptr;
}

bool CBrowserDlg::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    CQZDlgEx::OnInitDialog();
    resize(m_spec.size);
    setWindowTitle(LangText(m_spec.titleKey));
    // The browser comes with the module's web views; without them the window stays empty.
    const WebParts* parts = LoadWebParts();
    m_browser = parts ? static_cast<qzui::CHtmlCtrlEx*>(parts->makeHtmlCtrl(this, this)) : nullptr;
    if (!m_browser) return true;
    m_browser->setObjectName(QString::number(m_spec.browserId));
    // At 800 by 520 this gives 796 by 490: a 2-pixel border left, right and below, and 28 pixels
    // above. resizeEvent repeats the same sums, so change both together.
    m_browser->setGeometry(2, 28, width() - 4, height() - 30);
    m_browser->show();
    return true;
}

void CBrowserDlg::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    if (m_browser) m_browser->setGeometry(2, 28, width() - 4, height() - 30);
}

void CBrowserDlg::closeEvent(QCloseEvent* e) {
    CQZDlgEx::closeEvent(e);
    // The base handler may refuse the close, and then the owner must not hear of it. The owner may
    // delete the dialog in reply, so nothing should follow this call.
    if (e->isAccepted() && m_closed) m_closed();
}

QString CBrowserDlg::Load(const char* name, const QString& address, const std::function<QString(const QString&)>& make) {
    const QString sso = m_sso ? m_sso(address) : address;
    if (!m_browser) return QString();
    const QString url = make(sso);
    // The signed-on address carries the portal's cookie: only its scheme and host are logged.
    const QUrl parsed(url);
    TalkhubLog().info("%s::OpenRvsUrl(). RstUrl = %s://%s", name, parsed.scheme().toUtf8().constData(),
                      parsed.host().toUtf8().constData());
    LoadWebParts()->navigate(m_browser, QUrl(url));
    return url;
}

CDlgSnsSearchUser::CDlgSnsSearchUser(SsoTran sso, Closed closed, QWidget* parent)
    : CBrowserDlg({IDD, QSize(kWidth, kHeight), IDC_BROWSER, "qz.snssearchuser"}, std::move(sso), std::move(closed),
                  parent) {}

QString CDlgSnsSearchUser::OpenRvsUrl(const QString& base, const QString& keyword) {
    // Sign-on sees only the base; the keyword path is appended to what it returns.
    return Load("CDlgSnsSearchUser", base, [&](const QString& sso) { return SnsSearchUrl(sso, keyword); });
}

}  // namespace talkhub::history
