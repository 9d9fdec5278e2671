#pragma once
// Requests about the signed-in user's account and the small server conversations that the
// module window carries out for other windows: notice texts, the sign-on information, the
// password change, mail to members, leaving a work group, group members, user records,
// the add-to-contacts menus and the address book's card messages.
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qzbase/CmdPacket.h"
#include "skin/TaskbarNotifier.h"
#include "qzmodule/QZContactTypes.h"
#include "srvlink/DBOrgRecords.h"

class QMenu;

namespace talkhub {

class ImSession;
class TalkhubModule;

// Window messages of the account requests.
enum AccountMsg : uint32_t {
    WM_IM_PASSWORD_RESULT = 1025,  // to the change-password dialog, wParam "errorcode"
    WM_IM_CARD_WINDOW = 1026,      // to the company-contacts window
    WM_IM_GROUP_MEMBERS = 1976,    // lParam group id
};

// Opens an address in the desktop's handler (mail, web).
// A short message of the chat and organisation windows: sent at once, or (openWindow) the
// short-message window opened for the receiver.
using tagMobileMsgRequest = ::tagMobileMsgRequest;

class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    virtual bool Open(const QUrl& url) = 0;
};
// QDesktopServices::openUrl.
IUrlOpener& DesktopUrlOpener();

// The dialogs and windows of other parts that the account requests reach. A missing one
// is a logged no-op.
class IAccountViews {
public:
    virtual ~IAccountViews() = default;
    // A yes/no question; false (no) when nobody answers.
    virtual bool AskYesNo(const QString& text, const QString& caption);
    // The change-password dialog, modal.
    virtual void ShowChangePassword();
    // A window message to the change-password dialog; false when it has no window.
    virtual bool SendToPasswordDialog(uint32_t msg, uintptr_t wParam);
    // The send-card dialog with the contacts to send, centred and brought to the front.
    virtual void ShowSendCard(const std::vector<tagContactInfo>& contacts);
    // A window message to the company-contacts window; false when it has no window.
    virtual bool PostCompanyContacts(uint32_t msg, intptr_t lParam);
    // A new pop-up of the cards of one sender (which closes with CardPopupClosed).
    virtual void OpenCardPopup(uint32_t sender);
    // A received card (its own copy) appended to its sender's pop-up ("reserved1"), shown.
    virtual void ReceivedCard(const tagContactInfo& contact);
    // The short-message window for one receiver.
    virtual void OpenMobileMsgWindow(const tagMobileMsgRequest& request);
    // The group manager leaves the work group.
    virtual void LeaveGroup(uint32_t groupid);

protected:
    void Missing(const char* name);
};

// The account views put together from the windows that own them: each operation goes to
// the part set for it, the rest to IAccountViews' fallbacks.
class AccountViewSet : public IAccountViews {
public:
    void SetPassword(IAccountViews* part) { m_password = part; }
    void SetCards(IAccountViews* part) { m_cards = part; }
    void SetCompanyContacts(IAccountViews* part) { m_company = part; }
    void SetMobileMsg(IAccountViews* part) { m_mobile = part; }
    void SetGroups(IAccountViews* part) { m_groups = part; }
    void Clear() { *this = AccountViewSet(); }

    bool AskYesNo(const QString& text, const QString& caption) override;
    void ShowChangePassword() override;
    bool SendToPasswordDialog(uint32_t msg, uintptr_t wParam) override;
    void ShowSendCard(const std::vector<tagContactInfo>& contacts) override;
    bool PostCompanyContacts(uint32_t msg, intptr_t lParam) override;
    void OpenCardPopup(uint32_t sender) override;
    void ReceivedCard(const tagContactInfo& contact) override;
    void OpenMobileMsgWindow(const tagMobileMsgRequest& request) override;
    void LeaveGroup(uint32_t groupid) override;

private:
    IAccountViews* m_password = nullptr;
    IAccountViews* m_cards = nullptr;
    IAccountViews* m_company = nullptr;
    IAccountViews* m_mobile = nullptr;
    IAccountViews* m_groups = nullptr;
};

// The work-group part of the account views: the question is asked over the window in
// front (the group tree's or the group window), and the group manager leaves the group.
class GroupLeaveViews : public IAccountViews {
public:
    explicit GroupLeaveViews(ImSession& session) : m_session(session) {}
    bool AskYesNo(const QString& text, const QString& caption) override;
    void LeaveGroup(uint32_t groupid) override;

private:
    ImSession& m_session;
};

// The attribute names of a personal contact on the wire, in their order.
std::vector<std::string> ContactAttributeNames();

// What the add-to-contacts menu offers.
enum class AddMenuMode { PersonalContacts, CommonGroups };

// Inserts a pop-up of personal-contact types or common-contact groups into parent at
// position, command ids first+1, first+2 …; ids maps each to its type or group id.
// Personal contacts need permission 1067. The number of items inserted.
int BuildAddToContactMenu(TalkhubModule& module, QMenu* parent, int position, int firstId, AddMenuMode mode,
                          std::map<int, uint32_t>& ids);

// The notice record of a waiting application notice (kind 23).
tagNotifier BuildNoticeNotifier(const CCmdPacket& packet, uint32_t key);

// A "mailto:" address for the e-mail addresses; each is percent-encoded, and one holding
// "?", "&" or a line break is skipped. Empty when none is left.
QUrl MailtoUrl(const std::vector<std::string>& addresses);
// Splits a ";"- or ","-separated address text (UTF-8), empty parts dropped.
std::vector<std::string> SplitAddresses(const std::string& text);

class AccountRequests {
public:
    AccountRequests(TalkhubModule& module, ImSession& session);

    void SetViews(IAccountViews* views) { m_views = views ? views : &m_noViews; }
    void SetUrlOpener(IUrlOpener* opener) { m_opener = opener ? opener : &DesktopUrlOpener(); }
    // Registers the window messages on the session's bus.
    void Install();

    // Window message 2140: the sign-on information for the domain ("*" when empty).
    void OnMessageUpdateSsoInfo(const std::u16string& domain);
    bool SendChangePassword(const std::string& oldPassword, const std::string& newPassword);
    void OnChangePasswordResult(const CCmdPacket& packet);
    // Window message 1952: 1 work group, 2 temporary group, 3 user.
    void MailToMembers(int type, uint32_t id);
    void MailToUserList(const std::vector<tagUserInfo>& users);
    bool RequestDepartUserEmail(const std::u16string& list);
    // The "GET_DEPART_USER_EMAIL" answer; one for another department list is ignored.
    void MailToDepartUsers(const CCmdPacket& packet);
    void ExitGroup(uint32_t groupid);
    bool RequestGroupMembers(uint32_t groupid);
    bool RequestUserItem(uint32_t userid);
    int BuildAddToContactMenu(QMenu* parent, int position, int firstId, AddMenuMode mode);
    // Module messages 3225 (send cards), 3226 (company-contacts window), 3227 (a card).
    void OnSendCards(bool byType, const std::u16string& ids);
    bool OnCardWindow(intptr_t lParam);
    void OnReceivedCard(const void* contact);
    void CardPopupClosed(uint32_t sender);
    // Copies into the personal address book on the server; false (0) without a link.
    bool SendAddContactInfo(const tagContactInfo& contact);
    bool SendAddUserToContacts(uint32_t contactGroup, const tagUserInfo& user);
    int SendAddDepartToContacts(uint32_t departid);
    static void PutContactInfoToCmdPacket(const tagContactInfo& contact, CCmdPacket& packet);
    tagContactInfo MapUserToContact(const tagUserInfo& user);
    // Window message 1951 kind 7: "SEND_SMS", or the short-message window.
    bool SendMobileMsg(const tagMobileMsgRequest& request);
    // "5,7" as ids; empty and junk parts are skipped.
    static std::vector<uint32_t> ParseIdText(const std::u16string& text);

    // Read by tests.
    const std::u16string& PendingDeparts() const { return m_departs; }
    const std::u16string& PendingAddresses() const { return m_addresses; }
    const std::map<int, uint32_t>& MenuIds() const { return m_menuIds; }

private:
    bool Send(const CCmdPacket& packet);
    uint32_t MyId();
    void OpenMail(const std::vector<std::string>& addresses);

    TalkhubModule& m_module;
    ImSession& m_session;
    IAccountViews m_noViews;
    IAccountViews* m_views = &m_noViews;
    std::set<uint32_t> m_cardPopups;  // senders whose card pop-up is open
    IUrlOpener* m_opener;
    std::u16string m_departs;    // department ids, each followed by ","
    std::u16string m_addresses;  // addresses, each followed by ";"
    std::map<int, uint32_t> m_menuIds;
};

}  // namespace talkhub
