#pragma once
// The organisation page of the contacts pane: the organisation tree with two links below it,
// the count of online members (opens the online-members window) and "refresh" (reloads the
// organisation). While its window lives its tree is the engine's organisation tree and is
// registered with the department manager; it carries out the engine's organisation views
// (reload, clear, presence, counts, the department card, the online-member packets, the
// loading window).
#include <QPointer>

#include <functional>

#include <memory>

#include "DlgCommonContacts.h"
#include "DlgDepartInfo.h"
#include "DlgRecentContacts.h"
#include "GroupDialogs.h"
#include "GroupMgr.h"
#include "DlgOnLineMember.h"
#include "DlgResetDepart.h"
#include "TreeDepart.h"
#include "qzui/SkinDialog.h"
#include "qzui/controls/HyperLink.h"
#include "talkhub/ImEngine.h"

namespace talkhub::org {

class CDlgDepart : public CSkinChildDialog {
public:
    static constexpr int kTreeId = 1095;

    explicit CDlgDepart(IImEngine& engine, QWidget* parent = nullptr);
    ~CDlgDepart() override;

    CTreeDepart& Tree() { return *m_tree; }
    CHyperLink& OnlineLink() { return *m_online; }
    CHyperLink& RefreshLink() { return *m_refresh; }
    // The online-members window, made on first use.
    CDlgOnLineMember& OnlineMembers();
    CDlgOnLineMember* OnlineMembersIfAny() { return m_members.get(); }
    DepartCardHost& Cards() { return m_cards; }
    CDlgResetDepart* LoadingWnd() { return m_loading.get(); }
    // The engine's organisation tree record for this page.
    tagOrgTree OrgTree();

    void ShowOnlineCount(int count);
    void UpdateOnlineCount(int count);
    void OpenOnlineMembers(uint32_t departid);
    // A click on a link (document id "0": online members; any other: reload).
    void OnLinkClick(const QString& docId);

    // Views of the engine.
    void UpdateUserStatus(uint32_t userid, uint8_t status, bool batch);
    void Clear();
    void OnlineMembersPacket(const CCmdPacket& packet);
    void UpdateDepartCard(uint32_t departid, uint32_t usercount, uint32_t onlinecount);
    // The loading window over the rectangle of a window (the engine's organisation download).
    void ShowLoadingWnd(QWidget* over);
    void CloseLoadingWnd();

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void Layout();
    void Register(bool on);

    IImEngine& m_engine;
    CTreeDepart* m_tree;
    CHyperLink* m_online;
    CHyperLink* m_refresh;
    QList<QPixmap> m_images;
    std::unique_ptr<CDlgOnLineMember> m_members;
    std::unique_ptr<CDlgResetDepart> m_loading;
    DepartCardHost m_cards;
    bool m_registered = false;
};

// The engine's organisation views carried out by a page (none while it has no page); every
// other view goes on to the next views.
class OrgViews : public IModuleViews {
public:
    explicit OrgViews(IModuleViews* next = nullptr) : m_next(next) {}
    void SetPage(CDlgDepart* page) { m_page = page; }
    // The group, recent and common-contact pages, whose views these carry out too.
    void SetContactPages(IGroupItemList* groups, CDlgRecentContacts* recent, CDlgCommonContacts* common);
    CDlgDepart* Page() const { return m_page.data(); }
    // Request 1956 opens the history window through this (none: the next views).
    void SetHistory(std::function<void(int kind, uint32_t id)> open) { m_history = std::move(open); }
    // Destroys the history window at a release of the store.
    void SetHistoryCloser(std::function<void()> close) { m_closeHistory = std::move(close); }
    // Request 3136 opens the company directory through this (none: the next views); a skin
    // change reaches it through the second.
    void SetCompanyOpener(std::function<void()> open, std::function<void()> skin = nullptr) {
        m_openCompany = std::move(open);
        m_companySkin = std::move(skin);
    }
    // The short-message composers for a target and for users (none: the next views).
    void SetSmsOpeners(std::function<void(uint32_t kind, intptr_t id)> target,
                       std::function<void(const std::vector<tagUserInfo>&)> users) {
        m_smsTarget = std::move(target);
        m_smsUsers = std::move(users);
    }
    // The engine the user card and the user-information window speak to (none: the next views).
    void SetEngine(IImEngine* engine) { m_engine = engine; }
    // The knowledge assistant's window for an owner, and its end at the release (none: the
    // next views).
    void SetAssistant(std::function<QWidget*(QWidget* owner)> make, std::function<void()> close) {
        m_makeAssistant = std::move(make);
        m_closeAssistant = std::move(close);
    }
    using WebWindowOpener = std::function<void(const std::u16string& title, const std::u16string& address, int x,
                                               int y, int cx, int cy)>;
    // The community pop-ups of 115 (none: the next views).
    void SetWebWindows(WebWindowOpener open) { m_openWeb = std::move(open); }

    void UpdateTreesUserStatus(uint32_t userid, uint8_t status, bool batch) override;
    void RefreshOnlineCount(int online) override;
    void ClearPanels() override;
    void CloseLoadingWnd() override;
    void OnlineMembersPacket(const CCmdPacket& packet) override;
    void UpdateDepartCard(uint32_t departid, uint32_t usercount, uint32_t onlinecount) override;
    void ShowMsgHistory(int kind, uint32_t id) override;
    void OpenCompanyContacts() override;
    void ApplySkin() override;
    void OpenSmsWindow(uint32_t kind, intptr_t receiver) override;
    void OpenSmsWindowForUsers(const std::vector<tagUserInfo>& users) override;
    void CloseUserWindows() override;
    QWidget* MakeKnowledgeAssistant(QWidget* owner) override;
    void OpenWebWindow(const std::u16string& title, const std::u16string& address, int x, int y, int cx,
                       int cy) override;
    void CloseAssistantWindows() override;
    QWidget* MakeUserCard(const tagUserInfo& user, QWidget* parent) override;
    QWidget* ShowUserInfo(const tagUserInfo& user) override;
    void ReloadDepartTree() override;
    void ReloadGroups() override;
    void RefreshRecentContacts() override;
    void UpdateUserSignature(uint32_t userid, const std::string& signature) override;
    // The settings window of a work group: one top-level window, made again after it closed.
    void ShowGroupSettingDlg(const tagGROUP_ITEM& group, bool editable) override;
    CDlgGroupSetting* GroupSettingIfAny() const { return m_groupSetting.data(); }

private:
    QPointer<CDlgDepart> m_page;
    IImEngine* m_engine = nullptr;
    QPointer<QWidget> m_userInfo;
    QPointer<CDlgGroupSetting> m_groupSetting;
    IGroupItemList* m_groups = nullptr;
    QPointer<CDlgRecentContacts> m_recent;
    QPointer<CDlgCommonContacts> m_common;
    std::function<void(int kind, uint32_t id)> m_history;
    std::function<void()> m_closeHistory;
    std::function<void()> m_openCompany;
    std::function<void()> m_companySkin;
    std::function<void(uint32_t, intptr_t)> m_smsTarget;
    std::function<void(const std::vector<tagUserInfo>&)> m_smsUsers;
    std::function<QWidget*(QWidget*)> m_makeAssistant;
    std::function<void()> m_closeAssistant;
    WebWindowOpener m_openWeb;
    IModuleViews* m_next;
};

}  // namespace talkhub::org
