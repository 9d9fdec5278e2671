/*
 * Shows and hides a small assistant window and tells the host which of the two happened. Attach
 * has to run first: it stores the session and registers the timer and the message handler through
 * which the session reaches this object. Both routes go through Place, which makes the window on
 * first use.
 */
#include "talkhub/ImAssistant.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "qzmodule/QZHostIds.h"
#include "talkhub/ImSession.h"
#include "talkhub/ModuleWindow.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub {

namespace {
constexpr int kRvsPermission = 1086;
}

void KnowledgeAssistant::Attach(ImSession& session) {
    m_session = &session;
    session.RegisterTimer(TIMER_ASSISTANT, [this] {
        // Killed on its first tick, so the user setting is checked once per start of the timer.
        if (m_session) m_session->KillTimer(TIMER_ASSISTANT);
        if (m_session && m_session->UserSetting().showRvs) Show();
    });
    session.RegisterHandler(WM_IM_ASSISTANT, [this](uintptr_t, intptr_t l) -> intptr_t {
        OnMessage(l);
        return 0;
    });
}

void KnowledgeAssistant::TellHost(int shown) { m_module.HostSet(QZ_PARAM_KNOWLEDGEWND, nullptr, &shown); }

void KnowledgeAssistant::Show() {
    if (Place()) TellHost(1);
}

bool KnowledgeAssistant::Place() {
    if (m_module.PermissionValue(kRvsPermission) == 0) return false;
    if (!m_window) m_window = m_views.MakeKnowledgeAssistant(m_owner);
    if (!m_window) return false;
    m_window->show();
    // With an area starting at 0 and 1920 wide, the window's left edge lands at 1520.
    QRect area;
    if (m_area) area = m_area();
    else if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    // The window keeps its own opacity.
    m_window->setGeometry(area.x() + area.width() - 400, 80, 93, 23);
    return true;
}

void KnowledgeAssistant::OnMessage(intptr_t lParam) {
    if (lParam == 1) {
        // The host hears "shown" once, also when the permission kept the window away.
        Place();
        TellHost(1);
        return;
    }
    // Without a window there is nothing to hide, and the host is not told either.
    if (!m_window) return;
    m_window->hide();
    TellHost(0);
}

}  // namespace talkhub
