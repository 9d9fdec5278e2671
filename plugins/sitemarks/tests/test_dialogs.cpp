// The site dialogs offscreen on a real library, and AddSite through dlopen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <dlfcn.h>

#include "KbFixture.h"
#include "kbshared/PanelItems.h"
#include "qzmodule/QZPlugin.h"
#include "sitemarks/SiteDialogs.h"
#include "skin/SmallControls.h"

using namespace kbfixture;
using namespace sitemarks;

namespace {

// Drives each site dialog by setting its boxes and calling OnOK or reject directly, then checks
// the result code, the getters and the rows left in the store. Refusals never reach the screen:
// the fixture installs a recording prompter, and the tests compare the message keys it gathered.
// The last test goes through the exported AddSite entry instead, which blocks in a modal dialog,
// so the button press has to be queued before the call. Site counts come from SQL on the fixture's
// own library, which shows that the module wrote to the same one.
class Dialogs : public ::testing::Test {
protected:
    // Declared before store, whose initializer calls into it; members are built in declaration
    // order.
    StoreEnv env;
    CDBProcess* store = env.Store();
    RecPrompter prompter;
    // The prompter is a global pointer to a member of this fixture, so TearDown must clear it
    // before the fixture is destroyed.
    void SetUp() override { KbPrompter::Set(&prompter); }
    void TearDown() override { KbPrompter::Set(nullptr); }
    int64_t Sites() { return env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE AppID = 2;"); }
};

// Presses the button with this text on the next modal dialog.
void PressLater(const QString& text) {
    // The zero timer fires only once an event loop runs, which here is the loop of the modal
    // dialog opened afterwards. Queue the press first and make the blocking call second; the other
    // way round the dialog would wait for a press that was never queued.
    QTimer::singleShot(0, [text] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        for (auto* b : modal->findChildren<QPushButton*>())
            if (b->text() == text) return b->click();
        // With no matching button the dialog is closed, so the blocked call returns and the test
        // fails on its result instead of hanging.
        modal->close();
    });
}

}  // namespace

TEST_F(Dialogs, SiteDialogRefusesAndAccepts) {
    env.AddSite(u"other", u"http://other.example/");
    CAddSiteDlg dlg(*store, "mine", "http://mine.example/");
    // The stored address ends in a slash and this one does not, yet they count as the same site.
    // The refusal leaves result() at 0, so the dialog is still open for another try.
    dlg.UrlBox()->setText("http://other.example");
    dlg.OnOK();
    EXPECT_EQ(prompter.messages, (std::vector<std::string>{"sitemarks.msg.urlexists"}));
    EXPECT_EQ(dlg.result(), 0);
    dlg.UrlBox()->setText("http://mine.example/");
    dlg.NameBox()->setText("renamed");
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(dlg.Name(), "renamed");
    CAddSiteDlg cancel(*store, "n", "http://n.example/");
    // Rejecting empties the getters, so a caller that reads them after a cancel gets no leftover
    // input.
    cancel.reject();
    EXPECT_TRUE(cancel.Name().isEmpty());
    EXPECT_TRUE(cancel.Url().isEmpty());
}

TEST_F(Dialogs, TypeDialogEmptiesOnFirstFocus) {
    store->GetSiteTypeIDByName(u"Same", 0, 1);
    CAddSiteTypeDlg dlg(*store, "0");
    dlg.show();
    dlg.activateWindow();
    dlg.NameBox()->setFocus();
    QApplication::processEvents();
    // The focus event is also sent by hand, because an offscreen window may not become active and
    // then setFocus alone would deliver nothing.
    QEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(dlg.NameBox(), &focus);
    EXPECT_TRUE(dlg.NameBox()->text().isEmpty());
    // Two refusals in a row: first the emptied box, then "Same", which already exists at top
    // level. Both leave the dialog open, so the third name can still be accepted.
    dlg.OnOK();
    dlg.NameBox()->setText("Same");
    dlg.OnOK();
    EXPECT_EQ(prompter.messages, (std::vector<std::string>{"sitemarks.msg.typenoempty", "sitemarks.msg.typeexists"}));
    dlg.NameBox()->setText("Other");
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), IDOK);
}

TEST_F(Dialogs, CaptureTreeSelectsAndStores) {
    int a = store->GetSiteTypeIDByName(u"A", 0, 1);
    int b = store->GetSiteTypeIDByName(u"B", a, 1);
    // B is passed as the starting type, so the tree must open with B current and its parent A
    // expanded.
    CCaptureDocDlg dlg(*store, "page", "https://page.example/", "body", QString::number(b));
    QString kind, id;
    ASSERT_TRUE(kbshared::ItemKey(dlg.Tree()->currentItem(), kind, id));
    EXPECT_EQ(id, QString::number(b));
    QTreeWidgetItem* root = dlg.Tree()->topLevelItem(0);
    ASSERT_TRUE(kbshared::ItemKey(root, kind, id));
    EXPECT_EQ(kind, "SiteRoot");
    QTreeWidgetItem* itemA = root->child(0);
    ASSERT_TRUE(itemA->isExpanded());
    // The signal is emitted directly, which runs the dialog's click handling without needing a
    // mouse position.
    emit dlg.Tree()->itemClicked(itemA, 0);  // a type with children toggles and is chosen
    EXPECT_FALSE(itemA->isExpanded());
    EXPECT_EQ(dlg.SelectedTypeId(), QString::number(a));
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), IDOK);
    ASSERT_EQ(Sites(), 1);
    stSiteInfo site;
    store->GetSiteRecByURL(u"https://page.example/", site);
    // The site lands in A, the type clicked last, and not in B, the type the dialog started with.
    EXPECT_EQ(site.FolderID, a);
    EXPECT_EQ(dlg.Content(), "page https://page.example/ body");
}

TEST_F(Dialogs, SyncChoice) {
    CSyncDlg dlg;
    // The choice is -1 until OK is pressed, 2 after OK with export checked, and -1 again after a
    // reject, so a cancelled dialog cannot pass on an earlier choice.
    EXPECT_EQ(dlg.Choice(), -1);
    EXPECT_TRUE(dlg.ImportButton()->isChecked());
    dlg.ExportButton()->setChecked(true);
    dlg.OnOK();
    EXPECT_EQ(dlg.Choice(), 2);
    dlg.reject();
    EXPECT_EQ(dlg.Choice(), -1);
}

TEST_F(Dialogs, AddSiteThroughTheModule) {
    void* lib = ::dlopen(SITEMARKS_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << ::dlerror();
    auto addSite = reinterpret_cast<PFN_AddSite>(::dlsym(lib, "AddSite"));
    ASSERT_TRUE(addSite);
    QWidget main;
    PressLater("确定");
    EXPECT_EQ(addSite(&main, u"Kept", u"http://kept.example/", u"text"), 1);
    EXPECT_EQ(Sites(), 1);
    PressLater("取消");
    EXPECT_EQ(addSite(&main, u"Not", u"http://not.example/", u"text"), 2);
    PressLater("确定");  // nothing to store: closes with OK, adds nothing
    EXPECT_EQ(addSite(&main, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(Sites(), 1);
    // A title of 5000 characters must arrive cut to 4096, while the capture itself still succeeds.
    std::u16string longTitle(5000, u't');
    PressLater("确定");
    EXPECT_EQ(addSite(&main, longTitle.c_str(), u"http://long.example/", nullptr), 1);
    stSiteInfo site;
    store->GetSiteRecByURL(u"http://long.example/", site);
    EXPECT_EQ(site.DocName.size(), 4096u);
    ::dlclose(lib);
}
