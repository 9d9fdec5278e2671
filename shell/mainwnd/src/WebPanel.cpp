/*
 * Shows web pages inside the main window, using two browser views that m_nMode switches between
 * and a bar with home and refresh buttons. OpenUrl and OpenSnsUrl both lead to Open, which makes
 * the views on first use, offers the address to the host for sign-on, blanks the current view and
 * starts a half-second timer. OnTimer then loads the last stored address into the view that
 * m_nMode selects. The bar's buttons post messages to the panel, and CWebPanel::event acts on them
 * or passes them to the main window.
 */
#include "qzmain/WebPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include "../../src/ShellLog.h"
#include "qzmain/SnsHtmlView.h"
#include "qzmain/WebWindows.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZModule.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/PngButton.h"

namespace qzmain {

namespace {
// The panel constructed last. QPointer turns null when that panel is destroyed, so callers of
// Current() must expect null.
QPointer<CWebPanel> g_panel;

QString AppFolder() {
    // Callers append paths that begin with a slash, so trailing ones are cut: "/opt/app//" becomes
    // "/opt/app".
    QString folder = CQZSkin::GetInstance()->m_strAppPath;
    while (folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder;
}
}  // namespace

// ---- navigation bar ----

CWebNavigationBar::CWebNavigationBar(QWidget* panel, QWidget* mainWindow) : QWidget(panel), m_main(mainWindow) {
    qzui::SetDlgCtrlID(this, 2);
    const QString folder = AppFolder();
    m_bk.load(folder + QStringLiteral("/Res/bkinfo/bottom_jb2.png"));
    auto make = [this, &folder](int id, const char* picture, uint32_t message) {
        auto* b = new PngButton(this);
        b->Create(QString(), qzui::WS_CHILD | qzui::WS_VISIBLE | qzui::BS_OWNERDRAW, QRect(0, 0, 30, 30), this, id);
        const QString path = folder + QStringLiteral("/Res/BrowseButton/") + QString::fromLatin1(picture);
        b->SetBtnImages(path, path, path);
        b->SetBtnTextAlign(1);
        b->setCursor(Qt::PointingHandCursor);
        // Drops every existing connection of clicked, so that the lambda below is the sole
        // response to a click.
        QObject::disconnect(b, &QAbstractButton::clicked, nullptr, nullptr);
        // Posted rather than called, so the click handler returns before the panel reacts in
        // CWebPanel::event.
        connect(b, &QAbstractButton::clicked, this, [this, message] { qzui::PostMessageTo(parentWidget(), message, 0, 0); });
        return b;
    };
    m_home = make(10021, "Home.png", CWebPanel::WM_WEB_HOME);
    m_refresh = make(10022, "Refesh.png", CWebPanel::WM_WEB_REFRESH);
    ChangeSkin();
}

CWebNavigationBar::~CWebNavigationBar() = default;

// Also run by the constructor, as the buttons are created with empty text and get their labels
// here.
void CWebNavigationBar::ChangeSkin() {
    CQZSkin* skin = CQZSkin::GetInstance();
    auto apply = [skin](PngButton* b, const char* key) {
        const QString text = skin->GetLangTextInfo(QString::fromLatin1(key));
        b->SetBtnTextFont(skin->GetLangFontInfo(1, 1));
        b->setText(text);
        b->SetTooltipText(text, 1);
    };
    apply(m_home, "qz.webbrowsenav.home");
    apply(m_refresh, "qz.webbrowsenav.refresh");
    update();
}

void CWebNavigationBar::resizeEvent(QResizeEvent*) {
    m_home->setGeometry(20, 9, 70, 18);
    m_refresh->setGeometry(100, 9, 70, 18);
}

void CWebNavigationBar::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    const COLORREF back = CQZSkin::GetInstance()->m_clrNormalBack;
    // The fill comes first, so the bar still has a background when the picture failed to load; a
    // skin without a colour gives light grey.
    dc.fillRect(rect(), back == QZ_CLR_NONE ? QColor(0xF0, 0xF0, 0xF0) : QZColorToQColor(back));
    if (!m_bk.isNull()) dc.drawImage(rect(), m_bk);
}

void CWebNavigationBar::mousePressEvent(QMouseEvent* e) {
    // A press on the bar itself drags the main window.
    if (e->button() == Qt::LeftButton && m_main && m_main->windowHandle()) m_main->windowHandle()->startSystemMove();
}

// ---- panel ----

CWebPanel::CWebPanel(QWidget* mainWindow, IQZApp* host) : QWidget(mainWindow), m_main(mainWindow), m_host(host) {
    qzui::SetDlgCtrlID(this, 1);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(kMergeTimer); });
    m_bar = new CWebNavigationBar(this, mainWindow);
    g_panel = this;
    Layout();
}

CWebPanel::~CWebPanel() {
    // Deleted here by hand, ahead of the remaining children, which QWidget's destructor removes.
    delete m_html;
    m_html = nullptr;
}

CWebPanel* CWebPanel::Current() { return g_panel.data(); }

// Gives 500 while a merged open is waiting and 0 when nothing is pending.
int CWebPanel::MergeTimerInterval() const { return m_timer->isActive() ? m_timer->interval() : 0; }

void CWebPanel::EnsureViews() {
    // Both views are made in the same call, so m_sns alone tells whether they exist.
    if (m_sns) return;
    m_sns = new CSnsHtmlView(this);
    qzui::SetDlgCtrlID(m_sns, 1);
    m_sns->SetSilent(true);
    m_html = new CShellHtml(this);
    qzui::SetDlgCtrlID(m_html, 2);
    m_html->SetSilent(true);
    m_html->SetHasVsroll(true);
    // The views are newer siblings and would otherwise be stacked above the bar.
    m_bar->raise();
    Layout();
    // Applies a mode that was recorded while there were no views to show or hide.
    SetViewMode(m_nMode);
}

void CWebPanel::OpenUrl(const QString& address) { Open(address, 1, "OpenUrl"); }
void CWebPanel::OpenSnsUrl(const QString& address) { Open(address, 2, "OpenSnsUrl"); }

void CWebPanel::Open(const QString& address, int mode, const char* name) {
    // The requested address only: its signed-on form may carry the portal's token.
    const QUrl shown(address);
    qzshell::Log().notice(" CWebPanel::%s(Url : %s)", name,
                          shown.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                              .toString()
                              .toUtf8()
                              .constData());
    EnsureViews();
    ++m_nOpenCount;
    std::u16string url = address.toStdU16String();
    // The string is handed over by pointer and read back below, so the host can replace the
    // address; without a host it stays as requested.
    if (m_host) m_host->Query(QZ_HOST_NAME, QZ_PARAM_SSOURL, m_main.data(), &url);
    m_strUrl = QString::fromStdU16String(url);
    // m_nMode still holds the previous mode here, so the view used until now is blanked before
    // SetViewMode switches.
    GuardedNavigate(m_nMode == 2 ? static_cast<CShellHtml*>(m_sns) : m_html, QUrl(QStringLiteral("about:blank")));
    SetViewMode(mode);
    // Only the first open of a burst starts the timer, and later ones just replace m_strUrl and
    // the mode. Opens at 0, 200 and 400 ms thus end in one load of the third address at about 500
    // ms.
    if (m_nOpenCount == 1) m_timer->start(500);
}

void CWebPanel::OnTimer(int id) {
    if (id != kMergeTimer) return;
    m_timer->stop();
    // Must return to zero, or the next Open would count 2 and never start the timer.
    m_nOpenCount = 0;
    SetViewMode(m_nMode);
    CShellHtml* view = m_nMode == 2 ? static_cast<CShellHtml*>(m_sns) : (m_nMode == 1 ? m_html : nullptr);
    if (view) GuardedNavigate(view, QUrl(m_strUrl));
}

void CWebPanel::GuardedNavigate(CShellHtml* view, const QUrl& url) {
    if (!view || !url.isValid()) return;
    view->Navigate(url);
    // Checked after Navigate, so a browser created by that call is covered too. The property marks
    // the view, which keeps repeated navigations from adding more log handlers.
    if (!view->property("qzguarded").toBool() && view->Browser()) {
        view->setProperty("qzguarded", true);
        connect(view->Browser()->page(), &QWebEnginePage::renderProcessTerminated, this,
                [](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                    qzshell::Log().error("CWebPanel: the page's renderer ended (status %d, code %d)", int(status), code);
                });
    }
}

void CWebPanel::SetViewMode(int mode) {
    m_nMode = mode;
    // Before EnsureViews the mode is only remembered. Values other than 1 and 2 leave the
    // visibility of both views as it is.
    if (!m_sns) return;
    if (mode == 1) {
        m_sns->hide();
        m_html->show();
    } else if (mode == 2) {
        m_html->hide();
        m_sns->show();
    }
}

void CWebPanel::SetBarHidden(bool hidden) {
    m_bBarHidden = hidden;
    Layout();
    SetViewMode(m_nMode);
}

void CWebPanel::Layout() {
    const int h = m_bBarHidden ? 0 : 30;
    m_bar->setGeometry(-1, -1, width(), h);
    m_bar->setVisible(h > 0);
    // The views start one pixel below h, at y 31 with the bar and y 1 without it.
    const QRect views(0, h + 1, width(), height() - h);
    if (m_sns) m_sns->setGeometry(views);
    if (m_html) m_html->setGeometry(views);
}

void CWebPanel::resizeEvent(QResizeEvent*) { Layout(); }

void CWebPanel::ReloadSns() {
    if (m_sns) m_sns->Refresh();
}

void CWebPanel::ChangeSkin() { m_bar->ChangeSkin(); }

bool CWebPanel::event(QEvent* e) {
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e)) {
        if (m->msg == WM_WEB_HOME) {
            // Home is the main window's decision, so the message is forwarded, but only once the
            // ordinary view has a browser.
            if (m_html && m_html->HasBrowser()) qzui::PostMessageTo(m_main, WM_WEB_HOME, 0, 0);
            return true;
        }
        if (m->msg == WM_WEB_REFRESH) {
            // Refreshes the view in use; with neither mode chosen, both are refreshed if they
            // exist.
            if (m_nMode == 1) {
                if (m_html) m_html->Refresh();
            } else if (m_nMode == 2) {
                ReloadSns();
            } else {
                if (m_html) m_html->Refresh();
                ReloadSns();
            }
            return true;
        }
    }
    return QWidget::event(e);
}

}  // namespace qzmain
