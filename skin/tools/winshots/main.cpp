// skin_winshots <output folder> <program folder>: renders the skin library's windows on the
// offscreen platform with the program folder's faces and default skin, one PNG each.
#include <memory>
#include <vector>

#include "SmallControlShots.h"
#include "ActiveXShots.h"
#include "WinShots.h"
#include "skin/MsgRichEditView.h"
#include "skin/RichEditCtrlEx.h"
#include "skin/TaskbarNotifier.h"
#include "skin/SxGroupBox.h"
#include "skin/TabSheet.h"

namespace {

using winshots::Shot;

// Gathers the shots of the skin library's windows and passes them to winshots::Run through a
// callback. A shot is a name with a lambda that builds one widget, fills it with fixed sample
// content and returns it to the caller. Message views, the notifier and link texts come from one
// function, tab sheets and the group box from another, and main appends these and the lists of the
// other sources to a single vector. The lambdas run after the functions that made them have
// returned, so they must not refer to those functions' locals.
std::unique_ptr<CRichEditCtrlEx> Editor(int w, int h) {
    auto edit = std::make_unique<CRichEditCtrlEx>();
    edit->resize(w, h);
    CHARFORMATEX f;
    f.face = QStringLiteral("宋体");
    // A point is 20 twips, so 210 is 10.5 points.
    f.heightTwips = 210;
    edit->SetDefaultCharFormat(f);
    return edit;
}

std::vector<Shot> Shots() {
    return {
        {"msgricheditview",
         [] {
             auto view = std::make_unique<CMsgRichEditView>();
             view->resize(460, 300);
             CHARFORMATEX f;
             f.face = QStringLiteral("宋体");
             f.heightTwips = 200;
             view->SetDefaultCharFormat(f);
             // A fixed time replaces the running clock before the first message is added, so the
             // shot does not change from run to run. 1767261600 is 10:00 on 2026-01-01 in UTC, the
             // time written in the remote message's heading.
             view->SetClock([] { return std::time_t(1767261600); });
             view->AppendSystemMsg(QStringLiteral("System notice"), QStringLiteral("张三 joined the group."), true);
             view->AppendRemoteMsg(QStringLiteral("张三 2026-01-01 10:00:00"),
                                   QStringLiteral("Morning! /:^_^ Are we still on for lunch?"), QStringLiteral("宋体"),
                                   11, int(QZ_RGB(0x20, 0x20, 0x20)), 0);
             QImage picture(64, 40, QImage::Format_RGB32);
             picture.fill(QColor(0x9E, 0xC9, 0xF0));
             QList<QImage> bitmaps = {picture};
             // The text holds a face token but no mark for the picture, which reaches the view
             // only through the list.
             view->AppendLocalMsg(QStringLiteral("Me"), QStringLiteral("Yes, see you at noon /:<bo>"), bitmaps,
                                  QStringLiteral("宋体"), 11, int(QZ_RGB(0x00, 0x40, 0x80)), CFE_BOLD);
             view->AppendSaperator();
             view->AppendHistoryMsg(QStringLiteral("李四"), QStringLiteral("From the history /:(OK)"),
                                    QStringLiteral("2025-12-31 18:30:00"), QStringLiteral("宋体"), 11, 0, CFE_ITALIC);
             // 1767000000 is 09:20 on 2025-12-29 in UTC, about three days before the fixed clock.
             view->AppendLeaveWord(QStringLiteral("王五"), 1767000000, QStringLiteral("Please call me back."));
             return view;
         }},
        {"taskbarnotifier",
         [] {
             auto notifier = std::make_unique<CTaskbarNotifier>();
             // Set before Create and Show, because the loop below fires the notifier's timers by
             // hand.
             notifier->SetManualTimers(true);
             tagNotifier n;
             n.strTitle = QStringLiteral("New message from 张三 (Development department)");
             notifier->SetNotifier(n);
             notifier->Create(nullptr);
             notifier->m_wndRichEdit.AppendText(QStringLiteral("Morning! /:^_^ The build is green again, "
                                                               "see https://example.org/ci for details."),
                                                QString(), 0, 0, 0);
             // Show only begins the slide. The loop then fires whichever timer the slide names at
             // that moment, reading it afresh on each turn, until the state is Staying; without it
             // the window would be caught before it has fully slid in. Staying is the only way out
             // of the loop, so the values given here must lead to it.
             notifier->Show(500, 15000, 500, 1);
             while (notifier->Slide().state != CNotifierSlide::Staying) notifier->FireTimer(notifier->Slide().timer);
             notifier->m_wndRichEdit.DetectLinks();
             return notifier;
         }},
        {"richeditctrlex",
         [] {
             auto edit = Editor(460, 220);
             edit->AutoURLDetect(1);
             edit->AppendText(QStringLiteral("你好 /:^_^ 今天一起吃饭吗？/:Q/:815"), QStringLiteral("宋体"), 11,
                              int(QZ_RGB(0x20, 0x20, 0x20)), 0);
             // The text starts with a line break because the one before it does not end with one.
             edit->AppendText(QStringLiteral("\r\nSee https://example.org/plan and /:(OK) /:>_< /:U*U"),
                              QStringLiteral("宋体"), 11, int(QZ_RGB(0x00, 0x40, 0x80)), CFE_BOLD);
             QString faces;
             // Running to kFaceCount puts a newly added face into the shot without a change here.
             for (int i = 0; i < CMsgMarkup::kFaceCount; ++i) faces += CMsgMarkup::FaceToken(i);
             edit->AppendText(QStringLiteral("\r\n") + faces, QStringLiteral("宋体"), 11, 0, 0);
             edit->AppendText(QStringLiteral("\r\nA missing picture: "), QStringLiteral("宋体"), 11, 0, CFE_ITALIC);
             // The name must stay one that has no picture file, since this row shows what is drawn
             // in place of a missing picture.
             edit->InsertText(CMsgMarkup::GifToken(QStringLiteral("nofile.gif")) + QStringLiteral(" (error picture)"),
                              false);
             // Called after the last insertion, so that the scan covers the whole text.
             edit->DetectLinks();
             return edit;
         }},
        {"richeditctrlexbase_links",
         [] {
             auto edit = Editor(460, 140);
             edit->ReplaceMsg(0, 0, QZ_RGB(0x30, 0x30, 0x30), QStringLiteral("张三 wants to send you report.pdf (2 MB)\r\n"));
             // This call and the next pass the same line and differ in the word to link and in the
             // number after 7, which is 1 for "Accept" and 3 for "Decline". No call names "Save
             // as" as a link.
             edit->ReplaceToLink(0, 0, QZ_RGB(0x30, 0x30, 0x30), QStringLiteral("Accept  Save as  Decline\r\n"),
                                 QStringLiteral("Accept"), 7, 1, 42);
             edit->ReplaceToLink(0, 0, QZ_RGB(0x30, 0x30, 0x30), QStringLiteral("Accept  Save as  Decline\r\n"),
                                 QStringLiteral("Decline"), 7, 3, 42);
             edit->AddLinkText(0, CFE_BOLD, QZ_RGB(0x80, 0, 0), QStringLiteral("Connection lost. Retry"),
                               QStringLiteral("Retry"), 8, 1, 1, QZ_RGB(0, 0x66, 0xCC));
             return edit;
         }},
    };
}

// The tab sheet in its three styles and the group box's line styles.
std::vector<Shot> TabSheetShots() {
    std::vector<Shot> shots;
    // One shot is made for each row, so a further style needs only a row here.
    const struct {
        const char* name;
        CTabSheet::TABSTYLE style;
    } styles[] = {{"tabsheet_top", CTabSheet::TABSTYLE_TOP},
                  {"tabsheet_bottom", CTabSheet::TABSTYLE_BOTTOM},
                  {"tabsheet_flat", CTabSheet::TABSTYLE_FLAT}};
    for (const auto& s : styles) {
        // The lambda captures this copy by value. A reference to the table row would dangle, as
        // the table is gone when the shot is built.
        const CTabSheet::TABSTYLE style = s.style;
        shots.push_back({s.name, [style] {
                             auto sheet = std::make_unique<CTabSheet>();
                             sheet->resize(460, 160);
                             sheet->SetTabStyle(style);
                             // The third label is the long one, to show how a tab treats text that
                             // does not fit.
                             const char* labels[] = {"属性", "Related documents", "A label much too long for its tab",
                                                     "标签"};
                             for (const char* label : labels) {
                                 auto* page = new QWidget(sheet.get());
                                 // A plain child QWidget does not paint its own background; this
                                 // flag makes it fill itself with the palette's white.
                                 page->setAutoFillBackground(true);
                                 page->setPalette(QPalette(Qt::white));
                                 sheet->AddPage(QString::fromUtf8(label), page);
                             }
                             // Selects "Related documents", counting from 0, once the pages exist.
                             sheet->SetCurSel(1);
                             return sheet;
                         }});
    }
    shots.push_back({"sxgroupbox", [] {
                         auto host = std::make_unique<QWidget>();
                         host->resize(460, 130);
                         host->setAutoFillBackground(true);
                         host->setPalette(QPalette(Qt::white));
                         // The last row repeats the etched line with left alignment and is the
                         // only one with a nonzero ex value, so that value accounts for its
                         // difference from the etched box.
                         const struct {
                             const char* caption;
                             int line, align;
                             uint32_t ex;
                         } boxes[] = {{"Single", CSxGroupBox::LINE_SINGLE, CSxGroupBox::ALIGN_LEFT, 0},
                                      {"Raised", CSxGroupBox::LINE_RAISED, CSxGroupBox::ALIGN_CENTER, 0},
                                      {"Etched", CSxGroupBox::LINE_ETCHED, CSxGroupBox::ALIGN_RIGHT, 0},
                                      {"Hidden", CSxGroupBox::LINE_ETCHED, CSxGroupBox::ALIGN_LEFT, 0x80}};
                         int x = 10;
                         for (const auto& b : boxes) {
                             auto* box = new CSxGroupBox(host.get());
                             box->setGeometry(x, 10, 102, 110);
                             box->Attach(QString::fromUtf8(b.caption), uint32_t(b.align), b.ex);
                             box->SetLineStyle(b.line);
                             box->SetLineThickness(1);
                             box->SetBoxColors(QZ_RGB(0x7A, 0x9C, 0xC6), QZ_RGB(0xC8, 0xD6, 0xE8));
                             // Each box is 102 wide with a gap of 10, so they start at 10, 122,
                             // 234 and 346. The last ends at 448 within the host's 460; a fifth
                             // would need a wider host.
                             x += 112;
                         }
                         return host;
                     }});
    return shots;
}

}  // namespace

int main(int argc, char** argv) {
    // The shots are collected inside the callback, so none of these functions is called before Run
    // asks for the list.
    return winshots::Run(argc, argv, QString(), [] {
        std::vector<Shot> shots = Shots();
        // The returned vector lives until its loop ends, so its elements can be moved out. The
        // order of the loops is the order of the shots.
        for (Shot& shot : TabSheetShots()) shots.push_back(std::move(shot));
        for (Shot& shot : winshots::SmallControlShots()) shots.push_back(std::move(shot));
        for (Shot& shot : winshots::ActiveXShots()) shots.push_back(std::move(shot));
        return shots;
    });
}
