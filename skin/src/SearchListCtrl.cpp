// The search result list.
#include "skin/SearchListCtrl.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimerEvent>

#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

namespace {

QString Text(const char* key) {
    return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key));
}

}  // namespace

CSearchListCtrl::CSearchListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    // Tracking delivers move events with no button held; mouseMoveEvent needs them to notice the
    // pointer resting on a row.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

CSearchListCtrl::~CSearchListCtrl() = default;

// Gives -1 when nothing is selected; the handlers below treat that as a reason to send nothing.
int CSearchListCtrl::SelectedRow() const {
    const QList<QTreeWidgetItem*> sel = selectedItems();
    return sel.isEmpty() ? -1 : indexOfTopLevelItem(sel.front());
}

// The window gets only the message number, while the signal also carries m_nCurrent, so callers
// set m_nCurrent before they call this.
void CSearchListCtrl::Post(uint32_t msg) {
    if (m_pRcvWnd) qzui::PostMessageTo(m_pRcvWnd, msg);
    emit listMessage(msg, m_nCurrent);
}

void CSearchListCtrl::OnCommand(int id) {
    switch (id) {
    case ID_OPEN: Post(WM_SL_OPEN); break;
    case ID_DEFAULTOPEN: Post(WM_SL_DEFAULTOPEN); break;
    case ID_ATTRIBUTE: Post(WM_SL_ATTRIBUTE); break;
    case ID_RENAME: Post(WM_SL_RENAME); break;
    case ID_DELETE: Post(WM_SL_DELETE); break;
    case ID_OPENFOLDER: Post(WM_SL_OPENFOLDER); break;
    case ID_COPY: Post(WM_SL_COPY); break;
    case ID_SMARTTAG: Post(WM_SL_SMARTTAG); break;
    default: break;
    }
}

QAction* CSearchListCtrl::TrackMenu(QMenu* menu, const QPoint& screen) { return menu->exec(screen); }

// Without a selected row there is no menu. WM_SL_BEFOREMENU goes out before the menu is filled,
// and the chosen action comes back through OnCommand as an ordinary message.
void CSearchListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    const int row = SelectedRow();
    if (row < 0) return;
    m_nCurrent = row;
    Post(WM_SL_BEFOREMENU);

    if (!m_menu.GetSafeHmenu()) m_menu.CreatePopupMenu();
    QMenu* menu = m_menu.GetSafeHmenu();
    menu->clear();
    // A null key marks a separator; otherwise the id travels as the action's data.
    struct Item {
        int id;
        const char* key;
    };
    static const Item items[] = {
        {ID_OPEN, "webpane.menu.open"},       {ID_DEFAULTOPEN, "webpane.menu.defaultopen"},
        {ID_OPENFOLDER, "webpane.menu.opendir"}, {0, nullptr},
        {ID_ATTRIBUTE, "webpane.menu.qzproperty"}, {ID_SMARTTAG, "webpane.menu.autoaddtag"},
        {0, nullptr},                          {ID_COPY, "webpane.menu.createcopy"},
        {ID_RENAME, "webpane.menu.renamefile"},
    };
    for (const Item& it : items) {
        if (!it.key) {
            menu->addSeparator()->setData(0);
            continue;
        }
        menu->addAction(Text(it.key))->setData(it.id);
    }
    m_menu.ReInit();
    m_menu.ChangeMenuItem(menu);
    QAction* chosen = TrackMenu(menu, event->globalPos());
    // The row the menu was opened for, whatever happened to the selection meanwhile.
    m_nCurrent = row;
    if (chosen) OnCommand(chosen->data().toInt());
    // Must stay last: the chosen action belongs to this menu, and its data is read just above.
    m_menu.DestroyMenu();
}

void CSearchListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    const int row = SelectedRow();
    if (row >= 0) {
        m_nCurrent = row;
        Post(WM_SL_OPEN);
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

// The base class goes first so that a selection change it makes on release is already visible to
// SelectedRow.
void CSearchListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const int row = SelectedRow();
    if (row < 0) return;
    m_nCurrent = row;
    Post(WM_SL_CLICK);
}

void CSearchListCtrl::mouseMoveEvent(QMouseEvent* event) {
    m_lastPos = event->position().toPoint();
    const int row = indexOfTopLevelItem(itemAt(m_lastPos));
    // The countdown restarts only when the pointer reaches a different row. Moving within row 3
    // leaves it running; going on to row 4 begins it again for row 4.
    if (row >= 0 && row != m_nCurrent) {
        m_hoverTimer.start(m_nHoverMs, this);
        m_nCurrent = row;
    }
    QTreeWidget::mouseMoveEvent(event);
}

void CSearchListCtrl::leaveEvent(QEvent* event) {
    // A negative x tells OnHoverTimer that the pointer is outside, so a countdown still running
    // ends without a message.
    m_lastPos = QPoint(-1, -1);
    QTreeWidget::leaveEvent(event);
}

// The timer repeats by nature, so it is stopped first to get a single shot. The row is then
// checked again, because scrolling or a click may have changed what lies under the pointer or
// m_nCurrent.
void CSearchListCtrl::OnHoverTimer() {
    m_hoverTimer.stop();
    const QTreeWidgetItem* under = m_lastPos.x() >= 0 ? itemAt(m_lastPos) : nullptr;
    if (under && indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(under)) == m_nCurrent) Post(WM_SL_HOVER);
}

void CSearchListCtrl::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_hoverTimer.timerId()) {
        OnHoverTimer();
        return;
    }
    // The item view runs timers of its own, such as the one for auto-scrolling, and they stop
    // working if their events are not passed on.
    QTreeWidget::timerEvent(event);
}
