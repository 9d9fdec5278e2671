#pragma once
// The bulletin pane at the top of the work-group window's right side: the group's bulletin
// as read-only text under a "notice" tab and, with the knowledge-question permission, a
// "question" tab that shows the group's question page of the knowledge server.
#include <QPlainTextEdit>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "DlgMainPanes.h"

class CHATMSGManagerNotify;
class CHyperLink;
class IGroupMemberOwner;

// The page of the question tab: an embedded browser.
class IBulletinPage {
public:
    virtual ~IBulletinPage() = default;
    virtual QWidget* Widget() = 0;
    virtual void Navigate(const QString& url) = 0;
};

class CDlgBulletin : public CChildPane {
    Q_OBJECT
public:
    static constexpr int IDD = 1003;
    static constexpr int IDC_EDIT = 1006;
    static constexpr int IDC_PAGE = 2;
    static constexpr int kTabStrip = 20;
    static constexpr char kFaqPath[] = "/rvs/ask/rvs_ask_qz/rvsAskQz_view.jsp?fdGroupId=";
    // Makes the page of the question tab under the pane (silent: no script-error dialogs).
    using PageFactory = std::function<std::unique_ptr<IBulletinPage>(QWidget* parent)>;
    // Null restores the default page, the framework's browser control.
    static void SetPageFactory(PageFactory factory);

    CDlgBulletin(IGroupMemberOwner& owner, CHATMSGManagerNotify& notify, QWidget* parent = nullptr);
    ~CDlgBulletin() override;

    bool OnInitDialog();
    void SetBulletinText(const QString& text);
    QString BulletinText() const;
    // A click on a tab link ("0" notice, "1" question); the shown tab does nothing.
    void OnLinkClick(const QString& item);

    bool IsNoticeMode() const { return m_bNotice; }
    CHyperLink* NoticeLink() const { return m_notice; }
    CHyperLink* FaqLink() const { return m_faq; }
    IBulletinPage* Page() const { return m_page.get(); }
    QPlainTextEdit& Edit() { return m_edit; }

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Layout();

    IGroupMemberOwner& m_owner;
    CHATMSGManagerNotify& m_notify;
    bool m_bNotice = true;
    CHyperLink* m_notice = nullptr;
    CHyperLink* m_faq = nullptr;
    QPlainTextEdit m_edit;
    std::unique_ptr<IBulletinPage> m_page;
};
