#pragma once
// The knowledge-question dialog of a work-group line: the knowledge server's question page,
// handed the line and the lines after it as the topic document; the page asks for more lines
// ("fetchnext") and closes the dialog ("winclose") through window.external. Modeless, owned
// by the group window. UI thread only.
#include <QPointer>
#include <QString>

#include <cstdint>

#include "RvsAskTopic.h"
#include "qzui/JSInteractiveHtmlView.h"
#include "qzui/QZDlgEx.h"

class CHATMSGManagerNotify;

// The view's events, in slot order.
class IHtmlViewRvsAskNotify {
public:
    virtual void OnFetchNext(const QString& function, int count) = 0;  // 0
    virtual void OnPageClose() = 0;                                    // 1
    virtual void OnPageReady() = 0;                                    // 2

protected:
    ~IHtmlViewRvsAskNotify() = default;
};

class CHtmlViewRvsAsk;

// window.external of the question page.
class CRvsAskExternal : public qzui::CJSExternal {
    Q_OBJECT
public:
    CRvsAskExternal(CHtmlViewRvsAsk* view, IHtmlViewRvsAskNotify& notify);

public slots:
    void fetchnext(const QString& function, int count);
    void winclose();

private:
    IHtmlViewRvsAskNotify& m_notify;
};

class CHtmlViewRvsAsk : public qzui::CJSInteractiveHtmlView {
    Q_OBJECT
public:
    CHtmlViewRvsAsk(IHtmlViewRvsAskNotify& notify, QWidget* parent);

protected:
    void OnDocumentComplete(const QUrl& url, bool ok) override;

private:
    IHtmlViewRvsAskNotify& m_notify;
};

class CDlgGroupRvsAsk : public qz::UI::Dialogs::CQZDlgEx, public IHtmlViewRvsAskNotify {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 4012;
    static constexpr int kFirstCount = 10;

    CDlgGroupRvsAsk(CHATMSGManagerNotify& notify, QWidget* owner);
    ~CDlgGroupRvsAsk() override;

    // Message id 0 (a line the store did not keep): the store-error box, nothing kept.
    void SetTopic(uint32_t groupid, const QString& groupName, uint32_t msgid);
    // Builds the document and hands it to the page function; false when no page can take it.
    bool SendDocument(const QString& function, int count, bool withHeader);

    CHtmlViewRvsAsk& View() { return *m_view; }
    uint32_t MessageId() const { return m_msgid; }
    uint32_t LastId() const { return m_lastId; }
    bool PageReady() const { return m_bPageReady; }
    // Documents handed to the page so far, the last one's text.
    int DocumentsSent() const { return m_nSent; }
    const QString& LastDocument() const { return m_lastXml; }
    // The address the page was opened at, before its single-sign-on form.
    static QString PageAddress(const QString& base);

    // IHtmlViewRvsAskNotify
    void OnFetchNext(const QString& function, int count) override;
    void OnPageClose() override;
    void OnPageReady() override;

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* e) override;
    bool PreTranslateMessage(QObject* target, QKeyEvent* e) override;

private:
    void OpenPage();

    CHATMSGManagerNotify& m_notify;
    QPointer<QWidget> m_owner;
    CHtmlViewRvsAsk* m_view;  // a child of the dialog
    chatmsg::TopicIds m_ids;
    uint32_t m_groupid = 0;
    QString m_groupName;
    uint32_t m_msgid = 0;
    uint32_t m_lastId = 0;
    bool m_bPageReady = false;
    bool m_bGiven = false;  // a line has been handed to the page
    int m_nSent = 0;
    QString m_lastXml;
};
