// The attribute dialog for a file, a site and a file outside the library, and the
// add-monitored-folder dialog in both modes.
#include <QApplication>
#include <QDir>
#include <QFile>

#include "DiskAddMonitor.h"
#include "KbFixture.h"
#include "QZAttribDlg.h"

// Fills a store with one tagged and marked document and one site, then saves five dialog images
// into the out folder. Four go through shoot, which shows the window first; the one for the
// outside file is grabbed unshown. The result is the number of images that could not be saved, so
// 0 means success.
int RenderAttrib(QApplication& app, const QString& out) {
    int failures = 0;
    kbfixture::StoreEnv env;
    kbfixture::Library lib(env, "项目资料", {"计划书.docx"});
    const std::u16string doc = lib.DocId("计划书.docx");
    env.SetText(doc, u"计划");
    env.TagDoc(doc, {u"项目", u"计划"});
    env.TagDoc(lib.DocId("计划书.docx"), {u"预算"});
    int urgent = env.AddMark(u"重要");
    env.AddMark(u"待读");
    env.AddMark(u"已完成");
    // A document's marks are passed as text with the id in parentheses, so id 5 would give "(5)".
    env.Store()->UpdateDocMark(doc, u"(" + kbfixture::U(std::to_string(urgent)) + u")");
    int site = env.AddSite(u"开源中国", u"https://www.oschina.net/", 0);
    auto shoot = [&](QWidget& w, const char* name) {
        w.show();
        // Showing a window only queues its layout and painting; a few rounds of events let them
        // finish before the grab.
        for (int i = 0; i < 5; ++i) app.processEvents();
        if (!w.grab().save(out + "/" + name)) ++failures;
    };
    {
        qzattrib::CQZATTRIB dlg(1, QString::fromStdString(lib.Path("计划书.docx")));
        shoot(dlg, "qzattrib-file.png");
    }
    {
        qzattrib::CQZATTRIB dlg(2, QString::number(site));
        shoot(dlg, "qzattrib-site.png");
    }
    {
        // Rendered without running its event loop: the folder question would open at once.
        QDir().mkpath(QString::fromStdString(env.FilesRoot() + "/loose"));
        // The folder is created but note.txt is not.
        qzattrib::CQZATTRIB dlg(1, QString::fromStdString(env.FilesRoot() + "/loose/note.txt"));
        dlg.Create();
        if (!dlg.grab().save(out + "/qzattrib-outside.png")) ++failures;
    }
    {
        qzattrib::CDiskAddMonitor dlg;
        dlg.SetFolder(QString::fromStdString(env.FilesRoot() + "/loose"), false);
        shoot(dlg, "qzattrib-addmonitor.png");
    }
    {
        qzattrib::CDiskAddMonitor dlg;
        dlg.SetFolder(QString::fromStdString(lib.Path()), true);
        shoot(dlg, "qzattrib-addmonitor-fixed.png");
    }
    return failures;
}
