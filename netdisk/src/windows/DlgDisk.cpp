/*
 * Runs the main window of the network disk: a toolbar and search box above a stack of pages for
 * the own disk, three share views and the transfers. Toolbar clicks arrive in OnCommand, which
 * switches pages through SelectPage or hands work to the disk and share controllers. Those call
 * back through the view, prompt and pane interfaces implemented here, which pass the data on to
 * the child panes. The current page and the left pane's view mode decide where a search or refresh
 * goes. The constructor wires panes and listeners, OnInitDialog fills them, and the destructor
 * withdraws the registrations.
 */
#include "DlgDisk.h"

#include "ShareEnv.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QThread>

#include "qzbase/QZText.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"
#include "qzplatform/HiddenWindow.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/HyperLink.h"
#include "../service/CloudLog.h"

namespace {

const char16_t* const kCaption = u"QZ云网盘";

// BuildImages keeps this order, and the panes receive the icons as a plain list, so a name
// inserted in the middle would shift the icons after it.
const char* const kMenuIcons[17] = {"dl_ico",  "fx_ico",    "copy_ico",      "cut_ico",        "rest_ico",  "re_ico",
                                    "delete_ico", "newfolder_ico", "zdwp",    "edit_sh",        "qx",        "tosync",
                                    "sync_cancel", "sync_manager", "open_folder", "file_version", "folder_log"};
// The null entry stands for the system's folder icon, which BuildImages puts in its place so that
// the later positions stay right.
const char* const kTreeIcons[14] = {nullptr,       "disk/sync_folder", "disk/sc_img",   "disk/xz_img",
                                    "disk/ywc_img", "IM/icon_index1_2_boy", "IM/icon_index1_2_girl", "disk/quntx",
                                    "disk/qunz",   "disk/small_sync",  "disk/small_synced", "disk/sysRecIcon",
                                    "disk/new_folder", "disk/folder_open"};

QString U(const std::u16string& s) { return QString::fromStdU16String(s); }

}  // namespace

// Where the window stands, for the share views and the share search.
class CDlgDisk::WindowSharePane : public IMySharesPane {
public:
    // Keeps a reference to the window that owns it and reads the page and panes at each call, so
    // it has no state of its own to keep in step.
    explicit WindowSharePane(CDlgDisk& w) : m_w(w) {}
    int CurrentPage() override { return m_w.m_page; }
    int TreeViewMode() override { return m_w.m_left->ViewMode(); }
    void SelectShareFolder(int index) override { m_w.m_left->SelectShareFolder(index); }
    void ClearShareList() override { m_w.m_right->ClearShareList(); }
    void AddShareRow(const ShareRowText& r, const std::u16string& to, uint32_t parentId) override {
        m_w.m_right->AddShareRow(U(r.name), U(r.size), U(r.time), U(to), r.index, r.folder, parentId);
    }
    // Tree nodes cross this interface as integers: the result is the new item's pointer, and a
    // parent comes in the same way. Such a value is good only as long as the tree keeps the item.
    intptr_t InsertShareItem(intptr_t node, const std::u16string& name, int index) override {
        return reinterpret_cast<intptr_t>(
            m_w.m_left->InsertShareItem(reinterpret_cast<QTreeWidgetItem*>(node), U(name), index));
    }
    void ClearShareSearch() override { m_w.m_right->ClearShareSearch(); }
    void AddShareSearchRow(const ShareRowText& r, const std::u16string& to, uint32_t parentId) override {
        m_w.m_right->AddShareSearchRow(U(r.name), U(r.size), U(r.time), U(to), r.index, r.folder, parentId);
    }
    void SetSearchMode(bool on) override { m_w.m_right->SetSearchMode(on); }

private:
    CDlgDisk& m_w;
};

CDlgDisk::CDlgDisk(CDiskCtrl& ctrl, QZCloudSeverMsgRouter* router, CQZCloudDB* db, QWidget* parent)
    : CQZDlgModel(IDD, parent),
      m_ctrl(ctrl),
      m_router(router),
      m_db(db),
      m_pages(new QStackedWidget(this)),
      m_ownDisk(new QWidget),
      m_splitter(new CHXSplitter(m_ownDisk)),
      m_rwgl(new CDlgRwgl(db, &ctrl.Transfers())),
      m_logout(new CDlgLogout(this)),
      m_capacity(new CProgressCtrlX(this)),
      m_capText(new CHyperLink(this)),
      m_search(new CEditFilter(*this, this)),
      m_searchBtn(new CPngRButton(this)) {
    SetDialogSourceID(kSkinSource, 0);
    SetBtnStartID(1000);
    // The icon lists must be filled before the panes and share pages below are built, because
    // these take them as arguments.
    BuildImages();
    m_left = new CDlgDiskLeft(ctrl, m_treeIcons, m_ownDisk);
    m_right = new CDlgDiskRight(ctrl, m_ownDisk);
    m_left->SetModeListener([this](int mode) { m_right->SetViewMode(mode); });
    m_left->SetPrompt(this);
    m_right->SetPrompt(this);
    m_left->SetMenuIcons(m_menuIcons);
    m_right->SetMenuIcons(m_menuIcons);
    // The order matters here: the share controller takes the environment when it is built, and the
    // panes and share pages take the controller after that.
    m_shareEnv = std::make_unique<HostShareEnv>(this);
    m_shares = std::make_unique<CShareCtrl>(router, db, &ctrl, m_shareEnv.get());
    m_shares->AttachPrompt(this);
    m_sharePane = std::make_unique<WindowSharePane>(*this);
    m_shares->AttachMyShares(m_sharePane.get());
    m_left->SetShares(m_shares.get());
    m_right->SetShares(m_shares.get(), [this](int index) { m_left->SelectShareFolder(index); });
    // The delegate points straight at the share controller, so the token is kept and the
    // destructor uses it to end the subscription.
    if (m_db)
        m_shareToken = m_db->AddListener(CDelegate<CShareCtrl, tagCloudNotify>(m_shares.get(), &CShareCtrl::OnDataEvent));
    m_right->SetHostHooks([this](uint32_t id) { ShowFileHistory(id); }, [this](uint32_t id) { ShowFolderLog(id); },
                          [this](int index) { m_shares->ShareItem(index); });
    // The order of the addWidget calls fixes the page numbers, since SelectPage hands its page
    // straight to the stack: own disk 0, share pages 1 to 3, transfers 4.
    m_pages->addWidget(m_ownDisk);
    m_addToDisk = std::make_unique<CDlgAddToDisk>([this](uint32_t folder, int index) { CopyShareToDisk(folder, index); },
                                                  this);
    m_shares->AttachAddToDisk(m_addToDisk.get(), this);
    m_sharePages[0] = new CDlgTsfx(*m_shares, m_treeIcons);
    m_sharePages[1] = new CDlgBmfx(*m_shares, m_treeIcons);
    m_sharePages[2] = new CDlgQfx(*m_shares, m_treeIcons);
    for (CDlgSharePage* page : m_sharePages) {
        page->SetPrompt(this);
        page->SetMenuIcons(m_menuIcons);
        page->SetCopyToDisk([this](int index) { m_shares->ShowAddToDisk(index); });
        m_shares->AttachPage(page->ShowType(), page);
        m_pages->addWidget(page);
    }
    m_pages->addWidget(m_rwgl);
    m_pickFiles = [](QWidget* owner) {
        return QFileDialog::getOpenFileNames(owner, QString(), QString(), QStringLiteral("All Files (*.*)"));
    };
    // m_prompt is read when the message is shown, not now, so a prompt set later is used as well.
    m_rwgl->SetMessage([this](const QString& text, const QString& caption) {
        m_prompt->MessageBox(text.toStdU16String(), caption.toStdU16String(), kOk);
    });
    // The first function reports the online state, false while no source for it is set; the second
    // leaves offline mode and takes up synchronising again.
    m_logout->SetOnline([this] { return m_online && m_online(); }, [this] {
        SetOfflineMode(false);
        // A synchronisation that still runs is left alone, so no second one is started beside it,
        // and nothing starts before the update has finished.
        if (m_sync && m_sync->UpdateFinished() && !m_sync->Running()) {
            m_sync->SetFlags(true, true);
            m_sync->StartSynThread();
        }
    });
    m_logout->hide();
    // From here on the controller can call back into the window, so the panes that serve those
    // calls have to exist already.
    m_ctrl.AttachView(this);
    m_ctrl.AttachPrompt(this);
    if (m_router)
        m_errorToken = m_router->WindowList().Add(CDelegate<CDlgDisk, tagCloudNotify>(this, &CDlgDisk::OnRouterError));
    m_rwgl->SetTreeIcons(m_treeIcons);
    resize(760, 560);
}

CDlgDisk::~CDlgDisk() {
    // The body of the destructor runs before the members are destroyed, so the database stops
    // notifying the share controller while that still exists. A token of 0 means that nothing was
    // registered.
    if (m_db && m_shareToken) m_db->RemoveListener(m_shareToken);
    if (m_router && m_errorToken) m_router->WindowList().Remove(m_errorToken);
    // The log windows are made on demand, so either may be null; a tag of 0 marks one that was not
    // registered with the router.
    for (CDlgDiskLog* dlg : {static_cast<CDlgDiskLog*>(m_history.get()), static_cast<CDlgDiskLog*>(m_folderLog.get())})
        if (m_router && dlg && dlg->Tag()) m_router->RemoveLogWindow(dlg->Tag());
    // The controller is held by reference and can outlive the window, so its pointers back to the
    // window are cleared.
    m_ctrl.AttachView(nullptr);
    m_ctrl.AttachPrompt(nullptr);
}

QString CDlgDisk::DefaultSearchText() const {
    return DiskText("qzcloud.disk.searchhint", QStringLiteral("请输入文件名、文件夹名……"));
}

void CDlgDisk::BuildImages() {
    for (const char* name : kMenuIcons)
        m_menuIcons << QIcon(DiskAppFile(QStringLiteral("Res/disk/%1.ico").arg(QLatin1String(name))));
    for (const char* name : kTreeIcons) {
        if (!name)
            m_treeIcons << QFileIconProvider().icon(QFileIconProvider::Folder);
        else
            m_treeIcons << QIcon(DiskAppFile(QStringLiteral("Res/%1.ico").arg(QLatin1String(name))));
    }
}

bool CDlgDisk::OnInitDialog() {
    SetSysbtnStyle(257);
    setWindowTitle(DiskText("qzcloud.disk.title", QStringLiteral("QZ云网盘")));
    CQZDlgModel::OnInitDialog();
    m_capacity->setObjectName(QString::number(IDC_CAPACITY));
    m_capacity->SetGradientColors(QColor(109, 211, 206), QColor(194, 230, 255));
    m_capacity->setRange(0, 100);
    m_capacity->SetTextFormat(QStringLiteral("%d%%"));
    m_capacity->setValue(0);
    m_capacity->setGeometry(635, 133, 92, 16);
    m_capText->Create(QRect(550, 135, 85, 17), this);
    qzui::SetDlgCtrlID(m_capText, IDC_CAPTEXT);
    m_capText->SetHasLink(false);
    // The language text carries a printf mark, which is replaced as plain text. The 100 is only a
    // start value until ShowCapacity brings the real size.
    m_capText->SetLabel(DiskText("qzcloud.disk.capacity", QStringLiteral("总容量：%dM")).replace(QStringLiteral("%d"), QStringLiteral("100")));
    m_splitter->setObjectName(QString::number(IDC_SPLITTER));
    m_splitter->BindWithControl(m_ownDisk);
    m_splitter->AddLeftWnd(m_left);
    m_splitter->AddRightWnd(m_right);
    m_splitter->SetRange(150, 450);
    qzui::SetDlgCtrlID(m_search, IDC_SEARCH);
    m_search->SetDefaultText(DefaultSearchText());
    m_search->setStyleSheet(QStringLiteral("color: rgb(3,29,77); border: 1px solid rgb(51,115,159);"));
    m_toolbarFont = QFont(QStringLiteral("Microsoft YaHei"));
    m_toolbarFont.setPixelSize(18);
    m_toolbarFont.setBold(true);
    // An inexact match means that the system would substitute another face, so the toolbar falls
    // back to a smaller font.
    if (!QFontInfo(m_toolbarFont).exactMatch()) {
        m_toolbarFont = QFont(QStringLiteral("SimSun"));
        m_toolbarFont.setPixelSize(13);
        m_toolbarFont.setBold(true);
    }
    // The buttons must exist before SelectPage below, which moves the selected look among them.
    BuildToolbar();
    qzui::SetDlgCtrlID(m_searchBtn, IDC_SEARCHBTN);
    const QString searchPicture = DiskAppFile(QStringLiteral("Res/disk/searchBtn.png"));
    m_searchBtn->SetImages(searchPicture, searchPicture, searchPicture);
    connect(m_searchBtn, &QAbstractButton::clicked, this, [this] { OnEditTextChange(m_search->text()); });
    Layout();
    // Page -1 applies the current page again, which brings the stack, the toolbar and the view
    // mode into agreement at the start.
    SelectPage(-1, 0);
    // The own disk's root and its contents.
    m_left->DiskTree()->setCurrentItem(m_left->RootItem());
    m_left->RefillFolderChildren(m_left->RootItem());
    m_left->RootItem()->setExpanded(true);
    m_ctrl.ShowFolder(0, true);
    return true;
}

// Makes one button for each skin record with a positive SourceID and ties it to the command
// SourceID + 1000. Record 1 thus sends 1001, which opens the own disk, and record 8 sends 1008,
// the refresh.
void CDlgDisk::BuildToolbar() {
    CQZSkin* skin = CQZSkin::GetInstance();
    m_toolbarRecords.clear();
    // Without a skin the record list stays empty, so the loop below, which uses the skin
    // unchecked, does not run.
    if (skin) skin->GetIDPngInfo(kSkinSource, 0, m_toolbarRecords, QStringLiteral("PngRBtnInfo"));
    for (const stPngInfo& r : m_toolbarRecords) {
        if (r.SourceID <= 0) continue;
        auto* b = new CPngRButton(this);
        b->setObjectName(QString::number(r.SourceID + 1000));
        // ButtonIndexOfPage finds a page's button by this property.
        b->setProperty("record", r.SourceID);
        b->SetImages(r.NormalPath, r.OverPath, r.btnDownPath);
        // The record's text is a language key; when it has no translation the text itself becomes
        // the caption.
        const QString text = skin->GetLangTextInfo(r.stext);
        b->setText(text.isEmpty() ? r.stext : text);
        if (!r.sToolTipText.isEmpty()) b->SetToolTipText(skin->GetLangTextInfo(r.sToolTipText));
        b->setFont(m_toolbarFont);
        b->SetTextColours(QColor(16, 36, 55), QColor(16, 36, 55), Qt::white);
        b->SetTextLayout(r.testalign, 42);
        // The record's right and bottom lie just outside the button, while a QRect made of two
        // points includes both. Hence the minus one: left 10 and right 90 give a width of 80.
        b->setGeometry(ChangeRect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1))));
        const int id = r.SourceID + 1000;
        connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id, 0); });
        b->show();
        m_toolbar.push_back(b);
    }
    if (!m_toolbar.empty()) m_toolbar.front()->SetSelected(true);
}

// Records count from 1 and pages from 0, so page 4 belongs to record 5. The result is a position
// in m_toolbar, or -1 when the skin has no button for the page.
int CDlgDisk::ButtonIndexOfPage(int page) const {
    for (size_t i = 0; i < m_toolbar.size(); ++i)
        if (m_toolbar[i]->property("record").toInt() == page + 1) return int(i);
    return -1;
}

// Places the children for the present size. At 760 by 560 the page stack gets 756 by 397 at (2,
// 160), which leaves a margin of 2 at the sides and 3 at the bottom.
void CDlgDisk::Layout() {
    const int w = width(), h = height();
    m_pages->setGeometry(2, 160, w - 4, h - 163);
    m_ownDisk->resize(m_pages->size());
    QRect bar = m_splitter->geometry();
    // A bar 4 wide has been laid out before and keeps its x, so a position the user dragged it to
    // survives a resize. Any other width means the first layout, which starts the bar at 148.
    if (bar.width() != 4 || bar.height() != h - 163) bar = QRect(bar.width() == 4 ? bar.left() : 148, 0, 4, h - 163);
    m_splitter->setGeometry(bar);
    // Two pixels stay free on both sides of the bar. With the bar at 148 the left pane is 146
    // wide, the bar ends at 151 and the right pane starts at 154; in a stack 756 wide it is 602
    // wide. The max keeps a narrow window from giving a negative width.
    m_left->setGeometry(0, 0, std::max(0, bar.left() - 2), bar.height());
    m_right->setGeometry(bar.right() + 3, 0, std::max(0, m_pages->width() - bar.right() - 3), bar.height());
    m_search->setGeometry(520, 75, 165, 22);
    m_searchBtn->setGeometry(684, 76, 42, 20);
    // The offline panel leaves the top 20 pixels of the window uncovered.
    m_logout->setGeometry(0, 20, w, h - 20);
}

// Moves the toolbar buttons to their records' places for the new size. The loop skips the same
// records as BuildToolbar did, so i counts buttons, not records; the two filters must stay alike
// or the buttons take each other's places.
void CDlgDisk::DoSize(int sized) {
    CQZDlgModel::DoSize(sized);
    size_t i = 0;
    for (const stPngInfo& r : m_toolbarRecords) {
        if (r.SourceID <= 0 || i >= m_toolbar.size()) continue;
        const QRect target = ChangeRect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
        if (m_toolbar[i]->geometry() != target) m_toolbar[i]->setGeometry(target);
        ++i;
    }
    Layout();
}

void CDlgDisk::DrawBkgnd(QPainter* dc) { dc->fillRect(rect(), QColor(220, 237, 253)); }

// Makes a page current. Choosing the page already shown does nothing, so its view mode is not
// applied either; page -1 gets round this and enters the current page again.
void CDlgDisk::SelectPage(int page, int viewMode) {
    if (page == m_page && page != -1) return;
    if (page == -1) page = m_page;
    // Both positions are looked up while m_page still holds the old page; either may be -1 when
    // the skin lacks that button.
    const int oldButton = ButtonIndexOfPage(m_page), newButton = ButtonIndexOfPage(page);
    if (oldButton >= 0) m_toolbar[size_t(oldButton)]->SetSelected(false);
    if (newButton >= 0) m_toolbar[size_t(newButton)]->SetSelected(true);
    m_page = page;
    if (page == kOwnDisk) {
        m_left->SwitchView(viewMode);
        if (m_right->InSearchMode()) m_right->SetSearchMode(false);
    }
    if (page == kTasks) m_rwgl->ShowView(viewMode);
    m_pages->setCurrentIndex(page);
    // The share controller is called last because it can ask for the current page through the pane
    // interface, and m_page and the stack are already changed by now.
    if (page == kColleagues) m_shares->SelectColleague(0, 0);
    else if (page == kDepartments) m_shares->SelectDepart(0, 0);
    else if (page == kGroups) m_shares->SelectGroup(0, 0);
    if (page >= kColleagues && page <= kGroups) m_shares->CloseSearchView(page);
}

void CDlgDisk::Refuse(bool onSharePage) {
    const QString text = onSharePage ? DiskText("qzcloud.msg.makeinmydisk", QStringLiteral("请在我的网盘中创建文件夹!"))
                                     : DiskText("qzcloud.msg.makeinmyfiles", QStringLiteral("请在我的网盘文件中创建文件夹!"));
    m_prompt->MessageBox(text.toStdU16String(), kCaption, kOk);
}

void CDlgDisk::EndSearchIfFocused() {
    // A box that has the focus but no active search merely loses the focus, since EndSearch then
    // returns at once.
    if (m_searchActive || m_search->hasFocus()) {
        setFocus();
        EndSearch();
    }
}

// Handles the toolbar's commands, 1001 to 1005 for the pages and 1006 to 1008 for actions; ids not
// listed go to the base class. In the page commands the search is ended after the switch.
bool CDlgDisk::OnCommand(int id, int code) {
    switch (id) {
    case 1001:
        // The left pane's own mode is passed back in, so returning from another page keeps the
        // view that was open there.
        SelectPage(kOwnDisk, m_left->ViewMode());
        EndSearchIfFocused();
        return true;
    case 1002:
    case 1003:
    case 1004:
        // The ids map straight to the share pages: 1002 gives page 1 and 1004 gives page 3.
        SelectPage(id - 1001, 0);
        EndSearchIfFocused();
        return true;
    case 1005:
        SelectPage(kTasks, m_rwgl->CurrentView());
        EndSearchIfFocused();
        return true;
    // Upload and new folder both work on the current folder of the own disk, so they are refused
    // on another page or in another view of the left pane. A refusal still counts as handled.
    case 1006:
    case 1007:
        if (m_page != kOwnDisk) {
            Refuse(true);
            return true;
        }
        if (m_left->ViewMode() != 0) {
            Refuse(false);
            return true;
        }
        if (id == 1006) {
            const QStringList files = m_pickFiles ? m_pickFiles(this) : QStringList();
            // A cancelled file choice leaves a running search as it is.
            if (files.isEmpty()) return true;
            for (const QString& f : files) m_ctrl.UploadFile(f.toStdU16String(), true, m_ctrl.CurrentFolder());
        } else {
            m_ctrl.NewFolder();
        }
        EndSearchIfFocused();
        return true;
    case 1008:
        if (m_page == kOwnDisk) {
            if (m_left->ViewMode() == CDlgDiskLeft::kOwnDisk) m_ctrl.RefreshFromServer();
            else if (m_left->ViewMode() == CDlgDiskLeft::kShares) m_shares->RefreshMyShares();
            // In the shares view a search stays open across the refresh; the other views end it.
            if (m_left->ViewMode() != CDlgDiskLeft::kShares) EndSearchIfFocused();
        } else if (m_page >= kColleagues && m_page <= kGroups) {
            // What the page shows: the folder opened, else the roots' shares.
            m_shares->RefreshShareView(m_page, m_sharePages[m_page - 1]->CurrentFolder());
        } else if (m_page == kTasks) {
            EndSearchIfFocused();
        }
        return true;
    // These ids are taken without any action, so the base class does not see them.
    case 1000:
    case 1009:
    case 1010:
        return true;
    default:
        return CQZDlgModel::OnCommand(id, code);
    }
}

// Handles the window's own messages; the rest go to the base class. The share messages carry
// pointers to numbers, which are read during the call, so they need to stay valid only until it
// returns.
bool CDlgDisk::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    switch (msg) {
    case WM_LAYOUT:
        Layout();
        if (result) *result = 1;
        return true;
    case WM_SHOWSHARE: {
        const auto* kind = reinterpret_cast<const int*>(wParam);
        // Only kind 7 brings the window up on the colleagues' page; a null pointer or another kind
        // is answered with 0 and changes nothing.
        if (kind && *kind == 7) {
            show();
            raise();
            SelectPage(kColleagues, 0);
            EndSearchIfFocused();
        }
        if (result) *result = 0;
        return true;
    }
    case WM_COPYSHARE: {
        const auto* folder = reinterpret_cast<const uint32_t*>(wParam);
        const auto* index = reinterpret_cast<const int*>(lParam);
        if (folder && index) CopyShareToDisk(*folder, *index);
        if (result) *result = 0;
        return true;
    }
    case WM_CALLOVER: {
        // The record lives on the stack, so a listener must not keep its address after the call.
        tagCloudNotify notify;
        notify.code = 0;
        notify.item = reinterpret_cast<const void*>(wParam);
        notify.extra = lParam;
        m_callOver.Notify(&notify);
        if (result) *result = 0;
        return true;
    }
    case qzplat::WM_TIMER:
        break;
    default:
        break;
    }
    return CQZDlgModel::OnMessage(msg, wParam, lParam, result);
}

// Runs the work on the window's thread. A caller already there gets it done before the return;
// from another thread it is queued and the caller does not wait, so it cannot rely on the result
// yet.
void CDlgDisk::PostToUi(std::function<void()> work) {
    if (thread() == QThread::currentThread()) {
        work();
        return;
    }
    QPointer<CDlgDisk> self(this);
    QMetaObject::invokeMethod(
        this, [self, work = std::move(work)] {
            // The window may have gone before the queued call runs. The work is then dropped,
            // which matters to CDiskWindowHost, whose function holds a plain pointer to the
            // window.
            if (self) work();
        },
        Qt::QueuedConnection);
}

void CDlgDisk::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_reminder.timerId()) {
        // A QBasicTimer repeats, so it is stopped to fire once. This comes before the check
        // because a modal reminder runs its own event loop, in which the timer could fire again.
        m_reminder.stop();
        m_ctrl.CheckSyncReminder();
    }
    CQZDlgModel::timerEvent(e);
}

void CDlgDisk::SetTimer(int id, int ms) {
    // The reminder is the one timer kept here; other ids are ignored. Starting it again restarts
    // the wait.
    if (id == CDiskCtrl::kReminderTimer) m_reminder.start(ms, this);
}

void CDlgDisk::closeEvent(QCloseEvent* e) {
    // The event is refused and the window merely hidden, so its host can show it again with its
    // contents.
    e->ignore();
    hide();
}

void CDlgDisk::mousePressEvent(QMouseEvent* e) {
    EndSearchIfFocused();
    CQZDlgModel::mousePressEvent(e);
}

namespace {

// The name editor a tree or list opened over one of its items.
bool IsItemEditor(QObject* target) {
    // An item view puts its editors into its viewport, so the view is two parents above the line
    // edit.
    auto* edit = qobject_cast<QLineEdit*>(target);
    QWidget* viewport = edit ? edit->parentWidget() : nullptr;
    auto* view = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
    // indexWidget also returns an open editor, so this tells the current item's editor from
    // another line edit in the same viewport.
    return view && view->indexWidget(view->currentIndex()) == edit;
}

}  // namespace

// Sees keys before their target does; true swallows the key and false lets it go on. The item
// editor is tested first, because the rules below would take its Enter and Esc away.
bool CDlgDisk::PreTranslateMessage(QObject* target, QKeyEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        // An item's name editor ends with its own Enter (the new name) or Esc (the old one).
        if ((e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
            IsItemEditor(target))
            return false;
        // Esc goes no further whichever control has the focus, but only in the search box does it
        // end the search.
        if (e->key() == Qt::Key_Escape) {
            if (target == m_search) OnEditEscape();
            return true;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            // Enter on a share page opens its selected row.
            CDlgSharePage* page = m_page >= kColleagues && m_page <= kGroups ? m_sharePages[m_page - 1] : nullptr;
            auto* widget = qobject_cast<QWidget*>(target);
            if (page && widget && (widget == page || page->isAncestorOf(widget))) {
                page->OnListDblClk();
                return true;
            }
            // Enter is let through for the search box and the window itself; for other targets it
            // stops here.
            return target != m_search && target != this;
        }
    }
    return CQZDlgModel::PreTranslateMessage(target, e);
}

// Tells whether the share controller does the searching: on the three share pages and in the
// shares view of the own disk.
bool CDlgDisk::SearchesShares() const {
    return (m_page >= kColleagues && m_page <= kGroups) ||
           (m_page == kOwnDisk && m_left->ViewMode() == CDlgDiskLeft::kShares);
}

void CDlgDisk::OnEditTextChange(QString text) {
    // The box can hand back its own hint, which counts as empty and must not be searched for.
    if (text == DefaultSearchText()) text.clear();
    // View mode 0 of the own disk is searched by the disk controller. Where neither branch fits no
    // search runs, yet the flag below still follows the text, so that EndSearch will clear the
    // box.
    if (m_page == kOwnDisk && m_left->ViewMode() == 0) m_ctrl.Search(text.toStdU16String());
    else if (SearchesShares()) m_shares->Search(text.toStdU16String());
    m_searchActive = !text.isEmpty();
}

void CDlgDisk::OnEditEscape() {
    setFocus();
    EndSearch();
}

// Clears the box, restores the hint and sends an empty search to the controller of the page now
// shown. After a page command that is the page just entered, since SelectPage ran first.
void CDlgDisk::EndSearch() {
    if (!m_searchActive) return;
    m_search->clear();
    m_search->SetDefaultText(DefaultSearchText());
    if (m_page == kOwnDisk && m_left->ViewMode() == 0) m_ctrl.Search(std::u16string());
    else if (SearchesShares()) m_shares->Search(std::u16string());
    m_searchActive = false;
}

// Swaps the window's contents for the offline panel and back. Turning offline on returns early;
// turning it off also reloads the disk and enters the current page anew.
void CDlgDisk::SetOfflineMode(bool offline) {
    QList<QWidget*> face{m_pages, m_search, m_searchBtn, m_capacity, m_capText};
    for (CPngRButton* b : m_toolbar) face << b;
    // Entries of both button lists can lack a control, and those are skipped.
    for (auto& b : m_vecOwnBtn)
        if (b.pCtrl) face << b.pCtrl.get();
    for (auto& b : m_vecPngBtn)
        if (b.pCtrl) face << b.pCtrl.get();
    if (offline) {
        m_offline = true;
        for (QWidget* w : face) w->hide();
        m_logout->show();
        m_logout->raise();
        return;
    }
    m_offline = false;
    // A hidden window does not reload from the server here.
    if (isVisible()) m_ctrl.RefreshFromServer();
    m_logout->hide();
    for (QWidget* w : face) w->show();
    const int page = m_page;
    // -2 equals no page and no button, so SelectPage does not stop at its same-page test and sets
    // the page up again, in view mode 0.
    m_page = -2;
    SelectPage(page, 0);
}

// Shows the total size as text and the used share as a bar.
void CDlgDisk::ShowCapacity(const tagCloudDiskInfo& info) {
    const QString text = DiskText("qzcloud.disk.capacity", QStringLiteral("总容量：%dM"))
                             .replace(QStringLiteral("%d"), QString::number(info.maxSize));
    // The right edge stays put and the label grows to the left, away from the bar. With the right
    // edge at 634 and a text 90 wide, the width is 100 and the label starts at 535.
    const int right = m_capText->geometry().right();
    m_capText->SetLabel(text);
    const int width = m_capText->fontMetrics().horizontalAdvance(text) + 10;
    m_capText->setGeometry(right - width + 1, m_capText->y(), width, std::max(17, m_capText->height()));
    // Offline the label is hidden, and an update arriving then must not bring it back over the
    // panel.
    m_capText->setVisible(!m_offline);
    // The used size is in bytes and the total in megabytes. For 52428800 of 100: 51200, times 100
    // is 5120000, divided by 1024 is 5000, and by 100 gives 50 percent. Dividing by 1024 first
    // keeps the product small; a total of 0 gives 0 instead of a division by zero.
    const uint64_t percent = info.maxSize == 0 ? 0 : (info.diskSize / 1024 * 100 / 1024) / info.maxSize;
    // A disk filled beyond its total still shows 100, the end of the bar's range.
    m_capacity->setValue(int(std::min<uint64_t>(percent, 100)));
}

// Reports codes 0 and 1 to the user; other codes and a null record pass in silence. The result is
// true in every case.
bool CDlgDisk::OnRouterError(tagCloudNotify* notify) {
    if (!notify) return true;
    if (notify->code == 0)
        m_prompt->MessageBox(DiskText("qzcloud.msg.nofileserver", QStringLiteral("文件服务器没有启动")).toStdU16String(),
                             u"QZ云盘", kOk);
    else if (notify->code == 1)
        m_prompt->MessageBox(DiskText("qzcloud.msg.filenotfound", QStringLiteral("服务器上未找到此文件")).toStdU16String(),
                             u"QZ云盘", kOk);
    return true;
}

// Opens a log window, creating it the first time and reusing it later with an emptied list. The
// returned tag goes along with the request to the router; it is 0 when there is no router.
uint32_t CDlgDisk::OpenLogDialog(CDlgDiskLog& dlg) {
    if (!dlg.IsCreated()) {
        dlg.Create();
        dlg.SetMenuIcons(m_menuIcons);
    }
    // The tag is asked for once and kept over later openings; the destructor gives it back.
    if (m_router && dlg.Tag() == 0) dlg.SetTag(m_router->AddLogWindow(&dlg));
    dlg.ResetList();
    const QRect host = geometry();
    dlg.move(host.left() + 60, host.top() + 60);
    dlg.show();
    return dlg.Tag();
}

// The file id is stored before the window opens, and the request goes out after it, because only
// then is the tag known. Id 0 opens an empty list without a request.
void CDlgDisk::ShowFileHistory(uint32_t fileId) {
    if (!m_history) m_history = std::make_unique<CDlgFileHistory>(m_ctrl, this, this);
    m_history->SetFileId(fileId);
    const uint32_t tag = OpenLogDialog(*m_history);
    if (fileId && m_router) m_router->ReqGetFileLog(fileId, tag);
}

void CDlgDisk::ShowFolderLog(uint32_t folderId) {
    if (!m_folderLog) m_folderLog = std::make_unique<CDlgFolderLog>(m_ctrl, this, this);
    const uint32_t tag = OpenLogDialog(*m_folderLog);
    if (folderId && m_router) m_router->ReqGetFolderLog(folderId, tag);
}

void CDlgDisk::AddUploadRow(const std::u16string& name, const std::u16string& progress, uint32_t ch) {
    m_rwgl->AddUploadRow(U(name), U(progress), ch);
}

void CDlgDisk::AddDownloadRow(const std::u16string& name, const std::u16string& progress, uint32_t ch) {
    m_rwgl->AddDownloadRow(U(name), U(progress), ch);
}

bool CDlgDisk::RemoveTransferRow(uint32_t channel, bool& wasDownload) {
    return m_rwgl->RemoveTransferRow(channel, wasDownload);
}

void CDlgDisk::AddFinishedRow(const std::u16string& name, const std::u16string& size, uint32_t fileId) {
    m_rwgl->AddFinishedRow(U(name), U(size), fileId);
}

void CDlgDisk::SetFinishedCount(int count) { m_rwgl->SetFinishedCount(count); }

int CDlgDisk::MessageBox(const std::u16string& text, const std::u16string& caption, int buttons) {
    // The window is its own prompt unless another has been set. Testing for this first, here and
    // in the dialogs below, keeps it from calling itself without end.
    if (m_prompt != this) return m_prompt->MessageBox(text, caption, buttons);
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    if (buttons == kYesNo) set = QMessageBox::Yes | QMessageBox::No;
    if (buttons == kRetryCancel) set = QMessageBox::Retry | QMessageBox::Cancel;
    const auto answer = QMessageBox::information(this, U(caption), U(text), set);
    switch (answer) {
    case QMessageBox::Yes: return kIdYes;
    case QMessageBox::No: return kIdNo;
    case QMessageBox::Retry: return kIdRetry;
    case QMessageBox::Cancel: return kIdCancel;
    default: return kIdOk;
    }
}

// Asks for a path to save to and returns it, empty when the user cancels. filterIndex is output
// here: the chosen filter, counted from 1.
std::u16string CDlgDisk::SaveFileDialog(const std::u16string& name, const std::u16string& filter, int& filterIndex) {
    if (m_prompt != this) return m_prompt->SaveFileDialog(name, filter, filterIndex);
    QString qfilter = U(filter);
    QStringList parts = qfilter.split(u'|', Qt::SkipEmptyParts);
    QStringList filters;
    // The filter comes as pairs split by bars and becomes Qt's form: "Text|*.txt|All|*.*" turns
    // into "Text (*.txt);;All (*.*)". A last part without a partner is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i] + QStringLiteral(" (") + parts[i + 1] + u')';
    QString chosen;
    const QString path = QFileDialog::getSaveFileName(this, QString(), U(name), filters.join(QStringLiteral(";;")), &chosen);
    // indexOf gives -1 when no filter matches, as after a cancel; the sum is then 0 and the max
    // makes it 1.
    filterIndex = std::max(1, int(filters.indexOf(chosen)) + 1);
    return path.toStdU16String();
}

std::u16string CDlgDisk::FolderDialog() {
    if (m_prompt != this) return m_prompt->FolderDialog();
    return QFileDialog::getExistingDirectory(this).toStdU16String();
}

bool CDlgDisk::SyncReminder() {
    if (m_prompt != this) return m_prompt->SyncReminder();
    CDlgRemind remind(m_db, this);
    return remind.DoModal() == 1;
}

bool CDlgDisk::SyncFolderDialog(std::vector<tagCloudItemInfo>& folders) {
    if (m_prompt != this) return m_prompt->SyncFolderDialog(folders);
    CDlgSetSyncFolder dlg(this, this);
    dlg.SetFolders(folders);
    // Without a confirmation GetFolders is not called, so choices made in the dialog are dropped.
    if (dlg.DoModal() != 1) return false;
    dlg.GetFolders(folders);
    return true;
}

void CDlgDisk::UpdateFolderItem(uint32_t parentId, const std::u16string& name, uint32_t id, bool present, uint8_t type) {
    m_left->UpdateFolderItem(parentId, U(name), id, present, type);
}

// The item's pointer travels as an integer, as in the share pane, so the controller can give it
// back as the parent of further items.
intptr_t CDlgDisk::InsertFolderItem(intptr_t parentItem, const std::u16string& name, uint32_t id) {
    return reinterpret_cast<intptr_t>(
        m_left->InsertFolderItem(reinterpret_cast<QTreeWidgetItem*>(parentItem), U(name), id));
}

void CDlgDisk::AddItemRow(const std::u16string& name, const std::u16string& size, const std::u16string& time,
                          uint32_t data, bool uploading, bool folder) {
    m_right->AddItemRow(U(name), U(size), U(time), data, uploading, folder);
}

void CDlgDisk::UpdateFolderRow(const std::u16string& name, const std::u16string& time, int index, bool present, bool) {
    m_right->UpdateFolderRow(U(name), U(time), index, present);
}

void CDlgDisk::UpdateFileRow(const std::u16string& name, const std::u16string& size, const std::u16string& time,
                             int index, bool present) {
    m_right->UpdateFileRow(U(name), U(size), U(time), index, present);
}

void CDlgDisk::EndSearchAndShowPanes() {
    // EndSearch does nothing without an active search, so the right pane's search mode is tested
    // on its own.
    EndSearch();
    if (m_right->InSearchMode()) m_right->SetSearchMode(false);
}

void CDlgDisk::AddSearchRow(const std::u16string& name, const std::u16string& size, const std::u16string& time,
                            int index, bool folder) {
    m_right->AddSearchRow(U(name), U(size), U(time), index, folder);
}

void CDlgDisk::AddRecycleRow(const std::u16string& name, const std::u16string& size, const std::u16string& time,
                             uint32_t id, bool folder) {
    m_right->AddRecycleRow(U(name), U(size), U(time), id, folder);
}

// Puts the data on the clipboard under its own format with a closing zero byte, at which
// GetClipboard cuts it again; data with a zero inside would therefore come back shortened. The
// clipboard takes over the mime object.
void CDlgDisk::SetClipboard(const std::string& format, const std::string& data) {
    auto* mime = new QMimeData;
    QByteArray bytes = QByteArray::fromStdString(data);
    bytes.append('\0');
    mime->setData(QString::fromStdString(format), bytes);
    QGuiApplication::clipboard()->setMimeData(mime);
}

std::optional<std::string> CDlgDisk::GetClipboard(const std::string& format) {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    const QString f = QString::fromStdString(format);
    // No value means that the format is absent, which differs from an empty string stored under
    // it.
    if (!mime || !mime->hasFormat(f)) return std::nullopt;
    QByteArray bytes = mime->data(f);
    const int nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    return bytes.toStdString();
}

void CDlgDisk::ClearClipboard(const std::string& format) {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    // Clearing empties the whole clipboard, so it happens only while this format is on it; what
    // another program has put there since stays.
    if (mime && mime->hasFormat(QString::fromStdString(format))) QGuiApplication::clipboard()->clear();
}

// Copies the share at a table index into a folder of the own disk by asking the server. An unknown
// index or a missing router ends the call without a message.
void CDlgDisk::CopyShareToDisk(uint32_t folderId, int index) {
    tagCloudShareInfo row;
    if (!m_router || m_shares->Table().GetInfoByIndex(index, row) == 0) return;
    // Only the item part of the share record is copied, and its parent is replaced by the target
    // folder; the remaining fields still describe the source.
    tagCloudItemInfo item = row;
    item.parentId = folderId;
    const std::u16string name = QZ_Base::Utf8ToUnicode(row.name);
    // 0 means that the name is free. Without a database nothing is looked up and the request is
    // sent as if it were.
    uint32_t existing = 0;
    // A folder is checked against folders and a file against files; on a match the user is told
    // and no request goes out.
    if (row.folder == 1) {
        if (m_db) m_db->GetFolderIDByName(folderId, name, existing);
        if (existing != 0) {
            CloudLog().error("有同名文件夹在对应的文件夹下");
            m_prompt->MessageBox(u"该文件夹下已存在同名文件夹!", kCaption, kOk);
            return;
        }
        m_router->ReqDocumentItem(item, 1, 1, 0);
        return;
    }
    if (m_db) m_db->GetFileByName(existing, folderId, name);
    if (existing != 0) {
        CloudLog().error("有同名文件在对应的文件夹下");
        m_prompt->MessageBox(u"该文件夹下已存在同名文件!", kCaption, kOk);
        return;
    }
    m_router->ReqFileItem(item, 1, 1);
}
