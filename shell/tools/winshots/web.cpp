// qz_winshots_web <output folder> <program folder>: the about box, the close confirmation and
// the shell's web windows (feedback page, mini news, user card, micro-blog window, web panel).
// The browser draws nothing on the offscreen platform: this program runs on a virtual X
// display (xvfb-run).
#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>
#include <vector>

#include <QDir>
#include <QFileInfo>

#include "WinShots.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzmain/ShellDialogs.h"
#include "qzmain/SnsHtmlView.h"
#include "qzmain/WebPanel.h"
#include "qzmain/WebWindows.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZModule.h"
#include "qzui/HtmlView.h"

namespace {

using winshots::Shot;

// The host the windows ask for program data. It answers two ids and turns down everything else
// with 0, leaving out untouched; settings and module messages are dropped.
class ShotHost : public IQZApp {
public:
    int Query(const char*, int id, void*, void* out) override {
        // out is untyped: for both ids the caller must pass a std::u16string, as the cast checks
        // nothing.
        if (id == QZ_PARAM_COMPANY) *static_cast<std::u16string*>(out) = u"Example Trading Co.";
        else if (id == QZ_PARAM_VERSION) *static_cast<std::u16string*>(out) = u"3.1.0";
        else return 0;
        return 1;
    }
    int Set(const char*, int, void*, void*) override { return 0; }
    int SendModuleMsg(tagModuleMsg*) override { return 0; }
    int PostModuleMsg(tagModuleMsg*) override { return 0; }
};
// Static, since the windows are given its address and Run handles them after their makers have
// returned.
ShotHost g_host;

// Wraps a body in a complete styled page. The two-argument arg fills %1 and %2 in one pass, so a
// "%2" inside the title stays as text; two chained calls would replace it. Both strings go in as
// markup, unescaped.
QString Page(const QString& title, const QString& body) {
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset='utf-8'><title>%1</title><style>"
               "body{font-family:'Noto Sans CJK SC',sans-serif;margin:0;color:#1f2d3d;background:#fff;font-size:13px}"
               "header{background:#2e6fb7;color:#fff;padding:8px 12px;font-size:15px}main{padding:10px 12px;line-height:1.6}"
               "input{width:200px;margin:2px 0}label{display:inline-block;width:70px}"
               "</style></head><body>%2</body></html>")
        .arg(title, body);
}

// Loads markup into a view and waits, bounded, until it has drawn a frame.
void LoadAndPaint(qzui::CHtmlView& view, const QString& html) {
    view.LoadFromString(html);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && !view.IsLoaded()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Loaded does not yet mean drawn. The first animation callback runs just before a frame is
    // painted and the second just before the next, so one frame lies between them. The script then
    // changes the page title, which the loop below watches for.
    view.RunScript(QStringLiteral("requestAnimationFrame(function(){requestAnimationFrame(function(){document.title='painted';});});"));
    // Each wait has its own 10 seconds, so a page can take about 20 in all. Running out is no
    // error: the function returns and the shot is taken as it stands.
    clock.restart();
    while (clock.elapsed() < 10000 && view.GetLocationName() != QLatin1String("painted"))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

const QString kFeedback = QStringLiteral(
    "<header>Feedback</header><main><label>Name</label><input value='Alice Chen'><br>"
    "<label>Telephone</label><input value='555-0100'><br><label>E-mail</label><input value='alice@example.com'><br>"
    "<label>Message</label><input value='The tray icon blinks twice.'></main>");

// Each entry pairs a picture's name with a function that builds its window on demand. Windows with
// a browser are shown before LoadAndPaint, because a hidden page gets no animation frames and the
// wait would last its full time.
std::vector<Shot> Shots() {
    return {
        {"about",
         [] {
             // The settings are written before the dialog is constructed, so they are there
             // whenever it reads them. The folder is made first, as a new user folder may have no
             // conf in it.
             const std::u16string conf = QZ_Base::UserFilePath(u"conf/config.ini");
             QDir().mkpath(QFileInfo(QString::fromStdU16String(conf)).path());
             CIniFile ini(conf);
             // The argument order is value, key, section: this writes ProductUrl in section
             // Config.
             ini.SetStringKey(u"https://www.example.com", u"ProductUrl", u"Config");
             ini.SetStringKey(u"Made for offices that talk.", u"ProductNotice", u"Config");
             auto dlg = std::make_unique<qzmain::CDlgAbout>(nullptr, &g_host);
             dlg->Create();
             return std::unique_ptr<QWidget>(std::move(dlg));
         }},
        {"confirmclose",
         [] {
             auto dlg = std::make_unique<qzmain::CDlgConfirmClose>(nullptr, &g_host, nullptr);
             dlg->Create();
             return std::unique_ptr<QWidget>(std::move(dlg));
         }},
        {"feedback",
         [] {
             auto dlg = std::make_unique<qzmain::CDlgFeedBack>(&g_host);
             dlg->Create();
             dlg->show();
             // Navigate comes first and the sample markup after it, so that the markup is what
             // remains in the view.
             dlg->Navigate(QString());
             LoadAndPaint(*dlg->Web(), Page(QStringLiteral("Feedback"), kFeedback));
             return std::unique_ptr<QWidget>(std::move(dlg));
         }},
        {"mininews",
         [] {
             auto dlg = std::make_unique<qzmain::CDlgMiniNews>(nullptr, &g_host);
             dlg->Create();
             dlg->show();
             LoadAndPaint(*dlg->Browser(),
                          Page(QStringLiteral("News"),
                               QStringLiteral("<header>Company news</header><main><b>Quarterly meeting</b> moves to "
                                              "Friday.<br><b>新版本发布</b>: version 3.1 is out.</main>")));
             return std::unique_ptr<QWidget>(std::move(dlg));
         }},
        {"snsusercard",
         [] {
             auto dlg = std::make_unique<qzmain::CDlgSnsUserView>(nullptr);
             dlg->Create();
             dlg->resize(300, 206);
             dlg->show();
             LoadAndPaint(*dlg->Browser(),
                          Page(QStringLiteral("Card"), QStringLiteral("<main><b>Alice Chen</b><br>Sales, Shanghai<br>"
                                                                      "“Back on Monday.”</main>")));
             return std::unique_ptr<QWidget>(std::move(dlg));
         }},
        {"snsweibo",
         [] {
             auto dlg = std::make_unique<qzmain::CDlgSnsWeiBo>(nullptr);
             dlg->Create();
             dlg->setWindowTitle(QStringLiteral("Micro-blog"));
             // The height is 300 plus the caption plus 3: a caption of 24 would give 327. Taking
             // the caption from the class keeps the sum right if it changes.
             dlg->resize(400, 300 + qzmain::CDlgSnsWeiBo::CaptionHeight() + 3);
             dlg->show();
             LoadAndPaint(*dlg->Browser(), Page(QStringLiteral("Blog"),
                                                QStringLiteral("<main><b>Alice Chen</b>: the new office opens in May."
                                                               "</main>")));
             return std::unique_ptr<QWidget>(std::move(dlg));
         }},
        {"webpanel",
         [] {
             auto host = std::make_unique<QWidget>();
             host->resize(300, 420);
             // The panel belongs to host as its Qt child and is deleted with it, which is why only
             // host is returned. Its geometry fills the host's 300 by 420 exactly.
             auto* panel = new qzmain::CWebPanel(host.get(), &g_host);
             panel->setGeometry(0, 0, 300, 420);
             host->show();
             // about:blank opens without a network; the real content comes from LoadAndPaint.
             panel->OpenUrl(QStringLiteral("about:blank"));
             // The timer's handler is called directly, so the step it stands for is done now and
             // not at some later turn of the event loop.
             panel->OnTimer(qzmain::CWebPanel::kMergeTimer);
             LoadAndPaint(*panel->HtmlView(),
                          Page(QStringLiteral("Portal"), QStringLiteral("<header>Portal</header><main>Today: 3 tasks, "
                                                                        "2 approvals waiting.</main>")));
             return host;
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    // Must stay ahead of Run: Qt WebEngine needs its setup done before the application object is
    // created.
    qzui::PrepareWebEngine();
    return winshots::Run(argc, argv, QString(), Shots);
}
