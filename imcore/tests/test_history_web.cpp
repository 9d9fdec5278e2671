// The history window's server page over the real HTML view: a loopback page reaches the
// window's copy menu through external.ClickButton.
#include <gtest/gtest.h>

#include <QMenu>

#include "HistoryWebView.h"
#include "TalkhubTestSupport.h"
#include "httppeers/HttpPeers.h"
#include "webenv/WebEnv.h"

using namespace talkhub::history;

namespace {
class HistoryWebTest : public thtest::ModuleFixture {};
}  // namespace

TEST_F(HistoryWebTest, ServerPageClickButtonFromThePage) {
    // The module installs the view at its start and takes it back at its stop.
    SetHistoryWebViewFactory(nullptr);
    module->Init();
    module->Start();
    ASSERT_TRUE(static_cast<bool>(HistoryWebViewFactoryInstalled()));

    qz::testpeers::LoopbackHttpServer server([](const qz::testpeers::HttpMessage&) {
        qz::testpeers::HttpReply r;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        r.body = "<html><body>line<script>document.addEventListener('qzbridgeready',"
                 " function(){ external.ClickButton(); });</script></body></html>";
        return r;
    });
    ASSERT_TRUE(server.Start());

    QWidget window;
    window.resize(300, 200);
    std::unique_ptr<CWebMsgHtml> page = CWebMsgHtml::Create(&window);
    ASSERT_NE(page, nullptr);
    auto* view = qobject_cast<qzui::CJSInteractiveHtmlView*>(page->Widget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetContextMenuMode(), qzui::CJSInteractiveHtmlView::NoContextMenu);
    QStringList menus;
    page->SetMenuTracker([&](QMenu& menu, QPoint) {
        for (QAction* a : menu.actions()) menus << a->text();
        return CWebMsgHtml::ID_COPY;
    });
    page->Navigate2(QString::fromStdString(server.Url("/history?id=7")));
    EXPECT_TRUE(webenv::WaitUntil([&] { return !menus.isEmpty(); }));
    EXPECT_EQ(menus.size(), 1);
    page.reset();  // the view goes with the page, its bridge with it

    EXPECT_EQ(module->Stop(), 1);
    EXPECT_FALSE(static_cast<bool>(HistoryWebViewFactoryInstalled()));
}
