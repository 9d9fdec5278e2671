/*
 * Shows one stored conversation a page at a time and lets an optional embedded web page take the
 * place of the message view. OpenConversation sets the kind and id that paging, the calendar and
 * both links use later. Clicks on buttons and links arrive in event() as messages and lead to the
 * paging methods or to OnLink. Paging changes m_nCurPage, loads through ShowPage and ends in
 * UpdatePageButtons, which also lays the row out again. m_bWebMode decides which of the two views
 * is visible.
 */
#include "DlgChatLog.h"

#include <QCursor>
#include <QDate>
#include <QKeyEvent>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

#include <mutex>

#include "ChatmsgLib.h"
#include "DlgChatmsgEdit.h"
#include "FileLinks.h"
#include "ShowImageDlg.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

namespace chatmsg {
namespace {
// Guards g_webFactory: both setters and the pane's constructor take it.
std::mutex g_webLock;
WebHistoryFactory g_webFactory;
}  // namespace

// Replaces whatever was set. An empty function is accepted too and leaves panes built later
// without a web view; panes already built keep theirs.
void SetWebHistoryFactory(WebHistoryFactory factory) {
    std::lock_guard<std::mutex> guard(g_webLock);
    g_webFactory = std::move(factory);
}

// The test and the assignment happen under one lock, so a factory set at the same moment by
// another thread is not overwritten.
void SetDefaultWebHistoryFactory(WebHistoryFactory factory) {
    std::lock_guard<std::mutex> guard(g_webLock);
    if (!g_webFactory) g_webFactory = std::move(factory);
}

}  // namespace chatmsg

namespace {

QString L(const char* key, const QString& fallback = QString()) { return chatmsg::LangText(key, fallback); }

// QZ_CLR_NONE marks a colour the skin leaves unset; the fallback then takes its place.
QColor Colour(COLORREF c, QColor fallback) { return c == QZ_CLR_NONE ? fallback : QZColorToQColor(c); }

}  // namespace

// The controls get placeholder rectangles here, and Layout gives them their real places. They are
// members parented to the pane: their destructors run before QWidget deletes its children, and
// each leaves the child list on the way, so none is deleted twice.
CDlgChatLog::CDlgChatLog(ChatLogNotify* owner, QWidget* parent) : CDlgBaseMsgView(IDD, parent), m_pOwner(owner) {
    setWindowFlags(Qt::Widget);
    m_msgView.setParent(this);
    qzui::SetDlgCtrlID(&m_msgView, IDC_VIEW);
    for (auto [w, id] : std::initializer_list<std::pair<QWidget*, int>>{
             {&m_editDate, IDC_DATE}, {&m_editPage, IDC_PAGE}, {&m_calendar, IDC_CALENDAR}, {&m_lblSearch, IDC_SEARCH},
             {&m_lblPageStart, IDC_PAGESTART}, {&m_lblTotal, IDC_TOTAL}}) {
        w->setParent(this);
        qzui::SetDlgCtrlID(w, id);
    }
    struct B {
        PngButton* b;
        int id;
        const char* text;
    };
    for (const B& b : {B{&m_btnCalendar, IDC_CALBTN, "▾"}, B{&m_btn39, IDC_BTN39, ""}, B{&m_btnFirst, IDC_FIRST, "|◂"},
                       B{&m_btnPrev, IDC_PREV, "◂"}, B{&m_btnNext, IDC_NEXT, "▸"}, B{&m_btnLast, IDC_LAST, "▸|"}}) {
        b.b->Create(QString::fromUtf8(b.text), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(0, 0, 16, 16), this, b.id);
        b.b->SetHasFrame(1);
    }
    m_btn39.hide();
    m_linkMore.Create(QRect(0, 0, 80, 16), this);
    m_linkWeb.Create(QRect(0, 0, 80, 16), this);
    qzui::SetDlgCtrlID(&m_linkMore, IDC_MORE);
    qzui::SetDlgCtrlID(&m_linkWeb, IDC_WEB);
    m_calendar.hide();
    // As a child widget and not a popup, the calendar does not close by itself on a click
    // elsewhere; eventFilter hides it.
    m_calendar.setWindowFlags(Qt::Widget);
    connect(&m_calendar, &QCalendarWidget::clicked, this, &CDlgChatLog::OnDateSelected);
    connect(&m_calendar, &QCalendarWidget::activated, this, &CDlgChatLog::OnDateSelected);
    // Each resize restarts this single-shot timer, so a drag of the window border refreshes the
    // view once, 100 ms after the last step.
    m_sizeTimer.setSingleShot(true);
    m_sizeTimer.setInterval(100);
    connect(&m_sizeTimer, &QTimer::timeout, this, [this] {
        ShowCurrentView();
        // Skipped in web mode, because it would enable the paging buttons that OnLink has switched
        // off.
        if (!m_bWebMode) UpdatePageButtons();
    });
    // The factory is copied under the lock and called after its release: std::mutex is not
    // recursive, so a factory that sets a factory itself would otherwise block.
    chatmsg::WebHistoryFactory factory;
    {
        std::lock_guard<std::mutex> guard(chatmsg::g_webLock);
        factory = chatmsg::g_webFactory;
    }
    // No factory, or one that returns null, leaves m_pWebView empty; later code tests for that.
    if (factory) m_pWebView = factory(this);
    if (m_pWebView) {
        m_pWebView->SetNoVScroll(true);
        m_pWebView->Widget()->hide();
    }
    // Mouse events of a text edit go to its viewport, so the filter has to sit there to see the
    // double click on a picture and the press that hides the calendar.
    m_msgView.viewport()->installEventFilter(this);
    // The pane filters itself as well, so a press on its bare surface also hides the calendar.
    installEventFilter(this);
}

CDlgChatLog::~CDlgChatLog() = default;

// An unknown id yields the hidden m_btn39, so the caller gets a valid reference for any id.
PngButton& CDlgChatLog::Button(int id) {
    switch (id) {
    case IDC_CALBTN: return m_btnCalendar;
    case IDC_FIRST: return m_btnFirst;
    case IDC_PREV: return m_btnPrev;
    case IDC_NEXT: return m_btnNext;
    case IDC_LAST: return m_btnLast;
    default: return m_btn39;
    }
}

// Adds what depends on the owner, the skin and the language. SetShowWebHistory has to be called
// before this, because the visibility of the web link is decided here and not again later.
bool CDlgChatLog::OnInitDialog() {
    CHARFORMATEX f;
    f.face = QStringLiteral("宋体");
    // 200 twips are 10 points, at 20 twips a point.
    f.heightTwips = 200;
    m_msgView.SetDefaultCharFormat(f);
    if (m_pOwner)
        if (QZ_Base::CImageList* list = m_pOwner->GetImageList()) m_msgView.SetImage(*list);
    m_msgView.setLineWrapMode(QTextEdit::WidgetWidth);
    m_msgView.AutoURLDetect(1);
    m_msgView.setReadOnly(true);
    m_msgView.SetParentWnd(this);
    QString folder;
    if (m_pOwner && m_pOwner->GetImageDir(folder)) m_msgView.m_strPicPathPrefix = folder;

    // The skin's pictures of a date bar: the calendar button, then first, previous, next and
    // last page. A set of another bar keeps the glyphs.
    std::vector<stbtnPathInfo> pictures;
    CQZSkin::GetInstance()->GetBtnPathInfo(10, 1, pictures);
    // The order has to match both the skin's pictures and the tips below: index 0 is the calendar
    // button, index 4 the last-page button.
    PngButton* dressed[] = {&m_btnCalendar, &m_btnFirst, &m_btnPrev, &m_btnNext, &m_btnLast};
    if (pictures.size() >= 5)
        for (size_t i = 0; i < 5; ++i) {
            dressed[i]->SetBtnImages(pictures[i].NormalPath, pictures[i].OverPath, pictures[i].btnDownPath);
            dressed[i]->setText(QString());
        }
    const char* tips[] = {"qz.paging.calendar", "qz.paging.first", "qz.paging.prev", "qz.paging.next", "qz.paging.last"};
    for (size_t i = 0; i < 5; ++i) dressed[i]->SetTooltipText(L(tips[i]), 1);
    m_lblSearch.setText(L("chatmsg.chatlog.search"));
    m_lblPageStart.setText(L("chatmsg.chatlog.pagestart"));
    m_linkMore.SetHasLink(true);
    m_linkMore.SetLabel(L("chatmsg.chatlog.moreinfo"));
    // OnLink tells the two links apart by this id.
    m_linkMore.SetDocID(QStringLiteral("1"));
    m_linkMore.SetRcvMsgWnd(this);
    m_linkWeb.SetHasLink(true);
    m_linkWeb.SetLabel(L("chatmsg.chatlog.webmsginfo"));
    m_linkWeb.SetDocID(QStringLiteral("2"));
    m_linkWeb.SetRcvMsgWnd(this);
    m_linkWeb.setVisible(m_bWebAllowed && m_pWebView);
    m_editDate.setText(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    // The date is shown and not typed: days come from the calendar. The palette's Disabled entry
    // has to be changed, as that is the one a disabled edit draws its text with.
    m_editDate.setEnabled(false);
    QPalette pal = m_editDate.palette();
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x44, 0x4C, 0x58));
    m_editDate.setPalette(pal);
    m_bWebMode = false;
    Layout();
    return true;
}

// Each x builds on the width before it, because the labels are as wide as their translated text.
// The row height found here also sets the top of both views and the band that paintEvent fills.
void CDlgChatLog::Layout() {
    const int w = width(), h = height();
    // Left to right as the row reads: the date with its calendar button, then the paging group.
    int x = 3;
    m_lblSearch.adjustSize();
    m_lblSearch.move(x, 8);
    x += m_lblSearch.width() + 2;
    m_editDate.setGeometry(x, 5, 100, 19);
    x += 100;
    m_btnCalendar.setGeometry(x, 5, 16, 19);
    x += 16 + 8;
    m_btnFirst.setGeometry(x, 7, 16, 16);
    x += 18;
    m_btnPrev.setGeometry(x, 7, 16, 16);
    x += 20;
    m_lblPageStart.adjustSize();
    m_lblPageStart.move(x, 8);
    x += m_lblPageStart.width() + 2;
    m_editPage.setGeometry(x, 5, 47, 19);
    x += 49;
    m_lblTotal.adjustSize();
    m_lblTotal.move(x, 8);
    x += m_lblTotal.width() + 4;
    m_btnNext.setGeometry(x, 7, 16, 16);
    x += 18;
    m_btnLast.setGeometry(x, 7, 16, 16);
    const int groupRight = x + 16;
    // The links right-aligned, the web link left of the full-history link; on a line of their
    // own under the row when they would run into the paging group.
    m_linkMore.SetLabel(L("chatmsg.chatlog.moreinfo"));
    const int moreWidth = m_linkMore.sizeHint().width();
    // isVisibleTo tells whether the link would show once the pane does, so a layout made before
    // the first show already counts it.
    const int webWidth = m_linkWeb.isVisibleTo(this) ? m_linkWeb.sizeHint().width() + 8 : 0;
    // With the group ending at 330, a history link of 60 and a web link of 70, webWidth is 78 and
    // the test needs w - 142 >= 338. A pane of 480 keeps one line; at 479 the links move to y 32
    // and the row grows to 52.
    const bool oneLine = w - 4 - moreWidth - webWidth >= groupRight + 8;
    const int linkY = oneLine ? 8 : kToolRow + 2;
    m_nToolRow = oneLine ? kToolRow : kToolRowTwoLines;
    int right = w - 4;
    m_linkMore.setGeometry(right - moreWidth, linkY, moreWidth, 16);
    right -= moreWidth + 8;
    m_linkWeb.setGeometry(right - m_linkWeb.sizeHint().width(), linkY, m_linkWeb.sizeHint().width(), 16);
    const int row = m_nToolRow;
    // A pane lower than the tool row would give a negative height, so the size stops at zero.
    m_msgView.setGeometry(1, row + 1, std::max(0, w - 2), std::max(0, h - row - 2));
    m_calendar.adjustSize();
    // Opens below the date edit and over the message view, which is why event() raises it when it
    // is shown.
    m_calendar.move(m_editDate.x(), row);
    if (m_pWebView) m_pWebView->Widget()->setGeometry(1, row + 2, std::max(0, w - 2), std::max(0, h - row - 2));
    update();
}

void CDlgChatLog::resizeEvent(QResizeEvent* e) {
    CDlgBaseMsgView::resizeEvent(e);
    Layout();
    m_sizeTimer.start();
}

void CDlgChatLog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    CQZSkin* skin = CQZSkin::GetInstance();
    p.fillRect(rect(), Colour(skin->m_clrChatBg, QColor(0xF4, 0xF7, 0xFB)));
    p.fillRect(QRect(0, 0, width(), m_nToolRow), Colour(skin->m_clrNormalBack, QColor(0xE4, 0xEC, 0xF6)));
    p.setPen(Colour(skin->m_clrToolbarFrame, QColor(0xA8, 0xB8, 0xCC)));
    // The outline of drawRect runs one pixel beyond the rectangle's width and height, so both
    // shrink by one to keep the right and bottom edges inside the pane.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.drawLine(0, m_nToolRow, width(), m_nToolRow);
}

// The buttons are set after the load, because they follow m_nCurPage and m_nPageCount. The begin
// and end times are passed on as they stand.
void CDlgChatLog::OpenConversation(RES_MSG_TYPE kind, uint32_t id, int page) {
    m_eMsgType = kind;
    m_msgKey = tagCmdPacketKey(id);
    ShowCurrentView();
    ShowItemMsg(kind, tagCmdPacketKey(id), m_strBeginTime, m_strEndTime, page, kPageSize);
    m_msgView.ScrollToBottom();
    UpdatePageButtons();
}

// Without a web view the message view is shown whatever m_bWebMode says.
void CDlgChatLog::ShowCurrentView() {
    if (!m_pWebView) {
        m_msgView.show();
        return;
    }
    m_pWebView->Widget()->setVisible(m_bWebMode);
    m_msgView.setVisible(!m_bWebMode);
}

// Enables all four buttons, then turns off those that lead nowhere: page 1 of 3 keeps next and
// last, page 3 of 3 keeps first and previous, page 1 of 1 keeps none.
void CDlgChatLog::UpdatePageButtons() {
    for (PngButton* b : {&m_btnFirst, &m_btnPrev, &m_btnNext, &m_btnLast}) b->setEnabled(true);
    m_editPage.setText(QString::number(m_nCurPage));
    QString total = L("chatmsg.chatlog.pagetotal");
    // Replaced as plain text and not used as a format, so a translation without %d is shown
    // unchanged.
    total.replace(QLatin1String("%d"), QString::number(m_nPageCount));
    m_lblTotal.setText(total);
    // The total's width moves the buttons after it.
    Layout();
    if (m_nCurPage == 0 && m_nPageCount == 0) {
        for (PngButton* b : {&m_btnFirst, &m_btnPrev, &m_btnNext, &m_btnLast}) b->setEnabled(false);
        return;
    }
    if (m_nCurPage <= 1) {
        m_btnFirst.setEnabled(false);
        m_btnPrev.setEnabled(false);
    }
    if (m_nCurPage >= m_nPageCount) {
        m_btnNext.setEnabled(false);
        m_btnLast.setEnabled(false);
    }
}

// Callers set m_nCurPage first; conversation and time range stay as they were.
void CDlgChatLog::ShowPage() {
    ShowItemMsg(m_eMsgType, m_msgKey, m_strBeginTime, m_strEndTime, m_nCurPage, kPageSize);
    UpdatePageButtons();
}

void CDlgChatLog::OnFirst() {
    m_nCurPage = 1;
    ShowPage();
}

// The range is tested here as well as on the button, so a call from elsewhere cannot go below page
// 1; OnNext does the same at the other end.
void CDlgChatLog::OnPrev() {
    if (m_nCurPage <= 1) return;
    --m_nCurPage;
    ShowPage();
}

void CDlgChatLog::OnNext() {
    if (m_nCurPage >= m_nPageCount) return;
    ++m_nCurPage;
    ShowPage();
}

void CDlgChatLog::OnLast() {
    m_nCurPage = m_nPageCount;
    ShowPage();
}

// Loads the page that ShowTimeMsg names for the chosen day and puts the cursor on a message there,
// found by the header and text that call fills in.
void CDlgChatLog::OnDateSelected(const QDate& date) {
    m_calendar.hide();
    // Refused before the date edit changes, so the edit keeps the former day.
    if (date.year() <= 1970) {
        chatmsg::ShowMessageBox(this, L("chatmsg.chatlog.outofrange", QStringLiteral("您选择的时间在范围之外")),
                                chatmsg::MB_OK);
        return;
    }
    const QString day = date.toString(QStringLiteral("yyyy-MM-dd"));
    m_editDate.setText(day);
    QString header, text;
    const int page = ShowTimeMsg(m_eMsgType, m_msgKey, header, text, day, m_strBeginTime, m_strEndTime, -1, kPageSize);
    // Without a positive page number the page on show stays, though the date edit already names
    // the new day.
    if (page > 0) {
        m_nCurPage = page;
        ShowItemMsg(m_eMsgType, m_msgKey, m_strBeginTime, m_strEndTime, page, kPageSize);
    }
    UpdatePageButtons();
    if (!header.isEmpty()) {
        QTextCursor first = m_msgView.document()->find(header);
        // The position of a found cursor is the end of its match, so the text is sought behind the
        // header and not in an earlier message with the same words. Without a header match the
        // search starts at the top.
        QTextCursor second = m_msgView.document()->find(text, first.isNull() ? 0 : first.position());
        if (!second.isNull()) m_msgView.setTextCursor(second);
    }
    m_msgView.setFocus();
}

// Kind 2 with id 57 gives the owner's base followed by /groupmsg_detail.php?style=1&gid=57.
// Without an owner the base is empty and only the path is left.
QString CDlgChatLog::WebAddress() const {
    const char* path = nullptr;
    switch (int(m_eMsgType)) {
    case 1: path = "/p2pmsg_detail.php?style=1&uid="; break;
    case 2: path = "/groupmsg_detail.php?style=1&gid="; break;
    case 3: path = "/tempgroupmsg_detail.php?style=1&gid="; break;
    default: return QString();
    }
    QString base;
    if (m_pOwner) m_pOwner->GetWebBaseUrl(base);
    return base + QLatin1String(path) + QString::number(m_msgKey.id);
}

// Link 1 is handed to the owner. Link 2 switches between the two views, and its label names the
// view the next click leads to.
void CDlgChatLog::OnLink(const QString& docId) {
    if (docId == u"1") {
        if (m_pOwner) m_pOwner->OpenHistory(int(m_eMsgType), m_msgKey.id);
        return;
    }
    if (docId != u"2" || !m_pWebView) return;
    if (m_bWebMode) {
        // Cleared first, since ShowCurrentView reads it.
        m_bWebMode = false;
        ShowCurrentView();
        m_linkWeb.SetLabel(L("chatmsg.chatlog.webmsginfo"));
        // Needs enabling by hand, as UpdatePageButtons only handles the four paging buttons.
        m_btnCalendar.setEnabled(true);
        UpdatePageButtons();
        Layout();
        return;
    }
    const QString address = WebAddress();
    // Leaves before anything is hidden, so the message view stays on screen.
    if (address.isEmpty()) return;
    // The sign-on form may carry a portal token: it is never logged.
    const QString sso = m_pOwner ? m_pOwner->GetSsoUrl(address) : address;
    ChatLog().debug("CDlgChatLog: web history of kind %d", int(m_eMsgType));
    m_msgView.hide();
    m_pWebView->Widget()->hide();
    m_pWebView->Navigate(sso);
    m_pWebView->Widget()->show();
    m_bWebMode = true;
    m_linkWeb.SetLabel(L("chatmsg.chatlog.localmsginfo"));
    // Paging and the calendar act on the message view, which is hidden now.
    for (PngButton* b : {&m_btnFirst, &m_btnPrev, &m_btnNext, &m_btnLast, &m_btnCalendar}) b->setEnabled(false);
    Layout();
}

int CDlgChatLog::Track(QMenu& menu, QPoint global) { return chatmsg::TrackMenu(m_tracker, menu, global); }

namespace {

bool OneObject(CRichEditCtrlEx& view, int& value, bool& animated, QImage* image) {
    return view.GetSelObject(value, animated, image);
}

QAction* Item(QMenu& menu, const char* key, int id, bool enabled = true) {
    QAction* a = menu.addAction(L(key));
    a->setData(id);
    a->setEnabled(enabled);
    return a;
}

}  // namespace

// A single selected object gets copy and save, anything else the text commands. A result that
// matches no id, as when the menu is dismissed, does nothing.
void CDlgChatLog::OnContextMenu(QPoint global) {
    QMenu menu(this);
    int value = 0;
    bool animated = false;
    if (OneObject(m_msgView, value, animated, nullptr)) {
        Item(menu, "history.menu.copy", ID_LIST_COPY);
        Item(menu, "history.menu.picsaveas", ID_PICSAVEAS);
    } else {
        Item(menu, "history.menu.selectall", ID_LIST_SELECTALL);
        Item(menu, "history.menu.copy", ID_LIST_COPY, m_msgView.textCursor().hasSelection());
        menu.addSeparator();
        Item(menu, "history.menu.clearall", ID_RL_CLEARALL);
    }
    switch (Track(menu, global)) {
    case ID_RL_CLEARALL:
        OnRlClearall();
        // Keeps the log read-only whatever state the clearing left it in.
        m_msgView.setReadOnly(true);
        break;
    case ID_LIST_SELECTALL: OnListSelectall(); break;
    case ID_LIST_COPY: OnListCopy(); break;
    case ID_PICSAVEAS: SavePicture(); break;
    default: break;
    }
}

void CDlgChatLog::SavePicture() {
    int value = 0;
    bool animated = false;
    QImage image;
    if (!OneObject(m_msgView, value, animated, &image)) return;
    if (animated) {
        // Values from 0 to kFaceCount - 1 are built-in faces with a file under the application
        // path. Other values are looked up in the skin's map, where an unknown one gives an empty
        // path that SaveAnimationAs refuses.
        chatmsg::SaveAnimationAs(this, value >= 0 && value < CMsgMarkup::kFaceCount
                                           ? CMsgMarkup::FaceFilePath(CQZSkin::GetInstance()->m_strAppPath, value)
                                           : CQZSkin::GetInstance()->m_mapImagePath.value(value));
        return;
    }
    chatmsg::SavePictureAs(this, image);
}

bool CDlgChatLog::OpenPicture() {
    int value = 0;
    bool animated = false;
    QImage image;
    if (!OneObject(m_msgView, value, animated, &image) || animated || image.isNull()) return false;
    auto* viewer = new CShowImageDlg(window());
    // The viewer deletes itself on closing, so no pointer is kept. When Create fails it was never
    // shown and never closes, hence the delete below.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->SetImage(image);
    if (!viewer->Create()) {
        delete viewer;
        return false;
    }
    viewer->show();
    return true;
}

// The last digit of the code is the action: 403 runs action 3 on the linked file.
void CDlgChatLog::OnFileLink(unsigned code, uint32_t linkId) {
    if (code < 400 || code > 499) return;
    QString name = GetLinkTarget(linkId);
    // With an empty folder QDir would mean the working directory, so nothing is run.
    if (name.isEmpty() || m_strFileFolder.isEmpty()) return;
    chatmsg::RunFileLink(this, int(code % 10), QDir(m_strFileFolder).filePath(name));
}

// Hiding the calendar does not use up the press, so the click still does its normal work. A double
// click is used up only when a picture was opened; otherwise the text view handles it as usual.
bool CDlgChatLog::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
        m_calendar.isVisible() && watched != &m_calendar)
        m_calendar.hide();
    if (e->type() == QEvent::MouseButtonDblClick && watched == m_msgView.viewport()) {
        if (OpenPicture()) return true;
    }
    return CDlgBaseMsgView::eventFilter(watched, e);
}

bool CDlgChatLog::event(QEvent* e) {
    if (const qzui::CNotifyEvent* n = qzui::AsNotify(e)) {
        // Notifications of the message view end here, with or without a link record.
        if (n->header.hwndFrom == &m_msgView) {
            if (const _HYPERLINKINFO* link = n->Record<_HYPERLINKINFO>()) OnFileLink(n->header.code, link->key);
            return true;
        }
    }
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e)) {
        if (m->msg == CRichEditCtrlEx::WM_RICHEDIT_CONTEXTMENU) {
            OnContextMenu(QCursor::pos());
            return true;
        }
        if (m->msg == QZ_MSG_LINK_CLICK) {
            OnLink(static_cast<const CHyperLinkClickEvent*>(m)->m_strItemData);
            return true;
        }
        if (m->msg == qzui::WM_COMMAND) {
            // The low word is the control id given in the constructor.
            switch (qzui::LoWord(m->wParam)) {
            case IDC_FIRST: OnFirst(); return true;
            case IDC_PREV: OnPrev(); return true;
            case IDC_NEXT: OnNext(); return true;
            case IDC_LAST: OnLast(); return true;
            case IDC_CALBTN:
                m_calendar.setVisible(!m_calendar.isVisible());
                if (m_calendar.isVisible()) m_calendar.raise();
                return true;
            default: break;
            }
        }
    }
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Used up here, because Qt passes a key event that nobody takes on to the parent widget.
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    return CDlgBaseMsgView::event(e);
}
