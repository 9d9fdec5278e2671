/*
 * Prepares Qt WebEngine during static initialisation, then lets tests drive pages as if loading
 * were synchronous. LoadHtml and LoadUrl start a load through WaitLoaded, which polls with
 * WaitUntil while events are processed; Eval then runs script in the page. MessageRecorder keeps
 * messages in arrival order for Count and IndexOf to search.
 */
#include "webenv/WebEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "qzui/HtmlView.h"
#include "qzui/WndMsg.h"

namespace {
// Before main, so before the test program's QApplication.
const bool g_prepared = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qzui::PrepareWebEngine();
    // Without the sandbox no zygote is needed: a zygote outliving the test program keeps
    // its output open, and the test runner waits on it.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--no-sandbox") && !flags.contains("--no-zygote"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --no-zygote");
    return true;
}();
}  // namespace

namespace webenv {

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        // pred is tested before the clock, so a condition met during a long processEvents call
        // counts even past the deadline.
        if (clock.elapsed() > timeoutMs) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

namespace {
bool WaitLoaded(qzui::CHtmlView& view, const std::function<void()>& start) {
    start();
    if (!view.Browser()) return false;
    // The spy attaches only after start has run, so a load that finished inside start is caught by
    // IsLoaded instead.
    QSignalSpy spy(view.Browser()->page(), &QWebEnginePage::loadFinished);
    // loadFinished is also emitted for a failed load, so true means the load ended, not that it
    // succeeded.
    return WaitUntil([&] { return spy.count() > 0 || view.IsLoaded(); });
}
}  // namespace

bool LoadHtml(qzui::CHtmlView& view, const QString& html, const QUrl& baseUrl) {
    return WaitLoaded(view, [&] { view.LoadFromString(html, baseUrl); });
}

bool LoadUrl(qzui::CHtmlView& view, const QUrl& url) {
    return WaitLoaded(view, [&] { view.Navigate(url); });
}

QVariant Eval(qzui::CHtmlView& view, const QString& expression) {
    QVariant v;
    if (!view.RunScriptWait(expression, &v)) return {};
    return v;
}

int MessageRecorder::Count(uint32_t msg) const {
    int n = 0;
    for (const Msg& m : got) n += m.msg == msg;
    return n;
}

int MessageRecorder::IndexOf(uint32_t msg) const {
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].msg == msg) return int(i);
    return -1;
}

bool MessageRecorder::event(QEvent* e) {
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e)) {
        Msg rec{m->msg, m->wParam, m->lParam, {}};
        // text stays empty unless the event is also a text message.
        if (const qzui::CTextMessageEvent* t = qzui::AsTextMessage(e)) rec.text = t->text;
        got.push_back(rec);
        return true;
    }
    return QObject::event(e);
}

}  // namespace webenv
