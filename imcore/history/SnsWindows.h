#pragma once
// The community's member search window, opened by the search panel, and the browser dialog
// it shares with the knowledge display window.
#include <QSize>
#include <QString>

#include <functional>

#include "qzui/QZDlgEx.h"

namespace qzui {
class CHtmlCtrlEx;
}

namespace talkhub::history {

// The member search's address for a keyword (UTF-8, percent-encoded).
QString SnsSearchUrl(const QString& base, const QString& keyword);

// An embedded browser filling a dialog from (2, 28) to (width - 4, height - 2), made at the
// dialog's initialisation and destroyed before the window. Addresses go through the host's
// single-sign-on form; the owner hears of the close (its message 1025) and deletes it.
class CBrowserDlg : public qz::UI::Dialogs::CQZDlgEx {
public:
    using SsoTran = std::function<QString(const QString& address)>;
    using Closed = std::function<void()>;

    qzui::CHtmlCtrlEx* Browser() const { return m_browser; }

protected:
    struct tagBrowserSpec {
        unsigned idd;
        QSize size;
        int browserId;
        const char* titleKey;
    };
    CBrowserDlg(const tagBrowserSpec& spec, SsoTran sso, Closed closed, QWidget* parent);
    ~CBrowserDlg() override;
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // The single-sign-on form of address, then (with a browser) the address made of it is
    // logged under name and loaded; the loaded address, empty without a browser.
    QString Load(const char* name, const QString& address, const std::function<QString(const QString&)>& make);

private:
    tagBrowserSpec m_spec;
    SsoTran m_sso;
    Closed m_closed;
    qzui::CHtmlCtrlEx* m_browser = nullptr;
};

class CDlgSnsSearchUser : public CBrowserDlg {
public:
    static constexpr int IDD = 4012, IDC_BROWSER = 2;
    static constexpr int kWidth = 800, kHeight = 520;

    CDlgSnsSearchUser(SsoTran sso, Closed closed, QWidget* parent = nullptr);
    // The address loaded (empty without a browser).
    QString OpenRvsUrl(const QString& base, const QString& keyword);
};

}  // namespace talkhub::history
