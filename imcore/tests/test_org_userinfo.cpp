// The user information window: birthdays in calendar days, the signature's text, face
// fitting, the mobile by role, the account row by permission 1075 and the refresh request.
#include <QTimeZone>

#include "DlgUserInfo.h"
#include "skin/TabSheet.h"
#include "ImLang.h"
#include "OrgWindowFixture.h"

using talkhub::org::BirthdayText;
using talkhub::org::CDlgUserInfo;
using talkhub::org::FitFace;
using talkhub::org::UserInfoSignature;

namespace {
class UserInfoTest : public orgwin::OrgWindowTest {};
}  // namespace

TEST_F(UserInfoTest, BirthdaySignatureAndFaceRules) {
    struct Case {
        uint32_t days;
        const char* text;
    } cases[] = {{0, ""}, {1, "1-2"}, {31, "2-1"}, {59, "2-29"}, {366, "1-1"},
                 {3615897, "-1--1"}, {3615898, ""}, {0xFFFFFFFFu, ""}, {2961385, "12-31"}};
    for (const Case& c : cases) EXPECT_EQ(BirthdayText(c.days), QString::fromLatin1(c.text)) << c.days;
    // The same answer in a zone far west of UTC (the day before, through local time).
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "America/Los_Angeles");
    tzset();
    EXPECT_EQ(BirthdayText(1), "1-2");
    if (saved.isNull()) qunsetenv("TZ"); else qputenv("TZ", saved);
    tzset();

    EXPECT_EQ(UserInfoSignature("a&&b\r\nc"), "a&b c");
    EXPECT_EQ(UserInfoSignature("x\ny\rz&&&&"), "x y z&&");

    EXPECT_EQ(FitFace({40, 40}, 5, 5, 60), QRect(5, 5, 60, 60));
    EXPECT_EQ(FitFace({80, 40}, 5, 5, 60), QRect(5, 20, 60, 30));
    EXPECT_EQ(FitFace({40, 80}, 10, 10, 129), QRect(10 + 32, 10, 64, 129));
    EXPECT_EQ(FitFace({0, 0}, 5, 5, 60), QRect(5, 5, 60, 60));
}

TEST_F(UserInfoTest, MobileByRoleAccountByPermissionAndRefresh) {
    tagUserInfo me = org.LocalUser();
    me.role = 3;
    host.SetUser(me);
    CDlgUserInfo dlg(engine);
    dlg.Create();
    EXPECT_EQ(dlg.Tabs()->GetTabCount(), 3);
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
    EXPECT_TRUE(dlg.ContactPage()->Edit(1070)->text().isEmpty());
    EXPECT_TRUE(dlg.BasePage()->Edit(1074)->text().isEmpty());

    ASSERT_TRUE(dlg.OnRefresh());
    const auto sent = SentCmd("GET_USER_ITEM");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetAttribUL("userid"), 12u);
    EXPECT_EQ(sent[0].GetAttribUL("type"), 0u);
    dlg.SetUserInfo(tagUserInfo{});
    EXPECT_FALSE(dlg.OnRefresh());
    EXPECT_EQ(SentCmd("GET_USER_ITEM").size(), 1u);

    host.SetPermission(1075, 1);
    CDlgUserInfo withAccount(engine);
    withAccount.Create();
    EXPECT_TRUE(withAccount.BasePage()->Edit(1066)->isVisibleTo(withAccount.BasePage()));
}
