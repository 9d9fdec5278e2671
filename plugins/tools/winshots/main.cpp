// plugins_winshots <output folder>: renders the tagging run's progress window, both forms
// of the tag confirmation dialog, the document shelf's views, the attribute dialogs, the browser panel, the label panel and the site favourites on the offscreen platform
// into <output folder>/plugins/.
// The dialogs' fall-back texts stand in for the language files.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>

#include "DoModel.h"
#include "SmartTagConfirmDlg.h"
#include "global/MonitorImport.h"
#include "qzui/HtmlView.h"

int RenderShelf(QApplication& app, const QString& out);
int RenderAttrib(QApplication& app, const QString& out);
int RenderWebpane(QApplication& app, const QString& out);
int RenderLabel(QApplication& app, const QString& out);
int RenderSitemarks(QApplication& app, const QString& out);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qzui::PrepareWebEngine();
    QApplication app(argc, argv);
    QString out = (argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("winshots")) + "/plugins";
    QDir().mkpath(out);
    int failures = 0;
    {
        CMonitorImport window;
        window.setWindowTitle(smart::LangText("smart.label.monitorimport", QStringLiteral("正在智能标签匹配，请稍候...")));
        window.m_label->setText(QStringLiteral("正在匹配文件 项目计划书.docx 的标签..."));
        window.m_progress->setRange(0, 100);
        window.m_progress->setValue(40);
        window.show();
        app.processEvents();
        if (!window.grab().save(out + "/smart-progress.png")) ++failures;
    }
    std::vector<smart::MatchedTag> tags = {{1, u"知识管理"}, {2, u"Linux"}, {3, u"项目"}};
    {
        smart::CSmartTagConfirmDlg dlg(u"1", 1, tags, {});
        dlg.show();
        QTimer::singleShot(0, [] {});
        for (int i = 0; i < 5; ++i) app.processEvents();
        if (!dlg.grab().save(out + "/smart-confirm-item.png")) ++failures;
    }
    {
        // Names come from the store; without one the rows show their tag code only.
        smart::CSmartTagConfirmDlg dlg(u"7", 0, tags, {{11, 1, 1}, {12, 1, 0}, {13, 2, 1}});
        dlg.show();
        for (int i = 0; i < 5; ++i) app.processEvents();
        for (int i = 0; i < dlg.List()->topLevelItemCount(); ++i)
            dlg.List()->topLevelItem(i)->setText(0, QStringLiteral("文档%1.docx").arg(i + 1));
        app.processEvents();
        if (!dlg.grab().save(out + "/smart-confirm-folder.png")) ++failures;
    }
    failures += RenderShelf(app, out);
    failures += RenderAttrib(app, out);
    failures += RenderWebpane(app, out);
    failures += RenderLabel(app, out);
    failures += RenderSitemarks(app, out);
    return failures ? 1 : 0;
}
