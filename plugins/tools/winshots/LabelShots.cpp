// The label panel over a small library with documents and sites under the built-in labels,
// once per filter, and its document menu.
#include <QApplication>
#include <QMenu>

#include "KbFixture.h"
#include "LabelPanel.h"
#include "global/DBProcess.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/CustomMenu.h"

// Labels four documents and two sites, then saves the panel once for each of three filters and
// finally the menu of a document. The skin is loaded before any widget exists, and the store is
// filled before the panel gets it. The result counts the images that failed, with one more if no
// menu could be built.
int RenderLabel(QApplication& app, const QString& out) {
    int failures = 0;
    CQZSkin* skin = CQZSkin::GetInstance();
    skin->m_strAppPath = QStringLiteral(QZ_PROGRAM_DIR);
    skin->LoadSkin();
    kbfixture::StoreEnv env;
    kbfixture::Library lib(env, "项目资料", {"计划书.docx", "预算.xlsx", "会议纪要.txt", "readme.md"});
    env.AddMark(u"客户");  // after the four built-in labels of a new library
    // Label ids are passed as a comma-separated list, so this document appears under labels 1 and
    // 3.
    env.Store()->SaveMarkInfo(lib.DocId("计划书.docx"), u"1,3", u"");
    env.Store()->SaveMarkInfo(lib.DocId("预算.xlsx"), u"3", u"");
    env.Store()->SaveMarkInfo(lib.DocId("会议纪要.txt"), u"2", u"");
    env.Store()->SaveMarkInfo(lib.DocId("readme.md"), u"2", u"");
    for (auto [name, url] : {std::pair{u"开源中国", u"https://www.oschina.net/"}, std::pair{u"Qt 文档", u"https://doc.qt.io/"}}) {
        int site = env.AddSite(name, url);
        env.Store()->SaveMarkInfo(kbfixture::U(std::to_string(site)), u"2", u"");
    }
    QWidget host;
    host.resize(240, 460);
    // Declared after host, its parent, so it is destroyed first; otherwise host would try to
    // delete an object on the stack.
    label::CLabelPanel panel(&host);
    panel.SetStore(env.Store());
    panel.SetProgramFolder(QStringLiteral(QZ_PROGRAM_DIR));
    panel.setGeometry(0, 0, 240, 460);
    host.show();
    const char* names[] = {"label-all.png", "label-documents.png", "label-sites.png"};
    for (int filter = 0; filter < 3; ++filter) {
        panel.LabelTree().Filter()->setCurrentIndex(filter);
        // Emitted by hand because choosing the index that is already current sends no signal, as
        // can happen for filter 0.
        emit panel.LabelTree().filterChanged(filter);
        for (int i = 0; i < 5; ++i) app.processEvents();
        if (!host.grab().save(out + "/" + names[filter])) ++failures;
    }
    {
        emit panel.LabelTree().filterChanged(0);
        QTreeWidgetItem* doc = panel.Tree().topLevelItem(0)->child(0);
        // The first label may have no child, and then there is no menu to draw.
        std::unique_ptr<QMenu> menu = doc ? panel.buildMenu(doc) : nullptr;
        if (!menu) return failures + 1;
        CCustomMenu custom;
        custom.ReInit();
        custom.ChangeMenuItem(menu.get());
        // popup returns at once, where exec would block until the menu closes.
        menu->popup(QPoint(0, 0));
        for (int i = 0; i < 5; ++i) app.processEvents();
        if (!menu->grab().save(out + "/label-menu.png")) ++failures;
        menu->hide();
    }
    return failures;
}
