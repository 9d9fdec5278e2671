// The chat log's web history view: no browser menu, the page's ClickRButton shows the one
// copy item, the copy puts the page's selection on the clipboard, a dismissed menu copies nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>

#include "ChatTestSupport.h"
#include "WebHistoryView.h"
#include "httppeers/HttpPeers.h"
#include "webenv/WebEnv.h"

namespace {

// A listener sets `ready` when `qzbridgeready` fires, which gives the test something to poll.
// `pick()` selects the paragraph's contents and returns the selected string, so the selection can
// be checked before any copy is asked for.
const char* kPage = R"(<html><head><title>history</title></head><body>
<p id="line">the line to copy</p>
<script>
var ready = false;
document.addEventListener('qzbridgeready', function(){ ready = true; });
function pick() {
  var r = document.createRange();
  r.selectNodeContents(document.getElementById('line'));
  var s = window.getSelection();
  s.removeAllRanges();
  s.addRange(r);
  return s.toString();
}
</script></body></html>)";

TEST(WebHistoryView, ClickRButtonCopiesTheSelectionAndADismissedMenuNothing) {
    chattest::App();
    qz::testpeers::LoopbackHttpServer server([](const qz::testpeers::HttpMessage&) {
        qz::testpeers::HttpReply r;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        r.body = kPage;
        return r;
    });
    ASSERT_TRUE(server.Start());
    auto pane = chatmsg::MakeWebHistoryView(nullptr);
    auto* view = qobject_cast<CWebHistoryView*>(pane->Widget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetContextMenuMode(), qzui::CJSInteractiveHtmlView::NoContextMenu);
    std::vector<QString> items;
    // The tracker captures `answer` by reference and returns it as the chosen item id. Setting it
    // to 0 later makes the same tracker act as a dismissed menu.
    int answer = CWebHistoryView::ID_COPY;
    // Each action is recorded as id, colon, text, so one string comparison checks both the command
    // id and the label.
    view->SetMenuTracker([&](QMenu* menu, QPoint) {
        for (QAction* a : menu->actions()) items.push_back(QString::number(a->data().toInt()) + u':' + a->text());
        return answer;
    });
    view->resize(400, 300);
    view->show();
    pane->Navigate(QString::fromStdString(server.Url("/history")));
    ASSERT_TRUE(webenv::WaitUntil([&] { return webenv::Eval(*view, QStringLiteral("ready")).toBool(); }));
    // Nothing is shown until the page asks.
    EXPECT_EQ(view->MenusShown(), 0);

    // A different text goes in first, so finding the line on the clipboard later proves that the
    // copy ran.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_EQ(webenv::Eval(*view, QStringLiteral("pick()")).toString(), QStringLiteral("the line to copy"));
    webenv::Eval(*view, QStringLiteral("window.external.ClickRButton(); true"));
    // `MenusShown()` counts over the life of the view: 1 here, 2 after the dismissed menu. `items`
    // keeps growing too, so its size is checked before the second request.
    ASSERT_TRUE(webenv::WaitUntil([&] { return view->MenusShown() == 1; }));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], QStringLiteral("1014:") + chatmsg::LangText("history.menu.copy"));
    EXPECT_TRUE(webenv::WaitUntil(
        [&] { return QApplication::clipboard()->text() == QStringLiteral("the line to copy"); }));

    // Dismissed: the clipboard stays.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    answer = 0;
    webenv::Eval(*view, QStringLiteral("window.external.ClickRButton(); true"));
    ASSERT_TRUE(webenv::WaitUntil([&] { return view->MenusShown() == 2; }));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    // The view is deleted while the local `server` still exists.
    delete view;
}

}  // namespace
