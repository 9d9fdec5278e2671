// The skin list, background pictures and colours.
#include "SkinFixture.h"

namespace {

using SkinList = SkinFixture;

// The entries probe one rule apiece: keys and element names match in either case, an empty value
// resets a colour, a value that cannot be read leaves it alone, and entries in a second Colors
// element do not count.
TEST_F(SkinList, ColourValues) {
    Write("skin/blue/colorinfo.xml",
          "<GlobalSkinInfo><Colors>"
          "<color name=\"MENU.Left\" value=\"FF0000\"/>"
          "<colour name=\"menu.right\" value=\"00ff00\"/>"
          "<COLOR name=\"menu.separator\" value=\"0000FF\"/>"
          "<color name=\"menu.selected\" value=\"\"/>"
          "<color name=\"qz.maindlg.bk\" value=\"ABC\"/>"
          "<color name=\"qz.normal.back\" value=\"GGHHII\"/>"
          "<paint name=\"btn.frame\" value=\"123456\"/>"
          "<color name=\"unknown.key\" value=\"123456\"/>"
          "<color name=\"dlg.bottom.bk\" value=\"102030\"/>"
          "</Colors><Colors><color name=\"btn.frame\" value=\"654321\"/></Colors></GlobalSkinInfo>");
    CQZSkin* skin = Skin();
    // These two members get values before LoadSkin runs. That is how the checks below can tell a
    // colour that was reset from one that was left as it was.
    skin->m_clrMenuSelected = QZ_RGB(1, 2, 3);
    skin->m_clrMainDlgBk = QZ_RGB(4, 5, 6);
    skin->LoadSkin();
    EXPECT_EQ(skin->m_clrMenuLeft, 0x000000FFu);  // red in the low byte
    EXPECT_EQ(skin->m_clrMenuRight, 0x0000FF00u);
    // The file writes red first and COLORREF keeps blue highest, so 0000FF becomes 0x00FF0000. The
    // raw number is compared instead of QZ_RGB so that the byte order itself is tested.
    EXPECT_EQ(skin->m_clrMenuSeparator, 0x00FF0000u);
    // An empty value is an explicit "no colour" and replaces the preset 1, 2, 3, whereas the
    // malformed value checked next keeps its preset.
    EXPECT_EQ(skin->m_clrMenuSelected, QZ_CLR_NONE);
    EXPECT_EQ(skin->m_clrMainDlgBk, QZ_RGB(4, 5, 6));  // three characters change nothing
    EXPECT_EQ(skin->m_clrNormalBack, QZ_CLR_NONE);     // neither do six that are not hexadecimal
    // The key occurs twice in the file, once on a paint element and once in the second Colors
    // element, and neither occurrence may set it.
    EXPECT_EQ(skin->m_clrBtnFrame, QZ_CLR_NONE);       // only "color"/"colour" of the first "Colors"
    EXPECT_EQ(skin->m_clrDlgBottomBk, QZ_RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(QZColorToQColor(skin->m_clrDlgBottomBk), QColor(0x10, 0x20, 0x30));
    EXPECT_FALSE(QZColorToQColor(QZ_CLR_NONE).isValid());
}

TEST_F(SkinList, EveryColourKeyHasItsMember) {
    // The order must match the got array below entry by entry. A new key needs a new member at the
    // same position there and a higher bound in both loops.
    const char* keys[] = {"menu.left", "menu.right", "menu.separator", "menu.selected", "docshelf.btn.active",
                          "docshelf.btn.normal", "qz.normal.back", "im.toolbar.frame", "png.btn.down",
                          "im.tree.selecttext", "imchat.bg", "imcard.bk.top", "setting.bk.left",
                          "imcard.face.frame", "imcard.name", "qz.title.font", "qz.frame.board",
                          "tabsheet.style.top", "tabsheet.style.second", "tabsheet.style.bottom", "tabsheet.pen",
                          "qz.signature", "qz.maindlg.bk", "dlg.bottom.bk", "btn.frame"};
    QString colours;
    // The value is the index plus one as six hexadecimal digits: index 9 gives 00000a, which is
    // blue 10. Since the values differ, a key wired to the wrong member shows up.
    for (int i = 0; i < 25; ++i)
        colours += QString("<color name=\"%1\" value=\"%2\"/>").arg(keys[i]).arg(i + 1, 6, 16, QChar('0'));
    Write("skin/blue/colorinfo.xml", "<GlobalSkinInfo><Colors>" + colours + "</Colors></GlobalSkinInfo>");
    CQZSkin* s = Loaded();
    const COLORREF got[] = {s->m_clrMenuLeft, s->m_clrMenuRight, s->m_clrMenuSeparator, s->m_clrMenuSelected,
                            s->m_clrDocshelfBtnActive, s->m_clrDocshelfBtnNormal, s->m_clrNormalBack,
                            s->m_clrToolbarFrame, s->m_clrPngBtnDown, s->m_clrTreeSelectText, s->m_clrChatBg,
                            s->m_clrCardBkTop, s->m_clrSettingBkLeft, s->m_clrCardFaceFrame, s->m_clrCardName,
                            s->m_clrTitleFont, s->m_clrFrameBoard, s->m_clrTabStyleTop, s->m_clrTabStyleSecond,
                            s->m_clrTabStyleBottom, s->m_clrTabPen, s->m_clrSignature, s->m_clrMainDlgBk,
                            s->m_clrDlgBottomBk, s->m_clrBtnFrame};
    // The small numbers sit in the last two digits and so arrive in the blue part. The key is
    // printed to name the entry that failed.
    for (int i = 0; i < 25; ++i) EXPECT_EQ(got[i], QZ_RGB(0, 0, unsigned(i + 1))) << keys[i];
}

TEST_F(SkinList, PartialColourFileKeepsThePreviousSkinsColours) {
    ASSERT_TRUE(QDir().mkpath(Path("conf")));
    CQZSkin* skin = Loaded();
    ASSERT_EQ(skin->m_clrMenuLeft, QZ_RGB(0x11, 0x22, 0x33));
    // The second argument picks the skin; -1 as the third asks for no change of language.
    skin->ChangeSkin(QString(), 1, -1);
    // After the switch the colour member is green while the brush checked below is still blue, so
    // the two can differ until a fresh start.
    EXPECT_EQ(skin->m_clrMainDlgBk, QZ_RGB(0, 255, 0));
    // The colours are not cleared before the new file is read, so a key that the new skin leaves
    // out keeps the earlier skin's value.
    EXPECT_EQ(skin->m_clrMenuLeft, QZ_RGB(0x11, 0x22, 0x33));
    // The brushes keep the colours of the start-up load.
    EXPECT_EQ(skin->m_hMainDlgBkBrush.color(), QColor(0, 0, 255));
}

TEST_F(SkinList, ColourFilesThatChangeNothing) {
    for (const char* file : {"<Other><Colors><color name=\"menu.left\" value=\"FFFFFF\"/></Colors></Other>",
                             "<GlobalSkinInfo><color name=\"menu.left\" value=\"FFFFFF\"/></GlobalSkinInfo>", ""}) {
        // Loading leaves alone what a file does not set, so without unloading here a colour from
        // one round could reach the next. The skin pointer is fetched again afterwards.
        CQZSkin::UnLoadSkin();
        Write("skin/blue/colorinfo.xml", file);
        CQZSkin* skin = Loaded();
        EXPECT_EQ(skin->m_clrMenuLeft, QZ_CLR_NONE) << file;
        EXPECT_EQ(skin->m_nSkinSet, 0);
    }
}

TEST_F(SkinList, SkinListEntries) {
    Write("skin/conf.xml",
          "<allSkin><SkinNode skinid=\"0\" name=\"first\" PathInfo=\"\\skin\\green\"/>"
          "<Other skinid=\"0\"/>"
          "<SkinNode skinid=\"0\" name=\"second\" PathInfo=\"\\skin\\blue\"/>"
          "<SkinNode skinid=\"3\" name=\"rootless\" PathInfo=\"\"/></allSkin>");
    CQZSkin* skin = Loaded();
    // Four elements are written, but the one named Other is not an entry. Both entries with id 0
    // stay in the list.
    ASSERT_EQ(skin->m_vecSkinInfo.size(), 3u);
    // The later of two entries with the chosen id decides.
    EXPECT_EQ(skin->m_strSkinBkPath, Path("skin/blue/dt.png"));
    EXPECT_EQ(skin->m_clrMainDlgBk, QZ_RGB(0, 0, 255));
    // The folder from the list is joined to the root with its backslashes turned round, then a
    // fixed file name is added: \skin\green gives skin/green/dt.jpg.
    EXPECT_EQ(skin->m_vecSkinInfo[0].strJpgPath, Path("skin/green/dt.jpg"));
    EXPECT_EQ(skin->m_vecSkinInfo[0].strColorPath, Path("skin/green/colorinfo.xml"));
    // A skin without a folder has no files at all.
    EXPECT_EQ(skin->m_vecSkinInfo[2].strName, "rootless");
    EXPECT_TRUE(skin->m_vecSkinInfo[2].strBkPath.isEmpty());
    EXPECT_TRUE(skin->m_vecSkinInfo[2].strColorPath.isEmpty());
}

TEST_F(SkinList, MissingListKeepsThePreviousEntries) {
    CQZSkin* skin = Loaded();
    ASSERT_EQ(skin->m_vecSkinInfo.size(), 2u);
    Remove("skin/conf.xml");
    // The second read finds no file. A size of 2 shows that the list was neither emptied
    // beforehand nor filled twice.
    skin->GetSkinListInfo();
    EXPECT_EQ(skin->m_vecSkinInfo.size(), 2u);
}

TEST_F(SkinList, ListWithoutRootTakesTheProgramFolder) {
    // The instance comes straight from GetInstance, so the test itself gives it no root folder.
    // The path found depends on where the test program runs, hence the check for non-empty only.
    CQZSkin* skin = CQZSkin::GetInstance();
    skin->GetSkinListInfo();
    EXPECT_FALSE(skin->m_strAppPath.isEmpty());
}

}  // namespace
