/*
 * Builds the panes and keeps their places. In the left pane a resize, a splitter move and a notice
 * coming or going all end in RecalcLayout, which starts from the input pane's present height and
 * gives the view what is left. Nothing is laid out there until OnInitDialog has made the children.
 * The right pane serves the card first and gives the picture pane the remaining height.
 */
#include "DlgMainPanes.h"

#include <QPainter>

#include <algorithm>

#include "ChatmsgLib.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

namespace {
// Call it from a paintEvent, the place where Qt allows painting on a widget.
void FillSkin(QWidget* w, COLORREF colour) {
    if (colour == QZ_CLR_NONE) return;
    QPainter p(w);
    p.fillRect(w->rect(), QZColorToQColor(colour));
}
}  // namespace

// ---- left pane ----------------------------------------------------------------------

CMsgLeftPane::CMsgLeftPane(CDlgMsgViewBase& view, CChatmsgEditNotify* editNotify, QWidget* parent, HeightRule rule,
                           bool logHide)
    : CChildPane(parent), m_view(view), m_input(editNotify, this, true), m_splitter(this), m_rule(rule),
      m_bLogHide(logHide) {
    // Makes the input an embedded child; changing the flags also hides it, so OnInitDialog shows
    // it later.
    m_input.setWindowFlags(Qt::Widget);
    qzui::SetDlgCtrlID(&m_splitter, IDC_SPLITTER);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kNoticeTimer); });
}

CMsgLeftPane::~CMsgLeftPane() {
    m_timer.stop();
    delete m_pNotice;
}

// The view is a member of the derived pane and is already gone when the base destructor runs, so
// the derived destructor has to call this.
void CMsgLeftPane::CloseChildren() {
    m_timer.stop();
    if (!m_bCreated) return;
    qzui::SendMessageTo(&m_view, qzui::WM_CLOSE);
    qzui::SendMessageTo(&m_input, qzui::WM_CLOSE);
    // From here RecalcLayout and ShowTopMessage return at once, so a late resize does not touch
    // the closed children.
    m_bCreated = false;
}

bool CMsgLeftPane::OnInitDialog() {
    if (m_bCreated) return true;
    {
        CModuleStateMana state(ChatmsgModuleInfo());
        InitView();
        m_input.SetSkinRecordFlag(false);
        m_input.Create();
    }
    // This height is the starting value that RecalcLayout reads back and hands to the rule.
    m_input.setGeometry(0, std::max(0, height() - kInputHeight), width(), kInputHeight);
    m_input.setAttribute(Qt::WA_ShowWithoutActivating);
    m_input.show();
    m_view.show();
    m_splitter.BindWithControl(this);
    m_splitter.AddUpWnd(&m_view);
    m_splitter.AddDownWnd(&m_input);
    m_splitter.SetRange(kMinView, kMaxDrag);
    m_pNotice = new CLeftTopMsgWnd();
    m_pNotice->Create(this, QRect());
    qzui::SetDlgCtrlID(m_pNotice, IDC_NOTICE);
    m_pNotice->SetParentWnd(this);
    m_pNotice->hide();
    // Must be set before the layout call, which does nothing while it is false.
    m_bCreated = true;
    RecalcLayout();
    return true;
}

void CMsgLeftPane::RecalcLayout() {
    const QRect r = rect();
    if (r.isEmpty() || !m_bCreated) return;
    // Pane 400 high, input 158: the input starts at 242, the bar at 240, and the view gets 240, or
    // 205 below a shown notice. A negative height from the rule becomes 0.
    const int h = std::max(m_rule(r.height(), m_input.height()), 0);
    m_input.setGeometry(0, r.height() - h, r.width(), h);
    const int barTop = r.height() - h - 2;
    m_splitter.setGeometry(0, barTop, r.width(), 2);
    const int top = m_bNoticeShown ? kNoticeHeight : 0;
    m_view.setGeometry(0, top, r.width(), std::max(0, barTop - top));
    if (m_bNoticeShown && m_pNotice) {
        m_pNotice->setGeometry(0, 0, m_view.width(), kNoticeHeight);
        m_pNotice->raise();
    }
}

void CMsgLeftPane::ShowTopMessage(const QString& text, int seconds) {
    if (!m_bCreated || !m_pNotice) return;
    if (!text.isEmpty()) {
        m_timer.stop();
        m_pNotice->SetWndMsg(text);
        m_pNotice->setGeometry(0, 0, m_view.width(), kNoticeHeight);
        m_pNotice->show();
        m_pNotice->raise();
        // Set before the layout, which reads it to move the view down by the strip's height.
        m_bNoticeShown = true;
        RecalcLayout();
        m_nTimer = kNoticeTimer;
        m_timer.start(seconds * 1000);
        return;
    }
    if (m_pNotice->isVisible() && m_bLogHide) ChatLog().debug("Top message window hide!");
    m_pNotice->hide();
    m_timer.stop();
    m_nTimer = 0;
    m_bNoticeShown = false;
    RecalcLayout();
}

void CMsgLeftPane::OnTimer(int id) {
    // After the strip is hidden m_nTimer is 0, so a late call does nothing.
    if (id != kNoticeTimer || m_nTimer != kNoticeTimer) return;
    ShowTopMessage(QString(), 0);
}

bool CMsgLeftPane::event(QEvent* e) {
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e)) {
        if (m->msg == qzui::WM_SPLITTERMOVED) {
            RecalcLayout();
            return true;
        }
        if (m->msg == QZ_MSG_NOTICE_CLOSE) {
            // The 5 has no effect: an empty text takes the hiding branch, which does not read the
            // seconds.
            ShowTopMessage(QString(), 5);
            return true;
        }
    }
    return CChildPane::event(e);
}

void CMsgLeftPane::resizeEvent(QResizeEvent* e) {
    CChildPane::resizeEvent(e);
    RecalcLayout();
}

// The base is built before m_msgView, so its constructor may only keep the reference. The view is
// first used in OnInitDialog, when it exists.
CDlgMainLeft::CDlgMainLeft(IMsgViewOwner& owner, CChatmsgEditNotify* editNotify, QWidget* parent)
    : CMsgLeftPane(m_msgView, editNotify, parent, &CDlgMainLeft::InputHeight, false), m_msgView(owner, this) {}

CDlgMainLeft::~CDlgMainLeft() { CloseChildren(); }

// The view's minimum wins over the input's. Client 400, input 100 gives 150; client 200, input 158
// would leave the view 42, so the input drops to 120. Client 60 gives -20, which RecalcLayout
// turns into 0.
int CDlgMainLeft::InputHeight(int client, int input) {
    int h = std::max(input, kMinInput);
    if (client - h < kMinView) h = client - kMinView;
    return h;
}

// ---- picture pane -------------------------------------------------------------------

CDlgLocalMgr::CDlgLocalMgr(LocalMgrNotify* notify, QWidget* parent)
    : CChildPane(parent), m_picture(this), m_pNotify(notify) {
    qzui::SetDlgCtrlID(&m_picture, IDC_PICTURE);
}

bool CDlgLocalMgr::OnInitDialog() {
    // Asked once; without a notify object the path stays empty and the flag false.
    if (m_pNotify) {
        m_pNotify->GetLocalUserPhoto(m_strPhoto);
        m_pNotify->GetLocalUserSex(m_bFemale);
    }
    m_picture.setEnabled(false);  // not clickable
    m_picture.show();
    return true;
}

void CDlgLocalMgr::resizeEvent(QResizeEvent* e) {
    CChildPane::resizeEvent(e);
    // A square as wide as the pane less 15 on each side: width 200 gives 170 x 170. The pane's
    // height is not considered.
    const int w = std::max(0, width() - 30);
    m_picture.setGeometry(15, 2, w, w);
}

void CDlgLocalMgr::paintEvent(QPaintEvent*) { FillSkin(this, CQZSkin::GetInstance()->m_clrNormalBack); }

// ---- right pane ---------------------------------------------------------------------

CDlgMainRight::CDlgMainRight(LocalMgrNotify* notify, QWidget* parent)
    : CChildPane(parent), m_card(this), m_local(notify, this) {
    qzui::SetDlgCtrlID(&m_card, IDC_CARD);
    qzui::SetDlgCtrlID(&m_local, CDlgLocalMgr::IDD);
}

CDlgMainRight::~CDlgMainRight() {
    m_local.hide();
    m_card.hide();
}

bool CDlgMainRight::OnInitDialog() {
    CModuleStateMana state(ChatmsgModuleInfo());
    m_local.OnInitDialog();
    m_card.show();
    m_local.show();
    // Comes after the show calls, because it may hide the picture pane again.
    Layout();
    return true;
}

int CDlgMainRight::CardHeight(int width) const {
    // The first direct child that can tell its height for a width decides; with none, the fixed
    // 236 - 126 - 33 = 77 is used.
    for (QWidget* card : m_card.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (card->hasHeightForWidth()) return card->heightForWidth(width);
    return kCardHeight;
}

void CDlgMainRight::Layout() {
    const QRect area = rect().adjusted(2, 2, -3, -3);
    if (area.isEmpty()) return;
    const int card = std::min(CardHeight(area.width()), area.height());
    // With a 77-high card, a pane 300 high has 295 inside and the picture gets its full 126. At
    // 150 it gets 145 - 77 - 6 = 62, and at 80 nothing, so it is hidden.
    const int picture = std::clamp(area.height() - card - kGap, 0, kPictureHeight);
    // bottom() is the last row inside the rectangle, hence the + 1.
    m_local.setGeometry(area.left(), area.bottom() + 1 - picture, area.width(), picture);
    m_local.setVisible(picture > 0);
    m_card.setGeometry(area.left(), area.top(), area.width(), card);
}

void CDlgMainRight::resizeEvent(QResizeEvent* e) {
    CChildPane::resizeEvent(e);
    Layout();
}

void CDlgMainRight::paintEvent(QPaintEvent*) {
    const CQZSkin* skin = CQZSkin::GetInstance();
    QPainter p(this);
    if (skin->m_clrChatBg != QZ_CLR_NONE) p.fillRect(rect(), QZColorToQColor(skin->m_clrChatBg));
    if (skin->m_clrToolbarFrame == QZ_CLR_NONE) return;
    p.setPen(QZColorToQColor(skin->m_clrToolbarFrame));
    // Each frame runs 2 pixels outside its pane, in the margin Layout leaves. The gap of 6 keeps 2
    // rows free between the two frames.
    for (QWidget* w : {static_cast<QWidget*>(&m_card), static_cast<QWidget*>(&m_local)})
        if (w->isVisible() && w->height() > 0) p.drawRect(w->geometry().adjusted(-2, -2, 1, 1));
}
