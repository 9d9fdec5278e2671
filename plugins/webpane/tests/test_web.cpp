// The cloud control in a real browser: a click on a tag reaches the panel as 1645 and shows
// that tag; "app:" addresses never navigate; titles without the prefix are ignored.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include "GeneralBrowse.h"
#include "HtmlCtrl.h"
#include "KbFixture.h"
#include "webenv/WebEnv.h"

using namespace webpane;

namespace {

class TitleTap : public QObject {
public:
    std::vector<QString> titles;

protected:
    bool event(QEvent* e) override {
        if (const CTitleEvent* t = AsTitle(e)) {
            titles.push_back(t->title);
            return true;
        }
        return QObject::event(e);
    }
};

}  // namespace

TEST(WebpaneCloud, ClickOnATagShowsIt) {
    kbfixture::StoreEnv env;
    kbfixture::Library lib(env, "lib", {"a.txt"});
    QWidget owner;
    CGeneralBrowse panel(&owner, nullptr, nullptr);
    panel.resize(260, 600);
    panel.show();
    panel.CloudBuilder().Join();
    // A tag given after the panel was made shows when the page is shown again.
    ASSERT_TRUE(env.TagDoc(lib.DocId("a.txt"), {u"alpha"}));
    panel.ReDrawPanel();
    CHtmlCtrl* cloud = panel.Cloud();
    ASSERT_TRUE(webenv::WaitUntil([&] { return cloud->IsLoaded(); }));
    ASSERT_TRUE(webenv::WaitUntil([&] { return webenv::Eval(*cloud, "document.querySelectorAll('span').length").toInt() == 1; }));
    webenv::Eval(*cloud, "document.querySelector('span').click(), 1");
    ASSERT_TRUE(webenv::WaitUntil([&] { return panel.PopupTimer() == kTimerCloudPopup; }));
    ASSERT_TRUE(panel.InfoWindow());
    EXPECT_TRUE(cloud->Title().startsWith(kTitlePrefix));
    panel.CloseInfoWindow();
    // A title without the prefix changes nothing.
    webenv::Eval(*cloud, "document.title = 'other', 1");
    ASSERT_TRUE(webenv::WaitUntil([&] { return cloud->Title() == "other"; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.InfoWindow(), nullptr);
}

TEST(WebpaneCloud, AppLinksDoNotNavigate) {
    CHtmlCtrl ctrl;
    TitleTap tap;
    ctrl.SetNotifyWnd(&tap);
    ctrl.resize(200, 100);
    ASSERT_TRUE(webenv::LoadHtml(ctrl, "<title>start</title><a id=x href='app:x'>x</a>", QUrl("file:///tmp/")));
    const QUrl before = ctrl.GetLocationURL();
    webenv::Eval(ctrl, "document.getElementById('x').click(), 1");
    webenv::Eval(ctrl, "location.href = 'app:y', 1");
    QCoreApplication::processEvents();
    EXPECT_EQ(ctrl.GetLocationURL(), before);
    EXPECT_EQ(webenv::Eval(ctrl, "document.getElementById('x') !== null").toBool(), true);
    ASSERT_TRUE(webenv::WaitUntil([&] { return !tap.titles.empty(); }));
    EXPECT_EQ(tap.titles.back(), "start");
}
