#pragma once
// The community's web windows: the member search opened by the search panel, and the rules
// of the card's pop-ups (the "rel" attribute of a "qzwindow_open" element and the pop-up's
// place beside the card).
#include <QRect>
#include <QString>

#include <functional>

#include "qzui/QZDlgEx.h"

namespace qzui {
class CHtmlCtrlEx;
}

namespace talkhub::history {

// "address#width-height": the address before the last "#", the size after it split at the
// first "-". Without "#" the address is empty and the whole text is the size; without "-"
// the width is 0 and the whole size is the height. Numbers are read as leading decimal
// digits (none: 0) and kept within 0..kMaxPopupSide.
struct tagSnsRel {
    QString address;
    int width = 0;
    int height = 0;
};
constexpr int kMaxPopupSide = 10000;
tagSnsRel ParseSnsRel(const QString& rel);
// The pop-up's rectangle for a card view spanning viewLeft..viewRight on the screen: right
// of the view (3 pixels off) when its left edge is at x 299 or less, else ending 30 pixels
// left of it; kept inside the screen.
QRect SnsPopupRect(int viewLeft, int viewRight, int top, QSize size, const QRect& screen);
// The member search's address for a keyword (UTF-8, percent-encoded).
QString SnsSearchUrl(const QString& base, const QString& keyword);

// An embedded browser filling a dialog from (2, 28) to (width - 4, height - 2), made at the
// dialog's initialisation and destroyed before the window.
class CBrowserDlg : public qz::UI::Dialogs::CQZDlgEx {
public:
    qzui::CHtmlCtrlEx* Browser() const { return m_browser; }

protected:
    CBrowserDlg(unsigned idd, QSize size, int browserId, QWidget* parent);
    ~CBrowserDlg() override;
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QSize m_size;
    int m_browserId;
    qzui::CHtmlCtrlEx* m_browser = nullptr;
};

class CDlgSnsSearchUser : public CBrowserDlg {
public:
    static constexpr int IDD = 4012, IDC_BROWSER = 2;
    static constexpr int kWidth = 800, kHeight = 520;
    using SsoTran = std::function<QString(const QString& address)>;
    using Closed = std::function<void()>;

    CDlgSnsSearchUser(SsoTran sso, Closed closed, QWidget* parent = nullptr);
    // The address loaded (empty without a browser).
    QString OpenRvsUrl(const QString& base, const QString& keyword);

protected:
    bool OnInitDialog() override;
    void closeEvent(QCloseEvent* e) override;

private:
    SsoTran m_sso;
    Closed m_closed;
};

}  // namespace talkhub::history
