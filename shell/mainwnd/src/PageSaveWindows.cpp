/*
 * Finds the web page to be saved and runs the windows that store it, or a selection from it, as an
 * .mht archive. CPageSaveHost is the way in: for a whole page it opens CHTMLSaveContent, which
 * takes title and address from a CSelectHtml; for a selection it has the CSelectHtml fill the
 * clipboard, shows CDropSaveDlg and posts it a message to paste. Both windows let CSeSavePathDlg
 * write the chosen folder into their m_strFolder, and both save through SaveArchive with their own
 * question and writer. The drop window does not remove itself: it posts kMsgDone to its parent,
 * and OnDropSaveDone takes it down.
 */
#include "qzmain/PageSaveWindows.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

#include "MainHelpers.h"
#include "global/DBProcess.h"
#include "qzmain/MainParts.h"
#include "qzmain/PageSaveNames.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/PageDocument.h"
#include "qzui/controls/XPButton.h"

namespace qzmain {

using qzshell::Log;

namespace {
constexpr int kIdFolderBox = 1200, kIdBrowse = 1201, kIdOk = 1203, kIdNameBox = 1204, kIdCancel = 2;
constexpr int kIdDropFolder = 1177, kIdDropSave = 1180, kIdDropCancel = 1181, kIdDropName = 1024,
              kIdDropBrowse = 1025, kIdEditor = 10001;
constexpr int kIdTree = 1150, kIdPathOk = 1182, kIdPathCancel = 1183;
// A tree item carries a number that keys m_paths, not the path itself. The second role marks the
// dummy child that makes a folder expandable.
constexpr int kNumberRole = Qt::UserRole + 1;
constexpr int kPlaceholderRole = Qt::UserRole + 2;

QString Text(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromUtf8(key)); }

// A language text, or the fall-back when the language files lack the key.
QString TextOr(const char* key, const char* fallback) {
    const QString t = Text(key);
    // An empty answer and the key echoed back both count as a missing text.
    return t.isEmpty() || t == QLatin1String(key) ? QString::fromUtf8(fallback) : t;
}

CXPButton* MakeButton(QWidget* parent, int id, const QString& caption, const QRect& rect) {
    auto* b = new CXPButton(parent);
    b->Create(caption, qzui::WS_CHILD | qzui::WS_VISIBLE, rect, parent, id);
    return b;
}

// The Qt parent owns the field, so callers keep the returned pointer without deleting it.
QLineEdit* MakeEdit(QWidget* parent, int id, const QRect& rect, bool enabled) {
    auto* e = new QLineEdit(parent);
    e->setGeometry(rect);
    e->setEnabled(enabled);
    qzui::SetDlgCtrlID(e, id);
    return e;
}

void MakeLabel(QWidget* parent, const QString& text, const QRect& rect) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(rect);
    l->setAttribute(Qt::WA_TranslucentBackground);
}

bool WriteHtmlArchive(const QString& html, const QString& path) {
    const MainParts* parts = LoadMainParts();
    // When the main parts cannot be loaded this yields false, which SaveArchive turns into Failed
    // and the user sees as the failure text.
    return parts && parts->writeHtmlArchive(html, path);
}

bool FetchPageArchive(const QString& url, const QString& path) {
    const MainParts* parts = LoadMainParts();
    return parts && parts->fetchPageArchive(url, path);
}

// Default for runFolderChoice in both save windows. It returns when the folder dialog has ended,
// so OnBrowse can read m_strFolder right after the call.
void RunModal(CSeSavePathDlg& dlg) { dlg.DoModal(); }

QString FailureText() { return TextOr("qz.dropsavedlg.savefailed", "The archive could not be saved."); }
}  // namespace

// ---- the browser document ----

CSelectHtml::CSelectHtml(QWidget* view) : m_view(view), m_given(view != nullptr) {}

CSelectHtml::~CSelectHtml() = default;

namespace {
bool IsWebPage(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}
}  // namespace

qzui::IPageDocument* CSelectHtml::DocumentView() {
    // A document made for a given view stays bound to it. If m_view is null by now the answer is
    // no page, and the search below is not tried, so a save cannot slip over to a different page.
    if (m_given) return m_view ? qzui::PageDocumentOf(m_view) : nullptr;
    QWidget* front = QApplication::activeWindow();
    if (!front) return nullptr;
    // The view holding the focus, else the first shown one that has been navigated.
    QWidget* focus = QApplication::focusWidget();
    qzui::IPageDocument* shown = nullptr;
    // findChildren goes through the whole widget tree below the window, so views nested in tabs or
    // splitters are found too. Widgets that are no page view give null and are passed over.
    for (QWidget* w : front->findChildren<QWidget*>()) {
        qzui::IPageDocument* page = qzui::PageDocumentOf(w);
        if (!page || !w->isVisible() || page->PageUrl().isEmpty()) continue;
        // The focus may sit in a widget inside the view, so the test asks for an ancestor of the
        // focus widget. A match ends the search at once, even if another view was noted before.
        if (focus && w->isAncestorOf(focus)) return page;
        if (!shown) shown = page;
    }
    return shown;
}

// The handle is the address of the page interface as a number, with 0 for no document. It is of
// use only as long as that page exists.
quintptr CSelectHtml::FindDocumentWindow() { return reinterpret_cast<quintptr>(DocumentView()); }

// Returns 0 with the address filled in, -1 without a document and -2 when the document is not a
// web page. The text is cleared first, so it is empty after both failures.
int CSelectHtml::GetURL(QString& url) {
    url.clear();
    qzui::IPageDocument* v = DocumentView();
    if (!v) return -1;
    const QUrl at = v->PageUrl();
    if (!IsWebPage(at)) return -2;
    url = at.toString();
    return 0;
}

QString CSelectHtml::GetTitle() {
    qzui::IPageDocument* v = DocumentView();
    return v && IsWebPage(v->PageUrl()) ? v->PageTitle() : QString();
}

// Returns 0 on success, 255 without a document and 254 when the page does not deliver its
// selection. In both failures the clipboard keeps its old content, and SaveSelection passes the
// code on without opening a window.
int CSelectHtml::CopySelection() {
    qzui::IPageDocument* v = DocumentView();
    if (!v) return 255;
    QString html;
    if (!v->PageSelectionHtml(&html, 3000)) return 254;
    CopyHtmlToClipboard(html);
    return 0;
}

// Keeps the three handed-over strings. GetURL and CopySelection answer from them and do not look
// for a document view.
CHandedPage::CHandedPage(QString title, QString url, QString selection)
    : m_title(std::move(title)), m_url(std::move(url)), m_selection(std::move(selection)) {}

int CHandedPage::GetURL(QString& url) {
    url = m_url;
    // An empty address stands for no page: -1 here and 255 in CopySelection, the codes CSelectHtml
    // uses when it has no document.
    return m_url.isEmpty() ? -1 : 0;
}

int CHandedPage::CopySelection() {
    if (m_url.isEmpty()) return 255;
    CopyHtmlToClipboard(m_selection);
    return 0;
}

void CopyHtmlToClipboard(const QString& html) {
    auto* data = new QMimeData;
    QTextDocument doc;
    // The text document serves to derive a plain-text form, so programs that do not accept HTML
    // can paste the selection as well.
    doc.setHtml(html);
    data->setHtml(html);
    data->setText(doc.toPlainText());
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

tagSavePrompts DefaultSavePrompts() {
    tagSavePrompts p;
    p.ask = [](const QString& text) {
        // Closing the box without pressing Yes counts as No, which keeps the existing file.
        return QMessageBox::question(nullptr, QStringLiteral("QZ"), text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    p.tell = [](const QString& text) { QMessageBox::information(nullptr, QStringLiteral("QZ"), text); };
    return p;
}

std::vector<QString> MonitoredFolders(CDBProcess* store) {
    std::vector<std::u16string> paths;
    // Without a store the list stays empty, and the folder tree then has no top-level entries.
    if (store) store->GetAllMonitorFolderPath(&paths);
    std::vector<QString> out;
    for (const std::u16string& p : paths) out.push_back(QString::fromStdU16String(p));
    return out;
}

namespace {
// Tells what went wrong with a save; true when it is saved.
bool ReportSave(ArchiveSave result, const QString& name, const tagSavePrompts& prompts) {
    switch (result) {
    case ArchiveSave::Saved: return true;
    // No message here: the old file stays because the overwrite question did not end in a yes.
    case ArchiveSave::KeptOld: return false;
    case ArchiveSave::BadName:
        // The characters found and a closing quote are appended, so the language text has to lead
        // up to them.
        if (prompts.tell) prompts.tell(Text("qz.dropsavedlg.vilidsigns") + ForbiddenCharsIn(name) + QStringLiteral("”"));
        return false;
    case ArchiveSave::Failed:
        if (prompts.tell) prompts.tell(FailureText());
        return false;
    }
    return false;
}
}  // namespace

// ---- folder choice ----

CSeSavePathDlg::CSeSavePathDlg(QWidget* parent, CDBProcess* store, int mode, QString startPath, QString* target)
    : CQZDlgEx(155, parent), m_store(store), m_nMode(mode), m_strPath(std::move(startPath)), m_target(target) {
    setWindowTitle(Text("qz.sesavepath.setsavepath"));
    // The list of top folders comes from a replaceable function. The default one holds the plain
    // store pointer, so the store must live as long as the dialog.
    roots = [store] { return MonitoredFolders(store); };
}

CSeSavePathDlg::~CSeSavePathDlg() = default;

bool CSeSavePathDlg::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    CQZDlgEx::OnInitDialog();
    resize(300, 360);
    m_tree = new QTreeWidget(this);
    m_tree->setGeometry(10, 34, 280, 276);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    qzui::SetDlgCtrlID(m_tree, kIdTree);
    m_btnOk = MakeButton(this, kIdPathOk, Text("idbtnok"), QRect(134, 326, 74, 24));
    m_btnCancel = MakeButton(this, kIdPathCancel, Text("idbtncancel"), QRect(216, 326, 74, 24));
    // Sub-folders are read when an item is opened, not in advance. Both connections are made
    // before OpenAtStart runs, because that relies on them.
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { FillChildren(item); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
        // m_strPath follows the current item, and OnOK later hands it out. The dummy child has no
        // path of its own and would otherwise blank it.
        if (item && !item->data(0, kPlaceholderRole).toBool()) m_strPath = PathOf(item);
    });
    // Trailing slashes go first, since fileName() of "/home/lib/" is empty while "/home/lib" gives
    // "lib". The root "/" keeps its slash and is shown under its path. OpenAtStart also compares
    // against these cut paths.
    for (QString path : roots ? roots() : std::vector<QString>()) {
        while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
        const QString name = QFileInfo(path).fileName();
        AddFolder(nullptr, path, name.isEmpty() ? path : name);
    }
    OpenAtStart();
    return true;
}

QTreeWidgetItem* CSeSavePathDlg::AddFolder(QTreeWidgetItem* parent, const QString& path, const QString& text) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    item->setText(0, text);
    item->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Folder));
    const uint16_t number = ++m_nCount;
    m_paths[number] = path;
    item->setData(0, kNumberRole, int(number));
    // AddPlaceholder asks PathOf for the folder, so the number must be on the item and in m_paths
    // before this call.
    AddPlaceholder(item);
    return item;
}

namespace {
// The sub-folders that are not hidden, by name.
QFileInfoList SubFolders(const QString& path) {
    return QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}
bool Excluded(CDBProcess* store, const QString& path) {
    // Without a store nothing is excluded. With one, a folder is left out if a filter record of
    // type 1 holds exactly its path, upper and lower case included.
    if (!store) return false;
    const std::u16string p = path.toStdU16String();
    for (const stFiterInfo& f : store->m_FiterInfo)
        if (f.FiterType == 1 && f.Path == p) return true;
    return false;
}
}  // namespace

void CSeSavePathDlg::AddPlaceholder(QTreeWidgetItem* item) {
    // One child shows the expand button; only the first visible sub-folder is looked for.
    for (const QFileInfo& fi : SubFolders(PathOf(item))) {
        // The dummy gets no number. Its role value keeps it out of m_strPath and makes
        // FillChildren refuse it.
        auto* p = new QTreeWidgetItem(item);
        p->setText(0, fi.fileName());
        p->setData(0, kPlaceholderRole, true);
        return;
    }
}

QString CSeSavePathDlg::PathOf(QTreeWidgetItem* item) const {
    if (!item) return QString();
    // An item whose number is not in m_paths yields an empty path, the same as no item.
    const auto it = m_paths.find(uint16_t(item->data(0, kNumberRole).toInt()));
    return it == m_paths.end() ? QString() : it->second;
}

void CSeSavePathDlg::FillChildren(QTreeWidgetItem* item) {
    if (!item || item->data(0, kPlaceholderRole).toBool()) return;
    const QString path = PathOf(item);
    // While the children are exchanged the tree sends no signals, so a change of the current item
    // cannot rewrite m_strPath here.
    const QSignalBlocker block(m_tree);
    // Takes away the dummy as well as real children from an earlier opening. The folder is then
    // read from disk again, so new and removed sub-folders show up.
    qDeleteAll(item->takeChildren());
    // This has to come before the loop, as Excluded goes through the store's m_FiterInfo.
    if (m_store) m_store->DBGetFiterPathInfo();
    for (const QFileInfo& fi : SubFolders(path)) {
        const QString child = fi.absoluteFilePath();
        if (Excluded(m_store, child)) continue;
        AddFolder(item, child, fi.fileName());
    }
}

// Walks from the top folders down to m_strPath, opening one level at a time. For "/lib/web/news"
// and the top folder "/lib" it opens "/lib", goes through its children to "/lib/web", opens that
// and selects "/lib/web/news". If no entry of a level fits, it stops there and leaves the opened
// levels as they are.
void CSeSavePathDlg::OpenAtStart() {
    const QString start = m_strPath.toLower();
    if (start.isEmpty() || m_tree->topLevelItemCount() == 0) return;
    QTreeWidgetItem* parent = nullptr;
    int index = 0;
    // Counts siblings as well as levels, which bounds the walk even in very large or deep trees.
    int guard = 0;
    while (guard++ < 4096) {
        const int count = parent ? parent->childCount() : m_tree->topLevelItemCount();
        if (index >= count) return;
        QTreeWidgetItem* item = parent ? parent->child(index) : m_tree->topLevelItem(index);
        const QString path = PathOf(item).toLower();
        // Both sides are in lower case. An empty path would be a prefix of anything, so it is
        // ruled out first.
        if (path.isEmpty() || path != start.left(path.size())) {
            ++index;
            continue;
        }
        if (path.size() == start.size()) {
            // Selecting the item also stores its path in m_strPath through currentItemChanged, so
            // the spelling on disk replaces the one handed in.
            m_tree->setCurrentItem(item);
            m_tree->scrollToItem(item);
            return;
        }
        // A prefix at a folder boundary only: "/a/bc" is not inside "/a/b".
        if (start.at(path.size()) != u'/' && !path.endsWith(u'/')) {
            ++index;
            continue;
        }
        FillChildren(item);
        // Opening the item can run FillChildren again through itemExpanded, which deletes the
        // children just made. Pointers to them must therefore not be held across this call; the
        // loop fetches them afresh on its next turn.
        item->setExpanded(true);
        parent = item;
        index = 0;
    }
}

void CSeSavePathDlg::OnOK() {
    // The target is written on OK alone, so Cancel leaves the caller's folder as it was. Without a
    // new choice OK hands back the start path.
    if (m_target) *m_target = m_strPath;
    EndDialog(IDOK);
}

bool CSeSavePathDlg::OnCommand(int id, int code) {
    if (id == kIdPathOk) {
        OnOK();
        return true;
    }
    if (id == kIdPathCancel) {
        EndDialog(IDCANCEL);
        return true;
    }
    return CQZDlgEx::OnCommand(id, code);
}

void CSeSavePathDlg::DoOwnDraw(QPainter* dc, QRect rect) {
    const QColor bottom = QZColorToQColor(CQZSkin::GetInstance()->m_clrDlgBottomBk);
    // QRect::bottom() is the last row inside the rectangle. At a height of 360 it is 359, so the
    // band covers rows 320 to 359, behind the two buttons.
    if (dc && bottom.isValid()) dc->fillRect(QRect(rect.left(), rect.bottom() - 39, rect.width(), 40), bottom);
}

// ---- save page ----

CHTMLSaveContent::CHTMLSaveContent(QWidget* parent, CDBProcess* store, CSelectHtml* browser)
    : CQZDlgEx(251, parent), prompts(DefaultSavePrompts()), fetch(FetchPageArchive), runFolderChoice(RunModal),
      m_store(store), m_browser(browser) {
    // The prompts, fetch and runFolderChoice have working defaults and can be exchanged before the
    // dialog runs. The code tests them before calling, so an empty function counts as a no.
    setWindowTitle(Text("qz.htmlsavecontent.title"));
}

CHTMLSaveContent::~CHTMLSaveContent() = default;

bool CHTMLSaveContent::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    CQZDlgEx::OnInitDialog();
    resize(360, 150);
    MakeLabel(this, Text("qz.dropsavedlg.name"), QRect(14, 40, 70, 22));
    m_editName = MakeEdit(this, kIdNameBox, QRect(86, 40, 260, 22), true);
    MakeLabel(this, Text("qz.dropsavedlg.folder"), QRect(14, 72, 70, 22));
    // The folder field is disabled because the path is changed through OnBrowse, which keeps the
    // field and m_strFolder in step.
    m_editFolder = MakeEdit(this, kIdFolderBox, QRect(86, 72, 184, 22), false);
    MakeButton(this, kIdBrowse, Text("qz.dropsavedlg.browse"), QRect(276, 71, 70, 24));
    MakeButton(this, kIdOk, Text("idbtnok"), QRect(196, 114, 70, 24));
    MakeButton(this, kIdCancel, Text("idbtncancel"), QRect(276, 114, 70, 24));
    m_editFolder->setText(m_strFolder);
    // The title is read once, when the dialog opens, while the address is asked for at the moment
    // of writing.
    m_editName->setText(PageDefaultName(m_browser ? m_browser->GetTitle() : QString()));
    return true;
}

void CHTMLSaveContent::OnBrowse() {
    // The dialog writes straight into m_strFolder. After a Cancel that still holds the old folder,
    // and the field is simply set to it again.
    CSeSavePathDlg dlg(this, m_store, CSeSavePathDlg::kModePageSave, m_editFolder->text(), &m_strFolder);
    if (runFolderChoice) runFolderChoice(dlg);
    m_editFolder->setText(m_strFolder);
}

void CHTMLSaveContent::OnOK() {
    const QString name = m_editName->text();
    QString url;
    // SaveArchive calls this after the name has passed and any overwrite question was answered
    // with yes, so a refused save does not ask the page for its address.
    const auto write = [&](const QString& path) {
        if (m_browser) m_browser->GetURL(url);
        return fetch && fetch(url, path);
    };
    const auto overwrite = [&] { return prompts.ask && prompts.ask(Text("qz.dropsavedlg.fileexist")); };
    // The dialog closes on success alone. After a bad name, a kept file or a failed write it stays
    // open with the typed name for another try.
    if (ReportSave(SaveArchive(m_strFolder, name, overwrite, write), name, prompts)) EndDialog(IDOK);
}

bool CHTMLSaveContent::OnCommand(int id, int code) {
    switch (id) {
    case kIdBrowse: OnBrowse(); return true;
    case kIdOk: OnOK(); return true;
    case kIdCancel: EndDialog(IDCANCEL); return true;
    default: return CQZDlgEx::OnCommand(id, code);
    }
}

// ---- editor ----

CHTMLEditView::CHTMLEditView(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(true);
    setAcceptDrops(true);
}

QString CHTMLEditView::OuterText() const { return toPlainText(); }

QString CHTMLEditView::OuterHtml() const { return document()->toHtml(); }

void CHTMLEditView::PasteClipboard() {
    // Selecting the whole content first makes the paste replace it, so a second selection does not
    // pile up behind the first.
    selectAll();
    paste();
}

// ---- drop-save window ----

CDropSaveDlg::CDropSaveDlg(QWidget* parent, CDBProcess* store)
    : CQZDlgEx(154, parent), prompts(DefaultSavePrompts()), write(WriteHtmlArchive), runFolderChoice(RunModal),
      m_store(store) {
    setWindowTitle(Text("qz.dropsavedlg.title"));
    m_timer = new QTimer(this);
    // OnNameTimer decides at each run whether to start the timer again. A repeating timer would go
    // on after a name has been found.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { OnNameTimer(); });
    startNameTimer = [t = m_timer](int ms) { t->start(ms); };
}

CDropSaveDlg::~CDropSaveDlg() = default;

int CDropSaveDlg::OnCreate() {
    const int r = CQZDlgEx::OnCreate();
    // If the base class refuses, there is no editor. OnMessage therefore tests m_edit before it
    // pastes.
    if (r != 0) return r;
    resize(380, 290);
    m_edit = new CHTMLEditView(this);
    m_edit->setGeometry(6, 30, width() - 12, 196);
    qzui::SetDlgCtrlID(m_edit, kIdEditor);
    return 0;
}

bool CDropSaveDlg::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    CQZDlgEx::OnInitDialog();
    MakeLabel(this, Text("qz.dropsavedlg.name"), QRect(8, 232, 52, 22));
    m_editName = MakeEdit(this, kIdDropName, QRect(62, 232, 150, 22), true);
    MakeLabel(this, Text("qz.dropsavedlg.folder"), QRect(8, 260, 52, 22));
    m_editFolder = MakeEdit(this, kIdDropFolder, QRect(62, 260, 150, 22), false);
    m_btnBrowse = MakeButton(this, kIdDropBrowse, Text("qz.dropsavedlg.browse"), QRect(218, 259, 58, 24));
    m_btnSave = MakeButton(this, kIdDropSave, Text("qz.dropsavedlg.save"), QRect(282, 231, 90, 24));
    m_btnCancel = MakeButton(this, kIdDropCancel, Text("idbtncancel"), QRect(282, 259, 90, 24));
    m_editFolder->setText(m_strFolder);
    // The selection arrives through a posted message after the window is up, so the name cannot be
    // derived here and is left to the timer.
    if (startNameTimer) startNameTimer(kFirstNameMs);
    return true;
}

void CDropSaveDlg::OnNameTimer() {
    // A name in the field, typed or proposed, ends the polling, as the timer is not started again.
    // The user's own text is thus not overwritten.
    if (!m_editName || !m_editName->text().isEmpty()) return;
    // While the editor has no text the proposal is empty, the field stays empty and the next run
    // tries again.
    m_editName->setText(DropDefaultName(m_edit->OuterText()));
    // The pause before the next proposal is part of the interval.
    if (startNameTimer) startNameTimer(kNextNameMs);
}

void CDropSaveDlg::OnSave() {
    const QString typed = m_editName->text();
    // The characters are tested on the name as typed, before the ending is added. SaveArchive
    // tests the finished name once more.
    const QString bad = ForbiddenCharsIn(typed);
    if (!bad.isEmpty()) {
        if (prompts.tell) prompts.tell(Text("qz.dropsavedlg.vilidsigns") + bad + QStringLiteral("”"));
        return;
    }
    const QString name = WithMhtEnding(typed);
    // The content is taken before the overwrite question, so the archive holds what the editor
    // showed when Save was pressed.
    const QString html = m_edit->OuterHtml();
    const auto overwrite = [&] { return prompts.ask && prompts.ask(Text("qz.dropsavedlg.fileexist")); };
    const auto save = [&](const QString& path) { return write && write(html, path); };
    if (ReportSave(SaveArchive(m_strFolder, name, overwrite, save), name, prompts)) Done();
}

void CDropSaveDlg::OnBrowse() {
    CSeSavePathDlg dlg(this, m_store, CSeSavePathDlg::kModeDropSave, m_editFolder->text(), &m_strFolder);
    if (runFolderChoice) runFolderChoice(dlg);
    m_editFolder->setText(m_strFolder);
}

void CDropSaveDlg::Done() {
    // The window may live on until the parent handles the message, so the timer is stopped to keep
    // it from proposing further names.
    m_timer->stop();
    // The message is posted and not handled on the spot, because this code still runs inside a
    // handler of the window that is to be taken down.
    if (parentWidget()) qzui::PostMessageTo(parentWidget(), kMsgDone);
}

bool CDropSaveDlg::OnCommand(int id, int code) {
    switch (id) {
    case kIdDropSave: OnSave(); return true;
    case kIdDropCancel: Done(); return true;
    case kIdDropBrowse: OnBrowse(); return true;
    default: return CQZDlgEx::OnCommand(id, code);
    }
}

bool CDropSaveDlg::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    if (msg == kMsgPaste) {
        // SaveSelection posts this once the clipboard holds the selection; the editor then takes
        // its content from there.
        if (m_edit) m_edit->PasteClipboard();
        return true;
    }
    return CQZDlgEx::OnMessage(msg, wParam, lParam, result);
}

void CDropSaveDlg::closeEvent(QCloseEvent* e) {
    // Closing the window by its frame takes the same way out as Cancel, so the parent hears of it
    // too.
    Done();
    CQZDlgEx::closeEvent(e);
}

// ---- the main window's side ----

CPageSaveHost::CPageSaveHost(QWidget* mainWindow, std::function<CDBProcess*()> store,
                             std::function<QString()> documentsFolder)
    : browser(std::make_unique<CSelectHtml>()), runSavePage([](CHTMLSaveContent& d) { d.DoModal(); }),
      m_main(mainWindow), m_store(std::move(store)), m_docs(std::move(documentsFolder)) {}

CPageSaveHost::~CPageSaveHost() {
    // The hook holds a plain pointer to this object. It has to go before the object does, or the
    // next page menu would call into freed memory.
    if (m_menuInstalled) qzui::SetPageMenuHook({});
    // A drop window that is still open is a child of the main window, which may outlive this
    // object, so it is deleted here.
    if (m_drop) delete m_drop.data();
}

void CPageSaveHost::SavePage() { SavePage(*browser); }

void CPageSaveHost::SavePage(CSelectHtml& page) {
    Log().notice("CDlgQZ::ShowWebMenuToolbarSaveAll!");
    // The dialog keeps a pointer to the page, which has to exist until runSavePage returns.
    CHTMLSaveContent dlg(m_main, m_store ? m_store() : nullptr, &page);
    dlg.m_strFolder = m_docs ? m_docs() : QString();
    if (runSavePage) runSavePage(dlg);
}

int CPageSaveHost::SaveSelection() { return SaveSelection(*browser); }

int CPageSaveHost::SaveSelection(CSelectHtml& page) {
    Log().notice("CDlgQZ::ShowWebMenuToolbarSaveSel");
    const int copied = page.CopySelection();
    // Without a copied selection no window is opened, and the caller gets the code from
    // CopySelection.
    if (copied != 0) return copied;
    QPoint at;
    if (m_main && m_main->isMinimized()) {
        // A minimized main window has no useful position, so the window goes near the middle of
        // the primary screen: 1920 by 1080 gives (730, 340). Without any screen the size counts as
        // zero.
        const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
        at = QPoint(screen.width() / 2 - 230, screen.height() / 2 - 200);
    } else if (m_main) {
        // Placed to the upper left of the main window: a frame at (500, 100) gives (270, 80).
        at = m_main->frameGeometry().topLeft() + QPoint(-230, -20);
    }
    // ShowDropSave has created the editor by now, so the posted paste finds it.
    if (CDropSaveDlg* d = ShowDropSave(at)) qzui::PostMessageTo(d, CDropSaveDlg::kMsgPaste);
    return 0;
}

void CPageSaveHost::AddPageMenuEntries(QMenu& menu, QWidget& view, qzui::IPageDocument& page) {
    // The menu entry acts later, when the view may already be gone. The guarded pointer turns null
    // in that case and the entry does nothing.
    QPointer<QWidget> v(&view);
    const auto add = [&](const QString& text, bool selection) {
        // The dialogs run after the menu has closed.
        QObject::connect(menu.addAction(text), &QAction::triggered, m_main, [this, v, selection] {
            QTimer::singleShot(0, m_main, [this, v, selection] {
                if (!v) return;
                // Bound to the view the menu was opened on, so the focus at that later moment
                // plays no part.
                CSelectHtml document(v);
                if (selection) SaveSelection(document);
                else SavePage(document);
            });
        });
    };
    add(TextOr("qz.webmenu.savepage", "Save the page to the library"), false);
    if (page.PageHasSelection()) add(TextOr("qz.webmenu.savesel", "Save the selection to the library"), true);
}

void CPageSaveHost::InstallPageMenu() {
    qzui::SetPageMenuHook([this](QMenu& menu, QWidget& view, qzui::IPageDocument& page) {
        AddPageMenuEntries(menu, view, page);
    });
    m_menuInstalled = true;
}

CDropSaveDlg* CPageSaveHost::ShowDropSave(const QPoint& at) {
    // An open window is used again and keeps the folder chosen in it; it is moved, brought forward
    // and given the new content.
    if (!m_drop) {
        m_drop = new CDropSaveDlg(m_main, m_store ? m_store() : nullptr);
        m_drop->m_strFolder = m_docs ? m_docs() : QString();
        // As a plain child it would be drawn inside the main window. With this flag it is a window
        // of its own, and move() takes screen coordinates.
        m_drop->setWindowFlag(Qt::Window, true);
        m_drop->Create();
    }
    m_drop->move(at);
    m_drop->show();
    m_drop->activateWindow();
    m_drop->setFocus();
    return m_drop;
}

void CPageSaveHost::OnDropSaveDone() {
    if (!m_drop) return;
    m_drop->hide();
    // Deletion waits for the event loop, since events of the window may still be in progress.
    // Clearing m_drop makes the next selection start with a new window.
    m_drop->deleteLater();
    m_drop = nullptr;
}

}  // namespace qzmain
