#pragma once
// The shell's small web windows: the page control they stand on, the feedback page, the
// mini-news window, the community user card, the community micro-blog window and the feedback
// window.
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "qzui/HtmlCtrlEx.h"
#include "qzui/QZDlgEx.h"
#include "qzui/QZDlgModel.h"

class IQZApp;
class QWebEngineView;

namespace qzmain {

// The browser control of the shell's windows: the browser's error pages are off, in silent
// mode a page's script dialogs (alert, confirm, prompt) are answered without a window, and a
// web-only control (the community's) loads nothing but http and https pages in any frame.
class CShellHtml : public qzui::CHtmlCtrlEx {
    Q_OBJECT
public:
    explicit CShellHtml(QWidget* parent = nullptr);
    void SetSilent(bool silent);
    bool IsSilent() const { return m_silent; }
    void SetWebOnly(bool webOnly) { m_webOnly = webOnly; }
    bool IsWebOnly() const { return m_webOnly; }
    // Reloads the page, when there is one.
    void Refresh();

protected:
    void OnBrowserCreated(QWebEngineView* view) override;
    bool OnBeforeNavigate2(const QUrl& url, int type, bool isMainFrame) override;

private:
    void ApplySilent();
    bool m_silent = false;
    bool m_webOnly = false;
};

// The feedback page: once it has loaded, its name, telephone and e-mail fields hold the
// user's (first, third and fourth of the six texts). Other addresses are left alone.
class CFeedBackWeb : public CShellHtml {
    Q_OBJECT
public:
    explicit CFeedBackWeb(QWidget* parent = nullptr);
    void SetUserInfo(const QStringList& texts) { m_texts = texts; }
    QStringList UserInfo() const { return m_texts; }
    void SetFeedBackUrl(const QString& url) { m_strFeedBackUrl = url; }
    QString FeedBackUrl() const { return m_strFeedBackUrl; }
    // The script that sets the fields (texts JSON-encoded, so any text arrives as it is).
    static QString FillScript(const QString& name, const QString& tel, const QString& email);
    // Shows a text of ours in place of a page (a page that cannot be reached, no address).
    void ShowMessage(const QString& text);
    static QString MessagePage(const QString& text);
    // The last text shown so.
    QString ShownMessage() const { return m_strMessage; }

protected:
    void OnBrowserCreated(QWebEngineView* view) override;
    void OnDocumentComplete(const QUrl& url, bool ok) override;

private:
    QStringList m_texts;
    QString m_strFeedBackUrl;
    QString m_strMessage;
};

// The mini-news window: its close button tells the main window (5555), which deletes it.
class CDlgMiniNews : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    CDlgMiniNews(QWidget* mainWindow, IQZApp* host);
    // Opens the address, in its signed-on form, once the browser exists.
    void OpenUrl(const QString& address);
    CShellHtml* Browser() const { return m_html; }

protected:
    bool OnInitDialog() override;
    void DoSize() override;
    void OnBnClickedSysClose() override;

private:
    QPointer<QWidget> m_main;
    IQZApp* m_host;
    CShellHtml* m_html = nullptr;
};

// The community user card: a rounded frameless card shown once its page has loaded; its
// page (http and https only) always comes from the server.
class CDlgSnsUserView : public qz::UI::Dialogs::CQZDlgModel {
    Q_OBJECT
public:
    explicit CDlgSnsUserView(QWidget* parent = nullptr);
    void OpenUrl(const QString& address);
    CShellHtml* Browser() const { return m_html; }

protected:
    bool OnInitDialog() override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void LayoutBrowser();
    CShellHtml* m_html = nullptr;
};

// A community micro-blog window (http and https pages only): shown once its page has loaded; when the page asks to
// close, the visible community view of the web panel reloads its page and the window closes.
class CDlgSnsWeiBo : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    explicit CDlgSnsWeiBo(QWidget* parent = nullptr);
    void OpenUrl(const QString& address);
    CShellHtml* Browser() const { return m_html; }
    // The caption band's height: the skin's caption picture.
    static int CaptionHeight();

protected:
    bool OnInitDialog() override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    void DoSize() override;

private:
    CShellHtml* m_html = nullptr;
};

// Modeless, created once by the main window and reused.
class CDlgFeedBack : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    explicit CDlgFeedBack(IQZApp* host);
    ~CDlgFeedBack() override;

    // Creates the page view when needed, gives it the user's fields and opens url.
    void Navigate(const QString& url);
    CFeedBackWeb* Web() const { return m_web; }

protected:
    bool OnInitDialog() override;
    void DoSize() override;

private:
    IQZApp* m_host;
    CFeedBackWeb* m_web = nullptr;
};

}  // namespace qzmain
