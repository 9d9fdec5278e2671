/*
 * Shows the online users of one department, a page at a time, in a list of name and department.
 * Open picks one of two sources for the session. In server mode a request goes out, user packets
 * collect in m_collected and the closing list packet sets the counts and fills the rows. In local
 * mode LocalFill reads page and counts from the store at once. Both paths end in Fill, and Layout
 * then writes m_page, m_pageSize and m_pageCount back into the widgets, so those fields must be
 * set before it runs. Menu actions are forwarded to m_engineActions when it is set.
 */
#include "DlgOnLineMember.h"

#include "FileDropListCtrl.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>

#include "qzbase/AppLog.h"
#include "qzbase/ImageList.h"
#include "qzbase/TreeIcons.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinTreeCtrl.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::org {

namespace {

QString Lang(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key)); }

// A row with its own copy of the user; sorts by the UTF-8 bytes of the column's text.
class MemberRow : public QTreeWidgetItem {
public:
    // The copy lets the row outlive the vector it was filled from; Fill's callers drop theirs on
    // return.
    explicit MemberRow(const tagUserInfo& user) : user(user) {}
    bool operator<(const QTreeWidgetItem& other) const override {
        const int c = treeWidget() ? treeWidget()->sortColumn() : 0;
        // Byte order is case-sensitive and ignores the locale: "Z" (0x5A) sorts before "a" (0x61),
        // and ASCII before every accented letter.
        return text(c).toUtf8() < other.text(c).toUtf8();
    }
    tagUserInfo user;
};

const QList<QPixmap>& OrgIcons() {
    // Built on the first call and kept for the rest of the run. QPixmap needs a running
    // QGuiApplication, so this must not be called during static initialisation.
    static const QList<QPixmap> icons = [] {
        QZ_Base::CImageList list;
        QZ_Base::GetTreeItemImageList(list);
        return QZImageListToPixmaps(list);
    }();
    return icons;
}

tagUserInfo ReadUser(const CCmdPacket& p) {
    tagUserInfo u;
    u.userid = p.GetAttribUL("userid");
    u.account = p.GetAttrib("account");
    u.realname = p.GetAttrib("realname");
    u.email = p.GetAttrib("email");
    // The store's record holds status, sex and role in 8 bits, so a larger number in the packet
    // loses its upper bits: 257 would arrive as 1.
    u.status = uint8_t(p.GetAttribUL("status"));
    u.signature = p.GetAttrib("signature");
    u.telephone = p.GetAttrib("telephone");
    u.mobile = p.GetAttrib("mobile");
    u.position = p.GetAttrib("position");
    u.sex = uint8_t(p.GetAttribUL("sex"));
    u.domain = p.GetAttrib("domain");
    u.picture = p.GetAttrib("picture");
    u.userkey = p.GetAttrib("userkey");
    u.shortno = p.GetAttrib("shortno");
    u.nativeplace = p.GetAttrib("nativeplace");
    u.birthday = p.GetAttribUL("birthday");
    u.homepage = p.GetAttrib("homepage");
    u.updatetime = p.GetAttribUL("updatetime");
    u.role = uint8_t(p.GetAttribUL("role"));
    u.departid = p.GetAttribUL("departid");
    u.depart = p.GetAttrib("depart");
    return u;
}

}  // namespace

// The widgets are children of the dialog and Qt deletes them with it. Texts and button pictures
// come later, in OnInitDialog; positions come from Layout.
CDlgOnLineMember::CDlgOnLineMember(IImEngine& engine, QWidget* parent)
    : CQZDlgEx(340, parent),
      m_engine(engine),
      m_list(new CFileDropListCtrl(this, false)),
      m_count(new QLabel(this)),
      m_refresh(new QPushButton(this)),
      m_close(new QPushButton(this)),
      m_first(new PngButton(this)),
      m_prev(new PngButton(this)),
      m_next(new PngButton(this)),
      m_last(new PngButton(this)),
      m_pageBox(new QLineEdit(this)),
      m_pageLabel(new QLabel(this)),
      m_pages(new QLabel(this)),
      m_perPage(new QLabel(this)),
      m_pageSizeBox(new QLineEdit(this)),
      m_rows(new QLabel(this)) {
    // The default tracker blocks in exec until the menu closes. Replacing m_track lets a caller
    // supply the chosen action without showing a menu.
    m_track = [](QMenu& menu, QPoint at) { return menu.exec(at); };
    const std::pair<QWidget*, int> ids[] = {{m_list, IDC_LIST}, {m_count, IDC_COUNT}, {m_refresh, IDC_REFRESH},
                                            {m_close, IDC_CLOSE}, {m_first, IDC_FIRST}, {m_prev, IDC_PREV},
                                            {m_next, IDC_NEXT}, {m_last, IDC_LAST}, {m_pageBox, IDC_PAGE},
                                            {m_pageLabel, IDC_PAGE_LABEL}, {m_pages, IDC_PAGES},
                                            {m_perPage, IDC_PERPAGE_LABEL}, {m_pageSizeBox, IDC_PAGESIZE},
                                            {m_rows, IDC_ROWS_LABEL}};
    // The control id becomes the object name, so a widget can be found by its number with
    // findChild.
    for (const auto& [w, id] : ids) w->setObjectName(QString::number(id));
    // The paging row's short texts in a small face, so that they fit their places.
    QFont small = font();
    small.setPixelSize(12);
    for (QWidget* w : std::initializer_list<QWidget*>{m_perPage, m_rows, m_pageLabel, m_pages, m_pageBox, m_pageSizeBox})
        w->setFont(small);
    resize(420, 460);
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    m_list->setColumnCount(2);
    m_list->setRootIsDecorated(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->header()->setSectionsClickable(true);
    m_list->setIconSize(QSize(16, 16));
    QObject::connect(m_list, &QTreeWidget::itemClicked, this,
                     [this](QTreeWidgetItem* item) { OnRowClick(m_list->indexOfTopLevelItem(item)); });
    QObject::connect(m_list, &QTreeWidget::itemDoubleClicked, this,
                     [this](QTreeWidgetItem* item) { OnRowDoubleClick(m_list->indexOfTopLevelItem(item)); });
    QObject::connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int c) { OnColumnClick(c); });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_list, &QWidget::customContextMenuRequested, this, [this](QPoint p) {
        // The point is in viewport coordinates. Over empty space itemAt gives null and no menu
        // opens.
        if (QTreeWidgetItem* item = m_list->itemAt(p))
            OnRowRightClick(m_list->indexOfTopLevelItem(item), m_list->viewport()->mapToGlobal(p));
    });
    for (auto [button, id] : {std::pair<QPushButton*, int>{m_refresh, IDC_REFRESH}, {m_close, IDC_CLOSE},
                              {m_first, IDC_FIRST}, {m_prev, IDC_PREV}, {m_next, IDC_NEXT}, {m_last, IDC_LAST}}) {
        // A plain copy, because a lambda cannot capture a structured binding before C++20.
        const int cmd = id;
        QObject::connect(button, &QPushButton::clicked, this, [this, cmd] { Command(cmd); });
    }
    // The filter on both boxes catches Enter and routes it to PageBoxEnter or PageSizeEnter.
    m_pageBox->installEventFilter(this);
    m_pageSizeBox->installEventFilter(this);
}

CDlgOnLineMember::~CDlgOnLineMember() = default;

bool CDlgOnLineMember::OnInitDialog() {
    CQZDlgEx::OnInitDialog();
    setWindowTitle(Lang("talkhub.onlinemember.title"));
    m_list->setHeaderLabels({Lang("talkhub.onlinemember.name"), Lang("talkhub.onlinemember.department")});
    m_list->headerItem()->setTextAlignment(0, Qt::AlignCenter);
    m_refresh->setText(Lang("talkhub.onlinemember.refresh"));
    m_close->setText(Lang("talkhub.onlinemember.close"));
    m_pageLabel->setText(Lang("talkhub.onlinemember.page"));
    m_perPage->setText(Lang("talkhub.onlinemember.perpage"));
    m_rows->setText(Lang("talkhub.onlinemember.items"));
    std::vector<stbtnPathInfo> pictures;
    CQZSkin::GetInstance()->GetBtnPathInfo(10, 1, pictures);
    // The paging set ends with first, previous, next and last (a date bar's calendar button
    // comes before them).
    PngButton* buttons[] = {m_first, m_prev, m_next, m_last};
    // Takes the last four entries: with five pictures from is 1 and the first is skipped. With
    // fewer than four it starts at 0, and the buttons left over get no picture.
    const size_t from = pictures.size() > 4 ? pictures.size() - 4 : 0;
    for (size_t i = 0; i < 4 && from + i < pictures.size(); ++i)
        buttons[i]->SetBtnImages(pictures[from + i].NormalPath, pictures[from + i].OverPath,
                                 pictures[from + i].btnDownPath);
    bool ok = false;
    // An empty, non-numeric or non-positive box leaves m_pageSize as it was.
    if (const int n = BoxNumber(m_pageSizeBox, &ok); ok && n > 0) m_pageSize = n;
    Layout();
    return true;
}

// With text that is not a whole number, toInt returns 0 and sets ok to false, so callers must test
// ok before using the result.
int CDlgOnLineMember::BoxNumber(const QLineEdit* box, bool* ok) const { return box->text().trimmed().toInt(ok); }

void CDlgOnLineMember::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    Layout();
}

// Besides placing the widgets, this rewrites both edit boxes from m_pageSize and m_page. A number
// typed but not confirmed with Enter is therefore lost on a resize, a refill or a command.
void CDlgOnLineMember::Layout() {
    const int w = width(), h = height();
    const int top = 32;
    // The list ends 70 pixels above the bottom edge. At a height of 460 it stops at 390, the
    // paging row starts near 396 and the buttons sit at 426.
    m_list->setGeometry(6, top, w - 12, h - top - 70);
    m_count->setGeometry(10, h - 30, std::max(0, w - 190), 20);
    m_refresh->setGeometry(w - 170, h - 34, 75, 24);
    m_close->setGeometry(w - 88, h - 34, 75, 24);
    const int x = 0, y = m_refresh->y() - 30;
    m_perPage->setGeometry(x + 25, y + 2, 25, 19);
    m_pageSizeBox->setGeometry(x + 50, y - 1, 34, 19);
    m_pageSizeBox->setText(QString::number(m_pageSize));
    m_rows->setGeometry(x + 85, y + 2, 20, 19);
    // The 16-pixel paging pictures in the middle of their 20-pixel places.
    m_first->setGeometry(x + 102, y + 2, 16, 16);
    m_prev->setGeometry(x + 122, y + 2, 16, 16);
    m_pageLabel->setGeometry(x + 141, y + 2, 14, 20);
    m_pageBox->setGeometry(x + 155, y - 1, 26, 19);
    m_pageBox->setText(QString::number(m_page));
    m_pages->setGeometry(x + 186, y + 2, 60, 20);
    m_pages->setText(Lang("talkhub.onlinemember.pages").replace(QLatin1String("%d"), QString::number(m_pageCount)));
    m_next->setGeometry(x + 230, y + 2, 16, 16);
    m_last->setGeometry(x + 250, y + 2, 16, 16);
    for (QWidget* c : std::initializer_list<QWidget*>{m_perPage, m_pageSizeBox, m_rows, m_first, m_prev, m_pageLabel,
                                                      m_pageBox, m_pages, m_next, m_last})
        c->show();
}

// Starts a fresh session at page 1 for the department. The system type decides the mode: server
// mode locks the page size box, since requests use the fixed kServerPageSize; local mode lets the
// user change it.
void CDlgOnLineMember::Open(uint32_t departid) {
    Create();
    m_departid = departid;
    m_page = 1;
    if (m_engine.SystemType() == 3) {
        m_mode = 0;
        m_pageSizeBox->setEnabled(false);
        m_pageSize = kServerPageSize;
        show();
        // The window is shown before any rows exist; they appear when the reply has arrived.
        Request(1);
    } else {
        m_mode = 1;
        m_pageSizeBox->setEnabled(true);
        m_pageSize = kLocalPageSize;
        LocalFill(1, kLocalPageSize, true);
        show();
    }
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    m_engine.CountAppUse(u"APPCOUNT_8");
}

// Only sends the request. The answer comes back through OnDepartOnlineUserItem and then
// OnDepartOnlineList.
void CDlgOnLineMember::Request(int page) {
    const uint32_t own = m_engine.OwnUserId();
    CCmdPacket p("XNS_DEPART", "GET_DEPART_ONLINE_LIST", own, 0);
    p.PutAttribUL("departid", m_departid);
    p.PutAttribUL("reccount", kServerPageSize);
    p.PutAttribUL("currpage", uint32_t(page));
    m_engine.SendData(p);
}

void CDlgOnLineMember::OnDepartOnlineUserItem(const CCmdPacket& packet) {
    tagUserInfo user = ReadUser(packet);
    // The store gets the record before the move below, which leaves user without its contents.
    if (CDBManager* store = m_engine.Store()) store->UpdateUserItem(user);
    m_collected.push_back(std::move(user));
}

// Ends a reply: the rows collected so far become the page. The page count must be set before
// ServerFill, because Fill ends in Layout, which prints it.
void CDlgOnLineMember::OnDepartOnlineList(const CCmdPacket& packet) {
    const int online = int(packet.GetAttribUL("onlinecount"));
    const int total = int(packet.GetAttribUL("usercount"));
    // The server sends online and total; offline is the difference, so 12 online of 30 gives 18
    // offline.
    SetCountText(online, total - online, total);
    // Pages are counted from the online users alone, as only they are listed.
    m_pageCount = Pages(online, kServerPageSize);
    ServerFill();
}

void CDlgOnLineMember::SetCountText(int online, int offline, int total) {
    QString text = Lang("talkhub.onlinemember.statustext");
    // Each pass replaces the first "%d" still left, so the text must name online, offline and
    // total in that order: "%d/%d/%d" with 12, 18 and 30 becomes "12/18/30". A text with fewer
    // places stops the loop early.
    for (int n : {online, offline, total}) {
        const int at = text.indexOf(QLatin1String("%d"));
        if (at < 0) break;
        text.replace(at, 2, QString::number(n));
    }
    m_count->setText(text);
}

void CDlgOnLineMember::ClearList() {
    m_list->clear();  // the rows own their records
    // The index would otherwise point into the next set of rows, and OnRowClick would restore the
    // department of a row that was never clicked.
    m_lastClicked = -1;
}

// Replaces all rows with the given users. Painting is held back while rows are added, so the list
// is redrawn once.
void CDlgOnLineMember::Fill(const std::vector<tagUserInfo>& users) {
    ClearList();
    m_list->setUpdatesEnabled(false);
    const QList<QPixmap>& icons = OrgIcons();
    for (const tagUserInfo& u : users) {
        auto* row = new MemberRow(u);
        const int image = QZ_Base::GetUserItemImage(u.sex, u.status);
        // An image index outside the list leaves the row without an icon.
        if (image >= 0 && image < icons.size()) row->setIcon(0, icons[image]);
        row->setText(0, QString::fromStdString(u.realname));
        row->setText(1, QString::fromStdString(u.depart));
        m_list->addTopLevelItem(row);
    }
    const int width = m_list->viewport()->width();
    // 15% and 85%; the names keep room for an icon and a short name.
    const int first = std::max(width * 15 / 100, 110);
    m_list->setColumnWidth(0, first);
    m_list->setColumnWidth(1, std::max(0, width - first));
    m_list->setUpdatesEnabled(true);
    Layout();
}

// Reads one page from the store and shows it. Without a store the list is empty and the counts are
// 0. The counts are read even when the count text is to stay, since the number of pages depends on
// the online count.
void CDlgOnLineMember::LocalFill(int page, int pageSize, bool counts) {
    std::vector<tagUserInfo> users;
    CDBManager* store = m_engine.Store();
    if (store) store->GetOnlineUserList(m_departid, users, page, pageSize, false);
    Fill(users);
    int online = 0, offline = 0;
    if (store) {
        store->GetUserCount(m_departid, true, online);
        store->GetUserCount(m_departid, false, offline);
    }
    if (counts) SetCountText(online, offline, online + offline);
    bool ok = false;
    // Fill has already run Layout, so the box holds m_pageSize here and not an unconfirmed entry.
    // Callers must therefore set m_pageSize before calling.
    if (const int n = BoxNumber(m_pageSizeBox, &ok); ok && n > 0) m_pageSize = n;
    m_pageCount = Pages(online, m_pageSize);
    Layout();
}

void CDlgOnLineMember::ServerFill() {
    std::vector<tagUserInfo> users;
    // The swap empties m_collected, so the next reply starts with no rows of this one.
    users.swap(m_collected);
    Fill(users);
}

// Handles the paging, refresh and close buttons. Server mode ignores the page box and moves m_page
// before the reply arrives. Local mode pages only while the box holds a number from 1 to
// m_pageCount, yet the step is taken from m_page, not from the box.
void CDlgOnLineMember::Command(int id) {
    const bool server = m_mode == 0;
    bool ok = false;
    const int box = BoxNumber(m_pageBox, &ok);
    const bool valid = ok && box >= 1 && box <= m_pageCount;
    switch (id) {
    case IDC_FIRST:
        if (server) {
            m_page = 1;
            Request(1);
        } else if (valid) {
            m_page = 1;
            LocalFill(m_page, m_pageSize, false);
        }
        break;
    case IDC_PREV:
        if (server) {
            // On page 1 nothing is sent.
            if (m_page > 1) Request(--m_page);
            else m_page = 1;
        } else if (valid) {
            m_page = std::max(1, m_page - 1);
            LocalFill(m_page, m_pageSize, false);
        }
        break;
    case IDC_NEXT:
        if (server) {
            if (m_page < m_pageCount) Request(++m_page);
        } else if (valid) {
            m_page = std::min(m_pageCount, m_page + 1);
            LocalFill(m_page, m_pageSize, false);
        }
        break;
    case IDC_LAST:
        if (server) {
            m_page = m_pageCount;
            Request(m_page);
        } else if (valid) {
            m_page = m_pageCount;
            LocalFill(m_page, m_pageSize, false);
        }
        break;
    case IDC_REFRESH:
        if (server) {
            Request(m_page);
        } else {
            m_page = 1;
            // A local refresh also drops a page size the user had entered and returns to the
            // default.
            m_pageSize = kLocalPageSize;
            LocalFill(1, kLocalPageSize, true);
        }
        break;
    case IDC_CLOSE: close(); break;
    default: break;
    }
    // Puts m_page back into the box, also when an invalid entry made the command do nothing.
    Layout();
}

void CDlgOnLineMember::PageBoxEnter() {
    bool ok = false;
    const int n = BoxNumber(m_pageBox, &ok);
    if (!ok || n <= 0 || n > m_pageCount) {
        m_pageBox->setText(QString::number(m_page));
        return;
    }
    m_page = n;
    if (m_mode == 1) LocalFill(m_page, m_pageSize, true);
}

void CDlgOnLineMember::PageSizeEnter() {
    bool ok = false;
    const int n = BoxNumber(m_pageSizeBox, &ok);
    // The size is fixed in server mode, so the box is put back there too.
    if (!ok || n <= 0 || m_mode == 0) {
        m_pageSizeBox->setText(QString::number(m_pageSize));
        return;
    }
    m_pageSize = n;
    // A new size shifts the page borders, and the old page number could lie past the new end; so
    // start again at 1.
    m_page = 1;
    LocalFill(1, m_pageSize, true);
}

bool CDlgOnLineMember::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_pageBox) PageBoxEnter();
            else if (watched == m_pageSizeBox) PageSizeEnter();
            else return false;
            // Returning true consumes the key, so the line edit does not handle Enter itself.
            return true;
        }
    }
    return CQZDlgEx::eventFilter(watched, e);
}

// Null for an index outside the list. The pointer is into the row and dies with it at the next
// ClearList.
const tagUserInfo* CDlgOnLineMember::RowUser(int row) const {
    auto* item = dynamic_cast<MemberRow*>(m_list->topLevelItem(row));
    return item ? &item->user : nullptr;
}

// The clicked row shows the long department name in local mode, and the row clicked before goes
// back to its short one. The long name is put only in the cell text; user.depart keeps the short
// name for the way back.
void CDlgOnLineMember::OnRowClick(int row) {
    auto* item = dynamic_cast<MemberRow*>(m_list->topLevelItem(row));
    if (!item) return;
    CDBManager* store = m_engine.Store();
    // With m_lastClicked at -1 topLevelItem gives null, so the first click restores nothing. A
    // second click on the same row skips this as well.
    if (auto* last = dynamic_cast<MemberRow*>(m_list->topLevelItem(m_lastClicked)); last && last != item) {
        if (m_mode == 1 && store) {
            tagUserInfo fresh;
            if (store->GetUserInfo(last->user.userid, fresh, true)) last->user.depart = fresh.depart;
        }
        last->setText(1, QString::fromStdString(last->user.depart));
    }
    if (m_mode == 1 && store) {
        std::string path;
        if (store->GetUserDefaultDepartLongName(item->user.userid, path)) item->setText(1, QString::fromStdString(path));
    }
    m_lastClicked = row;
}

void CDlgOnLineMember::OnRowDoubleClick(int row) {
    if (const tagUserInfo* u = RowUser(row)) {
        tagEngineMsg m;
        m.id = EM_OPEN_USER;
        m.wParam = u->userid;
        m_engine.SendEngineMsg(m);
    }
}

void CDlgOnLineMember::OnColumnClick(int column) {
    if (column < 0 || column > 1) return;
    // The last clicked row keeps its place by identity, not index.
    QTreeWidgetItem* last = m_list->topLevelItem(m_lastClicked);
    m_list->sortItems(column, m_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // One direction flag serves both columns, so each header click reverses the order, even when
    // it is on the other column.
    m_descending = !m_descending;
    m_lastClicked = last ? m_list->indexOfTopLevelItem(last) : -1;
}

MenuState CDlgOnLineMember::MenuStateFor(const tagUserInfo& user) {
    MenuState s = EngineMenuState(m_engine, MenuKind::Colleague, MenuRules::OnlineMembers);
    // Marks the signed-in user's own row for the menu builder.
    s.ownNode = user.userid == m_engine.OwnUserId();
    return s;
}

void CDlgOnLineMember::OnRowRightClick(int row, QPoint screenPos) {
    const tagUserInfo* u = RowUser(row);
    if (!u) return;
    // A copy, because the tracker may run an event loop in which a reply refills the list and
    // deletes the row behind u.
    const tagUserInfo user = *u;
    std::unique_ptr<QMenu> menu = BuildOrgMenu(MenuStateFor(user), this);
    if (!menu) return;
    QAction* chosen = m_track ? m_track(*menu, screenPos) : nullptr;
    if (!chosen) return;
    MenuTarget target;
    target.user = user;
    // The menu must still exist here, since the chosen action is read after tracking ends. This
    // dialog is passed along to carry out the commands that open windows or add contacts.
    HandleOrgMenu(m_engine, *this, MenuKind::Colleague, ChoiceOf(chosen), target);
}

void CDlgOnLineMember::closeEvent(QCloseEvent* e) {
    // Frees the rows and their user records on closing; Open fills the list anew.
    ClearList();
    CQZDlgEx::closeEvent(e);
}

void CDlgOnLineMember::OpenBroadcast(uint32_t departid, uint32_t sender) {
    if (m_engineActions) m_engineActions->OpenBroadcast(departid, sender);
}
void CDlgOnLineMember::OpenSmsForUsers(const std::vector<tagUserInfo>& users) {
    if (m_engineActions) m_engineActions->OpenSmsForUsers(users);
}
void CDlgOnLineMember::AddUserToContacts(const tagUserInfo& user, uint32_t contactType) {
    if (m_engineActions) m_engineActions->AddUserToContacts(user, contactType);
    else TalkhubLog().info("CDlgOnLineMember: no address book for user %u", user.userid);
}
void CDlgOnLineMember::AddDepartToContacts(uint32_t departid) {
    if (m_engineActions) m_engineActions->AddDepartToContacts(departid);
}

}  // namespace talkhub::org
