/*
 * Keeps the community pop-up windows, one per address, with the browser control obtained from
 * separately loaded web parts. Open checks the address, reuses a matching window or creates one,
 * and LoadUrl starts the page while the window is hidden. The navigation message then shows it.
 * Closed windows delete themselves and leave the list at the next Windows call.
 */
#include "SnsPopups.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

#include "qzbase/AppLog.h"
#include "TalkhubWebParts.h"
#include "qzui/HtmlCtrlEx.h"
#include "talkhub/ImEngine.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::history {

CDlgSnsEdit::CDlgSnsEdit(QWidget* parent) : CQZDlgEx(IDD, parent) { resize(kWidth, kHeight); }

CDlgSnsEdit::~CDlgSnsEdit() {
    // Deleted while the dialog is still whole, because the control was created with this window as
    // its host.
    delete m_browser;  // the page goes before the window
    m_browser = nullptr;
}

bool CDlgSnsEdit::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    CQZDlgEx::OnInitDialog();
    // The browser comes with the module's web views; without them the window stays empty.
    const WebParts* parts = LoadWebParts();
    // The cast is unchecked, so makeHtmlCtrl must return a CHtmlCtrlEx. Without web parts the
    // pointer stays null, which Layout and LoadUrl allow for.
    m_browser = parts ? static_cast<qzui::CHtmlCtrlEx*>(parts->makeHtmlCtrl(this, this)) : nullptr;
    if (m_browser) {
        m_browser->setObjectName(QString::number(IDC_BROWSER));
        m_browser->show();
    }
    Layout();
    return true;
}

void CDlgSnsEdit::Layout() {
    if (m_browser)
        m_browser->setGeometry(QRect(QPoint(3, m_nTitleBarHeight), QPoint(width() - 4, height() - 4)));
}

void CDlgSnsEdit::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    Layout();
}

void CDlgSnsEdit::LoadUrl(const QString& address) {
    hide();
    const QUrl url(address);
    if (!qzui::IsWebUrl(url)) return;
    m_address = address;
    // A browser exists only if LoadWebParts returned parts earlier, so its result is used here
    // without a test; it must go on returning them.
    if (m_browser) LoadWebParts()->navigate(m_browser, url);
}

bool CDlgSnsEdit::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    // This is what ends the hiding begun in LoadUrl.
    if (msg == qzui::WM_HTML_NAVIGATED) {
        show();
        raise();
        return true;
    }
    if (msg == qzui::WM_HTML_CLOSEHOST) return true;  // the close follows
    return CQZDlgEx::OnMessage(msg, wParam, lParam, result);
}

// ---------------------------------------------------------------------------- the list

CSnsPopups::~CSnsPopups() { CloseAll(); }

std::vector<CDlgSnsEdit*> CSnsPopups::Windows() {
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(), [](const QPointer<CDlgSnsEdit>& w) { return w.isNull(); }),
                    m_windows.end());
    std::vector<CDlgSnsEdit*> out;
    for (auto& w : m_windows) out.push_back(w.data());
    return out;
}

void CSnsPopups::CloseAll() {
    // Entries of windows already closed are null, and deleting null does nothing.
    for (auto& w : m_windows) delete w.data();
    m_windows.clear();
}

CDlgSnsEdit* CSnsPopups::Open(const tagEngineMsg& msg) {
    const QString title = QString::fromStdU16String(msg.text1);
    const QString address = QString::fromStdU16String(msg.text2);
    if (!qzui::IsWebUrl(QUrl(address))) {
        TalkhubLog().info("community pop-up refused: not a web address");
        return nullptr;
    }
    // The page already open comes to the front again.
    for (CDlgSnsEdit* w : Windows())
        if (w->Address() == address) {
            if (w->Browser() && w->Browser()->IsLoaded()) w->show();
            w->raise();
            w->activateWindow();
            return w;
        }
    QRect area;
    if (workArea) area = workArea();
    else if (QScreen* s = QGuiApplication::primaryScreen()) area = s->availableGeometry();
    auto* dlg = new CDlgSnsEdit();
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // Create must come before CaptionHeight is read and the page is loaded, since the dialog's
    // set-up makes the browser.
    dlg->Create();
    dlg->setWindowTitle(title);
    const QSize size = qzui::ClampSize(msg.cx, msg.cy + dlg->CaptionHeight() + 3, area);
    dlg->resize(size);
    // In a 1920 by 1040 area at the origin, a 400 by 333 window lands at (759, 353).
    dlg->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    dlg->LoadUrl(address);
    m_windows.push_back(dlg);
    return dlg;
}

}  // namespace talkhub::history
