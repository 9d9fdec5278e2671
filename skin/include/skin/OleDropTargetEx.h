#pragma once
// Drag and drop for any window through five window messages: register a COleDropTargetEx
// for the window and handle
//   3000 drag enter, 3001 drag over  (wParam COleDropInfo*) -> the DROPEFFECT to show
//   3002 drop                         (wParam COleDropInfo*) -> nonzero when dropped
//   3003 extended drop                (wParam COleDropInfo*) -> the DROPEFFECT done, or -1
//                                                               to have the drop sent as 3002
//   3004 drag leave                   (wParam 0)             -> ignored
// sent with qzui::SendMessageResult (answer with qzui::SetMessageResult); lParam is 0. The
// record lives only during the call. A window that answers 0 takes nothing.
#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <cstdint>

using DROPEFFECT = std::uint32_t;
constexpr DROPEFFECT DROPEFFECT_NONE = 0;
constexpr DROPEFFECT DROPEFFECT_COPY = 1;
constexpr DROPEFFECT DROPEFFECT_MOVE = 2;
constexpr DROPEFFECT DROPEFFECT_LINK = 4;

// Mouse and key flags of a drag event.
constexpr std::uint32_t MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08,
                        MK_MBUTTON = 0x10, MK_ALT = 0x20;

constexpr std::uint32_t WM_OLEDRAGENTER = 3000, WM_OLEDRAGOVER = 3001, WM_OLEDROP = 3002, WM_OLEDROPEX = 3003,
                        WM_OLEDRAGLEAVE = 3004;

class COleDropInfo {
public:
    COleDropInfo() = default;
    COleDropInfo(const QMimeData* data, std::uint32_t keyState, DROPEFFECT dropEffect, DROPEFFECT dropEffectList,
                 QPoint point)
        : m_pDataObject(data), m_dwKeyState(keyState), m_dropEffect(dropEffect), m_dropEffectList(dropEffectList),
          m_point(point) {}
    ~COleDropInfo() { m_pDataObject = nullptr; }

    const QMimeData* m_pDataObject = nullptr;  // not owned
    std::uint32_t m_dwKeyState = 0;
    DROPEFFECT m_dropEffect = DROPEFFECT(-1);
    DROPEFFECT m_dropEffectList = 0;
    QPoint m_point;  // client coordinates of the window
};

class COleDropTargetEx : public QObject {
    Q_OBJECT
public:
    COleDropTargetEx();
    ~COleDropTargetEx() override;

    // Takes drops for the window (an event filter on it); false without a window.
    bool Register(QWidget* window);
    void Revoke();

    DROPEFFECT OnDragEnter(QWidget* window, const QMimeData* data, std::uint32_t keyState, QPoint point);
    DROPEFFECT OnDragOver(QWidget* window, const QMimeData* data, std::uint32_t keyState, QPoint point);
    bool OnDrop(QWidget* window, const QMimeData* data, DROPEFFECT dropEffect, QPoint point);
    DROPEFFECT OnDropEx(QWidget* window, const QMimeData* data, DROPEFFECT dropDefault, DROPEFFECT dropList,
                        QPoint point);
    void OnDragLeave(QWidget* window);

    static DROPEFFECT ToDropEffect(Qt::DropActions actions);
    static Qt::DropAction ToDropAction(DROPEFFECT effect);
    static std::uint32_t KeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPointer<QWidget> m_window;
};
