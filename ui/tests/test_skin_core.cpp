// The singleton itself: instance, settings, start-up load, change, title pictures, threads.
#include <QDir>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "SkinFixture.h"
#include "qzui/IOHelpers.h"

namespace {

using SkinCore = SkinFixture;

// The settings file holds 1 for both values, so the zeros checked below show that the load stopped
// before it got to conf/config.ini. With nothing loaded, a text lookup answers with the key itself
// and a font lookup with null.
TEST_F(SkinCore, MissingConfigurationReadsNothing) {
    Remove("Res/resconf/resconf.xml");
    Write("conf/config.ini", "[Config]\nSkinSet=1\nLangSet=1\n");
    CQZSkin* skin = Skin();
    skin->LoadSkin();
    EXPECT_EQ(skin->m_nSkinSet, 0);  // not even the settings
    EXPECT_EQ(skin->m_nLangSet, 0);
    EXPECT_TRUE(skin->m_strResConfPath.isEmpty());
    EXPECT_EQ(skin->GetLangTextInfo("idbtnok"), "idbtnok");
    EXPECT_EQ(skin->GetLangFontInfo(1, 1), nullptr);
    EXPECT_EQ(skin->m_clrMainDlgBk, QZ_CLR_NONE);
}

TEST_F(SkinCore, LoadWithoutRootTakesTheProgramFolder) {
    // The instance is taken straight from GetInstance and m_strAppPath is left unset, so LoadSkin
    // has to fill it in. That happens even though the given XML path does not exist.
    CQZSkin* skin = CQZSkin::GetInstance();
    skin->LoadSkin(Path("nothing-here.xml"));
    EXPECT_EQ(skin->m_strAppPath, qz::IO::Directory::GetAppPath());
}

TEST_F(SkinCore, StartUpLoadReadsSettingsLanguageSkinAndRecords) {
    // An unrelated section stands first, so the two keys have to be found under [Config] further
    // down and not just at the top of the file.
    Write("conf/config.ini", "[Setting]\nOther=1\n[Config]\nSkinSet=1\nLangSet=1\n");
    CQZSkin* skin = Loaded();
    EXPECT_EQ(skin->m_strResConfPath, Path("Res/resconf/resconf.xml"));
    EXPECT_EQ(skin->m_nSkinSet, 1);
    EXPECT_EQ(skin->m_nLangSet, 1);
    EXPECT_EQ(skin->GetLangTextInfo("idbtnok"), "OK");
    EXPECT_EQ(skin->m_clrMainDlgBk, QZ_RGB(0, 255, 0));
    EXPECT_EQ(skin->m_strSkinBkPath, Path("skin/green/dt.png"));
    ASSERT_TRUE(skin->m_pSkinBkImage);
    EXPECT_FALSE(skin->m_pSkinBkImage->isNull());
    EXPECT_EQ(skin->GetIDSkinPath(1), Path("Res/resconf/dialogs.xml"));
    EXPECT_EQ(skin->m_nTitleHeight, 32);
    // Brushes of the start-up colours; the green skin names no normal back colour.
    EXPECT_EQ(skin->m_hMainDlgBkBrush.color(), QColor(0, 255, 0));
    EXPECT_EQ(skin->m_hNormalBackBrush.style(), Qt::NoBrush);
}

TEST_F(SkinCore, ColoursStartAsNoColour) {
    // This test does not call LoadSkin itself, so the values below are those a skin has before a
    // load.
    CQZSkin* skin = Skin();
    EXPECT_EQ(skin->m_clrMenuLeft, QZ_CLR_NONE);
    EXPECT_EQ(skin->m_clrBtnFrame, QZ_CLR_NONE);
    EXPECT_EQ(skin->m_nLastImageID, 100);
    EXPECT_EQ(skin->m_hMainDlgBkBrush.style(), Qt::NoBrush);
    EXPECT_TRUE(skin->m_hTitleIcon.isNull());
}

TEST_F(SkinCore, SettingsComeFromTheUserFolderWhateverTheCase) {
    QTemporaryDir user;
    // Folder, file, section and key are all spelt in another case than in the other tests. On a
    // case-sensitive file system the loader has to match such names itself.
    WriteFile(user.path() + "/Conf/Config.INI", "[config]\nskinset=1\n");
    CQZSkin* skin = Skin();
    // This has to come before LoadSkin, because the load reads the settings from the user folder.
    QZ_Base::SetUserFilesPath(user.path().toStdU16String());
    skin->LoadSkin();
    EXPECT_EQ(skin->m_nSkinSet, 1);
    // The file has no LangSet key, so the value stays 0.
    EXPECT_EQ(skin->m_nLangSet, 0);
}

TEST_F(SkinCore, PortableMarkerPutsTheSettingsInTheProgramFolder) {
    // ComConfig.ini names another folder, but the marker beside the program wins.
    QTemporaryDir other;
    WriteFile(other.path() + "/conf/config.ini", "[Config]\nSkinSet=0\nLangSet=0\n");
    const QString comConfig = QString::fromStdU16String(QZ_Base::GetComConfigPath());
    QFile saved(comConfig);
    // ComConfig.ini is overwritten below, so its bytes are kept here and written back on the last
    // line. The checks in between are EXPECTs for that reason: a failing ASSERT would return early
    // and leave the changed file behind.
    const QByteArray before = saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
    saved.close();
    WriteFile(comConfig, "[Config]\nUserPath=" + other.path() + "\n");

    // The two settings files differ in LangSet, 1 here and 0 in the other folder, so the loaded
    // value tells which one was read.
    Write("conf/config.ini", "[Config]\nSkinSet=1\nLangSet=1\n");
    QZ_Base::SetAppPath(m_root.toStdU16String());
    QZ_Base::SetUserFilesPath(std::u16string());
    CQZSkin* skin = CQZSkin::GetInstance();
    skin->m_strAppPath = m_root;
    skin->LoadSkin();
    EXPECT_EQ(skin->m_nLangSet, 0);  // from ComConfig.ini's folder without the marker

    // The second half needs a new instance, since the old one still holds the values of the first
    // load. Its m_strAppPath must then be set again, and the user folder is emptied once more so
    // that it is looked up with the marker in place.
    CQZSkin::UnLoadSkin();
    Write("QZTEST.test", "");
    QZ_Base::SetUserFilesPath(std::u16string());
    skin = CQZSkin::GetInstance();
    skin->m_strAppPath = m_root;
    skin->LoadSkin();
    EXPECT_EQ(skin->m_nLangSet, 1);
    EXPECT_EQ(skin->GetLangTextInfo("idbtnok"), "OK");
    WriteFile(comConfig, QString::fromUtf8(before));
}

TEST_F(SkinCore, ChangeKeepingBothWritesThemBackAndReloadsNothing) {
    // ChangeSkin writes config.ini into this folder, so it is made beforehand.
    ASSERT_TRUE(QDir().mkpath(Path("conf")));
    CQZSkin* skin = Loaded();
    // The text file changes on disk after the load. As -1 keeps the current skin and language, the
    // old text must still be returned; a reload would bring up the new one.
    WriteInfo("chs", "<NormalText><TextInfo name=\"idbtnok\" value=\"changed\"/></NormalText>");
    skin->ChangeSkin(QString(), -1, -1);
    EXPECT_EQ(skin->GetLangTextInfo("idbtnok"), QString::fromUtf8("确定"));
    EXPECT_TRUE(ReadConfig().contains("SkinSet=0"));
    EXPECT_TRUE(ReadConfig().contains("LangSet=0"));
}

TEST_F(SkinCore, ChangeToAnUnknownSkinStoresItAndKeepsTheColours) {
    ASSERT_TRUE(QDir().mkpath(Path("conf")));
    CQZSkin* skin = Loaded();
    // An id without a matching skin is still stored and written out. The colours of skin 0 remain
    // but the background picture is dropped, so code that uses m_pSkinBkImage has to allow for
    // null after a change.
    skin->ChangeSkin(QString(), 2, -1);
    EXPECT_EQ(skin->m_nSkinSet, 2);
    EXPECT_TRUE(ReadConfig().contains("SkinSet=2"));
    EXPECT_EQ(skin->m_clrMainDlgBk, QZ_RGB(0, 0, 255));
    EXPECT_EQ(skin->m_pSkinBkImage, nullptr);
    EXPECT_EQ(skin->GetLangTextInfo("idbtnok"), QString::fromUtf8("确定"));
}

TEST_F(SkinCore, ChangeOfLanguageSwitchesTextsAndKeepsHeldFonts) {
    ASSERT_TRUE(QDir().mkpath(Path("conf")));
    CQZSkin* skin = Loaded();
    // The font and the picture are held by shared pointers across the change, so they stay alive
    // when the skin replaces its own.
    const std::shared_ptr<QFont> held = skin->GetLangFontInfo(1, 1);
    ASSERT_TRUE(held);
    const std::shared_ptr<QImage> picture = skin->m_pSkinBkImage;
    skin->ChangeSkin(QString(), 1, 1);
    EXPECT_EQ(skin->GetLangTextInfo("idbtnok"), "OK");
    EXPECT_EQ(skin->m_clrMainDlgBk, QZ_RGB(0, 255, 0));
    // As held keeps the old font alive, its address cannot be reused, and unequal pointers prove a
    // second object.
    EXPECT_NE(skin->GetLangFontInfo(1, 1), held);  // a new font for the new language
    // What a window held before the change is still its own and intact.
    EXPECT_EQ(held->pixelSize(), 12);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(ReadConfig().contains("LangSet=1"));
}

TEST_F(SkinCore, UnloadGivesAFreshUnloadedInstance) {
    CQZSkin* skin = Loaded();
    ASSERT_EQ(skin->GetLangTextInfo("idbtnok"), QString::fromUtf8("确定"));
    CQZSkin::UnLoadSkin();
    // The pointer is read directly, because GetInstance would create a new instance.
    EXPECT_EQ(CQZSkin::m_pSkin.load(), nullptr);
    CQZSkin::UnLoadSkin();  // nothing to delete
    EXPECT_EQ(CQZSkin::GetInstance()->GetLangTextInfo("idbtnok"), "idbtnok");
}

TEST_F(SkinCore, TitlePictures) {
    CQZSkin* skin = Loaded();
    const auto p24 = skin->GetTitleImage(3);
    ASSERT_TRUE(p24);
    EXPECT_EQ(p24->width(), 24);
    // Ids 3 and 7 share one picture object, not just two equal pictures.
    EXPECT_EQ(skin->GetTitleImage(7), p24);
    EXPECT_EQ(skin->GetTitleImage(0)->width(), 16);
    EXPECT_EQ(skin->GetTitleImage(1)->width(), 18);

    EXPECT_EQ(skin->GetTitleImage(2), nullptr);  // no small logo yet, tried again next time
    Picture("user/logo.png", Qt::yellow, 8);
    // The logo path is read when the picture is asked for, not at the load. The null returned
    // before was not kept, so the same instance now finds the 8 pixel picture.
    Write("conf/config.ini", "[Config]\nSmallLogo=" + Path("user/logo.png") + "\n");
    const auto logo = skin->GetTitleImage(2);
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->width(), 8);
}

TEST_F(SkinCore, MissingTitlePictureIsANullPicture) {
    Remove("Res/title/logo16.png");
    // A missing file gives a valid pointer to a null QImage, whereas the unset small logo gives a
    // null pointer. Callers have to test for both.
    const auto p16 = Loaded()->GetTitleImage(0);
    ASSERT_TRUE(p16);
    EXPECT_TRUE(p16->isNull());
}

TEST_F(SkinCore, CallerPictureIsReplaced) {
    std::shared_ptr<QImage> mine = std::make_shared<QImage>(1, 1, QImage::Format_ARGB32);
    // This second reference keeps the first image alive, so the new one cannot land at the same
    // address and pass for the old.
    const std::shared_ptr<QImage> old = mine;
    Skin()->GetPngImageFromPath(mine, Path("Res/title/logo18.png"));
    ASSERT_TRUE(mine);
    EXPECT_NE(mine, old);
    EXPECT_EQ(mine->width(), 18);
}

TEST_F(SkinCore, OneInstanceForEveryThread) {
    // With the instance deleted first, the threads compete to create it instead of finding it
    // ready.
    CQZSkin::UnLoadSkin();
    std::vector<std::thread> threads;
    // One slot per thread, sized in advance: the threads write to separate elements, so no lock is
    // needed and the vector does not move.
    std::vector<CQZSkin*> seen(8, nullptr);
    for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[size_t(i)] = CQZSkin::GetInstance(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<CQZSkin*>(seen.begin(), seen.end()).size(), 1u);
}

TEST_F(SkinCore, LookupsFromOtherThreadsDuringChanges) {
    ASSERT_TRUE(QDir().mkpath(Path("conf")));
    CQZSkin* skin = Loaded();
    // The count is taken with language 0, but the last change has i = 39 and leaves language 1
    // loaded. The comparison at the end therefore relies on both text files having the same number
    // of entries.
    const qsizetype entries = skin->m_mapLangText.size();
    std::atomic<bool> stop{false};
    std::atomic<int> odd{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            const QString zh = QString::fromUtf8("确定");
            while (!stop.load()) {
                const QString t = skin->GetLangTextInfo("idbtnok");
                // The bare key is accepted too, as it is the answer when a lookup finds no text,
                // which may happen in the middle of a change.
                if (t != zh && t != "OK" && t != "idbtnok") ++odd;
                skin->GetLangTextInfo("no.such.key");
                std::vector<stBtnInfo> buttons;
                skin->GetIDBtnInfo(1, 0, buttons, "OwnBtnInfo");
                // The returned shared pointer keeps the font alive while it is read, even if a
                // change drops it from the skin meanwhile.
                if (const auto font = skin->GetLangFontInfo(1, 1)) (void)font->pixelSize();
            }
        });
    }
    for (int i = 0; i < 40; ++i) skin->ChangeSkin(QString(), i % 2, i % 2);
    stop = true;
    // The readers are joined before m_mapLangText is looked at directly.
    for (auto& t : readers) t.join();
    EXPECT_EQ(odd.load(), 0);
    EXPECT_EQ(skin->m_mapLangText.size(), entries);  // lookups add nothing
}

}  // namespace
