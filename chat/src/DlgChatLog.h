#pragma once
// The chat-log pane of the chat windows: the stored conversation twenty messages a page,
// paging buttons, a calendar that jumps to a day, a link to the full history window and,
// where allowed, the server's web history page of the conversation.
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <functional>
#include <memory>

#include "msgctl/DlgBaseMsgView.h"
#include "qzbase/ImageList.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/PngButton.h"

// What the pane asks of its chat window, in slot order.
class ChatLogNotify {
public:
    virtual bool OpenHistory(int kind, uint32_t id) = 0;          // 0
    virtual QZ_Base::CImageList* GetImageList() = 0;              // 1
    virtual bool GetImageDir(QString& folder) = 0;                 // 2
    virtual void GetWebBaseUrl(QString& url) = 0;                  // 3
    virtual QString GetSsoUrl(const QString& url) = 0;             // 4

protected:
    ~ChatLogNotify() = default;
};

// The web history page: a child view that shows one address.
class IWebHistoryView {
public:
    virtual ~IWebHistoryView() = default;
    virtual QWidget* Widget() = 0;
    virtual void SetNoVScroll(bool none) = 0;
    virtual void Navigate(const QString& url) = 0;
};

namespace chatmsg {
// Makes the web history views of the chat-log panes; without one the web link stays hidden.
using WebHistoryFactory = std::function<std::unique_ptr<IWebHistoryView>(QWidget* parent)>;
void SetWebHistoryFactory(WebHistoryFactory factory);
// Sets the factory only when none is set.
void SetDefaultWebHistoryFactory(WebHistoryFactory factory);
}  // namespace chatmsg

class CDlgChatLog : public CDlgBaseMsgView {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 29027;
    static constexpr int IDC_VIEW = 29037, IDC_DATE = 29038, IDC_PAGE = 29042, IDC_CALENDAR = 29051;
    static constexpr int IDC_CALBTN = 29010, IDC_BTN39 = 29039, IDC_FIRST = 29040, IDC_PREV = 29041, IDC_NEXT = 29043,
                         IDC_LAST = 29044;
    static constexpr int IDC_SEARCH = 29045, IDC_PAGESTART = 29046, IDC_TOTAL = 29047, IDC_MORE = 29048,
                         IDC_WEB = 29055;
    static constexpr int ID_PICSAVEAS = 1015;
    // The tool row; a second line holds the links when the row has no room for them.
    static constexpr int kToolRow = 30, kToolRowTwoLines = 52;
    using MenuTracker = std::function<int(QMenu*, QPoint)>;

    explicit CDlgChatLog(ChatLogNotify* owner, QWidget* parent = nullptr);
    ~CDlgChatLog() override;

    bool OnInitDialog();
    void SetShowWebHistory(bool show) { m_bWebAllowed = show; }
    // The folder of received files; file links name plain files inside it.
    void SetFileFolder(const QString& folder) { m_strFileFolder = folder; }
    void SetMenuTracker(MenuTracker tracker) { m_tracker = std::move(tracker); }

    // Shows the conversation (kind 1 one-to-one, 2 work group, 3 temporary group) on a page
    // (0: the last one) and sets the buttons.
    void OpenConversation(RES_MSG_TYPE kind, uint32_t id, int page = 0);
    void ShowCurrentView();
    void UpdatePageButtons();
    // Paging commands.
    void OnFirst();
    void OnPrev();
    void OnNext();
    void OnLast();
    // A day chosen in the calendar.
    void OnDateSelected(const QDate& date);
    // Link "1" (full history) or "2" (web history).
    void OnLink(const QString& docId);
    // The web page address of the conversation (empty for other kinds), before the
    // single-sign-on form.
    QString WebAddress() const;
    bool IsWebMode() const { return m_bWebMode; }
    void OnContextMenu(QPoint global);
    void SavePicture();
    // The picture viewer on the one selected picture; false when none is selected.
    bool OpenPicture();
    // A link notification of the message view (code 400-499, link id).
    void OnFileLink(unsigned code, uint32_t linkId);

    QLineEdit& DateEdit() { return m_editDate; }
    QLineEdit& PageEdit() { return m_editPage; }
    QLabel& TotalLabel() { return m_lblTotal; }
    QCalendarWidget& Calendar() { return m_calendar; }
    PngButton& Button(int id);
    // The height of the tool row as laid out now.
    int ToolRowHeight() const { return m_nToolRow; }
    CHyperLink& WebLink() { return m_linkWeb; }
    CHyperLink& MoreLink() { return m_linkMore; }
    IWebHistoryView* WebView() { return m_pWebView.get(); }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void Layout();
    void ShowPage();
    int Track(QMenu& menu, QPoint global);

    ChatLogNotify* m_pOwner;
    bool m_bWebAllowed = false;
    bool m_bWebMode = false;
    std::unique_ptr<IWebHistoryView> m_pWebView;
    QLineEdit m_editDate, m_editPage;
    QCalendarWidget m_calendar;
    PngButton m_btnCalendar, m_btn39, m_btnFirst, m_btnPrev, m_btnNext, m_btnLast;
    int m_nToolRow = kToolRow;
    QLabel m_lblSearch, m_lblPageStart, m_lblTotal;
    CHyperLink m_linkMore, m_linkWeb;
    QTimer m_sizeTimer;
    QString m_strFileFolder;
    MenuTracker m_tracker;
};
