#pragma once
// What the organisation's pop-up cards and the user information window share: the closing
// rule of a pop-up shown without activation, and the face file of a user.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

#include "srvlink/DBOrgRecords.h"

namespace talkhub::org {

// A pop-up closes on a press outside it since it was shown, and when the application's
// active window is another than at the show; a hover card instead once the cursor has
// stayed outside the card and its anchor for a few checks. A predicate may replace the rule.
class CPopupCloseRule : public QObject {
public:
    explicit CPopupCloseRule(QWidget* popup);
    ~CPopupCloseRule() override;
    // At every show of the pop-up.
    void Arm();
    void SetPredicate(std::function<bool()> shouldClose) { m_shouldClose = std::move(shouldClose); }
    // A hover card: the anchor it belongs to (the node under the cursor, screen coordinates).
    void SetHoverAnchor(const QRect& anchor);
    QRect HoverAnchor() const { return m_anchor; }
    // Where the cursor is (default: the pointer's position); replaceable for tests.
    void SetCursorSource(std::function<QPoint()> cursor) { m_cursor = std::move(cursor); }
    // One check (the card's timer): counts the checks with the cursor away.
    bool ShouldClose() const;
    // Checks in a row with the cursor away before a hover card closes (the card's timer runs
    // at 100 ms: room to move from the node to the card).
    static constexpr int kHoverGraceChecks = 3;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* m_popup;
    std::function<bool()> m_shouldClose;
    bool m_pressedOutside = false;
    QPointer<QWidget> m_activeAtShow;
    QRect m_anchor;
    std::function<QPoint()> m_cursor;
    mutable int m_away = 0;
};

// The closing rule of a pop-up; null when it has none.
CPopupCloseRule* CloseRuleOf(QWidget* popup);

// The user's face file from the source when it names a file (holds a "."), else the
// default picture of the user's sex under the program folder.
QString UserFaceFile(const std::function<QString(const tagUserInfo&)>& source, const tagUserInfo& user);

}  // namespace talkhub::org
