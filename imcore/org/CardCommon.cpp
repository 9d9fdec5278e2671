#include "CardCommon.h"

#include <QApplication>
#include <QEvent>

#include "qzui/QZSkin.h"

namespace talkhub::org {

CPopupCloseRule::CPopupCloseRule(QWidget* popup) : QObject(popup), m_popup(popup) {}

CPopupCloseRule::~CPopupCloseRule() {
    if (qApp) qApp->removeEventFilter(this);
}

void CPopupCloseRule::Arm() {
    m_pressedOutside = false;
    m_activeAtShow = QApplication::activeWindow();
    qApp->installEventFilter(this);
}

bool CPopupCloseRule::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w != m_popup && !m_popup->isAncestorOf(w)) m_pressedOutside = true;
    }
    return false;
}

bool CPopupCloseRule::ShouldClose() const {
    if (m_shouldClose) return m_shouldClose();
    return m_pressedOutside || QApplication::activeWindow() != m_activeAtShow.data();
}

QString UserFaceFile(const std::function<QString(const tagUserInfo&)>& source, const tagUserInfo& user) {
    const QString path = source ? source(user) : QString();
    if (path.contains(u'.')) return path;
    QString dir = CQZSkin::GetInstance()->m_strAppPath;
    if (!dir.isEmpty() && !dir.endsWith(u'/')) dir += u'/';
    return dir + (user.sex != 0 ? QStringLiteral("Res/IM/girl_dt.bmp") : QStringLiteral("Res/IM/boy_dt.bmp"));
}

}  // namespace talkhub::org
