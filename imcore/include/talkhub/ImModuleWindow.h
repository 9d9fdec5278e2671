#pragma once
// The module window: the contacts pane that the host shows in its tab panel, a thin widget
// over the IM core. Its command bus is a hidden window that takes the window messages and
// the timers of the core on the UI thread.
#include <QPointer>
#include <QWidget>

#include <memory>

#include "talkhub/AppIndex.h"
#include "talkhub/ImAccount.h"
#include "talkhub/ImAssistant.h"
#include "talkhub/ImHostFeeds.h"
#include "talkhub/ImOrgDownload.h"
#include "talkhub/ImSession.h"
#include "talkhub/ModuleWindow.h"
#include "talkhub/ImReceive.h"
#include "talkhub/ImSummary.h"

namespace qzplat {
class CHiddenWindow;
}

namespace talkhub {

class TalkhubModule;
class ContactsPane;
class PaneCommands;
namespace org {
class CDlgDepart;
class CDlgGroup;
class CDlgRecentContacts;
class CDlgCommonContacts;
class OrgViews;
class CCardViews;
class CPasswordViews;
class CCompanyViews;
class CDlgDepartFilter;
class CFilterTimers;
}  // namespace org
namespace history {
class CMsgHistoryOpener;
}  // namespace history

// The window's parts that tests and the rendering program replace.
struct tagWindowParts {
    ITimerHost* timers = nullptr;       // null: the hidden window's timers
    ISteadyClock* clock = nullptr;      // null: the system's steady clock
    IIdleClock* idle = nullptr;         // null: the screen saver's idle time
    INetworkState* network = nullptr;   // null: the adapters of getifaddrs
    IModuleViews* views = nullptr;      // null: every view missing
};

namespace history {
class CNoticeViews;
class CMobileMsgViews;
class CRvsDoctorWnd;
class CSnsPopups;
}

class ModuleWindow : public QWidget, public IModuleWindow, public ITimerHost {
public:
    explicit ModuleWindow(TalkhubModule& module, tagWindowParts parts = {});
    ~ModuleWindow() override;

    ImSession& Session() { return *m_session; }
    OrgDownload& Org() { return *m_org; }
    qzplat::CHiddenWindow& Bus() { return *m_bus; }
    // The receive road (made by Create).
    WaitingList& Waiting() { return *m_waiting; }
    CIMCImpl& ImClient() { return *m_client; }
    AccountRequests& Account() { return *m_account; }
    org::CCardViews& CardViews() { return *m_cardViews; }
    // The company directory (made by Create; its window on the first opening).
    org::CCompanyViews& CompanyViews() {
        MakePanes();
        return *m_companyViews;
    }
    // The change-password views the account requests use (after Create).
    org::CPasswordViews* PasswordViews() const { return m_passwordViews.get(); }
    // The sliding notifier that the waiting list shows by default.
    NotifierView& Notifier() { return *m_notifier; }
    // The broadcast pop-ups, composers and the leave-message list in front of the notifier.
    history::CNoticeViews& NoticeViews() { return *m_noticeViews; }
    history::CMobileMsgViews& MobileMsgViews() { return *m_smsViews; }
    // The community pop-ups the user card opens (115).
    history::CSnsPopups& SnsPopups() { return *m_snsPopups; }
    HostFeeds& Feeds() { return *m_feeds; }
    CApplicationNumNotice& AppIndex() { return *m_appIndex; }
    KnowledgeAssistant& Assistant() { return *m_assistant; }
    // The knowledge assistant's window, made on its first showing; its end at the release.
    QWidget* KnowledgeAssistantWindow();
    void CloseKnowledgeAssistant();
    // The group, recent and common-contact pages (made by Create).
    org::CDlgGroup* GroupPage() {
        MakePanes();
        return m_groupPage;
    }
    org::CDlgRecentContacts* RecentPage() {
        MakePanes();
        return m_recentPage;
    }
    org::CDlgCommonContacts* CommonPage() {
        MakePanes();
        return m_commonPage;
    }
    // The page that the common-contact notices go to (the window's own by default; null: none).
    void SetCommonContactsPanel(org::CDlgCommonContacts* page);
    // The organisation page (made by Create).
    org::CDlgDepart* OrgPage() {
        MakePanes();
        return m_orgPage;
    }
    // The organisation search box over the panel buttons (made by Create).
    org::CDlgDepartFilter* SearchPage() {
        MakePanes();
        return m_searchPage;
    }
    // The contacts pane (made by Create) and its commands.
    ContactsPane* Pane() {
        MakePanes();
        return m_pane;
    }
    PaneCommands& Commands() { return *m_commands; }

    // ITimerHost: the hidden window's timers.
    void SetTimer(uint32_t id, int periodMs) override;
    void KillTimer(uint32_t id) override;

    // IModuleWindow
    // The connection, the receive road and the session; the contacts pane and its pages
    // wait for MakePanes (the sign-in's start, the first showing or the first message).
    void Create(QWidget* parent) override;
    void MakePanes() override;
    bool HasPanes() const { return m_panesMade; }
    QWidget* Widget() override { return this; }
    bool HasHandle() override { return m_created; }
    void ShowWindow() override { show(); }
    bool IsWindowVisible() override { return isVisible(); }
    void ReleaseConnection(bool stopCounters) override { m_session->ReleaseConnection(stopCounters); }
    intptr_t WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

    void SetRequestedLoginStatus(int status) override {
        MakePanes();
        m_session->SetRequestedLoginStatus(status);
    }
    void OfflineConnect() override {
        MakePanes();
        m_session->OfflineConnect();
    }
    void Disconnect() override { m_session->Disconnect(); }
    void UpdateUserInfoFromDB(bool send, bool changeFace) override;
    void LoadUserSetting() override { m_session->LoadUserSetting(); }
    void SetUserStatus(int status) override { m_session->SetUserStatus(status); }
    void OnContactModuleMsg(bool byType, const std::u16string& ids) override;
    bool PostCardWindow(intptr_t lParam) override;
    void ShowReceivedCard(const void* contact) override;
    void OnDepartUserEmail(const CCmdPacket& packet) override;
    void ShowGroupSettingDlg(const tagGROUP_ITEM& group, bool editable) override;

    std::u16string FileCacheDir() override { return m_session->GetFileCacheDir(); }
    std::u16string ReceivedFilesDir() override { return m_session->GetReceiveFileDir(); }
    // None while the session goes (its release may still route packets).
    IIMClient* Client() override { return m_session ? m_client.get() : nullptr; }
    tagHostParamInfo ProxySetting() override;
    std::u16string VersionText() override { return m_session->LoginSetting().version; }

    void OnAnyPacket() override { m_session->OnAnyPacket(); }
    bool IsStructureRequested() override { return m_org->IsStructureRequested(); }
    bool IsRootDownload() override { return m_org->IsRootDownload(); }
    void SetRootDownload() override { m_org->SetRootDownload(); }
    void ClearStructureFlags() override { m_org->ClearStructureFlags(); }
    int RefreshKind() override { return static_cast<int>(m_session->SystemType()); }
    void QueueStructurePacket(CCmdPacket* packet) override;
    void ResetDepart() override { m_org->StartWorker(); }
    bool IsDownloadWaiting() override { return m_org->IsWaiting(); }
    void AbortStructureDownload() override { m_org->Abort(); }
    // The organisation page's loading window.
    bool CanShowLoading() override { return m_orgPage != nullptr; }
    void ShowLoadingWnd() override;
    void AfterUpdateStructure() override { m_org->AfterUpdateStructure(); }
    void CheckStructureTimeout() override { m_org->CheckBurstTimeout(); }
    void StopStructureWorker() override { m_org->Stop(); }
    int IndexRefreshState() override { return 0; }

    void OnSsoLoginInfo(const CCmdPacket& packet) override { m_session->OnSsoLoginInfo(packet); }
    void OnLoginError(uint16_t ret) override { m_session->OnLoginError(ret); }
    void OnLoginSuccess(const CCmdPacket& packet) override { m_session->OnLoginSuccess(packet); }
    void OnChangePasswordResult(const CCmdPacket& packet) override;
    void SaveUserDomain(const std::u16string& account, const std::u16string& domain) override {
        m_session->SaveUserDomain(account, domain);
    }
    void OnLifeAnswer(const CCmdPacket& answer) override { m_session->OnLifeAnswer(answer); }
    void OnGetMCU() override;
    void OnConnected() override { m_session->OnConnected(); }
    void OnDisconnected(uint32_t reason) override { m_session->OnDisconnected(static_cast<int>(reason)); }

    void SetStatusUpdating(bool on) override;
    void OnUpdateUserStatus(uint32_t userid, uint8_t status, uint32_t online) override {
        m_session->OnUpdateUserStatus(userid, status, online);
    }
    void UpdateOnlineCount() override {}
    void NotifyUserInfo(const tagUserInfo& user) override;
    void SetupOwnFace() override;
    bool P2PTakePacket(CCmdPacket& packet) override;
    void GroupFileCmdPacket(CCmdPacket& packet) override;
    void AddStatusArrived(int kind, uint32_t id) override { m_session->AddStatusArrived(kind, id); }
    void UpdateCommonGroupItem(uint32_t groupid, const std::string& name, uint8_t state) override;
    void UpdateCommonMemberItem(uint32_t groupid, uint32_t type, uint32_t keyid, uint8_t state) override;

protected:
    // The client area in the skin's background colour.
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Unhandled(const char* name);
    // The receive road: waiting list, IM client object, their timers and messages.
    void InitReceive();

    TalkhubModule& m_module;
    std::unique_ptr<qzplat::CHiddenWindow> m_bus;
    ITimerHost* m_timers = nullptr;  // the injected timers, if any
    std::unique_ptr<IIdleClock> m_ownIdle;
    std::unique_ptr<INetworkState> m_ownNetwork;
    std::unique_ptr<HostFeeds> m_feeds;
    std::unique_ptr<FeedViews> m_feedViews;
    std::unique_ptr<CApplicationNumNotice> m_appIndex;
    std::unique_ptr<KnowledgeAssistant> m_assistant;
    std::unique_ptr<history::CRvsDoctorWnd> m_doctor;  // the assistant's window while signed in
    // Without injected views: the organisation page's views.
    std::unique_ptr<org::OrgViews> m_orgViews;
    // The message history window's opener (with the organisation page's views).
    std::unique_ptr<history::CMsgHistoryOpener> m_history;
    org::CDlgDepart* m_orgPage = nullptr;  // a child of the window
    // The group, recent and common-contact pages (children of the window).
    org::CDlgGroup* m_groupPage = nullptr;
    org::CDlgRecentContacts* m_recentPage = nullptr;
    org::CDlgCommonContacts* m_commonPage = nullptr;
    org::CDlgDepartFilter* m_searchPage = nullptr;  // a child of the pane
    std::unique_ptr<org::CFilterTimers> m_filterTimers;
    QPointer<QWidget> m_commonNotices;
    class OrgEngineActions;
    std::unique_ptr<OrgEngineActions> m_orgActions;
    std::unique_ptr<IWorkGroupPicker> m_commonPicker;  // the common-contact tree's
    std::unique_ptr<ImSession> m_session;
    std::unique_ptr<OrgDownload> m_org;
    bool m_created = false;
    bool m_panesMade = false;
    std::unique_ptr<WaitingList> m_waiting;
    std::unique_ptr<ISoundPlayer> m_sounds;  // the client's sounds; outlives it
    std::unique_ptr<CIMCImpl> m_client;
    AccountViewSet m_accountViews;  // the account requests' views, one part per window
    std::unique_ptr<AccountRequests> m_account;
    std::unique_ptr<org::CCardViews> m_cardViews;  // the account's card pop-ups
    std::unique_ptr<org::CCompanyViews> m_companyViews;
    // The account requests' change-password dialog.
    std::unique_ptr<org::CPasswordViews> m_passwordViews;
    std::unique_ptr<NotifierView> m_notifier;
    std::unique_ptr<history::CNoticeViews> m_noticeViews;
    std::unique_ptr<history::CMobileMsgViews> m_smsViews;  // the short-message composers
    std::unique_ptr<GroupLeaveViews> m_groupLeave;  // the question and the leaving of a work group
    std::unique_ptr<history::CSnsPopups> m_snsPopups;      // the community pop-ups
    std::unique_ptr<PaneCommands> m_commands;
    ContactsPane* m_pane = nullptr;  // a child of the window
};

}  // namespace talkhub
