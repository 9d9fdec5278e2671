/*
 * Builds and owns the parts of the IM module, joins them to each other and takes them apart in a
 * fixed order. The constructor makes the session, download, feeds and commands; Create adds the
 * account, picker and password links; MakePanes builds the visible pages on first need. Messages
 * come in through a hidden window or WindowMessage and end in m_session, while timer requests of
 * the parts come back to SetTimer and KillTimer. The short methods near the end forward calls to
 * the part that does the work. Parts made late are null until their step has run, so those methods
 * test them first.
 */
#include "talkhub/ImModuleWindow.h"

#include <cstring>

#include "CompanyContact.h"
#include "DlgChangePassword.h"
#include "DlgCommonContacts.h"
#include "DlgDepartFilter.h"
#include "DlgGroup.h"
#include "DlgRecentContacts.h"
#include "DlgRsvCard.h"

#include <QPainter>
#include <QPaintEvent>

#include "qzbase/AppLog.h"
#include "qzplatform/HiddenWindow.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinExports.h"
#include "talkhub/IMManager.h"
#include "talkhub/TalkhubModule.h"
#include "DepartMgr.h"
#include "GroupMgr.h"
#include "DlgDepart.h"
#include "OrgMenus.h"
#include "TreeDepart.h"
#include "ContactsPane.h"
#include "PaneCommands.h"
#include "MsgHistoryOpener.h"
#include "NoticeViews.h"
#include "DlgQZPhone.h"
#include "DlgMobileMsg.h"
#include "RvsDoctorWnd.h"
#include "SnsPopups.h"
#include "qzmodule/QZHostIds.h"
#include "qzui/WndMsg.h"
#include "srvlink/DBManager.h"

namespace talkhub {

// The order of construction follows the references: each part takes references to parts made
// before it, so a line cannot move above the object it dereferences. Null pointers in parts are
// replaced by defaults which this window owns.
ModuleWindow::ModuleWindow(TalkhubModule& module, tagWindowParts parts) : m_module(module) {
    setObjectName(QStringLiteral("CYXMeetingDlg"));
    // The lambda is stored before m_session exists. It captures this and reads the member at call
    // time, so no message may reach the hidden window until the session has been made below.
    m_bus = std::make_unique<qzplat::CHiddenWindow>(QStringLiteral("CYXMeetingDlg"),
                                                    [this](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
                                                        // Timer ticks carry their id in w and go to OnTimer,
                                                        // not to the message handlers. They get here when
                                                        // SetTimer used the hidden window, that is, without
                                                        // an injected timer host.
                                                        if (msg == qzplat::WM_TIMER) {
                                                            m_session->OnTimer(static_cast<uint32_t>(w));
                                                            return 0;
                                                        }
                                                        return m_session->WindowMessage(msg, w, l);
                                                    });
    m_timers = parts.timers;
    ISteadyClock& clock = parts.clock ? *parts.clock : SystemSteadyClock();
    // parts is this constructor's own copy, so filling its null pointers does not touch the
    // caller's. The default itself stays in a member, because the session keeps using it after the
    // constructor has returned.
    if (!parts.idle) {
        m_ownIdle = MakeIdleClock(clock);
        parts.idle = m_ownIdle.get();
    }
    if (!parts.network) {
        m_ownNetwork = MakeNetworkState();
        parts.network = m_ownNetwork.get();
    }
    // m_orgViews being set also records that no views were injected; the meeting opener further
    // down depends on that.
    if (!parts.views) {
        m_orgViews = std::make_unique<org::OrgViews>();
        parts.views = m_orgViews.get();
    }
    // Feeds, views and session need one another. The circle is broken by making the feeds and the
    // views without a session and giving it to them with Attach once it exists.
    m_feeds = std::make_unique<HostFeeds>(module, *this);
    m_feedViews = std::make_unique<FeedViews>(*parts.views, *m_feeds);
    // Without an injected timer host this window itself is passed as one, so the session's timers
    // run through SetTimer and KillTimer to the hidden window and come back as WM_TIMER.
    m_session = std::make_unique<ImSession>(module, *this, parts.timers ? *parts.timers : *this, clock, *parts.idle,
                                            *parts.network, *m_feedViews);
    m_org = std::make_unique<OrgDownload>(module, *this, *m_session, *m_feedViews, clock);
    m_org->Install();
    m_feeds->Attach(*m_session);
    m_org->OnNotices([this] { m_feeds->SendNoticesToHost(false); });
    m_feedViews->Attach(*m_session);
    InstallFileRoad(*m_session);
    m_assistant = std::make_unique<KnowledgeAssistant>(module, *m_feedViews, this);
    m_assistant->Attach(*m_session);
    m_commands = std::make_unique<PaneCommands>(module, *m_session);
    m_commands->Install();
    // The counts are reported through this window's WindowMessage rather than the session's, so a
    // report can also cause the panes to be built.
    m_appIndex = std::make_unique<CApplicationNumNotice>(
        module, [this](uint32_t msg, uintptr_t w, intptr_t l) { return WindowMessage(msg, w, l); });
    m_feedViews->SetAppIndex(m_appIndex.get());
    // Injected views open their own meetings.
    if (m_orgViews)
        m_feedViews->SetMeetingOpener([this](uintptr_t a, intptr_t b) {
            // Looked up at each opening, not captured, because m_client is still null while the
            // constructor runs. Without it the attendee picker is made with a null notify.
            IDlgMultiUserNotify* notify = m_client ? m_client->PickerNotify() : nullptr;
            CDlgQZPhone::Open(m_module, MakeAttendeePicker(notify, m_session->LocalUser().userid), a, b);
        });
    m_session->RegisterHandler(WM_IM_WNDSHOWN, [this](uintptr_t, intptr_t) -> intptr_t {
        return m_appIndex->RefreshWaiting() ? 1 : 0;
    });
}

// The organisation tree's commands that need the IM client or the address-book requests.
class ModuleWindow::OrgEngineActions : public org::IOrgMenuActions {
public:
    // Made in MakePanes, which does nothing before Create has finished with m_client. The
    // overrides therefore use the window's members without null tests, and must not be called
    // earlier.
    explicit OrgEngineActions(ModuleWindow& w) : m_w(w) {}
    // The tree shows cards and online members itself.
    void ShowUserCardNow(const tagUserInfo&) override {}
    void ShowDepartCardNow(const tagDEPART_ITEM&) override {}
    void OpenOnlineMembers(uint32_t) override {}
    void OpenBroadcast(uint32_t departid, uint32_t sender) override { m_w.m_client->OpenBroadcastDlg(departid, sender); }
    void OpenSmsForUsers(const std::vector<tagUserInfo>& users) override {
        m_w.m_session->Views().OpenSmsWindowForUsers(users);
    }
    void AddUserToContacts(const tagUserInfo& user, uint32_t contactType) override {
        m_w.m_account->SendAddUserToContacts(contactType, user);
    }
    void AddDepartToContacts(uint32_t departid) override { m_w.m_account->SendAddDepartToContacts(departid); }

private:
    // The window has to outlive this object. The trees keep a raw pointer to it, so the destructor
    // deletes the pages before it resets m_orgActions.
    ModuleWindow& m_w;
};

// Many parts hold raw pointers or lambdas into others. The pattern throughout is to stop what
// still runs, set the borrowed pointers to null, and then free the object they pointed to.
ModuleWindow::~ModuleWindow() {
    // The counting workers end before the window they report to.
    m_feedViews->SetAppIndex(nullptr);
    m_appIndex.reset();
    m_commands->StopWatch();
    m_commands->SetPane(nullptr);
    // The worker ends first; the session's release still asks the download's state.
    m_org->Stop();
    CloseKnowledgeAssistant();
    // The openers set in MakePanes capture this window and reach its members, so they are cleared
    // while those members still exist. Injected views of another class were never given them, and
    // the cast skips those.
    if (auto* views = dynamic_cast<org::OrgViews*>(&m_feedViews->Inner())) {
        views->SetAssistant(nullptr, nullptr);
        views->SetWebWindows(nullptr);
        views->SetHistory(nullptr);
        views->SetHistoryCloser(nullptr);
        views->SetCompanyOpener(nullptr);
        views->CloseUserWindows();  // the user-information window speaks to the session
        views->SetEngine(nullptr);
    }
    // Freed after SetHistory and SetHistoryCloser were cleared, since both lambdas dereference it.
    m_history.reset();
    m_accountViews.SetPassword(nullptr);
    m_passwordViews.reset();
    delete m_orgPage;  // it unregisters its tree from the session's registry
    m_orgPage = nullptr;
    // The session and the filter timers let go of their pages before these are deleted. The pages
    // in turn were built with references to both, so the session and the timers must still be
    // alive at this point.
    if (m_session) m_session->SetGroupPanel(nullptr);
    if (m_filterTimers) m_filterTimers->SetPanel(nullptr);
    delete m_searchPage;
    m_searchPage = nullptr;
    delete m_groupPage;
    delete m_recentPage;
    delete m_commonPage;
    m_groupPage = nullptr, m_recentPage = nullptr, m_commonPage = nullptr;
    m_orgActions.reset();
    m_commonPicker.reset();
    if (m_account) m_account->SetViews(nullptr);
    m_accountViews.Clear();
    m_companyViews.reset();
    m_smsViews.reset();
    m_snsPopups.reset();
    m_cardViews.reset();
    // The session goes after the pages and view objects that were built on it. The download
    // follows it because the session's release still asks for its state.
    m_session.reset();
    m_commands.reset();
    m_org.reset();
    // Last of the explicit releases: without an injected host KillTimer goes to m_bus, so it must
    // still be there for a part that stops its timers while being released.
    m_bus.reset();
}

// The core's timers go to the injected timer host when there is one.
void ModuleWindow::SetTimer(uint32_t id, int periodMs) {
    if (m_timers) m_timers->SetTimer(id, periodMs);
    else m_bus->SetTimer(id, periodMs);
}
// Makes the same choice as SetTimer, so an id is stopped at the host where it was started. Change
// the two together.
void ModuleWindow::KillTimer(uint32_t id) {
    if (m_timers) m_timers->KillTimer(id);
    else m_bus->KillTimer(id);
}

// Second stage of the set-up, run once; a repeated call returns at once and ignores its parent
// argument. A null parent leaves the window's size as it is.
void ModuleWindow::Create(QWidget* parent) {
    if (m_created) return;
    // Must come first: the next line dereferences m_client, which the constructor leaves unset.
    InitReceive();
    m_client->SetPicker(&m_commands->Picker());
    m_commands->SetSmsSender([this](const tagMobileMsgRequest& r) { m_account->SendMobileMsg(r); });
    m_passwordViews = std::make_unique<org::CPasswordViews>(
        *m_session, [this](const std::string& o, const std::string& n) { return m_account->SendChangePassword(o, n); },
        this);
    m_accountViews.SetPassword(m_passwordViews.get());
    setParent(parent);
    if (parent) resize(parent->size());
    hide();
    // Set before Init, so that a message or show event arriving during Init already passes the
    // test in MakePanes and can build the pages.
    m_created = true;
    m_session->Init();
    // The configured skin and language of the IM windows: the named menus of the lists
    // come from them.
    const tagLoginSetting& login = m_session->LoginSetting();
    IMLoadSkin(QString::fromStdU16String(login.skin), QString::fromStdU16String(login.lang));
    // When the file side replaces the stored structure, the session starts a structure refresh.
    // Without a manager nothing is hooked up.
    if (CIMManager* manager = m_session->Manager())
        manager->Files().OnStructureReplaced([this] { m_session->BeginRefreshStructual(true); });
    // Started as the last step, when the session is initialised and the skin is loaded.
    m_commands->StartWatch();
}

// The pane and its pages are not needed by the sign-in dialog: made when the sign-in starts,
// the window is first shown or a message reaches it, whichever comes first.
void ModuleWindow::MakePanes() {
    if (!m_created || m_panesMade) return;
    // Set before anything is built. Creating and showing the pages can lead back here through
    // showEvent or WindowMessage, and a late flag would then let a second set of pages be made.
    m_panesMade = true;
    // The organisation page fills the pane; an injected OrgViews shows it too.
    m_pane = new ContactsPane(*m_commands, this);
    // Resizes that came before the pane existed were skipped by resizeEvent, so the current size
    // is taken over here.
    m_pane->setGeometry(rect());
    m_orgPage = new org::CDlgDepart(*m_session, this);
    m_pane->SetPanel(ContactsPane::ORG, m_orgPage);
    m_groupPage = new org::CDlgGroup(*m_session, this);
    m_groupPage->CreateWnd(this);
    m_groupPage->SetMemberChooser([this](const std::list<tagGROUP_MEMBER_ITEM>& members, const tagGROUP_ITEM& g) {
        m_client->ChooseUsersForWorkGroup(members, g);
    });
    m_pane->SetPanel(ContactsPane::GROUPS, m_groupPage);
    m_session->SetGroupPanel(m_groupPage);
    m_recentPage = new org::CDlgRecentContacts(*m_session, this);
    m_pane->SetPanel(ContactsPane::RECENT, m_recentPage);
    m_commonPage = new org::CDlgCommonContacts(*m_session, this);
    m_pane->SetPanel(ContactsPane::COMMON, m_commonPage);
    // The target of the UpdateCommon notices starts as this page; SetCommonContactsPanel can point
    // it elsewhere without changing m_commonPage.
    m_commonNotices = m_commonPage;
    // The search box over the panel buttons; its results take the pane while shown.
    m_filterTimers = std::make_unique<org::CFilterTimers>();
    // The page and the timers know each other: the page takes the timers by reference, so they are
    // made first and learn of the page on the next line.
    m_searchPage = new org::CDlgDepartFilter(*m_session, *m_filterTimers, this);
    m_filterTimers->SetPanel(m_searchPage);
    m_pane->SetSearchPanel(m_searchPage);
    m_pane->LoadButtons(CQZSkin::GetInstance());
    m_pane->show();
    m_pane->ShowOrgPanel();
    m_commands->SetPane(m_pane);
    m_session->SetOrganisationTree(m_orgPage->OrgTree());
    // Has to exist before the company views and both trees below, which store the raw pointer.
    m_orgActions = std::make_unique<OrgEngineActions>(*this);
    org::tagCompanyRoad company;
    // Sends the contact to the module named "contact". param2 carries the address of the caller's
    // object, not a copy, so a receiver can write to it and it must live as long as the receiver
    // uses it. m starts zeroed and the copy leaves out the last byte, so target stays terminated.
    company.contactMsg = [this](int operation, tagContactInfo& contact) {
        tagModuleMsg m{};
        m.msgId = 4130;
        m.sync = 0;
        std::strncpy(m.target, "contact", sizeof(m.target) - 1);
        m.param1 = operation;
        m.param2 = reinterpret_cast<intptr_t>(&contact);
        return m_module.SendModuleMsg(&m);
    };
    company.addContact = [this](const tagContactInfo& c) { return m_account->SendAddContactInfo(c); };
    company.sendCards = [this](const std::u16string& ids) { m_account->OnSendCards(false, ids); };
    company.sendMobile = [this](const std::u16string& numbers) {
        tagMobileMsgRequest r;
        r.phone = numbers;
        r.openWindow = true;
        m_account->SendMobileMsg(r);
    };
    company.actions = m_orgActions.get();
    m_companyViews = std::make_unique<org::CCompanyViews>(*m_session, std::move(company));
    m_accountViews.SetCompanyContacts(m_companyViews.get());
    m_orgPage->Tree().SetEngineActions(m_orgActions.get());
    m_commonPage->Tree().SetEngineActions(m_orgActions.get());
    // The window owns the picker and the tree borrows it; the destructor therefore deletes the
    // page before resetting m_commonPicker.
    m_commonPicker = m_client->MakeCommonContactPicker(&m_commonPage->Tree());
    m_commonPage->Tree().SetPicker(m_commonPicker.get());
    if (auto* views = dynamic_cast<org::OrgViews*>(&m_feedViews->Inner())) {
        views->SetPage(m_orgPage);
        views->SetEngine(m_session.get());
        views->SetContactPages(m_groupPage, m_recentPage, m_commonPage);
        m_history = std::make_unique<history::CMsgHistoryOpener>(*m_session);
        // The receive folder is read again at each opening, so a folder changed in the meantime is
        // used without rebuilding the opener.
        views->SetHistory([this](int kind, uint32_t id) {
            m_history->SetFileFolder(QString::fromStdU16String(m_session->GetReceiveFileDir()));
            m_history->Open(kind, id);
        });
        views->SetHistoryCloser([this] { m_history->Close(); });
        views->SetCompanyOpener([this] { m_companyViews->Open(); }, [this] { m_companyViews->ApplySkin(); });
        // m_smsViews is not made here; the lambdas look it up when called, so it has to be set
        // before the first short-message window is asked for.
        views->SetSmsOpeners([this](uint32_t kind, intptr_t id) { m_smsViews->OpenMobileMsgDlg(kind, uint32_t(id), {}); },
                             [this](const std::vector<tagUserInfo>& users) { m_smsViews->OpenForUsers(users); });
        views->SetAssistant([this](QWidget*) -> QWidget* { return KnowledgeAssistantWindow(); },
                            [this] { CloseKnowledgeAssistant(); });
        views->SetWebWindows([this](const std::u16string& title, const std::u16string& address, int x, int y,
                                    int cx, int cy) {
            tagEngineMsg m;
            m.id = EM_SNS_POPUP;
            m.text1 = title, m.text2 = address;
            m.x = x, m.y = y, m.cx = cx, m.cy = cy;
            m_snsPopups->Open(m);
        });
    }
}

// The knowledge assistant: made once per sign-in, its downloads ended at the release. The
// main window's own commands show or hide it and end the program.
QWidget* ModuleWindow::KnowledgeAssistantWindow() {
    // Later calls get the same window until CloseKnowledgeAssistant frees it; the next call then
    // makes a new one.
    if (m_doctor) return m_doctor.get();
    constexpr uintptr_t kShowHideMain = 32809, kExitApp = 32810;
    history::tagDoctorHost host;
    host.knowledgeBase = [this] { return QString::fromStdU16String(m_module.GetRvsBaseUrl(1)); };
    // HostAutoSsoTran works on the string it is given, so the address is copied first and the
    // result is read back from that copy.
    host.sso = [this](const QString& address) {
        std::u16string url = address.toStdU16String();
        m_module.HostAutoSsoTran(url);
        return QString::fromStdU16String(url);
    };
    host.store = CDBManager::GetInstance();
    host.setShown = [this](int shown) { m_module.HostSet(QZ_PARAM_KNOWLEDGEWND, nullptr, &shown); };
    // window() is the top-level widget around this one, so the command reaches the main window and
    // not the IM pane.
    host.showMain = [this] { qzui::PostMessageTo(window(), qzui::WM_COMMAND, kShowHideMain, 0); };
    host.exitApp = [this] { qzui::PostMessageTo(window(), qzui::WM_COMMAND, kExitApp, 0); };
    m_doctor = std::make_unique<history::CRvsDoctorWnd>(std::move(host), MakeDesktopScanner());
    return m_doctor.get();
}

// Reached from the views and from the destructor, and harmless when no window was made. Stop and
// Join must both come before reset, so the running downloads end while their object still exists.
void ModuleWindow::CloseKnowledgeAssistant() {
    if (!m_doctor) return;
    m_doctor->Stop();
    m_doctor->Join();
    m_doctor.reset();
}

// Before Create, MakePanes returns without pages, m_orgPage stays null and the call does nothing.
void ModuleWindow::ShowLoadingWnd() {
    MakePanes();
    if (m_orgPage) m_orgPage->ShowLoadingWnd(this);
}

void ModuleWindow::showEvent(QShowEvent* e) {
    MakePanes();
    QWidget::showEvent(e);
}

void ModuleWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_pane) m_pane->setGeometry(rect());
}

void ModuleWindow::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const CQZSkin* skin = CQZSkin::GetInstance();
    // With no skin loaded the colour is invalid as well, so one test covers both a missing skin
    // and a skin without a usable colour; the palette then fills in.
    QColor back = skin ? QZColorToQColor(skin->m_clrNormalBack) : QColor();
    if (!back.isValid()) back = palette().color(QPalette::Window);
    p.fillRect(e->rect(), back);
}

// Entry for callers outside the hidden window. Messages arriving through m_bus go straight to the
// session and do not build the panes.
intptr_t ModuleWindow::WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // The module closes: the search box's pending timers ask the host nothing any more.
    if (msg == WM_IM_CLOSE && m_filterTimers) m_filterTimers->KillAll();
    // Closing needs no pane; anything else may speak to one.
    if (msg != WM_IM_CLOSE) MakePanes();
    return m_session->WindowMessage(msg, wParam, lParam);
}

tagHostParamInfo ModuleWindow::ProxySetting() {
    const tagLoginSetting& s = m_session->LoginSetting();
    tagHostParamInfo p;
    p.proxytype = static_cast<uint32_t>(s.proxyType);
    p.proxyhost = s.proxyServer;
    // The host structure takes the port as text, so 8080 becomes "8080".
    p.proxyport = QString::number(s.proxyPort).toStdU16String();
    p.proxyuser = s.proxyAccount;
    p.proxypassword = s.proxyPassword;
    return p;
}

void ModuleWindow::SetStatusUpdating(bool on) {
    if (on) m_session->OnUpdateUserStatusBegin();
    else {
        m_session->OnUpdateUserStatusEnd();
        // The status list ends a refresh that the dispatcher did not queue.
        if (m_session->SystemType() != 3) m_org->RefreshEnded();
    }
}

// Handlers of the pane's other parts, until they exist.
void ModuleWindow::Unhandled(const char* name) { TalkhubLog().info("module window %s: no handler", name); }
void ModuleWindow::UpdateUserInfoFromDB(bool send, bool changeFace) { m_feeds->UpdateUserInfoFromDB(send, changeFace); }
void ModuleWindow::OnContactModuleMsg(bool byType, const std::u16string& ids) {
    if (m_account) m_account->OnSendCards(byType, ids);
}
// False until the account part exists, as if the card had not been taken.
bool ModuleWindow::PostCardWindow(intptr_t lParam) { return m_account && m_account->OnCardWindow(lParam); }
void ModuleWindow::ShowReceivedCard(const void* contact) {
    if (m_account) m_account->OnReceivedCard(contact);
}
void ModuleWindow::OnDepartUserEmail(const CCmdPacket& packet) {
    if (m_account) m_account->MailToDepartUsers(packet);
}
void ModuleWindow::ShowGroupSettingDlg(const tagGROUP_ITEM& group, bool editable) {
    if (CGroupMgrCImpl* groups = m_session->GroupWindows()) groups->ShowGroupSettingDlg(group, editable);
}
void ModuleWindow::QueueStructurePacket(CCmdPacket* packet) { m_org->Queue(packet); }
void ModuleWindow::OnChangePasswordResult(const CCmdPacket& packet) {
    if (m_account) m_account->OnChangePasswordResult(packet);
}
void ModuleWindow::OnGetMCU() {
    if (CIMManager* manager = m_session->Manager()) manager->P2P().OnGetMCU();
}
void ModuleWindow::NotifyUserInfo(const tagUserInfo& user) {
    if (CDepartMgrCImpl* registry = m_session->DepartRegistry()) registry->NotifyUserInfo(user);
}
void ModuleWindow::SetupOwnFace() {
    tagUserInfo user = m_module.LocalUser();
    m_feeds->SetupOwnFace(user);
}
// Without a manager the packet counts as not taken, and the caller keeps it.
bool ModuleWindow::P2PTakePacket(CCmdPacket& packet) {
    CIMManager* manager = m_session->Manager();
    return manager && manager->P2P().TakePacket(packet);
}
void ModuleWindow::GroupFileCmdPacket(CCmdPacket& packet) {
    if (CGroupMgrCImpl* groups = m_session->GroupWindows()) groups->OnUserFileCmdPacket(packet);
}
void ModuleWindow::SetCommonContactsPanel(org::CDlgCommonContacts* page) { m_commonNotices = page; }
// Any nonzero state is passed to the tree as true. When no page is set, or it has been withdrawn,
// the update is logged and dropped.
void ModuleWindow::UpdateCommonGroupItem(uint32_t groupid, const std::string& name, uint8_t state) {
    if (auto* page = static_cast<org::CDlgCommonContacts*>(m_commonNotices.data()))
        page->Tree().UpdateGroupItem(groupid, name, state != 0);
    else Unhandled("UpdateCommonGroupItem");
}
void ModuleWindow::UpdateCommonMemberItem(uint32_t groupid, uint32_t type, uint32_t keyid, uint8_t state) {
    if (auto* page = static_cast<org::CDlgCommonContacts*>(m_commonNotices.data()))
        page->Tree().UpdateMemberItem(groupid, type, keyid, state != 0);
    else Unhandled("UpdateCommonMemberItem");
}

}  // namespace talkhub
