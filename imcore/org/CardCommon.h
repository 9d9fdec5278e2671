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

// A pop-up closes on a press outside it since it was shown, or when the application's
// active window is another than at the show; a predicate may replace the rule.
class CPopupCloseRule : public QObject {
public:
    explicit CPopupCloseRule(QWidget* popup);
    ~CPopupCloseRule() override;
    // At every show of the pop-up.
    void Arm();
    void SetPredicate(std::function<bool()> shouldClose) { m_shouldClose = std::move(shouldClose); }
    bool ShouldClose() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* m_popup;
    std::function<bool()> m_shouldClose;
    bool m_pressedOutside = false;
    QPointer<QWidget> m_activeAtShow;
};

// The user's face file from the source when it names a file (holds a "."), else the
// default picture of the user's sex under the program folder.
QString UserFaceFile(const std::function<QString(const tagUserInfo&)>& source, const tagUserInfo& user);

}  // namespace talkhub::org
