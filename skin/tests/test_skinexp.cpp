// The panel settings of skin.ini, read from real files in a temporary program folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "skin/SkinExp.h"

using skin::CSkin;
using skin::SkinExp;

namespace {

// The shipped-file test looks up each of these names and also compares their number, 28, with the
// lines it counts, so a key added to or dropped from the shipped skin.ini needs the same change
// here. The first 24 are colours, the last four plain integers.
const char* const kKeys[] = {"MainBk", "MainBorder", "TopMenuBarBk", "TopMenuBarBorder", "NavToolBarBk",
                             "NavToolBarBorder", "TabCtrlBk", "TabCtrlBorder", "SearchPanelBk",
                             "SearchPanelBorder", "QZAttribBk", "QZAttribBorder", "SettingLeftBk",
                             "SettingRightBk", "SettingBottonBk", "CEditExBorder", "OfficeBKColor",
                             "OfficeBoderColor", "TopCaptionBKColor", "FrameBoderColor", "StyleTop", "StyleSecond",
                             "StyleButton", "PenOFTabSheet", "TabIconTop", "TabIconLeft", "IMTabSpace",
                             "IMTabTopEdge"};

// Every colour field in key order, for the all-zero checks.
std::vector<COLORREF> Colours(const CSkin& s) {
    // The list is kept by hand: a new colour field that is not added here escapes the zero check
    // without any test failing.
    return {s.m_clrMainBk, s.m_clrMainBorder, s.m_clrTopMenuBarBk, s.m_clrTopMenuBarBorder, s.m_clrNavToolBarBk,
            s.m_clrNavToolBarBorder, s.m_clrTabCtrlBk, s.m_clrTabCtrlBorder, s.m_clrSearchPanelBk,
            s.m_clrSearchPanelBorder, s.m_clrQZAttribBk, s.m_clrQZAttribBorder, s.m_clrSettingLeftBk,
            s.m_clrSettingRightBk, s.m_clrSettingBottonBk, s.m_clrCEditExBorder, s.m_clrOfficeBKColor,
            s.m_clrOfficeBoderColor, s.m_clrTopCaptionBKColor, s.m_clrFrameBoderColor, s.m_clrStyleTop,
            s.m_clrStyleSecond, s.m_clrStyleButton, s.m_clrPenOFTabSheet};
}

class SkinIni : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs against an unusable
        // folder.
        ASSERT_TRUE(m_dir.isValid());
        // The program folder ends in a slash and the user folder does not. ExpectPaths joins its
        // expected strings on that footing, so the two forms must not be made alike.
        m_app = m_dir.path() + "/app/";
        m_user = m_dir.path() + "/user";
        // QFile::open creates no folders, so WriteIni depends on this one being there.
        QDir().mkpath(m_app + "Res/tabsheet");
        QDir().mkpath(m_user);
        QZ_Base::SetAppPath(m_app.toStdU16String());
        QZ_Base::SetUserFilesPath(m_user.toStdU16String());
    }
    void TearDown() override {
        // The holder and both paths are static and outlive the fixture. Left in place they would
        // leak into the next test; the lifecycle test, for one, starts by expecting no settings at
        // all.
        SkinExp::ReleaseInstance();
        QZ_Base::SetAppPath(std::u16string());
        QZ_Base::SetUserFilesPath(std::u16string());
    }
    void WriteIni(const QByteArray& text) {
        QFile f(m_app + "Res/tabsheet/skin.ini");
        // ASSERT_TRUE leaves only this helper, not the calling test. The file is closed when f
        // goes out of scope, so its text is on disk before the caller loads it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    void ExpectPaths(const CSkin& s) {
        EXPECT_EQ(s.m_strSkinPath, m_app + "Res/tabsheet/");
        EXPECT_EQ(s.m_strTabPanelXml, m_user + "/conf/tabbutton/TabPanel.xml");
        EXPECT_EQ(s.m_strBackupXml, m_user + "/conf/tabbutton/backup.xml");
        EXPECT_EQ(s.m_strSettingXml, m_user + "/conf/setting/setting.xml");
        EXPECT_EQ(s.m_strMonitorIcon, m_app + "Res/DOCSHELF/QZMonitor.ico");
        EXPECT_TRUE(s.m_strResourceText.startsWith(u'@'));
        EXPECT_TRUE(s.m_strResourceText.endsWith(",-101"));
        EXPECT_TRUE(s.m_strResourceText.contains("skin_tests"));
    }
    QTemporaryDir m_dir;
    QString m_app, m_user;
};

TEST(SkinColour, ParseColorTable) {
    CSkin s;
    // Two rules meet here. A missing or empty part makes the whole colour 0, as in "1,,2". A part
    // that is present is read up to its first non-digit, so "12x,3y4,5" gives 12, 3, 5 and a bare
    // letter counts as 0. Each number keeps its low byte, so 300 becomes 300 - 256 = 44, and a
    // fourth number is ignored.
    const struct {
        const char* text;
        COLORREF colour;
    } cases[] = {
        {"255,255,255", QZ_RGB(255, 255, 255)},
        {"0,128,255 ", QZ_RGB(0, 128, 255)},
        {"300,0,0", QZ_RGB(44, 0, 0)},
        {"255,255", 0},
        {",1,2", 0},
        {"1,,2", 0},
        {"1,2,", 0},
        {"", 0},
        {"12,34,56,78", QZ_RGB(12, 34, 56)},
        {"  7, 8,\t9", QZ_RGB(7, 8, 9)},
        {"a,b,c", 0},
        {"12x,3y4,5", QZ_RGB(12, 3, 5)},
        {"99999999999999999999,1,2", QZ_RGB(255, 1, 2)},  // saturates, then & 0xFF
        {"-5,1,2", QZ_RGB(0, 1, 2)},                      // no sign: stops at '-'
    };
    for (const auto& c : cases) EXPECT_EQ(s.ParseColor(c.text), c.colour) << c.text;
}

TEST(SkinColour, ToIntSaturatesInsteadOfOverflowing) {
    EXPECT_EQ(CSkin::ToInt("  42px"), 42);
    EXPECT_EQ(CSkin::ToInt(""), 0);
    EXPECT_EQ(CSkin::ToInt("x1"), 0);
    EXPECT_EQ(CSkin::ToInt("2147483647"), INT_MAX);
    EXPECT_EQ(CSkin::ToInt("2147483648"), INT_MAX);
    // Five hundred digits would overflow a 64-bit total as well, so the limit has to be applied
    // while the digits are read, not once at the end.
    EXPECT_EQ(CSkin::ToInt(QString(500, u'9')), INT_MAX);
}

TEST_F(SkinIni, LoadReadsEveryKeyWithoutRegardToCaseAndDropsComments) {
    WriteIni("[DEFAULT]\nmainbk=0,128,255 ; the panel colour\nMainBorder=1,2,3\nOFFICEBKCOLOR=10,20,30\n"
             "OfficeBoderColor=40,50,60\nPenOFTabSheet=300,0,0\nStyleTop=255,255\n"
             "TabIconTop=7\ntabiconleft= 12 ;left\nIMTabSpace=x\nIMTabTopEdge=99999999999\n"
             "[other]\nMainBk=9,9,9\n");
    CSkin s;
    // Set before the load to show that Load leaves this one field alone while it rewrites the
    // others.
    s.m_strSpare = "kept";
    EXPECT_EQ(s.Load("default"), 1);
    EXPECT_EQ(s.m_clrMainBk, QZ_RGB(0, 128, 255));
    EXPECT_EQ(s.m_clrMainBorder, QZ_RGB(1, 2, 3));
    EXPECT_EQ(s.m_clrOfficeBKColor, QZ_RGB(10, 20, 30));
    EXPECT_EQ(s.m_clrOfficeBoderColor, QZ_RGB(40, 50, 60));
    EXPECT_EQ(s.m_clrPenOFTabSheet, QZ_RGB(44, 0, 0));
    EXPECT_EQ(s.m_clrStyleTop, 0u);
    EXPECT_EQ(s.m_nTabIconTop, 7);
    EXPECT_EQ(s.m_nTabIconLeft, 12);
    EXPECT_EQ(s.m_nIMTabSpace, 0);
    EXPECT_EQ(s.m_nIMTabTopEdge, INT_MAX);
    EXPECT_EQ(s.m_strSpare, "kept");
    EXPECT_EQ(s.m_nModalDlg, 0);
    ExpectPaths(s);

    // Another section overwrites every field.
    EXPECT_EQ(s.Load("Other"), 1);
    EXPECT_EQ(s.m_clrMainBk, QZ_RGB(9, 9, 9));
    // [other] has neither of these two keys, so the values of the first load must be reset to 0
    // and not carried over.
    EXPECT_EQ(s.m_clrMainBorder, 0u);
    EXPECT_EQ(s.m_nTabIconTop, 0);
}

TEST_F(SkinIni, MissingFileOrSectionGivesZerosWithThePathsSet) {
    // The round without a file has to come first, because the file written in the second stays in
    // the folder until the test ends.
    for (bool withFile : {false, true}) {
        if (withFile) WriteIni("[default]\nMainBk=1,2,3\nTabIconTop=4\n");
        CSkin s;
        // The list starts with one picture so that the check for an empty list proves that Load
        // cleared it.
        s.m_ImageList.push_back(QImage(4, 4, QImage::Format_ARGB32));
        // Load returns 1 even when nothing was found, so its result does not tell a caller whether
        // the section exists.
        EXPECT_EQ(s.Load("nosuch"), 1);
        for (COLORREF c : Colours(s)) EXPECT_EQ(c, 0u);
        EXPECT_EQ(s.m_nTabIconTop + s.m_nTabIconLeft + s.m_nIMTabSpace + s.m_nIMTabTopEdge, 0);
        EXPECT_TRUE(s.m_ImageList.empty());
        ExpectPaths(s);
    }
}

TEST_F(SkinIni, ValueIsCutAt259Characters) {
    // 253 zeros put the last digit of the first value at character 260.
    const QByteArray pad(253, '0');
    // MainBorder is 253 + 5 = 258 characters long and survives whole. TabIconTop is 258 zeros and
    // "12", 260 in all, so the cut keeps the 1 and drops the 2.
    WriteIni("[default]\nMainBk=" + pad + "1,2,345\nMainBorder=" + pad + "1,2,3\nTabIconTop=" + QByteArray(258, '0') +
             "12\n");
    CSkin s;
    s.Load("default");
    EXPECT_EQ(s.m_clrMainBk, QZ_RGB(1, 2, 34));  // "…1,2,34" is 259 characters
    EXPECT_EQ(s.m_clrMainBorder, QZ_RGB(1, 2, 3));
    EXPECT_EQ(s.m_nTabIconTop, 1);
}

TEST_F(SkinIni, HolderLifecycleAndOwnership) {
    EXPECT_EQ(SkinExp::GetSkin(), nullptr);
    SkinExp* holder = SkinExp::GetInstance();
    EXPECT_EQ(SkinExp::GetInstance(), holder);
    // Loading does not create the settings: without an earlier CreateSkin it returns 0 and GetSkin
    // stays null.
    EXPECT_EQ(holder->LoadSkin("default"), 0);
    EXPECT_EQ(SkinExp::GetSkin(), nullptr);

    WriteIni("[default]\nMainBk=5,6,7\n");
    holder->CreateSkin();
    CSkin* first = SkinExp::GetSkin();
    ASSERT_NE(first, nullptr);
    // CreateSkin alone reads nothing, although skin.ini already exists. LoadSkin then fills the
    // same object in place, which is why the pointer taken before the load sees the new colour.
    EXPECT_EQ(first->m_clrMainBk, 0u);
    EXPECT_TRUE(first->m_strSkinPath.isEmpty());
    EXPECT_EQ(holder->LoadSkin("default"), 1);
    EXPECT_EQ(first->m_clrMainBk, QZ_RGB(5, 6, 7));

    // A second CreateSkin keeps the earlier settings alive for whoever still holds them.
    holder->CreateSkin();
    CSkin* second = SkinExp::GetSkin();
    ASSERT_NE(second, first);
    EXPECT_EQ(first->m_clrMainBk, QZ_RGB(5, 6, 7));
    EXPECT_EQ(second->m_clrMainBk, 0u);

    holder->DestroySkin();
    EXPECT_EQ(SkinExp::GetSkin(), nullptr);
    EXPECT_EQ(holder->LoadSkin("default"), 0);
    SkinExp::ReleaseInstance();
    EXPECT_EQ(SkinExp::m_pInstance, nullptr);
    // A holder released with settings still in it frees them too (no leak under the sanitizer).
    SkinExp::GetInstance()->CreateSkin();
    // TearDown releases once more after this, so ReleaseInstance must also cope with there being
    // no holder.
    SkinExp::ReleaseInstance();
}

TEST_F(SkinIni, ModalFlagChangeIsSignalledOnce) {
    SkinExp* holder = SkinExp::GetInstance();
    holder->CreateSkin();
    // The flag is set on the settings but the signal comes from the holder. Two are expected: 0 to
    // 1, then 1 to 0 by the load. The repeated SetModalDialog(1) changes nothing and stays silent.
    QSignalSpy spy(holder, &SkinExp::ModalDialogChanged);
    CSkin* s = SkinExp::GetSkin();
    s->SetModalDialog(1);
    s->SetModalDialog(1);
    EXPECT_EQ(s->m_nModalDlg, 1);
    holder->LoadSkin("default");  // a load clears the flag
    EXPECT_EQ(s->m_nModalDlg, 0);
    // Fatal on purpose, since the lines below index both entries.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toInt(), 1);
    EXPECT_EQ(spy[1][0].toInt(), 0);
}

TEST(SkinShipped, DefaultSectionHoldsEveryKeyAndNoOther) {
    const std::u16string path = QStringLiteral(QZ_SOURCE_DIR "/resources/Res/tabsheet/skin.ini").toStdU16String();
    const CIniFile ini(path);
    for (const char* key : kKeys)
        EXPECT_FALSE(ini.GetStringKeyValue(QString(key).toStdU16String(), u"default").empty()) << key;
    QFile f(QString::fromStdU16String(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    int keys = 0;
    // All the keys were found above, so an equal count means that there is no further one. The
    // count covers the whole file, so a key in another section or a repeated key would fail it
    // too.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.contains('=') && !line.startsWith(';')) ++keys;
    EXPECT_EQ(keys, int(std::size(kKeys)));
}

TEST_F(SkinIni, DrawBmp1StretchesTheWholePicture) {
    // Three pixels are blue and the lower right one is red. Stretched to 10 by 10 at (4, 4) the
    // picture covers 4 to 13 both ways, so (5, 5) falls in a blue quarter, (12, 12) in the red
    // one, and 3 and 14 lie just outside.
    QImage bmp(2, 2, QImage::Format_RGB32);
    bmp.fill(QColor(0, 0, 200));
    bmp.setPixel(1, 1, qRgb(200, 0, 0));
    ASSERT_TRUE(bmp.save(m_app + "pic.bmp"));
    QImage target(20, 20, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        QPainter p(&target);
        skin::Cg_draw::DrawBmp1(&p, 4, 4, 10, 10, m_app + "pic.bmp", 7);
        // This rectangle spans the whole target, so anything painted for the missing file would
        // show in the checks below.
        skin::Cg_draw::DrawBmp1(&p, 0, 0, 20, 20, m_app + "missing.bmp", 0);  // nothing drawn
    }
    EXPECT_EQ(QColor(target.pixel(3, 3)), QColor(Qt::white));
    EXPECT_EQ(QColor(target.pixel(5, 5)), QColor(0, 0, 200));
    EXPECT_EQ(QColor(target.pixel(12, 12)), QColor(200, 0, 0));
    EXPECT_EQ(QColor(target.pixel(14, 14)), QColor(Qt::white));
}

}  // namespace
