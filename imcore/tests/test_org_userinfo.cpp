// The user information window: birthdays in calendar days, the signature's text, face
// fitting, the mobile by role, the account row by permission 1075 and the refresh request;
// the window and its three pages as skinned dialogs.
#include <QImage>
#include <QTest>
#include <QTimeZone>

#include "DlgUserInfo.h"
#include "qzui/QZColor.h"
#include "qzui/SkinControls.h"
#include "qzui/controls/PngButton.h"
#include "skin/SmallControls.h"
#include "skin/TabSheet.h"
#include "ImLang.h"
#include "OrgWindowFixture.h"

using talkhub::LangText;
using talkhub::org::BirthdayText;
using talkhub::org::CDlgUserInfo;
using talkhub::org::CUserInfoPage;
using talkhub::org::FitFace;
using talkhub::org::UserInfoSignature;

namespace {
// Checks CDlgUserInfo from two sides: the plain functions behind its fields, called directly, and
// whole windows filled through SetUserInfo and read back from their pages. Controls are found by
// number, such as Edit(1070) for the mobile, so a renumbered control breaks these tests. A window
// must be created or shown before its pages are read, and permissions and the local user are set
// before the window they are meant for is made.
class UserInfoTest : public orgwin::OrgWindowTest {};
}  // namespace

TEST_F(UserInfoTest, BirthdaySignatureAndFaceRules) {
    // Day 0 would be 1 January but means no birthday and gives an empty text. The count runs from
    // a leap year: 31 days on is 1 February, 59 (31 + 28) is 29 February, and 366 is 1 January
    // again. At the far end, 3615897 still gives a text and 3615898 gives none.
    struct Case {
        uint32_t days;
        const char* text;
    } cases[] = {{0, ""}, {1, "1-2"}, {31, "2-1"}, {59, "2-29"}, {366, "1-1"},
                 {3615897, "-1--1"}, {3615898, ""}, {0xFFFFFFFFu, ""}, {2961385, "12-31"}};
    for (const Case& c : cases) EXPECT_EQ(BirthdayText(c.days), QString::fromLatin1(c.text)) << c.days;
    // The same answer in a zone far west of UTC (the day before, through local time).
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "America/Los_Angeles");
    // The C library reads TZ again only when told to, both here and after the old value is back.
    tzset();
    // A failed EXPECT lets the test go on, so the zone is restored in either case; an ASSERT would
    // leave it changed for later tests.
    EXPECT_EQ(BirthdayText(1), "1-2");
    if (saved.isNull()) qunsetenv("TZ"); else qputenv("TZ", saved);
    tzset();

    // A doubled "&" becomes a single one, and CR LF together give one space, unlike in the tree's
    // titles. A lone CR or LF also gives one.
    EXPECT_EQ(UserInfoSignature("a&&b\r\nc"), "a&b c");
    EXPECT_EQ(UserInfoSignature("x\ny\rz&&&&"), "x y z&&");

    EXPECT_EQ(FitFace({40, 40}, 5, 5, 60), QRect(5, 5, 60, 60));
    // The longer side fills the box and the shorter one is centred: 60 * 40 / 80 = 30 high, so the
    // top is 5 + (60 - 30) / 2 = 20.
    EXPECT_EQ(FitFace({80, 40}, 5, 5, 60), QRect(5, 20, 60, 30));
    // Here the width is 129 * 40 / 80 = 64, rounded down, and the left offset is (129 - 64) / 2 =
    // 32.
    EXPECT_EQ(FitFace({40, 80}, 10, 10, 129), QRect(10 + 32, 10, 64, 129));
    // A picture without a size has no proportions to keep and takes the whole box.
    EXPECT_EQ(FitFace({0, 0}, 5, 5, 60), QRect(5, 5, 60, 60));
}

TEST_F(UserInfoTest, MobileByRoleAccountByPermissionAndRefresh) {
    tagUserInfo me = org.LocalUser();
    // The mobile depends on the role: with the local user at 3, Alice's at role 3 is shown and
    // Bob's at role 4 is not.
    me.role = 3;
    host.SetUser(me);
    CDlgUserInfo dlg(engine);
    dlg.Create();
    EXPECT_EQ(dlg.Tabs()->GetTabCount(), 3);
    // The window is created but not shown, so isVisible would be false for any control;
    // isVisibleTo tells whether this one was hidden itself.
    EXPECT_FALSE(dlg.BasePage()->Edit(1066)->isVisibleTo(dlg.BasePage()));  // no permission 1075

    tagUserInfo alice = org.users[1].info;
    alice.mobile = "139";
    alice.role = 3;
    alice.birthday = 1;
    alice.signature = "a&&b\r\nc";
    dlg.SetUserInfo(alice);
    EXPECT_EQ(dlg.ContactPage()->Edit(1070)->text(), "139");
    EXPECT_EQ(dlg.BasePage()->Edit(1074)->text(), "1-2");
    EXPECT_EQ(dlg.BasePage()->Edit(1133)->text(), "a&b c");
    EXPECT_EQ(dlg.BasePage()->Edit(136)->text(), "Company\\Sales");
    tagUserInfo bob = org.users[2].info;
    bob.mobile = "138";
    bob.role = 4;
    dlg.SetUserInfo(bob);
    // The same window showed Alice before, so this also proves that her number and birthday do not
    // stay behind.
    EXPECT_TRUE(dlg.ContactPage()->Edit(1070)->text().isEmpty());
    EXPECT_TRUE(dlg.BasePage()->Edit(1074)->text().isEmpty());

    ASSERT_TRUE(dlg.OnRefresh());
    const auto sent = SentCmd("GET_USER_ITEM");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetAttribUL("userid"), 12u);
    EXPECT_EQ(sent[0].GetAttribUL("type"), 0u);
    // A record with no user id has nobody to ask for: the refresh reports false and the number of
    // requests stays at 1.
    dlg.SetUserInfo(tagUserInfo{});
    EXPECT_FALSE(dlg.OnRefresh());
    EXPECT_EQ(SentCmd("GET_USER_ITEM").size(), 1u);

    host.SetPermission(1075, 1);
    CDlgUserInfo withAccount(engine);
    withAccount.Create();
    EXPECT_TRUE(withAccount.BasePage()->Edit(1066)->isVisibleTo(withAccount.BasePage()));
}

namespace {
// The system buttons a dialog made for itself.
int MadeSysButtons(const QWidget& dlg) {
    // Direct children only, so buttons inside the pages do not count for the window. isHidden
    // looks at the button's own state, which also works for a page that is not in front.
    int n = 0;
    for (PngButton* b : dlg.findChildren<PngButton*>(Qt::FindDirectChildrenOnly))
        if (b->IsWindow() && !b->isHidden()) ++n;
    return n;
}
}  // namespace

TEST_F(UserInfoTest, WindowAndPagesAreSkinnedDialogs) {
    CDlgUserInfo dlg(engine);
    // The tab sheet's rectangle checked below is worked out from this size.
    dlg.resize(440, 390);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle(), LangText("talkhub.userinfo.title"));
    EXPECT_EQ(MadeSysButtons(dlg), 1) << "the close button only";
    auto* close = dlg.findChild<QPushButton*>(QStringLiteral("1156"));
    auto* refresh = dlg.findChild<QPushButton*>(QStringLiteral("1058"));
    ASSERT_TRUE(close && refresh);
    EXPECT_EQ(close->text(), LangText("idbtnclose"));
    EXPECT_EQ(refresh->text(), LangText("talkhub.userinfo.refresh"));
    // The literal makes sure that a real text was found; comparing two lookups of the same key
    // would not.
    EXPECT_EQ(refresh->text(), QString::fromUtf8("刷新"));
    CTabSheet* tabs = dlg.Tabs();
    EXPECT_EQ(tabs->geometry(), QRect(2, 28, 440 - 5, 390 - 70));
    ASSERT_EQ(tabs->GetTabCount(), 3);
    const char* tabKeys[] = {"talkhub.userinfo.pageinfo", "talkhub.userinfo.pagecontact", "talkhub.userinfo.pageface"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tabs->GetTabLabel(i), LangText(tabKeys[i])) << i;

    const COLORREF frame = CQZSkin::GetInstance()->m_clrToolbarFrame;
    // Without a frame colour in the skin, the comparison with each edit would prove nothing.
    ASSERT_NE(frame, QZ_CLR_NONE);
    CUserInfoPage* pages[] = {dlg.BasePage(), dlg.ContactPage(), dlg.PicturePage()};
    for (int i = 0; i < 3; ++i) {
        CUserInfoPage* page = pages[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(page->parentWidget(), tabs);
        EXPECT_FALSE(page->isWindow());
        EXPECT_TRUE(page->IsCreated());
        EXPECT_EQ(MadeSysButtons(*page), 0);
        for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
            EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
            auto* skinned = dynamic_cast<CSkinEdit*>(e);
            ASSERT_NE(skinned, nullptr);
            EXPECT_EQ(skinned->FrameColor(), frame);
        }
    }
    // Labels are the language texts of their keys.
    struct Row {
        CUserInfoPage* page;
        int label;
        const char* key;
    } rows[] = {{pages[0], 1125, "talkhub.userbaseinfo.name"}, {pages[0], 1131, "talkhub.userbaseinfo.birthday"},
                {pages[0], 1137, "talkhub.userbaseinfo.homepage"}, {pages[1], 1088, "talkhub.usercontact.email"},
                {pages[1], 1136, "talkhub.usercontact.Cornet"}};
    for (const Row& r : rows) {
        ASSERT_NE(r.page->Label(r.label), nullptr) << r.label;
        EXPECT_EQ(r.page->Label(r.label)->text(), LangText(r.key)) << r.label;
    }
    EXPECT_EQ(pages[0]->findChildren<QLineEdit*>().size(), 9);
    EXPECT_EQ(pages[1]->findChildren<QLineEdit*>().size(), 4);
    EXPECT_TRUE(pages[2]->findChildren<QLineEdit*>().isEmpty());

    // A press and drag in a page's top band leaves the page where the sheet put it.
    tabs->SetCurSel(0);
    // Lets the change of page finish before its position is noted.
    QCoreApplication::processEvents();
    const QPoint before = pages[0]->pos();
    QTest::mousePress(pages[0], Qt::LeftButton, {}, QPoint(200, 4));
    // The move is built by hand because the left button must count as held, or it would be no
    // drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(240, 40), pages[0]->mapToGlobal(QPointF(240, 40)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(pages[0], &move);
    QTest::mouseRelease(pages[0], Qt::LeftButton, {}, QPoint(240, 40));
    EXPECT_EQ(pages[0]->pos(), before);
}

TEST_F(UserInfoTest, FaceButtonsFitThePictureOrShowTheDefault) {
    const QString wide = QString::fromStdString(folder.Path()) + "/wide.png";
    QImage image(80, 40, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(wide));
    CDlgUserInfo dlg(engine);
    // The lambda reads this variable by reference, so a new value takes effect at the next
    // SetUserInfo.
    QString facePath = wide;
    dlg.SetFacePath([&](const tagUserInfo&) { return facePath; });
    dlg.Create();
    CImageButton* small = dlg.BasePage()->Face();
    CImageButton* big = dlg.PicturePage()->Face();
    ASSERT_TRUE(small && big);
    // The buttons of both pages have the same name, so a search by name from the window could find
    // either; each is asked for through its page.
    EXPECT_EQ(small->objectName(), "1001");
    EXPECT_EQ(big->objectName(), "1001");

    tagUserInfo alice = org.users[1].info;
    alice.sex = 1;
    dlg.SetUserInfo(alice);
    EXPECT_EQ(small->geometry(), QRect(5, 20, 60, 30));
    // The larger box is 129 pixels at (10, 10): the height is 64 and the top 10 + (129 - 64) / 2 =
    // 42.
    EXPECT_EQ(big->geometry(), QRect(10, 42, 129, 64));
    EXPECT_EQ(dlg.BasePage()->FacePicture(), wide);
    EXPECT_EQ(dlg.PicturePage()->FacePicture(), wide);

    // A path without "." shows the default picture of the user's sex, inside its box.
    facePath = QStringLiteral("nothing");
    dlg.SetUserInfo(alice);
    EXPECT_TRUE(dlg.BasePage()->FacePicture().endsWith("Res/IM/girl_dt.bmp"));
    alice.sex = 0;
    dlg.SetUserInfo(alice);
    EXPECT_TRUE(dlg.PicturePage()->FacePicture().endsWith("Res/IM/boy_dt.bmp"));
    // Only the place inside the box is checked here, so the test does not depend on the size of
    // the default pictures.
    EXPECT_TRUE(dlg.BasePage()->FaceBox().contains(small->geometry()));
    EXPECT_TRUE(dlg.PicturePage()->FaceBox().contains(big->geometry()));
}
