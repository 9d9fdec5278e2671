#pragma once
// The receive road's broadcast and leave-message windows: the received-broadcast pop-ups
// (one per sender, and the shared system-message one), the leave-message list and the
// broadcast composers. Every other view goes on to the next views.
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "DlgBroadcast.h"
#include "DlgLeaveMsg.h"
#include "DlgMobileMsgStatus.h"
#include "DlgRsvMobileMsg.h"
#include "DlgRsvBroadcast.h"
#include "talkhub/ImReceive.h"

namespace talkhub::history {

class CNoticeViews : public IReceiveViews {
public:
    CNoticeViews(IImEngine& engine, IReceiveViews* next);
    ~CNoticeViews() override;

    // The picker of new composers.
    void SetBroadcastPicker(org::CDlgBroadcast::Picker p) { m_picker = std::move(p); }
    // The display name of a mobile number, the address book's contact of one, and the
    // composer for a number that belongs to no user (for the short-message pop-ups).
    void SetNameByMobile(CDlgRsvMobileMsg::NameOf f) { m_nameOf = std::move(f); }
    void SetContactLookup(CDlgMobileMsgStatus::ContactLookup f) { m_contacts = std::move(f); }
    void SetNumberReply(CDlgRsvMobileMsg::NumberReply f) { m_numberReply = std::move(f); }
    // Called with every composer made (tests script it).
    void OnComposerMade(std::function<void(org::CDlgBroadcast&)> hook) { m_composerMade = std::move(hook); }

    void ShowLeaveMsgs(const std::vector<LeaveMsgItem>& rows) override;
    bool HasBroadcastWindow(uint32_t sender) override;
    void ShowBroadcast(uint32_t sender, const CCmdPacket& packet) override;
    void OpenBroadcastWindow(uint32_t departid, uint32_t userid) override;
    // The application-notice display of the next views.
    bool SystemMsgWindowVisible() override;
    // A system message: its caption, its text and address (may be empty); with clear the
    // view is emptied first.
    void ShowSystemMessage(const QString& caption, const QString& text, const QString& address, bool clear);

    void ShowNotifier(const tagNotifier& record, uint32_t stayMs) override;
    void ShowStyledNotifier(const tagNotifier& record, uint32_t stayMs, const tagNotifierFont& font) override;
    bool HasSmsWindow(const std::string& phone) override;
    void ShowSms(const std::string& phone, const CCmdPacket& packet) override;
    void ShowSmsStatus(const std::string& phone, const std::string& text, uint32_t error) override;
    void ShowAppNotice(const CCmdPacket& packet) override;
    void ShowJoinRequest(const CCmdPacket& packet) override;
    void ShowJoinGroup(const tagJoinGroupPopup& popup) override;

    CDlgRsvBroadcast* BroadcastWindow(uint32_t sender);
    CDlgRsvMobileMsg* SmsWindow(const std::string& phone);
    // Removes the number's pop-up from the map and releases it.
    void RemoveRsvMobileMsgDlg(const std::string& phone);
    CDlgRsvBroadcast* SystemWindow() { return m_system.get(); }
    CDlgLeaveMsg* LeaveMsgWindow() { return m_leave.get(); }
    std::vector<org::CDlgBroadcast*> Composers();
    // Removes the sender's pop-up from the map and releases it.
    void RemoveRsvBroadcastDlg(uint32_t sender);

private:
    IImEngine& m_engine;
    IReceiveViews* m_next;
    std::mutex m_popupLock;
    std::map<uint32_t, std::unique_ptr<CDlgRsvBroadcast>> m_popups;
    std::unique_ptr<CDlgRsvBroadcast> m_system;
    std::map<std::string, std::unique_ptr<CDlgRsvMobileMsg>> m_sms;
    CDlgRsvMobileMsg::NameOf m_nameOf;
    CDlgRsvMobileMsg::NumberReply m_numberReply;
    CDlgMobileMsgStatus::ContactLookup m_contacts;
    std::unique_ptr<CDlgLeaveMsg> m_leave;
    std::vector<QPointer<org::CDlgBroadcast>> m_composers;
    org::CDlgBroadcast::Picker m_picker;
    std::function<void(org::CDlgBroadcast&)> m_composerMade;
};

}  // namespace talkhub::history
