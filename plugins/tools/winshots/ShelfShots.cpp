// The document shelf's panel over a small library: the folder view opened on its folders,
// tags and a filled trash, its menus and rename box, the missing-folder dialog, and the
// label and type views opened on their first group.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <fstream>

#include "KbFixture.h"
#include "docshelf/DocShelfFrame.h"
#include "docshelf/LabelPanel.h"
#include "docshelf/NoFolderDlg.h"
#include "docshelf/QZPanel.h"
#include "docshelf/TypeFilePanel.h"
#include "docshelf/ShelfState.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/CustomMenu.h"

// Builds a store and two libraries, drives the live panel into one state after another and saves
// each state as a PNG. A picture that can't be saved, or a menu that comes back null, adds one to
// the count returned, and the run goes on to the next picture. Before the grabs the event loop is
// turned by hand, because app.exec() never runs here.
int RenderShelf(QApplication& app, const QString& out) {
    int failures = 0;
    CQZSkin* skin = CQZSkin::GetInstance();
    skin->m_strAppPath = QStringLiteral(QZ_PROGRAM_DIR);
    skin->LoadSkin();
    QTemporaryDir dataHome;  // the trash of the pictures
    // On Linux, Qt looks for the home trash under XDG_DATA_HOME, so this has to be set before
    // moveToTrash below. Set later, the file would end up in the trash of the user running the
    // program.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    kbfixture::StoreEnv env;
    kbfixture::Library lib(env, "项目资料", {"计划书.docx", "预算.xlsx", "会议纪要/", "会议纪要/第一次.txt",
                                             "设计/", "设计/界面.png", "readme.md"});
    kbfixture::Library notes(env, "Notes", {"linux.txt"});
    env.TagDoc(lib.DocId("计划书.docx"), {u"项目", u"计划"});
    env.TagDoc(notes.DocId("linux.txt"), {u"Linux"});
    // Two of the new library's built-in labels.
    env.Store()->SaveMarkInfo(lib.DocId("计划书.docx"), u"3,4", u"");
    env.Store()->SaveMarkInfo(lib.DocId("预算.xlsx"), u"4", u"");
    CDBBase& raw = env.Raw(CDBProcess::kQz);
    raw.ExecuteSql("DELETE FROM Total WHERE TotalType = 2;", {}, true);
    // The first element spells out std::pair so that the list's type can be deduced; the later
    // braces convert to it. The rows of TotalType 2 were deleted just before, so these five are
    // the ones left.
    for (const auto& [type, count] : {std::pair{"1", "4"}, {"2", "1"}, {"3", "0"}, {"4", "0"}, {"6", "1"}})
        raw.ExecuteSql("INSERT INTO Total (TotalName, TotalValue, TotalType) VALUES (?, ?, 2);", {type, count}, true);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before it is moved.
    std::ofstream(lib.Path("旧方案.doc")) << "old";
    QFile::moveToTrash(QString::fromStdString(lib.Path("旧方案.doc")));
    QWidget host;
    host.resize(240, 520);
    auto* panel = static_cast<docshelf::CDOCSHELFBkCtrl*>(docshelf::PluginDef(&host, &host, nullptr));
    docshelf::CQZPanel* view = panel->List().FolderView();
    // The view gets its store and program folder before RefreshPanel, and the tree is read only
    // after WaitForRebuild has returned.
    view->SetStore(env.Store());
    view->SetProgramFolder(QStringLiteral(QZ_PROGRAM_DIR));
    panel->setGeometry(0, 0, 240, 520);
    panel->show();
    host.show();
    docshelf::RefreshPanel();
    view->WaitForRebuild();
    // Starts from the first library and switches to the one with the right caption, so the order
    // of the two libraries doesn't matter.
    QTreeWidgetItem* top = view->LibraryRoot()->child(0);
    for (int i = 0; i < view->LibraryRoot()->childCount(); ++i)
        if (view->LibraryRoot()->child(i)->text(0) == QStringLiteral("项目资料")) top = view->LibraryRoot()->child(i);
    view->RefreshFolderItem(top);
    for (int i = 0; i < 5; ++i) app.processEvents();
    view->RecycleRoot()->setExpanded(true);
    for (int i = 0; i < 5; ++i) app.processEvents();
    if (!host.grab().save(out + "/docshelf-folders.png")) ++failures;
    // The menus of a document and of a monitored folder.
    auto menuShot = [&](QTreeWidgetItem* item, const char* name) {
        std::unique_ptr<QMenu> menu = view->buildMenu(item);
        // The comma expression ends in void() so that this return agrees with the lambda's void
        // result.
        if (!menu) return ++failures, void();
        CCustomMenu custom;
        custom.ChangeMenuItem(menu.get());
        // popup() returns at once, which leaves room to turn the event loop and grab the menu;
        // exec() would block until somebody chose an entry.
        menu->popup(QPoint(0, 0));
        for (int i = 0; i < 5; ++i) app.processEvents();
        if (!menu->grab().save(out + "/" + name)) ++failures;
        menu->close();
    };
    menuShot(top->child(top->childCount() - 1), "docshelf-menu-file.png");
    menuShot(top, "docshelf-menu-folder.png");
    menuShot(view->RecycleRoot(), "docshelf-menu-trash.png");
    // The rename box over a document.
    QTreeWidgetItem* doc = top->child(top->childCount() - 1);
    view->SetCurrentItem(doc);
    view->StartRename(doc);
    for (int i = 0; i < 5; ++i) app.processEvents();
    if (!host.grab().save(out + "/docshelf-rename.png")) ++failures;
    // Ends the edit without a commit, so the document keeps its name.
    view->CancelRename();
    {
        docshelf::CNoFolderProcessDlg dlg;
        dlg.SetOldPath(QString::fromStdString(env.FilesRoot()));
        dlg.Create();
        dlg.show();
        for (int i = 0; i < 5; ++i) app.processEvents();
        if (!dlg.grab().save(out + "/docshelf-nofolder.png")) ++failures;
    }
    // Slot 0 stays null because b starts at 1 and serves both as the offset from kPathButton and
    // as the index here: 1 is the label view, 2 the type view.
    const char* names[] = {nullptr, "docshelf-labels.png", "docshelf-types.png"};
    for (int b = 1; b <= 2; ++b) {
        panel->List().OnCmdMsg(docshelf::CDOCSHELFBkCtrl::kPathButton + b);
        for (int i = 0; i < 5; ++i) app.processEvents();
        if (b == 2) {
            auto* types = static_cast<docshelf::CTypeFilePanel*>(panel->List().TypeView());
            QTreeWidgetItem* kind = types->Tree().topLevelItem(0);
            if (kind) {
                // OnClick takes a point, not an item, so the centre of the item's rectangle stands
                // for the mouse. The group is clicked first, then the child with the library's
                // caption.
                types->OnClick(types->Tree().visualItemRect(kind).center());
                for (int i = 0; kind->child(0) && i < kind->childCount(); ++i)
                    if (kind->child(i)->text(0) == QStringLiteral("项目资料"))
                        types->OnClick(types->Tree().visualItemRect(kind->child(i)).center());
            }
        }
        for (int i = 0; i < 5; ++i) app.processEvents();
        if (!host.grab().save(out + "/" + names[b])) ++failures;
    }
    // Runs while host, which was passed to PluginDef as the parent, still exists.
    docshelf::DestroyPanel();
    return failures;
}
