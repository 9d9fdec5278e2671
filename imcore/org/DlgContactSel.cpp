/*
 * Lets the user put together a list of receivers from colleagues, address-book contacts and
 * departments, and hands the three lists to a callback on OK. Entries come from the organisation
 * tree, the personal tree or the two search result lists, and pass through AddUser, AddContact or
 * AddDepart, which drop repeated ids and insert into the chosen tree. m_count is the number of
 * receivers: one for a user or contact, and for a department its user count, which arrives later
 * as WM_DEPART_COUNT. RefreshTitle shows the count against the limit, and OK refuses to close
 * above it. m_departs is shared under m_departLock. SetChosen has to come before OnInitDialog,
 * because FillChosen reads its lists there.
 */
#include "DlgContactSel.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <memory>

#include "DepartMgr.h"
#include "ImLang.h"
#include "TreeDepart.h"
#include "qzbase/ImageList.h"
#include "qzbase/QZText.h"
#include "qzbase/TreeIcons.h"
#include "qzplatform/HiddenWindow.h"
#include "qzui/MultiTree.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinTreeCtrl.h"
#include "qzui/Splitters.h"
#include "skin/TabSheet.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"

namespace talkhub::org {

namespace {

// Holds the EntryKind of an item in the chosen tree. The id of the same item sits in
// CSkinTree::ItemDataRole, so the two roles must stay different.
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kSignedInQuery = 1042;
constexpr int kReceiverLimit = 1059;
constexpr int kItemHeight = 20;
constexpr const char* kKindContact = "Contact";
constexpr const char* kKindGroup = "ContactType";
// Separates kind and id in the keys of m_keys. SplitContactKey steps over it with a literal 2, so
// its length must change in both places.
constexpr const char* kKeyMarker = "~*";
// The order is that of m_heads, which Head indexes with the kind minus one: users, contacts,
// departments.
const char* const kHeadKeys[3] = {"contacttab.company", "contacttab.personal", "contacttab.depart"};

QString U8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QColor SkinColour(COLORREF c, QColor fallback) { return c != QZ_CLR_NONE ? QZColorToQColor(c) : fallback; }

// The sex is stored as text, either "1" or the language table's word. With any other text the
// callers use image 0.
bool IsFemale(const tagContactInfo& c) {
    return c.sexinfo == "1" || c.sexinfo == LangText("talkhub.userbaseinfo.female").toStdString();
}

std::string MakeKey(const char* kind, uint32_t id) { return std::string(kind) + kKeyMarker + std::to_string(id); }

}  // namespace

// Reverses MakeKey: "Contact~*57" gives the kind "Contact" and the id 57. A key without the marker
// becomes the kind as a whole. Digits are read up to the first other character, so "Contact~*12a"
// gives 12.
tagContactKey SplitContactKey(const std::string& key) {
    tagContactKey out;
    const size_t at = key.find(kKeyMarker);
    if (at == std::string::npos) {
        out.kind = key;
        return out;
    }
    out.kind = key.substr(0, at);
    uint64_t id = 0;
    for (size_t i = at + 2; i < key.size() && key[i] >= '0' && key[i] <= '9'; ++i) {
        id = id * 10 + uint64_t(key[i] - '0');
        // Testing after each digit keeps id within 32 bits before the next multiplication, so the
        // 64-bit value cannot overflow. An id of 4294967296 or more comes back as 0 with its kind
        // kept.
        if (id > 0xFFFFFFFFull) return {out.kind, 0};
    }
    out.id = uint32_t(id);
    return out;
}

// Creates the controls and wires the buttons. The tabs, the images and the contents of the trees
// follow in OnInitDialog, so code that can run earlier, such as a resize, has to cope with m_tabs
// being null.
CDlgContactSel::CDlgContactSel(IImEngine& engine, QWidget* parent)
    : CQZDlgEx(IDD, parent),
      m_engine(engine),
      m_splitter(new CHXSplitter(this)),
      m_org(new CTreeDepart(engine, this)),
      m_personal(new CMultiTree(this)),
      m_userResults(new CMultiTree(this)),
      m_contactResults(new CMultiTree(this)),
      m_chosen(new CMultiTree(this)),
      m_filter(new CDlgDepartFilter(engine, m_filterTimers, this)),
      m_add(new QPushButton(LangText("contact.selmember.add"), this)),
      m_remove(new QPushButton(LangText("contact.selmember.remove"), this)),
      m_ok(new QPushButton(LangText("idtextok"), this)),
      m_cancel(new QPushButton(LangText("idtextcancel"), this)) {
    resize(560, 420);
    // The filter is built with m_filterTimers, so the timers can learn their panel only now that
    // it exists. The destructor takes the panel back before it deletes the filter.
    m_filterTimers.SetPanel(m_filter);
    m_splitter->setObjectName(QString::number(IDC_SPLITTER));
    m_filter->setObjectName(QString::number(CDlgDepartFilter::IDD));
    m_add->setObjectName(QString::number(IDC_ADD));
    m_remove->setObjectName(QString::number(IDC_REMOVE));
    m_ok->setObjectName(QString::number(IDC_OK));
    m_cancel->setObjectName(QString::number(IDC_CANCEL));
    connect(m_add, &QPushButton::clicked, this, [this] { OnBnClickedAdd(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { OnBnClickedRemove(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
    // The box is modal, so a RefreshTitle(true) that warns returns after the user has closed it.
    m_prompter = [](QWidget* owner, const QString& text) {
        QMessageBox::information(owner, QStringLiteral("QZ"), text);
    };
}

// The order matters. The organisation tree leaves the registry while it still exists. The filter
// is deleted by hand because members are destroyed before the base class deletes child widgets, so
// it would otherwise outlive the m_filterTimers it was built with.
CDlgContactSel::~CDlgContactSel() {
    RemoveFromDepartNotify();
    m_filterTimers.SetPanel(nullptr);
    delete m_filter;
    m_filter = nullptr;
    m_org->Filler().UnInitTree(&m_org->Ctrl());
}

// Stores the lists without touching the tree; FillChosen turns them into entries. The departments
// are set under the lock like every other access to m_departs.
void CDlgContactSel::SetChosen(std::list<tagUserInfo> users, std::list<tagContactInfo> contacts,
                               std::list<tagDEPART_ITEM> departs) {
    m_users = std::move(users);
    m_contacts = std::move(contacts);
    std::lock_guard<std::mutex> g(m_departLock);
    m_departs = std::move(departs);
}

void CDlgContactSel::AddToDepartNotify() {
    // Without a registry m_registered stays as it was, so the matching removal has nothing to
    // undo.
    if (CDepartMgrCImpl* registry = m_engine.DepartRegistry()) {
        registry->AddNotifyWnd(m_org);
        m_registered = true;
    }
}

void CDlgContactSel::RemoveFromDepartNotify() {
    // Finish and the destructor both come here; the flag makes the second call do nothing.
    if (!m_registered) return;
    m_registered = false;
    if (CDepartMgrCImpl* registry = m_engine.DepartRegistry()) registry->RemoveNotifyWnd(m_org);
}

void CDlgContactSel::SetUpTree(CMultiTree* tree, int id) {
    tree->setObjectName(QString::number(id));
    tree->setHeaderHidden(true);
    tree->SetImageListEx(&m_images);
    tree->setIconSize(QSize(16, 16));
    tree->setUniformRowHeights(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (const CQZSkin* skin = CQZSkin::GetInstance(); skin && skin->m_clrMainDlgBk != QZ_CLR_NONE)
        tree->SetSelectItemBkColor(skin->m_clrMainDlgBk);
    tree->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(kItemHeight));
    // An item view receives its mouse events on the viewport, so the filter has to sit there and
    // not on the tree. eventFilter compares against the same viewports.
    tree->viewport()->installEventFilter(this);
}

// Builds the dialog in steps that depend on each other: the images are loaded before SetUpTree
// hands them to the trees, the splitter gets its place before Layout reads it, and the title comes
// after FillChosen has set m_count.
bool CDlgContactSel::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    CQZDlgEx::OnInitDialog();
    QZ_Base::CImageList icons;
    QZ_Base::GetTreeItemImageList(icons);
    m_images = QZImageListToPixmaps(icons);

    m_tabs = new CTabSheet(this);
    m_tabs->setObjectName(QString::number(IDC_TAB));
    m_tabs->setCursor(Qt::ArrowCursor);

    SetUpTree(m_org, IDC_ORGTREE);
    SetUpTree(m_personal, IDC_PERSONAL);
    SetUpTree(m_userResults, IDC_USERRESULT);
    SetUpTree(m_contactResults, IDC_CONTACTRESULT);
    SetUpTree(m_chosen, IDC_CHOSEN);
    // These three lists work on a whole selection. The organisation and personal trees are left
    // out because OnBnClickedAdd takes just their current item.
    for (CMultiTree* t : {m_userResults, m_contactResults, m_chosen}) t->SetMultiSelect(true);
    m_org->setIndentation(8);
    m_org->SetPicker(true);
    // The replies to RequestCount are handled in OnMessage as WM_DEPART_COUNT. The dialog names
    // itself as their receiver to the tree, which is the window that AddToDepartNotify registers.
    m_org->SetCountReceiver(this);

    if (m_engine.HasAddressBook()) {
        // The page order is relied on: OnTabChange takes index 1 for the personal tab. Without an
        // address book there are no pages and the organisation tree stands alone.
        m_tabs->AddPage(LangText("contacttab.company"), m_org, 5, 1);
        m_tabs->AddPage(LangText("contacttab.personal"), m_personal, 5, 2);
        m_tabs->SetTabStyle(CTabSheet::TABSTYLE_TOP);
        m_tabs->SetCurSel(0);
        m_tabs->show();
        m_tabsShown = true;
    } else {
        m_tabs->hide();
        m_personal->hide();
        m_org->show();
        m_tabsShown = false;
    }

    m_filter->show();
    m_filter->OnSkinChange();
    m_filter->SetConsumer(this);
    m_filter->SetContactMode(false);
    m_userResults->hide();
    m_contactResults->hide();

    SetMinWidthHeight(400, 300);
    m_splitter->BindWithControl(this);
    m_splitter->AddLeftWnd(m_tabs);
    m_splitter->AddLeftWnd(m_userResults);
    m_splitter->AddRightWnd(m_filter);
    m_splitter->AddRightWnd(m_chosen);
    m_splitter->SetRange(180, 220);
    // The splitter starts 2 below the title bar and ends 38 above the bottom edge, which leaves
    // room for the OK and Cancel row at 32 above it. At a height of 420 it ends at 382 and the
    // buttons begin at 388. resizeEvent repeats this height formula, so change both together.
    m_splitter->setGeometry(210, m_nTitleBarHeight + 2, 6, std::max(0, height() - m_nTitleBarHeight - 40));

    Layout();
    FillOrgTree();
    FillPersonalTree();
    FillChosen();
    // Warns at once if the list handed in is already over the limit.
    RefreshTitle(true);
    return true;
}

// Places everything relative to the splitter, so moving it or resizing the dialog just needs
// another call. Before OnInitDialog has made the tabs there is nothing to place.
void CDlgContactSel::Layout() {
    if (!m_tabs) return;
    const QRect s = m_splitter->geometry();
    const int w = width(), h = height();
    int y0 = s.top() + 5;
    if (m_tabsShown) {
        const int tabH = m_tabs->GetTabHeight();
        m_tabs->setGeometry(6, y0, std::max(0, s.left() - 6), tabH);
        // Two tabs share the left side: with the splitter at 210 each is 101 wide, together 202 of
        // the 204 available.
        m_tabs->SetTabWidth(std::max(0, s.left() / 2 - 4));
        y0 += tabH;
    }
    // All four source trees get the same rectangle; which one is seen is decided by show and hide
    // in the search and tab methods.
    const QRect trees(6, y0, std::max(0, s.left() - 6), std::max(0, s.bottom() - 4 - y0));
    for (QWidget* t : {static_cast<QWidget*>(m_org), static_cast<QWidget*>(m_personal),
                       static_cast<QWidget*>(m_userResults), static_cast<QWidget*>(m_contactResults)})
        t->setGeometry(trees);
    // QRect::right() is the last pixel inside, not the one after it. A splitter at 210 with width
    // 6 has right() 215, so the filter starts at 217 and, in a dialog 560 wide, ends 2 short of
    // the edge.
    m_filter->setGeometry(s.right() + 2, s.top(), std::max(0, w - s.right() - 4), 27);
    m_add->setGeometry(s.right() + 2, s.top() + 107, 80, 24);
    m_remove->setGeometry(s.right() + 2, s.top() + 147, 80, 24);
    m_ok->setGeometry(w - 240, h - 32, 80, 24);
    m_cancel->setGeometry(w - 150, h - 32, 80, 24);
    // The list starts below the filter, which is 27 high, and right of the 80 wide Add and Remove
    // buttons.
    m_chosen->setGeometry(QRect(QPoint(s.right() + 85, s.top() + 27), QPoint(w - 6, s.bottom() - 4)));
}

void CDlgContactSel::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    // Only the height follows the dialog; the splitter keeps its horizontal place, so the right
    // side takes up a change in width.
    if (m_tabs) {
        QRect s = m_splitter->geometry();
        s.setHeight(std::max(0, height() - m_nTitleBarHeight - 40));
        m_splitter->setGeometry(s);
    }
    Layout();
}

bool CDlgContactSel::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    switch (msg) {
    case WM_SPLITTER_MOVED:
        Layout();
        return true;
    case WM_TAB_CHANGE:
        OnTabChange();
        return true;
    // lParam carries a pointer to the department record. A null pointer is ignored, but the
    // message still counts as handled.
    case WM_DEPART_COUNT:
        if (const auto* d = reinterpret_cast<const tagDEPART_ITEM*>(lParam)) OnDepartUserCount(*d);
        return true;
    default:
        return CQZDlgEx::OnMessage(msg, wParam, lParam, result);
    }
}

void CDlgContactSel::DrawBackGround(QPainter* dc, QRect& rect) {
    CQZDlgEx::DrawBackGround(dc, rect);
    if (!dc) return;
    const CQZSkin* skin = CQZSkin::GetInstance();
    // Draws the line under the title bar, one pixel above the splitter's top. Without a skin, or
    // with no colour set in it, the line is light grey.
    dc->setPen(SkinColour(skin ? skin->m_clrNormalBack : QZ_CLR_NONE, QColor(200, 200, 200)));
    const int y = m_nTitleBarHeight + 1;
    dc->drawLine(0, y, rect.right(), y);
}

bool CDlgContactSel::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick) {
        for (CMultiTree* t : {static_cast<CMultiTree*>(m_org), m_personal, m_userResults, m_contactResults, m_chosen})
            if (watched == t->viewport()) {
                auto* me = static_cast<QMouseEvent*>(e);
                // Returning true keeps the double click from the view itself, which would
                // otherwise open or close the node on top of what OnDoubleClick does. Other
                // buttons are swallowed as well.
                if (me->button() != Qt::LeftButton) return true;
                OnDoubleClick(t, t->itemAt(me->position().toPoint()));
                return true;
            }
    }
    return CQZDlgEx::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------- fills

void CDlgContactSel::FillOrgTree() {
    uint32_t depart = 0;
    m_org->FillToOwnDepart(true, depart, m_defaultDepart);
}

// The query fills the vector with heap records that belong to the caller. Wrapping each one before
// the copy frees it even if push_back throws; null pointers are skipped.
std::vector<tagContactInfo> CDlgContactSel::GroupContacts(uint32_t groupid) {
    std::vector<tagContactInfo*> got;
    m_engine.QueryContact(3027, &groupid, &got);
    std::vector<tagContactInfo> out;
    for (tagContactInfo* c : got) {
        std::unique_ptr<tagContactInfo> owned(c);
        if (c) out.push_back(*c);
    }
    return out;
}

bool CDlgContactSel::ContactById(uint32_t id, tagContactInfo& out) {
    // Resetting first means that a query that fails without writing leaves a blank record.
    // AddPersonalItem relies on this when it tests for id 0.
    out = tagContactInfo();
    return m_engine.QueryContact(3028, &id, &out) != 0;
}

// Items carry a running number, not the contact or group id, and m_keys maps it to a key that also
// tells the kind. If the first group has type 3 and contains contact 57, item 1 maps to
// "ContactType~*3" and item 2 to "Contact~*57". Numbers start at 1 and are valid until the next
// fill, which clears the map with the tree.
void CDlgContactSel::FillPersonalTree() {
    m_personal->clear();
    m_keys.clear();
    m_keyCounter = 0;
    if (!m_engine.HasAddressBook()) return;
    // Painting is held back until the tree is full, so it is drawn once and not for each item.
    m_personal->setUpdatesEnabled(false);
    std::vector<tagContactTypeInfo*> got;
    m_engine.QueryContact(3025, nullptr, &got);
    std::vector<tagContactTypeInfo> groups;
    for (tagContactTypeInfo* g : got) {
        std::unique_ptr<tagContactTypeInfo> owned(g);
        if (g) groups.push_back(*g);
    }
    QTreeWidgetItem* first = nullptr;
    for (const tagContactTypeInfo& g : groups) {
        std::u16string name;
        tagContactTypeInfo in = g;
        // The name from the query is preferred; the record's own typenamechs is used if the query
        // fails. The query takes a non-const pointer, hence the copy.
        const QString text = m_engine.QueryContact(3026, &in, &name) ? QString::fromStdU16String(name) : U8(g.typenamechs);
        auto* node = new QTreeWidgetItem(m_personal, QStringList{text});
        CSkinTree::SetItemImage(node, 14, 15);
        const uint16_t key = ++m_keyCounter;
        node->setData(0, CSkinTree::ItemDataRole, quintptr(key));
        m_keys[key] = MakeKey(kKindGroup, uint32_t(g.typeid_));
        for (const tagContactInfo& c : GroupContacts(uint32_t(g.typeid_))) {
            auto* leaf = new QTreeWidgetItem(node, QStringList{U8(c.chinesename)});
            const int image = IsFemale(c) ? 1 : 0;
            CSkinTree::SetItemImage(leaf, image, image);
            const uint16_t k = ++m_keyCounter;
            leaf->setData(0, CSkinTree::ItemDataRole, quintptr(k));
            m_keys[k] = MakeKey(kKindContact, c.ulContactID);
        }
        if (!first) first = node;
        node->setExpanded(false);
    }
    m_personal->setUpdatesEnabled(true);
    // The first group alone starts open, with the images 12 and 13 in place of 14 and 15. Without
    // groups, first is still null.
    if (first) {
        first->setExpanded(true);
        CSkinTree::SetItemImage(first, 12, 13);
    }
}

QTreeWidgetItem* CDlgContactSel::Head(EntryKind kind) const {
    // Kinds outside KIND_USER to KIND_DEPART have no head. The result is also null when there is
    // no address book, and Branch then falls back to the top level.
    return kind >= KIND_USER && kind <= KIND_DEPART ? m_heads[int(kind) - 1] : nullptr;
}

// The parent of a kind's entries: its head, or the list's top level without the address book.
QTreeWidgetItem* CDlgContactSel::Branch(EntryKind kind) const {
    QTreeWidgetItem* head = Head(kind);
    return head ? head : m_chosen->invisibleRootItem();
}

CDlgContactSel::EntryKind CDlgContactSel::KindOf(const QTreeWidgetItem* item) {
    // A null item counts as a head, so callers do not mistake it for an entry. The kind is set on
    // items of the chosen tree alone.
    return item ? EntryKind(item->data(0, kKindRole).toInt()) : KIND_HEAD;
}

uint32_t CDlgContactSel::IdOf(const QTreeWidgetItem* item) {
    // The meaning of the number depends on the tree: an id in the chosen list, a key of m_keys in
    // the personal tree, an index into m_userHits or m_contactHits in the result lists.
    return item ? uint32_t(item->data(0, CSkinTree::ItemDataRole).toULongLong()) : 0;
}

QTreeWidgetItem* CDlgContactSel::Find(EntryKind kind, uint32_t id) const {
    QTreeWidgetItem* branch = Branch(kind);
    for (int i = 0; i < branch->childCount(); ++i) {
        QTreeWidgetItem* c = branch->child(i);
        // The id alone is not enough: without heads all kinds share the top level, and user 5 and
        // contact 5 are different entries.
        if (KindOf(c) == kind && IdOf(c) == id) return c;
    }
    return nullptr;
}

// Neither looks for duplicates nor changes m_count; both are up to the caller. The tree owns the
// returned item.
QTreeWidgetItem* CDlgContactSel::Insert(EntryKind kind, const QString& text, int image, uint32_t id) {
    auto* item = new QTreeWidgetItem(QStringList{text});
    CSkinTree::SetItemImage(item, image, image);
    item->setData(0, CSkinTree::ItemDataRole, quintptr(id));
    item->setData(0, kKindRole, int(kind));
    Branch(kind)->addChild(item);
    m_chosen->scrollToItem(item);
    return item;
}

void CDlgContactSel::FillChosen() {
    m_chosen->clear();
    // clear() has just deleted the heads, so the old pointers must go before Branch or Find can
    // use them again.
    for (auto*& h : m_heads) h = nullptr;
    m_count = 0;
    if (m_engine.HasAddressBook()) {
        for (int i = 0; i < 3; ++i) {
            m_heads[i] = new QTreeWidgetItem(m_chosen, QStringList{LangText(kHeadKeys[i])});
            CSkinTree::SetItemImage(m_heads[i], 12, 13);
            m_heads[i]->setData(0, kKindRole, int(KIND_HEAD));
            m_heads[i]->setExpanded(true);
        }
    }
    // Without heads the list is flat, and the space for expand marks at the left would be empty.
    m_chosen->setRootIsDecorated(m_heads[0] != nullptr);
    for (const tagUserInfo& u : m_users)
        if (!u.mobile.empty() && !Find(KIND_USER, u.userid)) {
            Insert(KIND_USER, U8(u.realname), QZ_Base::GetUserItemImage(u), u.userid);
            ++m_count;
        }
    for (const tagContactInfo& c : m_contacts)
        if (!c.mobilephone.empty() && !Find(KIND_CONTACT, c.ulContactID)) {
            Insert(KIND_CONTACT, U8(c.chinesename), IsFemale(c) ? 1 : 0, c.ulContactID);
            ++m_count;
        }
    std::list<tagDEPART_ITEM> departs;
    {
        // Copies under the lock and works on the copy. OnDepartUserCount takes the same
        // non-recursive mutex, so sending a request while holding it could deadlock if a count
        // were handled during the call. Departments add nothing to m_count here; it grows when
        // their counts arrive.
        std::lock_guard<std::mutex> g(m_departLock);
        departs = m_departs;
    }
    for (const tagDEPART_ITEM& d : departs) {
        Insert(KIND_DEPART, U8(d.departmentname), 12, d.departmentid);
        RequestCount(d.departmentid);
    }
}

// ---------------------------------------------------------------------------- adding

void CDlgContactSel::AddUser(const tagUserInfo& user) {
    if (Find(KIND_USER, user.userid)) return;
    Insert(KIND_USER, U8(user.realname), QZ_Base::GetUserItemImage(user), user.userid);
    ++m_count;
}

void CDlgContactSel::AddContact(const tagContactInfo& contact) {
    if (Find(KIND_CONTACT, contact.ulContactID)) return;
    Insert(KIND_CONTACT, U8(contact.chinesename), IsFemale(contact) ? 1 : 0, contact.ulContactID);
    ++m_count;
}

void CDlgContactSel::AddDepart(const tagDEPART_ITEM& depart) {
    {
        std::lock_guard<std::mutex> g(m_departLock);
        // Test and insertion happen under one lock, so the same department cannot get in twice
        // between them.
        if (std::any_of(m_departs.begin(), m_departs.end(),
                        [&](const tagDEPART_ITEM& d) { return d.departmentid == depart.departmentid; }))
            return;
        // RemoveItem later takes the stored usercount off m_count. Starting at 0 keeps that in
        // step, since nothing has been added to m_count for this department yet.
        tagDEPART_ITEM copy = depart;
        copy.usercount = 0;  // until the server's count arrives
        m_departs.push_back(copy);
    }
    RequestCount(depart.departmentid);
    Insert(KIND_DEPART, U8(depart.departmentname), 12, depart.departmentid);
}

// Sends the question and returns without waiting. The reply is worked in by OnDepartUserCount;
// until then the title shows the count without this department.
void CDlgContactSel::RequestCount(uint32_t departid) {
    CCmdPacket p("XNS_DEPART", "GET_DEPART_ONLINE_COUNT", m_engine.OwnUserId(), 0);
    p.PutAttribUL("departid", departid);
    m_engine.SendData(p);
}

void CDlgContactSel::AddOrgItem(QTreeWidgetItem* item) {
    if (!item) return;
    if (m_org->IsMember(item)) {
        if (const tagDEPART_MEMBER_ITEM* m = m_org->Member(item)) AddUser(m->userinfo);
    } else if (m_org->IsDepart(item)) {
        const tagDEPART_ITEM* d = m_org->Depart(item);
        if (!d) return;
        // With system type 3 a department is one entry, counted through the server. Otherwise it
        // is replaced by the members found in the store, each through AddUser: of 10 members with
        // 3 already listed, 7 are added and m_count grows by 7.
        if (m_engine.SystemType() == 3) {
            AddDepart(*d);
        } else if (CDBManager* store = m_engine.Store()) {
            std::list<tagUserInfo> members;
            store->GetAllDepartMemberList(d->departmentid, members);
            for (const tagUserInfo& u : members) AddUser(u);
        }
    }
}

void CDlgContactSel::AddPersonalItem(QTreeWidgetItem* item) {
    if (!item) return;
    auto it = m_keys.find(uint16_t(IdOf(item)));
    if (it == m_keys.end()) return;
    const tagContactKey key = SplitContactKey(it->second);
    if (key.kind == kKindContact) {
        tagContactInfo c;
        ContactById(key.id, c);
        // If the lookup gave no record, the id from the key is kept, so that Find can still tell
        // such entries apart and OK can look the contact up again.
        if (c.ulContactID == 0) c.ulContactID = key.id;
        AddContact(c);
    } else if (key.kind == kKindGroup) {
        // A group is read again from the engine, not from its child nodes.
        for (const tagContactInfo& c : GroupContacts(key.id)) AddContact(c);
    }
}

// The tab and the search state select one of four sources. Result items hold an index into the hit
// vectors, which is checked before use. The title is refreshed once at the end, so a large
// selection causes one warning and not one for each entry.
void CDlgContactSel::OnBnClickedAdd() {
    QList<QTreeWidgetItem*> picked;
    if (m_personalTab) {
        if (!m_searchShown) {
            AddPersonalItem(m_personal->currentItem());
        } else {
            m_contactResults->GetSelectedList(picked);
            for (QTreeWidgetItem* i : picked) {
                const size_t at = size_t(IdOf(i));
                if (at < m_contactHits.size()) AddContact(m_contactHits[at]);
            }
        }
    } else if (!m_searchShown) {
        AddOrgItem(m_org->currentItem());
    } else {
        m_userResults->GetSelectedList(picked);
        for (QTreeWidgetItem* i : picked) {
            const size_t at = size_t(IdOf(i));
            if (at < m_userHits.size()) AddUser(m_userHits[at]);
        }
    }
    RefreshTitle(true);
}

void CDlgContactSel::OnDoubleClick(CMultiTree* tree, QTreeWidgetItem* item) {
    if (!item) return;
    if (tree == m_chosen) {
        if (KindOf(item) == KIND_HEAD) {
            item->setExpanded(!item->isExpanded());
            return;
        }
        RemoveItem(item);
        RefreshTitle(false);
        return;
    }
    if (tree == m_org) {
        // A double click opens or closes a department; adding one takes the Add button.
        if (m_org->IsDepart(item)) {
            m_org->Toggle(item);
            return;
        }
        AddOrgItem(item);
    } else if (tree == m_personal) {
        // An empty group has no children, so the missing parent is tested too; contacts always sit
        // below a group.
        if (item->childCount() > 0 || !item->parent()) {
            item->setExpanded(!item->isExpanded());
            return;
        }
        AddPersonalItem(item);
    } else if (tree == m_userResults) {
        if (const size_t at = size_t(IdOf(item)); at < m_userHits.size()) AddUser(m_userHits[at]);
    } else if (tree == m_contactResults) {
        if (const size_t at = size_t(IdOf(item)); at < m_contactHits.size()) AddContact(m_contactHits[at]);
    }
    RefreshTitle(true);
}

// ---------------------------------------------------------------------------- removing

void CDlgContactSel::RemoveItem(QTreeWidgetItem* item) {
    const EntryKind kind = KindOf(item);
    if (kind == KIND_HEAD) {
        // The loop below takes one off m_count for each child and does not touch m_departs. That
        // fits users and contacts but not departments, so their head is left alone and they are
        // removed one by one.
        if (item == m_heads[KIND_DEPART - 1]) return;
        while (item->childCount() > 0) {
            delete item->takeChild(item->childCount() - 1);
            if (m_count > 0) --m_count;
        }
        return;
    }
    if (kind == KIND_DEPART) {
        // The id is read before the item is deleted, and the count is taken from m_departs before
        // the erase. With m_count at 15 and a department of 12, 3 remain; before its count has
        // arrived, 0 is taken off.
        const uint32_t id = IdOf(item);
        uint32_t count = 0;
        {
            std::lock_guard<std::mutex> g(m_departLock);
            auto it = std::find_if(m_departs.begin(), m_departs.end(),
                                   [&](const tagDEPART_ITEM& d) { return d.departmentid == id; });
            if (it != m_departs.end()) {
                count = it->usercount;
                m_departs.erase(it);
            }
        }
        // The entry goes with the department, also before its count arrived.
        delete item;
        if (m_count >= int(count)) m_count -= int(count);
        return;
    }
    delete item;
    if (m_count > 0) --m_count;
}

void CDlgContactSel::OnBnClickedRemove() {
    QList<QTreeWidgetItem*> picked;
    m_chosen->GetSelectedList(picked);
    // Heads first would delete the entries below them; entries go before their heads.
    std::stable_sort(picked.begin(), picked.end(),
                     [](QTreeWidgetItem* a, QTreeWidgetItem* b) { return KindOf(a) != KIND_HEAD && KindOf(b) == KIND_HEAD; });
    for (int i = 0; i < picked.size(); ++i) {
        QTreeWidgetItem* item = picked[i];
        // An entry removed with its head earlier in this walk is gone.
        bool alive = false;
        // The pointer is merely compared until it turns up in the tree, since reading through it
        // would be invalid if the item had been deleted.
        for (QTreeWidgetItemIterator it(m_chosen); *it; ++it)
            if (*it == item) {
                alive = true;
                break;
            }
        if (alive) RemoveItem(item);
    }
    RefreshTitle(false);
}

// Recomputes the total instead of adding a difference, so a repeated reply is not counted twice.
// Three users, two contacts and departments of 12 and 0 give 17; when the second department
// reports 8, the total becomes 25. A reply for a department no longer listed changes no stored
// count.
void CDlgContactSel::OnDepartUserCount(const tagDEPART_ITEM& depart) {
    int sum = 0;
    {
        std::lock_guard<std::mutex> g(m_departLock);
        auto it = std::find_if(m_departs.begin(), m_departs.end(),
                               [&](const tagDEPART_ITEM& d) { return d.departmentid == depart.departmentid; });
        if (it != m_departs.end()) it->usercount = depart.usercount;
        for (const tagDEPART_ITEM& d : m_departs) sum += int(d.usercount);
    }
    // Users and contacts by kind, so a list without heads counts the same.
    int entries = 0;
    for (QTreeWidgetItemIterator it(m_chosen); *it; ++it)
        if (const EntryKind k = KindOf(*it); k == KIND_USER || k == KIND_CONTACT) ++entries;
    m_count = entries + sum;
    RefreshTitle(false);
}

std::list<tagDEPART_ITEM> CDlgContactSel::ChosenDeparts() {
    // Returns a copy, so the caller can walk it without holding the lock.
    std::lock_guard<std::mutex> g(m_departLock);
    return m_departs;
}

// ---------------------------------------------------------------------------- title, search, tabs

int CDlgContactSel::Limit() { return m_engine.PermissionValue(kReceiverLimit); }

void CDlgContactSel::Prompt(const QString& text) {
    if (m_prompter) m_prompter(this, text);
}

// A limit of 0 means no limit. Callers pass warn after adding and leave it off after a removal or
// a late count, where the title alone is updated.
void CDlgContactSel::RefreshTitle(bool warn) {
    const int limit = Limit();
    const QString limitText = limit != 0 ? QString::number(limit) : LangText("contact.selmember.nolimit");
    if (m_count < 0) m_count = 0;
    QString title = LangText("contact.selmember.showcount");
    // The placeholders are replaced by hand, the first occurrence of each, so a translation may
    // order them freely or leave one out. With limit 50 and count 3, a text like "%u of %s"
    // becomes "3 of 50".
    if (const qsizetype at = title.indexOf(QStringLiteral("%s")); at >= 0) title.replace(at, 2, limitText);
    if (const qsizetype at = title.indexOf(QStringLiteral("%u")); at >= 0) title.replace(at, 2, QString::number(m_count));
    setWindowTitle(title);
    update();
    // Reaching the limit is allowed: with a limit of 50, 50 entries pass and 51 warn.
    if (warn && limit != 0 && m_count > limit) {
        QString text = LangText("im.msg.limit");
        if (const qsizetype at = text.indexOf(QStringLiteral("%d")); at >= 0) text.replace(at, 2, QString::number(limit));
        Prompt(text);
    }
}

// Swaps the organisation tree for the hits or back. m_searchShown tells OnBnClickedAdd which of
// the two to read.
void CDlgContactSel::ShowUserSearchResult(const std::vector<tagQueryUser>& users, bool shown) {
    m_searchShown = shown;
    if (!shown) {
        m_userResults->hide();
        m_org->show();
        return;
    }
    m_org->hide();
    m_userResults->show();
    m_userResults->setUpdatesEnabled(false);
    m_userResults->clear();
    m_userHits.clear();
    int online = 0;
    // Both the query's success and the value it wrote have to be non-zero.
    const bool connected = m_engine.HostQuery(kSignedInQuery, nullptr, &online) != 0 && online != 0;
    CDBManager* store = m_engine.Store();
    for (const tagQueryUser& hit : users) {
        tagUserInfo u;
        if (store) store->GetUserInfo(hit.userid, u, true);
        // A hit that the store does not know keeps the id from the search, so it can still be
        // added.
        if (u.userid == 0) u.userid = hit.userid;
        // While not signed in, all hits get the same status before their image is chosen, whatever
        // the store says.
        if (!connected) u.status = 4;
        auto* item = new QTreeWidgetItem(m_userResults, QStringList{U8(u.realname)});
        const int image = QZ_Base::GetUserItemImage(u);
        CSkinTree::SetItemImage(item, image, image);
        // Taken before push_back, the size is the index the record is about to get: 0 for the
        // first hit.
        item->setData(0, CSkinTree::ItemDataRole, quintptr(m_userHits.size()));
        m_userHits.push_back(u);
    }
    m_userResults->setUpdatesEnabled(true);
}

void CDlgContactSel::ShowContactSearchResult(bool shown, const std::vector<tagContactInfo>& contacts) {
    m_searchShown = shown;
    if (!shown) {
        m_contactResults->hide();
        m_personal->show();
        return;
    }
    m_personal->hide();
    m_contactResults->show();
    m_contactResults->setUpdatesEnabled(false);
    m_contactResults->clear();
    // The hits are copied because Add and double click read them after this call has returned.
    m_contactHits.assign(contacts.begin(), contacts.end());
    for (size_t i = 0; i < m_contactHits.size(); ++i) {
        auto* item = new QTreeWidgetItem(m_contactResults, QStringList{U8(m_contactHits[i].chinesename)});
        const int image = IsFemale(m_contactHits[i]) ? 1 : 0;
        CSkinTree::SetItemImage(item, image, image);
        item->setData(0, CSkinTree::ItemDataRole, quintptr(i));
    }
    m_contactResults->setUpdatesEnabled(true);
}

void CDlgContactSel::OnTabChange() {
    m_personalTab = m_tabs && m_tabs->GetCurSel() == 1;
    m_filter->SetContactMode(m_personalTab);
    m_org->setVisible(!m_personalTab);
    m_personal->setVisible(m_personalTab);
    // Changing the tab ends a search: both result lists are hidden and the flag is cleared, so
    // that Add reads from the tree now visible.
    m_userResults->hide();
    m_contactResults->hide();
    m_searchShown = false;
}

// ---------------------------------------------------------------------------- ending

bool CDlgContactSel::OnBnClickedOk() {
    const int limit = Limit();
    // Over the limit the dialog stays open, the user is told why, and no result is delivered.
    if (limit != 0 && m_count > limit) {
        RefreshTitle(true);
        return false;
    }
    std::list<tagUserInfo> users;
    std::list<tagContactInfo> contacts;
    CDBManager* store = m_engine.Store();
    if (QTreeWidgetItem* branch = Branch(KIND_USER))
        for (int i = 0; i < branch->childCount(); ++i) {
            QTreeWidgetItem* c = branch->child(i);
            // Without heads the branch is the top level with all kinds mixed, so each loop has to
            // pick out its own.
            if (KindOf(c) != KIND_USER) continue;
            tagUserInfo u;
            // The tree keeps just id, text and image, so the full record is fetched again here.
            if (store) store->GetUserInfo(IdOf(c), u, true);
            users.push_back(u);
        }
    if (QTreeWidgetItem* branch = Branch(KIND_CONTACT))
        for (int i = 0; i < branch->childCount(); ++i) {
            QTreeWidgetItem* c = branch->child(i);
            if (KindOf(c) != KIND_CONTACT) continue;
            tagContactInfo contact;
            ContactById(IdOf(c), contact);
            contacts.push_back(contact);
        }
    const std::list<tagDEPART_ITEM> departs = ChosenDeparts();
    if (m_result) m_result(users, contacts, departs);
    // Finish schedules the deletion with deleteLater, which waits for the event loop, so accept()
    // still runs on a live dialog.
    Finish();
    accept();
    return true;
}

void CDlgContactSel::OnBnClickedCancel() {
    Finish();
    // The class name is needed: a plain reject() would call the override below, which calls this
    // method again without end.
    QDialog::reject();
}

// QDialog calls reject() for the Escape key, so this route gets the same clean-up as the Cancel
// button.
void CDlgContactSel::reject() { OnBnClickedCancel(); }

void CDlgContactSel::OnBnClickedSysClose() { OnBnClickedCancel(); }

// The dialog deletes itself, so it must be created with new, and its owner must not use the
// pointer once the event loop has run. m_finished keeps a second closing route from repeating the
// hide and the deletion.
void CDlgContactSel::Finish() {
    RemoveFromDepartNotify();
    if (m_finished) return;
    m_finished = true;
    hide();
    deleteLater();
}

}  // namespace talkhub::org
