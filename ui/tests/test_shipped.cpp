// The default skin and languages as they ship in the program folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QApplication>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstdlib>

#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "qzui/XMLElement.h"

namespace {

// Points the skin object at the built program folder and checks what it loads against the files
// there: pictures open, colours are set, texts exist in both languages and fonts resolve. The
// environment helpers choose the program and source folders, and the fixture loads the skin anew
// for each of its tests with an empty user folder. Tests then read the loaded members of the skin
// object or walk the XML trees themselves, so a loader and a data mistake can be told apart. The
// skin object and the user folder are process-wide, so the fixture resets both after each test.
// The key scanner and picture generator have tests that do without the fixture.
QString EnvOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset, so the built-in folder is used then too.
    return QString::fromLocal8Bit(v && *v ? v : fallback);
}

QString BinDir() { return EnvOr("QZ_TEST_BIN", QZ_DEFAULT_BIN_DIR); }
// Root for the key scan and, under resources/, for the committed pictures. KeysInSources cuts this
// text off each path, so it is given without a slash at the end.
QString SourceDir() { return EnvOr("QZ_SOURCE_DIR", QZ_DEFAULT_SOURCE_DIR); }

// Texts of a shipped language, read straight from its info.xml.
QHash<QString, QString> LanguageTexts(const QString& folder) {
    QHash<QString, QString> texts;
    const auto root = CXMLElement::LoadFromFile(BinDir() + "/Languages/" + folder + "/info.xml");
    // The ASSERT macros return without a value and cannot be used in a function that returns one.
    // So the failure is recorded here, and the next line hands back an empty table instead of
    // reading a null root.
    EXPECT_TRUE(root) << folder.toStdString();
    if (!root) return texts;
    // Goes exactly two levels down and takes groups of any name. A name that occurs twice keeps
    // its last value, and the values stay as written in the file, with no line breaks put in.
    for (const CXMLElement* group : root->m_lstChildren)
        for (const CXMLElement* t : group->m_lstChildren) texts.insert(t->AttributeText("name"), t->AttributeText("value"));
    return texts;
}

// The position is the language number that ChangeSkin takes: 0 is chs, 1 is en. The tree test uses
// it as both number and folder name, so the order matters.
const char* const kLanguages[] = {"chs", "en"};

// Keys that source files pass to GetLangTextInfo as literal texts.
QSet<QString> KeysInSources(const QString& sourceRoot, QStringList* files) {
    // Matches a call whose argument begins with a quoted text, bare, with a u or u8 prefix, or
    // inside one of the four listed wrappers. For GetLangTextInfo( QStringLiteral("b.key") ) the
    // capture is b.key. The inner part steps over backslash pairs, so an escaped quote does not
    // end the key. A variable as argument has no quote there and gives no match.
    static const QRegularExpression call(
        QStringLiteral(R"re(GetLangTextInfo\s*\(\s*(?:QStringLiteral\s*\(\s*|QString\s*\(\s*|QLatin1String\s*\(\s*|QString::fromUtf8\s*\(\s*|u8?)?"((?:[^"\\]|\\.)*)")re"));
    // Test code looks up keys made up for the test, which no language file has to hold. Each name
    // must be a path part after a slash; build also matches longer names such as build-debug.
    static const QRegularExpression skipped(QStringLiteral("/(tests|bench|fuzz|build[^/]*|\\.git)(/|$)"));
    QSet<QString> keys;
    QDirIterator it(sourceRoot, {"*.cpp", "*.h", "*.hpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Only the part below the root is matched, so a checkout that itself lies under a folder
        // named build or tests is still scanned. The cut leaves the leading slash that the pattern
        // needs.
        if (skipped.match(path.mid(sourceRoot.size())).hasMatch()) continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = call.globalMatch(text); m.hasNext();) keys.insert(m.next().captured(1));
        // Lists just the files that were opened and read, so a caller can tell a wrong root from
        // sources that hold no literal keys.
        if (files) files->append(path);
    }
    return keys;
}

// Gives each test a newly loaded skin from the program folder and a temporary user folder. Tests
// may switch skin or language freely, since TearDown unloads the skin again.
class ShippedSkin : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests elsewhere in the same process may have used the skin object, so whatever they
        // loaded goes first.
        CQZSkin::UnLoadSkin();
        // A failed ASSERT here keeps the test body from running, so the body never meets the null
        // m_skin. TearDown still runs.
        ASSERT_TRUE(QFileInfo::exists(BinDir() + "/Res/resconf/resconf.xml")) << BinDir().toStdString();
        // The temporary folder is new, so it holds no saved choice of skin or language. The test
        // of the defaults depends on that.
        ASSERT_TRUE(QDir().mkpath(m_user.path() + "/conf"));
        m_skin = CQZSkin::GetInstance();
        // LoadSkin takes no arguments, so the program folder and the user folder must both be set
        // before it is called.
        m_skin->m_strAppPath = BinDir();
        QZ_Base::SetUserFilesPath(m_user.path().toStdU16String());
        m_skin->LoadSkin();
    }
    void TearDown() override {
        CQZSkin::UnLoadSkin();
        // The path would otherwise outlive the temporary folder, which is deleted with the fixture
        // object right after this.
        QZ_Base::SetUserFilesPath(std::u16string());
    }

    // Checks three things in turn: a path was set, it names a file, and Qt can decode that file.
    // All are EXPECT, so one bad picture does not hide the ones after it; the text in what says
    // which record it came from.
    static void ExpectPicture(const QString& path, const std::string& what) {
        EXPECT_FALSE(path.isEmpty()) << what;
        EXPECT_TRUE(QFileInfo(path).isFile()) << what << ": " << path.toStdString();
        EXPECT_FALSE(QImage(path).isNull()) << what << ": " << path.toStdString();
    }

    QTemporaryDir m_user;
    CQZSkin* m_skin = nullptr;
};

TEST_F(ShippedSkin, DefaultsAreChineseAndTheFirstSkin) {
    EXPECT_EQ(m_skin->m_nSkinSet, 0);
    EXPECT_EQ(m_skin->m_nLangSet, 0);
    EXPECT_EQ(m_skin->GetLangTextInfo("idbtnok"), QString::fromUtf8("确定"));
    EXPECT_EQ(m_skin->m_vecSkinInfo.size(), 2u);
}

TEST_F(ShippedSkin, EveryPictureOfTheGlobalRecordLoads) {
    const struct {
        const char* name;
        const stPngInfo& btn;
    } buttons[] = {{"min", m_skin->m_sysBtnMin},           {"max", m_skin->m_sysBtnMax},
                   {"restore", m_skin->m_sysBtnRestore},   {"close", m_skin->m_sysBtnClose},
                   {"fullscreen", m_skin->m_sysBtnFullScreen}, {"fsrestore", m_skin->m_sysBtnFsRestore}};
    for (const auto& b : buttons) {
        ExpectPicture(b.btn.NormalPath, b.name);
        ExpectPicture(b.btn.OverPath, b.name);
        ExpectPicture(b.btn.btnDownPath, b.name);
        EXPECT_FALSE(b.btn.sToolTipText.isEmpty()) << b.name;
        // Strictly less, so a button whose two edges are equal, and which thus has no width, fails
        // as well.
        EXPECT_LT(b.btn.left, b.btn.right) << b.name;
    }
    for (const QString& p : {m_skin->m_strTitleBkPath, m_skin->m_strTitlePngPath, m_skin->m_strTitleBkPngPath,
                             m_skin->m_strTitleImage16, m_skin->m_strTitleImage18, m_skin->m_strTitleImage24,
                             m_skin->m_strBtnRightMenuNormal, m_skin->m_strBtnRightMenuOn,
                             m_skin->m_strLogoOnFlashPath, m_skin->m_strTabBtnLeftShade, m_skin->m_strTabBtnRightShade,
                             m_skin->m_strMainIconPath, m_skin->GetIDNotifybkPath(0), m_skin->GetIDNotifybkPath(1)})
        ExpectPicture(p, "global record");
    // The tab sheet's folder holds its thirteen pictures.
    for (const char* name : {"shangbiaoqian_on.bmp", "shangbiaoqian_out.bmp", "zuo.bmp", "you.bmp", "zuo_out.bmp",
                             "you_out.bmp", "zuo_one.bmp", "you_last.bmp", "zuo_one_one.bmp", "you_last_last.bmp",
                             "yuan_zuo.bmp", "yuan_you.bmp", "Style_Second.bmp"})
        ExpectPicture(m_skin->m_strTabSheetPath + u'/' + QLatin1String(name), "tab sheet");
    EXPECT_GT(m_skin->m_nTitleHeight, 0);
    // The records give only paths, so the width is read from the decoded picture. Putting the 18
    // wide file in the place of the 16 wide one fails here, though both would load.
    EXPECT_EQ(QImage(m_skin->m_strTitleImage16).width(), 16);
    EXPECT_EQ(QImage(m_skin->m_strTitleImage18).width(), 18);
    EXPECT_EQ(QImage(m_skin->m_strTitleImage24).width(), 24);
    EXPECT_FALSE(m_skin->m_hTitleIcon.isNull());
    EXPECT_FALSE(m_skin->m_hToolbarIcon.isNull());
    for (int kind : {0, 1, 3}) EXPECT_FALSE(m_skin->GetTitleImage(kind)->isNull()) << kind;

    ASSERT_EQ(m_skin->m_vecStateInfo.size(), 6u) << "entry 0 the base picture, 1 to 5 online to offline";
    for (const stStateInfo& s : m_skin->m_vecStateInfo) ExpectPicture(s.SourcePath, s.TextInfo.toStdString());
    // This picture is looked for by its fixed place in the program folder, not through a member of
    // the skin.
    EXPECT_TRUE(QFileInfo(BinDir() + "/Res/IM/warning.png").isFile());
}

TEST_F(ShippedSkin, EverySkinHasItsPicturesAndAllColours) {
    for (const stSkinInfo& s : m_skin->m_vecSkinInfo) {
        ExpectPicture(s.strBkPath, s.strName.toStdString());
        ExpectPicture(s.strJpgPath, s.strName.toStdString());
        // Every one of the 25 colours is set by every skin.
        const auto root = CXMLElement::LoadFromFile(s.strColorPath);
        ASSERT_TRUE(root);
        ASSERT_TRUE(root->FindChild("Colors"));
        // Counts the entries without looking at their names. A misspelt name still counts as one
        // of the 25, and shows up only in the check of the loaded members below, which covers the
        // skin in use.
        EXPECT_EQ(root->FindChild("Colors")->m_lstChildren.size(), 25) << s.strName.toStdString();
    }
    const COLORREF all[] = {m_skin->m_clrMenuLeft, m_skin->m_clrMenuRight, m_skin->m_clrMenuSeparator,
                            m_skin->m_clrMenuSelected, m_skin->m_clrDocshelfBtnActive, m_skin->m_clrDocshelfBtnNormal,
                            m_skin->m_clrNormalBack, m_skin->m_clrToolbarFrame, m_skin->m_clrPngBtnDown,
                            m_skin->m_clrTreeSelectText, m_skin->m_clrChatBg, m_skin->m_clrCardBkTop,
                            m_skin->m_clrSettingBkLeft, m_skin->m_clrCardFaceFrame, m_skin->m_clrCardName,
                            m_skin->m_clrTitleFont, m_skin->m_clrFrameBoard, m_skin->m_clrTabStyleTop,
                            m_skin->m_clrTabStyleSecond, m_skin->m_clrTabStyleBottom, m_skin->m_clrTabPen,
                            m_skin->m_clrSignature, m_skin->m_clrMainDlgBk, m_skin->m_clrDlgBottomBk,
                            m_skin->m_clrBtnFrame};
    // The list holds 25 members, as many as the file has entries. One left at QZ_CLR_NONE fails.
    for (COLORREF c : all) EXPECT_NE(c, QZ_CLR_NONE);
    // A default QBrush has the style NoBrush, so this tells that a brush was really made.
    EXPECT_NE(m_skin->m_hMainDlgBkBrush.style(), Qt::NoBrush);
    EXPECT_NE(m_skin->m_hNormalBackBrush.style(), Qt::NoBrush);
}

TEST_F(ShippedSkin, CommonDialogRecordsLoad) {
    std::vector<stBtnInfo> buttons;
    ASSERT_EQ(m_skin->GetIDBtnInfo(0, 0, buttons, "OwnBtnInfo"), 1);
    // ASSERT, as an empty list would let the loop below pass without checking a picture.
    ASSERT_EQ(buttons.size(), 2u);
    for (const stBtnInfo& b : buttons) {
        ExpectPicture(b.NormalPath, b.TextInfo.toStdString());
        ExpectPicture(b.OverPath, b.TextInfo.toStdString());
        ExpectPicture(b.btnDownPath, b.TextInfo.toStdString());
    }
    std::vector<stbmpSourceInfo> bk;
    int top = 0, bottom = 0;
    ASSERT_EQ(m_skin->GetdialogMainInfo(0, 0, bk, top, bottom), 1);
    // Guards the bk[0] on the next line; the same goes for the size of paths further down.
    ASSERT_EQ(bk.size(), 1u);
    ExpectPicture(bk[0].NormalPath, "bottom band");
    EXPECT_EQ(top, m_skin->m_nTitleHeight);
    std::vector<stbtnPathInfo> paths;
    m_skin->GetBtnPathInfo(0, 0, paths);
    ASSERT_EQ(paths.size(), 1u);
    ExpectPicture(paths[0].OverPath, "button set");
}

TEST_F(ShippedSkin, BothLanguagesHoldTheSameNonEmptyKeys) {
    const auto zh = LanguageTexts("chs");
    const auto en = LanguageTexts("en");
    // Two empty tables would be equal and pass everything below. With this one known to hold
    // texts, the comparison of the key sets also fails if the English table is empty.
    ASSERT_FALSE(zh.isEmpty());
    // Comparing whole sets catches a key missing on either side, where a walk over one table would
    // miss extra keys in the other.
    EXPECT_EQ(QSet<QString>(zh.keyBegin(), zh.keyEnd()), QSet<QString>(en.keyBegin(), en.keyEnd()));
    for (auto it = zh.cbegin(); it != zh.cend(); ++it) EXPECT_FALSE(it.value().isEmpty()) << it.key().toStdString();
    for (auto it = en.cbegin(); it != en.cend(); ++it) EXPECT_FALSE(it.value().isEmpty()) << it.key().toStdString();
}

TEST_F(ShippedSkin, EveryKeyTheSkinFilesNameHasATextInBothLanguages) {
    QSet<QString> keys;
    QStringList files;
    for (const char* folder : {"/Res", "/skin"}) {
        QDirIterator it(BinDir() + folder, {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
    }
    for (const QString& path : files) {
        const auto root = CXMLElement::LoadFromFile(path);
        EXPECT_TRUE(root) << path.toStdString();
        if (!root) continue;
        // An explicit stack reaches elements at any depth without recursion. The order of visits
        // does not matter, as keys go into a set. The raw pointers belong to the tree held by
        // root, which lives until the end of this round.
        std::vector<const CXMLElement*> todo{root.get()};
        while (!todo.empty()) {
            const CXMLElement* e = todo.back();
            todo.pop_back();
            // The attribute names have to be spelled as in the XML files, odd ones included. An
            // attribute without text is not a key.
            for (const char* attr : {"TextInfo", "TooTipInfo", "sToolTipText"}) {
                const QString key = e->AttributeText(attr);
                if (!key.isEmpty()) keys.insert(key);
            }
            // The name of a SkinNode is itself a text key. There is no check for empty here, so a
            // node without a name puts an empty key in the set, which must then be found in the
            // language tables.
            if (e->m_strName.compare("SkinNode", Qt::CaseInsensitive) == 0) keys.insert(e->AttributeText("name"));
            for (const CXMLElement* c : e->m_lstChildren) todo.push_back(c);
        }
    }
    // If the walk found no files or no keys, the loops below would have nothing to check and pass.
    // The lower bound stops that.
    EXPECT_GE(keys.size(), 15);
    for (const char* lang : kLanguages) {
        const auto texts = LanguageTexts(lang);
        for (const QString& key : keys) EXPECT_TRUE(texts.contains(key)) << lang << ": " << key.toStdString();
    }
}

TEST(SourceKeys, ScannerFindsLiteralKeys) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/area/src");
    QDir().mkpath(dir.path() + "/area/tests");
    QFile src(dir.path() + "/area/src/a.cpp");
    ASSERT_TRUE(src.open(QIODevice::WriteOnly));
    // Covers a bare literal, a wrapped one with spaces inside the brackets, and a u prefix. The
    // call with a variable must add nothing.
    src.write("x = skin->GetLangTextInfo(\"a.key\");\n"
              "y = CQZSkin::GetInstance()->GetLangTextInfo( QStringLiteral(\"b.key\") );\n"
              "z = GetLangTextInfo(u\"c.key\") + GetLangTextInfo(variable);\n");
    // Closing writes out the buffered text; the scan opens the file by its path and could
    // otherwise find it empty.
    src.close();
    QFile test(dir.path() + "/area/tests/t.cpp");
    ASSERT_TRUE(test.open(QIODevice::WriteOnly));
    test.write("GetLangTextInfo(\"fixture.key\");\n");
    test.close();
    // The key fixture.key must be absent, which shows that the tests folder is skipped.
    EXPECT_EQ(KeysInSources(dir.path(), nullptr), QSet<QString>({"a.key", "b.key", "c.key"}));
}

TEST_F(ShippedSkin, EveryKeyTheSourcesLookUpHasATextInBothLanguages) {
    QStringList files;
    const QSet<QString> keys = KeysInSources(SourceDir(), &files);
    // An empty file list means the root is wrong. Without this the key set would be empty and the
    // test would pass.
    ASSERT_FALSE(files.isEmpty()) << SourceDir().toStdString();
    for (const char* lang : kLanguages) {
        const auto texts = LanguageTexts(lang);
        for (const QString& key : keys) EXPECT_TRUE(texts.contains(key)) << lang << ": " << key.toStdString();
    }
}

TEST_F(ShippedSkin, FontsOfBothLanguagesExistOnThisSystem) {
    for (int lang : {0, 1}) {
        m_skin->ChangeSkin(QString(), -1, lang);
        for (int kind = 0; kind < QZFONT_KIND_COUNT; ++kind) {
            const auto font = m_skin->GetLangFontInfo(kind, 1);
            ASSERT_TRUE(font) << lang << "/" << kind;
            // QFont::family is the face asked for, QFontInfo the one the system picked. They
            // differ when the face is not installed and another is put in its place.
            EXPECT_EQ(QFontInfo(*font).family(), font->family()) << lang << "/" << kind;
        }
    }
}

// Characters the program font's face lacks are drawn in the skin's face, not in another face
// of the same font file, which would be loaded beside it; the program's own face stays.
TEST_F(ShippedSkin, TheProgramFontFallsBackToTheSkinFace) {
    // Taken before the language change, so that the check below can tell whether the change
    // replaced the program's own face.
    const QString own = QFontInfo(QApplication::font()).family();
    m_skin->ChangeSkin(QString(), -1, 0);
    const QString face = m_skin->GetLangFontInfo(1, 1)->family();
    const QFont program = QApplication::font();
    EXPECT_EQ(QFontInfo(program).family(), own);
    // Mixes characters outside the Latin alphabet, given as UTF-8 bytes, with Latin letters, so
    // that one line can need more than one face.
    QTextLayout layout(QString::fromUtf8("\xe7\xbb\x84\xe7\xbb\x87 ab"), program);
    // A layout has glyph runs only after a line was made between beginLayout and endLayout.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    // Each run is drawn with a single raw font, so the list names the faces really used, not the
    // ones asked for.
    for (const QGlyphRun& run : layout.glyphRuns()) families << run.rawFont().familyName();
    EXPECT_TRUE(families.contains(face)) << families.join(", ").toStdString();
    for (const QString& f : families) EXPECT_TRUE(f == face || f == own) << f.toStdString();
}

TEST_F(ShippedSkin, SwitchingToEnglishAndTheSecondSkin) {
    // A copy of the first skin's colour, to compare with after the switch has overwritten the
    // member.
    const COLORREF blue = m_skin->m_clrFrameBoard;
    m_skin->ChangeSkin(QString(), 1, 1);
    EXPECT_EQ(m_skin->GetLangTextInfo("state.busy"), "Busy");
    EXPECT_NE(m_skin->m_clrFrameBoard, blue);
    EXPECT_EQ(m_skin->m_strSkinBkPath, BinDir() + "/skin/graphite/dt.png");
    std::vector<stLangInfo> list;
    m_skin->GetLangListInfo(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].strName, "English");
    // The value of an entry equals its position in the list and is the number that ChangeSkin
    // takes for that language.
    EXPECT_EQ(list[1].nValue, 1);
}

// The texts the skin holds for each language are the ones a walk of the tree of its info.xml
// gives: the groups of plain and common texts, "\n" made a line break in the plain ones.
TEST_F(ShippedSkin, TextsOfBothLanguagesAreTheOnesOfTheWholeTree) {
    for (int lang = 0; lang < int(std::size(kLanguages)); ++lang) {
        m_skin->ChangeSkin(QString(), -1, lang);
        QHash<QString, QString> expected;
        const auto root = CXMLElement::LoadFromFile(BinDir() + "/Languages/" + kLanguages[lang] + "/info.xml");
        ASSERT_TRUE(root) << kLanguages[lang];
        for (const CXMLElement* group : root->m_lstChildren) {
            const bool normal = group->m_strName.compare("NormalText", Qt::CaseInsensitive) == 0;
            // Groups of other names are left out of the expected table, and so must be missing
            // from the skin's table too, or the sizes below differ.
            if (!normal && group->m_strName.compare("CommonText", Qt::CaseInsensitive) != 0) continue;
            for (const CXMLElement* t : group->m_lstChildren) {
                if (t->m_strName.compare("TextInfo", Qt::CaseInsensitive) != 0) continue;
                QString value = t->AttributeText("value");
                // The file holds a backslash and the letter n, two characters, which become
                // carriage return and line feed. Common texts keep the two characters as they are.
                if (normal) value.replace("\\n", "\r\n");
                expected.insert(t->AttributeText("name"), value);
            }
        }
        EXPECT_GT(expected.size(), 1000) << kLanguages[lang];
        // Equal sizes together with the loop below make the two tables the same: the loop finds
        // missing or wrong texts, the size finds extra ones.
        EXPECT_EQ(m_skin->m_mapLangText.size(), expected.size()) << kLanguages[lang];
        // The default "<missing>" makes an absent key fail even where the expected text is empty.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(m_skin->m_mapLangText.value(it.key(), "<missing>"), it.value())
                << kLanguages[lang] << ": " << it.key().toStdString();
    }
}

// The committed pictures are what the generator draws.
TEST(SkinGenerator, CommittedPicturesMatchTheGenerator) {
    QTemporaryDir out;
    QProcess gen;
    gen.start(QStringLiteral(QZ_SKINGEN_PATH), {out.path()});
    // Also false when the program could not be started, not just after 60 seconds without an end.
    ASSERT_TRUE(gen.waitForFinished(60000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();

    int compared = 0;
    // Walks what the generator made, so a committed picture that it does not make is not compared.
    QDirIterator it(out.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString made = it.next();
        // The extra 1 drops the slash: with the folder /tmp/x, the file /tmp/x/a/b.png becomes
        // a/b.png.
        const QString rel = made.mid(out.path().size() + 1);
        const QImage a = QImage(made).convertToFormat(QImage::Format_ARGB32);
        const QImage b = QImage(SourceDir() + "/resources/" + rel).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(b.isNull()) << "not committed: " << rel.toStdString();
        // Must come before the pixel loop, which reads both pictures at the same positions. A made
        // picture that does not open has the size 0 by 0 and stops here too.
        ASSERT_EQ(a.size(), b.size()) << rel.toStdString();
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                // Keeps the largest difference of a single channel over the whole picture, alpha
                // included. 100 against 108 gives 8 and passes; 109 gives 9 and fails, even if it
                // is one pixel.
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                  std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        EXPECT_LE(worst, 8) << rel.toStdString();
        ++compared;
    }
    // Keeps a generator that ends with code 0 but writes few or no files from passing.
    EXPECT_GE(compared, 40);
}

}  // namespace
