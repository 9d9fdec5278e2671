#pragma once
// The web panel of the main window: the pages of web tabs in one of two views, the portal
// view or the community view, under a navigation bar with Home and Refresh. Open requests
// within 500 ms of the first are merged into one navigation. The views are made at the
// first open, so there is no browser before a web tab is shown.
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "qzmain/WebPanelApi.h"

class IQZApp;
class QTimer;
class PngButton;

namespace qzmain {

class CShellHtml;
class CSnsHtmlView;

class CWebNavigationBar : public QWidget {
    Q_OBJECT
public:
    // `mainWindow` is dragged by a press on the bar.
    CWebNavigationBar(QWidget* panel, QWidget* mainWindow);
    ~CWebNavigationBar() override;
    PngButton* HomeButton() const { return m_home; }
    PngButton* RefreshButton() const { return m_refresh; }
    // Language font, captions and tooltips again.
    void ChangeSkin();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QPointer<QWidget> m_main;
    QImage m_bk;
    PngButton* m_home = nullptr;
    PngButton* m_refresh = nullptr;
};

class CWebPanel : public QWidget, public IWebPanel {
    Q_OBJECT
public:
    enum : uint32_t { WM_WEB_HOME = 1034, WM_WEB_REFRESH = 1035 };
    static constexpr int kMergeTimer = 10;

    CWebPanel(QWidget* mainWindow, IQZApp* host);
    ~CWebPanel() override;
    // The program's one panel (the last made), or null.
    static CWebPanel* Current();

    // IWebPanel
    QWidget* Window() override { return this; }
    void OpenUrl(const QString& address) override;
    void OpenSnsUrl(const QString& address) override;
    void SetBarHidden(bool hidden) override;

    // 1 the portal view shown, 2 the community view; other values only stored.
    void SetViewMode(int mode);
    int ViewMode() const { return m_nMode; }
    bool BarHidden() const { return m_bBarHidden; }
    int OpenCount() const { return m_nOpenCount; }
    QString CurrentUrl() const { return m_strUrl; }
    CSnsHtmlView* SnsView() const { return m_sns; }
    CShellHtml* HtmlView() const { return m_html; }
    CWebNavigationBar* Bar() const { return m_bar; }
    // The merge timer: 0 when not running, else its interval.
    int MergeTimerInterval() const;
    void OnTimer(int id);
    // The community view reloads its page.
    void ReloadSns();
    void ChangeSkin();

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Open(const QString& address, int mode, const char* name);
    void EnsureViews();
    void Layout();
    // Navigates one view, abandoning the navigation when the browser fails.
    void GuardedNavigate(CShellHtml* view, const QUrl& url);

    QPointer<QWidget> m_main;
    IQZApp* m_host;
    CSnsHtmlView* m_sns = nullptr;
    CWebNavigationBar* m_bar = nullptr;
    CShellHtml* m_html = nullptr;
    int m_nOpenCount = 0;
    bool m_bBarHidden = false;
    QString m_strUrl;
    int m_nMode = 1;
    QTimer* m_timer = nullptr;
};

}  // namespace qzmain
