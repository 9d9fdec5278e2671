#include "SnsWindows.h"

#include <QCloseEvent>

#include <algorithm>

#include "ImLang.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "qzui/HtmlCtrlEx.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::history {

namespace {

int LeadingNumber(const QString& text) {
    qint64 n = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') break;
        n = std::min<qint64>(n * 10 + (c.unicode() - u'0'), kMaxPopupSide);
    }
    return static_cast<int>(n);
}

}  // namespace

tagSnsRel ParseSnsRel(const QString& rel) {
    tagSnsRel r;
    const qsizetype hash = rel.lastIndexOf(u'#');
    const QString size = hash < 0 ? rel : rel.mid(hash + 1);
    if (hash >= 0) r.address = rel.left(hash);
    const qsizetype dash = size.indexOf(u'-');
    if (dash < 0) {
        r.height = LeadingNumber(size);
    } else {
        r.width = LeadingNumber(size.left(dash));
        r.height = LeadingNumber(size.mid(dash + 1));
    }
    return r;
}

QRect SnsPopupRect(int viewLeft, int viewRight, int top, QSize size, const QRect& screen) {
    const int w = std::min(size.width(), screen.width()), h = std::min(size.height(), screen.height());
    const int x = viewLeft > 299 ? viewLeft - 30 - w : viewRight + 3;
    QRect r(x, top, w, h);
    if (!screen.isValid()) return r;
    r.moveLeft(std::clamp(r.left(), screen.left(), screen.right() + 1 - w));
    r.moveTop(std::clamp(r.top(), screen.top(), screen.bottom() + 1 - h));
    return r;
}

QString SnsSearchUrl(const QString& base, const QString& keyword) {
    return base + QStringLiteral("/index.php/Qzweibo/searchmember/keyword/") +
           QString::fromStdU16String(QZ_Base::UrlEncode(keyword.toUtf8().toStdString()));
}

CBrowserDlg::CBrowserDlg(unsigned idd, QSize size, int browserId, QWidget* parent)
    : CQZDlgEx(idd, parent), m_size(size), m_browserId(browserId) {
    resize(size);
}

CBrowserDlg::~CBrowserDlg() {
    delete m_browser;  // the browser goes before the window
    m_browser = nullptr;
}

bool CBrowserDlg::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    CQZDlgEx::OnInitDialog();
    resize(m_size);
    m_browser = new qzui::CHtmlCtrlEx(this);
    m_browser->setObjectName(QString::number(m_browserId));
    m_browser->SetGetMsgWnd(this);
    m_browser->setGeometry(2, 28, width() - 4, height() - 30);
    m_browser->show();
    return true;
}

void CBrowserDlg::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    if (m_browser) m_browser->setGeometry(2, 28, width() - 4, height() - 30);
}

CDlgSnsSearchUser::CDlgSnsSearchUser(SsoTran sso, Closed closed, QWidget* parent)
    : CBrowserDlg(IDD, QSize(kWidth, kHeight), IDC_BROWSER, parent), m_sso(std::move(sso)), m_closed(std::move(closed)) {}

bool CDlgSnsSearchUser::OnInitDialog() {
    CBrowserDlg::OnInitDialog();
    setWindowTitle(LangText("qz.snssearchuser"));
    return true;
}

QString CDlgSnsSearchUser::OpenRvsUrl(const QString& base, const QString& keyword) {
    const QString sso = m_sso ? m_sso(base) : base;
    if (!Browser()) return QString();
    const QString url = SnsSearchUrl(sso, keyword);
    TalkhubLog().info("CDlgSnsSearchUser::OpenRvsUrl(). RstUrl = %s", url.toUtf8().constData());
    Browser()->Navigate(QUrl(url));
    return url;
}

void CDlgSnsSearchUser::closeEvent(QCloseEvent* e) {
    CQZDlgEx::closeEvent(e);
    if (e->isAccepted() && m_closed) m_closed();
}

}  // namespace talkhub::history
