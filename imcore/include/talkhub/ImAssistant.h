#pragma once
// The floating knowledge assistant of the module window: shown 5 s after the sign-in when
// the user's settings ask for it (timer 114) and on window message 3137, only with the
// host's permission 1086; placed near the top right of the primary screen's work area. The
// window itself (with its own opacity) is the knowledge module's, made through the views.
#include <QRect>
#include <QPointer>

#include <functional>

class QWidget;

namespace talkhub {

class TalkhubModule;
class IModuleViews;
class ImSession;

class KnowledgeAssistant {
public:
    KnowledgeAssistant(TalkhubModule& module, IModuleViews& views, QWidget* owner)
        : m_module(module), m_views(views), m_owner(owner) {}

    // Timer 114 and window message 3137 on the session's bus.
    void Attach(ImSession& session);
    void Show();
    // 3137 with lParam 1 shows, anything else hides.
    void OnMessage(intptr_t lParam);
    QWidget* Window() const { return m_window.data(); }
    // The work area the assistant is placed in (the primary screen's by default).
    void SetWorkArea(std::function<QRect()> area) { m_area = std::move(area); }

private:
    // Makes, shows and places the window; false when it is not shown.
    bool Place();
    void TellHost(int shown);

    TalkhubModule& m_module;
    IModuleViews& m_views;
    QWidget* m_owner;
    ImSession* m_session = nullptr;
    QPointer<QWidget> m_window;
    std::function<QRect()> m_area;
};

}  // namespace talkhub
