/*
 * Widgets for a dialog that picks users: a search box, source trees for departments, groups and
 * recent contacts, and a tree of the picks. Typing in the search box is reported through a notify
 * pointer, and MakeKeywordPattern turns a keyword into a pattern with % wildcards. A double click
 * in a source tree calls the dialog's OnBnClickedAdd, and one in the tree of picks calls
 * OnBnClickedRemove; the trees themselves pass no record along. The recent tree keeps heap records
 * behind its item data, while the tree of picks numbers its rows and looks the records up in a
 * map, so the two are cleaned up differently.
 */
#include "pickuser/SelControls.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "pickuser/DlgMultiUser.h"
#include "qzbase/TreeIcons.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"

namespace {

QString U8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Holds lower-case letters only, without the vowels and v, so the caller must lower its text
// first.
bool IsInitial(QChar c) {
    static const QString initials = QStringLiteral("bcdfghjklmnpqrstwxyz");
    return initials.contains(c);
}

HTREEITEM HandleOf(QTreeWidgetItem* item) { return CSkinTreeCtrl::HandleOf(item); }

// Redrawing is suspended while the tree changes.
class NoRedraw {
public:
    explicit NoRedraw(QWidget* w) : m_w(w), m_was(w->updatesEnabled()) { m_w->setUpdatesEnabled(false); }
    // Puts back the earlier state instead of plain true, so a guard nested in another does not
    // switch drawing on before the outer one ends.
    ~NoRedraw() { m_w->setUpdatesEnabled(m_was); }

private:
    QWidget* m_w;
    bool m_was;
};

}  // namespace

// The last character picks the mode and is then dropped: " or - keeps the text as it is, ' or +
// puts % before every character, and anything else puts % between two neighbouring initials. So
// "AB-" gives "ab", "ab+" gives "%a%b", "zs" gives "z%s" and "li" stays "li". An empty keyword
// gives kNoMatchPattern.
QString MakeKeywordPattern(const QString& keyword) {
    if (keyword.isEmpty()) return QString::fromUtf16(kNoMatchPattern);
    QString text = keyword;
    text.replace(u'*', u'%');
    enum { Plain, Spread, Initials } mode = Initials;
    const QChar last = text.back();
    if (last == u'"' || last == u'-') mode = Plain;
    else if (last == u'\'' || last == u'+') mode = Spread;
    if (mode != Initials) text.chop(1);
    // Must come before the loop, since IsInitial knows lower-case letters only.
    text = text.toLower();
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (mode == Spread) out += u'%';
        else if (mode == Initials && i > 0 && IsInitial(text[i - 1]) && IsInitial(c)) out += u'%';
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

CSelEdit::CSelEdit(QWidget* parent) : QLineEdit(parent) {}

// The placeholder is real text in the box, so text() can return it. Whether it is showing has to
// be worked out before m_strPlaceholder changes, because the old value is what the box is compared
// with. Typed text is kept, and a focused box gets the new placeholder when it loses focus.
void CSelEdit::SetPlaceholder(const QString& text) {
    const bool showing = QLineEdit::text().isEmpty() || QLineEdit::text() == m_strPlaceholder;
    m_strPlaceholder = text;
    if (showing && !hasFocus()) setText(text);
}

void CSelEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (!m_strPlaceholder.isEmpty() && text() == m_strPlaceholder) clear();
    // Puts the cursor after the text without a selection, also when the base class selected
    // everything on a Tab focus, so the next key does not replace the text.
    end(false);
}

void CSelEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (text().isEmpty()) setText(m_strPlaceholder);
}

CSelEditFilter::CSelEditFilter(QWidget* parent) : CSelEdit(parent) {}

// Reports after the base class has applied the key, so the listener gets the new text. Arrow keys
// carry no text and change nothing, so they are not reported; comparing with the earlier text
// catches edits by keys that carry none.
void CSelEditFilter::keyPressEvent(QKeyEvent* e) {
    const QString before = text();
    CSelEdit::keyPressEvent(e);
    if (m_pNotify && (!e->text().isEmpty() || text() != before)) m_pNotify->OnFilterChange(text());
}

// ---------------------------------------------------------------------------------------------

CSelTreeBase::CSelTreeBase(QWidget* parent) : CSkinTree(parent), m_ctrl(this) {
    setHeaderHidden(true);
    // The indentation leaves room for each item's picture before its text.
    setIndentation(18);
}

CSelTreeDepart::CSelTreeDepart(QWidget* parent) : CSelTreeBase(parent) {}

// One press selects the row and, on a department, toggles it. Before opening, the listener hears
// the department's id, and children are inserted only if the node has none, so one that is already
// filled is not filled again.
void CSelTreeDepart::OnLButtonDown(QPoint point) {
    QTreeWidgetItem* hit = HitTest(point);
    if (!hit) return;
    const HTREEITEM item = HandleOf(hit);
    m_ctrl.SelectItem(item);
    if (!m_treeMulti.IsDepartItem(&m_ctrl, item)) return;
    NoRedraw freeze(this);
    if (!hit->isExpanded()) {
        const tagDEPART_ITEM* depart = m_treeMulti.GetDepartItemData(&m_ctrl, item);
        if (m_pDlg && m_pDlg->Notify() && depart) m_pDlg->Notify()->OnDepartExpand(depart->departmentid);
        if (!m_ctrl.ItemHasChildren(item)) m_treeMulti.InsertDepartTree(&m_ctrl, item, true);
        m_ctrl.Expand(item, TVE_EXPAND);
    } else {
        m_ctrl.Expand(item, TVE_COLLAPSE);
    }
}

void CSelTreeDepart::mousePressEvent(QMouseEvent* e) {
    CSelTreeBase::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) OnLButtonDown(e->position().toPoint());
}

// Qt sends a press before the double click, so OnLButtonDown has already toggled a department. The
// base handler is left out so that Qt's own double-click toggling does not undo that; only rows
// that are not departments are passed on as an add.
void CSelTreeDepart::mouseDoubleClickEvent(QMouseEvent* e) {
    QTreeWidgetItem* hit = HitTest(e->position().toPoint());
    e->accept();
    if (!hit) return;
    m_ctrl.SelectItem(HandleOf(hit));
    if (!m_treeMulti.IsDepartItem(&m_ctrl, HandleOf(hit)) && m_pDlg) m_pDlg->OnBnClickedAdd();
}

// The three messages handled here are answered with 0 and go no further; other events reach the
// base class. For WM_QZ_USERINFO, lParam carries the address of a tagUserInfo, and zero means
// there is nothing to update.
bool CSelTreeDepart::event(QEvent* e) {
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e)) {
        switch (m->msg) {
        case WM_QZ_DEPARTINFO:
        case WM_QZ_MEMBERINFO:
            qzui::SetMessageResult(e, 0);
            return true;
        case WM_QZ_USERINFO:
            if (m->lParam) m_treeMulti.UpdateDepartMemberNode(&m_ctrl, *reinterpret_cast<const tagUserInfo*>(m->lParam));
            qzui::SetMessageResult(e, 0);
            return true;
        default:
            break;
        }
    }
    return CSelTreeBase::event(e);
}

CSelTreeGroup::CSelTreeGroup(QWidget* parent) : CSelTreeBase(parent) {}

void CSelTreeGroup::mouseDoubleClickEvent(QMouseEvent* e) {
    CSelTreeBase::mouseDoubleClickEvent(e);
    if (QTreeWidgetItem* hit = HitTest(e->position().toPoint())) m_ctrl.SelectItem(HandleOf(hit));
    if (m_pDlg) m_pDlg->OnBnClickedAdd();
}

// ---------------------------------------------------------------------------------------------

CSelTreeUsers::CSelTreeUsers(QWidget* parent) : CSelTreeBase(parent) {}

// Item data is a plain number to the tree, so the records behind it have to be deleted here.
CSelTreeUsers::~CSelTreeUsers() { FreeAll(); }

// Gives null for a null handle and for a row without a record, such as the root, so callers must
// test the result.
const CSelTreeUsers::Entry* CSelTreeUsers::EntryOf(HTREEITEM item) const {
    return item ? reinterpret_cast<const Entry*>(m_ctrl.GetItemData(item)) : nullptr;
}

// Walks the tree with its own stack and deletes the records while the items still exist, since the
// items hold the only pointers to them. The data is zeroed so that nothing run by DeleteAllItems
// can reach a deleted record.
void CSelTreeUsers::FreeAll() {
    std::vector<QTreeWidgetItem*> stack;
    for (int i = 0; i < topLevelItemCount(); ++i) stack.push_back(topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        for (int i = 0; i < item->childCount(); ++i) stack.push_back(item->child(i));
        delete reinterpret_cast<Entry*>(m_ctrl.GetItemData(HandleOf(item)));
        m_ctrl.SetItemData(HandleOf(item), 0);
    }
    m_ctrl.DeleteAllItems();
    m_hRoot = nullptr;
}

// Rebuilds the tree from the stored contacts. Type 1 is looked up as a user and type 2 as a group;
// other types, a zero id and a failed lookup are skipped.
void CSelTreeUsers::LoadRecent() {
    NoRedraw freeze(this);
    FreeAll();
    const QString rootText = CQZSkin::GetInstance()->GetLangTextInfo(QStringLiteral("im.tab.recent"));
    m_hRoot = m_ctrl.InsertItem(rootText.toStdU16String(), QZ_Base::TREE_IMAGE_DEPART_OPEN,
                                QZ_Base::TREE_IMAGE_DEPART_OPEN_SELECTED, TVI_ROOT);
    CDBManager* store = CDBManager::GetInstance();
    for (const tagRecentContact& contact : store->GetRecentContactList()) {
        Entry entry;
        QString text;
        int image = 0, selected = 0;
        uint32_t id = contact.key.id;
        if (contact.type == 1) {
            tagUserInfo user;
            if (!id || !store->GetUserInfo(id, user, true)) continue;
            QString signature = U8(user.signature);
            // Keeps the label on one line: name "Li" with a signature of "away", a line break and
            // "today" shows as "Li (away today)".
            signature.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            text = signature.isEmpty() ? U8(user.realname) : QStringLiteral("%1 (%2)").arg(U8(user.realname), signature);
            image = selected = QZ_Base::GetUserItemImage(user);
            entry.kind = KIND_USER;
            entry.record = user;
        } else if (contact.type == 2) {
            tagGROUP_ITEM group;
            if (!id || !store->GetGroupInfo(id, group)) continue;
            text = U8(group.groupname);
            image = QZ_Base::TREE_IMAGE_GROUP;
            selected = QZ_Base::TREE_IMAGE_GROUP_SELECTED;
            entry.kind = KIND_GROUP;
            entry.record = group;
        } else {
            continue;
        }
        // An entry of the same kind and id is updated.
        HTREEITEM existing = nullptr;
        for (HTREEITEM child = m_ctrl.GetChildItem(m_hRoot); child; child = m_ctrl.GetNextSiblingItem(child)) {
            const Entry* old = EntryOf(child);
            // The kind decides which record type is read, as std::get throws when asked for one
            // the variant does not hold.
            const uint32_t oldId = !old ? 0
                                   : old->kind == KIND_USER ? std::get<tagUserInfo>(old->record).userid
                                                            : std::get<tagGROUP_ITEM>(old->record).groupid;
            if (old && old->kind == entry.kind && oldId == id) {
                existing = child;
                break;
            }
        }
        // The row keeps its place and its heap record, whose contents are overwritten, so the
        // pointer in the item data stays good.
        if (existing) {
            *reinterpret_cast<Entry*>(m_ctrl.GetItemData(existing)) = std::move(entry);
            m_ctrl.SetItemText(existing, text.toStdU16String());
            m_ctrl.SetItemImage(existing, image, selected);
        } else {
            HTREEITEM item = m_ctrl.InsertItem(text.toStdU16String(), image, selected, m_hRoot);
            // The record is allocated only once the row exists; from then on the item data owns it
            // until FreeAll.
            if (item) m_ctrl.SetItemData(item, reinterpret_cast<uintptr_t>(new Entry(std::move(entry))));
        }
    }
    m_ctrl.Expand(m_hRoot, TVE_EXPAND);
}

// A right press only moves the selection. A left press toggles group rows; the root has no record
// and is left alone here.
void CSelTreeUsers::mousePressEvent(QMouseEvent* e) {
    CSelTreeBase::mousePressEvent(e);
    if (e->button() == Qt::RightButton) {
        if (QTreeWidgetItem* hit = HitTest(e->position().toPoint())) m_ctrl.SelectItem(HandleOf(hit));
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    QTreeWidgetItem* hit = HitTest(e->position().toPoint());
    const Entry* entry = hit ? EntryOf(HandleOf(hit)) : nullptr;
    if (!entry || entry->kind != KIND_GROUP) return;
    NoRedraw freeze(this);
    hit->setExpanded(!hit->isExpanded());
}

void CSelTreeUsers::mouseDoubleClickEvent(QMouseEvent* e) {
    e->accept();
    QTreeWidgetItem* hit = HitTest(e->position().toPoint());
    if (!hit) return;
    m_ctrl.SelectItem(HandleOf(hit));
    const Entry* entry = EntryOf(HandleOf(hit));
    if (entry && entry->kind == KIND_USER && m_pDlg) m_pDlg->OnBnClickedAdd();
}

// The label editor exists only after the base call. It is a child of the viewport, which the
// recursive findChildren reaches, and installing the same filter again does not make it run twice.
bool CSelTreeUsers::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    const bool started = CSelTreeBase::edit(index, trigger, event);
    if (started)
        for (QLineEdit* editor : findChildren<QLineEdit*>()) editor->installEventFilter(this);
    return started;
}

bool CSelTreeUsers::eventFilter(QObject* watched, QEvent* e) {
    // Enter typed into the label editor moves on like Tab.
    if (e->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The Tab passes through this filter again but matches neither Enter key, so it does
            // not loop. sendEvent finishes before returning, so the event can live on the stack; a
            // true result also stops the original Enter.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, key->modifiers());
            return QCoreApplication::sendEvent(watched, &tab);
        }
    }
    return CSelTreeBase::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------

uint32_t CSelTreeUserInfo::Entry::Id() const {
    switch (kind) {
    case KIND_DEPART:
        return std::get<tagDEPART_ITEM>(record).departmentid;
    case KIND_GROUP:
        return std::get<tagGROUP_ITEM>(record).groupid;
    default:
        return std::get<tagUserInfo>(record).userid;
    }
}

CSelTreeUserInfo::CSelTreeUserInfo(QWidget* parent) : CMultiTree(parent) {
    setHeaderHidden(true);
    setIndentation(18);
    SetMultiSelect(true);
}

CSelTreeUserInfo::~CSelTreeUserInfo() { FreeAll(); }

QString CSelTreeUserInfo::AllUserText() {
    const QString key = QStringLiteral("pickuser.mutiuser.alluser");
    const QString text = CQZSkin::GetInstance()->GetLangTextInfo(key);
    // The key coming back unchanged counts as a missing translation, just like empty text.
    return text.isEmpty() || text == key ? QStringLiteral("所有人") : text;
}

// Rows store a number, not a pointer, and the record is found in m_mapEntry. The row for all users
// has no record and gives null, so Add and Remove pass over it.
const CSelTreeUserInfo::Entry* CSelTreeUserInfo::EntryOf(HTREEITEM item) const {
    if (!item || item == m_hAllUser) return nullptr;
    auto it = m_mapEntry.find(uint32_t(item->data(0, ItemDataRole).value<quintptr>()));
    return it == m_mapEntry.end() ? nullptr : &it->second;
}

std::vector<CSelTreeUserInfo::HTREEITEM> CSelTreeUserInfo::Items() const {
    std::vector<HTREEITEM> out;
    for (int i = 0; i < topLevelItemCount(); ++i) out.push_back(topLevelItem(i));
    return out;
}

// Keeps one row per kind and id. Adding department 7 and then group 7 gives two rows; adding group
// 7 again replaces the record under its existing number and refreshes text and picture in place.
void CSelTreeUserInfo::Add(int kind, Entry entry, const QString& text, int image, int selectedImage) {
    NoRedraw freeze(this);
    // Set before Id(), which chooses the record type by kind.
    entry.kind = kind;
    const uint32_t id = entry.Id();
    for (HTREEITEM item : Items()) {
        const Entry* old = EntryOf(item);
        if (!old || old->kind != kind || old->Id() != id) continue;
        m_mapEntry[uint32_t(item->data(0, ItemDataRole).value<quintptr>())] = std::move(entry);
        item->setText(0, text);
        SetItemImage(item, image, selectedImage);
        return;
    }
    auto* item = new QTreeWidgetItem(QStringList{text});
    // FreeAll does not reset the counter, so numbers go on rising after the tree is emptied.
    const uint32_t number = ++m_nCount;
    item->setData(0, ItemDataRole, QVariant::fromValue<quintptr>(number));
    SetItemImage(item, image, selectedImage);
    // Stored before the row is added, so code that reacts to the new row can already find its
    // record.
    m_mapEntry[number] = std::move(entry);
    addTopLevelItem(item);
}

void CSelTreeUserInfo::AddDepart(const tagDEPART_ITEM& depart) {
    Add(KIND_DEPART, Entry{KIND_DEPART, depart}, U8(depart.departmentname), QZ_Base::TREE_IMAGE_DEPART_CLOSE,
        QZ_Base::TREE_IMAGE_DEPART_CLOSE_SELECTED);
}

void CSelTreeUserInfo::AddGroup(const tagGROUP_ITEM& group) {
    Add(KIND_GROUP, Entry{KIND_GROUP, group}, U8(group.groupname), QZ_Base::TREE_IMAGE_GROUP,
        QZ_Base::TREE_IMAGE_GROUP_SELECTED);
}

void CSelTreeUserInfo::AddUser(const tagUserInfo& user) {
    const int image = QZ_Base::GetUserItemImage(user);
    Add(KIND_USER, Entry{KIND_USER, user}, U8(user.realname), image, image);
}

void CSelTreeUserInfo::Remove(int kind, uint32_t id) {
    NoRedraw freeze(this);
    for (HTREEITEM item : Items()) {
        const Entry* entry = EntryOf(item);
        if (!entry || entry->kind != kind || entry->Id() != id) continue;
        // Has to precede the delete, because the number is read from the item. After this, entry
        // no longer points to a live record.
        m_mapEntry.erase(uint32_t(item->data(0, ItemDataRole).value<quintptr>()));
        delete item;
        return;
    }
}

// Adds at most one such row and gives it no number or record; m_hAllUser alone identifies it.
void CSelTreeUserInfo::InsertAllUser() {
    if (m_hAllUser) return;
    NoRedraw freeze(this);
    m_hAllUser = new QTreeWidgetItem(QStringList{AllUserText()});
    SetItemImage(m_hAllUser, QZ_Base::TREE_IMAGE_DEPART_CLOSE, QZ_Base::TREE_IMAGE_DEPART_CLOSE_SELECTED);
    addTopLevelItem(m_hAllUser);
}

void CSelTreeUserInfo::RemoveAllUser() {
    if (!m_hAllUser) return;
    NoRedraw freeze(this);
    // Deleting a QTreeWidgetItem also takes it out of its tree.
    delete m_hAllUser;
    m_hAllUser = nullptr;
}

// The map holds the records by value, so clearing it frees them. m_hAllUser is reset because
// clear() deletes that row too, and a stale pointer would make InsertAllUser return early.
void CSelTreeUserInfo::FreeAll() {
    m_mapEntry.clear();
    m_hAllUser = nullptr;
    clear();
}

void CSelTreeUserInfo::mousePressEvent(QMouseEvent* e) { CMultiTree::mousePressEvent(e); }

void CSelTreeUserInfo::mouseDoubleClickEvent(QMouseEvent* e) {
    CMultiTree::mouseDoubleClickEvent(e);
    // Qt reports double clicks of other buttons here as well, so the button is checked before
    // removing.
    if (m_pDlg && e->button() == Qt::LeftButton) m_pDlg->OnBnClickedRemove();
}
