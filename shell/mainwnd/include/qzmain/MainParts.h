#pragma once
// What the main window shows only once the person has signed in (the knowledge panels, the
// file-information window, the office editor, the screen capture, page archives) lives in a
// library of its own (libqzmainparts.so) with the libraries it brings, loaded when the first
// of them is made: the program shows its sign-in dialog without mapping them. The main window
// reaches them through this table alone.
#include <QRect>
#include <QString>

#include <memory>

class CFileViewShow;
class CQZApp;
class QObject;
class QWidget;

namespace qzmain {

struct MainParts {
    // The file-information window's facade, owned by the caller (its destructor is virtual).
    CFileViewShow* (*makeFileView)();
    // Where its open requests and its close go.
    void (*setFileViewReceivers)(CFileViewShow* view, QObject* open, QObject* close);
    // Made as a pop-up, placed at `at` and showing a document, site, tag or search.
    void (*showFileView)(CFileViewShow* view, const QRect& at, int kind, const QString& id, const QString& text);
    // Whether the person is inside it (or in a box, dialog or menu of it).
    bool (*fileViewInUse)(CFileViewShow* view);
    void (*destroyFileView)(CFileViewShow* view);
    // The knowledge page's search and tag panels; the tag panel refilled from the store.
    QWidget* (*makeSearchPanel)(QWidget* parent, std::shared_ptr<CFileViewShow> view, QObject* mainWindow,
                                CQZApp* app);
    QWidget* (*makeTagPanel)(QWidget* parent, std::shared_ptr<CFileViewShow> view, QObject* mainWindow);
    void (*refreshTagPanel)(QWidget* tagPanel);
    // The office editor of the tabs, and whether the office kit is there.
    QWidget* (*makeDocEditor)(QWidget* parent);
    bool (*officeAvailable)();
    // Asks the editor to open a document of the library (or a file).
    void (*openInEditor)(QObject* editor, const QString& docId, const QString& name, const QString& file);
    // The screen-area capture, its picture sent to `window`.
    void (*startScreenCapture)(QObject* window);
    // A page saved as a web archive: from its HTML, or fetched from its address.
    bool (*writeHtmlArchive)(const QString& html, const QString& path);
    bool (*fetchPageArchive)(const QString& url, const QString& path);
};

// The table, the library loaded at the first call (from beside the program's libraries);
// null, and logged, when it cannot be loaded.
const MainParts* LoadMainParts();

}  // namespace qzmain
