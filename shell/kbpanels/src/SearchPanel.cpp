// The search panel.
#include "kbpanels/SearchPanel.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QKeyEvent>
#include <QPainter>
#include <QLineEdit>
#include <QStyle>

#include <dirent.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "KbText.h"
#include "kbshared/ShelfDesktop.h"
#include "kbshared/DocCommands.h"
#include "kbshared/ShelfNames.h"
#include "fileview/FileViewMsg.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/DBProcess.h"
#include "kbshared/PanelItems.h"
#include "skin/SkinExp.h"
#include "global/FileProcess.h"
#include "global/KbPrompter.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZModule.h"
#include "qzplatform/HiddenWindow.h"
#include "qzshell/PluginCall.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/TranBtn.h"
#include "skin/SearchListCtrl.h"
#include "skin/SmallControls.h"

using kbpanels::detail::Message;
using kbpanels::detail::Store;
using kbpanels::detail::Text;

namespace {

// Which of the paths name something that is there (as QFileInfo::exists tells). A folder
// that holds many of them is listed once instead of being asked about each; a link, an
// entry of unknown kind, a folder that cannot be listed or searched, or one far larger
// than the paths asked about, is asked about file by file.
std::vector<bool> ExistingPaths(const std::vector<QString>& paths) {
    constexpr size_t kListedFrom = 32;     // paths in one folder before it is listed
    constexpr size_t kEntriesPerPath = 16;  // a listing at most this much longer is read
    std::vector<bool> exists(paths.size(), false);
    // Marks the paths a folder listing has settled; the last loop asks about the others one by
    // one.
    std::vector<char> known(paths.size(), 0);
    std::unordered_map<std::string, std::vector<size_t>> byFolder;
    for (size_t i = 0; i < paths.size(); ++i) {
        const qsizetype slash = paths[i].lastIndexOf(u'/');
        // Only an absolute path with a folder and a name is grouped: "/a/b.txt" goes under "/a",
        // while "/b.txt", "a/b" and "/a/" are left for the single check.
        if (slash > 0 && slash + 1 < paths[i].size() && paths[i].startsWith(u'/'))
            byFolder[QFile::encodeName(paths[i].left(slash)).toStdString()].push_back(i);
    }
    for (const auto& [folder, members] : byFolder) {
        // A folder can be readable but not searchable. Its listing would then show names that a
        // check of the file itself cannot reach, so such a folder is not listed.
        if (members.size() < kListedFrom || ::access(folder.c_str(), X_OK) != 0) continue;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) continue;
        // The names one after another in one buffer, found through views of it.
        std::string names;
        std::vector<std::pair<size_t, unsigned char>> listed;  // end of each name, its kind
        // The limit is 4096 entries up to 256 paths and grows after that: 1000 paths allow 16000.
        const size_t most = std::max<size_t>(4096, members.size() * kEntriesPerPath);
        bool whole = true;
        while (const dirent* e = ::readdir(dir)) {
            // A listing cut short proves nothing about the names it did not reach, so the whole
            // folder goes to the single checks.
            if (listed.size() >= most) {
                whole = false;
                break;
            }
            names += e->d_name;
            // Offsets are stored because the buffer may move while it grows; views taken here
            // could be left pointing at freed memory.
            listed.emplace_back(names.size(), e->d_type);
        }
        ::closedir(dir);
        if (!whole) continue;
        // The keys are views into names, which must stay unchanged as long as this map is in use.
        std::unordered_map<std::string_view, unsigned char> entries;
        entries.reserve(listed.size());
        size_t start = 0;
        for (const auto& [end, type] : listed) {
            entries.emplace(std::string_view(names).substr(start, end - start), type);
            start = end;
        }
        for (size_t i : members) {
            const QString& path = paths[i];
            // The directory gives names as bytes, so the path's last part is turned into bytes
            // before it is looked up.
            const QByteArray name = QStringView(path).mid(path.lastIndexOf(u'/') + 1).toLocal8Bit();
            const auto it = entries.find(std::string_view(name.constData(), size_t(name.size())));
            // QFileInfo::exists follows links, so a link whose target is gone does not exist
            // although its name is listed. An entry of unknown kind may be such a link.
            if (it != entries.end() && (it->second == DT_LNK || it->second == DT_UNKNOWN)) continue;
            exists[i] = it != entries.end();
            known[i] = 1;
        }
    }
    for (size_t i = 0; i < paths.size(); ++i)
        if (!known[i]) exists[i] = QFileInfo::exists(paths[i]);
    return exists;
}

std::u16string U16(const QString& s) { return s.toStdU16String(); }
QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
}  // namespace

CSearchPanel::CSearchPanel(QWidget* parent)
    : QWidget(parent), m_strProgramFolder(QCoreApplication::applicationDirPath()) {
    m_pEdit = new CEditEx(this);
    qzui::CreateChild(m_pEdit, this, QRect(12, 7, 100, 18), kEditId, qzui::WS_CHILD | qzui::WS_VISIBLE);
    m_pEdit->SetHasCancel(true);
    // The box reports to this panel, where event() answers WM_EDITEX_CANCEL with Restore().
    m_pEdit->SetRcvMsgWnd(this);
    m_pEdit->installEventFilter(this);
    m_btnSearch = new CTranBtn(this);
    m_btnSearch->Create(QString(), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(0, 2, 24, 24), this, kSearchBtnId);
    m_btnSearch->SetTooltipText(Text("qz.searchpanel.search", QStringLiteral("搜索")), 1);
    // The box is named after what it does, as a screen reader tells it.
    m_pEdit->setAccessibleName(Text("qz.searchpanel.search", QStringLiteral("搜索")));
    m_btnCross = new CTranBtn(this);
    m_btnCross->Create(QString(), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(0, 2, 24, 24), this, kCrossBtnId);
    m_btnCross->SetTooltipText(Text("qz.searchpanel.crosssearch", QStringLiteral("交叉搜索")), 1);
    for (CTranBtn* b : {m_btnSearch, m_btnCross}) b->DrawBorder(false, false);
    connect(m_btnSearch, &QPushButton::clicked, this, [this] { Search(); });
    connect(m_btnCross, &QPushButton::clicked, this, [this] { OnCrossSearch(); });
    LoadButtonPictures(m_strProgramFolder);
    m_pList = new CSearchListCtrl(this);
    qzui::CreateChild(m_pList, this, QRect(5, 40, 100, 100), kListId, qzui::WS_CHILD | qzui::WS_VISIBLE);
    // Only the name is shown. The hidden columns carry the document id and the path, and the
    // commands read them back from the row.
    m_pList->setColumnCount(3);
    m_pList->setHeaderHidden(true);
    m_pList->setRootIsDecorated(false);
    m_pList->setColumnHidden(kDocId, true);
    m_pList->setColumnHidden(kPath, true);
    connect(m_pList, &CSearchListCtrl::listMessage, this, [this](unsigned msg, int) {
        switch (msg) {
        case CSearchListCtrl::WM_SL_OPEN: OnOpen(); break;
        case CSearchListCtrl::WM_SL_RENAME: OnRename(); break;
        case CSearchListCtrl::WM_SL_COPY: OnCopy(); break;
        case CSearchListCtrl::WM_SL_DELETE: OnDelete(); break;
        case CSearchListCtrl::WM_SL_DEFAULTOPEN: OnDefaultOpen(); break;
        case CSearchListCtrl::WM_SL_ATTRIBUTE: OnAttributes(); break;
        case CSearchListCtrl::WM_SL_OPENFOLDER: OnShowInFolder(); break;
        case CSearchListCtrl::WM_SL_SMARTTAG: OnSmartTag(); break;
        case CSearchListCtrl::WM_SL_CLICK: OnClickRow(); break;
        case CSearchListCtrl::WM_SL_HOVER: OnHoverRow(); break;
        default: break;
        }
    });
    // Each click or hover restarts this one-shot timer, so moving over several rows opens one
    // window, after the last of them.
    m_popupTimer.setSingleShot(true);
    m_popupTimer.setInterval(kPopupDelayMs);
    connect(&m_popupTimer, &QTimer::timeout, this, [this] { OnPopupTimer(); });
    // This timer repeats until OnKeepAlive or ClosePopup stops it.
    m_keepAlive.setInterval(kKeepAliveMs);
    connect(&m_keepAlive, &QTimer::timeout, this, [this] { OnKeepAlive(); });
    kbshared::CRenameBox::Hooks hooks;
    hooks.split = [](QTreeWidgetItem*) { return kbshared::SplitKind::Extension; };
    hooks.isFolder = [](QTreeWidgetItem*) { return false; };
    // Refuses a name already present in the same folder before the file is touched. Otherwise a
    // nonzero result from RenameFile counts as success.
    hooks.rename = [](QTreeWidgetItem* row, const QString& name) {
        const QString target = QFileInfo(row->text(kPath)).absolutePath() + u'/' + name;
        if (QFileInfo::exists(target)) {
            KbPrompter::Get().Message("qz.searchpanel.filenameexist", U16(name));
            return false;
        }
        return CFileProcess().RenameFile(U16(row->text(kDocId)), U16(name)) != 0;
    };
    // Rebuilds the hidden path from the old folder and the name now in the row: "/a/old.txt" with
    // the name "new.txt" becomes "/a/new.txt". Without this, later commands would use the old
    // path.
    hooks.done = [](QTreeWidgetItem* row) {
        row->setText(kPath, QFileInfo(row->text(kPath)).absolutePath() + u'/' + row->text(kName));
    };
    m_rename = std::make_unique<kbshared::CRenameBox>(this, *m_pList, hooks);
    qzui::SetDlgCtrlID(m_rename->Box(), kRenameId);
}

// The flag goes down first, so a search that finishes from now on drops its hits. Each thread is
// then joined, which means closing the panel waits for searches still running. The thread body
// does not take m_threadsLock, so joining under the lock cannot block it.
CSearchPanel::~CSearchPanel() {
    m_alive->store(false);
    std::lock_guard<std::mutex> lock(m_threadsLock);
    for (std::thread& t : m_threads)
        if (t.joinable()) t.join();
}

// Starts a search on a thread of its own and returns its number at once; the rows come later
// through OnHits. The threads stay in m_threads until the destructor joins them.
int CSearchPanel::Search() {
    const int request = ++m_nRequest;
    const QString text = m_pEdit->text();
    // The page gives the search area its whole height.
    if (parentWidget()) qzui::PostMessageTo(parentWidget(), kMsgSearchStarted);
    m_pEdit->setFocus();
    m_pEdit->selectAll();
    QPointer<CSearchPanel> self(this);
    auto alive = m_alive;
    std::lock_guard<std::mutex> lock(m_threadsLock);
    // The words are copied out of the edit here because widgets may be used only on the GUI
    // thread.
    m_threads.emplace_back([self, alive, request, words = U16(text)] {
        std::vector<stSearchRst> hits;
        // Without a store the hits stay empty and are still delivered, so the list is emptied and
        // the request counts as filled.
        if (CDBProcess* store = CDBProcess::GetInstance(false)) store->SearchChar(words, hits);
        if (!alive->load()) return;
        // The call is queued to the panel's own thread, where the rows may be built. The hits are
        // moved along, not copied.
        QMetaObject::invokeMethod(
            self.data(),
            [self, request, hits = std::move(hits)]() mutable {
                if (self) self->OnHits(request, std::move(hits));
            },
            Qt::QueuedConnection);
    });
    return request;
}

// With searches 4 and 5 started, the hits of 4 are dropped whenever they arrive after 5 began,
// even if 5 has not answered yet. m_nFilled tells which request the rows belong to.
void CSearchPanel::OnHits(int request, std::vector<stSearchRst> hits) {
    // An earlier search that ends late shows nothing.
    if (request != m_nRequest) return;
    m_nFilled = request;
    // FillRows deletes the rows, so a rename in progress must end before its row goes.
    if (m_rename->Renaming()) m_rename->Cancel();
    FillRows(m_pList, hits);
}

// Works in two passes: the first collects the file paths so that ExistingPaths can judge them
// together, the second builds the rows in the order of the hits. Painting is off meanwhile, and
// the rows are added in one call.
void CSearchPanel::FillRows(CSearchListCtrl* list, const std::vector<stSearchRst>& hits) {
    list->setUpdatesEnabled(false);
    list->clear();
    const QIcon site = QIcon::fromTheme(QStringLiteral("text-html"), list->style()->standardIcon(QStyle::SP_DriveNetIcon));
    QList<QTreeWidgetItem*> rows;
    rows.reserve(qsizetype(hits.size()));
    std::vector<QString> files;
    for (const stSearchRst& h : hits)
        if (h.AppID == 1) files.push_back(Q(h.Path));
    const std::vector<bool> present = ExistingPaths(files);
    // Index into files and present, which hold only the hits with AppID 1. For file, site, file it
    // is 0 at the first hit and 1 at the third.
    size_t file = 0;
    for (const stSearchRst& h : hits) {
        const QString name = Q(h.DocName), id = Q(h.DocID);
        QTreeWidgetItem* row = nullptr;
        if (h.AppID == 1) {
            // The index moves on inside the test below, so it also advances for a file that is
            // left out; otherwise the later files would get the wrong path.
            const QString& path = files[file];
            // Out of reach (a drive not mounted) is not gone: the record stays.
            if (!present[file++]) continue;
            row = new QTreeWidgetItem(QStringList{name, id, path});
            row->setIcon(kName, kbshared::ShelfFileIcon(name));
        } else if (h.AppID == 2) {
            row = new QTreeWidgetItem(QStringList{name, id, QString()});
            row->setIcon(kName, site);
        } else {
            // A hit with any other AppID gets no row.
            continue;
        }
        rows.append(row);
    }
    list->addTopLevelItems(rows);
    list->setUpdatesEnabled(true);
}

// The list's own row number comes first; when it is negative, Qt's current item is used. The
// result may be null.
QTreeWidgetItem* CSearchPanel::CurrentRow() const {
    const int row = m_pList->CurrentItem();
    return row >= 0 ? m_pList->topLevelItem(row) : m_pList->currentItem();
}

// Asks the store for the kind: 1 is a file, 2 a site, 0 means no row or no store. A nonzero kind
// therefore proves that the row is not null, and the callers rely on this before they read it.
int CSearchPanel::RowKind(QTreeWidgetItem* row) const {
    CDBProcess* store = Store();
    return row && store ? store->GetAppIDByID(U16(row->text(kDocId))) : 0;
}

void CSearchPanel::SetFileView(std::shared_ptr<CFileViewShow> view, QObject* openReceiver) {
    m_fileView = std::move(view);
    // The receiver is kept so that a view this panel creates later on its own gets it too.
    m_openReceiver = openReceiver;
    if (m_fileView) m_fileView->SetFileOpenRsvMsgWnd(m_openReceiver);
}

// Returns false without a store, for a record whose DocID is 0, and for an address that
// IsOpenableSiteAddress refuses. The site's address is held in qzpDocName.
bool CSearchPanel::OpenSite(const QString& siteId) {
    CDBProcess* store = Store();
    if (!store) return false;
    stSiteInfo site;
    store->GetSiteRecByID(U16(siteId), site);
    const QString address = Q(site.qzpDocName);
    if (site.DocID == 0 || !kbshared::IsOpenableSiteAddress(address)) return false;
    // The rewritten address may carry a sign-on token: it is never logged.
    std::u16string target = U16(address);
    // The host may replace the address in target; without a host it is opened as stored.
    if (m_host) m_host->Query("QZ", QZ_PARAM_SSOURL, m_hostCaller.data(), &target);
    return QDesktopServices::openUrl(QUrl(Q(target)));
}

void CSearchPanel::SetProgramFolder(const QString& folder) {
    m_strProgramFolder = folder;
    LoadButtonPictures(folder);
}

void CSearchPanel::LoadButtonPictures(const QString& folder) {
    const QString dir = kbshared::WithSlash(folder) + QStringLiteral("Res/DOCSHELF/");
    const COLORREF white = 0xFFFFFF;
    // The second and third picture of each button are the same file.
    m_btnSearch->SetBitmaps(dir + QStringLiteral("search_O.bmp"), dir + QStringLiteral("search_I.bmp"),
                            dir + QStringLiteral("search_I.bmp"), white);
    m_btnCross->SetBitmaps(dir + QStringLiteral("jc_O.bmp"), dir + QStringLiteral("jc_I.bmp"),
                           dir + QStringLiteral("jc_I.bmp"), white);
}

// Shows the shared file window beside the panel in mode 4, which takes neither an id nor a name
// here. The view is created on first need and reused afterwards.
void CSearchPanel::OnCrossSearch() {
    if (!m_fileView) {
        m_fileView = std::make_shared<CFileViewShow>();
        m_fileView->SetFileOpenRsvMsgWnd(m_openReceiver);
    }
    m_fileView->CreateWnd(nullptr);
    m_fileView->SetCloseFileViewRsvMsgWnd(this);
    const QRect side = kbshared::InfoWindowRect(this);
    const int top = mapToGlobal(QPoint(0, 0)).y();
    QWidget* owner = window();
    const int bottom = owner->mapToGlobal(QPoint(0, owner->height())).y();
    // The window starts 32 pixels above the panel and ends at the bottom of the main window: with
    // top 132 and bottom 700 it sits at 100 and is 600 high.
    m_fileView->SetDlgPosition(side.x(), top - 32, 265, bottom - top + 32);
    m_fileView->ShowWnd(nullptr);
    m_fileView->SetShowInfo(4, QString(), QString());
    m_keepAlive.start();
}

// A site opens at once. A file only starts the delay, and its information window follows from
// OnPopupTimer.
void CSearchPanel::OnClickRow() {
    QTreeWidgetItem* row = CurrentRow();
    const int kind = RowKind(row);
    if (kind == 2) {
        OpenSite(row->text(kDocId));
    } else if (kind == 1) {
        // An earlier OnOpen may have blocked the popup; a new click allows it again.
        m_bPopupSuppressed = false;
        m_popupTimer.start();
    }
}

// The kind is not asked here but when the timer fires, so passing over rows costs no store query.
void CSearchPanel::OnHoverRow() {
    if (!CurrentRow()) return;
    m_bPopupSuppressed = false;
    m_popupTimer.start();
}

// The row is read when the delay ends, not when it began, so the window describes the row that is
// current then. The kind test also covers a null row.
void CSearchPanel::OnPopupTimer() {
    m_popupTimer.stop();
    if (m_bPopupSuppressed) return;
    QTreeWidgetItem* row = CurrentRow();
    const int kind = RowKind(row);
    if (kind != 1 && kind != 2) return;
    if (!m_fileView) {
        m_fileView = std::make_shared<CFileViewShow>();
        m_fileView->SetFileOpenRsvMsgWnd(m_openReceiver);
    }
    m_fileView->CreateWnd(nullptr);
    m_fileView->SetCloseFileViewRsvMsgWnd(this);
    const QRect at = kbshared::InfoWindowRect(this);
    m_fileView->SetDlgPosition(at.x(), at.y(), at.width(), at.height());
    m_fileView->ShowWnd(nullptr);
    // A file is shown by id and path in mode 0, a site by id alone in mode 3.
    if (kind == 1) m_fileView->SetShowInfo(0, row->text(kDocId), row->text(kPath));
    else m_fileView->SetShowInfo(3, row->text(kDocId), QString());
    m_keepAlive.start();
}

// Polls while the window is open. It stays as long as the cursor is on the row's label or in the
// window, or a modal dialog is up; otherwise it is closed.
void CSearchPanel::OnKeepAlive() {
    if (!m_fileView || !m_fileView->IsWndShowing()) {
        m_keepAlive.stop();
        return;
    }
    bool onRow = false;
    if (QTreeWidgetItem* row = CurrentRow()) {
        const QRect rect = m_pList->visualItemRect(row);
        const QPoint local = m_pList->viewport()->mapFromGlobal(QCursor::pos());
        // Only the icon and the text count as the label: with the row at 0, an icon of 16 and a
        // text of 100 pixels, it ends at 124. The blank rest of the row does not hold the window
        // open.
        const int labelEnd = rect.left() + m_pList->iconSize().width() + 8 +
                             m_pList->fontMetrics().horizontalAdvance(row->text(kName));
        onRow = rect.contains(local) && local.x() < labelEnd;
    }
    skin::CSkin* skin = skin::SkinExp::GetSkin();
    if (onRow || m_fileView->IsPtInDlg() || (skin && skin->m_nModalDlg)) return;
    ClosePopup();
}

// The window is closed; the object stays, as the main window and the plug-ins share it.
void CSearchPanel::ClosePopup() {
    m_keepAlive.stop();
    // With no window showing, a call only stops the timer, so a repeated close does no harm.
    if (m_fileView && m_fileView->IsWndShowing()) m_fileView->DestroyWnd();
}

void CSearchPanel::OnOpen() {
    // Set before the kind is tested, so a popup still waiting from the click does not appear over
    // the opened document.
    m_bPopupSuppressed = true;
    QTreeWidgetItem* row = CurrentRow();
    if (RowKind(row) != 1) return;
    kbshared::OpenDocument(Store(), row->text(kDocId), row->text(kPath), false);
}

bool CSearchPanel::IsRenaming() const { return m_rename->Renaming(); }
QLineEdit* CSearchPanel::RenameEdit() const { return m_rename->Box(); }
void CSearchPanel::CommitRename(bool enter) { m_rename->Commit(enter); }

// For a file this differs from OnOpen only in the last argument of OpenDocument. A site is opened
// here too, while OnOpen ignores it.
void CSearchPanel::OnDefaultOpen() {
    QTreeWidgetItem* row = CurrentRow();
    const int kind = RowKind(row);
    if (kind == 1) kbshared::OpenDocument(Store(), row->text(kDocId), row->text(kPath), true);
    else if (kind == 2) OpenSite(row->text(kDocId));
}

// Without m_calls the command does nothing.
void CSearchPanel::OnAttributes() {
    QTreeWidgetItem* row = CurrentRow();
    const int kind = RowKind(row);
    if (!m_calls) return;
    if (kind == 1) m_calls->FileAttributes(row->text(kPath), this);
    else if (kind == 2) m_calls->SiteAttributes(row->text(kDocId), this);
}

void CSearchPanel::OnShowInFolder() {
    QTreeWidgetItem* row = CurrentRow();
    const int kind = RowKind(row);
    if (kind == 2) return Message("fileview.msg.sitenopath");
    if (kind == 1) kbshared::Desktop().ShowInFolder(row->text(kPath));
}

void CSearchPanel::OnSmartTag() {
    QTreeWidgetItem* row = CurrentRow();
    if (RowKind(row) == 1) qzshell::CPluginCall::SmartTag(this, 1, row->text(kDocId));
}

// Only starts the editing. The hooks set in the constructor check the name, rename the file and
// update the row.
void CSearchPanel::OnRename() {
    QTreeWidgetItem* row = CurrentRow();
    if (!row) return;
    if (RowKind(row) != 1) return Message("qz.searchpanel.sitecannotrename");
    m_rename->Start(row);
}

// Used when the file behind a row is gone: the record is removed from the store and then the row
// from the list. The id is read before the delete, and the row pointer is invalid afterwards, so
// callers return at once.
void CSearchPanel::RemoveMissing(QTreeWidgetItem* row) {
    Message("docshelf.filenotexist");
    if (CDBProcess* store = Store()) store->DeleteDocByDocIDUpdate(U16(row->text(kDocId)), true);
    delete row;
}

void CSearchPanel::OnCopy() {
    QTreeWidgetItem* row = CurrentRow();
    if (!row) return;
    if (RowKind(row) != 1) return Message("fileview.msg.sitenocopy");
    const QString path = row->text(kPath);
    if (!QFileInfo::exists(path)) return RemoveMissing(row);
    const QFileInfo info(path);
    // The copy goes into the folder of the original; an empty result ends the command before the
    // store or the disk is touched.
    const QString target = kbshared::ReserveCopyName(kbshared::WithSlash(info.absolutePath()),
                                                     Text("docshelf.copy", QStringLiteral("复件 ")), info.fileName(), 2);
    if (target.isEmpty()) return;
    CDBProcess* store = Store();
    // The store is told of the copy before the file is written.
    if (store) store->FCopyAdd(U16(target), U16(row->text(kDocId)));
    // A finished copy is shown by running the search again, so it appears only if it matches the
    // words now in the box.
    if (CFileProcess().gCopyFile(U16(target), U16(path), true, false)) Search();
}

void CSearchPanel::OnDelete() {
    QTreeWidgetItem* row = CurrentRow();
    if (!row) return;
    if (RowKind(row) != 1) return Message("qz.searchpanel.sitecannotdel");
    const QString path = row->text(kPath);
    if (!QFileInfo::exists(path)) return RemoveMissing(row);
    // A nonzero result means success. The row is not removed by hand; the new search rebuilds the
    // list.
    if (CFileProcess().DeleteFolderOrFileToRecycle(U16(path)) != 0) Search();
}

void CSearchPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const int cx = width(), cy = height();
    // At a width of 300 the edit runs from 12 to 244, the search button starts at 248 and the
    // cross-search button at 274, which leaves 2 pixels at the right. The lower limit of 10 keeps
    // the sizes positive in a very narrow panel.
    m_pEdit->setGeometry(12, 7, std::max(cx - 68, 10), 18);
    m_btnSearch->move(cx - 52, 2);
    m_btnCross->move(cx - 26, 2);
    m_pList->setGeometry(5, 40, std::max(cx - 3, 10), std::max(cy - 30, 10));
    m_pList->setColumnWidth(kName, std::max(cx - 20, 10));
}

// Tells the page that the search is over, the counterpart of the message sent by Search(). The
// words stay in the box but are selected, so typing replaces them. The rows are not cleared.
void CSearchPanel::Restore() {
    if (parentWidget()) qzui::PostMessageTo(parentWidget(), kMsgRestored);
    m_pEdit->setFocus();
    m_pEdit->selectAll();
}

void CSearchPanel::paintEvent(QPaintEvent*) {
    skin::CSkin* skin = skin::SkinExp::GetSkin();
    QPainter p(this);
    // A skin colour of 0 counts as not set: the background then comes from the palette, and no
    // border is drawn.
    const QColor bk = skin && skin->m_clrMainBk ? QZColorToQColor(skin->m_clrMainBk) : QColor();
    p.fillRect(rect(), bk.isValid() ? bk : palette().window().color());
    const QColor border = skin && skin->m_clrMainBorder ? QZColorToQColor(skin->m_clrMainBorder) : QColor();
    if (border.isValid()) {
        // Only the left and the bottom edge get a border, each 2 pixels wide.
        p.fillRect(QRect(0, 0, 2, height()), border);
        p.fillRect(QRect(0, height() - 2, width(), 2), border);
    }
}

bool CSearchPanel::event(QEvent* e) {
    // The cast gives null for ordinary Qt events, which go on to the base class.
    if (const auto* m = dynamic_cast<const qzplat::CMessageEvent*>(e)) {
        if (m->msg == skin::WM_EDITEX_CANCEL) {
            Restore();
            return true;
        }
        if (m->msg == fileview::WM_FV_CLOSED) {
            ClosePopup();
            return true;
        }
    }
    return QWidget::event(e);
}

bool CSearchPanel::eventFilter(QObject* watched, QEvent* e) {
    // The edit's filter is installed before the constructor creates m_rename, so the pointer can
    // still be null when events arrive.
    if (m_rename && watched == m_rename->Box()) return m_rename->Event(e) || QWidget::eventFilter(watched, e);
    if (watched == m_pEdit && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Returning true keeps the key from the edit, so it is handled once.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Search();
            return true;
        }
        if (key == Qt::Key_Escape) {
            Restore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}
