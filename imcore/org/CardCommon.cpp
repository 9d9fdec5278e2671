/*
 * Decides when a pop-up shown without activation should close, and picks a user's face picture.
 * Arm resets the rule at a show and makes it an event filter of the whole application; the filter
 * notes presses outside, and ShouldClose weighs them with the active window or the cursor.
 */
#include "CardCommon.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>

#include "qzui/QZSkin.h"

namespace talkhub::org {

CPopupCloseRule::CPopupCloseRule(QWidget* popup) : QObject(popup), m_popup(popup) {}

CPopupCloseRule::~CPopupCloseRule() {
    // qApp is null once the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
}

void CPopupCloseRule::Arm() {
    m_pressedOutside = false;
    m_away = 0;
    m_activeAtShow = QApplication::activeWindow();
    // Installing the same filter again only moves it, so repeated shows need no removal.
    qApp->installEventFilter(this);
}

bool CPopupCloseRule::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w != m_popup && !m_popup->isAncestorOf(w)) m_pressedOutside = true;
    }
    // The press is only noted; its target still receives it.
    return false;
}

void CPopupCloseRule::SetHoverAnchor(const QRect& anchor) {
    m_anchor = anchor;
    m_away = 0;
}

bool CPopupCloseRule::ShouldClose() const {
    if (m_shouldClose) return m_shouldClose();
    if (m_pressedOutside) return true;
    // A card without an anchor goes with the window that was active; a hover card follows
    // the cursor alone, whichever window the person turns to meanwhile.
    if (m_anchor.isEmpty()) return QApplication::activeWindow() != m_activeAtShow.data();
    const QPoint at = m_cursor ? m_cursor() : QCursor::pos();
    const bool over = m_anchor.contains(at) || m_popup->frameGeometry().contains(at);
    // Away, away, over, away counts 1, 2, 0, 1, so the card stays.
    m_away = over ? 0 : m_away + 1;
    return m_away >= kHoverGraceChecks;
}

CPopupCloseRule* CloseRuleOf(QWidget* popup) {
    if (!popup) return nullptr;
    for (QObject* child : popup->children())
        if (auto* rule = dynamic_cast<CPopupCloseRule*>(child)) return rule;
    return nullptr;
}

QString UserFaceFile(const std::function<QString(const tagUserInfo&)>& source, const tagUserInfo& user) {
    const QString path = source ? source(user) : QString();
    if (path.contains(u'.')) return path;
    QString dir = CQZSkin::GetInstance()->m_strAppPath;
    if (!dir.isEmpty() && !dir.endsWith(u'/')) dir += u'/';
    return dir + (user.sex != 0 ? QStringLiteral("Res/IM/girl_dt.bmp") : QStringLiteral("Res/IM/boy_dt.bmp"));
}

}  // namespace talkhub::org
