// The knowledge display window's address, scene title rules and closing, and the no-result
// panel's texts.
#include <QTest>

#include "DlgRvsDisplay.h"
#include "ImLang.h"
#include "OrgWindowFixture.h"
#include "qzui/HtmlCtrlEx.h"
#include "qzui/WndMsg.h"

using talkhub::history::CDlgRvsDisplay;
using talkhub::history::RvsDisplayUrl;
using talkhub::history::SceneNameFromTitle;

namespace {
class RvsTest : public orgwin::OrgWindowTest {};
}  // namespace

TEST(RvsDisplayRules, AddressAndSceneTitle) {
    const QString base = "http://kb.loopback/rvs?method=display";
    struct Url {
        QString scene, keyword, want;
    };
    for (const Url& c : std::vector<Url>{
             {"", "", base},
             {"S01", "", base + "&keyword=&fdId=S01"},
             {"", "a b", base + "&keyword=a+b&fdId="},
             {"S 2", QString::fromUtf8("知识"), base + "&keyword=%E7%9F%A5%E8%AF%86&fdId=S+2"},
             {"x&y", "k=v", base + "&keyword=k%3Dv&fdId=x%26y"},
         })
        EXPECT_EQ(RvsDisplayUrl(base, c.scene, c.keyword), c.want) << RvsDisplayUrl(base, c.scene, c.keyword).toStdString();

    struct Title {
        QString title;
        std::optional<QString> scene;
    };
    for (const Title& c : std::vector<Title>{{".Sales", QString("Sales")},
                                             {".", std::nullopt},
                                             {"", std::nullopt},
                                             {"http://x", std::nullopt},
                                             {"HTTPS://x", std::nullopt},
                                             {"Sales", std::nullopt},
                                             {"..dot", QString(".dot")}})
        EXPECT_EQ(SceneNameFromTitle(c.title), c.scene) << c.title.toStdString();
}

TEST_F(RvsTest, DisplayWindowNavigatesRenamesAndReportsItsClose) {
    int closed = 0;
    QStringList sso;
    auto dlg = std::make_unique<CDlgRvsDisplay>(
        [&](const QString& a) {
            sso << a;
            return a + "&sso=1";
        },
        [&] { ++closed; });
    // Without its browser nothing is loaded, but the address still went through the host.
    EXPECT_TRUE(dlg->OpenRvsUrl("http://127.0.0.1:1/kb?m=d", "", "").isEmpty());
    EXPECT_EQ(sso.size(), 1);
    ASSERT_TRUE(dlg->Create());
    EXPECT_EQ(dlg->size(), QSize(CDlgRvsDisplay::kWidth, CDlgRvsDisplay::kHeight));
    EXPECT_EQ(dlg->windowTitle(), talkhub::LangText("talkhub.rvsdisplay.title"));
    ASSERT_NE(dlg->Browser(), nullptr);
    EXPECT_EQ(dlg->OpenRvsUrl("http://127.0.0.1:1/kb?m=d", "S1", "w"),
              "http://127.0.0.1:1/kb?m=d&sso=1&keyword=w&fdId=S1");
    // Page titles: ".name" names the scene, others change nothing.
    const QString named = ".Contracts", other = "http://127.0.0.1/";
    qzui::SendMessageTo(dlg.get(), qzui::WM_HTML_TITLE, 0, reinterpret_cast<intptr_t>(&named));
    const QString want = talkhub::LangText("talkhub.rvsdisplay.title") + ". " +
                         talkhub::LangText("talkhub.rvsdisplay.scene") + "Contracts";
    EXPECT_EQ(dlg->windowTitle(), want);
    qzui::SendMessageTo(dlg.get(), qzui::WM_HTML_TITLE, 0, reinterpret_cast<intptr_t>(&other));
    EXPECT_EQ(dlg->windowTitle(), want);
    dlg->SetSceneTitle(QString());
    EXPECT_EQ(dlg->windowTitle(), talkhub::LangText("talkhub.rvsdisplay.title"));
    dlg->show();
    dlg->close();
    EXPECT_EQ(closed, 1);
    dlg.reset();
}
