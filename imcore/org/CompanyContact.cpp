/*
 * Shows the organisation's departments and their members, and beside them the groups and contacts
 * of the personal address book, in one window with two tabs. A click in a tree remembers the node
 * and refills the list of that tab, while a search result replaces the rows until it is withdrawn
 * and the remembered department or group is shown again. Rows carry copies of their records, from
 * which double clicks and context menus work; what the user chooses leaves through the engine or
 * the callbacks in m_road. OnInitDialog must have run before the tabs and the personal tree can be
 * used.
 */
#include "CompanyContact.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>
#include <QTreeWidget>

#include <algorithm>
#include <list>

#include "TreeDepart.h"
#include "qzbase/AppLog.h"
#include "talkhub/TalkhubModule.h"
#include "qzbase/ImageList.h"
#include "qzbase/TreeIcons.h"
#include "qzui/CoolMenu.h"
#include "qzui/MultiTree.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinTreeCtrl.h"
#include "qzui/Splitters.h"
#include "qzui/WndMsg.h"
#include "skin/SmallControls.h"
#include "skin/TabSheet.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"

namespace talkhub::org {

namespace {

QString Lang(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key)); }
QString Utf8(const std::string& s) { return QString::fromStdString(s); }

constexpr int kSignedInQuery = 1042;
// The int answers to these two host queries must be 1 to allow sending or exporting a card; a zero
// return from the query itself counts as a refusal.
constexpr int kSendCardQuery = 1068;
constexpr int kExportCardQuery = 1069;
constexpr int kPermSms = 1058;
constexpr int kPermAddContacts = 1067;
constexpr int kColumnWidths[6] = {100, 80, 140, 80, 60, 120};
constexpr int kFixedColumns = 530;
constexpr int kGroupImage = 14, kGroupSelectedImage = 15;

// One direction flag per list, for the life of the process.
bool g_companyDescending = false;
bool g_personalDescending = false;

// The column numbers must match the header labels and the cells that AddUserRow fills. Column 0
// and unknown columns give the name. Column 6 is the record's own department, so sorting ignores a
// long name shown in the cell.
const std::string& UserField(const tagUserInfo& u, int column) {
    switch (column) {
    case 1: return u.mobile;
    case 2: return u.email;
    case 3: return u.telephone;
    case 4: return u.shortno;
    case 5: return u.position;
    case 6: return u.depart;
    default: return u.realname;
    }
}

// Same contract for the personal list: 1 to 3 follow the cells of AddContactRow, and everything
// else falls back to the name.
const std::string& ContactField(const tagContactInfo& c, int column) {
    switch (column) {
    case 1: return c.mobilephone;
    case 2: return c.emailaddr;
    case 3: return c.company;
    default: return c.chinesename;
    }
}

// A row of a list with its own copy of the record; sorts by the record's field of the column
// as byte strings.
template <typename Record, const std::string& (*Field)(const Record&, int)>
class RecordRow : public QTreeWidgetItem {
public:
    explicit RecordRow(const Record& record) : record(record) {}
    // The cast is unchecked, so a list may hold rows of one record type only. Bytes are compared,
    // not numbers or a language's alphabet: "10" sorts before "9", and "Z" before "a".
    bool operator<(const QTreeWidgetItem& other) const override {
        const int c = treeWidget() ? treeWidget()->sortColumn() : 0;
        return Field(record, c) < Field(static_cast<const RecordRow&>(other).record, c);
    }
    Record record;
};
using UserRow = RecordRow<tagUserInfo, UserField>;
using ContactRow = RecordRow<tagContactInfo, ContactField>;

void SetupList(QTreeWidget* list, int id) {
    list->setObjectName(QString::number(id));
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setIconSize(QSize(16, 16));
    list->header()->setSectionsClickable(true);
    // RecalcLayout sets the width of the company list's last column itself; a stretching header
    // would override it.
    list->header()->setStretchLastSection(false);
    // With this policy Qt emits customContextMenuRequested, which the constructor connects to the
    // right-click handlers.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setStyleSheet(QStringLiteral("QTreeWidget { gridline-color: #d0d0d0; }"
                                       "QTreeView::item { border-right: 1px solid #e0e0e0;"
                                       " border-bottom: 1px solid #e0e0e0; }"
                                       "QTreeView::item:selected { background: #cfe3f7; color: black; }"));
}

QColor SkinColour(COLORREF c, QColor fallback) { return c != QZ_CLR_NONE ? QZColorToQColor(c) : fallback; }

void AddEntry(QMenu& menu, unsigned id, const char* key) { SetCoolActionCommand(menu.addAction(Lang(key)), id); }

// Passes over entries that open a submenu. The callers use the result without a null test, so they
// may ask only for plain entries they have just added and not replaced.
QAction* ActionOf(QMenu& menu, unsigned id) {
    for (QAction* a : menu.actions())
        if (!a->menu() && CoolActionCommand(a) == id) return a;
    return nullptr;
}

}  // namespace

// The sex may be stored as the code "1" or as the word for female in the current language; any
// other text, an empty one included, counts as not female.
bool IsFemaleContact(const tagContactInfo& contact) {
    return contact.sexinfo == "1" || contact.sexinfo == Lang("talkhub.userbaseinfo.female").toStdString();
}

// Contacts without a number are left out before the comma is written, so "111", "" and "222" give
// "111,222", and no numbers at all give an empty text.
std::u16string JoinMobileNumbers(const std::vector<tagContactInfo>& contacts) {
    QString out;
    for (const tagContactInfo& c : contacts) {
        if (c.mobilephone.empty()) continue;
        if (!out.isEmpty()) out += QLatin1Char(',');
        out += Utf8(c.mobilephone);
    }
    return out.toStdU16String();
}

// Pure arithmetic on the sizes passed in, without touching a widget. Example: a client area of 780
// x 520, caption 30, splitter at 180,32 and 6 wide, tab height 24 with an address book. The bottom
// B is 518, the trees start at y 62 and are 456 high, each tab is 86 wide, the search box starts
// at x 500, and the lists start at 186,62 with 588 x 454.
tagCompanyLayout CompanyLayout(const tagCompanyLayoutIn& in) {
    tagCompanyLayout r;
    const int L = in.splitter.left(), T = in.splitter.top(), R = in.splitter.left() + in.splitter.width();
    const int W = in.client.width(), H = in.client.height();
    // The splitter's top normally lies 2 below the caption, which makes B the client height less
    // 2: 32 + 520 - 30 - 4 = 518.
    const int B = T + H - in.caption - 4;
    // A very small window would give negative sizes here and below, hence the lower bound of 0.
    r.splitter = QRect(L, T, in.splitter.width(), std::max(0, B - T));
    int treeTop = T + 5;
    if (in.addressBook) {
        r.tabs = QRect(6, T + 5, std::max(0, L - 6), in.tabHeight + 1);
        r.tabWidth = L / 2 - 4;
        treeTop = T + in.tabHeight + 6;
    }
    r.trees = QRect(6, treeTop, std::max(0, L - 6), std::max(0, B - treeTop));
    r.search = QRect(W - 280, T, 278, 30);
    r.sub = QRect(R + 1, T, 129, 30);
    r.longName = QRect(R + 130, T, 129, 30);
    r.lists = QRect(R, T + 30, std::max(0, W - 6 - R), std::max(0, H - 4 - (T + 30)));
    r.departColumn = std::max(0, W - 6 - R - kFixedColumns);
    return r;
}

// The tabs and the personal tree stay null until OnInitDialog makes them; the other controls exist
// from here on. Code that can run earlier has to test those two pointers.
CCompanyContact::CCompanyContact(IImEngine& engine, tagCompanyRoad road, QWidget* parent)
    : CQZDlgEx(IDD, parent),
      m_engine(engine),
      m_road(std::move(road)),
      m_splitter(new CHXSplitter(this)),
      m_tabs(nullptr),
      m_tree(new CTreeDepart(engine, this)),
      m_ptree(nullptr),
      m_filter(new CDlgDepartFilter(engine, m_filterTimers, this)),
      m_list(new QTreeWidget(this)),
      m_plist(new QTreeWidget(this)),
      m_sub(new CCheckBoxEx(this)),
      m_long(new CCheckBoxEx(this)) {
    // The default runs the menu modally and returns the chosen action, or null when the menu is
    // dismissed. Both right-click handlers reach the menu only through this function.
    m_track = [](QMenu& menu, QPoint at) { return menu.exec(at); };
    // The filter is constructed with a reference to the timers, so the link back to the filter can
    // be set only afterwards.
    m_filterTimers.SetPanel(m_filter);
    m_splitter->setObjectName(QString::number(IDC_SPLITTER));
    m_tree->setObjectName(QString::number(IDC_TREE));
    m_sub->setObjectName(QString::number(IDC_SUBMEMBER));
    m_long->setObjectName(QString::number(IDC_LONGDEPART));
    SetupList(m_list, IDC_LIST);
    SetupList(m_plist, IDC_PLIST);
    resize(780, 520);
    QObject::connect(m_sub, &QCheckBox::clicked, this, [this] { OnCheckBox(IDC_SUBMEMBER); });
    QObject::connect(m_long, &QCheckBox::clicked, this, [this] { OnCheckBox(IDC_LONGDEPART); });
    QObject::connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* i) { OnDepartClick(i); });
    QObject::connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnListDoubleClick(); });
    QObject::connect(m_plist, &QTreeWidget::itemDoubleClicked, this, [this] { OnPersonalDoubleClick(); });
    QObject::connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int c) { OnColumnClick(c); });
    QObject::connect(m_plist->header(), &QHeaderView::sectionClicked, this,
                     [this](int c) { OnPersonalColumnClick(c); });
    // A scroll area reports the position relative to its viewport, not to the widget with its
    // header, so the viewport has to do the mapping to the screen.
    QObject::connect(m_list, &QWidget::customContextMenuRequested, this,
                     [this](QPoint p) { OnListRightClick(m_list->viewport()->mapToGlobal(p)); });
    QObject::connect(m_plist, &QWidget::customContextMenuRequested, this,
                     [this](QPoint p) { OnPersonalRightClick(m_plist->viewport()->mapToGlobal(p)); });
}

CCompanyContact::~CCompanyContact() {
    // The filter is a child widget and is destroyed by the base class, after the member
    // m_filterTimers has gone. The two are parted here, while both still exist.
    m_filterTimers.SetPanel(nullptr);
}

// The first call creates the window and later calls bring the same one back with its contents.
// When creation fails, nothing is shown.
void CCompanyContact::Open() {
    if (!IsCreated() && !Create()) return;
    show();
    // Subtracting half the window's own size puts its middle, not its corner, at the middle of the
    // screen area that is free of panels.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    raise();
    activateWindow();
    tagEngineMsg m;
    m.id = EM_SETWINDOWTOP;
    m.widget = this;
    m_engine.SendEngineMsg(m);
}

// Builds what the constructor left out, in an order that matters: images first, then the trees and
// tabs that use them, then the splitter position, then the layout derived from it, and the data
// last.
bool CCompanyContact::OnInitDialog() {
    SetSysbtnStyle(0x111);
    SetTitleImage(0x1000);
    CQZDlgEx::OnInitDialog();
    setWindowTitle(Lang("company.contact.title"));
    QZ_Base::CImageList icons;
    QZ_Base::GetTreeItemImageList(icons);
    // Both trees receive the address of this member, and the rows of both lists index it for their
    // icons. It must therefore live as long as the trees and keep the order of the image list.
    m_images = QZImageListToPixmaps(icons);

    m_tabs = new CTabSheet(this);
    m_tabs->setObjectName(QString::number(IDC_TAB));
    m_tabs->setCursor(Qt::ArrowCursor);
    m_tabs->show();

    const CQZSkin* skin = CQZSkin::GetInstance();
    m_tree->SetImageListEx(&m_images);
    m_tree->setIndentation(8);
    m_tree->setHeaderHidden(true);
    if (skin && skin->m_clrMainDlgBk != QZ_CLR_NONE) m_tree->SetSelectItemBkColor(skin->m_clrMainDlgBk);
    m_tree->SetDepartsOnly(true);
    m_tree->SetPicker(true);
    // Actions the tree asks for arrive at this object, which hands them on to m_road.actions.
    m_tree->SetEngineActions(this);

    m_ptree = new CMultiTree(this);
    m_ptree->setObjectName(QString::number(IDC_PTREE));
    m_ptree->setHeaderHidden(true);
    m_ptree->setIndentation(8);
    m_ptree->SetImageListEx(&m_images);
    if (skin && skin->m_clrMainDlgBk != QZ_CLR_NONE) m_ptree->SetSelectItemBkColor(skin->m_clrMainDlgBk);
    if (skin)
        if (auto f = skin->GetLangFontInfo(1, 1)) m_ptree->setFont(*f);
    m_ptree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QObject::connect(m_ptree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* i) { OnPersonalClick(i); });

    const bool book = m_engine.HasAddressBook();
    if (book) {
        // The order of the pages is fixed: PersonalTab takes selection 1 for the personal tab.
        // Without an address book no page is added, so the window stays with the company list and
        // the tree is shown directly.
        m_tabs->AddPage(Lang("contacttab.company"), m_tree, 5, 1);
        m_tabs->AddPage(Lang("contacttab.personal"), m_ptree, 5, 2);
        m_tabs->SetTabStyle(CTabSheet::TABSTYLE_TOP);
        m_tabs->SetCurSel(0);
    } else {
        m_tabs->hide();
        m_ptree->hide();
        m_tree->show();
    }

    m_list->setColumnCount(7);
    // The order of these labels is that of UserField and AddUserRow; a column added or moved has
    // to change in all three, and in the range check of OnColumnClick.
    m_list->setHeaderLabels({Lang("talkhub.onlinemember.name"), Lang("setting.usercontact.mobile"),
                             Lang("setting.usercontact.email"), Lang("setting.usercontact.phone"),
                             Lang("setting.usercontact.shortnumber"), Lang("company.dlgcard.position"),
                             Lang("talkhub.onlinemember.department")});
    m_plist->setColumnCount(4);
    m_plist->setHeaderLabels({Lang("talkhub.onlinemember.name"), Lang("setting.usercontact.mobile"),
                              Lang("setting.usercontact.email"), Lang("contact.company")});

    m_filter->show();
    m_filter->SetConsumer(this);
    m_filter->SetContactMode(false);

    m_sub->setText(Lang("company.showsubmember"));
    m_long->setText(Lang("company.showlongdepartinfo"));

    m_splitter->BindWithControl(this);
    m_splitter->AddLeftWnd(m_tabs);
    m_splitter->AddRightWnd(m_list);
    m_splitter->AddRightWnd(m_filter);
    m_splitter->AddRightWnd(m_sub);
    m_splitter->AddRightWnd(m_long);
    m_splitter->SetRange(120, 400);
    // RecalcLayout reads the splitter's geometry as its input, so a starting position must be set
    // before it. The 180 lies inside the range of 120 to 400 set above.
    m_splitter->setGeometry(180, m_nTitleBarHeight + 2, 6, std::max(0, height() - m_nTitleBarHeight - 2));

    RecalcLayout();
    // The seventh column is left out because RecalcLayout has just given it its width.
    for (int c = 0; c < 6; ++c) m_list->setColumnWidth(c, kColumnWidths[c]);
    // The client width from the geometry: the viewport is laid out only when shown.
    const int w = std::max(0, m_list->width() - 2 * m_list->frameWidth());
    // Whole percentages that add up to 100; the integer division may leave a few pixels over. A
    // width of 586 gives 117, 117, 146 and 205.
    for (auto [c, pct] : {std::pair{0, 20}, {1, 20}, {2, 25}, {3, 35}}) m_plist->setColumnWidth(c, w * pct / 100);

    InitDepartTree();
    // This fills only the group tree. The contacts are fetched when the personal tab is first
    // shown.
    if (book) LoadContactGroups();
    ShowCurrentList();
    return true;
}

CCheckBoxEx* CCompanyContact::CheckBox(int id) const {
    return id == IDC_SUBMEMBER ? m_sub : id == IDC_LONGDEPART ? m_long : nullptr;
}

void CCompanyContact::RecalcLayout() {
    // A resize can arrive before OnInitDialog has made the tabs, and the layout needs their
    // height.
    if (!m_tabs) return;
    tagCompanyLayoutIn in;
    in.client = rect();
    in.splitter = m_splitter->geometry();
    in.caption = m_nTitleBarHeight;
    in.tabHeight = m_tabs->GetTabHeight();
    in.addressBook = m_engine.HasAddressBook();
    const tagCompanyLayout r = CompanyLayout(in);
    m_splitter->setGeometry(r.splitter);
    if (in.addressBook) {
        m_tabs->setGeometry(r.tabs);
        m_tabs->SetTabWidth(r.tabWidth);
    }
    // The two trees share one rectangle, and so do the two lists further down; visibility alone
    // decides which of each pair is seen. A change to one rectangle therefore holds for both tabs.
    m_tree->setGeometry(r.trees);
    m_ptree->setGeometry(r.trees);
    m_filter->setGeometry(r.search);
    m_sub->setGeometry(r.sub);
    m_long->setGeometry(r.longName);
    m_list->setGeometry(r.lists);
    m_plist->setGeometry(r.lists);
    m_list->setColumnWidth(6, r.departColumn);
}

void CCompanyContact::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    RecalcLayout();
}

// The splitter and the tabs report here. For a tab change lParam says whether the address-book
// groups are to be loaded again. Everything else goes to the base class, and only there can the
// result be written.
bool CCompanyContact::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    if (msg == WM_SPLITTER_MOVED) {
        RecalcLayout();
        return true;
    }
    if (msg == WM_TAB_CHANGE) {
        OnTabChange(lParam);
        return true;
    }
    return CQZDlgEx::OnMessage(msg, wParam, lParam, result);
}

void CCompanyContact::DrawBackGround(QPainter* dc, QRect& rect) {
    if (!dc) return;
    const CQZSkin* skin = CQZSkin::GetInstance();
    dc->fillRect(rect, SkinColour(skin ? skin->m_clrMainDlgBk : QZ_CLR_NONE, palette().color(QPalette::Window)));
    dc->setPen(SkinColour(skin ? skin->m_clrNormalBack : QZ_CLR_NONE, QColor(200, 200, 200)));
    // The line runs in the gap between the title bar and the splitter, which starts 2 below the
    // bar.
    const int y = m_nTitleBarHeight + 1;
    dc->drawLine(1, y, rect.right(), y);
}

void CCompanyContact::changeskin() {
    CQZDlgEx::changeskin();
    if (const CQZSkin* skin = CQZSkin::GetInstance(); skin && skin->m_clrMainDlgBk != QZ_CLR_NONE) {
        m_tree->SetSelectItemBkColor(skin->m_clrMainDlgBk);
        // Null until OnInitDialog has run, unlike the company tree.
        if (m_ptree) m_ptree->SetSelectItemBkColor(skin->m_clrMainDlgBk);
    }
    m_filter->OnSkinChange();
    update();
}

// ---------------------------------------------------------------------------- company tab

void CCompanyContact::InitDepartTree() {
    // Cleared first, so that a failed fill leaves no node marked as shown and the next click on
    // any department is accepted.
    m_companyNode = nullptr;
    uint32_t depart = 0;
    QTreeWidgetItem* node = nullptr;
    if (!m_tree->FillToOwnDepart(false, depart, node)) return;
    // The department id can come without a node; its members are then listed all the same, only
    // with no node selected.
    if (QTreeWidgetItem* item = node) {
        m_tree->scrollToItem(item);
        m_tree->setCurrentItem(item);
        m_companyNode = item;
    }
    ShowDepartMembers(depart);
}

// signedIn is the local user's own state, not the member's: while it is false, each row gets the
// icon of status 4 whatever the record says. longName exchanges the department name for the long
// one from the store.
void CCompanyContact::AddUserRow(const tagUserInfo& user, bool signedIn, const tagUserInfo& me, bool longName) {
    auto* row = new UserRow(user);
    const uint8_t status = signedIn ? user.status : 4;
    const int image = QZ_Base::GetUserItemImage(user.sex, status);
    if (image >= 0 && image < m_images.size()) row->setIcon(0, m_images[image]);
    row->setText(0, Utf8(user.realname));
    // The mobile number is shown only to a role at least as high as the member's: role 2 sees the
    // numbers of roles 1 and 2, while the cell of a role 3 member stays empty.
    if (me.role >= user.role) row->setText(1, Utf8(user.mobile));
    row->setText(2, Utf8(user.email));
    row->setText(3, Utf8(user.telephone));
    row->setText(4, Utf8(user.shortno));
    row->setText(5, Utf8(user.position));
    // Starts as the name in the record, which is what remains when there is no store to ask for
    // the long one.
    std::string depart = user.depart;
    if (longName)
        if (CDBManager* store = m_engine.Store()) store->GetUserDefaultDepartLongName(user.userid, depart);
    row->setText(6, Utf8(depart));
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    // Qt draws a check box only once a state has been set; the flag alone is not enough. The
    // right-click handler collects the ticked rows through this state.
    row->setCheckState(0, Qt::Unchecked);
    m_list->addTopLevelItem(row);
}

void CCompanyContact::ShowDepartMembers(uint32_t departid) {
    // Remembered before anything is loaded, because the check boxes and the end of a search call
    // this method again with the stored id.
    m_departid = departid;
    // Holds back repainting while the rows are replaced; the matching call at the end must be
    // reached on every path, so there is no early return between them.
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    const tagUserInfo me = m_engine.LocalUser();
    std::vector<tagUserInfo> members;
    if (CDBManager* store = m_engine.Store()) {
        // The store returns different record types for the two cases: whole users for a department
        // with everything below it, membership items for the department alone. Both are brought
        // into one vector, so the row code is shared. Without a store the list ends up empty.
        if (m_subMembers) {
            std::list<tagUserInfo> all;
            store->GetAllDepartMemberList(departid, all);
            members.assign(all.begin(), all.end());
        } else {
            std::list<tagDEPART_MEMBER_ITEM> own;
            store->GetDepartMemberItemList(departid, own);
            for (const tagDEPART_MEMBER_ITEM& m : own) members.push_back(m.userinfo);
        }
    }
    for (const tagUserInfo& u : members) {
        int online = 0;
        // The query must both succeed and answer with a value other than 0; a host that does not
        // answer counts as signed out.
        const bool signedIn = m_engine.HostQuery(kSignedInQuery, nullptr, &online) != 0 && online != 0;
        AddUserRow(u, signedIn, me, m_longNames);
    }
    m_list->setUpdatesEnabled(true);
}

// With shown false the department from before the search comes back, since m_departid is not
// changed by a search.
void CCompanyContact::ShowUserSearchResult(const std::vector<tagQueryUser>& users, bool shown) {
    m_searchShown = shown;
    if (!shown) {
        ShowDepartMembers(m_departid);
        return;
    }
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    const tagUserInfo me = m_engine.LocalUser();
    CDBManager* store = m_engine.Store();
    for (const tagQueryUser& hit : users) {
        tagUserInfo u;
        // A hit is used only for its id, and the row is built from the store's full record. Hits
        // the store cannot resolve are dropped, so fewer rows than hits may appear.
        if (!store || !store->GetUserInfo(hit.userid, u, true)) continue;
        int online = 0;
        const bool signedIn = m_engine.HostQuery(kSignedInQuery, nullptr, &online) != 0 && online != 0;
        // Search rows carry the short department name, whatever the check box for long names says.
        AddUserRow(u, signedIn, me, false);
    }
    m_list->setUpdatesEnabled(true);
}

void CCompanyContact::OnCheckBox(int id) {
    CCheckBoxEx* box = CheckBox(id);
    if (!box) return;
    // Only two ids get this far, because CheckBox returned null for the others; "not the first"
    // therefore means the long names.
    bool& flag = id == IDC_SUBMEMBER ? m_subMembers : m_longNames;
    const bool on = box->isChecked();
    // Spares a reload when the box already agrees with the stored flag.
    if (on == flag) return;
    flag = on;
    ShowDepartMembers(m_departid);
}

void CCompanyContact::OnDepartClick(QTreeWidgetItem* node) {
    if (!node || node == m_companyNode) return;
    // With sub-members switched on, a top node would list everyone below it. Under system type 3
    // such a click is ignored, and both the list and the remembered node stay as they were.
    if (!node->parent() && m_engine.SystemType() == 3 && m_subMembers) return;
    const tagDEPART_ITEM* depart = m_tree->Depart(node);
    if (!depart) return;
    // Set only after the checks above, so a refused click does not make the node count as shown.
    m_companyNode = node;
    ShowDepartMembers(depart->departmentid);
}

void CCompanyContact::OnColumnClick(int column) {
    if (column < 0 || column > 6) return;
    m_list->sortItems(column, g_companyDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // The flag is turned after each sort and belongs to the list, not to the column: a click on
    // the name sorts upwards, and a following click on the e-mail column sorts downwards. It also
    // outlives the window.
    g_companyDescending = !g_companyDescending;
}

// Null for a row outside the list. The pointer leads into the row itself, so it is valid only
// until the list is filled again.
const tagUserInfo* CCompanyContact::RowUser(int row) const {
    auto* item = dynamic_cast<UserRow*>(m_list->topLevelItem(row));
    return item ? &item->record : nullptr;
}

void CCompanyContact::OnListDoubleClick() {
    auto* row = dynamic_cast<UserRow*>(m_list->currentItem());
    if (!row) return;
    tagEngineMsg m;
    m.id = EM_OPEN_USER;
    m.wParam = row->record.userid;
    m_engine.SendEngineMsg(m);
}

// Without a tracking function the menu counts as dismissed.
QAction* CCompanyContact::Track(QMenu& menu, QPoint at) { return m_track ? m_track(menu, at) : nullptr; }

// The current row decides which menu appears: if it is ticked, the menu is for all ticked users,
// else for that one user alone. With A and B ticked and C current, the menu concerns only C.
void CCompanyContact::OnListRightClick(QPoint screenPos) {
    std::vector<tagUserInfo> ticked;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (auto* r = dynamic_cast<UserRow*>(m_list->topLevelItem(i)); r && r->checkState(0) == Qt::Checked)
            ticked.push_back(r->record);
    auto* selected = dynamic_cast<UserRow*>(m_list->currentItem());
    if (!selected) return;
    // A copy, because the menu runs its own event loop, during which the list may be refilled and
    // the row deleted.
    const tagUserInfo user = selected->record;
    const bool several = selected->checkState(0) == Qt::Checked;
    MenuState s = EngineMenuState(m_engine, several ? MenuKind::Multiple : MenuKind::Colleague, MenuRules::CompanyList);
    int online = 0;
    s.signedIn = m_engine.HostQuery(kSignedInQuery, nullptr, &online) != 0 && online != 0;
    s.ownNode = user.userid == m_engine.OwnUserId();
    // Kept in a member so that the menu and the chosen action are still alive while the choice is
    // being handled; the next right click replaces it.
    m_lastMenu = BuildOrgMenu(s, this);
    if (!m_lastMenu) return;
    QAction* chosen = Track(*m_lastMenu, screenPos);
    if (!chosen) return;
    const MenuChoice choice = ChoiceOf(chosen);
    MenuTarget target;
    target.user = user;
    target.users = ticked;
    // The current row is ticked here, so a single ticked user is the current one, and the chat is
    // handled as with one colleague.
    if (several && choice.command == CMD_CHAT && ticked.size() == 1) {
        HandleOrgMenu(m_engine, *this, MenuKind::Colleague, choice, target);
        return;
    }
    if (!HandleOrgMenu(m_engine, *this, several ? MenuKind::Multiple : MenuKind::Colleague, choice, target))
        TalkhubLog().info("select wrong menu!");
}

// The three methods below are called for menu commands and only pass them on; without an actions
// object in m_road they do nothing.
void CCompanyContact::OpenSmsForUsers(const std::vector<tagUserInfo>& users) {
    if (m_road.actions) m_road.actions->OpenSmsForUsers(users);
}
void CCompanyContact::AddUserToContacts(const tagUserInfo& user, uint32_t contactType) {
    if (m_road.actions) m_road.actions->AddUserToContacts(user, contactType);
}
void CCompanyContact::AddDepartToContacts(uint32_t departid) {
    if (m_road.actions) m_road.actions->AddDepartToContacts(departid);
}

// ---------------------------------------------------------------------------- tabs

bool CCompanyContact::PersonalTab() const { return m_tabs && m_tabs->GetCurSel() == 1; }

void CCompanyContact::OnTabChange(intptr_t reload) {
    const bool personal = PersonalTab();
    m_filter->SetContactMode(personal);
    // Loading again also forgets the selected group, so the list then starts with the first one.
    if (personal && reload) LoadContactGroups();
    // Both check boxes concern departments only, so they disappear on the personal tab.
    m_sub->setVisible(!personal);
    m_long->setVisible(!personal);
    ShowCurrentList();
}

// Showing the personal list fetches its contacts anew each time, while the company list comes back
// with the rows it had.
void CCompanyContact::ShowCurrentList() {
    if (PersonalTab() && m_engine.HasAddressBook()) {
        m_list->hide();
        m_plist->show();
        ShowGroupContacts();
    } else {
        m_plist->hide();
        m_list->show();
    }
}

// ---------------------------------------------------------------------------- personal tab

std::vector<tagContactTypeInfo> CCompanyContact::ContactGroups() {
    std::vector<tagContactTypeInfo*> got;
    m_engine.QueryContact(3025, nullptr, &got);
    std::vector<tagContactTypeInfo> out;
    for (tagContactTypeInfo* g : got) {
        // The address book hands over records that the receiver must free. The owner releases each
        // one at the end of its round, after it has been copied; a null entry is skipped.
        std::unique_ptr<tagContactTypeInfo> owned(g);
        if (g) out.push_back(*g);
    }
    return out;
}

QString CCompanyContact::GroupName(const tagContactTypeInfo& group) {
    std::u16string name;
    // The query takes a pointer that is not const, so it gets a copy and the caller's group stays
    // as it was.
    tagContactTypeInfo in = group;
    if (m_engine.QueryContact(3026, &in, &name)) return QString::fromStdU16String(name);
    return Utf8(group.typenamechs);
}

void CCompanyContact::LoadContactGroups() {
    if (!m_ptree) return;
    m_ptree->setUpdatesEnabled(false);
    m_ptree->clear();
    for (const tagContactTypeInfo& g : ContactGroups()) {
        auto* node = new QTreeWidgetItem(m_ptree);
        node->setText(0, GroupName(g));
        CSkinTree::SetItemImage(node, kGroupImage, kGroupSelectedImage);
        // Stored as an unsigned number, which ShowGroupContacts reads back as the same 32-bit id
        // when it asks for the group's contacts.
        node->setData(0, CSkinTree::ItemDataRole, quintptr(uint32_t(g.typeid_)));
    }
    m_ptree->setUpdatesEnabled(true);
    // clear has deleted the node this pointed to. Left as it was, the pointer would dangle in
    // ShowGroupContacts; null makes that method begin with the first group.
    m_personalNode = nullptr;
}

void CCompanyContact::OnPersonalClick(QTreeWidgetItem* node) {
    if (!node || node == m_personalNode) return;
    m_personalNode = node;
    ShowGroupContacts();
}

void CCompanyContact::AddContactRow(const tagContactInfo& contact) {
    auto* row = new ContactRow(contact);
    const int image = IsFemaleContact(contact) ? 1 : 0;
    if (image < m_images.size()) row->setIcon(0, m_images[image]);
    row->setText(0, Utf8(contact.chinesename));
    row->setText(1, Utf8(contact.mobilephone));
    row->setText(2, Utf8(contact.emailaddr));
    row->setText(3, Utf8(contact.company));
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Unchecked);
    m_plist->addTopLevelItem(row);
}

void CCompanyContact::ShowGroupContacts() {
    if (!m_ptree) return;
    // No group has been clicked since the last load, so the first one stands in. If there are no
    // groups, the method ends before it touches the list.
    if (!m_personalNode) m_personalNode = m_ptree->topLevelItem(0);
    if (!m_personalNode) return;
    m_plist->setUpdatesEnabled(false);
    m_plist->clear();
    uint32_t group = uint32_t(m_personalNode->data(0, CSkinTree::ItemDataRole).toULongLong());
    std::vector<tagContactInfo*> got;
    m_engine.QueryContact(3027, &group, &got);
    for (tagContactInfo* c : got) {
        // As with the groups, each record received is owned here and freed after its row has taken
        // a copy.
        std::unique_ptr<tagContactInfo> owned(c);
        if (c) AddContactRow(*c);
    }
    m_plist->setUpdatesEnabled(true);
}

// Counterpart of ShowUserSearchResult for the personal tab. The hits arrive as full records, so no
// lookup is needed.
void CCompanyContact::ShowContactSearchResult(bool shown, const std::vector<tagContactInfo>& contacts) {
    m_searchShown = shown;
    if (!shown) {
        ShowGroupContacts();
        return;
    }
    m_plist->setUpdatesEnabled(false);
    m_plist->clear();
    for (const tagContactInfo& c : contacts) AddContactRow(c);
    m_plist->setUpdatesEnabled(true);
}

void CCompanyContact::OnPersonalColumnClick(int column) {
    if (column < 0 || column > 3) return;
    m_plist->sortItems(column, g_personalDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    g_personalDescending = !g_personalDescending;
}

const tagContactInfo* CCompanyContact::RowContact(int row) const {
    auto* item = dynamic_cast<ContactRow*>(m_plist->topLevelItem(row));
    return item ? &item->record : nullptr;
}

// Taken by value, so the receiver works on a copy that stays valid even if the list is refilled
// during the call.
void CCompanyContact::SendContactMsg(int operation, tagContactInfo contact) {
    if (m_road.contactMsg) m_road.contactMsg(operation, contact);
}

void CCompanyContact::OnPersonalDoubleClick() {
    // Operation 1 is also what the menu's edit entry sends.
    if (auto* row = dynamic_cast<ContactRow*>(m_plist->currentItem())) SendContactMsg(1, row->record);
}

void CCompanyContact::OnPersonalRightClick(QPoint screenPos) {
    std::vector<tagContactInfo> ticked;
    for (int i = 0; i < m_plist->topLevelItemCount(); ++i)
        if (auto* r = dynamic_cast<ContactRow*>(m_plist->topLevelItem(i)); r && r->checkState(0) == Qt::Checked)
            ticked.push_back(r->record);
    auto* selected = dynamic_cast<ContactRow*>(m_plist->currentItem());
    if (!selected) return;
    const tagContactInfo contact = selected->record;
    // Compares contact ids: the menu is for several as soon as the current contact is among the
    // ticked ones, even if it is the only one.
    const bool several = std::any_of(ticked.begin(), ticked.end(),
                                     [&](const tagContactInfo& c) { return c.ulContactID == contact.ulContactID; });
    const bool sms = m_engine.PermissionValue(kPermSms) == 1;
    m_lastMenu = std::make_unique<QMenu>(this);
    QMenu& menu = *m_lastMenu;
    if (several) {
        AddEntry(menu, 1, "contact.menu.sendSMS");
        AddEntry(menu, 2, "contact.menu.sendcard");
        AddEntry(menu, 3, "contact.export.card");
        AddEntry(menu, 4, "contact.menu.deletecontact");
        // For several contacts only the text message can be chosen, and that only with the
        // permission; the other entries stay visible but grey.
        for (unsigned id : {2u, 3u, 4u}) ActionOf(menu, id)->setEnabled(false);
        if (!sms) ActionOf(menu, 1)->setEnabled(false);
        QAction* chosen = Track(menu, screenPos);
        if (chosen && CoolActionCommand(chosen) == 1 && m_road.sendMobile) m_road.sendMobile(JoinMobileNumbers(ticked));
        return;
    }
    AddEntry(menu, PM_EDIT, "contact.menu.changecontact");
    AddEntry(menu, PM_SENDCARD, "contact.menu.sendcard");
    AddEntry(menu, PM_EXPORT, "contact.export.card");
    AddEntry(menu, PM_SMS, "contact.menu.sendSMS");
    AddEntry(menu, PM_DELETE, "contact.menu.deletecontact");
    AddEntry(menu, PM_MOVE, "contact.menu.movetogroup");
    int answer = 0;
    if (m_engine.HostQuery(kSendCardQuery, nullptr, &answer) != 0 && answer == 1) {
        // Relies on the card entry being the second one added above.
        QAction* old = menu.actions().at(1);
        auto* sub = new QMenu(Lang("contact.menu.sendcard"), &menu);
        AddEntry(*sub, PM_CARD_CONTACT, "contact.menu.qzcontact");
        AddEntry(*sub, PM_CARD_SMS, "setting.usercontact.mobile");
        AddEntry(*sub, PM_CARD_MAIL, "contact.menu.sendcardmail");
        // The submenu goes in front of the old entry, which is then removed. The menu keeps its
        // six entries, and position 5 further down is still the one for moving.
        menu.insertMenu(old, sub);
        menu.removeAction(old);
        // Removing an action from a menu does not delete it.
        delete old;
    } else {
        ActionOf(menu, PM_SENDCARD)->setEnabled(false);
    }
    // Reset, so that the answer about sending cards cannot pass for the one about exporting.
    answer = 0;
    if (!(m_engine.HostQuery(kExportCardQuery, nullptr, &answer) != 0 && answer == 1))
        ActionOf(menu, PM_EXPORT)->setEnabled(false);
    if (!sms) ActionOf(menu, PM_SMS)->setEnabled(false);
    // A placeholder that marks the position of the submenu with the groups. It is removed in
    // either case, so with no other group to move to, the menu has no such entry.
    QAction* movePos = menu.actions().at(5);
    std::vector<std::pair<uint32_t, QString>> targets;
    // The contact's present group is no target.
    for (const tagContactTypeInfo& g : ContactGroups())
        if (uint32_t(g.typeid_) != contact.ulContactGroupID) targets.emplace_back(uint32_t(g.typeid_), GroupName(g));
    if (!targets.empty()) {
        auto* sub = new QMenu(Lang("contact.menu.movetogroup"), &menu);
        // The group id travels inside the command: id 7 becomes PM_MOVE_FIRST + 7, and RunPersonal
        // subtracts the base again.
        for (const auto& [id, name] : targets) SetCoolActionCommand(sub->addAction(name), PM_MOVE_FIRST + id);
        menu.insertMenu(movePos, sub);
    }
    menu.removeAction(movePos);
    delete movePos;
    QAction* chosen = Track(menu, screenPos);
    if (chosen) RunPersonal(CoolActionCommand(chosen), contact, ticked);
}

// Runs one command for the contact under the menu; each callback of m_road may be unset, and the
// command then has no effect.
void CCompanyContact::RunPersonal(unsigned command, tagContactInfo contact, const std::vector<tagContactInfo>&) {
    switch (command) {
    case PM_EDIT: SendContactMsg(1, contact); return;
    case PM_DELETE: SendContactMsg(4, contact); return;
    case PM_SENDCARD:
    case PM_CARD_CONTACT:
        // Cards are named by contact id, written as decimal text.
        if (m_road.sendCards) m_road.sendCards(QString::number(contact.ulContactID).toStdU16String());
        return;
    case PM_SMS:
        if (m_road.sendMobile) m_road.sendMobile(Utf8(contact.mobilephone).toStdU16String());
        return;
    case PM_EXPORT: SendContactMsg(3, contact); return;
    case PM_CARD_SMS: SendContactMsg(5, contact); return;
    case PM_CARD_MAIL: SendContactMsg(6, contact); return;
    default:
        // Works only while all fixed commands lie below PM_MOVE_FIRST; an unknown command below it
        // is ignored.
        if (command >= PM_MOVE_FIRST) {
            // Changes the group in the local copy only; the row in the list keeps the old record
            // until the contacts are fetched again.
            contact.ulContactGroupID = command - PM_MOVE_FIRST;
            if (m_road.addContact) m_road.addContact(contact);
        }
        return;
    }
}

}  // namespace talkhub::org

namespace talkhub::org {

CCompanyViews::CCompanyViews(IImEngine& engine, tagCompanyRoad road) : m_engine(engine), m_road(std::move(road)) {}
CCompanyViews::~CCompanyViews() = default;

// The window is made at the first request and then kept, so its selection and flags survive
// closing and reopening.
CCompanyContact& CCompanyViews::Window() {
    if (!m_window) m_window = std::make_unique<CCompanyContact>(m_engine, m_road);
    return *m_window;
}

void CCompanyViews::Open() { Window().Open(); }

bool CCompanyViews::PostCompanyContacts(uint32_t msg, intptr_t lParam) {
    // A message never brings the window into being; false tells the caller that nobody was there
    // to take it.
    if (!m_window || !m_window->IsCreated()) return false;
    return qzui::PostMessageTo(m_window.get(), msg, 0, lParam);
}

void CCompanyViews::ApplySkin() {
    // A window not yet created needs no notice, since OnInitDialog reads the skin's colours
    // itself.
    if (m_window && m_window->IsCreated()) m_window->changeskin();
}

}  // namespace talkhub::org
