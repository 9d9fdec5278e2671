// The XML skin engine: every section in document order, failing sections, the full reload,
// menu reloads, clearing, lookups, toolbars and what the lookups hand out.
#include <QAction>
#include <QFile>
#include <QTest>

#include "CoolFixture.h"
#include "qzbase/AppLog.h"
#include "qzui/SkinWindow.h"

namespace {

// Fixture for the engine tests. The three pictures differ in colour, so reading one pixel tells a
// test which picture an object was built from. The helpers turn menus into plain lists, so that
// order, separators and dropped entries are checked by a single comparison.
class SkinEngineTest : public CoolFixture {
protected:
    void SetUp() override {
        CoolFixture::SetUp();
        Picture("skin/test/frame.png", Qt::red, 8);
        Picture("skin/test/menu.png", Qt::magenta, 8);
        Picture("skin/test/hover.png", Qt::green, 8);
    }
    // The library's log file: log/qzui.log beside the conf/ folder of the logging set-up.
    static QString LogText() {
        // The log path is derived from the value Init returns: the folder of that file, one level
        // up, then log/. A log that cannot be opened gives an empty string, so a test looking for
        // a message fails on the missing text.
        const QFileInfo conf(QString::fromStdString(CLogInit::Init()));
        QFile f(conf.dir().absolutePath() + "/../log/qzui.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    static QStringList Texts(const QMenu* menu) {
        QStringList texts;
        // A separator is written as "-", which keeps its position in the list; an entry that was
        // dropped shows up as a shorter list.
        for (const QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    }
    static QList<unsigned> Commands(const QMenu* menu) {
        QList<unsigned> ids;
        // Separators and submenu entries stay in the list with command 0, so the indexes match
        // those of Texts for the same menu.
        for (const QAction* a : menu->actions()) ids << CoolActionCommand(a);
        return ids;
    }
    // Builds the smallest skin the engine accepts: one target and one image. The image path is
    // relative to the folder of the skin file, so the default works for files written to
    // skin/test/.
    static QString WindowSkin(const QString& target, const QString& image = "frame.png") {
        return "<windowSkin><target window=\"" + target + "\"/><image path=\"" + image + "\"/></windowSkin>";
    }
};

TEST_F(SkinEngineTest, SectionsAreReadInDocumentOrder) {
    WriteInfo("chs", "<NormalText><TextInfo name=\"menu.chat\" value=\"聊天\"/></NormalText>");
    Loaded();
    // The order matters here. ID_LATE is used by a menu item before resourceMap gives it the code
    // 2036, and by a string and a toolbar button after that. The skin with the missing image and
    // the unknown element must not stop the sections behind them from being read.
    WriteSkin("skin/test/test.xml",
              "<manifest name=\"test\"/>"
              "<windowSkins>" + WindowSkin("CMainDlg") + WindowSkin("Broken", "missing.png") + "</windowSkins>"
              "<colourScheme><colour name=\"system.base.midtone\" value=\"102030\"/></colourScheme>"
              "<watermarks><watermark target=\"CCoolMenu\" path=\"menu.png\"/>"
              "<watermark target=\"CCoolMenu.Hover\" path=\"hover.png\"/></watermarks>"
              "<menus><menu name=\"CTreeDepart2\"><item id=\"2035\" text=\"menu.chat\"/>"
              "<item id=\"ID_LATE\" text=\"late\"/></menu></menus>"
              "<resourceMap><command code=\"2036\" id=\"ID_LATE\"/></resourceMap>"
              "<strings><string id=\"ID_LATE\" value=\"Late one\"/></strings>"
              "<toolbars><toolbar name=\"main\"><button id=\"ID_LATE\" text=\"Late\"/></toolbar></toolbars>"
              "<unknown/>");
    // Apply takes a path relative to the program folder, written with backslashes. The second file
    // name is left null, so no language file takes part in this test.
    Engine()->Apply("skin\\test\\test.xml", QString());

    ASSERT_TRUE(Engine()->GetWindowSkin("CMainDlg"));
    EXPECT_FALSE(Engine()->GetWindowSkin("Broken"));  // its image cannot be loaded
    // Colour values are read as red, green and blue in hexadecimal: "102030" gives 0x10, 0x20,
    // 0x30.
    EXPECT_EQ(CI()->m_crMidtone, QZ_RGB(0x10, 0x20, 0x30));
    EXPECT_FALSE(Engine()->GetWatermark("CCoolMenu").isNull());
    EXPECT_EQ(QColor(Menu()->Watermark().toImage().pixel(0, 0)), QColor(Qt::magenta));  // handed to the menu

    const auto menu = Engine()->GetMenu("CTreeDepart2");
    ASSERT_TRUE(menu);
    // The menu was read before the command name existed: its second item is dropped.
    EXPECT_EQ(Texts(menu.get()), QStringList{"聊天"});
    EXPECT_EQ(Commands(menu.get()), QList<unsigned>{2035});
    QString text;
    // The string was written under the name ID_LATE but is asked for by number, which shows that
    // the name was resolved to 2036 while the section was read.
    EXPECT_TRUE(Engine()->GetString(2036, text));
    EXPECT_EQ(text, "Late one");
    CCoolBarCtrl bar;
    ASSERT_TRUE(Engine()->CreateToolBar("main", &bar));
    ASSERT_EQ(bar.GetCount(), 1);
    // The button carries the resolved number as well, because the toolbars section also follows
    // the resourceMap.
    EXPECT_EQ(bar.GetIndex(0)->m_nID, 2036u);
    // The brush and the dialog colour are separate values, and after a full Apply they must agree.
    EXPECT_EQ(Engine()->GetDialogBrush().color(), Qc(Engine()->GetDialogBkColor()));
}

TEST_F(SkinEngineTest, FailingSectionIsLoggedAndEndsTheFile) {
    // The second menu has no name, which makes the menus section fail. The strings sections on
    // either side show where reading stops: id 1 is stored before the failure, id 2 is never
    // reached.
    WriteSkin("skin/test/bad.xml",
              "<strings><string id=\"1\" value=\"before\"/></strings>"
              "<menus><menu name=\"good\"><item id=\"5\" text=\"x\"/></menu><menu type=\"popup\"/></menus>"
              "<strings><string id=\"2\" value=\"after\"/></strings>");
    EXPECT_FALSE(Engine()->LoadSkinFile(Path("skin/test/bad.xml")));
    QString text;
    EXPECT_TRUE(Engine()->GetString(1, text));
    EXPECT_TRUE(Engine()->GetMenu("good"));  // what came before stays
    EXPECT_FALSE(Engine()->GetString(2, text));
    // The variable still held "before" from the lookup of id 1, so an empty text proves that a
    // failed lookup clears its output.
    EXPECT_TRUE(text.isEmpty());
    QString log = LogText();
    EXPECT_TRUE(log.contains("section \"menus\" of " + Path("skin/test/bad.xml") + " failed")) << log.toStdString();
    EXPECT_TRUE(log.contains("has no name"));

    // The same rule inside a section: ID_TEN is stored, the unreadable code "x1" fails the
    // section, and ID_TWELVE behind it is not read. The strings section is not reached either, so
    // command 10 has a code but no text.
    WriteSkin("skin/test/map.xml",
              "<resourceMap><command code=\"10\" id=\"ID_TEN\"/><resource code=\"x1\" id=\"ID_BAD\"/>"
              "<control code=\"12\" id=\"ID_TWELVE\"/></resourceMap>"
              "<strings><string id=\"ID_TEN\" value=\"ten\"/></strings>");
    EXPECT_FALSE(Engine()->LoadSkinFile(Path("skin/test/map.xml")));
    EXPECT_EQ(CI()->CommandFromName("ID_TEN"), 10u);
    // A name without a code gives 0, which is why 0 cannot serve as a command of its own.
    EXPECT_EQ(CI()->CommandFromName("ID_TWELVE"), 0u);
    EXPECT_FALSE(Engine()->GetString(10, text));
    // The log is read again because LogText returns a copy of the file as it was at the time of
    // the call.
    log = LogText();
    EXPECT_TRUE(log.contains("section \"resourceMap\" of " + Path("skin/test/map.xml") + " failed"));
    EXPECT_TRUE(log.contains("code \"x1\""));

    // Files that are no skin documents are skipped.
    Write("skin/test/other.xml", "<notskin><strings/></notskin>");
    // Three more ways to get false: a root element other than skin, a skin without sections, and a
    // file that does not exist.
    EXPECT_FALSE(Engine()->LoadSkinFile(Path("skin/test/other.xml")));
    Write("skin/test/empty.xml", "<skin></skin>");
    EXPECT_FALSE(Engine()->LoadSkinFile(Path("skin/test/empty.xml")));
    EXPECT_FALSE(Engine()->LoadSkinFile(Path("skin/test/missing.xml")));
}

TEST_F(SkinEngineTest, ColourScheme) {
    CCoolInterface* ci = CI();
    // Taken before the load, so that "unchanged" is compared with the value the fixture started
    // with and not with a fixed number.
    const COLORREF before = ci->m_crTipText;
    // The order of the entries is the point. Window and highlight are bases; the first derived
    // name, system.back.selected, triggers the computation from these two, and its own value is
    // stored afterwards. The midtone comes too late for that computation. Both spellings of the
    // tags and names in mixed case are accepted.
    WriteSkin("skin/test/colours.xml",
              "<colorScheme>"
              "<color name=\"System.Base.Window\" value=\"FFFFFF\"/>"
              "<colour name=\"system.base.highlight\" value=\"336699\"/>"
              "<colour name=\"system.back.selected\" value=\"010203\"/>"  // derived: recomputed first
              "<colour name=\"system.base.midtone\" value=\"C0C0C0\"/>"    // after the recomputation
              "<colour name=\"tooltip.text\" value=\"abc\"/>"              // three characters: unchanged
              "<colour name=\"tooltip.back\" value=\"\"/>"                 // empty: none
              "<colour name=\"tooltip.border\" value=\"GG0000\"/>"
              "<colour name=\"dialog.back\" value=\"E0E8F0\"/>"
              "<colour name=\"no.such.colour\" value=\"123456\"/>"
              "</colorScheme>");
    // "GG0000" has six characters but is not hexadecimal, so the border must keep the value read
    // here.
    const COLORREF border = ci->m_crTipBorder;
    // Unreadable values and the unknown colour name do not make the section fail.
    ASSERT_TRUE(Engine()->LoadSkinFile(Path("skin/test/colours.xml")));
    EXPECT_EQ(ci->m_crWindow, QZ_RGB(255, 255, 255));
    EXPECT_EQ(ci->m_crBackSel, QZ_RGB(1, 2, 3));  // the file's value overrides the computed one
    // Computed from the bases of this file: highlight 336699 mixed with the white window colour at
    // 200. It proves that the recomputation ran after both bases had been read.
    EXPECT_EQ(ci->m_crBackCheck, CoolMix(QZ_RGB(0x33, 0x66, 0x99), QZ_RGB(255, 255, 255), 200));
    EXPECT_EQ(ci->m_crBorder, QZ_RGB(0x33, 0x66, 0x99));
    EXPECT_EQ(ci->m_crMidtone, QZ_RGB(0xC0, 0xC0, 0xC0));
    // A second computation at the end of the section would give exactly this mix of C0C0C0 with
    // white. It would also overwrite the explicit 010203 of the selected background.
    EXPECT_NE(ci->m_crBackNormal, CoolMix(QZ_RGB(0xC0, 0xC0, 0xC0), QZ_RGB(255, 255, 255), 215));  // not again
    EXPECT_EQ(ci->m_crTipText, before);
    EXPECT_EQ(ci->m_crTipBack, QZ_CLR_NONE);
    EXPECT_EQ(ci->m_crTipBorder, border);
    EXPECT_EQ(Engine()->GetDialogBkColor(), QZ_RGB(0xE0, 0xE8, 0xF0));

    // Only base colours: the derived ones are computed when the section ends.
    WriteSkin("skin/test/bases.xml",
              "<colourScheme><colour name=\"system.base.midtone\" value=\"808080\"/></colourScheme>");
    // With no derived name in the section nothing triggers the computation early, so it must
    // happen at the end. The expected mix again uses white, the window colour set by the first
    // file.
    ASSERT_TRUE(Engine()->LoadSkinFile(Path("skin/test/bases.xml")));
    EXPECT_EQ(ci->m_crBackNormal, CoolMix(QZ_RGB(128, 128, 128), QZ_RGB(255, 255, 255), 215));
}

TEST_F(SkinEngineTest, Menus) {
    // An underscore in a text marks the mnemonic letter. The second text has two of them, to show
    // that the first alone is converted: "Save _as_copy" becomes "Save &as_copy".
    WriteInfo("chs", "<NormalText><TextInfo name=\"menu.file\" value=\"_File\"/>"
                     "<TextInfo name=\"menu.save\" value=\"Save _as_copy\"/></NormalText>");
    Loaded();
    // Five of the six children of the File menu are tested for their effect on the list: the named
    // item, the separator, the item whose name has no code, the numbered item and the submenu. The
    // comment element must leave no trace.
    WriteSkin("skin/test/menus.xml",
              "<resourceMap><command code=\"300\" id=\"ID_SAVE\"/></resourceMap>"
              "<menus>"
              "<menu name=\"Main\" type=\"Bar\">"
              "<menu text=\"menu.file\">"
              "<item id=\"ID_SAVE\" text=\"menu.save\" shortcut=\"Ctrl+S\"/>"
              "<separator/>"
              "<item id=\"ID_UNKNOWN\" text=\"dropped\"/>"
              "<item id=\"301\" text=\"Pl_ain\"/>"
              "<menu text=\"_More\"><item id=\"302\" text=\"Deep\"/></menu>"
              "<comment/>"
              "</menu>"
              "</menu>"
              "<menu name=\"Popup\"><item id=\"1\" text=\"one\"/></menu>"
              "</menus>");
    ASSERT_TRUE(Engine()->LoadSkinFile(Path("skin/test/menus.xml")));
    const auto bar = Engine()->GetMenu("Main");
    ASSERT_TRUE(bar);
    // The type attribute does not change the class of the menu; it is kept as a dynamic property,
    // which is false for a menu without that type.
    EXPECT_TRUE(bar->property("qzMenuBar").toBool());
    EXPECT_FALSE(Engine()->GetMenu("Popup")->property("qzMenuBar").toBool());
    EXPECT_FALSE(Engine()->GetMenu("main"));  // names compare exactly
    ASSERT_EQ(bar->actions().size(), 1);
    // An entry of a bar is an action that carries a submenu, so the File menu is reached through
    // the action and not through the bar itself.
    QMenu* file = bar->actions()[0]->menu();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->title(), "&File");
    // The texts pass through two steps: the key is looked up in the language file, then the
    // underscore is converted. "menu.file" gives "_File" and then "&File", while "Pl_ain" is no
    // key and is converted as it stands. The shortcut is appended behind a tab.
    EXPECT_EQ(Texts(file), (QStringList{"Save &as_copy\tCtrl+S", "-", "Pl&ain", "&More"}));
    // The separator and the submenu have no command. The unknown name leaves neither a 0 nor a
    // gap, since its item was never added.
    EXPECT_EQ(Commands(file), (QList<unsigned>{300, 0, 301, 0}));
    EXPECT_EQ(Texts(file->actions()[3]->menu()), QStringList{"Deep"});

    // A later file replaces a menu of the same name.
    WriteSkin("skin/test/more.xml", "<menus><menu name=\"Popup\"><item id=\"2\" text=\"two\"/></menu></menus>");
    // Replacing means that nothing is merged: the new Popup holds "two" without the former "one".
    // Menus the later file does not mention stay.
    ASSERT_TRUE(Engine()->LoadSkinFile(Path("skin/test/more.xml")));
    EXPECT_EQ(Texts(Engine()->GetMenu("Popup").get()), QStringList{"two"});
    EXPECT_TRUE(Engine()->GetMenu("Main"));
}

TEST_F(SkinEngineTest, StringsAndTips) {
    // The doubled backslash puts the two characters \n into the XML, and the engine turns them
    // into a line break. A tip is stored as message, line break and tip text; with an empty or
    // absent tip the line break is left out too. Id 4 is given twice, once by each kind of
    // element, and the later one wins.
    WriteSkin("skin/test/strings.xml",
              "<strings>"
              "<string id=\"1\" value=\"one\\ntwo\\nthree\"/>"
              "<tip id=\"2\" message=\"Message\" tip=\"Tip\"/>"
              "<tip id=\"3\" message=\"Only the message\" tip=\"\"/>"
              "<string id=\"4\" value=\"first\"/><tip id=\"4\" message=\"replaced\"/>"
              "<string id=\"0\" value=\"no command\"/>"
              "</strings>");
    // The entry with id 0 is skipped without failing the section, so the load still succeeds.
    ASSERT_TRUE(Engine()->LoadSkinFile(Path("skin/test/strings.xml")));
    struct {
        unsigned id;
        const char* text;
    } cases[] = {{1, "one\ntwo\nthree"}, {2, "Message\nTip"}, {3, "Only the message"}, {4, "replaced"}};
    for (const auto& c : cases) {
        QString text;
        EXPECT_TRUE(Engine()->GetString(c.id, text));
        EXPECT_EQ(text, c.text) << c.id;
    }
    // Starts with a text so that the check below can tell a cleared output from one that was left
    // alone.
    QString text = "stale";
    EXPECT_FALSE(Engine()->GetString(0, text));
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(SkinEngineTest, CommandImages) {
    // A two-image icon file (16 and 32 pixels) and a strip of three 16-pixel images.
    QImage small(16, 16, QImage::Format_ARGB32), large(32, 32, QImage::Format_ARGB32);
    small.fill(Qt::red);
    large.fill(Qt::blue);
    ASSERT_TRUE(QDir().mkpath(Path("skin/test/icons")));
    ASSERT_TRUE(small.save(Path("skin/test/icons/small.png")));
    // The .ico is written from the 32-pixel picture, yet command 701 is later found at 16, 32 and
    // 48 pixels: the requested sizes need not match the size of the source.
    ASSERT_TRUE(large.save(Path("skin/test/icons/both.ico")));
    // Three squares side by side: x 0 to 15 stays green, 16 to 31 becomes yellow, 32 to 47
    // magenta.
    QImage strip(48, 16, QImage::Format_RGB32);
    strip.fill(QColor(0, 255, 0));
    {
        // The inner block ends the painter before the strip is saved; the image must not be read
        // while a painter is still active on it.
        QPainter p(&strip);
        p.fillRect(16, 0, 16, 16, Qt::yellow);
        p.fillRect(32, 0, 16, 16, QColor(255, 0, 255));
    }
    ASSERT_TRUE(strip.save(Path("skin/test/icons/strip.bmp")));

    // The list in types is read from left to right and stops at the first size that is not
    // supported. For 702 this gives 32, then 64 ends the list, and the 16 behind it is not stored.
    // Without the attribute, as for 700, the 16-pixel list is used.
    WriteSkin("skin/test/images.xml",
              "<resourceMap><command code=\"700\" id=\"ID_SEVEN\"/></resourceMap>"
              "<commandImages>"
              "<icon id=\"ID_SEVEN\" path=\"icons\\small.png\"/>"
              "<icon id=\"701\" path=\"icons\\both.ico\" types=\"16,32,48\"/>"
              "<icon id=\"702\" path=\"icons\\small.png\" types=\"32,64,16\"/>"  // 64 ends it
              "<icon id=\"0\" path=\"icons\\small.png\"/>"
              "<icon id=\"703\" path=\"icons\\missing.png\"/>"
              "<bitmap path=\"icons\\strip.bmp\"><image id=\"710\"/><image id=\"711\"/><image id=\"712\"/></bitmap>"
              "<bitmap path=\"icons\\strip.bmp\" mask=\"FFFF00\" types=\"32\"><image id=\"720\"/></bitmap>"
              "<bitmap path=\"icons\\strip.bmp\" mask=\"nope\"><image id=\"730\"/></bitmap>"
              "<bitmap path=\"icons\\strip.bmp\" types=\"24\"><image id=\"731\"/></bitmap>"
              "<bitmap path=\"icons\\missing.bmp\"><image id=\"732\"/></bitmap>"
              "</commandImages>");
    // Several entries here are refused: id 0, missing files, a bad mask and a bad size. A refused
    // entry is skipped and does not fail the section, otherwise the images behind it would be lost
    // as well.
    ASSERT_TRUE(Engine()->LoadSkinFile(Path("skin/test/images.xml")));
    CCoolInterface* ci = CI();
    EXPECT_GE(ci->FindImage(700, QZ_IMAGES_16), 0);
    EXPECT_EQ(QColor(ci->Image(ci->FindImage(700, QZ_IMAGES_16), QZ_IMAGES_16).pixel(3, 3)), QColor(Qt::red));
    EXPECT_GE(ci->FindImage(701, QZ_IMAGES_16), 0);
    EXPECT_GE(ci->FindImage(701, QZ_IMAGES_32), 0);
    EXPECT_GE(ci->FindImage(701, QZ_IMAGES_48), 0);
    // Checks the size of the stored image, because a valid index alone would not show that the
    // 32-pixel source was scaled up.
    EXPECT_EQ(ci->Image(ci->FindImage(701, QZ_IMAGES_48), QZ_IMAGES_48).size(), QSize(48, 48));
    EXPECT_GE(ci->FindImage(702, QZ_IMAGES_32), 0);
    EXPECT_EQ(ci->FindImage(702, QZ_IMAGES_16), -1);
    EXPECT_EQ(ci->FindImage(0, QZ_IMAGES_16), -1);
    EXPECT_EQ(ci->FindImage(703, QZ_IMAGES_16), -1);

    const int yellow = ci->FindImage(711, QZ_IMAGES_16);
    // The images of a strip are stored one after the other, so the command in second place gets
    // the index following the first.
    EXPECT_EQ(yellow, ci->FindImage(710, QZ_IMAGES_16) + 1);
    EXPECT_EQ(QColor(ci->Image(yellow, QZ_IMAGES_16).pixel(5, 5)), QColor(Qt::yellow));
    // The bitmap element gave no mask here, and the green square still comes out transparent. The
    // yellow one keeps its colour.
    EXPECT_EQ(qAlpha(ci->Image(ci->FindImage(710, QZ_IMAGES_16), QZ_IMAGES_16).pixel(5, 5)), 0);  // green mask
    EXPECT_GE(ci->FindImage(720, QZ_IMAGES_32), 0);  // one 32-pixel image of the 48-pixel strip
    // One reason for each: 730 has a mask that is not a colour, 731 asks for 24 pixels, and 732
    // names a file that does not exist.
    for (unsigned rejected : {730u, 731u, 732u}) EXPECT_EQ(ci->FindImage(rejected, QZ_IMAGES_16), -1) << rejected;
}

TEST_F(SkinEngineTest, Toolbars) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // Stored before the toolbar is built, as the first image of the 16-pixel list, so command 11
    // has index 0 in it.
    CI()->StoreIcon(11, image, QZ_IMAGES_16);
    // Of the six children four become bar items: button 10, the separator, the alignment marker
    // and the hidden button 12. The button with id 0 and the unknown element are dropped. The
    // flags are written in mixed case on purpose.
    WriteSkin("skin/test/bars.xml",
              "<toolbars>"
              "<toolbar name=\"side\" align=\"TRUE\" itemalign=\"true\" types=\"32\">"
              "<button id=\"10\" text=\"Ten\" colour=\"\" color=\"FF0000\" tip=\"ten tip\"/>"
              "<separator/><rightalign/>"
              "<button id=\"0\" text=\"none\"/>"
              "<button id=\"12\" text=\"Hidden\" visible=\"FALSE\" colour=\"00FF00\"/>"
              "<other/>"
              "</toolbar>"
              "<toolbar><button id=\"11\"/></toolbar>"
              "</toolbars>");
    ASSERT_TRUE(Engine()->LoadSkinFile(Path("skin/test/bars.xml")));

    CCoolBarCtrl bar;
    auto* child = new QWidget(&bar);
    // Shown explicitly because isHidden reports a widget's own state. The bar itself is not shown,
    // so isVisible would be false in either case and would prove nothing.
    child->show();
    ASSERT_TRUE(Engine()->CreateToolBar("side", &bar));
    EXPECT_TRUE(child->isHidden());
    EXPECT_TRUE(bar.IsVertical());
    ASSERT_EQ(bar.GetCount(), 4);
    const CCoolBarItem* ten = bar.GetIndex(0);
    EXPECT_EQ(ten->m_nID, 10u);
    EXPECT_EQ(ten->m_strText, "Ten");
    // The size comes from the toolbar's types attribute and is passed on to its buttons.
    EXPECT_EQ(ten->m_nImageSize, 32);
    EXPECT_TRUE(ten->m_bStacked);
    // The button has both spellings: colour is empty and color is "FF0000". An empty value does
    // not count, so the second spelling is used.
    EXPECT_EQ(ten->m_crText, QZ_RGB(255, 0, 0));
    EXPECT_EQ(ten->m_strTip, "ten tip");
    EXPECT_EQ(bar.GetIndex(1)->m_nID, 0u);
    EXPECT_EQ(bar.GetIndex(2)->m_nID, CCoolBarItem::kAlignMarker);
    const CCoolBarItem* hidden = bar.GetIndex(3);
    // A hidden button stays in the bar and in its count, so the indexes do not depend on what is
    // visible.
    EXPECT_FALSE(hidden->m_bShown);
    EXPECT_EQ(hidden->m_crText, QZ_RGB(0, 255, 0));

    // The toolbar without a name is stored under the empty name.
    ASSERT_TRUE(Engine()->CreateToolBar("", &bar));
    // The bar still held four items and was vertical. One item and a horizontal bar show that
    // CreateToolBar starts afresh and adds nothing to the former content.
    ASSERT_EQ(bar.GetCount(), 1);
    EXPECT_EQ(bar.GetIndex(0)->m_nImage, 0);  // image looked up again
    EXPECT_FALSE(bar.IsVertical());

    EXPECT_FALSE(Engine()->CreateToolBar("missing", &bar));
    // A name that is not found still empties the bar; the caller does not keep the old buttons.
    EXPECT_EQ(bar.GetCount(), 0);
    // A null name is refused although a toolbar is stored under the empty one. The two compare
    // equal in Qt, so the engine has to test for null separately.
    EXPECT_FALSE(Engine()->CreateToolBar(QString(), &bar));
}

TEST_F(SkinEngineTest, ApplyLoadsDefinitionsThenSecondThenFirst) {
    // Id 1 is in all three files, id 2 in two of them and id 3 in this one alone. The text that
    // remains for each id shows the loading order: "first", "second" and "definitions".
    WriteSkin("Languages/Definitions.xml",
              "<resourceMap><command code=\"900\" id=\"ID_DEF\"/></resourceMap>"
              "<strings><string id=\"1\" value=\"definitions\"/><string id=\"2\" value=\"definitions\"/>"
              "<string id=\"3\" value=\"definitions\"/></strings>");
    WriteSkin("skin/test/first.xml", "<strings><string id=\"1\" value=\"first\"/></strings>"
                                     "<windowSkins>" + WindowSkin("Dlg") + "</windowSkins>");
    // ID_DEF gets its code 900 from the definitions, so this string can be stored only if they
    // were loaded before this file.
    WriteSkin("Languages/second.xml", "<strings><string id=\"1\" value=\"second\"/><string id=\"ID_DEF\" value=\"s\"/>"
                                      "<string id=\"2\" value=\"second\"/></strings>");
    // Put straight into the table, as a leftover from an earlier skin that none of the files would
    // overwrite.
    Engine()->m_pStrings.insert(77, "old");
    Engine()->Apply("skin\\test\\first.xml", "Languages\\second.xml");

    QString text;
    EXPECT_FALSE(Engine()->GetString(77, text));  // the reset cleared it
    // The result of the call is not checked, because a failed lookup clears the text and the
    // comparison below would then fail.
    Engine()->GetString(1, text);
    EXPECT_EQ(text, "first");
    Engine()->GetString(2, text);
    EXPECT_EQ(text, "second");
    Engine()->GetString(3, text);
    EXPECT_EQ(text, "definitions");
    Engine()->GetString(900, text);
    EXPECT_EQ(text, "s");
    EXPECT_GE(CI()->FindImage(QZ_ID_CHECKMARK, QZ_IMAGES_16), 0);  // the check mark is registered
    EXPECT_TRUE(Engine()->GetWindowSkin("Dlg"));

    // Both names empty: still a reset, the definitions and the finishing step.
    Engine()->m_crDialog = QZ_RGB(1, 2, 3);
    Engine()->Apply(QString(), QString());
    EXPECT_FALSE(Engine()->GetWindowSkin("Dlg"));
    Engine()->GetString(1, text);
    EXPECT_EQ(text, "definitions");
    EXPECT_EQ(Engine()->GetDialogBkColor(), CoolDialogBackColour());
    // The brush must be rebuilt with the colour, or dialogs would go on painting the old
    // background.
    EXPECT_EQ(Engine()->GetDialogBrush().color(), Qc(CoolDialogBackColour()));
    EXPECT_TRUE(Menu()->Watermark().isNull());
}

TEST_F(SkinEngineTest, ReloadMenusReplacesOnlyMenus) {
    // The file ReloadMenus reads when it is given no path. Its strings section is there to be
    // ignored; id 5 must not be found afterwards.
    WriteSkin("Languages/default-chs.xml",
              "<strings><string id=\"5\" value=\"not read\"/></strings>"
              "<menus><menu name=\"A\"><item id=\"1\" text=\"new A\"/></menu></menus>");
    WriteSkin("skin/test/base.xml", "<menus><menu name=\"A\"><item id=\"1\" text=\"old A\"/></menu>"
                                    "<menu name=\"B\"><item id=\"2\" text=\"old B\"/></menu></menus>");
    ASSERT_TRUE(Engine()->LoadSkinFile(Path("skin/test/base.xml")));
    // Keeps a share of the old menu across the reload, as a caller with an open menu would.
    const auto oldA = Engine()->GetMenu("A");

    EXPECT_TRUE(Engine()->ReloadMenus());
    EXPECT_EQ(Texts(Engine()->GetMenu("A").get()), QStringList{"new A"});
    EXPECT_EQ(Texts(Engine()->GetMenu("B").get()), QStringList{"old B"});  // a name the file lacks stays
    EXPECT_EQ(Texts(oldA.get()), QStringList{"old A"});  // the holder's menu is intact
    QString text;
    EXPECT_FALSE(Engine()->GetString(5, text));

    // The four failing cases are a menu with an empty name, a root other than skin, a skin without
    // content and a missing file.
    WriteSkin("skin/test/failing.xml", "<menus><menu name=\"\"/></menus>");
    EXPECT_FALSE(Engine()->ReloadMenus(Path("skin/test/failing.xml")));
    Write("skin/test/notskin.xml", "<menus/>");
    EXPECT_FALSE(Engine()->ReloadMenus(Path("skin/test/notskin.xml")));
    Write("skin/test/empty.xml", "<skin/>");
    EXPECT_FALSE(Engine()->ReloadMenus(Path("skin/test/empty.xml")));
    EXPECT_FALSE(Engine()->ReloadMenus(Path("skin/test/none.xml")));
}

TEST_F(SkinEngineTest, WindowSkinLookup) {
    // The minimum width serves as a label, 1, 2 or 3, that tells which skin a lookup returned.
    // "AB" stands before "A" so that a plain search for part of a name would find the wrong skin
    // first, and the second skin shows that one skin can have two targets.
    WriteSkin("skin/test/one.xml",
              "<windowSkins>"
              "<windowSkin><target window=\"AB\"/><image path=\"frame.png\"/><minimumSize width=\"1\"/></windowSkin>"
              "<windowSkin><target window=\"A\"/><target window=\"C\"/><image path=\"frame.png\"/>"
              "<minimumSize width=\"2\"/></windowSkin>"
              "</windowSkins>");
    WriteSkin("skin/test/two.xml",
              "<windowSkins><windowSkin><target window=\"C\"/><image path=\"frame.png\"/><minimumSize width=\"3\"/>"
              "</windowSkin></windowSkins>");
    ASSERT_TRUE(Engine()->LoadSkinFile(Path("skin/test/one.xml")));
    ASSERT_TRUE(Engine()->LoadSkinFile(Path("skin/test/two.xml")));
    EXPECT_EQ(Engine()->GetWindowSkin("A")->m_szMinSize.width(), 2);   // never through "AB"
    EXPECT_EQ(Engine()->GetWindowSkin("AB")->m_szMinSize.width(), 1);
    // Two loaded skins name "C". The search favours the one loaded last, which lets a later file
    // override an earlier one for a single window.
    EXPECT_EQ(Engine()->GetWindowSkin("C")->m_szMinSize.width(), 3);   // the later one first
    EXPECT_FALSE(Engine()->GetWindowSkin("B"));
    EXPECT_FALSE(Engine()->GetWindowSkin("a"));
}

TEST_F(SkinEngineTest, HandedOutObjectsOutliveAReload) {
    WriteSkin("skin/test/a.xml",
              "<windowSkins>" + WindowSkin("Dlg") + "</windowSkins>"
              "<watermarks><watermark target=\"CCoolbar.Up\" path=\"hover.png\"/></watermarks>"
              "<menus><menu name=\"M\"><item id=\"1\" text=\"one\"/></menu></menus>");
    Engine()->Apply("skin\\test\\a.xml", QString());
    // The engine hands out shared ownership of menus and window skins, so its own reset drops one
    // share and leaves the object to the holder. The pixmap is a value and keeps its data in the
    // same way.
    const std::shared_ptr<QMenu> menu = Engine()->GetMenu("M");
    const std::shared_ptr<CSkinWindow> window = Engine()->GetWindowSkin("Dlg");
    const QPixmap picture = Engine()->GetWatermark("CCoolbar.Up");
    ASSERT_TRUE(menu && window && !picture.isNull());

    Engine()->Apply(QString(), QString());  // everything of the engine goes
    EXPECT_FALSE(Engine()->GetMenu("M"));
    EXPECT_EQ(Texts(menu.get()), QStringList{"one"});
    EXPECT_EQ(QColor(window->m_bmSkin.pixel(0, 0)), QColor(Qt::red));
    EXPECT_EQ(QColor(picture.toImage().pixel(0, 0)), QColor(Qt::green));
    // Clear on an engine that was just reset must do no harm, neither to its empty tables nor to
    // what was handed out.
    Engine()->Clear();
    EXPECT_EQ(Texts(menu.get()), QStringList{"one"});

    // A menu bar keeps a guarded pointer: a menu that goes leaves it empty, not dangling.
    CCoolMenuBarCtrl bar;
    {
        // Declared in an inner block so that the menu is destroyed while the bar that points to it
        // lives on.
        QMenu gone;
        gone.addMenu("&File");
        bar.SetMenu(&gone);
    }
    EXPECT_EQ(bar.GetMenu(), nullptr);
    // Asks for the popup of the bar's first entry after the menu is gone; ShowMenu has to cope
    // with that and open nothing.
    bar.m_pHover = bar.GetIndex(0);
    bar.ShowMenu();  // nothing to show
    EXPECT_EQ(bar.OpenPopup(), nullptr);
}

TEST_F(SkinEngineTest, TrackPopupMenu) {
    WriteSkin("skin/test/popup.xml",
              "<menus><menu name=\"P\"><item id=\"41\" text=\"one\"/><item id=\"42\" text=\"two\"/></menu></menus>");
    ASSERT_TRUE(Engine()->LoadSkinFile(Path("skin/test/popup.xml")));
    // An unknown name returns 0 at once without opening a popup, which is why no driver is needed
    // yet.
    EXPECT_EQ(Engine()->TrackPopupMenu("none", QPoint(10, 10)), 0u);

    QAction* defaultAction = nullptr;
    // TrackPopupMenu does not return until the popup closes, so the keys must come from a driver
    // set up beforehand. The first Down reaches "one", the second "two", and Return chooses 42.
    // The default entry is noted but does not move the starting point of the keys.
    PopupDriver driver([&](QMenu* menu) {
        defaultAction = menu->defaultAction();
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // With TPM_RETURNCMD the chosen command itself is the result.
    EXPECT_EQ(Engine()->TrackPopupMenu("P", QPoint(100, 100), 42, CCoolMenu::TPM_RETURNCMD), 42u);
    ASSERT_TRUE(defaultAction);
    EXPECT_EQ(CoolActionCommand(defaultAction), 42u);
    EXPECT_TRUE(Menu()->IsPrepared(Engine()->GetMenu("P").get()));

    CommandWidget owner;
    // Without that flag the result is 1 and the command goes to the owner instead. The same driver
    // serves this second popup.
    EXPECT_EQ(Engine()->TrackPopupMenu("P", QPoint(100, 100), 0, 0, &owner), 1u);
    // Lets pending events run before the commands are counted, so the check does not depend on
    // delivery inside the call.
    QCoreApplication::processEvents();
    ASSERT_EQ(owner.commands.size(), 1);
    EXPECT_EQ(owner.commands[0].first, 42u);
}

}  // namespace
