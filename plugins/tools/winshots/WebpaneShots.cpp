// The browser panel empty and filled, its file menu and its rename box.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>

#include "GeneralBrowse.h"
#include "IMTree.h"
#include "KbFixture.h"

namespace {

// Shown, refreshed and filled.
void Show(QApplication& app, webpane::CGeneralBrowse& panel) {
    panel.resize(260, 520);
    panel.show();
    panel.ReDrawPanel();
    // Turns the event loop until both groups are in the tree. It gives up after 50 rounds of at
    // most about 20 ms each, roughly a second, so a tree that never fills yields a poor picture
    // and not a hang.
    for (int i = 0; i < 50 && panel.Tree()->topLevelItemCount() < 2; ++i) {
        app.processEvents(QEventLoop::AllEvents, 20);
    }
    for (int i = 0; i < 5; ++i) app.processEvents();
}

}  // namespace

int RenderWebpane(QApplication& app, const QString& out) {
    int failures = 0;
    webpane::SetProgramFolder(QStringLiteral(QZ_PROGRAM_DIR));
    auto save = [&](QWidget& w, const char* name) {
        if (!w.grab().save(out + "/" + name)) ++failures;
    };
    {
        // The empty store lives in this block only and is gone before the filled one is made.
        kbfixture::StoreEnv env;
        env.Store();
        QWidget owner;
        webpane::CGeneralBrowse panel(&owner, nullptr, nullptr);
        Show(app, panel);
        save(panel, "webpane-empty.png");
    }
    kbfixture::StoreEnv env;
    kbfixture::Library lib(env, "项目资料", {"计划书.docx", "会议纪要.txt", "预算表.xlsx", "README"});
    env.TagDoc(lib.DocId("计划书.docx"), {u"项目", u"计划"});
    env.TagDoc(lib.DocId("会议纪要.txt"), {u"会议", u"C++ (2012), 笔记"});
    env.TagDoc(lib.DocId("预算表.xlsx"), {u"预算", u"项目"});
    QWidget owner;
    webpane::CGeneralBrowse panel(&owner, nullptr, nullptr);
    Show(app, panel);
    save(panel, "webpane-filled.png");
    QTreeWidgetItem* group = panel.Tree()->Group(QStringLiteral("RecentOpen"));
    QTreeWidgetItem* file = group && group->childCount() ? group->child(0) : nullptr;
    // Without a file item neither the menu nor the rename box can be shown, so both pictures count
    // as one failure.
    if (!file) return failures + 1;
    // Takes the place of menu.exec(), which would block. The menu is never shown, so adjustSize
    // gives it its proper size before the grab.
    panel.SetMenuRunner([&](QMenu& menu, const QPoint&) {
        menu.adjustSize();
        save(menu, "webpane-menu.png");
    });
    panel.OnTreeRightClick(file, QPoint());
    // The click makes the file the current item, which the rename command reads; without a current
    // file the command does nothing.
    panel.OnTreeClick(file);
    panel.OnCommand(webpane::kCmdRename);
    for (int i = 0; i < 5; ++i) app.processEvents();
    save(panel, "webpane-rename.png");
    panel.RenameBox()->hide();
    return failures;
}
