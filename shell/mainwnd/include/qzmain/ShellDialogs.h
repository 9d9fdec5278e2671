#pragma once
// The main program's small dialogs: the about box, the close confirmation and the feedback
// window that shows the product's feedback page with the user's fields filled in.
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>
#include <string>

#include "qzui/QZDlgEx.h"

class IQZApp;
class QRadioButton;
class QCheckBox;
class QVariantAnimation;
class CXPButton;

namespace qzmain {


// The product settings of [Config]: each from conf/config.ini of the user-data folder, else
// from conf/product.ini of the program folder (as the installation set them).
struct tagProductInfo {
    QString version;  // Version
    QString url;      // ProductUrl, without a trailing '/'
    QString notice;   // ProductNotice
    QString help;     // HelpUrl: the help page
};
tagProductInfo ReadProductInfo();
tagProductInfo ReadProductInfo(const std::u16string& userConfig, const std::u16string& productConfig);
// The feedback page of a product address (empty without one).
QString FeedBackUrl(const QString& productUrl);

class CDlgAbout : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    static constexpr int kOpenMs = 500;  // the box opens from its centre over this time

    CDlgAbout(QWidget* parent, IQZApp* host);
    ~CDlgAbout() override;

    QString CompanyLine() const { return m_strCompany; }
    // The version line ("… V1.0.0") and the product address as drawn.
    QString VersionLine() const;
    QString ProductUrl() const { return m_product.url; }
    // Every line the box draws, one per line (the box's description once it has opened).
    QString Lines() const;
    // While it opens, the part of the box shown (growing from the centre); the whole box after.
    QRect OpenedArea() const;
    bool IsOpening() const { return m_openShown < 1.0; }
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
    void SetShape() override;
    void showEvent(QShowEvent* e) override;

private:
    IQZApp* m_host;
    tagProductInfo m_product;
    QString m_strCompany;
    CXPButton* m_btnOk = nullptr;
    bool m_bHover = false;
    QRect m_rcLink;
    QVariantAnimation* m_opening = nullptr;
    double m_openShown = 1.0;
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


}  // namespace qzmain
