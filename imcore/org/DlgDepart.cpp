/*
 * Hosts the organisation tree with its two links, and passes the engine's view requests on to the
 * windows that exist. CDlgDepart keeps its tree registered until it is destroyed; link clicks come
 * back to it as message events, through event() to OnLinkClick. OrgViews is one link in a chain of
 * views: some requests go to its own pages and then also to m_next, others stop at the first
 * handler found. Its pages and callbacks may be unset, so they are tested before use.
 */
#include "DlgDepart.h"

#include "DlgCard.h"
#include "DlgUserInfo.h"

#include <QPainter>
#include <QResizeEvent>

#include "qzbase/AppLog.h"
#include "qzbase/ImageList.h"
#include "qzbase/TreeIcons.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"
#include "talkhub/TalkhubModule.h"
#include "DepartMgr.h"

namespace talkhub::org {

namespace {
QString Lang(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key)); }
constexpr int kLinkHeight = 16;
}  // namespace

CDlgDepart::CDlgDepart(IImEngine& engine, QWidget* parent)
    : CSkinChildDialog(300, parent),
      m_engine(engine),
      m_tree(new CTreeDepart(engine, this)),
      m_online(new CHyperLink(this)),
      m_refresh(new CHyperLink(this)),
      m_cards(engine, this) {
    // The page is embedded in its parent, so it takes the plain widget flags instead of those of a
    // window.
    setWindowFlags(Qt::Widget);
    m_tree->setObjectName(QString::number(kTreeId));
    QZ_Base::CImageList list;
    QZ_Base::GetTreeItemImageList(list);
    m_images = QZImageListToPixmaps(list);
    m_tree->SetImageListEx(&m_images);
    m_tree->setIndentation(8);
    m_tree->setHeaderHidden(true);
    if (const CQZSkin* skin = CQZSkin::GetInstance(); skin && skin->m_clrMainDlgBk != QZ_CLR_NONE)
        m_tree->SetSelectItemBkColor(skin->m_clrMainDlgBk);
    m_tree->SetDepartCardHandler([this](const tagDEPART_ITEM& d, int top) { m_cards.ShowDepartCard(d, top); });
    m_tree->SetOnlineMembersHandler([this](uint32_t id) { OpenOnlineMembers(id); });
    Register(true);

    TalkhubLog().debug("CDlgDepart:: Start Show OnlineMember");
    m_online->Create(QRect(10, 0, 10, kLinkHeight), this);
    // OnLinkClick tells the links apart by these ids: "0" is the online count, anything else is
    // the refresh.
    m_online->SetDocID(QStringLiteral("0"));
    m_online->SetRcvMsgWnd(this);
    m_refresh->Create(QRect(10, 0, 10, kLinkHeight), this);
    m_refresh->SetDocID(QStringLiteral("1"));
    m_refresh->SetRcvMsgWnd(this);
    TalkhubLog().debug("CDlgDepart End Show HyperLink!");
    ShowOnlineCount(0);
    Layout();
}

// The tree is a Qt child and is destroyed only by the base class destructor, so it still exists
// here when the registry is asked to drop it.
CDlgDepart::~CDlgDepart() { Register(false); }

void CDlgDepart::Register(bool on) {
    // A repeated call with the same value does nothing, which keeps adding and removing paired.
    if (on == m_registered) return;
    m_registered = on;
    if (CDepartMgrCImpl* registry = m_engine.DepartRegistry()) {
        if (on) registry->AddNotifyWnd(m_tree, m_tree);
        else registry->RemoveNotifyWnd(m_tree);
    }
}

// ctrl and filler are plain pointers into the tree, so the record must not be used for them after
// the page is gone. forgetItems holds a QPointer instead and does nothing once the tree is
// destroyed.
tagOrgTree CDlgDepart::OrgTree() {
    tagOrgTree t;
    t.ctrl = &m_tree->Ctrl();
    t.filler = &m_tree->Filler();
    QPointer<CTreeDepart> tree(m_tree);
    t.forgetItems = [tree] {
        if (tree) tree->ForgetItems();
    };
    return t;
}

void CDlgDepart::ShowOnlineCount(int count) {
    if (!m_online->IsWindow()) return;
    // The count replaces the "%d" in the language text: with 12, a text "Online %d" becomes
    // "Online 12". Layout follows the new labels because it places the refresh link by its width.
    m_online->SetLabel(Lang("im.online.member").replace(QLatin1String("%d"), QString::number(count)));
    m_refresh->SetLabel(Lang("im.refresh.tree"));
    Layout();
}

// Chooses the source of the figure. Signed out, it is 0. For system type 3 the passed count is
// used, and -1 leaves the shown figure alone. For other types the passed count is ignored and the
// store is asked, giving 0 when there is no store.
void CDlgDepart::UpdateOnlineCount(int count) {
    if (!m_engine.IsSignedIn()) {
        ShowOnlineCount(0);
        return;
    }
    if (m_engine.SystemType() == 3) {
        if (count != -1) ShowOnlineCount(count);
        return;
    }
    int online = 0;
    if (CDBManager* store = m_engine.Store()) store->GetUserCount(0, true, online);
    ShowOnlineCount(online);
}

CDlgOnLineMember& CDlgDepart::OnlineMembers() {
    // The window has no Qt parent; m_members is its owner, and OnlineMembersPacket drops packets
    // until it exists.
    if (!m_members) m_members = std::make_unique<CDlgOnLineMember>(m_engine, nullptr);
    // The tree's actions reach the window however late the tree got them.
    m_members->SetEngineActions(m_tree->EngineActions());
    return *m_members;
}

void CDlgDepart::OpenOnlineMembers(uint32_t departid) { OnlineMembers().Open(departid); }

void CDlgDepart::OnLinkClick(const QString& docId) {
    // Both links are dead until an account is set and the engine is signed in.
    if (m_engine.LocalUser().account.empty() || !m_engine.IsSignedIn()) return;
    if (docId == QLatin1String("0")) {
        OpenOnlineMembers(0);
        return;
    }
    tagEngineMsg m;
    m.id = EM_STRUCT_RELOAD;
    m.lParam = 1;
    m_engine.SendEngineMsg(m);
    m_engine.CountAppUse(u"APPCOUNT_9");
}

// At a height of 400 the tree takes 4 to 374 and the links 382 to 398. The links keep their own
// width and only their height is set; the refresh link ends 10 pixels from the right edge.
void CDlgDepart::Layout() {
    const int w = width(), h = height();
    m_tree->setGeometry(0, 4, w, std::max(0, h - 4 - 26));
    const int y = h - 18;
    m_online->move(10, y);
    m_online->resize(m_online->width(), kLinkHeight);
    m_refresh->move(w - 10 - m_refresh->width(), y);
    m_refresh->resize(m_refresh->width(), kLinkHeight);
}

void CDlgDepart::resizeEvent(QResizeEvent* e) {
    CSkinChildDialog::resizeEvent(e);
    Layout();
    m_tree->viewport()->update();
}

void CDlgDepart::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const CQZSkin* skin = CQZSkin::GetInstance();
    // Without a skin, or with a skin that sets no normal background, the palette's window colour
    // is used.
    QColor back = skin && skin->m_clrNormalBack != QZ_CLR_NONE ? QZColorToQColor(skin->m_clrNormalBack)
                                                               : palette().color(QPalette::Window);
    p.fillRect(rect(), back);
    (void)e;
}

bool CDlgDepart::event(QEvent* e) {
    // The type must match before the cast, since static_cast does not check it. The event carries
    // the document id of the clicked link, and returning true ends its handling here.
    if (e->type() == qzplat::CMessageEvent::TypeFor(QZ_MSG_LINK_CLICK)) {
        auto* click = static_cast<CHyperLinkClickEvent*>(e);
        OnLinkClick(click->m_strItemData);
        return true;
    }
    return CSkinChildDialog::event(e);
}

void CDlgDepart::UpdateUserStatus(uint32_t userid, uint8_t status, bool batch) {
    // The tree's last argument has the opposite sense to batch: a batch update passes false.
    m_tree->UpdateUserStatus(userid, status, !batch);
}

void CDlgDepart::Clear() {
    m_tree->ForgetItems();
    m_tree->Filler().UnInitTree(&m_tree->Ctrl());
    // Sets 0 directly, because UpdateOnlineCount could read a figure from the store again while
    // signed in.
    ShowOnlineCount(0);
}

void CDlgDepart::OnlineMembersPacket(const CCmdPacket& packet) {
    if (!m_members) return;  // no window asked for a page
    const std::string cmd = packet.GetCmd();
    if (cmd == "DEPART_ONLINE_USER_ITEM") m_members->OnDepartOnlineUserItem(packet);
    else if (cmd == "DEPART_ONLINE_LIST") m_members->OnDepartOnlineList(packet);
}

void CDlgDepart::UpdateDepartCard(uint32_t departid, uint32_t usercount, uint32_t onlinecount) {
    m_cards.UpdateCounts(departid, usercount, onlinecount);
}

void CDlgDepart::ShowLoadingWnd(QWidget* over) {
    if (!m_loading) m_loading = std::make_unique<CDlgResetDepart>(m_engine, over);
    // The window is placed in screen coordinates on every call, so it follows a moved or resized
    // window. A null argument keeps the previous place.
    if (over) m_loading->setGeometry(QRect(over->mapToGlobal(QPoint(0, 0)), over->size()));
    m_loading->SetText(Lang("resetdepart.Downloading"));
    m_loading->OkButton()->hide();
    m_loading->show();
    m_loading->raise();
}

// Later: the request may come from the window's own button.
void CDlgDepart::CloseLoadingWnd() {
    // release() empties m_loading at once, so a following ShowLoadingWnd makes a new window while
    // the old one waits for the event loop to delete it.
    if (m_loading) m_loading.release()->deleteLater();
}

// ---------------------------------------------------------------------------- views

void OrgViews::SetContactPages(IGroupItemList* groups, CDlgRecentContacts* recent, CDlgCommonContacts* common) {
    // The recent and common pages are held by QPointer and clear themselves when destroyed. The
    // groups pointer is a plain one, so the caller must set it to null before that page goes away.
    m_groups = groups;
    m_recent = recent;
    m_common = common;
}
void OrgViews::OpenCompanyContacts() {
    // The order for requests with one taker: the callback set here, else the next views, else the
    // base class. Only one of the three runs; the short-message, history and web window requests
    // below follow the same order.
    if (m_openCompany)
        m_openCompany();
    else if (m_next)
        m_next->OpenCompanyContacts();
    else
        IModuleViews::OpenCompanyContacts();
}
void OrgViews::ApplySkin() {
    // A request that concerns several windows is not used up here: the own part runs first, and
    // the next views get it as well.
    if (m_companySkin) m_companySkin();
    if (m_next) m_next->ApplySkin();
}
void OrgViews::ReloadDepartTree() {
    // Only the common contacts are reloaded here; the organisation page is not touched.
    if (m_common) m_common->LoadTree();
    if (m_next) m_next->ReloadDepartTree();
}
void OrgViews::ReloadGroups() {
    if (m_groups) m_groups->ReloadGroups();
    if (m_next) m_next->ReloadGroups();
}
void OrgViews::UpdateTreesUserStatus(uint32_t userid, uint8_t status, bool batch) {
    // Status and batch reach only the organisation page and the next views; the recent and common
    // trees get just the user id.
    if (m_page) m_page->UpdateUserStatus(userid, status, batch);
    if (m_recent) m_recent->Tree().UpdateUserStatus(userid);
    if (m_common) m_common->Tree().UpdateUserStatus(userid);
    if (m_next) m_next->UpdateTreesUserStatus(userid, status, batch);
}
void OrgViews::RefreshOnlineCount(int online) {
    if (m_page) m_page->UpdateOnlineCount(online);
    if (m_next) m_next->RefreshOnlineCount(online);
}
void OrgViews::ClearPanels() {
    if (m_page) m_page->Clear();
    if (m_groups) m_groups->ClearTree();
    if (m_recent) m_recent->ClearTree();
    if (m_common) m_common->ClearTree();
    if (m_next) m_next->ClearPanels();
}
void OrgViews::CloseLoadingWnd() {
    if (m_page) m_page->CloseLoadingWnd();
    if (m_next) m_next->CloseLoadingWnd();
}
void OrgViews::OnlineMembersPacket(const CCmdPacket& packet) {
    if (m_page) m_page->OnlineMembersPacket(packet);
    if (m_next) m_next->OnlineMembersPacket(packet);
}
void OrgViews::UpdateDepartCard(uint32_t departid, uint32_t usercount, uint32_t onlinecount) {
    if (m_page) m_page->UpdateDepartCard(departid, usercount, onlinecount);
    if (m_next) m_next->UpdateDepartCard(departid, usercount, onlinecount);
}

void OrgViews::OpenSmsWindow(uint32_t kind, intptr_t receiver) {
    if (m_smsTarget)
        m_smsTarget(kind, receiver);
    else if (m_next)
        m_next->OpenSmsWindow(kind, receiver);
    else
        IModuleViews::OpenSmsWindow(kind, receiver);
}

void OrgViews::OpenSmsWindowForUsers(const std::vector<tagUserInfo>& users) {
    if (m_smsUsers)
        m_smsUsers(users);
    else if (m_next)
        m_next->OpenSmsWindowForUsers(users);
    else
        IModuleViews::OpenSmsWindowForUsers(users);
}

void OrgViews::ShowMsgHistory(int kind, uint32_t id) {
    if (m_history)
        m_history(kind, id);
    else if (m_next)
        m_next->ShowMsgHistory(kind, id);
    else
        IModuleViews::ShowMsgHistory(kind, id);
}

QWidget* OrgViews::MakeUserCard(const tagUserInfo& user, QWidget* parent) {
    if (!m_engine) return m_next ? m_next->MakeUserCard(user, parent) : IModuleViews::MakeUserCard(user, parent);
    return MakeUserCardWindow(*m_engine, user, parent);
}

QWidget* OrgViews::ShowUserInfo(const tagUserInfo& user) {
    if (!m_engine) return m_next ? m_next->ShowUserInfo(user) : IModuleViews::ShowUserInfo(user);
    // One window serves all users: while it is open, another user replaces the one shown. Closing
    // deletes it and clears m_userInfo, the cast of null gives null, and the next call builds a
    // new window.
    auto* dlg = dynamic_cast<CDlgUserInfo*>(m_userInfo.data());
    if (!dlg) {
        dlg = new CDlgUserInfo(*m_engine);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->Create();
        m_userInfo = dlg;
    }
    dlg->SetUserInfo(user);
    dlg->show();
    return dlg;
}

void OrgViews::RefreshRecentContacts() {
    // The next views are asked only when there is no recent page, so the two are never both
    // reloaded from here.
    if (m_recent) m_recent->Tree().Reload();
    else if (m_next) m_next->RefreshRecentContacts();
}

void OrgViews::UpdateUserSignature(uint32_t userid, const std::string& signature) {
    if (m_recent) m_recent->Tree().UpdateUserSignature(userid, signature);
    if (m_common) m_common->Tree().UpdateUserTitle(userid);
    // Unlike the status update, a signature goes on only when neither page is present; one page is
    // enough to keep it here.
    if (!m_recent && !m_common && m_next) m_next->UpdateUserSignature(userid, signature);
}

void OrgViews::ShowGroupSettingDlg(const tagGROUP_ITEM& group, bool editable) {
    if (!m_engine) {
        if (m_next) m_next->ShowGroupSettingDlg(group, editable);
        else IModuleViews::ShowGroupSettingDlg(group, editable);
        return;
    }
    // An open settings window is reused for the new group and brought to the front. After a close
    // has deleted it, the QPointer is null and a new one is made.
    if (!m_groupSetting) {
        auto* dlg = new CDlgGroupSetting(*m_engine);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        m_groupSetting = dlg;
    }
    m_groupSetting->ShowGroup(group, editable);
    m_groupSetting->show();
    m_groupSetting->raise();
    m_groupSetting->activateWindow();
}

QWidget* OrgViews::MakeKnowledgeAssistant(QWidget* owner) {
    if (m_makeAssistant) return m_makeAssistant(owner);
    return m_next ? m_next->MakeKnowledgeAssistant(owner) : IModuleViews::MakeKnowledgeAssistant(owner);
}

void OrgViews::OpenWebWindow(const std::u16string& title, const std::u16string& address, int x, int y, int cx,
                             int cy) {
    if (m_openWeb) m_openWeb(title, address, x, y, cx, cy);
    else if (m_next) m_next->OpenWebWindow(title, address, x, y, cx, cy);
    else IModuleViews::OpenWebWindow(title, address, x, y, cx, cy);
}

void OrgViews::CloseAssistantWindows() {
    // A closer set here ends the request, so the next views do not hear of it, unlike in
    // CloseUserWindows.
    if (m_closeAssistant) m_closeAssistant();
    else if (m_next) m_next->CloseAssistantWindows();
    else IModuleViews::CloseAssistantWindows();
}

void OrgViews::CloseUserWindows() {
    // The windows are deleted at once rather than closed, so none remains when this returns. Both
    // pointers may be null, which delete accepts, and they clear themselves afterwards. The next
    // views are told in any case.
    delete m_userInfo.data();
    delete m_groupSetting.data();
    if (m_closeHistory) m_closeHistory();
    if (m_next) m_next->CloseUserWindows();
}

}  // namespace talkhub::org
