// The menu bar: menu titles as bar buttons, their pop-ups opened under them, and the mouse
// and arrow keys moving between titles while a pop-up is open.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include "qzplatform/HiddenWindow.h"
#include "qzui/CoolBar.h"
#include "qzui/CoolMenu.h"

CCoolMenuBarCtrl* CCoolMenuBarCtrl::m_pMenuBar = nullptr;
QObject* CCoolMenuBarCtrl::m_hMsgHook = nullptr;

namespace {

// Stands for the message-filter hook of the menu loop: sees the events of every window of the
// application while a bar's pop-up is open.
class CMenuFilterHook : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return CCoolMenuBarCtrl::MenuFilter(watched, event) || QObject::eventFilter(watched, event);
    }
};

bool OverMenuWindow(const QPoint& global) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu*>(w) && w->isVisible() && w->geometry().contains(global)) return true;
    return false;
}

}  // namespace

CCoolMenuBarCtrl::CCoolMenuBarCtrl(QWidget* parent) : CCoolBarCtrl(parent) { m_bMenuStyle = true; }

CCoolMenuBarCtrl::~CCoolMenuBarCtrl() {
    if (m_pMenuBar == this) {
        delete m_hMsgHook;
        m_hMsgHook = nullptr;
        m_pMenuBar = nullptr;
    }
}

void CCoolMenuBarCtrl::OnUpdateCmdUI(const CoolUpdateHandler&, bool) {}

void CCoolMenuBarCtrl::SetMenu(QMenu* menu) {
    m_hMenu = menu;
    m_pOpenNext = nullptr;
    Clear();
    if (!menu) return;
    const QList<QAction*> actions = menu->actions();
    for (int n = 0; n < actions.size(); ++n) {
        QString text = actions[n]->text();
        const qsizetype amp = text.indexOf(u'&');
        if (amp >= 0) text.remove(amp, 1);
        Add(unsigned(n + 1), 16, u' ' + text + u' ');
    }
}

void CCoolMenuBarCtrl::PostTimer(int nIDEvent) {
    QMetaObject::invokeMethod(
        this, [this, nIDEvent] { OnTimer(nIDEvent); }, Qt::QueuedConnection);
}

void CCoolMenuBarCtrl::OpenMenuBar() {
    if (m_pPressed) return;
    m_pOpenNext = GetIndex(0);
    PostTimer(5);
}

bool CCoolMenuBarCtrl::OpenMenuChar(QChar character) {
    if (!m_hMenu) return false;
    const QList<QAction*> actions = m_hMenu->actions();
    for (int n = 0; n < actions.size(); ++n) {
        const QString text = actions[n]->text();
        const qsizetype amp = text.indexOf(u'&');
        if (amp < 0 || amp + 1 >= text.size()) continue;
        if (text[amp + 1].toUpper() != character.toUpper()) continue;
        m_pOpenNext = GetIndex(n);
        PostTimer(5);
        return true;
    }
    return false;
}

void CCoolMenuBarCtrl::OnTimer(int nIDEvent) {
    if (nIDEvent != 4 && nIDEvent != 5) {
        CCoolBarCtrl::OnTimer(nIDEvent);
        return;
    }
    if (m_pOpenMenu) {
        // The open pop-up is closing: open the next one once its tracking has ended.
        if (m_bClosePending) PostTimer(nIDEvent);
        return;
    }
    if (nIDEvent == 5) {
        if (!m_lstItems.contains(m_pOpenNext)) return;
        m_pHover = m_pOpenNext;
    }
    ShowMenu();
}

void CCoolMenuBarCtrl::CloseMenu() {
    if (!m_pOpenMenu) return;
    m_bClosePending = true;
    const QPointer<QMenu> menu = m_pOpenMenu;
    QMetaObject::invokeMethod(
        this,
        [menu] {
            // Pop-ups close from the innermost one outwards.
            while (menu && menu->isVisible()) {
                QWidget* popup = QApplication::activePopupWidget();
                if (!popup) break;
                popup->close();
            }
            if (menu && menu->isVisible()) menu->close();
        },
        Qt::QueuedConnection);
}

void CCoolMenuBarCtrl::ShowMenu() {
    if (!m_pHover || !m_hMenu || !m_lstItems.contains(m_pHover)) return;
    const QList<QAction*> actions = m_hMenu->actions();
    const int position = int(m_pHover->m_nID) - 1;
    QMenu* popup = position >= 0 && position < actions.size() ? actions[position]->menu() : nullptr;
    if (!popup) {
        m_pPressed = m_pHover = nullptr;
        update();
        return;
    }

    m_pPressed = m_pHover;
    StopTracking();
    QRect rc;
    GetItemRect(m_pPressed, rc);
    rc = QRect(mapToGlobal(rc.topLeft()), rc.size()).adjusted(1, 2, -1, -2);
    const QPoint at(rc.left(), rc.top() + rc.height());

    m_pMenuBar = this;
    if (!m_hMsgHook) {
        m_hMsgHook = new CMenuFilterHook;
        qApp->installEventFilter(m_hMsgHook);
    }
    CCoolMenu::SetMenuEdge(at.x(), at.y(), rc.width());
    repaint();
    CCoolMenu::GetInstance()->InitMenuPopup(popup);

    m_pOpenMenu = popup;
    m_bClosePending = false;
    const QPointer<CCoolMenuBarCtrl> self(this);
    QAction* chosen = popup->exec(at);
    const unsigned command = CoolActionCommand(chosen);
    if (!self) return;

    delete m_hMsgHook;
    m_hMsgHook = nullptr;
    m_pMenuBar = nullptr;
    m_pOpenMenu = nullptr;
    m_bClosePending = false;
    m_pPressed = nullptr;
    TrackHover();
    if (m_pHover) StartTracking();
    repaint();
    if (command) PostCommand(command, 0);
}

void CCoolMenuBarCtrl::ShiftMenu(int step) {
    const int count = GetCount();
    if (count == 0) return;
    int position = 0;
    if (m_pPressed) {
        position = int(m_pPressed->m_nID) - 1 + step;
        if (position < 0) position = count - 1;
        if (position >= count) position = 0;
    }
    CloseMenu();
    m_pOpenNext = GetIndex(position);
    m_pPressed = m_pHover = nullptr;
    PostTimer(5);
}

bool CCoolMenuBarCtrl::MenuFilter(QObject* watched, QEvent* event) {
    // Only the events of the menu windows themselves, not those of their platform windows.
    if (!m_pMenuBar || !qobject_cast<QMenu*>(watched)) return false;
    return m_pMenuBar->OnMenuMessage(watched, event);
}

bool CCoolMenuBarCtrl::OnMenuMessage(QObject* /*watched*/, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            switch (static_cast<QKeyEvent*>(event)->key()) {
                case Qt::Key_Escape:
                    CloseMenu();
                    m_pPressed = m_pHover = nullptr;
                    return true;
                case Qt::Key_Left: ShiftMenu(-1); return true;
                case Qt::Key_Right: ShiftMenu(+1); return true;
                default: return false;
            }
        }
        case QEvent::MouseMove: {
            const QPoint point = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            if (point == m_ptLastMouse) return true;
            m_ptLastMouse = point;
            CCoolBarItem* item = HitTest(point);
            if (!item || item == m_pPressed) return false;
            CloseMenu();
            m_pHover = item;
            m_pPressed = nullptr;
            PostTimer(4);
            return true;
        }
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            const QPoint global = mouse->globalPosition().toPoint();
            if (OverMenuWindow(global)) return false;
            CCoolBarItem* item = HitTest(mapFromGlobal(global));
            if (item && item == m_pPressed) {
                CloseMenu();
                m_pHover = item;
                return true;
            }
            if (item) return false;
            CloseMenu();
            m_pPressed = m_pHover = nullptr;
            return true;
        }
        default: return false;
    }
}

void CCoolMenuBarCtrl::OnLButtonDown(const QPoint& point) {
    if (m_pHover && HitTest(point) == m_pHover) {
        ShowMenu();
        return;
    }
    CCoolBarCtrl::OnLButtonDown(point);
}
