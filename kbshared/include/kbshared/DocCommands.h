#pragma once
// The document commands the knowledge page's panels share, host and plug-ins alike: the
// file icons, the pop-up placement, copy names, opening a document and the rename box over
// a tree item's caption.
#include <QIcon>
#include <QRect>
#include <QString>

#include <functional>

#include "kbshared/ShelfNames.h"

class CDBProcess;
class QEvent;
class QLineEdit;
class QObject;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace kbshared {

// The control id of every rename box.
constexpr int kRenameBoxId = 10601;

// The icon of a file by its name alone, kept per extension.
QIcon ShelfFileIcon(const QString& name);
// Where the pop-up goes beside a panel: left of it when the panel lies in the right half
// of the screen, else right of it.
QRect InfoWindowRect(QWidget* panel);
// The first free copy name in `folder` ("/"-ended): the plain copy name, then numbered from
// `firstNumber`; the file is created to hold the name. Empty when none can be had.
QString ReserveCopyName(const QString& folder, const QString& copyText, const QString& name, int firstNumber);
// Opens a library document: the editor for the client's own kinds (the request goes to the
// main window, else to `fallback`), else the desktop; a missing file is told.
void OpenDocument(CDBProcess* store, const QString& docId, const QString& path, bool defaultProgram,
                  QObject* fallback = nullptr);

// A view's rename box (kRenameBoxId) over a tree item's caption, widened by 5 pixels. The
// caption is split as the view says; the box shows the name, the suffix comes back on
// commit. An empty name tells the message of the item's kind, a name with "/" (or NUL, ".",
// "..") is refused, and a failed rename opens the box again on the same item.
class CRenameBox {
public:
    struct Hooks {
        std::function<SplitKind(QTreeWidgetItem*)> split;
        std::function<bool(QTreeWidgetItem*)> isFolder;
        // The rename itself, of a changed name; true when done.
        std::function<bool(QTreeWidgetItem*, const QString& newFullName)> rename;
        // After the caption took the new name (an unchanged one too).
        std::function<void(QTreeWidgetItem*)> done;
    };
    CRenameBox(QWidget* owner, QTreeWidget& tree, Hooks hooks);
    QLineEdit* Box() const { return m_box; }
    bool Renaming() const { return m_renaming; }
    QTreeWidgetItem* Item() const { return m_item; }
    const QString& OldFullName() const { return m_oldFull; }
    void Start(QTreeWidgetItem* item);
    // `enter` for the Enter key, else the focus loss.
    void Commit(bool enter);
    void Cancel();
    // The item leaves the tree.
    void Forget(QTreeWidgetItem* item);
    // An event of the box; true when consumed.
    bool Event(QEvent* e);

private:
    QWidget* m_owner;
    QTreeWidget& m_tree;
    Hooks m_hooks;
    QLineEdit* m_box = nullptr;
    QTreeWidgetItem* m_item = nullptr;
    QString m_oldExt, m_oldFull;
    bool m_renaming = false;
};

}  // namespace kbshared
