#pragma once
// The one-line summary of a waiting packet that the notifier, the tray and the waiting list
// show, and the sliding notifier of the module window behind the receive road's views.
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qzbase/CmdPacket.h"
#include "skin/TaskbarNotifier.h"
#include "talkhub/ImReceive.h"

namespace talkhub {

struct tagWaitMsgSummary {
    int32_t cls = 0;  // 0 one-to-one, 1 work group, 2 temporary group
    uint32_t key = 0;
    std::string keyText;
    QString title;
    QString text;
    QString fontFace;
    uint32_t fontSize = 0;
    uint32_t fontColor = 0;
    uint32_t fontFlags = 0;
};

// 0 when the kind has a summary, 1 otherwise (the offline kinds, 25 and kinds outside 1-26).
int GetWaitMsgSummary(uint32_t kind, const CCmdPacket& packet, tagWaitMsgSummary& out);

// The skinned sliding notifier: made on first use, its text in the message view with the
// notice's font; a click hands the record to onClick on the UI thread.
class NotifierView : public IReceiveViews {
public:
    explicit NotifierView(std::function<void(const tagNotifier&)> onClick);
    ~NotifierView() override;

    void ShowNotifier(const tagNotifier& record, uint32_t stayMs) override;
    void ShowStyledNotifier(const tagNotifier& record, uint32_t stayMs, const tagNotifierFont& font) override;
    // Join requests and answers go to this window maker when set.
    void SetJoinGroupView(std::function<void(const tagJoinGroupPopup&)> show) { m_join = std::move(show); }
    void ShowJoinGroup(const tagJoinGroupPopup& popup) override {
        if (m_join) m_join(popup);
        else IReceiveViews::ShowJoinGroup(popup);
    }
    // Null until the first notice.
    CTaskbarNotifier* Notifier() { return m_notifier.get(); }
    QObject* Receiver() { return m_receiver.get(); }

private:
    std::function<void(const tagNotifier&)> m_onClick;
    std::function<void(const tagJoinGroupPopup&)> m_join;
    std::unique_ptr<QObject> m_receiver;
    std::unique_ptr<CTaskbarNotifier> m_notifier;
};

}  // namespace talkhub
