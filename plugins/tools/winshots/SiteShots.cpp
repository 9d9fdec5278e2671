// The site-favourites panel (both views, a menu, the rename box) and the four site dialogs.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>

#include "KbFixture.h"
#include "docshelf/ShelfListView.h"
#include "sitemarks/SiteDialogs.h"
#include "sitemarks/SitePanel.h"

// Fills a store with nested site types and tagged sites, then shows the panel and each dialog in a
// block of its own, so that one window is destroyed before the next is built. The count returned
// rises by one for each picture not saved and for a menu that never appeared.
int RenderSitemarks(QApplication& app, const QString& out) {
    int failures = 0;
    kbfixture::StoreEnv env;
    CDBProcess* store = env.Store();
    int news = store->GetSiteTypeIDByName(u"新闻", 0, 1);
    int tech = store->GetSiteTypeIDByName(u"技术", 0, 1);
    // Passes the id of the type just fetched as the parent, so the parent has to come first; the
    // two types above pass 0.
    int linux = store->GetSiteTypeIDByName(u"Linux", tech, 1);
    int a = env.AddSite(u"开源中国", u"https://www.oschina.net/", tech);
    int b = env.AddSite(u"内核文档", u"https://docs.kernel.example/", linux);
    env.AddSite(u"今日新闻", u"http://news.example/", news);
    int c = env.AddSite(u"个人博客", u"http://blog.example/", 0);
    // TagDoc takes the id as text, hence the number turned into a string.
    env.TagDoc(kbfixture::U(std::to_string(a)), {u"开源", u"技术"});
    env.TagDoc(kbfixture::U(std::to_string(b)), {u"技术"});
    env.TagDoc(kbfixture::U(std::to_string(c)), {u"生活"});
    auto shoot = [&](QWidget& w, const char* name) {
        w.show();
        for (int i = 0; i < 5; ++i) app.processEvents();
        if (!w.grab().save(out + "/" + name)) ++failures;
    };
    const QString program = QStringLiteral(QZ_PROGRAM_DIR);
    {
        sitemarks::CSitePanel panel(*store, nullptr, program, QString::fromStdString(env.UserFolder()));
        panel.resize(240, 420);
        panel.Refresh();
        panel.Tree()->expandAll();
        shoot(panel, "sitemarks-panel.png");
        QTreeWidgetItem* typeItem = panel.SiteRoot()->child(1);
        // The result is dropped: the call is made for its effect on the panel, since the rename
        // command that follows names no item.
        panel.MenuFor(typeItem);
        panel.OnCommand(sitemarks::CSitePanel::kCmdRename);
        for (int i = 0; i < 5; ++i) app.processEvents();
        if (!panel.grab().save(out + "/sitemarks-rename.png")) ++failures;
        // Closes the edit before the menu is opened over the same panel.
        panel.RenameBox().Cancel();
        QMenu* shown = nullptr;
        // The tracker shows the menu with popup() and closes it itself, so the right click below
        // returns without waiting for a user.
        panel.SetMenuTracker([&](QMenu& menu, const QPoint&) {
            menu.popup(panel.mapToGlobal(QPoint(40, 60)));
            for (int i = 0; i < 5; ++i) app.processEvents();
            if (!menu.grab().save(out + "/sitemarks-menu.png")) ++failures;
            shown = &menu;
            menu.close();
            return 0;
        });
        panel.OnRightClick(panel.SiteRoot()->child(0)->child(0), {});
        // The pointer is only compared with null and never followed, as the menu may be gone once
        // OnRightClick has returned. Null means that the tracker never ran.
        if (!shown) ++failures;
    }
    {
        sitemarks::CAddSiteDlg dlg(*store, QStringLiteral("开源中国"), QStringLiteral("https://www.oschina.net/"));
        shoot(dlg, "sitemarks-editsite.png");
    }
    {
        sitemarks::CAddSiteTypeDlg dlg(*store, QStringLiteral("0"));
        shoot(dlg, "sitemarks-addtype.png");
    }
    {
        sitemarks::CCaptureDocDlg dlg(*store, QStringLiteral("内核文档"), QStringLiteral("https://docs.kernel.example/"),
                                      QString(), QString::number(linux));
        shoot(dlg, "sitemarks-capture.png");
    }
    {
        sitemarks::CSyncDlg dlg;
        shoot(dlg, "sitemarks-sync.png");
    }
    return failures;
}
