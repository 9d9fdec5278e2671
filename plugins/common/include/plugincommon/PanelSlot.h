#pragma once
// The one panel of a panel plug-in library, behind its three entries: GetPluginDef makes it
// on the first call and hands the same window back later (whatever the arguments),
// RefreshWindow reloads it and DestoryWnd deletes it, both doing nothing without a panel.
// The pointer follows the window: it is null before the first GetPluginDef, after
// DestoryWnd and once the window went with its parent. UI thread only.
#include <QPointer>
#include <QWidget>

#include <utility>

class CFileViewShow;

namespace plugincommon {

template <class Panel>
class CPanelSlot {
public:
    // The panel, made by `make(parent, owner, fileView)` when there is none. The arguments
    // of a call made while a panel exists are ignored.
    template <class Fn>
    Panel* Get(QWidget* parent, QWidget* owner, CFileViewShow* fileView, Fn&& make) {
        if (m_panel) return m_panel.data();
        m_parent = parent;
        m_owner = owner;
        m_fileView = fileView;
        m_panel = std::forward<Fn>(make)(parent, owner, fileView);
        return m_panel.data();
    }

    // Calls `refresh(panel)` when the panel exists.
    template <class Fn>
    void Refresh(Fn&& refresh) {
        if (Panel* panel = m_panel.data()) std::forward<Fn>(refresh)(*panel);
    }

    // Calls `before(panel)`, then deletes the panel, when it exists.
    template <class Fn>
    void Destroy(Fn&& before) {
        Panel* panel = m_panel.data();
        if (!panel) return;
        std::forward<Fn>(before)(*panel);
        m_panel = nullptr;
        delete panel;
    }
    void Destroy() {
        Destroy([](Panel&) {});
    }

    Panel* Get() const { return m_panel.data(); }
    explicit operator bool() const { return !m_panel.isNull(); }
    // What the call that made the panel handed over (kept for the panel's life and after).
    QWidget* Parent() const { return m_parent.data(); }
    QWidget* Owner() const { return m_owner.data(); }
    CFileViewShow* FileView() const { return m_fileView; }

private:
    QPointer<Panel> m_panel;
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_owner;
    CFileViewShow* m_fileView = nullptr;
};

}  // namespace plugincommon
