/*
 * Provides the shell's browser control and the windows built around it: mini news, user card,
 * micro-blog and feedback. The first three make their browser in OnInitDialog, while the feedback
 * window makes it on its first Navigate. The user card and micro-blog windows hide themselves in
 * OpenUrl and appear when the browser reports WM_HTML_NAVIGATED. Mini news passes its address
 * through the host before loading, and the feedback page is filled with the user's details once it
 * has loaded.
 */
#include "qzmain/WebWindows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWebEngineLoadingInfo>

#include "../../src/ShellLog.h"
#include "qzmain/SnsHtmlView.h"
#include "qzmain/WebPanel.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZModule.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "srvlink/DBOrgRecords.h"

namespace qzmain {

namespace {
// The name under which ApplySilent finds its own script again in the page's collection.
constexpr char kSilentName[] = "qzsilent";
constexpr uint32_t kMiniNewsClosed = 5555;

QString Text(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromUtf8(key)); }

// A window's browser: a silent child with its control id, reporting to the window when asked.
template <class View>
View* MakeBrowser(QWidget* owner, int id, bool reports) {
    auto* html = new View(owner);
    qzui::SetDlgCtrlID(html, id);
    html->SetSilent(true);
    if (reports) html->SetGetMsgWnd(owner);
    return html;
}
}  // namespace

// ---- the shell's browser control ----

CShellHtml::CShellHtml(QWidget* parent) : CHtmlCtrlEx(parent) {}

// May be called before the browser exists: the flag is kept, and OnBrowserCreated applies it
// later.
void CShellHtml::SetSilent(bool silent) {
    m_silent = silent;
    ApplySilent();
}

void CShellHtml::Refresh() {
    if (Browser()) Browser()->reload();
}

void CShellHtml::OnBrowserCreated(QWebEngineView* view) {
    CHtmlCtrlEx::OnBrowserCreated(view);
    view->page()->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    ApplySilent();
}

bool CShellHtml::OnBeforeNavigate2(const QUrl& url, int type, bool isMainFrame) {
    // A frame's own markup (about:blank, about:srcdoc) is part of the page it is in.
    if (m_webOnly && !qzui::IsWebUrl(url) && !(url.scheme() == u"about" && !isMainFrame)) {
        qzshell::Log().notice("CShellHtml: a %s address refused", url.scheme().toUtf8().constData());
        return false;
    }
    return CHtmlCtrlEx::OnBeforeNavigate2(url, type, isMainFrame);
}

void CShellHtml::ApplySilent() {
    if (!Browser()) return;
    QWebEngineScriptCollection& scripts = Browser()->page()->scripts();
    // Removing the earlier script first keeps repeated calls from stacking copies, and it is also
    // how silence is switched off. Pages already loaded keep what was injected into them.
    for (const QWebEngineScript& s : scripts.find(QString::fromLatin1(kSilentName))) scripts.remove(s);
    if (!m_silent) return;
    QWebEngineScript script;
    script.setName(QString::fromLatin1(kSilentName));
    // Runs before the page's own scripts, so that even their first alert meets the replacement.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The page's scripts live in the main world; replacements made in an isolated world would not
    // reach them.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    // The replacements return at once, with confirm and prompt answering as if the user had
    // cancelled.
    script.setSourceCode(QStringLiteral(
        "(function(){var d=Object.defineProperty;"
        "d(window,'alert',{value:function(){}});"
        "d(window,'confirm',{value:function(){return false;}});"
        "d(window,'prompt',{value:function(){return null;}});"
        "d(window,'print',{value:function(){}});})();"));
    scripts.insert(script);
}

// ---- feedback page ----

CFeedBackWeb::CFeedBackWeb(QWidget* parent) : CShellHtml(parent) {}

QString CFeedBackWeb::FillScript(const QString& name, const QString& tel, const QString& email) {
    const QJsonArray values{QJsonArray{QStringLiteral("txtPersonName"), name}, QJsonArray{QStringLiteral("txtTel"), tel},
                            QJsonArray{QStringLiteral("txtEmail"), email}};
    // JSON does the quoting: a name such as A"B arrives as "A\"B" and stays inside its string
    // literal.
    const QString json = QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
    // The script returns how many fields it filled, or 0 without a body. Browsers treat
    // document.all as false in a condition, so the lookup goes by name and then by id. Both the
    // attribute and the live value are set. A single arg call inserts the JSON, so a %1 inside a
    // user's value is not replaced again.
    return QStringLiteral(
               "(function(v){if(!document.body)return 0;var n=0;"
               "v.forEach(function(p){var e=document.all?document.all[p[0]]:null;"
               "if(!e||e.length!==undefined&&!e.setAttribute)e=document.getElementsByName(p[0])[0]||document.getElementById(p[0]);"
               "if(e&&e.setAttribute){e.setAttribute('value',p[1]);e.value=p[1];n++;}});return n;})(%1)")
        .arg(json);
}

QString CFeedBackWeb::MessagePage(const QString& text) {
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                          "<body style=\"margin:24px;font:13px sans-serif;color:#333;background:#fff\">"
                          "<p style=\"line-height:1.6\">%1</p></body></html>")
        .arg(text.toHtmlEscaped());
}

void CFeedBackWeb::ShowMessage(const QString& text) {
    m_strMessage = text;
    setAccessibleDescription(text);
    LoadFromString(MessagePage(text));
}

void CFeedBackWeb::OnBrowserCreated(QWebEngineView* view) {
    CShellHtml::OnBrowserCreated(view);
    // The browser's own error pages are off: a page that cannot be reached says so in words
    // (a load stopped by the next one is no failure).
    connect(view->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        // Failures of data: pages are ignored, since answering a failed message page with another
        // one could repeat without end.
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || info.url().scheme() == u"data") return;
        QString text = Text("qz.feedbackdlg.unreachable");
        const QString address = info.url().toString();
        // A translation with %s gets the address in that place; one without it gets the address
        // appended after a space.
        ShowMessage(text.contains(QLatin1String("%s")) ? text.replace(QLatin1String("%s"), address)
                                                       : text + QLatin1Char(' ') + address);
    });
}

void CFeedBackWeb::OnDocumentComplete(const QUrl& url, bool ok) {
    CShellHtml::OnDocumentComplete(url, ok);
    if (!ok || m_strFeedBackUrl.isEmpty()) return;
    // User details go only into the feedback page itself, not into pages reached from it. Trailing
    // slashes are ignored, so /feedback/ matches /feedback, but a different query makes it another
    // page.
    if (url.adjusted(QUrl::StripTrailingSlash) != QUrl(m_strFeedBackUrl).adjusted(QUrl::StripTrailingSlash)) return;
    const QString at = [this](int i) { return i < m_texts.size() ? m_texts[i] : QString(); }(0);
    // Positions follow the list built in CDlgFeedBack::Navigate: 0 is the real name, 2 the
    // telephone and 3 the e-mail. The account at 1 is not used, and a missing entry fills in as
    // empty text.
    auto text = [this](int i) { return i < m_texts.size() ? m_texts[i] : QString(); };
    RunScript(FillScript(at, text(2), text(3)));
}

// ---- mini news ----

CDlgMiniNews::CDlgMiniNews(QWidget* mainWindow, IQZApp* host) : CQZDlgEx(4012, nullptr), m_main(mainWindow), m_host(host) {}

bool CDlgMiniNews::OnInitDialog() {
    SetTitleImage(4097);
    SetSysbtnStyle(257);
    CQZDlgEx::OnInitDialog();
    InitWndRect(627, 446);
    setWindowTitle(Text("qz.mininews.title"));
    m_html = MakeBrowser<CShellHtml>(this, 2, false);
    DoSize();
    m_html->show();
    return true;
}

void CDlgMiniNews::DoSize() {
    CQZDlgEx::DoSize();
    // A window of 627 by 446 gives a browser of 621 by 416 at (2, 28). The null check lets layout
    // run before the browser is made.
    if (m_html) m_html->setGeometry(2, 28, width() - 6, height() - 30);
}

void CDlgMiniNews::OpenUrl(const QString& address) {
    std::u16string url = address.toStdU16String();
    // The host may replace the address through the pointer; without a host it is loaded unchanged.
    if (m_host) m_host->Query(QZ_HOST_NAME, QZ_PARAM_SSOURL, m_main.data(), &url);
    if (m_html) m_html->Navigate(QUrl(QString::fromStdU16String(url)));
}

void CDlgMiniNews::OnBnClickedSysClose() {
    CQZDlgEx::OnBnClickedSysClose();
    // Sent after the base class has handled the close, and skipped if the main window is gone.
    if (m_main) qzui::SendMessageTo(m_main, kMiniNewsClosed, 0, 0);
}

// ---- user card ----

CDlgSnsUserView::CDlgSnsUserView(QWidget* parent) : CQZDlgModel(261, parent) {}

bool CDlgSnsUserView::OnInitDialog() {
    SetHitFlag(false);
    CQZDlgModel::OnInitDialog();
    auto* view = MakeBrowser<CHtml>(this, 1, true);
    // The card's browser learns the main window through the current panel; without a panel the
    // member is left alone.
    if (CWebPanel* panel = CWebPanel::Current()) view->mainWindow = panel->window();
    m_html = view;
    LayoutBrowser();
    m_html->show();
    return true;
}

void CDlgSnsUserView::LayoutBrowser() {
    // Three pixels stay free on each side, so the frame drawn in paintEvent is not covered.
    if (m_html) m_html->setGeometry(3, 3, width() - 6, height() - 6);
}

void CDlgSnsUserView::resizeEvent(QResizeEvent* e) {
    CQZDlgModel::resizeEvent(e);
    LayoutBrowser();
}

void CDlgSnsUserView::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    const COLORREF back = CQZSkin::GetInstance()->m_clrNormalBack;
    dc.fillRect(rect(), back == QZ_CLR_NONE ? QColor(Qt::white) : QZColorToQColor(back));
    LayoutBrowser();
    QRect r = rect();
    DrawRectFrame(&dc, r);
    SetShape();
}

void CDlgSnsUserView::OpenUrl(const QString& address) {
    Create();
    // Stays hidden until OnMessage receives WM_HTML_NAVIGATED, so an address that is not a web
    // address leaves the card hidden.
    hide();
    if (m_html && qzui::IsWebUrl(QUrl(address))) m_html->NavigateNoCache(QUrl(address));
}

bool CDlgSnsUserView::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    if (msg == qzui::WM_HTML_NAVIGATED) {
        show();
        return true;
    }
    return CQZDlgModel::OnMessage(msg, wParam, lParam, result);
}

// ---- micro-blog window ----

CDlgSnsWeiBo::CDlgSnsWeiBo(QWidget* parent) : CQZDlgEx(261, parent) {}

int CDlgSnsWeiBo::CaptionHeight() {
    const int h = CQZSkin::GetInstance()->m_nTitleHeight;
    // Falls back to 26 when the skin gives no positive title height.
    return h > 0 ? h : 26;
}

bool CDlgSnsWeiBo::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    CQZDlgEx::OnInitDialog();
    m_html = MakeBrowser<CShellHtml>(this, 1, true);
    // Turns on the address check in CShellHtml::OnBeforeNavigate2 for whatever this window opens
    // or follows.
    m_html->SetWebOnly(true);
    DoSize();
    m_html->show();
    return true;
}

void CDlgSnsWeiBo::DoSize() {
    CQZDlgEx::DoSize();
    const int caption = CaptionHeight();
    // With a caption of 26 and a height of 400 the browser is 371 high, leaving three pixels at
    // the bottom.
    if (m_html) m_html->setGeometry(3, caption, width() - 6, height() - caption - 3);
}

void CDlgSnsWeiBo::OpenUrl(const QString& address) {
    Create();
    // Hides a window that may still show an earlier page; OnMessage shows it again when the new
    // navigation is reported.
    hide();
    if (m_html && qzui::IsWebUrl(QUrl(address))) m_html->Navigate(QUrl(address));
}

bool CDlgSnsWeiBo::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    if (msg == qzui::WM_HTML_NAVIGATED) {
        show();
        return true;
    }
    if (msg == qzui::WM_HTML_CLOSEHOST) {
        // The page's request to close its host only refreshes the panel's SNS view, and only if
        // the panel is visible; closing is left to WM_CLOSE.
        if (CWebPanel* panel = CWebPanel::Current(); panel && panel->isVisible()) panel->ReloadSns();
        return true;
    }
    if (msg == qzui::WM_CLOSE) {
        close();
        return true;
    }
    return CQZDlgEx::OnMessage(msg, wParam, lParam, result);
}

// ---- feedback ----

CDlgFeedBack::CDlgFeedBack(IQZApp* host) : CQZDlgEx(229, nullptr), m_host(host) {}

CDlgFeedBack::~CDlgFeedBack() = default;

bool CDlgFeedBack::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    CQZDlgEx::OnInitDialog();
    resize(467, 237);
    setWindowTitle(Text("qz.feedbackdlg.title"));
    return true;
}

void CDlgFeedBack::DoSize() {
    CQZDlgEx::DoSize();
    // QRect takes both corners as inclusive, hence the extra point subtracted. At 467 by 237 the
    // corners are (2, 28) and (462, 234), a size of 461 by 207.
    if (m_web) m_web->setGeometry(QRect(QPoint(2, 28), QPoint(width() - 4, height() - 2) - QPoint(1, 1)));
}

void CDlgFeedBack::Navigate(const QString& url) {
    Create();
    // The browser is made once and reused by later calls, which only update its address and user
    // data.
    if (!m_web) {
        m_web = new CFeedBackWeb(this);
        qzui::SetDlgCtrlID(m_web, 2);
        m_web->SetFeedBackUrl(url);
        DoSize();
        m_web->show();
    }
    tagUserInfo user;
    // Without a host the record keeps its defaults and is still passed on.
    if (m_host) m_host->Query(QZ_HOST_NAME, QZ_PARAM_USERINFO, nullptr, &user);
    auto u = [](const std::string& s) { return QString::fromStdU16String(QZ_Base::Utf8ToUnicode(s)); };
    // The order matters, because CFeedBackWeb::OnDocumentComplete picks values by index. This and
    // the address are set before navigating, as both are needed when the page completes.
    m_web->SetUserInfo({u(user.realname), u(user.account), u(user.telephone), u(user.email), QString(), QString()});
    m_web->SetFeedBackUrl(url);
    // An empty address shows a message page in the same browser instead of loading anything.
    if (!url.isEmpty()) m_web->Navigate(QUrl(url));
    else m_web->ShowMessage(Text("qz.feedbackdlg.noaddress"));
}

}  // namespace qzmain
