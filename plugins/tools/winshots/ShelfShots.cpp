// The document shelf's panel over a small library: the folder view opened on its folders
// and tags, and the label and type views (empty until their own work lands).
#include <QApplication>
#include <QTreeWidgetItem>

#include "KbFixture.h"
#include "docshelf/DocShelfFrame.h"
#include "docshelf/QZPanel.h"
#include "docshelf/ShelfState.h"
#include "qzui/QZSkin.h"

int RenderShelf(QApplication& app, const QString& out) {
    int failures = 0;
    CQZSkin* skin = CQZSkin::GetInstance();
    skin->m_strAppPath = QStringLiteral(QZ_PROGRAM_DIR);
    skin->LoadSkin();
    kbfixture::StoreEnv env;
    kbfixture::Library lib(env, "项目资料", {"计划书.docx", "预算.xlsx", "会议纪要/", "会议纪要/第一次.txt",
                                             "设计/", "设计/界面.png", "readme.md"});
    kbfixture::Library notes(env, "Notes", {"linux.txt"});
    env.TagDoc(lib.DocId("计划书.docx"), {u"项目", u"计划"});
    env.TagDoc(notes.DocId("linux.txt"), {u"Linux"});
    QWidget host;
    host.resize(240, 520);
    auto* panel = static_cast<docshelf::CDOCSHELFBkCtrl*>(docshelf::PluginDef(&host, &host, nullptr));
    docshelf::CQZPanel* view = panel->List().FolderView();
    view->SetStore(env.Store());
    view->SetProgramFolder(QStringLiteral(QZ_PROGRAM_DIR));
    panel->setGeometry(0, 0, 240, 520);
    panel->show();
    host.show();
    docshelf::RefreshPanel();
    view->WaitForRebuild();
    QTreeWidgetItem* top = view->LibraryRoot()->child(0);
    for (int i = 0; i < view->LibraryRoot()->childCount(); ++i)
        if (view->LibraryRoot()->child(i)->text(0) == QStringLiteral("项目资料")) top = view->LibraryRoot()->child(i);
    view->RefreshFolderItem(top);
    for (int i = 0; i < 5; ++i) app.processEvents();
    if (!host.grab().save(out + "/docshelf-folders.png")) ++failures;
    const char* names[] = {nullptr, "docshelf-labels.png", "docshelf-types.png"};
    for (int b = 1; b <= 2; ++b) {
        panel->List().OnCmdMsg(docshelf::CDOCSHELFBkCtrl::kPathButton + b);
        for (int i = 0; i < 5; ++i) app.processEvents();
        if (!host.grab().save(out + "/" + names[b])) ++failures;
    }
    docshelf::DestroyPanel();
    return failures;
}
