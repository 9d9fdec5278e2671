// Language texts, fonts and the list of selectable languages.
#include <QFontInfo>

#include "SkinFixture.h"

namespace {

using SkinLanguage = SkinFixture;

TEST_F(SkinLanguage, TextLookups) {
    WriteInfo("chs",
              "<NormalText>"
              "<TextInfo name=\"a.key\" value=\"A\"/><TextInfo name=\"A.key\" value=\"upper\"/>"
              "<TextInfo name=\"empty.key\" value=\"\"/><TextInfo name=\"lines\" value=\"one\\ntwo\\\\n\"/>"
              "<TextInfo name=\"dup\" value=\"first\"/>"
              "</NormalText>"
              "<Ignored><TextInfo name=\"ignored\" value=\"x\"/></Ignored>"
              "<CommonText><TextInfo name=\"common.lines\" value=\"one\\ntwo\"/><TextInfo name=\"dup\" value=\"second\"/>"
              "</CommonText>");
    CQZSkin* skin = Loaded();
    // In NormalText the two characters backslash and n become a carriage return and line feed. A
    // doubled backslash is not an escape: its first backslash stays and the rest is still
    // replaced. In CommonText the same characters are left alone, so common.lines comes back as
    // written.
    struct {
        const char* key;
        QString text;
    } cases[] = {
        {"a.key", "A"},
        {"A.key", "upper"},  // keys differ by case
        {"A.KEY", "A.KEY"},
        {"setting.network.title", "setting.network.title"},
        {"empty.key", "empty.key"},
        {"lines", "one\r\ntwo\\\r\n"},
        {"common.lines", "one\\ntwo"},
        {"dup", "second"},  // the later entry wins across groups
        {"ignored", "ignored"},
        {"", ""},
    };
    // A key that is not found is returned unchanged, and an entry with an empty value counts as
    // not found. Entries in an unknown group are skipped. The key is printed on failure to show
    // which row was wrong.
    for (const auto& c : cases) EXPECT_EQ(skin->GetLangTextInfo(QString::fromUtf8(c.key)), c.text) << c.key;
}

TEST_F(SkinLanguage, Fonts) {
    Write("Languages/chs/style.xml",
          "<allStyle>"
          "<StyleInfo styleid=\"1\">"
          "<NormalFont fontname=\"宋体\" height=\"-12\" bold=\"0\" underline=\"0\"/>"
          "<normalfont fontname=\"Other\" height=\"-20\"/>"
          "<normalboldunderlinefont fontname=\"Noto Sans CJK SC\" height=\"-14\" bold=\"1\" underline=\"1\"/>"
          "<unknownfont fontname=\"x\"/>"
          "</StyleInfo>"
          "<StyleInfo styleid=\"2\"><titlefont fontname=\"Noto Sans CJK SC\" height=\"16\"/></StyleInfo>"
          "</allStyle>");
    CQZSkin* skin = Loaded();
    const auto normal = skin->GetLangFontInfo(QZFONT_NORMAL, 1);
    ASSERT_TRUE(normal);
    // NormalFont and normalfont name the same kind, so the second entry with -20 is dropped. The
    // pixel size is the height without its sign: -12 gives 12, and 16 in style 2 gives 16.
    EXPECT_EQ(normal->pixelSize(), 12);  // the first font of a kind wins
    EXPECT_EQ(normal->family(), "Noto Sans CJK SC");  // the Windows face is replaced
    // QFontInfo reports the font really used for drawing, so this check needs that family to be
    // installed on the machine.
    EXPECT_EQ(QFontInfo(*normal).family(), "Noto Sans CJK SC");
    EXPECT_EQ(normal->weight(), QFont::Normal);

    const auto boldUnderline = skin->GetLangFontInfo(QZFONT_NORMALBOLDUNDERLINE, 1);
    ASSERT_TRUE(boldUnderline);
    EXPECT_EQ(boldUnderline->weight(), QFont::Bold);
    EXPECT_TRUE(boldUnderline->underline());

    // A kind that style 1 lacks, the kinds 6 and -1, and the missing style 3 give null. No other
    // font is put in their place, so callers have to check.
    EXPECT_EQ(skin->GetLangFontInfo(QZFONT_TITLE, 1), nullptr);
    EXPECT_EQ(skin->GetLangFontInfo(6, 1), nullptr);
    EXPECT_EQ(skin->GetLangFontInfo(-1, 1), nullptr);
    EXPECT_EQ(skin->GetLangFontInfo(QZFONT_NORMAL, 3), nullptr);
    ASSERT_TRUE(skin->GetLangFontInfo(QZFONT_TITLE, 2));
    EXPECT_EQ(skin->GetLangFontInfo(QZFONT_TITLE, 2)->pixelSize(), 16);
    // The lookup for style 3 has not added an entry.
    EXPECT_EQ(skin->m_vecStyleInfo.size(), 2u);
}

TEST_F(SkinLanguage, MissingStyleFileKeepsTheTexts) {
    // The dependence runs one way: without the style file the texts still load, but a text file
    // that fails also keeps the styles from being read.
    Remove("Languages/chs/style.xml");
    CQZSkin* skin = Loaded();
    EXPECT_EQ(skin->GetLangTextInfo("idbtnok"), QString::fromUtf8("确定"));
    EXPECT_EQ(skin->GetLangFontInfo(QZFONT_NORMAL, 1), nullptr);
}

TEST_F(SkinLanguage, LanguageListFileGivesNoTexts) {
    // Each row breaks the way from language id to folder at another point. Where two LangInfo
    // entries follow each other the last one counts even without a path, so the usable folder
    // before it is lost.
    struct {
        const char* name;
        QString conf;
    } cases[] = {
        {"OtherRoot", "<languages><LangType LangTypeID=\"0\"><LangInfo LangPath=\"\\Languages\\chs\"/></LangType></languages>"},
        {"NoSuchId", "<allLanguages><LangType LangTypeID=\"5\"><LangInfo LangPath=\"\\Languages\\chs\"/></LangType></allLanguages>"},
        // An empty folder is a missing language, not files at the file-system root.
        {"EmptyPath", "<allLanguages><LangType LangTypeID=\"0\"><LangInfo LangPath=\"\"/></LangType></allLanguages>"},
        {"LaterEmptyPathReplaces", "<allLanguages><LangType LangTypeID=\"0\"><LangInfo LangPath=\"\\Languages\\chs\"/>"
                                   "<LangInfo/></LangType></allLanguages>"},
        {"MissingFolder", "<allLanguages><LangType LangTypeID=\"0\"><LangInfo LangPath=\"\\Languages\\none\"/></LangType></allLanguages>"},
    };
    for (const auto& c : cases) {
        // A new instance for each row, so that texts loaded for an earlier row cannot answer for
        // this one.
        CQZSkin::UnLoadSkin();
        Write("Languages/conf.xml", c.conf);
        CQZSkin* skin = Loaded();
        EXPECT_EQ(skin->GetLangTextInfo("idbtnok"), "idbtnok") << c.name;
        EXPECT_EQ(skin->GetLangFontInfo(QZFONT_NORMAL, 1), nullptr) << c.name;
        // The list starts with one entry, which tells an untouched list from a cleared one and
        // from one filled with the two languages.
        std::vector<stLangInfo> list(1);
        skin->GetLangListInfo(list);
        EXPECT_EQ(list.size(), 1u) << c.name;  // unchanged
    }
}

// A text file that does not read as a whole leaves the skin without texts, not with the
// texts before the fault.
TEST_F(SkinLanguage, BrokenOrMissingTextFileGivesNoTexts) {
    // HexReference is well-formed XML, yet this reader treats a hexadecimal character reference as
    // a fault and gives up the whole file, including the good entry before it.
    const struct {
        const char* name;
        const char* body;  // null: no file
    } cases[] = {
        {"Missing", nullptr},
        {"Empty", ""},
        {"CutInsideATag", "<allText><NormalText><TextInfo name=\"idbtnok\" value=\"确定\"/><TextInfo name=\"x"},
        {"MismatchedEndTag", "<allText><NormalText><TextInfo name=\"idbtnok\" value=\"确定\"/></CommonText></allText>"},
        {"HexReference", "<allText><NormalText><TextInfo name=\"idbtnok\" value=\"确定\"/>"
                         "<TextInfo name=\"x\" value=\"&#x41;\"/></NormalText></allText>"},
    };
    for (const auto& c : cases) {
        CQZSkin::UnLoadSkin();
        // An empty string is not a null pointer, so that row writes an empty file, while the null
        // row removes the file.
        if (c.body)
            Write("Languages/chs/info.xml", QString::fromUtf8(c.body));
        else
            Remove("Languages/chs/info.xml");
        CQZSkin* skin = Loaded();
        // The map is checked directly because a lookup answers with the key when a text is
        // missing, which would not reveal other entries left over from a partial read.
        EXPECT_TRUE(skin->m_mapLangText.isEmpty()) << c.name;
        EXPECT_EQ(skin->GetLangTextInfo("idbtnok"), "idbtnok") << c.name;
        EXPECT_EQ(skin->GetLangFontInfo(QZFONT_NORMAL, 1), nullptr) << c.name;  // the styles are not read then
    }
}

TEST_F(SkinLanguage, FirstMatchingLangTypeAndLastLangInfo) {
    // Two types share id 0. The first is taken, and within it the last LangInfo, which leads to
    // the English folder and so to OK. Using the second type or the first LangInfo would give the
    // Chinese text.
    Write("Languages/conf.xml",
          "<allLanguages>"
          "<LangType LangTypeID=\"0\"><LangInfo LangPath=\"\\Languages\\chs\"/><LangInfo LangPath=\"\\Languages\\en\"/></LangType>"
          "<LangType LangTypeID=\"0\"><LangInfo LangPath=\"\\Languages\\chs\"/></LangType>"
          "</allLanguages>");
    EXPECT_EQ(Loaded()->GetLangTextInfo("idbtnok"), "OK");
}

TEST_F(SkinLanguage, SelectableLanguages) {
    CQZSkin* skin = Loaded();
    // Three entries go in and two come out, so the list is replaced and not added to.
    std::vector<stLangInfo> list(3);
    skin->GetLangListInfo(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].strName, QString::fromUtf8("简体中文"));
    EXPECT_EQ(list[0].nValue, 0);
    EXPECT_EQ(list[1].strText, "Sample");
    EXPECT_EQ(list[1].nValue, 1);

    // The list file is read at the time of the call, so removing it after the load is enough to
    // make the call fail. The caller's entries then stay, and an unchanged list is the sign of
    // failure.
    Remove("Languages/chs/list.xml");
    std::vector<stLangInfo> kept(1);
    skin->GetLangListInfo(kept);
    EXPECT_EQ(kept.size(), 1u);
}

}  // namespace
