#pragma once
// The module window's commands that belong to the contacts pane: panel switching for the
// pane, opening conversations and windows, velmora links, and the community web window.
// Handlers are installed on the session's command bus. UI thread only.
#include <memory>
#include <string>

#include "ContactsPane.h"
#include "PickerServices.h"
#include "talkhub/ImAccount.h"
#include "UrlProtocol.h"

namespace talkhub {

class ImSession;
class TalkhubModule;

class PaneCommands : public IPaneHost, public IUrlTargets {
public:
    PaneCommands(TalkhubModule& module, ImSession& session);
    ~PaneCommands() override;

    // Registers the handlers on the session.
    void Install();
    void SetPane(ContactsPane* pane) { m_pane = pane; }
    // Takes window message 1951 of kind 7 (lParam: const tagMobileMsgRequest*).
    void SetSmsSender(std::function<void(const tagMobileMsgRequest&)> send) { m_sendSms = std::move(send); }
    // Starts the watch on "VELMORAPROTOCOL" (reader: null, the user's own area); links reach
    // the UI thread through post (null: the module's UI thread).
    void StartWatch(UrlProtocolWatch::Reader reader = {}, int firstDelayMs = 2000, int periodMs = 80);
    void StopWatch();
    UrlProtocolWatch* Watch() { return m_watch.get(); }
    // A link from the watch, on the UI thread: kept and opened with 1963 when signed in.
    void OnLink(const std::u16string& link);
    const std::u16string& LinkText() const { return m_link; }
    PickerServices& Picker() { return m_picker; }

    // IPaneHost
    uint32_t OwnUserId() override;
    bool SignedIn() override;
    void LocateUser(uint32_t userid) override;
    void RequestListUpdate(int kind) override;
    void CountAppUse(const std::u16string& name) override;

    // IUrlTargets
    uint32_t MyUserId() override { return OwnUserId(); }
    uint32_t UserIdByAccount(const std::string& account) override;
    uint32_t GroupIdByName(const std::string& name) override;
    tagUserInfo UserByAccount(const std::string& account) override;
    void WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    void ShowHostWindow() override;
    void OpenTempGroup(const std::vector<tagUserInfo>& members) override;
    void OpenSmsForUsers(const std::vector<tagUserInfo>& users) override;

private:
    std::function<void(const tagMobileMsgRequest&)> m_sendSms;
    void OnLocateUser(uint32_t userid);

    TalkhubModule& m_module;
    ImSession& m_session;
    ContactsPane* m_pane = nullptr;
    PickerServices m_picker;
    std::u16string m_link;
    std::unique_ptr<UrlProtocolWatch> m_watch;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace talkhub
