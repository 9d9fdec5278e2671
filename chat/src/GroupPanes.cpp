/*
 * Arranges the panes of the group windows: conversation and input on the left, bulletin and member
 * list on the right. In the right pane, flags set by OnInitDialog and SwitchBulletin decide what
 * AdjustLayout places, and painting then follows the resulting positions. Nothing is laid out
 * before OnInitDialog has run.
 */
#include "GroupPanes.h"

#include <QPainter>

#include <algorithm>

#include "qzui/QZSkin.h"

// The input minimum is tested first; otherwise the input gives way until the view keeps kMinView.
int GroupInputHeight(int client, int input) {
    if (input < CMsgLeftPane::kMinInput) return CMsgLeftPane::kMinInput;
    if (client - input < CMsgLeftPane::kMinView) return client - CMsgLeftPane::kMinView;
    return input;
}

// The base is constructed before m_msgView, so its constructor may only keep the reference, not
// use the view.
CDlgGroupMainLeft::CDlgGroupMainLeft(IGroupViewOwner& owner, CChatmsgEditNotify* editNotify, QWidget* parent)
    : CMsgLeftPane(m_msgView, editNotify, parent, &GroupInputHeight, true), m_msgView(owner, this) {}

// Done here because m_msgView is already destroyed when the base destructor runs.
CDlgGroupMainLeft::~CDlgGroupMainLeft() { CloseChildren(); }

CDlgTempGroupLeft::CDlgTempGroupLeft(IGroupViewOwner& owner, CChatmsgEditNotify* editNotify, QWidget* parent)
    : CMsgLeftPane(m_msgView, editNotify, parent, &GroupInputHeight, false), m_msgView(owner, this) {}

CDlgTempGroupLeft::~CDlgTempGroupLeft() { CloseChildren(); }

// ---- right pane ------------------------------------------------------------------------

CDlgGroupMainRight::CDlgGroupMainRight(IGroupMemberOwner& owner, CHATMSGManagerNotify& notify, QWidget* parent)
    : CChildPane(parent), m_bulletin(owner, notify, this), m_memList(CreateGroupMemList(3, owner)) {}

CDlgGroupMainRight::~CDlgGroupMainRight() {
    if (m_memList) m_memList->DestroyList();
}

bool CDlgGroupMainRight::OnInitDialog() {
    if (m_bCreated) return true;
    m_bBulletin = true;
    m_bBulletinShown = true;
    if (m_memList) m_memList->CreateList(this);
    m_bulletin.OnInitDialog();
    // Must be set before AdjustLayout, which returns at once without it.
    m_bCreated = true;
    AdjustLayout();
    return true;
}

// The margin leaves room for the frames drawn around the children: a width of 200 leaves 195.
QRect CDlgGroupMainRight::InnerRect() const { return rect().adjusted(2, 2, -3, -3); }

void CDlgGroupMainRight::AdjustLayout() {
    if (!m_bCreated) return;
    const QRect r = InnerRect();
    if (m_bBulletinShown) {
        // QRect::bottom() is the last row inside, hence the + 1 to align the list with the lower
        // edge.
        if (m_memList) m_memList->MoveList(r.left(), r.bottom() + 1 - kMemberHeight, r.width(), kMemberHeight);
        m_bulletin.setGeometry(r.left(), r.top(), r.width(), std::max(0, r.height() - kMemberHeight - kGap));
        m_bulletin.show();
    } else {
        m_bulletin.hide();
        if (m_memList) m_memList->MoveList(r.left(), r.top(), r.width(), r.height());
    }
    update();
}

void CDlgGroupMainRight::SwitchBulletin() {
    if (!m_bCreated) return;
    if (m_bBulletin) {
        m_bBulletin = false;
        m_bBulletinShown = false;
        if (m_memList) m_memList->SwitchTitle(true);
    } else {
        m_bBulletinShown = true;
        if (m_memList) m_memList->SwitchTitle(false);
        m_bBulletin = true;
    }
    AdjustLayout();
}

void CDlgGroupMainRight::resizeEvent(QResizeEvent* e) {
    CChildPane::resizeEvent(e);
    AdjustLayout();
}

void CDlgGroupMainRight::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const CQZSkin* skin = CQZSkin::GetInstance();
    if (skin->m_clrChatBg != QZ_CLR_NONE) p.fillRect(rect(), QZColorToQColor(skin->m_clrChatBg));
    p.setPen(skin->m_clrToolbarFrame == QZ_CLR_NONE ? QColor(0xB8, 0xC8, 0xDC)
                                                     : QZColorToQColor(skin->m_clrToolbarFrame));
    p.setBrush(Qt::NoBrush);
    const auto frame = [&](QRect r) {
        if (r.isEmpty()) return;
        p.drawRect(r.adjusted(-2, -2, 1, 1));
    };
    if (m_bBulletinShown && m_bulletin.isVisible()) frame(m_bulletin.geometry());
    QRect list;
    // The list reports screen coordinates, so its corner is mapped into this pane before drawing.
    if (m_memList && m_memList->GetListRect(list)) frame(QRect(mapFromGlobal(list.topLeft()), list.size()));
}
