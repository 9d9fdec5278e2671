/*
 * Supplies one shot: a built-in HTML page in the browser control. The maker shows the control,
 * loads the page, waits for the load, then runs a script that changes the document title once
 * frames have been drawn, and WaitPainted polls for that title. Both waits pump the event loop and
 * give up after 10 seconds, so a page that does not get there is still handed to the render loop.
 */
#include "HtmlShots.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "qzui/HtmlCtrlEx.h"

namespace winshots {

namespace {

const char* const kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Group notice</title>
<style>
body { font-family: "Noto Sans CJK SC", sans-serif; margin: 0; color: #1f2d3d; background: #fff; }
header { background: #2e6fb7; color: #fff; padding: 10px 16px; font-size: 16px; }
main { padding: 12px 16px; font-size: 13px; line-height: 1.6; }
.item { border-bottom: 1px solid #dde4ee; padding: 6px 0; }
.date { color: #5a6b80; font-size: 12px; }
a { color: #1d5fa8; }
</style></head><body>
<header>研发部 · Group notices</header>
<main>
<div class="item"><b>Release planning</b> <span class="date">2026-01-05</span><br>
The planning meeting moves to Thursday 10:00 in room 3. <a href="#">Agenda</a></div>
<div class="item"><b>新年快乐</b> <span class="date">2026-01-01</span><br>
Happy new year to everyone in the department!</div>
<div class="item"><b>Build server</b> <span class="date">2025-12-28</span><br>
The nightly build runs at 02:00 from now on.</div>
</main></body></html>)";

// Waits, bounded, until the page has drawn a frame.
void WaitPainted(qzui::CHtmlView& view) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && (!view.IsLoaded() || view.GetLocationName() != QLatin1String("painted")))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

std::vector<Shot> HtmlShots() {
    return {{"htmlctrlex", [] {
                 auto ctrl = std::make_unique<qzui::CHtmlCtrlEx>();
                 ctrl->resize(460, 300);
                 ctrl->move(40, 40);
                 // Shown before the page is loaded, because browsers hold back animation frame
                 // callbacks while a page is hidden.
                 ctrl->show();
                 ctrl->LoadFromString(QString::fromUtf8(kPage));
                 QElapsedTimer clock;
                 clock.start();
                 while (clock.elapsed() < 10000 && !ctrl->IsLoaded()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                 // The outer callback runs just before one frame and the inner one just before the
                 // next, so when the title changes the frame between them has been produced.
                 ctrl->RunScript(QStringLiteral(
                     "requestAnimationFrame(function(){requestAnimationFrame(function(){document.title='painted';});});"));
                 WaitPainted(*ctrl);
                 return std::unique_ptr<QWidget>(std::move(ctrl));
             }}};
}

}  // namespace winshots
