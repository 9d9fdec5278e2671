/*
 * Lets the user pick address-book contacts: a group tree or a list of search hits on the left, the
 * chosen contacts on the right, with buttons, clicks and keys moving entries across. Contact data
 * comes through the numbered m_query calls: 3025 lists the groups, 3026 names one, 3027 lists a
 * group's contacts, 3028 reads one contact by id and 3029 searches. The left side records the
 * entry last picked in m_last, which the add button works from. The right tree is the working
 * choice; m_chosen takes it over only on OK, when the callback given to SetOwner is queued.
 */
#include "DlgMobileMsgSelMem.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>

#include <algorithm>
#include <list>
#include <memory>

#include "DlgRsvCard.h"
#include "SearchPattern.h"
#include "qzbase/QZPath.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"

namespace talkhub::history {

namespace {

// The values are positions in m_images, so their order must match the file list in the
// constructor.
enum Image { IMAGE_OPEN = 0, IMAGE_CLOSED = 1, IMAGE_MALE = 2, IMAGE_FEMALE = 3 };
constexpr int kKindRole = Qt::UserRole;
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kOpenRole = Qt::UserRole + 2;  // a group shown open

// Gives an empty string while there is no skin instance, so the widgets can still be built.
QString Lang(const char* key) {
    const CQZSkin* skin = CQZSkin::GetInstance();
    return skin ? skin->GetLangTextInfo(QString::fromLatin1(key)) : QString();
}
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

int SexImage(const tagContactInfo& c) { return org::IsFemaleCard(c) ? IMAGE_FEMALE : IMAGE_MALE; }

QTreeWidget* MakeTree(QWidget* parent, int id, int rowHeight) {
    QTreeWidget* tree = org::MakeCardTree(parent, id, rowHeight);
    tree->setIndentation(12);
    // Opening and closing a group belongs to OnClick, which also keeps the icon and kOpenRole in
    // step; Qt's own expansion on double click would bypass both.
    tree->setExpandsOnDoubleClick(false);
    return tree;
}

QPushButton* MakeButton(QWidget* parent, int id, const char* key) {
    auto* b = new QPushButton(Lang(key), parent);
    // The control id as decimal text becomes the object name, so a widget can be found by its
    // number.
    b->setObjectName(QString::number(id));
    return b;
}

QLabel* MakeLabel(QWidget* parent, int id, const char* key) {
    auto* l = new QLabel(Lang(key), parent);
    l->setObjectName(QString::number(id));
    return l;
}

}  // namespace

CDlgMobileMsgSelMem::CDlgMobileMsgSelMem(Query query, QWidget* parent)
    : CQZDlgEx(29016, parent),
      m_query(std::move(query)),
      m_search(new QLineEdit(this)),
      m_source(MakeTree(this, IDC_SOURCE, 20)),
      m_results(MakeTree(this, IDC_RESULTS, 24)),
      m_chosenTree(MakeTree(this, IDC_CHOSEN, 24)),
      m_add(MakeButton(this, IDC_ADD, "contact.selmember.add")),
      m_remove(MakeButton(this, IDC_REMOVE, "contact.selmember.remove")),
      m_ok(MakeButton(this, IDC_OK, "idbtnok")),
      m_cancel(MakeButton(this, IDC_CANCEL, "idbtncancel")),
      m_searchLabel(MakeLabel(this, 1004, "contact.selmember.search")),
      m_fromLabel(MakeLabel(this, 1005, "contact.selmember.selfrom")),
      m_haveLabel(MakeLabel(this, 1003, "contact.selmember.havesel")) {
    resize(448, 385);
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    setWindowTitle(Lang("contact.selmember.title"));
    const QString res = QString::fromStdU16String(QZ_Base::GetAppPath()) + QStringLiteral("/Res/IM/");
    // One entry is pushed for each file, even if it does not load and gives a null pixmap, so the
    // later Image positions do not shift.
    for (const char* file : {"icon_index1_3_type_open.ico", "icon_index1_3_type_close.ico", "icon_index1_2_boy.ico",
                             "icon_index1_2_girl.ico"})
        m_images.push_back(QPixmap(res + QLatin1String(file)));
    m_search->setObjectName(QString::number(IDC_SEARCH));
    m_search->setPlaceholderText(Lang("contact.editsearch"));
    m_search->setClearButtonEnabled(true);
    // The filter sees Escape, Enter and the arrow keys before the line edit handles them.
    m_search->installEventFilter(this);
    QObject::connect(m_search, &QLineEdit::textChanged, this, [this](const QString& t) { OnSearchText(t); });
    for (QTreeWidget* tree : {m_source, m_results, m_chosenTree}) {
        QObject::connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* i) { OnClick(i); });
        QObject::connect(tree, &QTreeWidget::itemDoubleClicked, this,
                         [this](QTreeWidgetItem* i) { OnDoubleClick(i); });
    }
    QObject::connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    QObject::connect(m_remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    QObject::connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    m_results->hide();
    // Qt holds back the resize event of a window that is not shown yet, so the controls are placed
    // here once by hand.
    Layout();
    FillContactTree();
}

// A null item counts as a group here and has id 0 in IdOf, so callers that need a real entry test
// the pointer first.
uint32_t CDlgMobileMsgSelMem::KindOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kKindRole).toUInt() : KIND_GROUP;
}
uint32_t CDlgMobileMsgSelMem::IdOf(const QTreeWidgetItem* item) { return item ? item->data(0, kIdRole).toUInt() : 0; }

void CDlgMobileMsgSelMem::SetOwner(QObject* owner, std::function<void()> told) {
    m_owner = owner;
    m_told = std::move(told);
}

// Without a parent the item becomes a top-level row of the tree. An image position outside
// m_images leaves the row without an icon.
QTreeWidgetItem* CDlgMobileMsgSelMem::NewItem(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& text,
                                              int image, uint32_t kind, uint32_t id) {
    auto* item = parent ? new QTreeWidgetItem(parent, QStringList{text}) : new QTreeWidgetItem(tree, QStringList{text});
    item->setData(0, kKindRole, kind);
    item->setData(0, kIdRole, id);
    if (image >= 0 && image < m_images.size()) item->setIcon(0, QIcon(m_images[image]));
    return item;
}

std::vector<tagContactInfo> CDlgMobileMsgSelMem::GroupContacts(uint32_t groupid) {
    std::vector<tagContactInfo> out;
    if (!m_query) return out;
    std::vector<tagContactInfo*> list;
    m_query(3027, &groupid, &list);
    for (tagContactInfo* c : list) {
        // The query hands over heap objects that the caller must free. Each is wrapped before the
        // null test and released at the end of its round, after the copy is made.
        std::unique_ptr<tagContactInfo> owned(c);
        if (c) out.push_back(*c);
    }
    return out;
}

void CDlgMobileMsgSelMem::FillContactTree() {
    m_source->clear();
    // clear() has deleted the items, so a remembered one must not be used again.
    m_last = nullptr;
    if (!m_query) return;
    m_source->setUpdatesEnabled(false);
    std::vector<tagContactTypeInfo*> types;
    m_query(3025, nullptr, &types);
    for (tagContactTypeInfo* t : types) {
        std::unique_ptr<tagContactTypeInfo> owned(t);
        if (!t) continue;
        std::u16string name;
        m_query(3026, t, &name);
        // The type id serves as the group id: it is stored in the group's row and passed to 3027
        // for the members.
        const uint32_t groupid = static_cast<uint32_t>(t->typeid_);
        QTreeWidgetItem* group =
            NewItem(m_source, nullptr, QString::fromStdU16String(name), IMAGE_CLOSED, KIND_GROUP, groupid);
        for (const tagContactInfo& c : GroupContacts(groupid))
            NewItem(m_source, group, FromUtf8(c.chinesename), SexImage(c), KIND_CONTACT, c.ulContactID);
    }
    m_source->setUpdatesEnabled(true);
    if (QTreeWidgetItem* first = m_source->topLevelItem(0)) {
        first->setExpanded(true);
        // The first group starts open; role and icon are set with the expansion so that the next
        // click closes it.
        first->setData(0, kOpenRole, true);
        if (!m_images.isEmpty()) first->setIcon(0, QIcon(m_images[IMAGE_OPEN]));
    }
}

// Keeps one row per contact id: an id already in the tree is skipped, and one that 3028 cannot
// read adds nothing. The row text comes from the fresh record, as name(label number).
void CDlgMobileMsgSelMem::AddContact(uint32_t contactid) {
    for (int i = 0; i < m_chosenTree->topLevelItemCount(); ++i)
        if (IdOf(m_chosenTree->topLevelItem(i)) == contactid) return;
    tagContactInfo c;
    if (!m_query || !m_query(3028, &contactid, &c)) return;
    const QString text =
        QStringLiteral("%1(%2%3)").arg(FromUtf8(c.chinesename), Lang("contact.info.mobile"), FromUtf8(c.mobilephone));
    NewItem(m_chosenTree, nullptr, text, SexImage(c), KIND_CONTACT, contactid);
}

void CDlgMobileMsgSelMem::RemoveContact(uint32_t contactid) {
    for (int i = 0; i < m_chosenTree->topLevelItemCount(); ++i)
        if (IdOf(m_chosenTree->topLevelItem(i)) == contactid) {
            // takeTopLevelItem passes ownership to the caller, hence the delete. The search can
            // stop here because AddContact admits an id only once.
            delete m_chosenTree->takeTopLevelItem(i);
            return;
        }
}

// The rows are read again by id, so a contact that 3028 does not know gets no row, though m_chosen
// holds it until OK rebuilds the list.
void CDlgMobileMsgSelMem::SetSelectedContacts(const std::vector<tagContactInfo>& contacts) {
    m_chosen = contacts;
    m_chosenTree->clear();
    for (const tagContactInfo& c : contacts) AddContact(c.ulContactID);
}

// Members chosen earlier are skipped by AddContact, so adding a group twice changes nothing.
void CDlgMobileMsgSelMem::AddGroupContacts(uint32_t groupid) {
    for (const tagContactInfo& c : GroupContacts(groupid)) AddContact(c.ulContactID);
}

void CDlgMobileMsgSelMem::OnAdd() {
    if (!m_last) return;
    m_chosenTree->setUpdatesEnabled(false);
    if (m_searchShown || KindOf(m_last) == KIND_CONTACT) AddContact(IdOf(m_last));
    else AddGroupContacts(IdOf(m_last));
    m_chosenTree->setUpdatesEnabled(true);
}

void CDlgMobileMsgSelMem::OnRemove() {
    if (QTreeWidgetItem* item = m_chosenTree->currentItem()) RemoveContact(IdOf(item));
}

void CDlgMobileMsgSelMem::OnClick(QTreeWidgetItem* item) {
    if (!item) return;
    QTreeWidget* tree = item->treeWidget();
    tree->setCurrentItem(item);
    const bool chosen = tree == m_chosenTree;
    // The buttons follow the side clicked last: a chosen row enables remove, a row on the left
    // enables add.
    m_add->setEnabled(!chosen);
    m_remove->setEnabled(chosen);
    if (chosen) return;
    m_last = item;
    if (tree == m_source && KindOf(item) == KIND_GROUP) {
        // A group with children is toggled by its real expansion. An empty one has nothing to
        // expand, so kOpenRole alone remembers its state and the icon still changes.
        const bool open = item->childCount() ? !item->isExpanded() : !item->data(0, kOpenRole).toBool();
        if (item->childCount()) item->setExpanded(open);
        item->setData(0, kOpenRole, open);
        if (m_images.size() > IMAGE_CLOSED) item->setIcon(0, QIcon(m_images[open ? IMAGE_OPEN : IMAGE_CLOSED]));
    }
}

// A double click moves a contact across at once: out of the chosen tree, or into it from the left.
// On a group it only updates m_last.
void CDlgMobileMsgSelMem::OnDoubleClick(QTreeWidgetItem* item) {
    if (!item) return;
    QTreeWidget* tree = item->treeWidget();
    tree->setCurrentItem(item);
    if (tree == m_chosenTree) {
        RemoveContact(IdOf(item));
        return;
    }
    m_last = item;
    if (tree == m_results || KindOf(item) == KIND_CONTACT) AddContact(IdOf(item));
}

void CDlgMobileMsgSelMem::EndSearch() {
    m_results->clear();
    m_results->hide();
    if (m_last && m_last->treeWidget() == m_results) m_last = nullptr;
    m_source->show();
    m_searchShown = false;
    if (QTreeWidgetItem* first = m_source->topLevelItem(0)) m_source->setCurrentItem(first);
}

void CDlgMobileMsgSelMem::OnSearchText(const QString& text) {
    if (text.isEmpty()) {
        EndSearch();
        return;
    }
    // The hits come from the built pattern, while the exact match below compares the text as
    // typed.
    std::u16string pattern = org::BuildSearchPattern(text.toStdU16String(), org::PatternStyle::ContactPicker);
    std::list<tagContactInfo> found;
    if (m_query) m_query(3029, &pattern, &found);
    const std::string typed = text.toUtf8().toStdString();
    auto exact = std::find_if(found.begin(), found.end(), [&](const tagContactInfo& c) {
        return c.chinesename == typed || c.account == typed || c.mobilephone == typed;
    });
    // The first contact whose name, account or mobile number equals the typed text moves to the
    // top; splice only relinks the node, so the other hits keep their order.
    if (exact != found.end()) found.splice(found.begin(), found, exact);
    const bool wasHidden = !m_searchShown;
    m_source->hide();
    m_results->show();
    m_searchShown = true;
    // This must come before clear(), which deletes the hit m_last may point to. An entry picked in
    // the group tree stays remembered.
    if (m_last && m_last->treeWidget() == m_results) m_last = nullptr;
    m_results->clear();
    for (const tagContactInfo& c : found) {
        const QString name = FromUtf8(c.chinesename);
        const QString account = c.account.empty() ? QString() : Lang("contact.info.account") + FromUtf8(c.account);
        const QString mobile =
            c.mobilephone.empty() ? QString() : Lang("contact.info.mobile") + FromUtf8(c.mobilephone);
        QString line = name;
        if (!account.isEmpty() && !mobile.isEmpty()) line = QStringLiteral("%1(%2,%3)").arg(name, account, mobile);
        else if (!account.isEmpty() || !mobile.isEmpty()) line = QStringLiteral("%1(%2)").arg(name, account + mobile);
        NewItem(m_results, nullptr, line, SexImage(c), KIND_CONTACT, c.ulContactID);
    }
    if (wasHidden || !m_results->currentItem())
        if (QTreeWidgetItem* first = m_results->topLevelItem(0)) m_results->setCurrentItem(first);
}

// Returns true when the key is used up. Enter is swallowed too, so typing it in the search box
// does not reach the dialog's default button.
bool CDlgMobileMsgSelMem::OnSearchKey(int key) {
    if (key == Qt::Key_Escape) {
        m_search->clear();
        // Clearing a box that is already empty sends no textChanged, so the search is ended here
        // as well.
        EndSearch();
        return true;
    }
    if (key != Qt::Key_Up && key != Qt::Key_Down) return key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!m_searchShown) return false;
    const int n = m_results->topLevelItemCount();
    if (n == 0) return true;
    int at = m_results->currentItem() ? m_results->indexOfTopLevelItem(m_results->currentItem()) : -1;
    // The selection wraps around. With 3 hits, Up from row 0 or from no row goes to row 2, and
    // Down from row 2 goes to row 0.
    if (key == Qt::Key_Up) at = at <= 0 ? n - 1 : at - 1;
    else at = at < 0 || at >= n - 1 ? 0 : at + 1;
    QTreeWidgetItem* item = m_results->topLevelItem(at);
    m_results->setCurrentItem(item);
    // Remembering the row lets the add button take a hit reached by the arrow keys without a
    // click.
    m_last = item;
    return true;
}

bool CDlgMobileMsgSelMem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_search && event->type() == QEvent::KeyPress)
        if (OnSearchKey(static_cast<QKeyEvent*>(event)->key())) return true;
    return CQZDlgEx::eventFilter(watched, event);
}

// Rebuilds m_chosen from the rows in their order, reading each contact afresh; one that can no
// longer be read drops out.
void CDlgMobileMsgSelMem::OnOk() {
    m_chosen.clear();
    for (int i = 0; i < m_chosenTree->topLevelItemCount(); ++i) {
        uint32_t id = IdOf(m_chosenTree->topLevelItem(i));
        tagContactInfo c;
        if (m_query && m_query(3028, &id, &c)) m_chosen.push_back(c);
    }
    // Queued, so the callback runs from the event loop after close() below has returned. Qt drops
    // the call if the owner is destroyed before then.
    if (m_owner && m_told) QMetaObject::invokeMethod(m_owner.data(), m_told, Qt::QueuedConnection);
    close();
}

// m_chosen keeps its earlier content and the owner is not told.
void CDlgMobileMsgSelMem::OnCancel() { close(); }

void CDlgMobileMsgSelMem::Layout() {
    const int w = width(), h = height();
    // Two equal columns with an 80 pixel gap for the buttons. At width 448 each is 174 wide, at x
    // 10 and 264; the 60 pixel buttons start at 194, 10 pixels from either side.
    const int half = (w - 100) / 2;
    m_searchLabel->setGeometry(10, 34, 60, 22);
    m_search->setGeometry(70, 34, w - 80, 22);
    m_fromLabel->setGeometry(10, 62, half, 18);
    m_haveLabel->setGeometry(w - 10 - half, 62, half, 18);
    // Both left trees get the same frame, so switching between groups and hits moves nothing. The
    // lower bound keeps the height from going negative in a window under 126 pixels high.
    const QRect frame(10, 82, half, std::max(0, h - 82 - 44));
    m_source->setGeometry(frame);
    m_results->setGeometry(frame);
    m_chosenTree->setGeometry(w - 10 - half, 82, half, frame.height());
    m_add->setGeometry(20 + half, 82 + frame.height() / 2 - 30, 60, 24);
    m_remove->setGeometry(20 + half, 82 + frame.height() / 2 + 6, 60, 24);
    m_ok->setGeometry(w - 170, h - 34, 75, 24);
    m_cancel->setGeometry(w - 88, h - 34, 75, 24);
}

void CDlgMobileMsgSelMem::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    Layout();
}

}  // namespace talkhub::history
