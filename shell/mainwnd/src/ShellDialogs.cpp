/*
 * Builds an about box and a close confirmation, and reads the product details that the first one
 * shows. The about box collects its texts when it initialises, paints them by hand, and notes
 * while painting where the web link lies, so that later mouse moves and clicks can be tested
 * against that rectangle. Its opening is an animated mask laid over the shape the base class sets.
 * The confirmation turns the chosen radio button into a flag and, when asked to remember it, into
 * a stored setting.
 */
#include "qzmain/ShellDialogs.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QUrl>
#include <QVariantAnimation>

#include <algorithm>

#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZModule.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/XPButton.h"
#include "srvlink/DBOrgRecords.h"

namespace qzmain {

namespace {
constexpr int kIdAboutOk = 1165;
constexpr int kIdTip = 1166, kIdMin = 1167, kIdExit = 1168, kIdNoAsk = 1169, kIdOk = 1074, kIdCancel = 1044;
constexpr COLORREF kLinkHover = 0xFF0000, kLinkNormal = 0xD1C136;

QString Text(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromUtf8(key)); }

// The result stays empty when there is no host or the query fills nothing in, so callers test for
// an empty string.
QString HostText(IQZApp* host, int id) {
    std::u16string value;
    if (host) host->Query(QZ_HOST_NAME, id, nullptr, &value);
    return QString::fromStdU16String(value);
}

std::shared_ptr<QFont> LangFont(int kind) { return CQZSkin::GetInstance()->GetLangFontInfo(kind, 1); }

// Uses the widget's current size, so call it after the last resize. With no screen at all the
// widget stays where it is.
void CentreOnScreen(QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

CXPButton* MakeButton(QWidget* parent, int id, const QString& caption, const QRect& rect) {
    auto* b = new CXPButton(parent);
    b->Create(caption, qzui::WS_CHILD | qzui::WS_VISIBLE, rect, parent, id);
    return b;
}
}  // namespace

// Each key is looked up in the user's file first and in the product file when the user's value is
// missing or blank, so one result can mix values from both files.
tagProductInfo ReadProductInfo(const std::u16string& userConfig, const std::u16string& productConfig) {
    CIniFile user(userConfig), product(productConfig);
    const auto value = [&](const char16_t* key) {
        std::u16string v = user.GetWholeStringKeyValue(key, u"Config", u"");
        if (QString::fromStdU16String(v).trimmed().isEmpty()) v = product.GetWholeStringKeyValue(key, u"Config", u"");
        return QString::fromStdU16String(v).trimmed();
    };
    tagProductInfo info;
    info.version = value(u"Version");
    // Trailing slashes are cut below so that a path can be joined on with a single slash:
    // "host/a//" becomes "host/a".
    info.url = value(u"ProductUrl");
    while (info.url.endsWith(QLatin1Char('/'))) info.url.chop(1);
    info.notice = value(u"ProductNotice");
    info.help = value(u"HelpUrl");
    return info;
}

tagProductInfo ReadProductInfo() {
    return ReadProductInfo(QZ_Base::UserFilePath(u"conf/config.ini"),
                           QZ_Base::ResolvePath(QZ_Base::GetAppPath(), u"conf/product.ini"));
}

// An empty base gives an empty string, which tells the caller that there is no page to open,
// instead of a path without a host.
QString FeedBackUrl(const QString& productUrl) {
    QString base = productUrl.trimmed();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base.isEmpty() ? QString() : base + QStringLiteral("/Help/FeedBack.aspx");
}

// ---- about ----

CDlgAbout::CDlgAbout(QWidget* parent, IQZApp* host) : CQZDlgEx(100, parent), m_host(host) {
    // Held in a function object that OnLButtonDown tests before calling; with an empty one a click
    // on the link does nothing.
    openUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    // Without tracking, moves arrive only while a button is held, and the link's hover colour
    // would not follow the pointer.
    setMouseTracking(true);
}

// The host's answer wins; the version from the ini files stands in when the host is absent or
// answers with blanks.
QString CDlgAbout::VersionLine() const {
    std::u16string version;
    if (m_host) m_host->Query(QZ_HOST_NAME, QZ_PARAM_VERSION, nullptr, &version);
    QString v = QString::fromStdU16String(version).trimmed();
    if (v.isEmpty()) v = m_product.version;
    // Both values go in through one arg call, so a "%2" inside the skin's text is not taken for a
    // placeholder.
    return QStringLiteral("%1  V%2").arg(Text("verion.tooltiptext"), v);
}

// Gives the centred part to show at the current progress. At 0.5 a box of 345 by 234 shows 172 by
// 117 at (86, 58). The size is kept at 1 or more because an empty region given to setMask counts
// as no mask and would show the whole box.
QRect CDlgAbout::OpenedArea() const {
    if (!IsOpening()) return rect();
    const int w = std::max(1, int(width() * m_openShown)), h = std::max(1, int(height() * m_openShown));
    return QRect(QPoint((width() - w) / 2, (height() - h) / 2), QSize(w, h));
}

void CDlgAbout::SetShape() {
    CQZDlgEx::SetShape();
    // The base has just set its own mask, and the opening area is cut out of that. If the base
    // left none, the area is used alone, since intersecting with an empty region would give an
    // empty one.
    if (IsOpening()) setMask(mask().isEmpty() ? QRegion(OpenedArea()) : mask().intersected(OpenedArea()));
}

// Opens from its centre: the shown part of the window grows to the whole box.
void CDlgAbout::showEvent(QShowEvent* e) {
    CQZDlgEx::showEvent(e);
    // Made on the first show and reused by later ones; the box owns it as its parent.
    if (!m_opening) {
        m_opening = new QVariantAnimation(this);
        m_opening->setDuration(kOpenMs);
        m_opening->setStartValue(0.0);
        m_opening->setEndValue(1.0);
        connect(m_opening, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            // A value reported outside a run must not reshape the box.
            if (m_opening->state() != QAbstractAnimation::Running) return;
            // The last step is held just under 1; the full value is set by the finished handler
            // together with dropping the mask.
            m_openShown = std::min(v.toDouble(), 0.999);
            SetShape();
        });
        connect(m_opening, &QVariantAnimation::finished, this, [this] {
            m_openShown = 1.0;
            clearMask();
            update();
            // What the box draws, for a screen reader, once it is open.
            setAccessibleDescription(Lines());
        });
    }
    // A new show starts over. The shape is shrunk before the run begins, so the whole box does not
    // appear ahead of the first step.
    m_opening->stop();
    m_openShown = 0.0;
    SetShape();
    m_opening->start();
}

CDlgAbout::~CDlgAbout() = default;

bool CDlgAbout::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    CQZDlgEx::OnInitDialog();
    resize(345, 234);
    setWindowTitle(Text("qz.about.title"));
    m_product = ReadProductInfo();
    m_btnOk = MakeButton(this, kIdAboutOk, Text("qz.about.ok"), QRect(265, 196, 70, 24));
    const QString company = HostText(m_host, QZ_PARAM_COMPANY);
    if (!company.isEmpty()) {
        QString format = Text("qz.about.copyrightto");
        // The skin's text marks the company's place with "%s". A text without the mark is replaced
        // by the bare mark, so the name still appears.
        if (!format.contains(QLatin1String("%s"))) format = QStringLiteral("%s");
        m_strCompany = format.replace(QStringLiteral("%s"), company);
        // The company takes one more text row, and rows in DoOwnDraw are 18 apart: the box grows
        // from 234 to 252 and the button moves down from 196 to 214.
        resize(width(), height() + 18);
        m_btnOk->move(m_btnOk->x(), m_btnOk->y() + 18);
    }
    CentreOnScreen(this);
    return true;
}

// Mirrors the rows that DoOwnDraw paints. A row added there has to be added here too, or the
// accessible description falls behind the picture.
QString CDlgAbout::Lines() const {
    QStringList lines{VersionLine(), Text("qz.about.productnet") + m_product.url, Text("qz.about.copyright")};
    if (!m_strCompany.isEmpty()) lines << m_strCompany;
    if (!m_product.notice.isEmpty()) lines << m_product.notice;
    return lines.join(QLatin1Char('\n'));
}

bool CDlgAbout::OnCommand(int id, int code) {
    if (id == kIdAboutOk) {
        EndDialog(IDOK);
        return true;
    }
    return CQZDlgEx::OnCommand(id, code);
}

// Painting also sets m_rcLink, so the link reacts to the mouse only after the box has been
// painted. A missing picture is skipped and the texts are still drawn.
void CDlgAbout::DoOwnDraw(QPainter* dc, QRect rect) {
    (void)rect;
    const QImage picture(CQZSkin::GetInstance()->m_strAppPath + QStringLiteral("/Res/maindlg/qz_about.bmp"));
    if (!picture.isNull()) dc->drawImage(QPoint(0, 26), picture);
    dc->save();
    dc->setBackgroundMode(Qt::TransparentMode);
    if (auto f = LangFont(1)) dc->setFont(*f);
    dc->setPen(Qt::black);
    auto text = [dc](int x, int y, const QString& s) {
        // y is the top of the line, as a window's text drawing takes it.
        dc->drawText(QPoint(x, y + dc->fontMetrics().ascent()), s);
    };
    text(10, 108, VersionLine());
    const QString productNet = Text("qz.about.productnet");
    text(10, 126, productNet);
    // Measured before the link's own font is set below, so the address starts right where its
    // label ends.
    const int linkX = 10 + dc->fontMetrics().horizontalAdvance(productNet);
    text(10, 144, Text("qz.about.copyright"));
    if (!m_strCompany.isEmpty()) text(10, 162, m_strCompany);
    // Row 162 belongs to the company if there is one; the notice then moves down to 180.
    if (!m_product.notice.isEmpty()) text(10, m_strCompany.isEmpty() ? 162 : 180, m_product.notice);
    if (!m_product.url.isEmpty()) {
        if (auto f = LangFont(3)) dc->setFont(*f);
        dc->setPen(QZColorToQColor(m_bHover ? kLinkHover : kLinkNormal));
        text(linkX, 126, m_product.url);
        const QFontMetrics fm = dc->fontMetrics();
        m_rcLink = QRect(QPoint(linkX, 131), QSize(fm.horizontalAdvance(m_product.url), fm.height()));
    } else {
        // An empty rectangle contains no point, so without an address neither hover nor click can
        // hit the link.
        m_rcLink = QRect();
    }
    dc->restore();
}

void CDlgAbout::OnMouseMove(const QPoint& client, const QPoint& screen) {
    CQZDlgEx::OnMouseMove(client, screen);
    const bool inside = m_rcLink.contains(client);
    // Repaints when the pointer crosses the link's border, not on each move.
    if (inside != m_bHover) {
        m_bHover = inside;
        update();
    }
}

void CDlgAbout::OnLButtonDown(const QPoint& client, const QPoint& screen) {
    if (m_rcLink.contains(client) && !m_product.url.isEmpty()) {
        // The address comes from an ini file, so just http and https are passed on. A click on a
        // link with another scheme is still used up and does not reach the base class.
        const QString scheme = QUrl(m_product.url).scheme().toLower();
        if ((scheme == u"http" || scheme == u"https") && openUrl) openUrl(m_product.url);
        return;
    }
    CQZDlgEx::OnLButtonDown(client, screen);
}

// ---- close confirmation ----

CDlgConfirmClose::CDlgConfirmClose(QWidget* parent, IQZApp* host, int* isExit)
    : CQZDlgEx(227, parent), m_host(host), m_isExit(isExit) {
    setWindowTitle(Text("qz.comfirmclose.confirm"));
}

CDlgConfirmClose::~CDlgConfirmClose() = default;

bool CDlgConfirmClose::OnInitDialog() {
    SetSysbtnStyle(257);
    SetTitleImage(4096);
    CQZDlgEx::OnInitDialog();
    resize(296, 153);
    auto* tip = new CHyperLink(this);
    tip->Create(QRect(20, 36, 260, 20), this);
    tip->SetHasLink(false);
    qzui::SetDlgCtrlID(tip, kIdTip);
    tip->SetLabel(Text("qz.closeconfirm.tip"));
    auto radio = [this](int id, const char* key, int y) {
        auto* r = new QRadioButton(Text(key), this);
        r->setGeometry(30, y, 250, 20);
        r->setAttribute(Qt::WA_TranslucentBackground);
        qzui::SetDlgCtrlID(r, id);
        return r;
    };
    m_radMin = radio(kIdMin, "qz.closeconfirm.min", 58);
    m_radExit = radio(kIdExit, "qz.closeconfirm.close", 80);
    m_radExit->setChecked(false);
    // Both radio buttons have the dialog as parent, so Qt treats them as one exclusive group. This
    // preset makes OnOK store 2 unless the person changes it.
    m_radMin->setChecked(true);
    m_chkNoAsk = new QCheckBox(Text("qz.closeconfirm.nexttip"), this);
    m_chkNoAsk->setGeometry(20, 118, 120, 20);
    qzui::SetDlgCtrlID(m_chkNoAsk, kIdNoAsk);
    MakeButton(this, kIdOk, Text("idbtnok"), QRect(140, 116, 70, 24));
    MakeButton(this, kIdCancel, Text("idbtncancel"), QRect(216, 116, 70, 24));
    return true;
}

bool CDlgConfirmClose::OnCommand(int id, int code) {
    if (id == kIdOk) {
        OnOK();
        return true;
    }
    // Cancelling leaves m_bExit, the caller's variable and the ini file as they were.
    if (id == kIdCancel) {
        EndDialog(IDCANCEL);
        return true;
    }
    return CQZDlgEx::OnCommand(id, code);
}

// m_bExit takes the choice on each OK, while the caller's variable and the file change only if the
// box is ticked. With m_radExit checked and the box ticked, 1 goes to both; with m_radMin it is 2.
void CDlgConfirmClose::OnOK() {
    std::u16string folder;
    if (m_host) m_host->Query(QZ_HOST_NAME, QZ_PARAM_USERFOLDER, nullptr, &folder);
    m_bExit = m_radExit && m_radExit->isChecked();
    const int value = m_bExit ? 1 : 2;
    if (m_chkNoAsk && m_chkNoAsk->isChecked()) {
        if (m_isExit) *m_isExit = value;
        // Without a user folder the remembered choice lives on in the caller's variable alone.
        if (!folder.empty()) {
            CIniFile ini(QZ_Base::ResolvePath(folder, u"config.ini"));
            ini.SetIntKey(value, u"IsExit", u"Setting");
        }
    }
    EndDialog(IDOK);
}

}  // namespace qzmain
