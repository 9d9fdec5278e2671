#pragma once
// The input rich edit of a chat window: the message text with its place marks, the typing
// state told to the pane, and its own right-button menu.
//
// Typing: every key event records the time; the first one after a pause tells the pane 1,
// and one single-shot timer, restarted while keys come, tells it 0 once 2000 ms have passed
// since the last key. The notice goes through window message 1224 posted to the control.
#include <QImage>
#include <QList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <list>

#include "skin/RichEditCtrlEx.h"

class CMsgRichEditNotify {
public:
    virtual void OnInputState(int state, int reserved) = 0;  // 0

protected:
    ~CMsgRichEditNotify() = default;
};

class CMsgRichEdit : public CRichEditCtrlEx {
    Q_OBJECT
public:
    static constexpr int IDC = 1003;
    static constexpr uint32_t WM_INPUTSTATE = 1224;
    static constexpr int kTypingMs = 2000;
    static constexpr int ID_CUT = 1009, ID_COPY = 1010, ID_PASTE = 1011;
    // Milliseconds of a steady clock.
    using Clock = std::function<int64_t()>;
    using MenuTracker = std::function<int(QMenu*, QPoint)>;

    explicit CMsgRichEdit(QWidget* parent = nullptr);
    ~CMsgRichEdit() override;

    void SetNotify(CMsgRichEditNotify* notify) { m_pNotify = notify; }
    // The pane that shows its own menu for this control (message 9999).
    void SetPaneWnd(QWidget* pane) {
        SetParentWnd(pane);
        m_pPaneWnd = pane;
    }
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    void SetMenuTracker(MenuTracker tracker) { m_tracker = std::move(tracker); }

    // The text with "/:<bo>" for each picture (its image appended to bitmaps), the face codes
    // for faces 0-81 and "/:<gifo>" for each custom face (its file appended to faces), in
    // the order of the document; paragraph breaks as "\r\n".
    QString GetMsgText(QList<QImage>& bitmaps, std::list<QString>& faces) const;

    // A key event of the user (records the time, starts the typing state).
    void OnKeyActivity();
    // The typing timer: stops the typing state when 2000 ms have passed since the last key.
    void OnTypingTimer();
    bool IsTyping() const { return m_bTyping; }
    const QTimer& TypingTimer() const { return m_timer; }

    // The right-button menu at a global point; the choice goes to the parent as WM_COMMAND.
    void ShowContextMenu(QPoint global);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    int64_t Now() const;

    CMsgRichEditNotify* m_pNotify = nullptr;
    QWidget* m_pPaneWnd = nullptr;
    Clock m_clock;
    MenuTracker m_tracker;
    QTimer m_timer;
    int64_t m_nLastKey = 0;
    bool m_bTyping = false;
};
