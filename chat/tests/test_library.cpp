// The library's start and its language texts in both shipped languages.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ChatTestSupport.h"
#include "ChatmsgLib.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"

// Checks that the loaded library has bound its logger and module state with no call from the test,
// and that its texts resolve once a skin is loaded. The texts depend on process-wide state, the
// skin instance and the user files path, which is set before loading and undone at the end.
TEST(ChatLibrary, LoadingBindsTheLoggerAndTakesTheModuleState) {
    EXPECT_TRUE(ChatLog().IsBound());
    EXPECT_NE(ChatmsgModuleInfo().hModule, 0u);
    const uintptr_t before = QZ_Base::GetResourceHandle();
    {
        CModuleStateMana scope(ChatmsgModuleInfo());
        // The scope swaps the resource handle for the module's and its destructor puts the old one
        // back, as the check against before shows.
        EXPECT_EQ(QZ_Base::GetResourceHandle(), ChatmsgModuleInfo().hModule);
    }
    EXPECT_EQ(QZ_Base::GetResourceHandle(), before);
}

TEST(ChatLibrary, TheManagersTextsExistInBothLanguages) {
    chattest::App();
    CQZSkin::UnLoadSkin();
    // Without a language the fall-back, else the key.
    EXPECT_EQ(chatmsg::LangText("chatmsg.tempgroup.overlimit", QStringLiteral("fallback")), QStringLiteral("fallback"));
    EXPECT_EQ(chatmsg::LangText("im.msg.noatcl"), QStringLiteral("im.msg.noatcl"));

    QTemporaryDir user;
    ASSERT_TRUE(QDir().mkpath(user.path() + "/conf"));
    CQZSkin* skin = CQZSkin::GetInstance();
    skin->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
    QZ_Base::SetUserFilesPath(user.path().toStdU16String());
    skin->LoadSkin();
    const char* keys[] = {"im.msg.noatcl", "im.msg.limit", "talkhub.yxmeetingdlg.maxmember", "im.adding.user",
                          "chatmsg.tempgroup.overlimit"};
    for (int lang : {0, 1}) {
        // Switches the language of the skin already loaded; each key must then give something
        // other than itself, since a missing text comes back as its key.
        skin->ChangeSkin(QString(), -1, lang);
        for (const char* key : keys)
            EXPECT_NE(chatmsg::LangText(key), QString::fromUtf8(key)) << lang << " " << key;
        EXPECT_TRUE(chatmsg::LangText("im.msg.limit").contains(QStringLiteral("%d"))) << lang;
    }
    skin->ChangeSkin(QString(), -1, 0);
    EXPECT_EQ(chatmsg::LangText("chatmsg.tempgroup.overlimit"), QStringLiteral("超过临时群创建权限人数"));
    CQZSkin::UnLoadSkin();
    QZ_Base::SetUserFilesPath(std::u16string());
}
