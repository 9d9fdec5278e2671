// The address-book panel and its server loop.
#include "contact/ContactWnd.h"

#include <algorithm>
#include <list>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QXmlStreamReader>

#include "contact/ContactCard.h"
#include "contact/ContactDB.h"
#include "contact/ContactMail.h"
#include "contact/DlgCardImExport.h"
#include "contact/DlgContactExport.h"
#include "contact/ContactInfo.h"
#include "ContactLog.h"
#include "contact/ContactModule.h"
#include "contact/DlgContactType.h"
#include "contact/ContactPacket.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBOrgRecords.h"

namespace {

// On the main tree this role holds the row's serial, the key of m_names, m_items and m_hasMobile;
// on the search list it holds the contact id itself. Code that reads it has to know which tree the
// item is in.
constexpr int kSerialRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
// A row's name is this prefix followed by the id in decimal, so group 5 is ContactType~*5; NameOf
// splits it again at ~*.
const char16_t* const kTypeName = u"ContactType~*";
const char16_t* const kContactName = u"Contact~*";

QString FromUtf8(const std::string& s) { return QString::fromStdString(s); }

QString ProgramFolder() {
    CQZSkin* skin = CQZSkin::GetInstance();
    if (skin && !skin->m_strAppPath.isEmpty()) return skin->m_strAppPath;
    return QCoreApplication::applicationDirPath();
}

// The word of the key in every shipped language's info.xml.
void ReadLangWords(const QString& root, const QLatin1String& key, std::set<std::string>& out) {
    QDir languages(root + QStringLiteral("/Languages"));
    for (const QString& folder : languages.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(languages.filePath(folder + QStringLiteral("/info.xml")));
        if (!file.open(QIODevice::ReadOnly)) continue;
        QXmlStreamReader xml(&file);
        // Every start element in turn, however deep.
        while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::Invalid) {
            if (xml.isStartElement() && xml.name() == QLatin1String("TextInfo") &&
                xml.attributes().value(QLatin1String("name")) == key) {
                const std::string word = xml.attributes().value(QLatin1String("value")).toString().toStdString();
                // An empty word in the set would make a contact without sexinfo match it in
                // IsFemale.
                if (!word.empty()) out.insert(word);
            }
        }
    }
}

}  // namespace

// The order of the steps matters. LoadTree comes last because it needs the icons, the female
// words, the opened store and the finished m_tree.
CContactWnd::CContactWnd(ContactModule* module, QWidget* parent) : QWidget(parent), m_module(module) {
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("contact.search"));
    m_edit->setPlaceholderText(contact::LangText("contact.editsearch"));
    m_edit->setClearButtonEnabled(true);
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, &CContactWnd::OnEditTextChange);
    connect(m_edit, &QLineEdit::returnPressed, this, &CContactWnd::OnEditReturn);

    const QString folder = ProgramFolder();
    static const char* const kIcons[6] = {"icon_index1_3_type_open.ico", "icon_index1_3_type_close.ico",
                                          "icon_index1_2_boy.ico",       "icon_index1_2_girl.ico",
                                          "mobilephone.ico",             "mobilephoneon.ico"};
    // Fixed slots used by number elsewhere: 0 open group, 1 closed group, 2 contact, 3 female
    // contact, 4 phone icon, 5 phone icon under the pointer.
    for (int i = 0; i < 6; ++i) m_icons[i] = QIcon(folder + QStringLiteral("/Res/IM/") + QLatin1String(kIcons[i]));

    if (m_module) {
        tagUserInfo user;
        if (m_module->Host() && m_module->Host()->Query("QZ", 1032, nullptr, &user))
            m_account = FromUtf8(user.account).toStdU16String();
    }

    // sexinfo may hold a code or a word, and a record may have been written under another
    // interface language. The set therefore starts with 1 and gains the current word and those of
    // the shipped languages; m_maleWords is built alike from 0.
    m_femaleWords.insert("1");
    const QString current = contact::LangText("talkhub.userbaseinfo.female");
    if (!current.isEmpty()) m_femaleWords.insert(current.toStdString());
    ReadLangWords(folder, QLatin1String("talkhub.userbaseinfo.female"), m_femaleWords);
    m_maleWords.insert("0");
    const QString male = contact::LangText("talkhub.userbaseinfo.male");
    if (!male.isEmpty()) m_maleWords.insert(male.toStdString());
    ReadLangWords(folder, QLatin1String("talkhub.userbaseinfo.male"), m_maleWords);

    if (CContactDBManager* db = CContactDBManager::GetInstance()) {
        const std::u16string path = m_module ? m_module->GetUserPath() : std::u16string();
        // Nothing is put between the user folder and the file name, so the folder has to end in
        // its own separator.
        const std::string file = (QString::fromStdU16String(path) + QStringLiteral("contact.db")).toStdString();
        db->Open(path.empty() ? std::string() : file);
    }

    m_tree = new CContactTree(this);
    m_tree->setObjectName(QStringLiteral("contact.tree"));
    m_tree->SetItemRightIconWidth(40);
    m_tree->setRootIsDecorated(false);  // the group's own picture shows whether it is open
    m_tree->SetMobileIcons(m_icons[4], m_icons[5]);
    m_tree->hasMobile = [this](HTREEITEM item) { return HasMobile(item); };
    m_tree->setStyleSheet(QStringLiteral("QTreeView::item { height: 20px; }"));
    m_search = new CContactTree(this);
    m_search->setObjectName(QStringLiteral("contact.searchlist"));
    m_search->setRootIsDecorated(false);
    m_search->setStyleSheet(QStringLiteral("QTreeView::item { height: 24px; }"));
    m_search->hide();
    for (CContactTree* t : {m_tree, m_search}) t->installEventFilter(this);
    connect(m_tree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { OnMainClick(item, QApplication::keyboardModifiers()); });
    connect(m_search, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { OnSearchClick(item, QApplication::keyboardModifiers()); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        SetCurrent(item);
        auto [kind, id] = NameOf(item);
        tagContactInfo c;
        tagContactTypeInfo g;
        CContactDBManager* db = CContactDBManager::GetInstance();
        if (kind == u"Contact" && db && db->GetContactInfoByID(&c, id)) OpenContactWindow(&c);
        // Group 0, the default group, does not open for editing on a double click.
        if (kind == u"ContactType" && id != 0 && db && db->GetContactTypeInfoByID(&g, id)) OpenGroupDialog(&g);
    });
    for (CContactTree* t : {m_tree, m_search}) {
        t->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(t, &QWidget::customContextMenuRequested, this, [this, t](const QPoint& pos) {
            HTREEITEM item = t->itemAt(pos);
            if (!item) {
                if (t == m_tree) ContextMenu(std::u16string(), 0, false);
                return;
            }
            // A right click on an unselected row selects that row alone; on a selected one the
            // selection stays, so the menu can act on several rows.
            if (!item->isSelected()) t->SelectRange(item, item, true);
            SetCurrent(item);
            const bool several = t->selectedItems().size() >= 2;
            if (t == m_search) {
                ContextMenu(u"Contact", item->data(0, kSerialRole).toUInt(), several);
            } else {
                auto [kind, id] = NameOf(item);
                ContextMenu(kind, id, several);
            }
        });
    }
    m_tree->dropRule = [this](HTREEITEM drag, HTREEITEM target) { return DropRule(drag, target); };
    m_tree->moveByDrop = [this](HTREEITEM drag, HTREEITEM target) { MoveByDrop(drag, target); };
    m_btnAdd = new QPushButton(QStringLiteral("+"), this);
    m_btnAdd->setObjectName(QStringLiteral("1003"));
    m_btnAdd->setToolTip(contact::LangText("contact.addcontact"));
    m_btnTools = new QPushButton(QStringLiteral("\u2261"), this);
    m_btnTools->setObjectName(QStringLiteral("1002"));
    m_btnTools->setToolTip(contact::LangText("contact.eximport"));
    for (QPushButton* b : {m_btnAdd, m_btnTools}) {
        b->setFlat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_btnAdd, &QPushButton::clicked, this, [this] { OpenContactWindow(nullptr); });
    connect(m_btnTools, &QPushButton::clicked, this, [this] { ToolsMenu(); });
    // Menus are run through this callback and the chosen action comes back from it, null when the
    // menu is dismissed; ContextMenu and ToolsMenu treat an empty callback as nothing chosen.
    trackMenu = [](QMenu* menu, const QPoint& at) { return menu->exec(at); };
    LoadTree();
}

// Commits a transaction left open by BeginDrain: its zero timer is bound to this object and does
// not fire once the panel is gone.
CContactWnd::~CContactWnd() { EndDrain(); }

// Builds a pattern for CContactDBManager::FindContact, with % as the wildcard and * accepted for
// it. The last character picks the mode: " or - keeps the text without extra wildcards, ' or +
// puts % before each character, and otherwise % goes between two neighbouring consonants. So zs
// becomes z%s, zs+ becomes %z%s and zs- becomes zs.
std::u16string CContactWnd::BuildPattern(const std::u16string& input) {
    if (input.empty()) return u"~!@#$^&*(";
    std::u16string text = input;
    std::replace(text.begin(), text.end(), u'*', u'%');
    enum { Exact, Scattered, Initials } mode = Initials;
    const char16_t last = text.back();
    if (last == u'"' || last == u'-') {
        mode = Exact;
        text.pop_back();
    } else if (last == u'\'' || last == u'+') {
        mode = Scattered;
        text.pop_back();
    }
    text = QString::fromStdU16String(text).toLower().toStdU16String();
    auto consonant = [](char16_t c) {
        return c >= u'b' && c <= u'z' && c != u'e' && c != u'i' && c != u'o' && c != u'u' && c != u'v';
    };
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (mode == Scattered)
            out += u'%';
        else if (mode == Initials && i > 0 && consonant(c) && consonant(text[i - 1]))
            out += u'%';
        out += c;
    }
    return out.empty() ? text : out;
}

bool CContactWnd::IsFemale(const tagContactInfo& record) const { return m_femaleWords.count(record.sexinfo) != 0; }

// Gives 1 for female, 0 for male and -1 for a text in neither set; a word found in both counts as
// female because that set is asked first.
int CContactWnd::SexOf(const std::string& stored) const {
    if (m_femaleWords.count(stored)) return 1;
    return m_maleWords.count(stored) ? 0 : -1;
}

// NewMainItem hands out serials from 1, so 0 stands for no item.
uint64_t CContactWnd::SerialOf(HTREEITEM item) const {
    return item ? item->data(0, kSerialRole).toULongLong() : 0;
}

// Splits a stored name, so ContactType~*5 gives ContactType and 5. An unknown item gives an empty
// kind and 0. Since the default group also has id 0, callers must test the kind and not the id
// alone.
std::pair<std::u16string, uint32_t> CContactWnd::NameOf(HTREEITEM item) const {
    if (!item) return {};
    auto it = m_names.find(SerialOf(item));
    if (it == m_names.end()) return {};
    const std::u16string& name = it->second;
    const size_t mark = name.find(u"~*");
    if (mark == std::u16string::npos) return {name, 0};
    const QString digits = QString::fromStdU16String(name.substr(mark + 2));
    return {name.substr(0, mark), static_cast<uint32_t>(digits.toULongLong())};
}

// Called from drawRow while painting, so it looks in a map filled by SetContactLook instead of
// asking the store.
bool CContactWnd::HasMobile(HTREEITEM item) const {
    auto it = m_hasMobile.find(SerialOf(item));
    return it != m_hasMobile.end() && it->second;
}

int CContactWnd::ImageOf(HTREEITEM item) { return item ? item->data(0, kImageRole).toInt() : -1; }

void CContactWnd::SetImage(HTREEITEM item, int image) {
    item->setData(0, kImageRole, image);
    item->setIcon(0, m_icons[image]);
}

// Serial 0 asks for a new number and records the name under it. A caller that passes an old
// serial, as ApplyContact does on a group change, keeps the number, so m_names and m_currentSerial
// still fit the new row.
HTREEITEM CContactWnd::NewMainItem(HTREEITEM parent, const QString& label, int image, const std::u16string& name,
                                   uint64_t serial) {
    auto* item = new QTreeWidgetItem(QStringList{label});
    if (parent)
        parent->addChild(item);
    else
        m_tree->addTopLevelItem(item);
    if (serial == 0) {
        serial = ++m_counter;
        m_names[serial] = name;
    }
    item->setData(0, kSerialRole, QVariant::fromValue<qulonglong>(serial));
    // Reset even for a reused serial; SetContactLook has to follow for a contact to set the phone
    // flag.
    m_hasMobile[serial] = false;
    m_items[serial] = item;
    if (name.rfind(kContactName, 0) == 0) {
        const uint32_t id = QString::fromStdU16String(name.substr(std::u16string(kContactName).size())).toUInt();
        auto [from, to] = m_contactSerials.equal_range(id);
        // A row that moves keeps its serial and comes through here again; the test keeps the pair
        // from being entered twice.
        if (std::none_of(from, to, [serial](const auto& e) { return e.second == serial; }))
            m_contactSerials.emplace(id, serial);
    }
    SetImage(item, image);
    return item;
}

// Needs an item that already has its serial from NewMainItem, since the phone flag is stored under
// it.
void CContactWnd::SetContactLook(HTREEITEM item, const tagContactInfo& record) {
    item->setText(0, FromUtf8(record.chinesename));
    m_hasMobile[SerialOf(item)] = !record.mobilephone.empty();
    SetImage(item, IsFemale(record) ? 3 : 2);
}

// Without a store the tree stays empty. The store hands over record pointers, and this method
// deletes each after use.
void CContactWnd::LoadTree() {
    CContactDBManager* db = CContactDBManager::GetInstance();
    if (!db) return;
    m_tree->setUpdatesEnabled(false);
    std::vector<tagContactTypeInfo*> groups;
    db->GetContactTypeInfo(groups);
    bool first = true;
    for (tagContactTypeInfo* g : groups) {
        // Groups start with the open picture; those after the first are then closed and given
        // picture 1, which leaves the first one open.
        HTREEITEM gi = NewMainItem(nullptr, QString::fromStdU16String(db->GetContactTypeName(g)), 0,
                                   kTypeName + std::u16string(QString::number(g->typeid_).toStdU16String()));
        std::vector<tagContactInfo*> contacts;
        db->GetContactInfo(contacts, static_cast<uint32_t>(g->typeid_));
        for (tagContactInfo* c : contacts) {
            HTREEITEM ci = NewMainItem(gi, QString(), 2,
                                       kContactName + QString::number(c->ulContactID).toStdU16String());
            SetContactLook(ci, *c);
            delete c;
        }
        if (!first) {
            gi->setExpanded(false);
            SetImage(gi, 1);
        }
        first = false;
        delete g;
    }
    m_tree->setUpdatesEnabled(true);
    if (HTREEITEM top = m_tree->topLevelItem(0)) {
        top->setExpanded(true);
        SetImage(top, 0);
    }
}

// Clearing the tree deletes the items that m_items points to, so the maps are emptied with it.
// Serials restart at 1, and NewMainItem overwrites the old names as the numbers come round again.
void CContactWnd::ReloadTree() {
    m_tree->clear();
    m_hasMobile.clear();
    m_items.clear();
    m_contactSerials.clear();
    m_counter = 0;
    LoadTree();
}

// The records in out belong to the caller, who deletes them; pointers already in out are dropped
// without being freed. A selected group on the main tree contributes the contacts it holds.
void CContactWnd::GetSelectedContacts(std::vector<tagContactInfo*>& out) {
    out.clear();
    CContactDBManager* db = CContactDBManager::GetInstance();
    if (!db) return;
    if (m_searchMode) {
        for (HTREEITEM item : m_search->selectedItems()) {
            auto* c = new tagContactInfo;
            if (db->GetContactInfoByID(c, item->data(0, kSerialRole).toUInt()))
                out.push_back(c);
            else
                delete c;
        }
        return;
    }
    for (HTREEITEM item : m_tree->selectedItems()) {
        auto [kind, id] = NameOf(item);
        if (kind == u"Contact") {
            auto* c = new tagContactInfo;
            if (db->GetContactInfoByID(c, id))
                out.push_back(c);
            else
                delete c;
        } else if (kind == u"ContactType") {
            db->GetContactInfo(out, id);
        }
    }
}

namespace {
// The first window centred on the screen's available area, later ones 10 pixels right and
// down from the last-opened one, kept inside the area.
void Cascade(QWidget* wnd, QWidget* last, bool centreFirst) {
    const QScreen* screen = wnd->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QPoint at;
    if (last) {
        // Puts the two centres 10 pixels apart whatever the sizes. A last window 400 wide at x 100
        // and a new one 300 wide give 100 + 50 + 10 = 160, so the centres lie at 300 and 310.
        at = last->pos() + QPoint((last->width() - wnd->width()) / 2 + 10, (last->height() - wnd->height()) / 2 + 10);
    } else if (centreFirst) {
        at = area.center() - QPoint(wnd->width() / 2, wnd->height() / 2);
    } else {
        return;
    }
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow; a window wider than the area ends up at its left edge.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - wnd->width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - wnd->height())));
    wnd->move(at);
}
}  // namespace

// A null record opens the window for a new contact. Callers pass records from their own stack, so
// the window must not keep the pointer after SetContactInfo. The new window joins m_editWnds after
// Cascade, which needs back() to be the one opened before.
void CContactWnd::OpenContactWindow(const tagContactInfo* record) {
    auto* wnd = new CContactInfo(this);
    wnd->SetOwner(this);
    wnd->show();
    wnd->SetContactInfo(record);
    Cascade(wnd, m_editWnds.empty() ? nullptr : m_editWnds.back(), true);
    m_editWnds.push_back(wnd);
    wnd->raise();
    wnd->activateWindow();
}

void CContactWnd::OpenGroupDialog(const tagContactTypeInfo* group) {
    auto* dlg = new CDlgContactType(this);
    dlg->SetOwner(this);
    dlg->show();
    dlg->SetContactType(group);
    Cascade(dlg, m_groupDlgs.empty() ? nullptr : m_groupDlgs.back(), false);
    m_groupDlgs.push_back(dlg);
    dlg->raise();
    dlg->activateWindow();
}

// Forgets the pointer without deleting the window. It has to run before the window is destroyed,
// because the next OpenContactWindow reads the size and position of the last entry.
void CContactWnd::RemoveEditWindow(CContactInfo* wnd) {
    m_editWnds.erase(std::remove(m_editWnds.begin(), m_editWnds.end(), wnd), m_editWnds.end());
}

void CContactWnd::RemoveGroupDialog(CDlgContactType* dlg) {
    m_groupDlgs.erase(std::remove(m_groupDlgs.begin(), m_groupDlgs.end(), dlg), m_groupDlgs.end());
}

// The parts in brackets depend on what is filled in: name(account,mobile), name(account),
// name(mobile) or the bare name. The multi-argument arg replaces the markers in one pass, so a
// percent sign with a digit inside a name is not taken for a marker.
QString CContactWnd::SearchLabel(const tagContactInfo& r) {
    const QString name = FromUtf8(r.chinesename);
    const QString account = r.account.empty() ? QString() : contact::LangText("contact.info.account") + FromUtf8(r.account);
    const QString mobile =
        r.mobilephone.empty() ? QString() : contact::LangText("contact.info.mobile") + FromUtf8(r.mobilephone);
    if (!account.isEmpty() && !mobile.isEmpty()) return QStringLiteral("%1(%2,%3)").arg(name, account, mobile);
    if (account.isEmpty() && mobile.isEmpty()) return name;
    return QStringLiteral("%1(%2%3)").arg(name, account, mobile);
}

// Asks isHidden rather than isVisible, since a child of a panel not yet shown is not visible but
// may still be set to show. Leaving search mode also empties the list.
void CContactWnd::SettleShownTree() {
    if (m_searchMode) {
        if (m_search->isHidden()) {
            m_tree->hide();
            m_search->show();
        }
    } else if (m_tree->isHidden() || !m_search->isHidden()) {
        m_search->clear();
        m_search->hide();
        m_tree->show();
    }
}

void CContactWnd::OnEditTextChange(const QString& input) {
    const QString hint = contact::LangText("contact.editsearch");
    const QString text = !hint.isEmpty() && input == hint ? QString() : input;
    CContactDBManager* db = CContactDBManager::GetInstance();
    if (text.isEmpty() || !db) {
        m_searchMode = false;
        SettleShownTree();
        return;
    }
    m_searchMode = true;
    std::list<tagContactInfo> found;
    db->FindContact(QString::fromStdU16String(BuildPattern(text.toStdU16String())).toStdString(), found);
    const std::string typed = text.toStdString();
    // A contact whose name, account or mobile number equals the typed text is moved to the top by
    // splice, so OnEditReturn opens it when nothing is selected.
    auto exact = std::find_if(found.begin(), found.end(), [&](const tagContactInfo& c) {
        return c.chinesename == typed || c.account == typed || c.mobilephone == typed;
    });
    if (exact != found.end()) found.splice(found.begin(), found, exact);
    SettleShownTree();
    m_search->clear();
    // The remembered contact belongs to the previous results, so the arrow keys start afresh.
    m_hasCurrentSearch = false;
    for (const tagContactInfo& c : found) {
        auto* item = new QTreeWidgetItem(QStringList{SearchLabel(c)});
        item->setData(0, kSerialRole, c.ulContactID);
        const int image = IsFemale(c) ? 3 : 2;
        item->setData(0, kImageRole, image);
        item->setIcon(0, m_icons[image]);
        m_search->addTopLevelItem(item);
    }
}

// Remembers a serial or a contact id instead of the pointer, because rows are deleted and rebuilt
// by server packets; CurrentItem looks the row up again.
void CContactWnd::SetCurrent(HTREEITEM item) {
    if (!item) return;
    if (item->treeWidget() == m_search) {
        m_currentSearchId = item->data(0, kSerialRole).toUInt();
        m_hasCurrentSearch = true;
    } else {
        m_currentSerial = SerialOf(item);
    }
}

// Gives null when the remembered row no longer exists, so callers must test it.
HTREEITEM CContactWnd::CurrentItem() const {
    if (m_searchMode) return m_hasCurrentSearch ? FindSearchItem(m_currentSearchId) : nullptr;
    if (m_currentSerial == 0) return nullptr;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if (SerialOf(*it) == m_currentSerial) return *it;
    return nullptr;
}

void CContactWnd::OnEditReturn() {
    if (!m_searchMode || m_search->topLevelItemCount() == 0) return;
    const auto selected = m_search->selectedItems();
    HTREEITEM item = selected.isEmpty() ? m_search->topLevelItem(0) : selected.first();
    SetCurrent(item);
    tagContactInfo c;
    if (CContactDBManager* db = CContactDBManager::GetInstance())
        if (db->GetContactInfoByID(&c, item->data(0, kSerialRole).toUInt())) OpenContactWindow(&c);
}

void CContactWnd::OnEditEscape() { m_edit->clear(); }

void CContactWnd::OnEditArrowUp() {
    const int n = m_search->topLevelItemCount();
    if (!m_searchMode || n == 0) return;
    HTREEITEM current = CurrentItem();
    if (!current) current = m_search->topLevelItem(0);
    const int i = m_search->indexOfTopLevelItem(current);
    // Wraps at the top: with three rows, row 0 leads to row 2. Without a current row the top one
    // is assumed, so the first press of Up goes to the last row.
    HTREEITEM target = m_search->topLevelItem(i > 0 ? i - 1 : n - 1);
    m_search->SelectRange(target, target, true);
    SetCurrent(target);
}

void CContactWnd::OnEditArrowDown() {
    const int n = m_search->topLevelItemCount();
    if (!m_searchMode || n == 0) return;
    HTREEITEM current = CurrentItem();
    const int i = current ? m_search->indexOfTopLevelItem(current) : -1;
    // Wraps at the bottom, and without a current row starts at row 0, so the first press of Down
    // selects the top result.
    HTREEITEM target = m_search->topLevelItem(current && i + 1 < n ? i + 1 : 0);
    m_search->SelectRange(target, target, true);
    SetCurrent(target);
}

void CContactWnd::OnMainClick(HTREEITEM item, Qt::KeyboardModifiers modifiers) {
    if (!item) return;
    HTREEITEM current = m_searchMode ? nullptr : CurrentItem();
    // Clicking under a different parent reduces the selection to the clicked row, so Ctrl clicks
    // do not build a selection across two groups.
    if (current && current->parent() != item->parent()) {
        m_tree->SelectRange(item, item, true);
        m_tree->SetSelectItemNull();
    }
    SetCurrent(item);
    auto [kind, id] = NameOf(item);
    if (kind == u"ContactType" && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier))) {
        if (item->childCount() > 0) {
            const bool open = !item->isExpanded();
            item->setExpanded(open);
            SetImage(item, open ? 0 : 1);
        } else {
            // An empty group has nothing to expand; the picture alone changes between 0 and 1.
            SetImage(item, ImageOf(item) == 1 ? 0 : 1);
        }
    }
    // The hover area's short message comes with the card sending.
}

void CContactWnd::OnSearchClick(HTREEITEM item, Qt::KeyboardModifiers modifiers) {
    if (!item) return;
    SetCurrent(item);
    if (!(modifiers & (Qt::ShiftModifier | Qt::ControlModifier))) m_search->SetSelectItemNull();
}

HTREEITEM CContactWnd::FindTypeItem(uint32_t typeId) const {
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        HTREEITEM item = m_tree->topLevelItem(i);
        auto [kind, id] = NameOf(item);
        if (kind == u"ContactType" && id == typeId) return item;
    }
    return nullptr;
}

HTREEITEM CContactWnd::FindContactItem(uint32_t contactId, uint32_t typeId) const {
    HTREEITEM group = FindTypeItem(typeId);
    if (!group) return nullptr;
    // Through the index of contact items instead of a scan of the group's children.
    auto [from, to] = m_contactSerials.equal_range(contactId);
    for (auto it = from; it != to; ++it) {
        auto item = m_items.find(it->second);
        // Serials of deleted rows stay in m_contactSerials and are filtered out because m_items no
        // longer has them. Whoever deletes a row of the main tree must therefore erase it from
        // m_items first, or this line would follow a dangling pointer.
        if (item != m_items.end() && item->second->parent() == group) return item->second;
    }
    return nullptr;
}

HTREEITEM CContactWnd::FindSearchItem(uint32_t contactId) const {
    for (int i = 0; i < m_search->topLevelItemCount(); ++i) {
        HTREEITEM item = m_search->topLevelItem(i);
        if (item->data(0, kSerialRole).toUInt() == contactId) return item;
    }
    return nullptr;
}

// True means that the message was handed to the module, not that the receiver accepted it, since
// the module's own result is dropped. With checkOnline an offline user sees a box and nothing is
// sent.
bool CContactWnd::SendToTalkhub(uint32_t id, int32_t param1, void* param2, bool checkOnline) {
    if (!m_module) return false;
    if (checkOnline && !m_module->IsOnline()) {
        contact::Prompter().Show(this, "offline.do.waining", contact::IPrompter::Ok);
        return false;
    }
    m_module->SendToTalkhub(static_cast<int>(id), param1, param2);
    return true;
}

// The meaning of wParam and lParam depends on the message. Messages that went through the module's
// queue arrive with both set to 0, so the cases that expect a pointer test it before use.
intptr_t CContactWnd::WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    ++m_handled;
    CContactDBManager* db = CContactDBManager::GetInstance();
    switch (msg) {
    case 3029:
        if (lParam) OnServerPacket(reinterpret_cast<const CCmdPacket*>(lParam));
        return 1;
    case 4125:
        if (!lParam) return 0;
        ApplyContact(*reinterpret_cast<const tagContactInfo*>(lParam));
        ChangeNotice(0);
        return 0;
    case 4126:
        if (!lParam) return 0;
        ApplyContactType(*reinterpret_cast<const tagContactTypeInfo*>(lParam));
        ChangeNotice(1);
        return 0;
    case 4127:
        if (!lParam || !db) return 0;
        {
            // InsertContactInfo takes a pointer to a changeable record, so it gets a copy. This
            // message writes to the store and leaves the tree as it is.
            tagContactInfo copy = *reinterpret_cast<const tagContactInfo*>(lParam);
            db->InsertContactInfo(&copy, false);
        }
        ChangeNotice(0);
        return 0;
    case 4128:
    case 4129: {
        // These carry the id in wParam; a queued one (both 0) would remove nothing sensible.
        const uint32_t id = static_cast<uint32_t>(wParam);
        if (id == 0) return 0;
        if (msg == 4128) {
            tagContactInfo stored;
            uint32_t group = 0;
            // Read before the deletion, because FindContactItem needs the group and the record is
            // gone afterwards; a contact unknown to the store is looked for in group 0.
            if (db && db->GetContactInfoByID(&stored, id)) group = stored.ulContactGroupID;
            DeleteContact(FindContactItem(id, group), id, false, false);
            ChangeNotice(0);
        } else {
            DeleteGroup(FindTypeItem(id), id, false, false, false, false, false);
            ChangeNotice(1);
        }
        return 0;
    }
    case 4130: {
        if (!lParam || !m_module) return 0;
        const tagContactInfo& record = *reinterpret_cast<const tagContactInfo*>(lParam);
        // wParam picks the action: 1 opens the contact, 2 sends its card to colleagues, 3 exports
        // it, 4 deletes it, 5 sends it as a short message and 6 mails it. Actions 2 and 3 need a
        // permission.
        switch (wParam) {
        case 1: OpenContactWindow(&record); break;
        case 2:
            if (m_module->HasPermission(1068))
                SendCardToColleagues(u"Contact", record.ulContactID, false);
            else
                contact::Prompter().Show(this, "im.msg.noatcl", contact::IPrompter::Ok);
            break;
        case 3:
            if (m_module->HasPermission(1069)) {
                tagContactInfo copy = record;
                std::vector<tagContactInfo*> one{&copy};
                ShowCardExport(one);
            } else {
                contact::Prompter().Show(this, "im.msg.noatcl", contact::IPrompter::Ok);
            }
            break;
        case 4:
            // Yes sends a request; the contact disappears locally when the server's own delete
            // packet arrives.
            if (contact::Prompter().Show(this, "contact.deltede.contactwarning",
                                         contact::IPrompter::YesNo) == 1)
                m_module->SendDeleteContactInfo(record.ulContactID);
            break;
        case 5:
            if (m_module->IsOnline())
                SendCardAsSMS(u"Contact", record.ulContactID, false);
            else
                SendToTalkhub(3025, 0, nullptr, true);
            break;
        case 6: SendCardByMail(u"Contact", record.ulContactID, false); break;
        default: break;
        }
        return 0;
    }
    case 2139:
        if (m_delGroupDlg) m_delGroupDlg->changeskin();
        update();
        return 0;
    default:
        return 0;
    }
}

// Further packets in the same pass find m_draining set and join the open transaction. If Begin
// fails the packet is still handled, just outside a shared transaction.
void CContactWnd::BeginDrain() {
    CContactDBManager* db = CContactDBManager::GetInstance();
    if (m_draining || !db || !db->Begin()) return;
    m_draining = true;
    // Packets that arrive in one pass of the event loop share one transaction.
    QTimer::singleShot(0, this, [this] { EndDrain(); });
}

void CContactWnd::EndDrain() {
    if (!m_draining) return;
    m_draining = false;
    if (CContactDBManager* db = CContactDBManager::GetInstance()) db->Commit();
}

// Server packets change the store and the tree here; the Send methods of the module merely ask for
// such changes. A command not listed is ignored, though it still opens a transaction.
void CContactWnd::OnServerPacket(const CCmdPacket* packet) {
    if (!packet) return;
    BeginDrain();
    CContactDBManager* db = CContactDBManager::GetInstance();
    const std::string cmd = packet->GetCmd();
    if (cmd == "S2C_CONTACT_INFO") {
        tagContactInfo r;
        contact::GetContactInfoFromCmdPacket(*packet, r);
        ApplyContact(r);
        ChangeNotice(0);
    } else if (cmd == "S2C_CONTACTTYPE_INFO") {
        tagContactTypeInfo g;
        contact::GetContactTypeFromCmdPacket(*packet, g);
        ApplyContactType(g);
        ChangeNotice(1);
    } else if (cmd == "S2C_CONTACT_CARD") {
        tagContactInfo r;
        contact::GetContactInfoFromCmdPacket(*packet, r);
        // The sender: the IM module keeps one received-card window per sender, named after them.
        r.reserved1 = packet->GetFromUID();
        SendToTalkhub(3227, 0, &r, true);
    } else if (cmd == "S2C_DELETE_CONTACT_INFO") {
        const uint32_t id = packet->GetAttribUL("ulDeleteContactID");
        tagContactInfo stored;
        uint32_t group = 0;
        if (db && db->GetContactInfoByID(&stored, id)) group = stored.ulContactGroupID;
        DeleteContact(FindContactItem(id, group), id, false, false);
        ChangeNotice(0);
    } else if (cmd == "S2C_DELETE_CONTACTTYPE_INFO") {
        const uint32_t id = packet->GetAttribUL("ulDeleteContactTypeID");
        // Quiet: a server packet naming the default group (or none) is refused without the
        // box meant for the user's own deletion, which would wait for them in its own loop.
        DeleteGroup(FindTypeItem(id), id, false, false, true, false, false);
        ChangeNotice(1);
    } else if (cmd == "S2C_UPDATE_TIME") {
        // Stores the stamp under key 1, the one SendUpdateTime reads for the next request. It
        // replaces the 0 that SyncContacts leaves, which marks a download as unfinished.
        if (db) db->UpdateTimeStamp(1, packet->GetAttribUL("updatetime"));
    }
}

// A record with an id updates or adds that contact and its row. Id 0 means a new contact, which
// the store numbers itself and which is then scrolled to and selected. The input is copied because
// the new id is written into the record.
void CContactWnd::ApplyContact(const tagContactInfo& input) {
    CContactDBManager* db = CContactDBManager::GetInstance();
    if (!db) return;
    tagContactInfo record = input;
    const uint32_t group = record.ulContactGroupID;
    if (record.ulContactID != 0) {
        const uint32_t id = record.ulContactID;
        tagContactInfo stored;
        // Must be read before InsertContactInfo replaces the stored group. An unknown contact
        // gives 0: with group 5 it takes the second branch, finds no old row and gets a new
        // serial; with group 0 it takes the first branch and a row is added there.
        const uint32_t oldGroup = db->GetContactInfoByID(&stored, id) ? stored.ulContactGroupID : 0;
        db->InsertContactInfo(&record, false);
        const std::u16string name = kContactName + QString::number(id).toStdU16String();
        if (oldGroup == group) {
            if (HTREEITEM item = FindContactItem(id, group)) {
                SetContactLook(item, record);
            } else if (HTREEITEM gi = FindTypeItem(group)) {
                SetContactLook(NewMainItem(gi, QString(), 2, name), record);
            }
        } else {
            HTREEITEM gi = FindTypeItem(group);
            uint64_t serial = 0;
            if (HTREEITEM old = FindContactItem(id, oldGroup)) {
                // The serial is taken over, so a moved contact that was current stays current. The
                // m_items entry goes before the item it points to.
                serial = SerialOf(old);
                m_items.erase(serial);
                delete old;
            }
            // Without a row for the new group the contact remains in the store but is not shown.
            if (gi) SetContactLook(NewMainItem(gi, QString(), 2, name, serial), record);
        }
        if (m_searchMode)
            if (HTREEITEM si = FindSearchItem(id)) si->setText(0, SearchLabel(record));
        return;
    }
    const uint32_t id = db->InsertContactInfo(&record, true);
    if (id == 0) return;
    record.ulContactID = id;
    HTREEITEM item = NewMainItem(FindTypeItem(group), QString(), 2, kContactName + QString::number(id).toStdU16String());
    SetContactLook(item, record);
    m_tree->scrollToItem(item);
    m_tree->SelectRange(item, item, true);
    SetCurrent(item);
}

void CContactWnd::ApplyContactType(const tagContactTypeInfo& input) {
    CContactDBManager* db = CContactDBManager::GetInstance();
    if (!db) return;
    tagContactTypeInfo record = input;
    uint32_t id = 0;
    // -1 marks a group without an id; the store assigns one and returns it, with 0 for failure.
    // Any other id is written as given, and its row is renamed if there is one.
    if (record.typeid_ == -1) {
        id = db->InsertContactType(&record, true);
        if (id == 0) return;
        record.typeid_ = static_cast<int32_t>(id);
    } else {
        db->InsertContactType(&record, false);
        id = static_cast<uint32_t>(record.typeid_);
        if (HTREEITEM item = FindTypeItem(id)) {
            item->setText(0, QString::fromStdU16String(db->GetContactTypeName(&record)));
            return;
        }
    }
    // Reached by a new group and by a known id without a row; the row is added at the end with the
    // closed picture.
    NewMainItem(nullptr, QString::fromStdU16String(db->GetContactTypeName(&record)), 1,
                kTypeName + QString::number(id).toStdU16String());
}

// Runs in two phases. With ask it questions the user and sends requests, changing nothing locally.
// Without ask, as on a server packet, it removes the contact from the store and from the trees and
// selects the next row.
bool CContactWnd::DeleteContact(HTREEITEM item, uint32_t contactId, bool ask, bool several) {
    CContactDBManager* db = CContactDBManager::GetInstance();
    if (ask) {
        if (!m_module || !db) return false;
        if (!several) {
            if (contact::Prompter().Show(this, "contact.deltede.contactwarning", contact::IPrompter::YesNo) != 1)
                return false;
            tagContactInfo c;
            if (!db->GetContactInfoByID(&c, contactId)) return false;
            return m_module->SendDeleteContactInfo(c.ulContactID) != 0;
        }
        CContactTree* shown = m_searchMode ? m_search : m_tree;
        const QList<QTreeWidgetItem*> selected = shown->selectedItems();
        const QString text = contact::LangText("contact.deltedes.contactwarning")
                                 .replace(QStringLiteral("%d"), QString::number(selected.size()));
        if (contact::Prompter().ShowText(this, text, contact::IPrompter::YesNo) != 1) return false;
        for (QTreeWidgetItem* s : selected) {
            uint32_t id = 0;
            if (m_searchMode) {
                id = s->data(0, kSerialRole).toUInt();
            } else {
                auto [kind, cid] = NameOf(s);
                if (kind != u"Contact") continue;
                id = cid;
            }
            tagContactInfo c;
            if (!db->GetContactInfoByID(&c, id)) continue;
            // The first refused request ends the loop; those already sent are not taken back.
            if (m_module->SendDeleteContactInfo(c.ulContactID) == 0) return false;
        }
        return true;
    }
    if (db) db->DeleteContactInfoByID(contactId);
    HTREEITEM next = nullptr;
    // The row after i, or null after the last one, as child and topLevelItem give null for an
    // index past the end.
    auto nextOf = [](HTREEITEM i) -> HTREEITEM {
        QTreeWidget* t = i->treeWidget();
        QTreeWidgetItem* p = i->parent();
        const int at = p ? p->indexOfChild(i) : t->indexOfTopLevelItem(i);
        return p ? p->child(at + 1) : t->topLevelItem(at + 1);
    };
    if (item && item->treeWidget() == m_tree) {
        // The neighbour is found before the deletion, since a deleted item has no index. In search
        // mode the neighbour comes from the search list instead.
        if (!m_searchMode) next = nextOf(item);
        // Erased while the item still exists, because SerialOf reads the serial from it.
        m_hasMobile.erase(SerialOf(item));
        m_items.erase(SerialOf(item));
        delete item;
    }
    if (m_searchMode) {
        if (HTREEITEM si = FindSearchItem(contactId)) {
            next = nextOf(si);
            delete si;
        }
    }
    if (next) {
        next->treeWidget() == m_search ? m_search->SelectRange(next, next, true)
                                       : m_tree->SelectRange(next, next, true);
        SetCurrent(next);
    }
    return true;
}

void CContactWnd::ShowDelGroupDialog(const std::vector<uint32_t>& ids) {
    if (!m_delGroupDlg) {
        m_delGroupDlg = new CDlgConfirmDelGroup(this);
        m_delGroupDlg->SetOwner(this);
        m_delGroupDlg->Create();
    }
    m_delGroupDlg->SetGroupIDs(ids);
    m_delGroupDlg->show();
    const QPoint centre = mapToGlobal(rect().center());
    m_delGroupDlg->move(centre - QPoint(m_delGroupDlg->width() / 2, m_delGroupDlg->height() / 2));
    m_delGroupDlg->raise();
    m_delGroupDlg->activateWindow();
}

// The flags choose one of several paths. several opens the confirmation dialog for the selected
// groups; ask without quiet opens it for this one; ask with quiet sends the delete requests chosen
// by deleteGroup and deleteContacts; without ask the group is removed locally. Group 0 is refused
// on the single-group paths.
bool CContactWnd::DeleteGroup(HTREEITEM item, uint32_t typeId, bool ask, bool several, bool quiet, bool deleteGroup,
                              bool deleteContacts) {
    if (several) {
        std::vector<uint32_t> ids;
        for (QTreeWidgetItem* s : m_tree->selectedItems()) {
            auto [kind, id] = NameOf(s);
            if (kind == u"ContactType") ids.push_back(id);
        }
        ShowDelGroupDialog(ids);
        return true;
    }
    if (typeId == 0) {
        if (!quiet) contact::Prompter().Show(this, "contact.deltedefaultgroup", contact::IPrompter::Ok);
        return false;
    }
    if (ask && !quiet) {
        ShowDelGroupDialog({typeId});
        return true;
    }
    if (ask) {
        CContactDBManager* db = CContactDBManager::GetInstance();
        if (!m_module || !db) return false;
        if (deleteGroup) {
            tagContactTypeInfo g;
            if (!db->GetContactTypeInfoByID(&g, typeId)) return false;
            if (m_module->SendDeleteContactType(uint32_t(g.typeid_)) == 0) return false;
        }
        if (deleteContacts) {
            std::vector<tagContactInfo*> contacts;
            db->GetContactInfo(contacts, typeId);
            bool ok = true;
            for (tagContactInfo* c : contacts) {
                // After a failed request the loop goes on just to free the remaining records.
                if (ok && m_module->SendDeleteContactInfo(c->ulContactID) == 0) ok = false;
                delete c;
            }
            if (!ok) return false;
        }
        return true;
    }
    CContactDBManager* db = CContactDBManager::GetInstance();
    if (typeId == 0) return false;  // the default group stays
    if (db) db->DeleteContactTypeInfoByID(typeId);
    // The store is changed even when the group has no row; false then tells that no row was
    // removed.
    if (!item) return false;
    m_tree->setUpdatesEnabled(false);
    // The store keeps the group's contacts under the default group: show them there.
    HTREEITEM home = FindTypeItem(0);
    // Deleting an item deletes its children, so they are taken out first.
    const QList<QTreeWidgetItem*> children = item->takeChildren();
    if (home) {
        home->addChildren(children);
    } else {
        // With no default group to take them, the rows are deleted, and their m_items entries
        // before them, while SerialOf can still read them.
        for (QTreeWidgetItem* child : children) m_items.erase(SerialOf(child));
        qDeleteAll(children);
    }
    m_items.erase(SerialOf(item));
    delete item;
    m_tree->setUpdatesEnabled(true);
    return true;
}

// A full download empties the local book first and so happens only when online; offline the data
// stays, and with checkConnection the user is told and nothing is sent. Without download just the
// changes since the stored stamp are asked for.
void CContactWnd::SyncContacts(bool download, bool checkConnection) {
    if (!m_module) return;
    CContactDBManager* db = CContactDBManager::GetInstance();
    if (m_module->IsOnline() && download && db) {
        db->ClearAllContactData();
        // A download that breaks off must not leave the old stamp: the next sync would then
        // ask only for changes and never bring back what the emptying removed.
        db->UpdateTimeStamp(1, 0);
        ReloadTree();
    }
    if (checkConnection && !m_module->IsOnline()) {
        contact::Prompter().Show(this, "contact.warning.notconnectserver", contact::IPrompter::Ok);
        return;
    }
    m_module->SendUpdateTime(download);
}

// contactId 0 stands for the current selection, which is how RunMenuCommand calls it for several
// rows. The rows do not move here but when the server sends the changed contacts back.
void CContactWnd::MoveToGroup(uint32_t contactId, uint32_t typeId) {
    if (!m_module) return;
    CContactDBManager* db = CContactDBManager::GetInstance();
    if (contactId != 0) {
        tagContactInfo c;
        if (db && db->GetContactInfoByID(&c, contactId)) {
            c.ulContactGroupID = typeId;
            m_module->SendAddContactInfo(c);
        }
        return;
    }
    std::vector<tagContactInfo*> selected;
    GetSelectedContacts(selected);
    for (tagContactInfo* c : selected) {
        c->ulContactGroupID = typeId;
        m_module->SendAddContactInfo(*c);
        delete c;
    }
}

// Gives the undivided name, and an empty one for a null item. A group has no parent, so DropRule
// may pass item->parent() without a test.
std::u16string CContactWnd::FullName(HTREEITEM item) const {
    if (!item) return {};
    auto it = m_names.find(SerialOf(item));
    return it == m_names.end() ? std::u16string() : it->second;
}

int CContactWnd::DropRule(HTREEITEM drag, HTREEITEM target) const {
    if (!drag || !target) return 0;
    return contact::DropKind(FullName(drag), FullName(drag->parent()), FullName(target), FullName(target->parent()));
}

// Relies on DropRule for the kinds: contactItem is a contact, and target is a group or a contact
// in another group. It asks the server for the change and leaves the tree alone.
void CContactWnd::MoveByDrop(HTREEITEM contactItem, HTREEITEM target) {
    if (!m_module || !contactItem || !target) return;
    // A contact target gives its group.
    HTREEITEM groupItem = NameOf(target).first == u"Contact" ? target->parent() : target;
    if (!groupItem) return;
    const uint32_t contactId = NameOf(contactItem).second;
    const uint32_t groupId = NameOf(groupItem).second;
    tagContactInfo c;
    CContactDBManager* db = CContactDBManager::GetInstance();
    if (!db || !db->GetContactInfoByID(&c, contactId)) return;
    c.ulContactGroupID = groupId;
    m_module->SendAddContactInfo(c);
}

void CContactWnd::resizeEvent(QResizeEvent*) {
    const QRect r = rect();
    // The top 51 pixels are laid out by hand: the field takes rows 3 to 24, the buttons 28 to 49,
    // and the trees start at 51. In a panel 300 wide, right() is 299, so the buttons begin at 251
    // and 275.
    m_edit->setGeometry(r.left() + 5, 3, r.width() - 9, 22);
    m_tree->setGeometry(r.left(), 51, r.width(), r.height() - 51);
    m_search->setGeometry(r.left(), 51, r.width(), r.height() - 51);
    m_btnAdd->setGeometry(r.right() - 48, 28, 22, 22);
    m_btnTools->setGeometry(r.right() - 24, 28, 22, 22);
    SettleShownTree();
}

void CContactWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // 51 is the height resizeEvent leaves above the trees, so the two values must change together.
    p.fillRect(QRect(0, 0, width(), 51), QColor(0xE8, 0xEF, 0xF7));
    p.setPen(QColor(0x20, 0x30, 0x40));
    QString title = contact::LangText("contact.title");
    p.drawText(QRect(0, 30, width(), 20), Qt::AlignCenter, title);
}

bool CContactWnd::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == m_edit) {
        switch (key->key()) {
        // Returning true keeps these keys from the line edit; other keys fall through to it.
        case Qt::Key_Up: OnEditArrowUp(); return true;
        case Qt::Key_Down: OnEditArrowDown(); return true;
        case Qt::Key_Escape: OnEditEscape(); return true;
        default: break;
        }
    } else if (watched == m_tree) {
        HTREEITEM caret = m_tree->currentItem();
        if (caret && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            SetCurrent(caret);
            auto [kind, id] = NameOf(caret);
            CContactDBManager* db = CContactDBManager::GetInstance();
            tagContactInfo c;
            tagContactTypeInfo g;
            if (kind == u"Contact" && db && db->GetContactInfoByID(&c, id)) OpenContactWindow(&c);
            if (kind == u"ContactType" && db && db->GetContactTypeInfoByID(&g, id)) OpenGroupDialog(&g);
        } else if (caret && key->key() == Qt::Key_Delete) {
            DeleteCurrentItem(m_tree->selectedItems().size() >= 2);
        }
    } else if (watched == m_search && m_searchMode && key->key() == Qt::Key_Delete) {
        if (HTREEITEM current = CurrentItem()) DeleteContact(current, current->data(0, kSerialRole).toUInt(), true, false);
    }
    return QWidget::eventFilter(watched, event);
}

// ---- menus ----

std::vector<contact::MenuEntry> CContactWnd::MenuFor(const std::u16string& kind, uint32_t id, bool several) const {
    contact::MenuInput in;
    in.id = id;
    in.searchMode = m_searchMode;
    in.permission = [this](int item) { return m_module && m_module->HasPermission(item); };
    // Several selected rows take precedence over the kind of the clicked row, which still goes
    // into clickedIsContact.
    if (several)
        in.kind = contact::MenuKind::Selection;
    else if (kind == u"Contact")
        in.kind = contact::MenuKind::Contact;
    else if (kind == u"ContactType")
        in.kind = contact::MenuKind::Group;
    else if (kind.empty())
        in.kind = contact::MenuKind::Empty;
    else
        return {};
    in.clickedIsContact = kind == u"Contact";
    CContactDBManager* db = CContactDBManager::GetInstance();
    // Groups are loaded just when a contact was clicked; MoveToGroup later receives the id of the
    // chosen one.
    if (db && in.clickedIsContact && (in.kind == contact::MenuKind::Contact || in.kind == contact::MenuKind::Selection)) {
        tagContactInfo c;
        if (db->GetContactInfoByID(&c, id)) in.ownGroup = c.ulContactGroupID;
        std::vector<tagContactTypeInfo*> groups;
        db->GetContactTypeInfo(groups);
        for (tagContactTypeInfo* g : groups) {
            in.groups.push_back({uint32_t(g->typeid_), QString::fromStdU16String(db->GetContactTypeName(g))});
            delete g;
        }
    }
    return contact::BuildMenu(in);
}

namespace {
// The entries as menu actions: the command in the action's data, the group id beside it.
void FillMenu(QMenu* menu, const std::vector<contact::MenuEntry>& entries) {
    for (const contact::MenuEntry& e : entries) {
        if (e.IsSeparator()) {
            menu->addSeparator();
            continue;
        }
        // An entry with a key shows the translated text; one without shows its own text as it is.
        const QString text = e.key.empty() ? e.text : contact::LangText(e.key.c_str());
        if (!e.sub.empty()) {
            QMenu* sub = menu->addMenu(text);
            FillMenu(sub, e.sub);
            continue;
        }
        QAction* a = menu->addAction(text);
        a->setData(e.command);
        a->setProperty("groupId", QVariant::fromValue<uint>(e.groupId));
        a->setEnabled(e.enabled);
    }
}
}  // namespace

void CContactWnd::ContextMenu(const std::u16string& kind, uint32_t id, bool several) {
    const QPoint at = QCursor::pos();
    const std::vector<contact::MenuEntry> entries = MenuFor(kind, id, several);
    if (entries.empty()) return;
    // The same m_menu serves each popup, so it is destroyed and created again first.
    // ChangeMenuItem runs after FillMenu, for the menu itself and then for its direct submenus.
    m_menu.DestroyMenu();
    m_menu.ReInit();
    m_menu.CreatePopupMenu();
    QMenu* menu = m_menu.GetSafeHmenu();
    FillMenu(menu, entries);
    // Applies to the selection menu; put back to 25 once it closes, because m_menu is reused by
    // the next popup.
    if (several) m_menu.SetItemAddWidth(30);
    m_menu.ChangeMenuItem(menu);
    for (QAction* a : menu->actions())
        if (a->menu()) m_menu.ChangeMenuItem(a->menu());
    QAction* chosen = trackMenu ? trackMenu(menu, at) : nullptr;
    if (several) m_menu.SetItemAddWidth(25);
    if (!chosen || !chosen->isEnabled()) return;
    RunMenuCommand(kind, id, several, chosen->data().toInt(), chosen->property("groupId").toUInt());
}

void CContactWnd::ToolsMenu() {
    const QPoint at = QCursor::pos();
    contact::MenuInput in;
    in.kind = contact::MenuKind::Tools;
    in.permission = [this](int item) { return m_module && m_module->HasPermission(item); };
    m_menu.DestroyMenu();
    m_menu.ReInit();
    m_menu.CreatePopupMenu();
    QMenu* menu = m_menu.GetSafeHmenu();
    FillMenu(menu, contact::BuildMenu(in));
    m_menu.ChangeMenuItem(menu);
    QAction* chosen = trackMenu ? trackMenu(menu, at) : nullptr;
    if (!chosen || !chosen->isEnabled()) return;
    // These numbers belong to the tools menu alone: 1 and 2 open import and export, 3 asks for
    // changes and 4 downloads the whole book anew.
    switch (chosen->data().toInt()) {
    case 1: OpenExchangeDialog(true); break;
    case 2: OpenExchangeDialog(false); break;
    case 3: SyncContacts(false, true); break;
    case 4: SyncContacts(true, true); break;
    default: break;
    }
}

// The same number means different things in different menus: 4 deletes a selection, opens the
// exchange dialog for export from empty space, edits a group and sends a message to a contact. The
// numbers must therefore match the entries that BuildMenu makes for the same kind.
void CContactWnd::RunMenuCommand(const std::u16string& kind, uint32_t id, bool several, int command,
                                 uint32_t groupId) {
    CContactDBManager* db = CContactDBManager::GetInstance();
    // In search mode the current item holds a contact id; on the main tree DeleteCurrentItem finds
    // out whether it is a contact or a group.
    auto deleteCommand = [&](bool many) {
        HTREEITEM current = CurrentItem();
        if (m_searchMode) {
            if (current) DeleteContact(current, current->data(0, kSerialRole).toUInt(), true, many);
        } else {
            DeleteCurrentItem(many);
        }
    };
    // Tested first because this command means the same for one contact and for a selection; 0
    // tells MoveToGroup to use the selection.
    if (command == contact::kMoveToGroupCommand) {
        MoveToGroup(several ? 0 : id, groupId);
        return;
    }
    if (several) {
        switch (command) {
        case 1: SendSMS(kind, id, true); break;
        case 2:
        case 6: SendCards(kind, id, true, 1); break;
        case 7: SendCards(kind, id, true, 2); break;
        case 8: SendCards(kind, id, true, 3); break;
        case 3: {
            std::vector<tagContactInfo*> records;
            GetSelectedContacts(records);
            // The records are freed right after this returns, so the dialog must not hold on to
            // the pointers.
            ShowCardExport(records);
            for (tagContactInfo* r : records) delete r;
            break;
        }
        case 4: deleteCommand(true); break;
        default: break;
        }
        return;
    }
    if (kind.empty()) {
        switch (command) {
        case 1: OpenContactWindow(nullptr); break;
        case 2: OpenGroupDialog(nullptr); break;
        case 5: SendSMS(kind, id, false); break;
        case 3: OpenExchangeDialog(true); break;
        case 4: OpenExchangeDialog(false); break;
        case 6: SyncContacts(false, true); break;
        case 7: SyncContacts(true, true); break;
        default: break;
        }
    } else if (kind == u"ContactType") {
        switch (command) {
        case 6: {
            tagContactInfo blank;
            blank.ulContactGroupID = id;
            OpenContactWindow(&blank);
            break;
        }
        case 3: OpenGroupDialog(nullptr); break;
        case 4: {
            tagContactTypeInfo g;
            if (id != 0 && db && db->GetContactTypeInfoByID(&g, id)) OpenGroupDialog(&g);
            break;
        }
        case 8: SendCards(kind, id, false, 1); break;
        case 9: {
            std::vector<tagContactInfo*> records;
            GetSelectedContacts(records);
            ShowCardExport(records);
            for (tagContactInfo* r : records) delete r;
            break;
        }
        case 7: SendSMS(kind, id, false); break;
        case 5: deleteCommand(false); break;
        default: break;
        }
    } else if (kind == u"Contact") {
        tagContactInfo c;
        const bool found = db && db->GetContactInfoByID(&c, id);
        switch (command) {
        case 1:
            if (found) OpenContactWindow(&c);
            break;
        case 3:
        case 8: SendCards(kind, id, false, 1); break;
        case 9: SendCards(kind, id, false, 2); break;
        case 10: SendCards(kind, id, false, 3); break;
        case 5:
            if (found) {
                std::vector<tagContactInfo*> one{&c};
                ShowCardExport(one);
            }
            break;
        case 4: SendSMS(kind, id, false); break;
        case 2: deleteCommand(false); break;
        default: break;
        }
    }
}

void CContactWnd::DeleteCurrentItem(bool several) {
    HTREEITEM current = CurrentItem();
    if (!current || m_searchMode) return;
    auto [kind, id] = NameOf(current);
    if (kind == u"Contact") DeleteContact(current, id, true, several);
    // With quiet off this leads to the confirmation dialog, or for a single group 0 to the box
    // that refuses.
    if (kind == u"ContactType") DeleteGroup(current, id, true, several, false, false, false);
}

void CContactWnd::SendCards(const std::u16string& kind, uint32_t id, bool several, int how) {
    switch (how) {
    case 1: SendCardToColleagues(kind, id, several); break;
    case 2:
        // Sending as a short message needs the server.
        if (!(m_module && m_module->IsOnline())) {
            contact::Prompter().Show(this, "offline.do.waining", contact::IPrompter::Ok);
            return;
        }
        SendCardAsSMS(kind, id, several);
        break;
    case 3: SendCardByMail(kind, id, several); break;
    default: break;
    }
}

// Returns copies, so callers have nothing to free. kind is that of the clicked row and filters the
// selection: with a contact clicked, selected groups are skipped, and with a group clicked and
// groups set, selected groups are expanded and contacts skipped. With groups off, a group gives an
// empty result.
std::vector<tagContactInfo> CContactWnd::CollectContacts(const std::u16string& kind, uint32_t id, bool several,
                                                         bool groups) {
    std::vector<tagContactInfo> out;
    CContactDBManager* db = CContactDBManager::GetInstance();
    if (!db) return out;
    auto one = [&](uint32_t contactId) {
        tagContactInfo c;
        // A contact that cannot be read still adds a blank record, so callers have to cope with
        // empty fields.
        if (!db->GetContactInfoByID(&c, contactId)) c = tagContactInfo();
        out.push_back(std::move(c));
    };
    auto group = [&](uint32_t typeId) {
        std::vector<tagContactInfo*> list;
        db->GetContactInfo(list, typeId);
        for (tagContactInfo* c : list) {
            out.push_back(std::move(*c));
            delete c;
        }
    };
    const bool contacts = kind == u"Contact";
    const bool types = groups && kind == u"ContactType";
    if (!several) {
        if (contacts) one(id);
        if (types) group(id);
        return out;
    }
    if (!contacts && !types) return out;
    if (m_searchMode) {
        if (contacts)
            for (HTREEITEM item : m_search->selectedItems()) one(item->data(0, kSerialRole).toUInt());
        return out;
    }
    for (HTREEITEM item : m_tree->selectedItems()) {
        auto [itemKind, itemId] = NameOf(item);
        if (contacts && itemKind == u"Contact") one(itemId);
        if (types && itemKind == u"ContactType") group(itemId);
    }
    return out;
}

// Joins the numbers with commas, so contacts with 111 and 222 give 111,222; contacts without a
// mobile number are skipped. With none left the request still goes out, with an empty phone list
// and openWindow set.
void CContactWnd::SendSMS(const std::u16string& kind, uint32_t id, bool several) {
    if (!m_module || !m_module->HasPermission(1058)) {
        contact::Prompter().Show(this, "im.msg.noatcl", contact::IPrompter::Ok);
        return;
    }
    tagMobileMsgRequest request;
    for (const tagContactInfo& c : CollectContacts(kind, id, several, true)) {
        if (c.mobilephone.empty()) continue;
        if (!request.phone.empty()) request.phone += u',';
        request.phone += QString::fromStdString(c.mobilephone).toStdU16String();
    }
    request.openWindow = true;
    SendToTalkhub(3025, 0, &request, true);
}

// Passes ids, not records: contacts 12 and 15 go as 12,15, and the first parameter is 1 when the
// clicked row was a group and 0 otherwise. The text lives in ids on this stack, so it is valid
// just for the duration of the call.
void CContactWnd::SendCardToColleagues(const std::u16string& kind, uint32_t id, bool several) {
    std::u16string ids;
    if (several) {
        const QList<HTREEITEM> items = m_searchMode ? m_search->selectedItems() : m_tree->selectedItems();
        for (HTREEITEM item : items) {
            const uint32_t itemId = m_searchMode ? item->data(0, kSerialRole).toUInt() : NameOf(item).second;
            if (!ids.empty()) ids += u',';
            ids += QString::number(itemId).toStdU16String();
        }
    } else {
        ids = QString::number(id).toStdU16String();
    }
    // The IM module reads a wide text of its own, not a string object.
    SendToTalkhub(3225, kind == u"ContactType" ? 1 : 0, const_cast<char16_t*>(ids.c_str()), true);
}

// Makes a line per contact with name, mobile number and, where filled in, main phone and mail
// address, separated by spaces. Groups are not expanded, since CollectContacts is called with
// groups off.
void CContactWnd::SendCardAsSMS(const std::u16string& kind, uint32_t id, bool several) {
    tagMobileMsgRequest request;
    for (const tagContactInfo& c : CollectContacts(kind, id, several, false)) {
        QString line = FromUtf8(c.chinesename) + QLatin1Char(' ') + FromUtf8(c.mobilephone);
        if (!c.mainphone.empty()) line += QLatin1Char(' ') + FromUtf8(c.mainphone);
        if (!c.emailaddr.empty()) line += QLatin1Char(' ') + FromUtf8(c.emailaddr);
        request.text += (line + QStringLiteral("\r\n")).toStdU16String();
    }
    request.openWindow = true;
    SendToTalkhub(3025, 0, &request, true);
}

void CContactWnd::SendCardByMail(const std::u16string& kind, uint32_t id, bool several) {
    const QString folder = contact::CardMailFolder();
    if (folder.isEmpty()) {
        contact::Prompter().Show(this, "contact.warning.createfilefail", contact::IPrompter::Ok);
        return;
    }
    // The steps depend on each other: the folder is set before the contacts are added, Export runs
    // next, and then GetFileList collects the files for SendMail.
    CContactCardConvertor convertor;
    convertor.SetPath(folder, true);
    for (const tagContactInfo& c : CollectContacts(kind, id, several, false)) convertor.AddContact(c);
    convertor.Export(this);
    std::vector<QString> files;
    convertor.GetFileList(files);
    contact::SendMail(this, files);
}

// The dialog is made once and kept, so each call hands it the new records before showing it. It is
// centred after show, when its size is settled.
void CContactWnd::ShowCardExport(const std::vector<tagContactInfo*>& records) {
    if (!m_cardDlg) m_cardDlg = new CDlgCardImExport(this);
    m_cardDlg->SetExportContacts(records);
    m_cardDlg->show();
    if (const QScreen* screen = m_cardDlg->screen())
        m_cardDlg->move(screen->availableGeometry().center() - m_cardDlg->rect().center());
    m_cardDlg->raise();
    m_cardDlg->activateWindow();
}

// Import and export share one dialog; SwitchMode comes last and sets which side is shown, on a
// reused dialog too.
void CContactWnd::OpenExchangeDialog(bool import) {
    if (!m_exchangeDlg) m_exchangeDlg = new CDlgContactExport(this, this);
    m_exchangeDlg->Create();
    m_exchangeDlg->show();
    if (const QScreen* screen = m_exchangeDlg->screen())
        m_exchangeDlg->move(screen->availableGeometry().center() - m_exchangeDlg->rect().center());
    m_exchangeDlg->raise();
    m_exchangeDlg->activateWindow();
    m_exchangeDlg->SwitchMode(import);
}
