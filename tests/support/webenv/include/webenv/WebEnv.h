#pragma once
// Helpers of the HTML-view tests: bounded waits that run the event loop, loading a page and
// waiting for it, and a receiver that records the window messages posted to it.
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <vector>

namespace qzui {
class CHtmlView;
}

namespace webenv {

// Runs the event loop until pred holds or timeoutMs pass; the last answer of pred.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);
// Loads markup (or navigates to url) and waits for the load to finish.
bool LoadHtml(qzui::CHtmlView& view, const QString& html, const QUrl& baseUrl = QUrl());
bool LoadUrl(qzui::CHtmlView& view, const QUrl& url);
// The value of a script expression in the page (invalid on time-out or without a page).
QVariant Eval(qzui::CHtmlView& view, const QString& expression);

// Records every window message posted or sent to it.
class MessageRecorder : public QObject {
public:
    struct Msg {
        uint32_t msg;
        uintptr_t wParam;
        intptr_t lParam;
        QString text;  // the text a text message carries
    };
    std::vector<Msg> got;
    int Count(uint32_t msg) const;
    // The position of the first message of that id, or -1.
    int IndexOf(uint32_t msg) const;

protected:
    bool event(QEvent* e) override;
};

}  // namespace webenv
