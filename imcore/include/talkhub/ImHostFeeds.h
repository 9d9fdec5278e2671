#pragma once
// What the module window hands the host: the logos of the sign-in reply, the own face, the
// tab list from the application index, the enterprise notices and the redraw message; the
// own record sent back to the server after a face change; the own data read from the host.
// UI thread, except SendNoticesToHost, which touches only the store and the host.
#include <cstdint>
#include <functional>
#include <string>

#include "qzbase/CmdPacket.h"
#include "srvlink/DBIndexRecords.h"
#include "srvlink/DBOrgRecords.h"
#include "talkhub/ImSession.h"

namespace talkhub {

class TalkhubModule;
class IModuleWindow;
class CApplicationNumNotice;

// Module message 2133 to the host: it redraws its window.
void RefreshHostWindow(TalkhubModule& module);
// An ENTERPRISE_NOTICE packet into the store's notice table.
bool StoreEnterpriseNotice(const CCmdPacket& packet);
// The application record of an ENTERPRISE_NOTICE packet.
tagEnterpriseNotice EnterpriseNoticeOf(const CCmdPacket& packet);

class HostFeeds {
public:
    HostFeeds(TalkhubModule& module, IModuleWindow& window) : m_module(module), m_window(window) {}

    // The session whose bus gets timers 111 and 112.
    void Attach(ImSession& session);

    void UpdateLogos(const CCmdPacket& answer);
    void SetupOwnFace(tagUserInfo& user);
    void UpdateUserInfoFromDB(bool send, bool changeFace);
    void SendTabListToHost();
    void SendNoticesToHost(bool notify);

    std::u16string GetLocalUserRealName();
    std::u16string GetLocalUserAccount();
    std::u16string GetLocalUserStateText();

    bool AddressBookPresent() const { return m_addressBook; }

private:
    std::u16string UserConfig();
    // A download through the window's 2028.
    void Download(const std::string& name, const std::u16string& local, bool force, uint8_t bigLogo,
                  uint8_t smallLogo);

    TalkhubModule& m_module;
    IModuleWindow& m_window;
    ImSession* m_session = nullptr;
    bool m_addressBook = false;
};

// The views of the pane with the steps that the host feeds and the file manager take:
// each of those runs first, then the call goes on to the given views.
class FeedViews : public IModuleViews {
public:
    FeedViews(IModuleViews& inner, HostFeeds& feeds) : m_inner(inner), m_feeds(feeds) {}
    void Attach(ImSession& session) { m_session = &session; }
    // The views it passes every call on to.
    IModuleViews& Inner() { return m_inner; }
    // The application index that the counting steps go to first (null: none).
    void SetAppIndex(CApplicationNumNotice* index) { m_appIndex = index; }
    // Opens the telephone-meeting window (instead of the given views).
    void SetMeetingOpener(std::function<void(uintptr_t a, intptr_t b)> open) { m_meeting = std::move(open); }

    void UpdateTreesUserStatus(uint32_t userid, uint8_t status, bool batch) override {
        m_inner.UpdateTreesUserStatus(userid, status, batch);
    }
    void RefreshOnlineCount(int online) override { m_inner.RefreshOnlineCount(online); }
    void ClearPanels() override { m_inner.ClearPanels(); }
    void ReloadDepartTree() override { m_inner.ReloadDepartTree(); }
    void ReloadGroups() override { m_inner.ReloadGroups(); }
    void ApplySkin() override { m_inner.ApplySkin(); }
    void CloseLoadingWnd() override { m_inner.CloseLoadingWnd(); }
    void InitFileManager() override;
    void DestroyFileManager() override { m_inner.DestroyFileManager(); }
    void UpdateLogos(const CCmdPacket& answer) override {
        m_feeds.UpdateLogos(answer);
        m_inner.UpdateLogos(answer);
    }
    void SetupOwnFace(tagUserInfo& user) override {
        m_feeds.SetupOwnFace(user);
        m_inner.SetupOwnFace(user);
    }
    void GiveTabList() override {
        m_feeds.SendTabListToHost();
        m_inner.GiveTabList();
    }
    void LoadAppList() override;
    void OnNoticeCount(const CCmdPacket& packet) override;
    void OnEnterpriseNotice(const CCmdPacket& packet) override;
    void AppCountingOffline() override;
    void StopAppCounting() override;
    void CreateQuickReplies(const std::u16string& path) override { m_inner.CreateQuickReplies(path); }
    void AbortStructureDownload() override { m_inner.AbortStructureDownload(); }
    void CloseAssistantWindows() override { m_inner.CloseAssistantWindows(); }
    QWidget* MakeKnowledgeAssistant(QWidget* owner) override { return m_inner.MakeKnowledgeAssistant(owner); }
    void FetchGroupType() override { m_inner.FetchGroupType(); }
    bool BlinkPending() override { return m_inner.BlinkPending(); }
    void ClearWaitingList() override { m_inner.ClearWaitingList(); }
    void ClearOfflineFlags() override { m_inner.ClearOfflineFlags(); }
    void UserWentOffline(uint32_t userid) override { m_inner.UserWentOffline(userid); }
    void OnlineMembersPacket(const CCmdPacket& packet) override { m_inner.OnlineMembersPacket(packet); }
    void UpdateDepartCard(uint32_t departid, uint32_t usercount, uint32_t onlinecount) override {
        m_inner.UpdateDepartCard(departid, usercount, onlinecount);
    }
    void OnDepartUserCount(const CCmdPacket& packet) override { m_inner.OnDepartUserCount(packet); }
    void OpenMail(const std::u16string& address) override { m_inner.OpenMail(address); }
    void ShowGroupSettingDlg(const tagGROUP_ITEM& group, bool editable) override {
        m_inner.ShowGroupSettingDlg(group, editable);
    }
    void OpenSmsWindow(uint32_t kind, intptr_t receiver) override { m_inner.OpenSmsWindow(kind, receiver); }
    void OpenSmsWindowForUsers(const std::vector<tagUserInfo>& users) override { m_inner.OpenSmsWindowForUsers(users); }
    QWidget* ShowUserInfo(const tagUserInfo& user) override { return m_inner.ShowUserInfo(user); }
    void ShowMsgHistory(int kind, uint32_t id) override { m_inner.ShowMsgHistory(kind, id); }
    void OpenCompanyContacts() override { m_inner.OpenCompanyContacts(); }
    void OpenPhoneMeeting(uintptr_t a, intptr_t b) override {
        if (m_meeting) m_meeting(a, b);
        else m_inner.OpenPhoneMeeting(a, b);
    }
    void OpenTempGroup(const std::vector<tagTempGroupPick>& picks) override { m_inner.OpenTempGroup(picks); }
    void OpenWebWindow(const std::u16string& title, const std::u16string& address, int x, int y, int cx,
                       int cy) override {
        m_inner.OpenWebWindow(title, address, x, y, cx, cy);
    }
    void MessageBox(const std::u16string& text, const std::u16string& caption) override {
        m_inner.MessageBox(text, caption);
    }
    void CloseUserWindows() override { m_inner.CloseUserWindows(); }
    QWidget* MakeUserCard(const tagUserInfo& user, QWidget* parent) override {
        return m_inner.MakeUserCard(user, parent);
    }
    void RefreshRecentContacts() override { m_inner.RefreshRecentContacts(); }
    void UpdateUserSignature(uint32_t userid, const std::string& signature) override {
        m_inner.UpdateUserSignature(userid, signature);
    }

private:
    IModuleViews& m_inner;
    HostFeeds& m_feeds;
    ImSession* m_session = nullptr;
    CApplicationNumNotice* m_appIndex = nullptr;
    std::function<void(uintptr_t, intptr_t)> m_meeting;
};

}  // namespace talkhub
