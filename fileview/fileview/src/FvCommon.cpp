// Language texts, the store and the result lists' row actions of the file-information windows.
#include "FvCommon.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QPointer>
#include <QTreeWidgetItem>

#include "fileview/FileOpener.h"
#include "fileview/FileViewMsg.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/DBProcess.h"
#include "global/FileProcess.h"
#include "global/KbPrompter.h"
#include "qzui/QZSkin.h"
#include "skin/SearchListCtrl.h"
#include "skin/TabSheet.h"
#include "qzui/WndMsg.h"

namespace fileview::detail {

// Created on first use and shared by all callers.
CAppLog& Log() {
    static CAppLog log;
    return log;
}

CDBProcess* Store() { return CDBProcess::GetInstance(false); }

// A lookup that returns the key itself counts as missing; the fallback then replaces it, if there
// is one.
QString Text(const char* key, const QString& fallback) {
    const QString k = QString::fromLatin1(key);
    const QString t = CQZSkin::GetInstance()->GetLangTextInfo(k);
    return (t == k && !fallback.isEmpty()) ? fallback : t;
}

void Message(const char* key) { KbPrompter::Get().Message(key, std::u16string()); }

void SetupList(CSearchListCtrl* list, QWidget* receiver) {
    list->setColumnCount(3);
    list->setHeaderLabels({Text("fileview.filename"), Text("fileview.filenumber"), Text("fileview.filepath")});
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setColumnWidth(0, 200);
    // The hidden columns carry each row's id and path, which CurrentRow reads back by column
    // number.
    list->setColumnHidden(1, true);
    list->setColumnHidden(2, true);
    list->SetRcvMsgWnd(receiver);
}

void AddRow(CSearchListCtrl* list, const QString& name, const QString& iconName, const QString& id,
            const QString& path) {
    // The column order must match SetupList and CurrentRow: name, id, path. The list owns the item
    // once it is added.
    auto* item = new QTreeWidgetItem({name, id, path});
    item->setIcon(0, IFileOpener::Get().FileIcon(iconName));
    list->addTopLevelItem(item);
}

void ClearRows(CSearchListCtrl* list) { list->clear(); }

void SetNameWidth(CSearchListCtrl* list, int width) {
    if (list && width > 0) list->setColumnWidth(0, width);
}

namespace {

// Keeps the result sheet on the list it lies on (at its top left, shown with it). The sheet is
// the list's sibling, not its child: a list tells a screen reader of its own rows only, so
// lists inside it would be out of a reader's reach.
class CSheetOnList : public QObject {
public:
    // Being a child of the sheet, the filter is deleted with it. The guarded pointers cover the
    // case that one of the two widgets goes first.
    CSheetOnList(QWidget* list, QWidget* sheet) : QObject(sheet), m_list(list), m_sheet(sheet) {
        list->installEventFilter(this);
        Follow();
    }
    // Only watches the list; returning false lets the list handle the event as usual.
    bool eventFilter(QObject*, QEvent* e) override {
        const QEvent::Type t = e->type();
        if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide) Follow();
        return false;
    }

private:
    void Follow() {
        if (!m_list || !m_sheet) return;
        m_sheet->move(m_list->pos());
        // Copies the list's own hidden state. isVisible would also be false while merely a parent
        // is hidden, and the sheet would then be hidden explicitly.
        m_sheet->setVisible(!m_list->isHidden());
        // Siblings overlap by stacking order, so the sheet must be raised to lie above the list.
        m_sheet->raise();
    }
    QPointer<QWidget> m_list;
    QPointer<QWidget> m_sheet;
};

}  // namespace

// The list must already have a parent widget, since the sheet is created beside it there. Both
// result lists belong to the sheet, and the caller gets them through docs and sites.
CTabSheet* MakeResultSheet(QWidget* list, QWidget* receiver, const QString& docLabel, CSearchListCtrl** docs,
                           CSearchListCtrl** sites) {
    auto* sheet = new CTabSheet(list->parentWidget());
    qzui::SetDlgCtrlID(sheet, 1005);
    sheet->SetTabWidth(60);
    sheet->SetTabStyle(CTabSheet::TABSTYLE_FLAT);
    *docs = new CSearchListCtrl(sheet);
    qzui::SetDlgCtrlID(*docs, 1202);
    *sites = new CSearchListCtrl(sheet);
    qzui::SetDlgCtrlID(*sites, 1203);
    SetupList(*docs, receiver);
    SetupList(*sites, receiver);
    sheet->AddPage(docLabel, *docs, 0, 1106);
    sheet->AddPage(Text("fileview.site"), *sites, 0, 1107);
    // Not lost: the sheet passed in becomes its Qt parent.
    new CSheetOnList(list, sheet);
    return sheet;
}

void FillDocs(CSearchListCtrl* list, const std::vector<stDocInfo>& docs) {
    ClearRows(list);
    for (const stDocInfo& d : docs) {
        const QString name = QString::fromStdU16String(d.DocName);
        AddRow(list, name, name, QString::fromStdU16String(d.DocID), QString::fromStdU16String(d.DocPath));
    }
}

void FillSites(CSearchListCtrl* list, const std::vector<stSiteInfo>& sites) {
    ClearRows(list);
    for (const stSiteInfo& s : sites)
        AddRow(list, QString::fromStdU16String(s.DocName), QStringLiteral("a.url"), QString::number(s.DocID),
               QString::fromStdU16String(s.qzpDocName));
}

bool CurrentRow(const CSearchListCtrl* list, QString* id, QString* path) {
    if (!list) return false;
    // topLevelItem gives null for an index out of range, so an empty list or no current row ends
    // in false with id and path unchanged.
    const QTreeWidgetItem* item = list->topLevelItem(list->CurrentItem());
    if (!item) return false;
    if (id) *id = item->text(1);
    if (path) *path = item->text(2);
    return true;
}

bool FileExists(const QString& path) {
    CFileProcess files;
    return !path.isEmpty() && files.IsFileExists(path.toStdU16String()) != 0;
}

// A file the program can show itself is posted to the frame, which passes it on to the receiver
// set by the host. Any other file goes to the opener as a local URL.
void OpenDocument(CMainFileInfoDlg* frame, const QString& docId, const QString& path) {
    if (!FileExists(path)) {
        Message("fileview.msg.filenotexist");
        return;
    }
    if (Store()->IsFileCanOpenByQZ(path.toStdU16String()) == 1) {
        if (!frame) return;
        // The second field is the bare file name: "/a/b.txt" gives "b.txt".
        stFileOpenInfo info{docId, path.mid(path.lastIndexOf(u'/') + 1), path};
        QCoreApplication::postEvent(frame, new CFileOpenEvent(info));
        return;
    }
    IFileOpener::Get().OpenUrl(QUrl::fromLocalFile(path));
}

void OpenWithDefault(const QString& path) {
    if (!FileExists(path)) {
        Message("fileview.msg.filenotexist");
        return;
    }
    IFileOpener::Get().OpenUrl(QUrl::fromLocalFile(path));
}

void OpenSite(const QString& siteId) {
    stSiteInfo site;
    Store()->GetSiteRecByID(siteId.toStdU16String(), site);
    const QString url = QString::fromStdU16String(site.qzpDocName);
    // Without an address in the record there is nothing to open.
    if (url.isEmpty()) return;
    Store()->AutoSsoTran(site.qzpDocName, site.qzpDocName);
    IFileOpener::Get().OpenUrl(QUrl(url));
}

// The kind travels in wParam and the text inside the event. Without a receiver nothing is posted;
// otherwise Qt owns the event and deletes it after delivery.
void PostAttribute(CMainFileInfoDlg* frame, int kind, const QString& text) {
    if (!frame || !frame->FileOpenRsvMsgWnd()) return;
    QCoreApplication::postEvent(frame->FileOpenRsvMsgWnd(), new CFileTextEvent(WM_FV_SHOWATTRIB, uintptr_t(kind), text));
}

void PostSmartTag(CMainFileInfoDlg* frame, const QString& path) {
    // Checked before the receiver, so the user hears of a missing file even when nobody would take
    // the message.
    if (!FileExists(path)) {
        Message("fileview.msg.filenotexist");
        return;
    }
    if (!frame || !frame->FileOpenRsvMsgWnd()) return;
    QCoreApplication::postEvent(frame->FileOpenRsvMsgWnd(), new CFileTextEvent(WM_FV_SMARTTAG, 1, path));
}

// Copies the file into its own folder under the first free name, then records the copy in the
// store. An empty result means that no copy was left behind.
QString CopyDocument(const QString& path) {
    if (!FileExists(path)) {
        Message("fileview.msg.filenotexist");
        return QString();
    }
    const int slash = path.lastIndexOf(u'/');
    // Keeps the slash, so folder, prefix and name can simply be joined. With prefix P, "/d/a.txt"
    // is tried as "/d/Pa.txt", then "/d/P2a.txt", then "/d/P3a.txt".
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const QString prefix = Text("docshelf.copy");
    // The name is taken by creating the file exclusively, so no other copy can take it
    // between the check and the copy.
    QString target;
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = folder + prefix + (n == 1 ? QString() : QString::number(n)) + name;
        QFile placeholder(candidate);
        // NewOnly makes the open fail if the name exists. The empty file holds the name and is
        // closed at the end of each round, before the copy is written over it.
        if (placeholder.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            target = candidate;
            break;
        }
        if (!QFile::exists(candidate)) return QString();  // the folder refuses new files
    }
    if (target.isEmpty()) return QString();
    CFileProcess files;
    if (!files.gCopyFile(target.toStdU16String(), path.toStdU16String(), true, true)) {
        // Removes the placeholder too, which would otherwise remain as an empty or partial file.
        QFile::remove(target);
        return QString();
    }
    // The copy is registered together with the id of the document it came from.
    const std::u16string docId = Store()->GetDocIDFromURL(path.toStdU16String());
    Store()->FCopyAdd(target.toStdU16String(), docId);
    return target;
}

void OpenFolder(const QString& path) { IFileOpener::Get().OpenFolder(path); }

}  // namespace fileview::detail
