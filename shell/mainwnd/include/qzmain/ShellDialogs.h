#pragma once
// The main program's small dialogs: the about box, the close confirmation and the feedback
// window that shows the product's feedback page with the user's fields filled in.
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>

#include "qzui/QZDlgEx.h"

class IQZApp;
class QRadioButton;
class QCheckBox;
class CXPButton;

namespace qzmain {

class CFeedBackWeb;

// The product settings of [Config] in conf/config.ini of the user-data folder.
struct tagProductInfo {
    QString url;     // ProductUrl, without a trailing '/'
    QString notice;  // ProductNotice
};
tagProductInfo ReadProductInfo();
// The feedback page of a product address (empty without one).
QString FeedBackUrl(const QString& productUrl);

class CDlgAbout : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    CDlgAbout(QWidget* parent, IQZApp* host);
    ~CDlgAbout() override;

    QString CompanyLine() const { return m_strCompany; }
    QRect LinkRect() const { return m_rcLink; }
    bool LinkHover() const { return m_bHover; }
    // Opens the product address for the user (the desktop's browser by default).
    std::function<void(const QString&)> openUrl;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void DoOwnDraw(QPainter* dc, QRect rect) override;
    void OnMouseMove(const QPoint& client, const QPoint& screen) override;
    void OnLButtonDown(const QPoint& client, const QPoint& screen) override;

private:
    IQZApp* m_host;
    tagProductInfo m_product;
    QString m_strCompany;
    CXPButton* m_btnOk = nullptr;
    bool m_bHover = false;
    QRect m_rcLink;
};

// Run modally; after OK, ExitChosen() says whether the user chose to exit. With the
// do-not-ask-again box the choice is kept in *isExit and in [Setting] IsExit of the
// account's config.ini.
class CDlgConfirmClose : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    CDlgConfirmClose(QWidget* parent, IQZApp* host, int* isExit);
    ~CDlgConfirmClose() override;

    bool ExitChosen() const { return m_bExit; }
    QRadioButton* MinimiseButton() const { return m_radMin; }
    QRadioButton* ExitButton() const { return m_radExit; }
    QCheckBox* NoAskBox() const { return m_chkNoAsk; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

private:
    void OnOK();

    IQZApp* m_host;
    int* m_isExit;
    bool m_bExit = false;
    QRadioButton* m_radMin = nullptr;
    QRadioButton* m_radExit = nullptr;
    QCheckBox* m_chkNoAsk = nullptr;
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
