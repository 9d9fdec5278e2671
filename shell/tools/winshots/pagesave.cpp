// Renders the page-saving windows and the dropped-files window offscreen over a small folder tree (part of qz_winshots_run).
#include <QDir>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QTreeWidget>
#include <QUrl>

#include "WinShots.h"
#include "qzmain/DropFileWindows.h"
#include "qzmain/PageSaveWindows.h"

namespace {
// At namespace scope, so the folder tree outlasts main's callback and is deleted only at program
// exit. The windows are made later and still need it.
QTemporaryDir g_files;
QString g_start;

// Makes the sample tree and returns its root. mkpath creates missing parents, so the four entries
// yield six folders: Projects, 2026, Spring, Archive, Reading and Travel. It also fills g_start,
// so it has to run before a shot that uses g_start.
QString Folders() {
    const QString lib = g_files.path() + QStringLiteral("/Documents");
    for (const char* sub : {"Projects/2026/Spring", "Projects/Archive", "Reading", "Travel"})
        QDir().mkpath(lib + u'/' + QString::fromUtf8(sub));
    g_start = lib + QStringLiteral("/Projects/2026");
    return lib;
}
}  // namespace

int main(int argc, char** argv) {
    return winshots::Run(argc, argv, QString(), [] {
        const QString lib = Folders();
        std::vector<winshots::Shot> shots;
        // lib is captured by value here and below, because the local is gone by the time Run calls
        // the makers.
        shots.push_back({"pagesave", [lib]() -> std::unique_ptr<QWidget> {
                             auto d = std::make_unique<qzmain::CHTMLSaveContent>(nullptr, nullptr, nullptr);
                             d->m_strFolder = lib;
                             d->Create();
                             return d;
                         }});
        shots.push_back({"dropsave", [lib]() -> std::unique_ptr<QWidget> {
                             auto d = std::make_unique<qzmain::CDropSaveDlg>(nullptr, nullptr);
                             d->m_strFolder = lib;
                             // The timer is replaced by one that does nothing, and OnNameTimer is
                             // called by hand once the text is in. The result then does not depend
                             // on the clock.
                             d->startNameTimer = [](int) {};
                             d->Create();
                             d->Editor()->setHtml(QStringLiteral(
                                 "<h3>Quarterly review</h3><p>Revenue rose by <b>12%</b> over the spring; the new "
                                 "office opened in May.</p>"));
                             d->OnNameTimer();
                             return d;
                         }});
        shots.push_back({"savepath", [lib]() -> std::unique_ptr<QWidget> {
                             auto d = std::make_unique<qzmain::CSeSavePathDlg>(
                                 nullptr, nullptr, qzmain::CSeSavePathDlg::kModeDropSave, g_start, nullptr);
                             // With the sample folder as the only root, the picture shows none of
                             // the machine's own folders. g_start lies beneath it, in
                             // Projects/2026.
                             d->roots = [lib] { return std::vector<QString>{lib}; };
                             d->Create();
                             return d;
                         }});
        shots.push_back({"dropfiles", [lib]() -> std::unique_ptr<QWidget> {
                             auto d = std::make_unique<qzmain::CSaveDropFileDlg>(nullptr, nullptr);
                             d->roots = [lib] { return std::vector<QString>{lib}; };
                             d->Create();
                             while (!d->Filled()) QCoreApplication::processEvents();
                             QCoreApplication::processEvents();
                             d->Tree()->expandAll();
                             // ItemOf is asked only after the wait for Filled, when the tree has
                             // its items.
                             d->Tree()->setCurrentItem(d->ItemOf(lib + QStringLiteral("/Reading")));
                             d->Tree()->AddDroppedFiles({QUrl::fromLocalFile(lib + QStringLiteral("/Travel")),
                                                         QUrl::fromLocalFile(g_start)});
                             // No real drag takes place, so the window is told of the two added
                             // folders directly.
                             d->OnFilesDropped();
                             return d;
                         }});
        return shots;
    });
}
