/*
 * Shows recent conversations as rows under one root item; a row owns a heap-allocated Entry whose
 * address is kept in the item's data. Reload drops the old rows, reads the store's records and
 * passes the usable ones to the Update method for their type, which refreshes a row that Find
 * returns and otherwise adds one. User actions run the other way: the Entry gives kind and id, and
 * these become an engine message. Qt knows nothing of the entries, so rows must be dropped through
 * Clear, not through the tree's own clear().
 */
#include "DlgRecentContacts.h"

#include <QMenu>
#include <QMouseEvent>

#include <list>

#include "ContactTrees.h"
#include "OrgMenus.h"
#include "OrgPrompt.h"
#include "qzbase/ImageList.h"
#include "qzbase/QZText.h"
#include "qzbase/TreeIcons.h"
#include "qzui/CoolMenu.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinTreeCtrl.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"

namespace talkhub::org {

namespace {

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

constexpr unsigned kCmdAddToCommon = 2062;
constexpr unsigned kCmdRemove = 2043;

}  // namespace

// The two-argument arg() fills both places in one pass, so a "%2" inside a name stays as typed;
// chained arg() calls would replace it. With name "Li" and signature "Away\r\nuntil noon" the
// result is "Li (Away until noon)". A lone line feed is kept.
QString ContactTitle(const tagUserInfo& user) {
    const QString name = FromUtf8(user.realname);
    if (user.signature.empty()) return name;
    QString sig = FromUtf8(user.signature);
    sig.replace(QLatin1String("\r\n"), QLatin1String(" "));
    return QStringLiteral("%1 (%2)").arg(name, sig);
}

// The data behind one row. Only the member that belongs to kind is filled, and Id() picks the id
// from that member, so kind must be set before the entry is used.
struct CTreeRecentContacts::Entry {
    uint32_t kind = 0;
    tagUserInfo user;    // KIND_USER
    tagGROUP_ITEM group;  // KIND_GROUP
    uint32_t tempid = 0;  // KIND_TEMPGROUP
    uint32_t Id() const { return kind == KIND_USER ? user.userid : kind == KIND_GROUP ? group.groupid : tempid; }
};

CTreeRecentContacts::CTreeRecentContacts(IImEngine& engine, QWidget* parent) : CSkinTree(parent), m_engine(engine) {
    setHeaderHidden(true);
    // The default tracker blocks in exec() until the menu closes and returns the chosen action, or
    // null when it was dismissed. SetMenuTracker can replace it.
    m_track = [](QMenu& menu, QPoint at) { return menu.exec(at); };
}

CTreeRecentContacts::~CTreeRecentContacts() { Clear(); }

// An item without stored data yields 0 and so a null entry. The root is such an item, which is how
// the other methods tell it from a contact row.
CTreeRecentContacts::Entry* CTreeRecentContacts::EntryOf(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<Entry*>(item->data(0, ItemDataRole).value<quintptr>()) : nullptr;
}

// 0 is free to mean "no entry" because the Kind values start at 1.
uint32_t CTreeRecentContacts::KindOf(const QTreeWidgetItem* item) {
    const Entry* e = EntryOf(item);
    return e ? e->kind : 0;
}

uint32_t CTreeRecentContacts::IdOf(const QTreeWidgetItem* item) {
    const Entry* e = EntryOf(item);
    return e ? e->Id() : 0;
}

const tagUserInfo* CTreeRecentContacts::User(const QTreeWidgetItem* item) const {
    const Entry* e = EntryOf(item);
    return e && e->kind == KIND_USER ? &e->user : nullptr;
}

const tagGROUP_ITEM* CTreeRecentContacts::Group(const QTreeWidgetItem* item) const {
    const Entry* e = EntryOf(item);
    return e && e->kind == KIND_GROUP ? &e->group : nullptr;
}

// Frees the entries of the item and everything below it, but leaves the items themselves in the
// tree. Resetting the data keeps a second call from deleting the same entry again.
void CTreeRecentContacts::Release(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) Release(item->child(i));
    delete EntryOf(item);
    item->setData(0, ItemDataRole, QVariant());
}

// Entries are freed while the items still exist, since the items hold the only pointers to them.
// m_root is nulled because clear() deletes it; the Update methods and Find then do nothing until
// LoadRecentList makes a new root.
void CTreeRecentContacts::Clear() {
    for (int i = 0; i < topLevelItemCount(); ++i) Release(topLevelItem(i));
    clear();
    m_root = nullptr;
}

void CTreeRecentContacts::Reload() {
    setUpdatesEnabled(false);
    Clear();
    LoadRecentList();
    setUpdatesEnabled(true);
    // Expanded only after loading. Find returns null while the root is collapsed, so during the
    // load every usable record gets a new row, in the store's order.
    if (m_root) m_root->setExpanded(true);
}

// Builds the root even without a store, which leaves an empty but valid tree. It does not remove
// an earlier root, so Clear has to run first, as Reload does.
void CTreeRecentContacts::LoadRecentList() {
    m_root = new QTreeWidgetItem();
    m_root->setText(0, OrgLang("im.tab.recent"));
    SetItemImage(m_root, QZ_Base::TREE_IMAGE_DEPART_OPEN, QZ_Base::TREE_IMAGE_DEPART_OPEN_SELECTED);
    insertTopLevelItem(0, m_root);
    CDBManager* db = m_engine.Store();
    if (!db) return;
    const std::list<tagRecentContact> recent = db->GetRecentContactList();
    for (const tagRecentContact& r : recent) {
        const uint32_t id = r.key.id;
        switch (r.type) {
        case 1:
        case 5: {
            tagUserInfo user;
            // A user whose lookup fails or who has no account gets no row.
            if (db->GetUserInfo(id, user, true) && !user.account.empty()) UpdateUserItem(user);
            break;
        }
        case 2: {
            tagGROUP_ITEM group;
            // The lookup's result is not tested; an empty group name is what marks a missing
            // group. The shield flag is asked for separately, with 1 as first argument here and 0
            // for temporary groups in UpdateTempGroupItem.
            db->GetGroupInfo(id, group);
            group.isshield = db->IsShieldGroup(1, id);
            if (!group.groupname.empty()) UpdateGroupItem(group);
            break;
        }
        case 3: UpdateTempGroupItem(id); break;
        default: break;
        }
    }
}

// Compares the kind as well as the id, so a user 7 and a work group 7 stay separate rows. It looks
// only at the root's direct children.
QTreeWidgetItem* CTreeRecentContacts::Find(Kind kind, uint32_t id) const {
    if (!m_root || !m_root->isExpanded()) return nullptr;
    for (int i = 0; i < m_root->childCount(); ++i) {
        QTreeWidgetItem* item = m_root->child(i);
        const Entry* e = EntryOf(item);
        if (e && e->kind == kind && e->Id() == id) return item;
    }
    return nullptr;
}

// Appends the row as the root's last child and hands it ownership of entry, which Release later
// deletes. The callers check m_root beforehand.
QTreeWidgetItem* CTreeRecentContacts::AddEntry(const QString& title, int image, int selected, Entry* entry) {
    auto* item = new QTreeWidgetItem(m_root);
    item->setText(0, title);
    SetItemImage(item, image, selected);
    item->setData(0, ItemDataRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(entry)));
    return item;
}

void CTreeRecentContacts::UpdateUserItem(const tagUserInfo& user) {
    if (!m_root) return;
    const QString title = ContactTitle(user);
    const int image = QZ_Base::GetUserItemImage(user);
    setUpdatesEnabled(false);
    if (QTreeWidgetItem* item = Find(KIND_USER, user.userid)) {
        EntryOf(item)->user = user;
        item->setText(0, title);
        SetItemImage(item, image, image);
    } else {
        auto* e = new Entry;
        e->kind = KIND_USER;
        e->user = user;
        AddEntry(title, image, image, e);
        // Only a newly added user is queued for a status request; refreshing an existing row
        // queues nothing.
        if (CDBManager* db = m_engine.Store()) db->m_listStatusRequest.push_back({STATUS_REQUEST_USER, user.userid});
    }
    setUpdatesEnabled(true);
}

// Takes the muted picture from group.isshield, so the caller must have set that flag;
// LoadRecentList fills it from the store.
void CTreeRecentContacts::UpdateGroupItem(const tagGROUP_ITEM& group) {
    if (!m_root) return;
    const int image = group.isshield ? QZ_Base::TREE_IMAGE_GROUP_MUTED : QZ_Base::TREE_IMAGE_GROUP;
    const int selected = group.isshield ? QZ_Base::TREE_IMAGE_GROUP_MUTED : QZ_Base::TREE_IMAGE_GROUP_SELECTED;
    const QString title = FromUtf8(group.groupname);
    if (QTreeWidgetItem* item = Find(KIND_GROUP, group.groupid)) {
        EntryOf(item)->group = group;
        item->setText(0, title);
        SetItemImage(item, image, selected);
        return;
    }
    auto* e = new Entry;
    e->kind = KIND_GROUP;
    e->group = group;
    AddEntry(title, image, selected, e);
}

void CTreeRecentContacts::UpdateTempGroupItem(uint32_t groupid) {
    CDBManager* db = m_engine.Store();
    if (!m_root || !db) return;
    const bool blocked = db->IsShieldGroup(0, groupid);
    std::string name;
    db->GetTempGroupName(groupid, name);
    // Without a name no row is added, and a row already shown keeps its title and picture.
    if (name.empty()) return;
    const int image = blocked ? QZ_Base::TREE_IMAGE_GROUP_MUTED : QZ_Base::TREE_IMAGE_GROUP;
    const int selected = blocked ? QZ_Base::TREE_IMAGE_GROUP_MUTED : QZ_Base::TREE_IMAGE_GROUP_SELECTED;
    if (QTreeWidgetItem* item = Find(KIND_TEMPGROUP, groupid)) {
        EntryOf(item)->tempid = groupid;
        item->setText(0, FromUtf8(name));
        SetItemImage(item, image, selected);
        return;
    }
    auto* e = new Entry;
    e->kind = KIND_TEMPGROUP;
    e->tempid = groupid;
    AddEntry(FromUtf8(name), image, selected, e);
}

// Reads the user afresh from the store to choose the picture. The title and the entry's stored
// user stay as they were.
void CTreeRecentContacts::UpdateUserStatus(uint32_t userid) {
    QTreeWidgetItem* item = Find(KIND_USER, userid);
    CDBManager* db = m_engine.Store();
    if (!item || !db) return;
    tagUserInfo user;
    if (!db->GetUserInfo(userid, user, true)) return;
    const int image = QZ_Base::GetUserItemImage(user);
    SetItemImage(item, image, image);
    viewport()->update();
}

// Changes the signature in the stored user and rebuilds the title from it, so the name is kept
// without asking the store.
void CTreeRecentContacts::UpdateUserSignature(uint32_t userid, const std::string& signature) {
    QTreeWidgetItem* item = Find(KIND_USER, userid);
    if (!item) return;
    Entry* e = EntryOf(item);
    e->user.signature = signature;
    setUpdatesEnabled(false);
    item->setText(0, ContactTitle(e->user));
    setUpdatesEnabled(true);
}

void CTreeRecentContacts::SendMsg(uint32_t id, uintptr_t w, intptr_t l) { SendEngineRequest(m_engine, id, w, l); }

// Returns null for the root and when there is no skin menu to copy. Changes are made on the copy,
// so commands disabled for one row do not carry over to the next.
std::unique_ptr<QMenu> CTreeRecentContacts::MenuFor(QTreeWidgetItem* item) {
    const Entry* e = EntryOf(item);
    if (!e) return nullptr;
    const bool user = e->kind == KIND_USER;
    auto menu = CopySkinMenu(user ? QStringLiteral("CTreeRecentContactsUser") : QStringLiteral("CTreeRecentContacts"), this);
    if (!menu) return nullptr;
    if (m_engine.PermissionValue(1058) != 1) DisableCommand(*menu, 2036);
    if (m_engine.PermissionValue(1089) != 1) DisableCommand(*menu, 3032);
    if (user) {
        AddCommonGroupSubMenu(*menu, 6, m_engine);
        // On the user's own row, opening a conversation, sending a file and the history are
        // disabled.
        if (e->user.userid == m_engine.OwnUserId())
            for (unsigned c : {2035u, 2038u, 2042u}) DisableCommand(*menu, c);
    } else {
        DisableCommand(*menu, kCmdAddToCommon);
    }
    return menu;
}

void CTreeRecentContacts::ShowContextMenu(QPoint pos) {
    QTreeWidgetItem* item = itemAt(pos);
    if (!item || item == m_root || !EntryOf(item)) return;
    setCurrentItem(item);
    std::unique_ptr<QMenu> menu = MenuFor(item);
    if (!menu) return;
    QAction* chosen = TrackMenu(m_track, *menu, viewport()->mapToGlobal(pos));
    if (!chosen) return;
    const MenuChoice choice = ChoiceOf(chosen);
    RunCommand(choice.command, item, choice.group);
}

// Turns a menu command into an engine message. Card, user information and common-group commands
// act on colleagues only and are ignored for both group kinds.
void CTreeRecentContacts::RunCommand(unsigned command, QTreeWidgetItem* item, uint32_t commonGroup) {
    const Entry* e = EntryOf(item);
    if (!e) return;
    const uint32_t kind = e->kind, id = e->Id();
    // The message kinds of the three entries: 3 user, 1 work group, 2 temporary group.
    const uintptr_t sendKind = kind == KIND_USER ? 3 : kind == KIND_GROUP ? 1 : 2;
    // History and removal number the kinds as the stored records in LoadRecentList do: 1 user, 2
    // work group, 3 temporary group. A temporary group therefore sends 2 with a file but 3 with a
    // history request.
    const uintptr_t historyKind = kind == KIND_USER ? 1 : kind == KIND_GROUP ? 2 : 3;
    switch (command) {
    case 2035:
        SendMsg(kind == KIND_USER ? EM_OPEN_USER : kind == KIND_GROUP ? EM_OPEN_GROUP : EM_OPEN_TEMPGROUP, id, 0);
        break;
    case 2036: SendMsg(EM_MOBILEMSG, sendKind, id); break;
    case 2037: SendMsg(EM_MAIL, sendKind, id); break;
    case 2038: SendMsg(EM_SENDFILE, sendKind, id); break;
    case 2040:
        if (kind == KIND_USER) ShowUserCard(item);
        break;
    case 2041:
        if (kind == KIND_USER) SendMsg(EM_USERINFO, id, 0);
        break;
    case 2042: SendMsg(EM_HISTORY, historyKind, id); break;
    case kCmdRemove:
        SendMsg(EM_REMOVE_RECENT, historyKind, id);
        // Rebuilds the whole tree, which deletes item and its entry; neither may be used after
        // this call, here or in the caller.
        Reload();
        break;
    case CMD_COMMON_GROUP:
        if (kind == KIND_USER) SendAddCommonContact(m_engine, commonGroup, 0, id);
        break;
    case 3032: SendMsg(EM_PHONEMEETING, sendKind, id); break;
    default: break;
    }
}

void CTreeRecentContacts::ShowUserCard(QTreeWidgetItem* item) { SendUserCard(m_engine, *this, item, IdOf(item), m_cardRect); }

// The root can become the current item but opens nothing, because it has no entry.
void CTreeRecentContacts::OpenItem(QTreeWidgetItem* item) {
    if (!item) return;
    setCurrentItem(item);
    const Entry* e = EntryOf(item);
    if (!e) return;
    SendMsg(e->kind == KIND_USER ? EM_OPEN_USER : e->kind == KIND_GROUP ? EM_OPEN_GROUP : EM_OPEN_TEMPGROUP, e->Id(), 0);
}

void CTreeRecentContacts::mousePressEvent(QMouseEvent* e) {
    CSkinTree::mousePressEvent(e);
    if (e->button() == Qt::RightButton) ShowContextMenu(e->position().toPoint());
}

void CTreeRecentContacts::mouseDoubleClickEvent(QMouseEvent* e) {
    // A left double click is not passed to the base class, so only OpenItem handles it; a click on
    // empty space gives a null item, which OpenItem ignores.
    if (e->button() != Qt::LeftButton) return CSkinTree::mouseDoubleClickEvent(e);
    OpenItem(itemAt(e->position().toPoint()));
}

CDlgRecentContacts::CDlgRecentContacts(IImEngine& engine, QWidget* parent)
    : CSkinChildDialog(173, parent), m_tree(new CTreeRecentContacts(engine, this)) {
    // Plain widget flags let the page sit inside its parent instead of being a dialog window of
    // its own.
    setWindowFlags(Qt::Widget);
    SetUpContactTree(*m_tree, m_images, kTreeId);
}

// The tree is a child widget and is destroyed later, by the QWidget base; its own Clear then finds
// no rows left.
CDlgRecentContacts::~CDlgRecentContacts() { m_tree->Clear(); }

void CDlgRecentContacts::resizeEvent(QResizeEvent* e) {
    CSkinChildDialog::resizeEvent(e);
    m_tree->setGeometry(rect());
}

}  // namespace talkhub::org
