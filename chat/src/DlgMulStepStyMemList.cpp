/*
 * Shows a group's members in a pane with a second, flat list for search results, and hands
 * outgoing packets and bulletin switching to its owner. CreateList must come first: on its first
 * call it builds the child controls, fills the member list from the local store and then asks the
 * server for changes. Later updates edit the member list's records under that list's lock, then
 * sort, recount and redraw. A search reads the store again and swaps which of the two lists is
 * visible. Walking into departments is kept by the member list, whose depth decides whether the
 * title and the rows shown belong to the group level.
 */
#include "DlgMulStepStyMemList.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "ChatmsgLib.h"
#include "PngButton.h"
#include "qzbase/CmdPacket.h"
#include "qzbase/TreeIcons.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinTreeCtrl.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/TranBtn.h"
#include "srvlink/DBManager.h"


using namespace chatmsg;

// Only style 3 is served here; any other style gives a null pointer, so the caller has to test the
// result.
std::unique_ptr<CGroupMemList> CreateGroupMemList(int style, IGroupMemberOwner& owner) {
    if (style != 3) return nullptr;
    return std::make_unique<CDlgMulStepStyMemList>(owner);
}

// The pane starts hidden and without child controls. Those come with CreateList, which is why the
// public methods test their pointers before using them.
CDlgMulStepStyMemList::CDlgMulStepStyMemList(IGroupMemberOwner& owner, QWidget* parent)
    : QWidget(parent), m_owner(owner) {
    setWindowFlags(Qt::Widget);
    hide();
}

CDlgMulStepStyMemList::~CDlgMulStepStyMemList() = default;

// The position is in screen coordinates, not relative to the parent, so it can't be passed back to
// MoveList unchanged.
bool CDlgMulStepStyMemList::GetListRect(QRect& rect) {
    rect = QRect(mapToGlobal(QPoint(0, 0)), size());
    return true;
}

bool CDlgMulStepStyMemList::MoveList(int x, int y, int width, int height) {
    if (!m_created) return false;
    setGeometry(x, y, width, height);
    show();
    return true;
}

bool CDlgMulStepStyMemList::ShowList(bool show) {
    if (!m_created) return false;
    setVisible(show);
    return true;
}

// A second call while created does nothing. After DestroyList the pane can be created again under
// another parent: the child controls still exist then, so OnInitDialog is skipped and the old
// records stay until a reload. Setting the parent hides a widget in Qt, so the pane appears only
// with MoveList or ShowList.
bool CDlgMulStepStyMemList::CreateList(QWidget* parent) {
    if (m_created) return true;
    setParent(parent);
    setWindowFlags(Qt::Widget);
    setObjectName(QString::number(kTemplateId));
    if (!m_memberList) OnInitDialog();
    m_created = true;
    return true;
}

// The pane leaves its parent, so that the parent going first never deletes what the right
// pane's pointer owns.
bool CDlgMulStepStyMemList::DestroyList() {
    hide();
    setParent(nullptr);
    m_created = false;
    return true;
}

void CDlgMulStepStyMemList::OnInitDialog() {
    m_titleLink = new CHyperLink(this);
    m_titleLink->Create(QRect(), this);
    // Clicks on the title come back to this pane as a message, which event() turns into a bulletin
    // switch.
    m_titleLink->SetRcvMsgWnd(this);
    m_titleLink->SetHasLink(true);
    m_searchEdit = new CEditFilter(*this, this);
    m_searchEdit->setObjectName(QString::number(IDC_SEARCHEDIT));
    m_searchEdit->SetHasCancel(true, 0);
    m_searchEdit->hide();
    m_searchBtn = new CTranBtn(this);
    m_searchBtn->setObjectName(QString::number(IDC_SEARCHBTN));
    connect(m_searchBtn, &QAbstractButton::clicked, this, [this] { OnSearchButton(); });
    // Needs the search edit and the search button to exist already, since it colours the one and
    // gives the other its bitmaps.
    OnSkinChange();

    m_images = MemberListImages();
    m_memberList = new CMyVirtualListCtrl(*this, this);
    m_memberList->setObjectName(QString::number(IDC_MEMBERLIST));
    m_resultList = new CMyVirtualListCtrl(*this, this);
    m_resultList->setObjectName(QString::number(IDC_RESULTLIST));
    // Results are a flat list of users. The back and home buttons below act on the member list's
    // walk alone.
    m_resultList->SetWalkEnabled(false);
    for (CMyVirtualListCtrl* list : {m_memberList, m_resultList}) list->SetImages(m_images);
    m_resultList->hide();

    m_back = new CPngButton(this);
    m_back->setObjectName(QString::number(IDC_BACK));
    m_back->SetPngImage(ProgramFile(QStringLiteral("Res/IM/back.png")), true);
    m_back->setGeometry(110, 2, 25, 25);
    m_back->hide();
    m_home = new CPngButton(this);
    m_home->setObjectName(QString::number(IDC_HOME));
    m_home->SetPngImage(ProgramFile(QStringLiteral("Res/IM/home.png")), true);
    m_home->setGeometry(140, 2, 25, 25);
    m_home->hide();
    connect(m_back, &QAbstractButton::clicked, this, [this] { m_memberList->Walk().GoBack(); });
    connect(m_home, &QAbstractButton::clicked, this, [this] { m_memberList->Walk().GoHome(); });

    {
        // The stored members go in before the server is asked, so the list has content while the
        // answer is still on its way.
        CAutoLock guard(&m_memberList->Lock());
        m_memberList->Records().clear();
        CDBManager::GetInstance()->GetGroupMemberItemVec(m_owner.GetGroupID(), m_memberList->Records());
        m_memberList->SortRecords();
        m_memberList->SetCount();
    }
    LoadGroupMembers();
    // This first call turns the title flag from false to true, which makes HomeTitle agree with
    // the text set here. It needs the title link and the member list.
    SwitchTitle(false);
    Layout();
}

void CDlgMulStepStyMemList::OnSkinChange() {
    ChatLog().debug("CDlgGroupMemberFilter OnSkinChange()");
    if (const CQZSkin* skin = CQZSkin::GetInstance(); skin && m_searchEdit)
        m_searchEdit->SetFrameColor(skin->m_clrToolbarFrame, skin->m_clrToolbarFrame);
    if (m_searchBtn) {
        const QString off = ProgramFile(QStringLiteral("Res/DOCSHELF/search_O.bmp"));
        const QString on = ProgramFile(QStringLiteral("Res/DOCSHELF/search_I.bmp"));
        m_searchBtn->SetBitmaps(off, on, on, QZ_RGB(255, 255, 255));
        m_searchBtn->SetTooltipText(LangText("talkhub.departfiter.search"), 1);
        m_searchBtn->SetNoFrameState(1);
    }
    update();
}

// Asks the server for members, passing the store's update time for the group. With no time stored,
// the group item is requested first and the member request carries 0.
void CDlgMulStepStyMemList::LoadGroupMembers() {
    const uint32_t local = m_owner.GetLocalUserID();
    const uint32_t group = m_owner.GetGroupID();
    CCmdPacket members("XNS_GROUP", "GET_GROUP_MEMBER", local, local);
    members.PutAttribUL("groupid", group);
    uint32_t updatetime = 0;
    if (CDBManager::GetInstance()->GetGroupUpdateTime(group, updatetime)) {
        members.PutAttribUL("updatetime", updatetime);
    } else {
        CCmdPacket item("XNS_GROUP", "GET_GROUP_ITEM", local, local);
        item.PutAttribUL("groupid", group);
        m_owner.SendCmdPacket(item);
        members.PutAttribUL("updatetime", 0);
    }
    m_owner.SendCmdPacket(members);
}

// Picks the group-level title from the flag, for the moment a walk returns to the top. Flag true
// gives the same text as SwitchTitle(false), flag false the same as SwitchTitle(true).
QString CDlgMulStepStyMemList::HomeTitle() const {
    return LangText(m_bTitleFlag ? "imgroup.group.member" : "imgroup.group.memberup");
}

// The flag flips on every call whatever the argument, so callers have to alternate between true
// and false for flag and text to agree. Inside a department the title is left alone and true is
// returned; the flipped flag then takes effect through HomeTitle.
bool CDlgMulStepStyMemList::SwitchTitle(bool expanded) {
    m_bTitleFlag = !m_bTitleFlag;
    if (m_memberList && m_memberList->Walk().Depth() > 0) return true;
    SetTitleText(LangText(expanded ? "imgroup.group.memberup" : "imgroup.group.member"));
    return false;
}

bool CDlgMulStepStyMemList::SetTitleText(const QString& text) {
    if (!m_titleLink) return false;
    PlaceTitleLink(*m_titleLink, CutTitle(text), QPoint(2, 4), 27, 8);
    return true;
}

// Back and home take turns with the search button, so a search can't be opened by its button
// during a walk. Testing the back button is enough: the search button is made before it and the
// home button right after it.
void CDlgMulStepStyMemList::OnWalkButtons(bool walking) {
    if (!m_back) return;
    m_back->setVisible(walking);
    m_home->setVisible(walking);
    m_searchBtn->setVisible(!walking);
}

// The list holds department rows beside user rows. Type 0 marks a user, so a department with the
// same number isn't taken for one.
bool CDlgMulStepStyMemList::IsManager(uint32_t userid) {
    if (!m_memberList) return false;
    CAutoLock guard(&m_memberList->Lock());
    const MemberVec& r = m_memberList->Records();
    return std::any_of(r.begin(), r.end(), [userid](const tagGROUP_MEMBER_ITEM& m) {
        return m.type == 0 && m.userid == userid &&
               (m.userrole == GROUP_MEMBER_CREATOR || m.userrole == GROUP_MEMBER_MANAGER);
    });
}

bool CDlgMulStepStyMemList::IsMember() {
    if (!m_memberList) return false;
    const uint32_t local = m_owner.GetLocalUserID();
    CAutoLock guard(&m_memberList->Lock());
    const MemberVec& r = m_memberList->Records();
    return std::any_of(r.begin(), r.end(),
                       [local](const tagGROUP_MEMBER_ITEM& m) { return m.type == 0 && m.userid == local; });
}

int CDlgMulStepStyMemList::GetManagerCount() {
    if (!m_memberList) return 0;
    CAutoLock guard(&m_memberList->Lock());
    const MemberVec& r = m_memberList->Records();
    return int(std::count_if(r.begin(), r.end(), [](const tagGROUP_MEMBER_ITEM& m) {
        return m.type == 0 && (m.userrole == GROUP_MEMBER_CREATOR || m.userrole == GROUP_MEMBER_MANAGER);
    }));
}

// Callers must have checked the member list and let go of their own guard block. The redraw is
// skipped inside a department, where the visible rows aren't the group-level ones.
void CDlgMulStepStyMemList::MembersChanged() {
    m_memberList->SortRecords();
    m_memberList->SetCount();
    if (m_memberList->Walk().Depth() == 0) m_memberList->Redraw();
}

bool CDlgMulStepStyMemList::UpdateUserStatus(uint32_t userid, uint8_t status) {
    if (!m_memberList) return false;
    m_memberList->UpdateUserStatus(userid, status);
    return true;
}

bool CDlgMulStepStyMemList::ReloadMembers() {
    if (!m_memberList) return false;
    {
        CAutoLock guard(&m_memberList->Lock());
        m_memberList->Records().clear();
        CDBManager::GetInstance()->GetGroupMemberItemVec(m_owner.GetGroupID(), m_memberList->Records());
    }
    MembersChanged();
    return true;
}

// The role starts as normal, so it has a defined value even if the lookup sets nothing. A user who
// isn't in the list changes no record, yet the call still returns true.
bool CDlgMulStepStyMemList::SetMemberType(uint32_t userid, const std::string& roleText) {
    if (!m_memberList) return false;
    GROUP_MEMBER_ROLE role = GROUP_MEMBER_NORMAL;
    CDBManager::GetInstance()->GetGroupMemberRole(roleText, role);
    {
        CAutoLock guard(&m_memberList->Lock());
        MemberVec& r = m_memberList->Records();
        auto it = std::find_if(r.begin(), r.end(),
                               [userid](const tagGROUP_MEMBER_ITEM& m) { return m.type == 0 && m.userid == userid; });
        if (it != r.end()) it->userrole = role;
    }
    MembersChanged();
    return true;
}

// False means either no list yet or a record that AppendUnique turned down; in both cases nothing
// is sorted or redrawn.
bool CDlgMulStepStyMemList::AddMember(const tagGROUP_MEMBER_ITEM& member) {
    if (!m_memberList) return false;
    if (!m_memberList->AppendUnique(member)) return false;
    MembersChanged();
    return true;
}

// Returns true once the list exists, whether or not a row matched. Unlike MembersChanged, it does
// not sort.
bool CDlgMulStepStyMemList::DeleteMember(uint32_t id, uint32_t kind) {
    if (!m_memberList) return false;
    m_memberList->EraseMember(id, kind);
    m_memberList->SetCount();
    if (m_memberList->Walk().Depth() == 0) m_memberList->Redraw();
    return true;
}

// The store now holds the server's list: the same as a reload.
bool CDlgMulStepStyMemList::OnMemberListFinish() { return ReloadMembers(); }

bool CDlgMulStepStyMemList::OnDepartItem(uint32_t departid) {
    return m_memberList && m_memberList->Walk().OnDepartItem(departid);
}

// Runs a fresh store query on each text change. The edit's default text counts as empty, and an
// empty text brings the member list back. The edit is built before the lists, so a notification
// during set-up can find no result list and is ignored.
void CDlgMulStepStyMemList::OnEditTextChange(QString text) {
    if (!m_resultList) return;
    if (text == m_searchEdit->GetDefaultText()) text.clear();
    if (text.isEmpty()) {
        m_resultList->hide();
        m_memberList->show();
        return;
    }
    m_resultList->show();
    m_memberList->hide();
    {
        CAutoLock guard(&m_resultList->Lock());
        m_resultList->Records().clear();
        MemberVec found;
        CDBManager::GetInstance()->FindGroupUser(m_owner.GetGroupID(), text.toStdString(), found);
        // The store fills the user record only: the member id is the user's, and a row
        // without a user stays out.
        for (tagGROUP_MEMBER_ITEM& r : found) {
            if (r.userinfo.userid == 0) continue;
            r.type = 0;
            r.userid = r.userinfo.userid;
            m_resultList->Records().push_back(std::move(r));
        }
    }
    m_resultList->SortRecords();
    m_resultList->SetCount();
    // The rows have just been replaced, so a kept selection could point at a different user.
    m_resultList->clearSelection();
    m_resultList->Redraw();
}

void CDlgMulStepStyMemList::OnEditEscape() {
    if (!m_searchEdit) return;
    m_searchEdit->clear();
    // Called directly so that the member list returns without relying on the edit to report its
    // own clearing.
    OnEditTextChange(QString());
}

// Moves the focus to the results and passes the key on, so further arrow presses go straight to
// the list. sendEvent delivers at once and doesn't take ownership, so the event can live on the
// stack. With no results the focus stays in the edit.
void CDlgMulStepStyMemList::OnEditArrowUp() {
    if (!m_resultList || m_resultList->ItemCount() == 0) return;
    m_resultList->setFocus();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(m_resultList, &key);
}

void CDlgMulStepStyMemList::OnEditArrowDown() {
    if (!m_resultList || m_resultList->ItemCount() == 0) return;
    m_resultList->setFocus();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(m_resultList, &key);
}

void CDlgMulStepStyMemList::OnSearchButton() {
    m_bSearching = !m_bSearching;
    if (m_bSearching) {
        m_searchEdit->show();
        m_searchEdit->setFocus();
    } else {
        m_searchEdit->hide();
        // The member list is shown explicitly because a search may have hidden it; the results are
        // hidden last, after the edit has been cleared.
        m_memberList->show();
        m_searchEdit->clear();
        m_resultList->hide();
    }
    Layout();
}

void CDlgMulStepStyMemList::SetMenuTracker(MenuTracker tracker) {
    if (m_memberList) m_memberList->SetMenuTracker(tracker);
    if (m_resultList) m_resultList->SetMenuTracker(std::move(tracker));
}

// The edit takes rows 20 to 39 and the results start at 40, while the member list moves from 22
// down to 42 during a search. QRect::right() is one less than the true edge, hence the +1: at
// width 200 the button starts at 176 and ends at 196, leaving 3 pixels free.
void CDlgMulStepStyMemList::Layout() {
    if (!m_memberList) return;
    const QRect r = rect();
    m_memberList->setGeometry(r.adjusted(0, m_bSearching ? 42 : 22, 0, 0));
    m_resultList->setGeometry(r.adjusted(0, 40, 0, 0));
    m_searchEdit->setGeometry(r.left(), r.top() + 20, r.width(), 20);
    m_searchBtn->setGeometry(r.right() + 1 - 24, r.top(), 21, 21);
}

bool CDlgMulStepStyMemList::event(QEvent* e) {
    if (const auto* m = qzui::AsMessage(e); m && m->msg == QZ_MSG_LINK_CLICK) {
        m_owner.SwitchBulletin();
        return true;
    }
    return QWidget::event(e);
}

// Esc and Enter stop here; passed on, they would reach the parent window and could trigger its own
// handling.
void CDlgMulStepStyMemList::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void CDlgMulStepStyMemList::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Layout();
}

void CDlgMulStepStyMemList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.fillRect(QRect(0, 0, width(), 25), SkinColour(&CQZSkin::m_clrChatBg, QColor(0xEE, 0xF3, 0xFA)));
}
