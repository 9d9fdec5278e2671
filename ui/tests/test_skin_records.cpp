// resconf.xml, the global skin record and the per-type skin files.
#include "SkinFixture.h"

namespace {

using SkinRecords = SkinFixture;

TEST_F(SkinRecords, UnknownSourceTypeReadsNothing) {
    CQZSkin* skin = Loaded();
    // The vector starts with one element, so the size check shows that a failed lookup neither
    // clears nor extends it.
    std::vector<stBtnInfo> buttons(1);
    EXPECT_EQ(skin->GetIDBtnInfo(99, 0, buttons, "OwnBtnInfo"), 0);
    EXPECT_EQ(buttons.size(), 1u);
    EXPECT_TRUE(skin->GetIDSkinPath(99).isEmpty());
    EXPECT_TRUE(skin->GetIDNotifybkPath(99).isEmpty());
    // The subscript operator of a non-const Qt map inserts a default entry for a missing key. A
    // lookup written that way would pass the checks above and fail here.
    EXPECT_FALSE(skin->m_mapSkinPath.contains(99));  // lookups add no entries
    EXPECT_FALSE(skin->m_mapNotifyBkPath.contains(99));
}

TEST_F(SkinRecords, ButtonRecordPathsAndFlags) {
    CQZSkin* skin = Loaded();
    std::vector<stBtnInfo> buttons;
    // The first number selects the file through the source types of resconf.xml, the second the
    // SourceType element inside that file. The result tells whether the file could be read; the
    // records are appended to the vector.
    ASSERT_EQ(skin->GetIDBtnInfo(1, 0, buttons, "ownbtninfo"), 1);  // element name in any case
    ASSERT_EQ(buttons.size(), 1u);
    const stBtnInfo& b = buttons[0];
    EXPECT_EQ(b.SourceID, 1);
    EXPECT_EQ(b.TextInfo, "idbtnok");
    // The backslash path in the file is relative to the root folder and comes back joined to it.
    EXPECT_EQ(b.NormalPath, Path("Res/dlg/btn.png"));
    EXPECT_TRUE(b.OverPath.isEmpty());     // empty stays empty, not the root folder
    EXPECT_TRUE(b.btnDownPath.isEmpty());  // missing too
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.bottom, 44);
    // This flag is true for a value other than 0, unlike bHasLink of a link record, which has to
    // be above 0.
    EXPECT_TRUE(b.bIsShow);  // -1 is not 0
}

TEST_F(SkinRecords, OnlyTheFirstSkinTypeAndFirstMatchingSourceType) {
    // Id 5 occurs twice in the first SkinType and id 6 only in the second, so a search that goes
    // on too far would return a record with another SourceID.
    WritePerType(
        "<SkinType>"
        "<SourceType SourceTypeID=\"5\"><OwnPngInfo SourceID=\"1\" stext=\"first\" testalign=\"2\" sToolTipText=\"t\" "
        "bIsShow=\"0\" NormalPath=\"\\a.png\"/></SourceType>"
        "<SourceType SourceTypeID=\"5\"><OwnPngInfo SourceID=\"2\" stext=\"second\"/></SourceType>"
        "</SkinType>"
        "<SkinType><SourceType SourceTypeID=\"6\"><OwnPngInfo SourceID=\"3\"/></SourceType></SkinType>");
    CQZSkin* skin = Loaded();
    std::vector<stPngInfo> pngs;
    // One record is expected although two elements carry id 5: the search stops at the first and
    // does not merge them.
    EXPECT_EQ(skin->GetIDPngInfo(1, 5, pngs, "OwnPngInfo"), 1);
    ASSERT_EQ(pngs.size(), 1u);
    EXPECT_EQ(pngs[0].stext, "first");
    EXPECT_EQ(pngs[0].testalign, 2);
    EXPECT_EQ(pngs[0].sToolTipText, "t");
    EXPECT_FALSE(pngs[0].bIsShow);
    EXPECT_EQ(pngs[0].NormalPath, Path("a.png"));
    // A source id of the second SkinType is not found, but the file was read.
    EXPECT_EQ(skin->GetIDPngInfo(1, 6, pngs, "OwnPngInfo"), 1);
    // The size is still 1 from the first call. A result of 1 therefore does not promise new
    // records, and the vector is not cleared on entry.
    EXPECT_EQ(pngs.size(), 1u);
}

TEST_F(SkinRecords, PerTypeFileOfAnotherKind) {
    // This is the file that source type 1 leads to. It is well formed, but its root is not the one
    // a per-type file has.
    Write("Res/resconf/dialogs.xml", "<GlobalSkinInfo/>");
    std::vector<stbtnPathInfo> paths;
    CQZSkin* skin = Loaded();
    skin->GetBtnPathInfo(1, 0, paths);
    EXPECT_TRUE(paths.empty());
    std::vector<stHyperlinkInfo> links;
    // A wrong root counts as a file that was not read and gives 0, while a missing SourceType in a
    // proper file gives 1.
    EXPECT_EQ(skin->GetIDhyperlinkInfo(1, 0, links), 0);
}

TEST_F(SkinRecords, LinksBitmapsHeightsAndSizes) {
    // Records of several kinds share one SourceType, and each getter below must pick out its own
    // element name and pass over the others.
    WritePerType(
        "<SkinType><SourceType SourceTypeID=\"0\">"
        "<HyperLinkInfo SourceID=\"4\" left=\"5\" top=\"6\" bHasLink=\"-1\" bIsBold=\"1\" TextInfo=\"link.key\"/>"
        "<OwnBmpInfo SourceID=\"7\" NormalPath=\"\\Res\\bk.png\" bIsShow=\"1\"/>"
        "<BtnPath NormalPath=\"\\n.png\" OverPath=\"\\o.png\" btnDownPath=\"\\d.png\"/>"
        "<HeightInfo topheight=\"40\" bottomheight=\"0\"/>"
        "<SysBkBmp SourceID=\"8\" NormalPath=\"\\Res\\sysbk.png\"/>"
        "<SizeInfo NormalWidth=\"0\" NormalHeight=\"300\" MiniWidth=\"200\" CaptureHeight=\"30\"/>"
        "<SizeInfo NormalHeight=\"320\"/>"
        "</SourceType></SkinType>");
    CQZSkin* skin = Loaded();

    std::vector<stHyperlinkInfo> links;
    ASSERT_EQ(skin->GetIDhyperlinkInfo(1, 0, links), 1);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_FALSE(links[0].bHasLink);  // -1 is not above 0
    EXPECT_TRUE(links[0].bIsBold);
    EXPECT_EQ(links[0].TextInfo, "link.key");

    std::vector<stbmpSourceInfo> bmps;
    ASSERT_EQ(skin->GetIDbmpInfo(1, 0, bmps), 1);
    ASSERT_EQ(bmps.size(), 1u);
    EXPECT_EQ(bmps[0].NormalPath, Path("Res/bk.png"));

    std::vector<stbtnPathInfo> paths;
    skin->GetBtnPathInfo(1, 0, paths);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].btnDownPath, Path("d.png"));

    std::vector<stbmpSourceInfo> sysBk;
    // The starting values differ from those in the file, so an output the call left alone can be
    // recognised.
    int top = 1, bottom = 2;
    ASSERT_EQ(skin->GetdialogMainInfo(1, 0, sysBk, top, bottom), 1);
    EXPECT_EQ(top, 40);
    EXPECT_EQ(bottom, 2);  // 0 leaves the caller's value
    ASSERT_EQ(sysBk.size(), 1u);
    // The record comes from SysBkBmp with id 8. The OwnBmpInfo element with id 7 in the same
    // SourceType must not appear here.
    EXPECT_EQ(sysBk[0].SourceID, 8);

    // The outputs are given in the order capture height, normal width and height, minimum width
    // and height. 111 and 222 mark the two that the file does not set: NormalWidth is 0 and there
    // is no minimum height.
    int capture = -1, nw = 111, nh = -1, mw = -1, mh = 222;
    ASSERT_EQ(skin->GetdialogSizeInfo(1, 0, capture, nw, nh, mw, mh), 1);
    EXPECT_EQ(nw, 111);
    EXPECT_EQ(nh, 320);  // the later SizeInfo overrides value by value
    EXPECT_EQ(mw, 200);
    EXPECT_EQ(mh, 222);
    // The second SizeInfo has no CaptureHeight, so the 30 of the first one survives.
    EXPECT_EQ(capture, 30);
}

TEST_F(SkinRecords, GlobalRecord) {
    // Repeated names, empty paths and differing case are mixed on purpose, because the sections of
    // this file treat them differently.
    Write("Res/resconf/global.xml",
          "<GlobalSkinInfo><DialogModel>"
          "<SysbtnInfo SourceName=\"SYS.BTN.MIN\" left=\"-60\" NormalPath=\"\\Res\\min.png\" IsShow=\"-1\"/>"
          "<SysbtnInfo SourceName=\"sys.btn.min\" left=\"-61\" NormalPath=\"\" sToolTipText=\"tip\"/>"
          "<SysbtnInfo SourceName=\"sys.btn.other\" left=\"5\"/>"
          "<TitleInfo SourceName=\"sys.title.png\" sPath=\"\" width=\"80\" height=\"20\"/>"
          "<TitleInfo SourceName=\"Sys.TitleBk.Png\" sPath=\"\\Res\\tbk.png\"/>"
          "<PathInfo name=\"tabsheet.path\" sPath=\"\\Res\\tab.png\"/>"
          "<PathInfo name=\"Tabsheet.path\" sPath=\"\\Res\\other.png\"/>"
          "<PathInfo name=\"tab.btn.leftshade\" sPath=\"\\Res\\left.png\"/>"
          "<PathInfo name=\"qz.title.icon\" sPath=\"\\Res\\icon.png\"/>"
          "<PathInfo name=\"qz.toolbar.icon\" sPath=\"\\Res\\missing.png\"/>"
          "</DialogModel>"
          "<MainIcon><Icon IconPath=\"\\Res\\main.png\"/><Icon IconPath=\"\\Res\\second.png\"/></MainIcon>"
          "<NotifybkInfo><NotifybkPath bkid=\"2\" bkpath=\"\\Res\\n2.png\"/></NotifybkInfo>"
          "</GlobalSkinInfo>");
    // The icons are read from disk during the load, so the picture must exist before Loaded runs.
    // The toolbar icon names a file that this test does not write.
    Picture("Res/icon.png", Qt::red, 16);
    CQZSkin* skin = Loaded();
    // SYS.BTN.MIN and sys.btn.min fill the same record, one attribute at a time, and the later -61
    // replaces -60.
    EXPECT_EQ(skin->m_sysBtnMin.left, -61);
    EXPECT_EQ(skin->m_sysBtnMin.NormalPath, Path("Res/min.png"));  // an empty path keeps the earlier one
    EXPECT_EQ(skin->m_sysBtnMin.sToolTipText, "tip");
    // Neither the -1 in the first element nor the absent attribute in the second turns the flag
    // on.
    EXPECT_FALSE(skin->m_sysBtnMin.bIsShow);
    // The name sys.btn.other belongs to no known button and must not spill into another one.
    EXPECT_TRUE(skin->m_sysBtnClose.NormalPath.isEmpty());
    // Here the empty text is joined to the root and gives the root, whereas an empty button path
    // is ignored.
    EXPECT_EQ(skin->m_strTitlePngPath, m_root);  // an empty title path is the root folder itself
    EXPECT_EQ(skin->m_nTitlePngWidth, 80);
    EXPECT_EQ(skin->m_nTitlePngHeight, 20);
    EXPECT_EQ(skin->m_strTitleBkPngPath, Path("Res/tbk.png"));
    // PathInfo names are compared with regard to case, while Sys.TitleBk.Png was accepted above
    // for a TitleInfo.
    EXPECT_EQ(skin->m_strTabSheetPath, Path("Res/tab.png"));  // the capitalised name is skipped
    EXPECT_EQ(skin->m_strTabBtnLeftShade, Path("Res/left.png"));
    EXPECT_FALSE(skin->m_hTitleIcon.isNull());
    EXPECT_TRUE(skin->m_hToolbarIcon.isNull());
    // Two icons are listed and the first is used.
    EXPECT_EQ(skin->m_strMainIconPath, Path("Res/main.png"));
    EXPECT_EQ(skin->GetIDNotifybkPath(2), Path("Res/n2.png"));
    EXPECT_TRUE(skin->m_vecStateInfo.empty());  // no LogonState: the other sections are still read
}

TEST_F(SkinRecords, LogonStates) {
    CQZSkin* skin = Loaded();
    ASSERT_EQ(skin->m_vecStateInfo.size(), 2u);
    EXPECT_EQ(skin->m_vecStateInfo[0].TextInfo, "state.online");
    EXPECT_EQ(skin->m_vecStateInfo[0].SourcePath, Path("Res/IM/online.png"));
    // The position in the vector is not the SourceID: position 1 holds id 4.
    EXPECT_EQ(skin->m_vecStateInfo[1].SourceID, 4);
    // An empty picture path stays empty here too and does not become the root folder.
    EXPECT_TRUE(skin->m_vecStateInfo[1].SourcePath.isEmpty());
    EXPECT_EQ(skin->GetIDNotifybkPath(1), Path("Res/notify/bk1.png"));
}

TEST_F(SkinRecords, SeveralSkinTypesAndGlobalInfos) {
    // Both SkinType elements count in resconf.xml, unlike in a per-type file, where reading ends
    // with the first. The second one names two global files to show which of them is taken.
    WriteResConf(
        "<SkinType><GlobalInfo GlobalInfoPath=\"\\Res\\g1.xml\"/>"
        "<SourceType SourceTypeID=\"1\" sSkinPath=\"\\Res\\a.xml\"/><SourceType SourceTypeID=\"2\" sSkinPath=\"\\Res\\b.xml\"/>"
        "</SkinType>"
        "<SkinType><GlobalInfo GlobalInfoPath=\"\\Res\\unused.xml\"/><GlobalInfo GlobalInfoPath=\"\\Res\\g2.xml\"/>"
        "<SourceType SourceTypeID=\"2\" sSkinPath=\"\\Res\\c.xml\"/></SkinType>");
    Write("Res/g1.xml",
          "<GlobalSkinInfo><DialogModel><TitleInfo SourceName=\"sys.title.bk\" sPath=\"\\t1.png\" height=\"30\"/>"
          "</DialogModel><LogonState><StateInfo SourceID=\"1\"/></LogonState></GlobalSkinInfo>");
    Write("Res/unused.xml",
          "<GlobalSkinInfo><LogonState><StateInfo SourceID=\"99\"/></LogonState></GlobalSkinInfo>");
    Write("Res/g2.xml",
          "<GlobalSkinInfo><DialogModel><TitleInfo SourceName=\"sys.title.bk\" sPath=\"\\t2.png\" height=\"28\"/>"
          "</DialogModel><LogonState><StateInfo SourceID=\"2\"/></LogonState></GlobalSkinInfo>");
    CQZSkin* skin = Loaded();
    // Both global files are read in order, so the 28 of g2.xml replaces the 30 of g1.xml.
    EXPECT_EQ(skin->m_nTitleHeight, 28);
    EXPECT_EQ(skin->m_strTitleBkPath, Path("t2.png"));
    // States add up over the files while single values are overwritten. Ids 1 and 2 without 99
    // show that unused.xml was skipped, so the last GlobalInfo of a SkinType is the one used.
    ASSERT_EQ(skin->m_vecStateInfo.size(), 2u);
    EXPECT_EQ(skin->m_vecStateInfo[0].SourceID, 1);
    EXPECT_EQ(skin->m_vecStateInfo[1].SourceID, 2);
    EXPECT_EQ(skin->GetIDSkinPath(1), Path("Res/a.xml"));
    // Source type 2 is listed in both SkinType elements, and the later path replaces b.xml.
    EXPECT_EQ(skin->GetIDSkinPath(2), Path("Res/c.xml"));
}

TEST_F(SkinRecords, MissingGlobalRecordStillReadsSourceTypes) {
    Remove("Res/resconf/global.xml");
    CQZSkin* skin = Loaded();
    EXPECT_EQ(skin->m_nTitleHeight, 0);
    EXPECT_TRUE(skin->m_vecStateInfo.empty());
    // The source types are in resconf.xml itself, so they do not depend on the global file being
    // there.
    EXPECT_EQ(skin->GetIDSkinPath(1), Path("Res/resconf/dialogs.xml"));
}

TEST_F(SkinRecords, ConfigurationOfAnotherKindGivesNoRecords) {
    Write("Res/resconf/resconf.xml", "<other><SkinType/></other>");
    CQZSkin* skin = Loaded();
    EXPECT_TRUE(skin->m_mapSkinPath.isEmpty());
    std::vector<stBtnInfo> buttons;
    // The per-type file has not been touched, but without an entry in the path map there is no way
    // to it.
    EXPECT_EQ(skin->GetIDBtnInfo(1, 0, buttons, "OwnBtnInfo"), 0);
    // Texts and colours do not depend on the records.
    EXPECT_EQ(skin->GetLangTextInfo("idbtnok"), QString::fromUtf8("确定"));
}

TEST_F(SkinRecords, PathsResolveWithoutRegardToCase) {
    WriteResConf("<SkinType><SourceType SourceTypeID=\"1\" sSkinPath=\"\\RES\\ResConf\\DIALOGS.XML\"/></SkinType>");
    CQZSkin* skin = Loaded();
    // The result has the spelling found on disk, not the one in the configuration. Where file
    // names are case-sensitive, the file could not be opened otherwise.
    EXPECT_EQ(skin->GetIDSkinPath(1), Path("Res/resconf/dialogs.xml"));
    std::vector<stBtnInfo> buttons;
    EXPECT_EQ(skin->GetIDBtnInfo(1, 0, buttons, "OwnBtnInfo"), 1);
    EXPECT_EQ(buttons.size(), 1u);
}

TEST_F(SkinRecords, PerTypeFilesAreParsedOncePerSkin) {
    ASSERT_TRUE(QDir().mkpath(Path("conf")));
    CQZSkin* skin = Loaded();
    std::vector<stBtnInfo> buttons;
    ASSERT_EQ(skin->GetIDBtnInfo(1, 0, buttons, "OwnBtnInfo"), 1);
    // The file changes on disk after it was first read. The old version gives one record and the
    // new one two, so the size tells which version answered.
    WritePerType("<SkinType><SourceType SourceTypeID=\"0\"><OwnBtnInfo SourceID=\"9\"/><OwnBtnInfo SourceID=\"10\"/>"
                 "</SourceType></SkinType>");
    // The getters append, so without clearing, the count would include the records of the call
    // before.
    buttons.clear();
    skin->GetIDBtnInfo(1, 0, buttons, "OwnBtnInfo");
    EXPECT_EQ(buttons.size(), 1u);  // the parsed document is kept
    // -1 as the second argument leaves the skin as it is, and 1 picks the language.
    skin->ChangeSkin(QString(), -1, 1);
    buttons.clear();
    skin->GetIDBtnInfo(1, 0, buttons, "OwnBtnInfo");
    EXPECT_EQ(buttons.size(), 1u);  // a change of language keeps it
    skin->ChangeSkin(QString(), 1, -1);
    buttons.clear();
    skin->GetIDBtnInfo(1, 0, buttons, "OwnBtnInfo");
    ASSERT_EQ(buttons.size(), 2u);  // a change of skin reads the files again
    EXPECT_EQ(buttons[0].SourceID, 9);
}

}  // namespace
