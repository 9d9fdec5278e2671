/*
 * Supplies the drop-list and telephone-meeting pictures as named functions that build their widget
 * when called. The drop list is ready once its constructor ends. The meeting window instead loads
 * a page written to a temporary folder and pumps events until the page's title says it has
 * painted. Its module, host and folder sit in one static holder, because the dialog built on them
 * is returned to the caller and lives on.
 */
#include "MeetingShots.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "DlgQZPhone.h"
#include "WebQZPhone.h"
#include "FileDropListCtrl.h"
#include "ImKit.h"
#include "talkhub/TalkhubModule.h"

namespace {

// The list and, where the pointer rests, the tip the list gives for that cell.
class DropListShot : public QWidget {
public:
    DropListShot() {
        resize(460, 220);
        setAutoFillBackground(true);
        m_list = new talkhub::CFileDropListCtrl(this);
        m_list->setGeometry(8, 8, 444, 204);
        m_list->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Folder")});
        m_list->header()->resizeSection(0, 160);
        const char* rows[][2] = {
            {"Quarterly report.doc", "/home/lin/Documents/Finance/2026/Quarterly reports and budget plans/"},
            {"Meeting notes.txt", "/home/lin/Documents/Meetings"},
            {"Photos", "/home/lin/Pictures"},
        };
        for (auto& r : rows) {
            auto* item = new QTreeWidgetItem(m_list, {QString::fromUtf8(r[0]), QString::fromUtf8(r[1])});
            (void)item;
        }
        m_list->show();
        // Row 0, column 1 is the long folder path: with column 0 held at 160 of the list's 444
        // pixels, at most 284 remain for it.
        const QRect cell = m_list->visualRect(m_list->model()->index(0, 1));
        const QPoint at = cell.center() + QPoint(0, 0);
        m_tip = new QLabel(m_list->CellTip(at), this);
        m_tip->setStyleSheet(QStringLiteral(
            "QLabel { background: #ffffe1; color: #000; border: 1px solid #767676; padding: 2px 4px; }"));
        // The label is in no layout, so it has to be sized by hand, after the text and the padding
        // are set; the clamp below reads this width.
        m_tip->adjustSize();
        const QPoint pos = m_list->viewport()->mapTo(this, at) + QPoint(-120, 52);
        // Keeps the tip 4 pixels inside the widget. A tip 300 wide can start no further right than
        // 460 - 300 - 4 = 156; if it is too wide to fit, the left margin wins.
        m_tip->move(std::max(4, std::min(pos.x(), width() - m_tip->width() - 4)), pos.y());
        m_tip->raise();
    }

private:
    talkhub::CFileDropListCtrl* m_list;
    QLabel* m_tip;
};

struct MeetingHolder {
    imkit::FakeHost host;
    // Declared after the host, so it is destroyed before the host whose address it was given.
    std::unique_ptr<talkhub::TalkhubModule> module;
    QTemporaryDir dir;
    MeetingHolder() { module = std::make_unique<talkhub::TalkhubModule>(&host); }
};

MeetingHolder& Holder() {
    // Built on the first call and kept until the program exits.
    static MeetingHolder h;
    return h;
}

// The title stays empty until the second animation frame, so a first frame has had its turn before
// "painted" appears; Meeting() polls for that word.
constexpr const char* kPage = R"(<html><head><meta charset="utf-8"><style>
body { font: 13px sans-serif; margin: 12px; color: #222; background: #fff; }
h3 { margin: 0 0 10px; color: #1a4f99; }
table { border-collapse: collapse; width: 100%; }
td, th { border: 1px solid #c2d5ee; padding: 5px 8px; text-align: left; }
th { background: #eef4fc; }
button { margin-top: 12px; padding: 4px 14px; }
</style><title></title></head><body>
<h3>Telephone meeting</h3>
<table><tr><th>Attendee</th><th>Number</th><th>State</th></tr>
<tr><td>Zhang Wei</td><td>8801</td><td>connected</td></tr>
<tr><td>Li Na</td><td>8814</td><td>ringing</td></tr>
<tr><td>Development department</td><td>12 people</td><td>waiting</td></tr></table>
<button>Add attendees</button>
<script>requestAnimationFrame(function(){ requestAnimationFrame(function(){ document.title = 'painted'; }); });</script>
</body></html>)";

std::unique_ptr<QWidget> Meeting() {
    MeetingHolder& h = Holder();
    QFile page(h.dir.path() + QStringLiteral("/meeting.html"));
    if (page.open(QIODevice::WriteOnly)) page.write(kPage);
    // Closing writes out the buffered page before the browser opens the file.
    page.close();
    auto dlg = std::make_unique<talkhub::CDlgQZPhone>(*h.module, nullptr);
    // The unique_ptr owns the dialog; deletion on close would free it a second time.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->move(40, 40);
    dlg->show();
    // Every address opens the local page (the rest becomes its fragment).
    dlg->SetTarget({5, 42, {}});
    dlg->OpenMeetingPage(QUrl::fromLocalFile(page.fileName()).toString() + QStringLiteral("#"));
    QElapsedTimer clock;
    clock.start();
    // The cast gives null for a view of another class; painted() then stays false and the wait
    // runs its full 15 seconds.
    auto* view = qobject_cast<talkhub::CWebQZPhone*>(dlg->View());
    auto painted = [&] { return view && view->Browser() && view->Browser()->title() == QLatin1String("painted"); };
    while (clock.elapsed() < 15000 && !painted()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A timeout is only reported, and the dialog is still returned.
    if (!painted()) std::fprintf(stderr, "the meeting page did not draw\n");
    return dlg;
}

}  // namespace

std::vector<winshots::Shot> DropListShots() {
    return {{"droplist_tip", [] { return std::unique_ptr<QWidget>(new DropListShot); }}};
}

std::vector<winshots::Shot> MeetingShots() { return {{"phonemeeting", [] { return Meeting(); }}}; }
